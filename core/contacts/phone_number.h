#pragma once

// What a number written in a card means for a send: an operator's number,
// with its code when the operator's code is chosen, or a number Textrel
// cannot send to, with the reason.

#include <string>
#include <string_view>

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

// The number as a Kyrgyz mobile number (libphonenumber, region KG): "+996 CCC
// NNNNNN" and "0CCC NNNNNN" with CCC one of an operator's codes (its row's)
// are that operator's number NNNNNN, with the code CCC when the operator's
// code is chosen. Anything else (another operator, another country, not a
// number) is not sendable, with the reason. A "tel:" URI is read as its
// number.
Recipient recipientOf(std::string_view numberText);

// What two numbers written differently share when they are the same number:
// the E.164 form when libphonenumber reads it (region KG), else its digits
// and a leading "+". Empty for a text without a digit.
std::string numberKey(std::string_view numberText);

// A text that is written as a number, not a name: digits with "+", blanks,
// "-", "." and brackets only, at least one digit; a "tel:" URI too.
bool isNumberText(std::string_view text);

// Whether the text is one whole telephone number, of whatever operator or
// country: nine digits after +996 (or 0), or a number of another country
// (libphonenumber, region KG). Six digits alone, or a Kyrgyz number with a
// digit missing or one too many, are not.
bool isWholeNumber(std::string_view numberText);

// A recipient as a number shows in the windows and in listings: the chosen
// code and the number ("555 123456"), or for an operator whose code is not
// chosen its history prefix and the number ("0543 123456"); empty when not
// sendable.
std::string recipientText(const Recipient& recipient);

}  // namespace textrel
