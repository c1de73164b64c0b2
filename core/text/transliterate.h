#pragma once

#include <string>
#include <string_view>

namespace textrel {

// Turns a Windows-1251 message into lowercase Latin text by a fixed table;
// characters the table does not know are dropped. Never fails.
std::string Transliterate(std::string_view cp1251Message);

// What Transliterate makes of one Windows-1251 character: empty when it drops
// the character.
std::string_view transliterationOf(char cp1251Char);

// Whether a typed character, as a Unicode code point, reaches the gateway:
// one outside Windows-1251 is lost on the way into the code page, the others
// as the table says.
bool survivesTransliteration(char32_t codePoint);

}  // namespace textrel
