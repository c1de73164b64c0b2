/*
 * Turns an sms: link into values for the main window's fields, or into one line of Russian saying
 * why it fills nothing. smsLinkTarget is the full path: readSmsLink takes the link apart,
 * smsLinkFaultText words a fault, and recipientOf maps the number to a gateway. Reading stops at
 * the first fault and hands back none of the text read so far. The functions share no mutable
 * state, so calls need no order.
 */
#include "core/contacts/sms_link.h"

#include <optional>
#include <string>

#include "core/contacts/phone_number.h"
#include "core/send/send_input.h"
#include "core/text/ascii.h"
#include "core/text/cp1251.h"
#include "core/text/translate.h"

namespace textrel {

namespace {

constexpr std::string_view kScheme = "sms:";

// RFC 3986's percent-decoding; "+" stays a plus, as it is no form encoding.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2, so at i = 0 the test 2 >= 2
        // refuses it, while "%41" passes.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = ascii::hexValue(text[i + 1]);
        const int low = ascii::hexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "%41" gives 4 * 16 + 1 = 65, the byte "A". One escape is one byte, so a character may be
        // whole only after several; UTF-8 is therefore checked on the finished string.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// C0 controls, DEL and the C1 range. CR and LF fall in here too, so takeBody must ask isLineBreak
// first; a tab counts as a control and is dropped.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// The Unicode line and paragraph separators break the line in the message
// field, which counts them two and sends them as CR LF.
bool isLineBreak(char32_t c) {
    return c == '\r' || c == '\n' || c == 0x2028 || c == 0x2029;
}

// The body as the message field would hold it: each line break (CR LF, a
// lone CR or LF, U+2028, U+2029) as CR LF, other controls moved to `dropped`.
void takeBody(std::string_view decoded, SmsLinkParts& parts) {
    for (std::size_t i = 0; i < decoded.size();) {
        const Utf8Step step = decodeUtf8At(decoded, i);
        const std::string_view bytes = decoded.substr(i, step.length);
        i += step.length;
        const char32_t c = *step.codePoint;  // checked to be UTF-8 before
        if (isLineBreak(c)) {
            // i already points past the CR, so a following LF is swallowed here and the pair
            // counts as one break: "a", CR LF, "b" gives a bodyLength of 4.
            if (c == '\r' && i < decoded.size() && decoded[i] == '\n') {
                ++i;
            }
            parts.body += "\r\n";
            parts.bodyLength += 2;
        } else if (isControl(c)) {
            parts.dropped += bytes;
        } else {
            parts.body += bytes;
            // Counts code points, not bytes; dropped controls do not count towards the limit.
            ++parts.bodyLength;
        }
    }
}

// Gives at least one piece, even for an empty text, and keeps empty pieces: "a&&b" gives three.
// The pieces are views into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(at + 1);
    }
}

// Starts from fresh parts, so a refused link carries no half-read recipient or body.
SmsLinkParts faulted(SmsLinkParts::Fault fault) {
    SmsLinkParts parts;
    parts.fault = fault;
    return parts;
}

}  // namespace

bool isSmsLink(std::string_view argument) {
    return argument.size() >= kScheme.size() &&
           ascii::equalsNoCase(argument.substr(0, kScheme.size()), kScheme);
}

