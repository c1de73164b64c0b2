// preview: what the gateway would receive for a message, and what is lost on
// the way; nothing is sent.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/command.h"
#include "core/outbox/message_split.h"
#include "core/send/gateway.h"
#include "core/send/send_input.h"
#include "core/text/cp1251.h"
#include "core/text/form_encoding.h"
#include "core/text/shown_text.h"
#include "core/text/translate.h"
#include "core/text/transliterate.h"

namespace textrel::cli {
namespace {

// A dropped character as the terminal can show it, escaped as every text
// from outside is, a line break of any form as "\n".
std::string shown(std::string_view character) {
    if (character == "\r\n" || character == "\r") {
        return "\\n";
    }
    return escapedText(character, {.invisibles = true});
}

// The characters of the (valid) UTF-8 text that leave nothing in the
// transliteration, each once, in the order they first come: those outside
// Windows-1251 and those its table lacks. A line break of any form is one.
std::vector<std::string> droppedCharacters(std::string_view utf8) {
    std::vector<std::string> dropped;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = decodeUtf8At(utf8, i).length;
        if (utf8.substr(i, 2) == "\r\n") {
            length = 2;
        }
        const std::string_view character = utf8.substr(i, length);
        i += length;
        const std::optional<char32_t> codePoint = decodeUtf8At(character, 0).codePoint;
        if (codePoint && character != "\r\n" && survivesTransliteration(*codePoint)) {
            continue;
        }
        std::string text = shown(character);
        if (seen.insert(text).second) {
            dropped.push_back(std::move(text));
        }
    }
    return dropped;
}

}  // namespace

int runPreview(const Invocation& invocation) {
    expectArguments(invocation, 1, "preview [--split] MESSAGE");
    std::vector<std::string> parts;
    std::string typed;
    if (invocation.split) {
        typed = messageArgument(invocation.arguments[0], kMaxMessageParts * kMessageLimit,
                                kMessageOverParts);
        MessageSplit split = splitMessage(typed);
        if (!split.fault.empty()) {
            refuseInput(split.fault);
        }
        parts = std::move(split.parts);
    } else {
        typed = messageArgument(invocation.arguments[0]);
        // What a send would refuse, the preview refuses too.
        if (recordedText(typed).size() > kMessageLimit) {
            refuseInput(std::string(_(kMessageTooLong)));
        }
        parts = {typed};
    }

    // Each part as the gateway gets it: its text, then its form.
    std::string out;
    for (const std::string& part : parts) {
        SendRequest request;
        // The body as the first operator's form has it.
        request.gateway = GatewayKind();
        request.message = wireText(part);
        out += Transliterate(request.message);
        out += '\n';
        out += encodeFormBody(gatewayForm(request));
        out += '\n';
    }
    out += _("Отбрасываются:");
    for (const std::string& character : droppedCharacters(typed)) {
        out += ' ';
        out += character;
    }
    out += '\n';
    return printOut(out);
}

}  // namespace textrel::cli
