#include "cli/formats.h"

#include <cstdio>

namespace textrel::cli {

void appendCsvText(std::string& out, std::string_view utf8) {
    if (!needsCsvQuotes(utf8)) {
        out += utf8;
        return;
    }
    out += mayRunAsFormula(utf8) ? "\"'" : "\"";
    for (const char c : utf8) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

namespace {

void appendCodeUnit(std::string& out, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04X", value);
    out += escaped;
}

// The second byte of a C1 control, U+0080 to U+009F, whose first is 0xC2.
bool isC1SecondByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 && b <= 0x9F;
}

}  // namespace

void appendJsonEscape(std::string& out, char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            appendCodeUnit(out, static_cast<unsigned char>(c));
    }
}

void appendJsonText(std::string& out, std::string_view utf8) {
    out += '"';
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (needsJsonEscape(c)) {
            appendJsonEscape(out, c);
        } else if (c == '\xC2' && i + 1 < utf8.size() && isC1SecondByte(utf8[i + 1])) {
            // A C1 control, such as U+0085 (NEL) or U+009B (CSI): JSON allows
            // it raw, but a terminal or a reader of lines may act on it.
            ++i;
            appendCodeUnit(out, static_cast<unsigned char>(utf8[i]));
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace textrel::cli