SmsLinkParts readSmsLink(std::string_view link) {
    using Fault = SmsLinkParts::Fault;
    if (!isSmsLink(link)) {
        return faulted(Fault::NotALink);
    }
    if (link.size() > kSmsLinkLimit) {
        return faulted(Fault::TooLong);
    }
    link.remove_prefix(kScheme.size());
    const std::size_t question = link.find('?');
    const std::string_view hier = link.substr(0, question);
    const std::string_view fields =
        question == std::string_view::npos ? std::string_view() : link.substr(question + 1);

    SmsLinkParts parts;
    // Without this test split would turn "sms:?body=x" into one empty recipient instead of none.
    if (!hier.empty()) {
        // Split before decoding, so an escaped separator stays data: "a%2Cb" is one recipient,
        // "a,b". The fields below keep "%26" in a body the same way.
        for (const std::string_view written : split(hier, ',')) {
            std::optional<std::string> recipient = percentDecoded(written);
            if (!recipient) {
                return faulted(Fault::BadEscape);
            }
            if (!isValidUtf8(*recipient)) {
                return faulted(Fault::NotUtf8);
            }
            parts.recipients.push_back(std::move(*recipient));
        }
    }
    // An empty piece counts as well: "sms:a," has two recipients and is refused.
    if (parts.recipients.size() > 1) {
        return faulted(Fault::SeveralRecipients);
    }
    bool bodySeen = false;
    if (question != std::string_view::npos) {
        for (const std::string_view field : split(fields, '&')) {
            const std::size_t equals = field.find('=');
            // Without "=" the whole field is the name, so a bare "body" is an empty body. The name
            // is compared undecoded.
            if (!ascii::equalsNoCase(field.substr(0, equals), "body")) {
                continue;  // an unknown field, or an empty one ("a&&b")
            }
            // A flag rather than a test of parts.body, since a first body may be empty and still
            // count.
            if (bodySeen) {
                return faulted(Fault::BodyTwice);
            }
            bodySeen = true;
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1);
            const std::optional<std::string> decoded = percentDecoded(value);
            if (!decoded) {
                return faulted(Fault::BadEscape);
            }
            if (!isValidUtf8(*decoded)) {
                return faulted(Fault::NotUtf8);
            }
            takeBody(*decoded, parts);
        }
    }
    if (parts.bodyLength > kMessageLimit) {
        SmsLinkParts refused = faulted(Fault::BodyTooLong);
        // The length alone survives the refusal, because smsLinkFaultText prints it.
        refused.bodyLength = parts.bodyLength;
        return refused;
    }
    return parts;
}

std::string smsLinkFaultText(const SmsLinkParts& parts) {
    using Fault = SmsLinkParts::Fault;
    switch (parts.fault) {
        case Fault::None:
            return {};
        case Fault::NotALink:
            return _("это не ссылка sms:");
        case Fault::TooLong:
            return fill(_("ссылка длиннее %1 байт"), {std::to_string(kSmsLinkLimit)});
        case Fault::BadEscape:
            return _("в ссылке знак % без двух шестнадцатеричных цифр после него");
        case Fault::NotUtf8:
            return _("текст ссылки не в UTF-8");
        case Fault::SeveralRecipients:
            return _("в ссылке несколько получателей, а сообщение уходит одному");
        case Fault::BodyTwice:
            return _("в ссылке два текста сообщения (body)");
        case Fault::BodyTooLong:
            return fill(
                _("текст из ссылки длиннее 120 знаков (%1, перевод строки считается за два)"),
                {std::to_string(parts.bodyLength)});
    }
    return {};
}

SmsLinkTarget smsLinkTarget(std::string_view link) {
    const SmsLinkParts parts = readSmsLink(link);
    SmsLinkTarget target;
    if (parts.fault != SmsLinkParts::Fault::None) {
        target.refusal = smsLinkFaultText(parts);
        return target;
    }
    if (!parts.recipients.empty()) {
        // readSmsLink lets at most one recipient through, so front() is the only one.
        const Recipient recipient = recipientOf(parts.recipients.front());
        if (!recipient.sendable) {
            // TRANSLATORS: %2 lists the operators, each after "не " (a text of
            // its own): "не FONEX и не MEGACOM"; %3 says why.
            const std::string none = operatorNames(_("не "));
            const std::string& number = parts.recipients.front();
            target.refusal = recipient.reason.empty()
                                 ? fill(_("номер «%1» %2"), {number, none})
                                 : fill(_("номер «%1» %2: %3"), {number, none, recipient.reason});
            // The message is not filled either: a refusal leaves the other fields unset.
            return target;
        }
        target.hasRecipient = true;
        // The struct gives gateway no initial value, so it may be read only when hasRecipient is
        // true.
        target.gateway = recipient.gateway;
        target.number = recipient.number;
        target.code = recipient.code;
    }
    // Reached without a number too; a bare "sms:" ends here with an empty message and no refusal.
    target.message = parts.body;
    target.dropped = parts.dropped;
    return target;
}

}  // namespace textrel
