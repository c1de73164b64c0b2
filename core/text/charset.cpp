/*
 * Converts text between character sets, by plain rules where they are enough and by iconv
 * elsewhere. The free functions take a codeset name for each call, return ASCII text untouched,
 * and put '?' for what they can't convert. CharsetToUtf8 keeps one iconv descriptor open for many
 * texts; both its convert() forms go through convertInto(), which resets the descriptor first, so
 * one text's state doesn't reach the next. As that state is shared, one object can't serve two
 * threads at once.
 */
#include "core/text/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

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
    // The name to compare with has to be given already folded, in lower case and without '-' or
    // '_': "Windows-1251" becomes "windows1251".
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
    // The copy gives iconv_open() the terminating null that a string_view need not have.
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
        // On EILSEQ or EINVAL iconv leaves the input pointer at the offending byte, which is then
        // replaced by one '?' and stepped over. Any other error, or no room for the '?', ends the
        // loop with what has been converted so far.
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
    // iconv counts toLeft down as it writes, so the difference is the length written: 3 input
    // bytes give a buffer of 12, and with 5 left over the text is 7 bytes long.
    out.resize(out.size() - toLeft);
    return out;
}

std::string systemTextToUtf8(const char* text) {
    return localeTextToUtf8(text, ::nl_langinfo(CODESET));
}

namespace {

const auto kNoConverter = reinterpret_cast<iconv_t>(-1);

bool isCharsetName(std::string_view name) {
    constexpr std::size_t kLongest = 64;
    if (name.empty() || name.size() > kLongest) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || ascii::isDigit(c) ||
               std::string_view("-_.:+()").find(c) != std::string_view::npos;
    });
}

}  // namespace

// The converter is opened from m_charset, which works because that member is declared, and so
// initialized, first.
CharsetToUtf8::CharsetToUtf8(std::string_view charset)
    : m_charset(charset),
      m_converter(isCharsetName(charset) ? ::iconv_open("UTF-8", m_charset.c_str())
                                         : kNoConverter) {}

CharsetToUtf8::~CharsetToUtf8() {
    if (known()) {
        ::iconv_close(static_cast<iconv_t>(m_converter));
    }
}

// The source is left with no converter, so its destructor closes nothing and its later conversions
// fail as for an unknown set.
CharsetToUtf8::CharsetToUtf8(CharsetToUtf8&& other) noexcept
    : m_charset(std::move(other.m_charset)),
      m_converter(std::exchange(other.m_converter, kNoConverter)) {}

CharsetToUtf8& CharsetToUtf8::operator=(CharsetToUtf8&& other) noexcept {
    if (this != &other) {
        if (known()) {
            ::iconv_close(static_cast<iconv_t>(m_converter));
        }
        m_charset = std::move(other.m_charset);
        m_converter = std::exchange(other.m_converter, kNoConverter);
    }
    return *this;
}

bool CharsetToUtf8::known() const {
    return m_converter != kNoConverter;
}

// A unit of 0 asks convertInto() to stop at the first bad sequence; the partial text is then
// dropped.
std::optional<std::string> CharsetToUtf8::convert(std::string_view text) {
    std::string out;
    if (!convertInto(text, 0, {}, out)) {
        return std::nullopt;
    }
    return out;
}

// The result doesn't tell whether anything was replaced. With an unknown set it is empty, as
// convertInto() clears the output before it gives up.
std::string CharsetToUtf8::convert(std::string_view text, std::size_t unit,
                                   std::string_view replacement) {
    std::string out;
    convertInto(text, unit, replacement, out);
    return out;
}

bool CharsetToUtf8::convertInto(std::string_view text, std::size_t unit,
                                std::string_view replacement, std::string& out) {
    out.clear();
    if (!known()) {
        return false;
    }
    const auto converter = static_cast<iconv_t>(m_converter);
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);  // the initial shift state
    std::string in(text);
    char* from = in.data();
    std::size_t fromLeft = in.size();
    // Room for the usual case, a byte giving at most 4 bytes of UTF-8; more
    // is made when a set gives more.
    out.resize(4 * in.size() + 16);
    std::size_t done = 0;
    bool whole = true;
    for (;;) {
        // Taken anew on each turn, because a resize may have moved the buffer; only the count in
        // done stays valid.
        char* to = out.data() + done;
        std::size_t toLeft = out.size() - done;
        const std::size_t result = fromLeft == 0
                                       ? ::iconv(converter, nullptr, nullptr, &to, &toLeft)
                                       : ::iconv(converter, &from, &fromLeft, &to, &toLeft);
        // Saved at once, before a later call can change errno.
        const int error = errno;
        done = out.size() - toLeft;
        if (result != static_cast<std::size_t>(-1)) {
            if (fromLeft == 0) {
                break;  // converted, and the shift state ended
            }
            continue;
        }
        if (error == E2BIG) {
            // Nothing is lost by going round again: iconv has already moved past the input it
            // converted, and done marks where its output ended.
            out.resize(2 * out.size());
            continue;
        }
        // EILSEQ: a sequence the set lacks; EINVAL: a character cut at the end.
        whole = false;
        // Stopping here also matters for progress: with a unit of 0 nothing would be skipped and
        // the loop would meet the same bytes forever.
        if (unit == 0) {
            break;
        }
        // A cut character takes all the remaining bytes and gives a single replacement. Otherwise
        // one unit is skipped, or less at the end: a unit of 2 with 1 byte left skips 1.
        const std::size_t skipped = error == EINVAL ? fromLeft : std::min(unit, fromLeft);
        from += skipped;
        fromLeft -= skipped;
        // The spare room is cut off so that the replacement directly follows the converted text.
        // Room for the rest is then added again: 10 bytes left get 56.
        out.resize(done);
        out += replacement;
        done = out.size();
        out.resize(done + 4 * fromLeft + 16);
    }
    out.resize(done);
    return whole;
}

std::string systemErrorText(int error) {
    // strerror() speaks the language of LC_MESSAGES in the character set of
    // LC_CTYPE, which the caller's setlocale() chose.
    return systemTextToUtf8(std::strerror(error));
}

}  // namespace textrel
