// preview: what the gateway would receive for a message, and what is lost on
// the way; nothing is sent.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/text.h"
#include "core/cp1251.h"
#include "core/form_encoding.h"
#include "core/gateway.h"
#include "core/transliterate.h"

namespace textrel::cli {
namespace {

// A dropped character as the terminal can show it: controls and the
// backslash escaped as in C, a line break as "\n".
std::string shown(std::string_view character) {
    if (character == "\r\n") {
        return "\\n";
    }
    if (character.size() != 1) {
        return std::string(character);
    }
    const auto byte = static_cast<unsigned char>(character[0]);
    switch (byte) {
        case '\t':
            return "\\t";
        case '\\':
            return "\\\\";
        default:
            break;
    }
    if (byte < 0x20 || byte == 0x7F) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        return escaped;
    }
    return std::string(character);
}

// The characters of the (valid) UTF-8 text, CR LF as one, that leave nothing
// in the transliteration: those outside Windows-1251 and those its table lacks.
std::vector<std::string> droppedCharacters(std::string_view utf8) {
    std::vector<std::string> dropped;
    const std::vector<std::string_view> all = characters(utf8);
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string_view character = all[i];
        if (character == "\r" && i + 1 < all.size() && all[i + 1] == "\n") {
            character = "\r\n";
            ++i;
        }
        const std::optional<char32_t> codePoint = decodeUtf8At(character, 0).codePoint;
        if (codePoint && survivesTransliteration(*codePoint)) {
            continue;
        }
        std::string text = shown(character);
        if (std::find(dropped.begin(), dropped.end(), text) == dropped.end()) {
            dropped.push_back(std::move(text));
        }
    }
    return dropped;
}

}  // namespace

int runPreview(const Invocation& invocation) {
    expectArguments(invocation, 1, "preview MESSAGE");
    const std::string typed = withCrLf(messageArgument(invocation.arguments[0]));
    SendRequest request;
    request.gateway = GatewayKind::Fonex;
    request.message = utf8ToCp1251(typed, "");

    std::string out = Transliterate(request.message);
    out += '\n';
    out += encodeFormBody(gatewayForm(request));
    out += "\nОтбрасываются:";
    for (const std::string& character : droppedCharacters(typed)) {
        out += ' ';
        out += character;
    }
    out += '\n';
    return printOut(out);
}

}  // namespace textrel::cli
