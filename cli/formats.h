#pragma once

// CSV and JSON fields of UTF-8 text, for the listings of textrel-send.

#include <string>
#include <string_view>

namespace textrel::cli {

// A cell that a spreadsheet may run as a formula: one that starts with "=",
// "+", "-", "@", a tab or a carriage return (OWASP's list for CSV injection).
// The first byte tells, in UTF-8 and in Windows-1251 alike.
constexpr bool mayRunAsFormula(std::string_view cell) {
    if (cell.empty()) {
        return false;
    }
    switch (cell.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return true;
        default:
            return false;
    }
}

// Whether a cell is quoted: RFC 4180's comma, quote and line break, or a
// formula start. Every byte is looked at, without a branch and in bytes,
// which the compiler turns into vector compares: a message of 120 bytes is a
// few steps.
constexpr bool needsCsvQuotes(std::string_view cell) {
    unsigned char special = 0;
    for (const char c : cell) {
        special |= static_cast<unsigned char>((c == ',') + (c == '"') + (c == '\r') + (c == '\n'));
    }
    return special != 0 || mayRunAsFormula(cell);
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
