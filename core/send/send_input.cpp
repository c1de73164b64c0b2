#include "core/send/send_input.h"

#include "core/text/cp1251.h"

namespace textrel {
namespace {

// Every line break (LF, CR LF or a lone CR) as CR LF, as the windows store it.
std::string withCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string recordedText(std::string_view typedUtf8) {
    return utf8ToCp1251(withCrLf(typedUtf8));
}

std::string wireText(std::string_view typedUtf8) {
    return utf8ToCp1251(withCrLf(typedUtf8), "");
}

SendInput makeSendInput(GatewayKind gateway, std::string_view number, std::string_view message) {
    SendInput input;
    input.gateway = gateway;
    input.number = utf8ToCp1251(number);
    input.message = recordedText(message);
    input.wireMessage = wireText(message);
    return input;
}

}  // namespace textrel
