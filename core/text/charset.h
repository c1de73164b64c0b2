#pragma once

// Conversions between the locale's character set, Windows-1251 and UTF-8, for
// texts that come from the C library and the user's locale.

#include <optional>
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

// Texts of one character set, any that glibc's iconv reads (KOI8-R,
// Shift_JIS, UTF-16, ...), as UTF-8. The converter is opened once, for the
// many texts of a file in one set.
class CharsetToUtf8 {
public:
    // A name that is not a character set's (empty, over 64 bytes, or with
    // other than letters, digits and "-_.:+()", so no iconv suffix such as
    // "//IGNORE") or that iconv does not know gives a converter that is not
    // known().
    explicit CharsetToUtf8(std::string_view charset);
    ~CharsetToUtf8();
    CharsetToUtf8(CharsetToUtf8&& other) noexcept;
    CharsetToUtf8& operator=(CharsetToUtf8&& other) noexcept;
    CharsetToUtf8(const CharsetToUtf8&) = delete;
    CharsetToUtf8& operator=(const CharsetToUtf8&) = delete;

    bool known() const;
    const std::string& charset() const { return m_charset; }

    // The text as UTF-8; nothing when it is not text of the set (a byte
    // sequence the set lacks, or a character cut at the end), or the
    // converter is not known().
    std::optional<std::string> convert(std::string_view text);
    // The same, each sequence of `unit` bytes the set lacks (and a cut
    // character at the end) given as `replacement`.
    std::string convert(std::string_view text, std::size_t unit, std::string_view replacement);

private:
    bool convertInto(std::string_view text, std::size_t unit, std::string_view replacement,
                     std::string& out);

    std::string m_charset;
    void* m_converter;  // iconv_t, (iconv_t)-1 when not known
};

}  // namespace textrel
