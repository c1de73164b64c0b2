// An arbitrary sms: link: a link is taken whole or not at all. What it fills
// is UTF-8 without controls other than CR LF, within the message limit, and
// the link it came from was within its bound; a refusal fills nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/contacts/sms_link.h"
#include "core/send/send_input.h"
#include "core/text/cp1251.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using textrel::fuzz::require;
    const std::string link = "sms:" + std::string(reinterpret_cast<const char*>(data), size);
    const textrel::SmsLinkParts parts = textrel::readSmsLink(link);
    if (parts.fault != textrel::SmsLinkParts::Fault::None) {
        require(parts.recipients.empty() && parts.body.empty(), "a refused link fills nothing");
        require(!textrel::smsLinkFaultText(parts).empty(), "a refusal says why");
        return 0;
    }
    require(link.size() <= textrel::kSmsLinkLimit, "a taken link is within its bound");
    require(parts.recipients.size() <= 1, "a taken link names one recipient at most");
    require(textrel::isValidUtf8(parts.body), "the body is UTF-8");
    require(parts.bodyLength <= textrel::kMessageLimit, "the body fits a message");
    for (std::size_t i = 0; i < parts.body.size(); ++i) {
        const auto c = static_cast<unsigned char>(parts.body[i]);
        const bool lineBreak =
            (c == '\r' && i + 1 < parts.body.size() && parts.body[i + 1] == '\n') ||
            (c == '\n' && i > 0 && parts.body[i - 1] == '\r');
        require(c >= 0x20 || lineBreak, "only CR LF is left of the controls");
        require(c != 0x7F, "DEL is dropped");
    }
    return 0;
}
