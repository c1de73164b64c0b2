/*
 * Appends UTF-8 text to the caller's string as a CSV field or a JSON string, escaping only the
 * bytes the format reserves, so multi-byte characters pass through unchanged.
 */
#include "cli/formats.h"

#include <cstdio>

namespace textrel::cli {

void appendCsvText(std::string& out, std::string_view utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += utf8;
        return;
    }
    out += '"';
    for (const char c : utf8) {
        // A quote is written twice: a"b becomes "a""b".
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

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
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(c));
            out += escaped;
        }
    }
}

void appendJsonText(std::string& out, std::string_view utf8) {
    out += '"';
    for (const char c : utf8) {
        if (needsJsonEscape(c)) {
            appendJsonEscape(out, c);
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace textrel::cli
