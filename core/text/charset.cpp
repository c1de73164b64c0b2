#include "core/text/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/text/ascii.h"
#include "core/text/cp1251.h"

namespace textrel {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// "UTF-8", "utf8" and "Utf_8" name the same set; the locale plays no part in
// telling them apart.
bool isCodeset(std::string_view codeset, std::string_view name) {
    std::string folded;
    for (const char c : codeset) {
        if (c != '-' && c != '_') {
            folded += ascii::lower(c);
        }
    }
    return folded == name;
}

std::string asciiOnly(std::string_view text) {
    std::string result(text);
    std::replace_if(
        result.begin(), result.end(), [](char c) { return (c & 0x80) != 0; }, '?');
    return result;
}

}  // namespace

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

std::string systemTextToUtf8(const char* text) {
    return localeTextToUtf8(text, ::nl_langinfo(CODESET));
}

std::string systemErrorText(int error) {
    // strerror() speaks the language of LC_MESSAGES in the character set of
    // LC_CTYPE, which the caller's setlocale() chose.
    return systemTextToUtf8(std::strerror(error));
}

}  // namespace textrel
