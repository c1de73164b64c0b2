#include "core/system/local_time.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include "core/text/charset.h"

namespace textrel {

namespace {

// The character set of the LC_TIME locale's texts, from its name such as
// "ru_RU.UTF-8": it may differ from the LC_CTYPE one that
// nl_langinfo(CODESET) tells, which serves when the name does not say.
std::string timeLocaleCodeset() {
    const char* name = ::setlocale(LC_TIME, nullptr);
    const std::string_view locale = name != nullptr ? name : "";
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) {
        return ::nl_langinfo(CODESET);
    }
    const std::string_view codeset = locale.substr(dot + 1);
    return std::string(codeset.substr(0, codeset.find('@')));
}

std::string formatLocalTime(std::time_t when, nl_item format) {
    ::tzset();  // localtime_r need not notice a changed TZ by itself
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) {
        return {};
    }
    char buffer[256];
    // The format is the locale's own, which is the point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t size = ::strftime(buffer, sizeof buffer, ::nl_langinfo(format), &local);
#pragma GCC diagnostic pop
    const std::string_view text(buffer, size);
    return localeTextToCp1251(text, timeLocaleCodeset());
}

}  // namespace

std::string dateText(std::time_t when) {
    return formatLocalTime(when, D_FMT);
}

std::string timeText(std::time_t when) {
    return formatLocalTime(when, T_FMT);
}

}  // namespace textrel
