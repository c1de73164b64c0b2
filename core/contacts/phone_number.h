#pragma once

// What a number written in a card means for a send: an operator's number,
// with its code when the operator's code is chosen, or a number Textrel
// cannot send to, with the reason.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/send/operators.h"

namespace textrel {

struct Recipient {
    bool sendable = false;
    GatewayKind gateway;  // when sendable
    std::string code;     // an operator whose code is chosen: "555" and the like; else empty
    std::string number;   // when sendable: the six digits
    std::string reason;   // when not: why, in Russian

    bool operator==(const Recipient&) const = default;
};

// What libphonenumber says of a number's text (region KG), read once when the
// number enters the book and kept beside it in the file, so that a later
// read of the book reads no number again.
struct NumberReading {
    enum class Kind : std::uint8_t {
        Unread,      // not read: the number plugin could not be loaded
        NotANumber,  // libphonenumber reads no number in the text
        Number,
    };
    Kind kind = Kind::Unread;
    bool extension = false;
    std::uint16_t country = 0;       // 996
    std::uint64_t national = 0;      // 543123456
    std::array<char, 24> e164 = {};  // "+996543123456", NUL-terminated

    bool known() const { return kind != Kind::Unread; }
    std::string_view e164Text() const { return e164.data(); }
    bool operator==(const NumberReading&) const = default;
};

// The text read through the plugin; Unread without it. A "tel:" URI is read
// as its number.
NumberReading readNumber(std::string_view numberText);

// Many texts read at once, on several threads for many (libphonenumber takes
// some 10 µs a number); in the texts' order.
std::vector<NumberReading> readNumbers(std::span<const std::string_view> numberTexts);

// The reading as kept in the book: the value of the TEL line's parameter
// kNumberReadingParameter, with the text it was read from, so that a number
// another program changed is read again. Empty for an unread text or one too
// long to be a number.
std::string keptReading(const NumberReading& reading, std::string_view numberText);
// The kept value's reading, when it was read from this very text.
std::optional<NumberReading> readingFromKept(std::string_view kept, std::string_view numberText);
inline constexpr std::string_view kNumberReadingParameter = "X-TEXTREL";
// The longest text read as a number: libphonenumber refuses longer input
// itself, and the bound keeps the copy small. A longer text keeps no reading.
inline constexpr std::size_t kLongestNumberText = 250;

// The number as a Kyrgyz mobile number (libphonenumber, region KG): "+996 CCC
// NNNNNN" and "0CCC NNNNNN" with CCC one of an operator's codes (its row's)
// are that operator's number NNNNNN, with the code CCC when the operator's
// code is chosen. Anything else (another operator, another country, not a
// number) is not sendable, with the reason. A "tel:" URI is read as its
// number.
Recipient recipientOf(std::string_view numberText);
// The same from what libphonenumber said of the text.
Recipient recipientOf(const NumberReading& reading);

// What two numbers written differently share when they are the same number:
// the E.164 form when libphonenumber reads it (region KG), else its digits
// and a leading "+". Empty for a text without a digit.
std::string numberKey(std::string_view numberText);
std::string numberKey(const NumberReading& reading, std::string_view numberText);

// A text that is written as a number, not a name: digits with "+", blanks,
// "-", "." and brackets only, at least one digit; a "tel:" URI too.
bool isNumberText(std::string_view text);

// Whether the text is one whole telephone number, of whatever operator or
// country: nine digits after +996 (or 0), or a number of another country
// (libphonenumber, region KG). Six digits alone, or a Kyrgyz number with a
// digit missing or one too many, are not.
bool isWholeNumber(std::string_view numberText);
bool isWholeNumber(const NumberReading& reading);

// A recipient as a number shows in the windows and in listings: the chosen
// code and the number ("555 123456"), or for an operator whose code is not
// chosen its history prefix and the number ("0543 123456"); empty when not
// sendable.
std::string recipientText(const Recipient& recipient);

}  // namespace textrel
