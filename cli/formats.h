#pragma once

// CSV and JSON fields of UTF-8 text, for the listings of textrel-send.

#include <string>
#include <string_view>

namespace textrel::cli {

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its
// quotes doubled.
void appendCsvText(std::string& out, std::string_view utf8);

// A JSON string; controls as escapes.
void appendJsonText(std::string& out, std::string_view utf8);

// The bytes JSON writes escaped: a quote, a backslash and the controls.
constexpr bool needsJsonEscape(char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// One such byte, escaped.
void appendJsonEscape(std::string& out, char c);

}  // namespace textrel::cli
