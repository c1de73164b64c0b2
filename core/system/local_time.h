#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace textrel {

// The date in the user's short date format and the time in the long time
// format, from the LC_TIME locale, as Windows-1251 text.
std::string dateText(std::time_t when);
std::string timeText(std::time_t when);

}  // namespace textrel
