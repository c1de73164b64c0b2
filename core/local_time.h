#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace textrel {

// The date in the user's short date format and the time in the long time
// format, from the LC_TIME locale, as Windows-1251 text.
std::string dateText(std::time_t when);
std::string timeText(std::time_t when);

// A text in the named character set (as nl_langinfo(CODESET) names it) as
// Windows-1251; a character that has no Windows-1251 form becomes '?'.
std::string localeTextToCp1251(std::string_view text, std::string_view codeset);

// A text in the named character set as UTF-8, for texts of the C library such
// as strerror()'s, which come in the locale's character set; a byte that does
// not convert becomes '?'.
std::string localeTextToUtf8(std::string_view text, std::string_view codeset);

}  // namespace textrel
