#pragma once

// sms: links (RFC 5724), as web pages and other programs hand a number and a
// text to a messaging program. A link comes from anywhere: it can only fill
// the fields a user then checks and sends, and it is never cut silently.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/send/operators.h"

namespace textrel {

// A link is taken up to this many bytes; a body of 120 characters of four
// UTF-8 bytes, each written as %XX, fits with room for the number.
inline constexpr std::size_t kSmsLinkLimit = 2048;

struct SmsLinkParts {
    enum class Fault {
        None,
        NotALink,           // no "sms:" scheme
        TooLong,            // over kSmsLinkLimit bytes
        BadEscape,          // "%" not followed by two hexadecimal digits
        NotUtf8,            // the decoded text is not UTF-8
        SeveralRecipients,  // "sms:a,b"
        BodyTwice,          // two "body" fields
        BodyTooLong,        // over the message limit, a line break counting two
    };
    Fault fault = Fault::None;
    // Decoded, each as written; empty for a link without a number.
    std::vector<std::string> recipients;
    // UTF-8 with line breaks (U+2028 and U+2029 among them) as CR LF,
    // control characters dropped.
    std::string body;
    // The control characters dropped from the body, as they were (UTF-8).
    std::string dropped;
    // The body's length as a message counts it.
    std::size_t bodyLength = 0;
};

// Takes a link apart: the scheme in any case, recipients separated by ",",
// the fields after "?" separated by "&", of which only "body" (in any case)
// is used and others are passed over, as the RFC asks of unknown fields.
SmsLinkParts readSmsLink(std::string_view link);

// Whether the argument is meant as an sms: link (its scheme, in any case).
bool isSmsLink(std::string_view argument);

// Why a fault fills nothing, in Russian: one line for the box below its text.
std::string smsLinkFaultText(const SmsLinkParts& parts);

// What a link fills in the main window.
struct SmsLinkTarget {
    // Why nothing is filled (Russian, UTF-8), or empty.
    std::string refusal;
    // False for a link without a number: only the message is filled, on the
    // tab that shows.
    bool hasRecipient = false;
    GatewayKind gateway;
    std::string number;   // the six digits
    std::string code;     // a chosen code: the one the operator-code box shows
    std::string message;  // UTF-8, line breaks as CR LF; empty: left as it is
    std::string dropped;  // control characters left out of the message
};

// The link read, and its number mapped to a tab as the address book maps one.
SmsLinkTarget smsLinkTarget(std::string_view link);

}  // namespace textrel
