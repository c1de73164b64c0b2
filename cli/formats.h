#pragma once

// CSV and JSON fields of UTF-8 text, for the listings of textrel-send.

#include <string>
#include <string_view>

namespace textrel::cli {

// A cell that a spreadsheet may run as a formula: one that starts with "=",
// "+", "-", "@", a tab or a carriage return (OWASP's list for CSV injection).
// The first byte tells, in UTF-8 and in Windows-1251 alike.
constexpr bool mayRunAsFormula(std::string_view cell) {
    return !cell.empty() &&
           std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

// Whether a cell is quoted: RFC 4180's comma, quote and line break, or a
// formula start.
constexpr bool needsCsvQuotes(std::string_view cell) {
    return mayRunAsFormula(cell) || cell.find_first_of(",\"\r\n") != std::string_view::npos;
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its
// quotes doubled. A field that may run as a formula is quoted with "'" before
// it, so that a spreadsheet takes it for text; controls are kept, as CSV has
// no escape for them.
void appendCsvText(std::string& out, std::string_view utf8);

// A JSON string; controls as escapes.
void appendJsonText(std::string& out, std::string_view utf8);

// The bytes JSON writes escaped: a quote, a backslash, the C0 controls and
// DEL. The C1 controls are two bytes in UTF-8 (appendJsonText) and none in
// Windows-1251.
constexpr bool needsJsonEscape(char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
}

// One such byte, escaped.
void appendJsonEscape(std::string& out, char c);

}  // namespace textrel::cli
