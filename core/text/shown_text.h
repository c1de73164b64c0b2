#pragma once

// Text that came from outside (a setting, a server's status line, a file name,
// a message of the history) as a terminal or a box may show it: nothing in it
// can steer the terminal, and an escape can be told from the text.

#include <cstddef>
#include <string>
#include <string_view>

namespace textrel {

struct Escaping {
    // For a listing of the user's own texts: a tab, a line feed and a
    // backslash stay as they are, only what could steer a terminal is escaped.
    bool listing = false;
    // Format characters (Cf: a BOM, U+200B, U+202E), spaces (Zs) other than
    // the plain space, and the line and paragraph separators as "\u00A0": a
    // value that looks right must not hide what is wrong with it.
    bool invisibles = false;
    // A double quote as "\"", for a text shown between quotes.
    bool quotes = false;
    // At most this many characters of the text, then "…"; 0 for all of it.
    std::size_t limit = 0;
};

// Appends the UTF-8 text with "\\" for a backslash, "\t", "\n" and "\r", and
// "\xNN" (upper-case hex) for each byte of the other C0 and C1 controls, of
// DEL and of whatever is not UTF-8.
void appendEscaped(std::string& out, std::string_view utf8, const Escaping& how = {});

std::string escapedText(std::string_view utf8, const Escaping& how = {});

}  // namespace textrel
