/*
 * Cuts UTF-8 text into characters and rewrites its line breaks, each in one pass from left to
 * right.
 */
#include "cli/text.h"

#include "core/cp1251.h"

namespace textrel::cli {
namespace {

std::string replaceLineBreaks(std::string_view text, std::string_view lineBreak) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += lineBreak;
            // CR LF is one break: without this skip, "a\r\nb" turned to LF would come out with an
            // empty line between a and b.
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

// The views point into the caller's text and are valid only as long as it is.
std::vector<std::string_view> characters(std::string_view utf8) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = decodeUtf8At(utf8, i).length;
        out.push_back(utf8.substr(i, length));
        i += length;
    }
    return out;
}

std::string withCrLf(std::string_view text) {
    return replaceLineBreaks(text, "\r\n");
}

std::string withoutCrLf(std::string_view text) {
    return replaceLineBreaks(text, "\n");
}

}  // namespace textrel::cli
