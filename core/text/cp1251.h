#pragma once

// Windows-1251 is the text of the data files and of the wire. Such text is kept
// in std::string, one byte per character.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace textrel {

// One step through UTF-8 at byte i: a well-formed sequence's length and code
// point, or the length of the maximal ill-formed part there (at least 1) and
// no code point. Overlong forms, surrogates and anything past U+10FFFF are
// ill-formed.
struct Utf8Step {
    std::size_t length = 1;
    std::optional<char32_t> codePoint;
};
Utf8Step decodeUtf8At(std::string_view utf8, std::size_t i);

// Appends the code point's UTF-8 form.
void appendUtf8(std::string& out, char32_t codePoint);

bool isValidUtf8(std::string_view utf8);

// A character outside Windows-1251, or malformed UTF-8, becomes '?' (one '?'
// per maximal ill-formed subsequence, as Unicode recommends).
std::string utf8ToCp1251(std::string_view utf8);

// The same, with another replacement text for what cannot be converted; an
// empty replacement drops such characters.
std::string utf8ToCp1251(std::string_view utf8, std::string_view replacement);

// The Windows-1251 character of one code point; nothing for a code point
// outside the code page.
std::optional<char> codePointToCp1251(char32_t codePoint);

// Byte 0x98, undefined in Windows-1251, becomes U+FFFD.
std::string cp1251ToUtf8(std::string_view cp1251);
// The same, appended to `out`: a full history is a megabyte of text.
void appendCp1251AsUtf8(std::string& out, std::string_view cp1251);

// Each byte's UTF-8 form (0x98's U+FFFD) as four bytes, its length in the
// last, for a writer that stores an entry whole and moves on by the length:
// it needs room for three bytes a byte and one more.
using Utf8Words = std::array<std::array<char, 4>, 256>;
const Utf8Words& cp1251Utf8Words();

// Lowercases by the Windows-1251 letter pairs (Latin, Cyrillic, and the other
// letters of the code page); every other byte is returned unchanged.
char toLowerCp1251(char c);
std::string toLowerCp1251(std::string_view cp1251);

}  // namespace textrel
