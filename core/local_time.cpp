#include "core/local_time.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "core/cp1251.h"

namespace textrel {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// "UTF-8", "utf8" and "Utf_8" name the same set.
bool isCodeset(std::string_view codeset, std::string_view name) {
    std::string folded;
    for (const char c : codeset) {
        if (c != '-' && c != '_') {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return folded == name;
}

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

std::string asciiOnly(std::string_view text) {
    std::string result(text);
    std::replace_if(
        result.begin(), result.end(), [](char c) { return (c & 0x80) != 0; }, '?');
    return result;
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
    return isAscii(text) ? std::string(text) : localeTextToCp1251(text, timeLocaleCodeset());
}

}  // namespace

std::string dateText(std::time_t when) {
    return formatLocalTime(when, D_FMT);
}

std::string timeText(std::time_t when) {
    return formatLocalTime(when, T_FMT);
}

std::string localeTextToCp1251(std::string_view text, std::string_view codeset) {
    if (isAscii(text) || isCodeset(codeset, "cp1251") || isCodeset(codeset, "windows1251")) {
        return std::string(text);
    }
    if (isCodeset(codeset, "utf8")) {
        return utf8ToCp1251(text);
    }
    // Of another character set only the ASCII part is known to agree.
    return asciiOnly(text);
}

std::string localeTextToUtf8(std::string_view text, std::string_view codeset) {
    if (isAscii(text) || isCodeset(codeset, "utf8")) {
        return std::string(text);
    }
    const iconv_t converter = ::iconv_open("UTF-8", std::string(codeset).c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return asciiOnly(text);
    }
    std::string in(text);
    // A byte of the input is at most one character, at most 4 bytes of UTF-8.
    std::string out(4 * in.size(), '\0');
    char* from = in.data();
    std::size_t fromLeft = in.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    while (fromLeft > 0) {
        if (::iconv(converter, &from, &fromLeft, &to, &toLeft) != static_cast<std::size_t>(-1)) {
            continue;
        }
        if ((errno != EILSEQ && errno != EINVAL) || toLeft == 0) {
            break;
        }
        ++from;
        --fromLeft;
        *to++ = '?';
        --toLeft;
    }
    ::iconv(converter, nullptr, nullptr, &to, &toLeft);  // ends a shift state
    ::iconv_close(converter);
    out.resize(out.size() - toLeft);
    return out;
}

}  // namespace textrel
