#pragma once

// Conversions between the locale's character set, Windows-1251 and UTF-8, for
// texts that come from the C library and the user's locale.

#include <string>
#include <string_view>

namespace textrel {

// A text in the named character set (as nl_langinfo(CODESET) names it) as
// Windows-1251; a character that has no Windows-1251 form becomes '?'.
std::string localeTextToCp1251(std::string_view text, std::string_view codeset);

// A text in the named character set as UTF-8, for texts of the C library such
// as strerror()'s, which come in the locale's character set; a byte that does
// not convert becomes '?'.
std::string localeTextToUtf8(std::string_view text, std::string_view codeset);

// A text of the C library in the current LC_CTYPE character set, as UTF-8.
std::string systemTextToUtf8(const char* text);

// strerror() in the user's language, as UTF-8.
std::string systemErrorText(int error);

}  // namespace textrel
