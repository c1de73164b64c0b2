// Texts of the locale and the C library, as Windows-1251 and as UTF-8.
#include "core/text/charset.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "tests/support/locale_support.h"

namespace textrel {
namespace {

TEST(LocaleTextToCp1251, ConvertsByTheLocalesCharacterSet) {
    struct Case {
        const char* text;
        const char* codeset;
        const char* expected;
    };
    const Case cases[] = {
        {"19.06.2009", "ANSI_X3.4-1968", "19.06.2009"},
        {"19.06.2009 \xD0\xB3.", "UTF-8", "19.06.2009 \xE3."},  // "г."
        {"21時05", "UTF-8", "21?05"},                           // no Windows-1251 form
        {"19.06.2009 \xE3.", "CP1251", "19.06.2009 \xE3."},
        {"19.06.2009 \xC7.", "KOI8-R", "19.06.2009 ?."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codeset);
        EXPECT_EQ(localeTextToCp1251(c.text, c.codeset), c.expected);
    }
}

TEST(LocaleTextToUtf8, ConvertsByTheLocalesCharacterSet) {
    struct Case {
        const char* text;
        const char* codeset;
        const char* expected;
    };
    const Case cases[] = {
        {"Permission denied", "ANSI_X3.4-1968", "Permission denied"},
        {"Отказано в доступе", "UTF-8", "Отказано в доступе"},
        {"\xEF\xD4\xCB\xC1\xDA\xC1\xCE\xCF", "KOI8-R", "Отказано"},
        {"\xCE\xF2\xEA\xE0\xE7\xE0\xED\xEE", "CP1251", "Отказано"},
        {"\xBE\xE2\xDA\xD0\xD7\xD0\xDD\xDE", "ISO-8859-5", "Отказано"},
        {"a\x80"
         "b",
         "ASCII", "a?b"},  // not a byte of the set
        {"a\xC1"
         "b",
         "NO-SUCH-CODESET", "a?b"},  // unknown: only the ASCII part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codeset);
        EXPECT_EQ(localeTextToUtf8(c.text, c.codeset), c.expected);
    }
}

// The names of character sets are ASCII: a Turkish locale, whose lowercase
// of "I" is a dotless i, must not make "WINDOWS-1251" unknown.
TEST(LocaleTextToCp1251, NamesCharacterSetsWhateverTheLocale) {
    test::TempDir folder;
    const std::string before = ::setlocale(LC_CTYPE, nullptr);
    if (!test::useLocale(LC_CTYPE, "tr_TR.ISO-8859-9", folder)) {
        GTEST_SKIP() << "the tr_TR.ISO-8859-9 locale cannot be had here";
    }
    const std::string text = "19.06.2009 \xE3.";
    EXPECT_EQ(localeTextToCp1251(text, "WINDOWS-1251"), text);
    EXPECT_EQ(localeTextToCp1251(text, "CP1251"), text);
    ::setlocale(LC_CTYPE, before.c_str());
    ::unsetenv("LOCPATH");
}

TEST(CharsetToUtf8, ConvertsWhatIconvReadsAndNothingElse) {
    struct Case {
        const char* charset;
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"KOI8-R", "\xE9\xD7\xC1\xCE", "Иван"},
        {"koi8-r", "\xE9\xD7\xC1\xCE", "Иван"},
        {"Shift_JIS", "\x8E\x52\x93\x63", "山田"},
        {"ISO-2022-JP", "\x1B$B;3ED\x1B(B", "山田"},  // shifts in and out
        {"windows-1251", "\xC8\xE2\xE0\xED", "Иван"},
        {"CP1251", "\x98", std::nullopt},          // a byte the set lacks
        {"Shift_JIS", "\x8E", std::nullopt},       // a character cut at the end
        {"NO-SUCH-CHARSET", "abc", std::nullopt},  // iconv does not know it
        {"UTF-8//IGNORE",
         "a\xFF"
         "b",
         std::nullopt},  // no name: no suffix reaches iconv
        {"", "abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        CharsetToUtf8 converter(c.charset);
        EXPECT_EQ(converter.convert(c.text), c.expected);
        EXPECT_EQ(converter.convert(c.text), c.expected);  // the converter is reused
    }
    EXPECT_FALSE(CharsetToUtf8("UTF-8//IGNORE").known());
    EXPECT_TRUE(CharsetToUtf8("KOI8-R").known());
}

TEST(CharsetToUtf8, ReplacesWhatDoesNotConvertWhenAsked) {
    CharsetToUtf8 utf16("UTF-16");
    // A BOM, "a", a lone surrogate, "b", and half a unit.
    const std::string text(
        "\xFF\xFE"
        "a\0"
        "\x00\xD8"
        "b\0"
        "c",
        9);
    EXPECT_EQ(utf16.convert(text, 2, "?"), "a?b?");
    EXPECT_EQ(utf16.convert(text), std::nullopt);
}

TEST(SystemErrorText, IsUtf8InTheUsersLanguage) {
    EXPECT_FALSE(systemErrorText(EACCES).empty());
    EXPECT_EQ(systemErrorText(EACCES), systemTextToUtf8(std::strerror(EACCES)));
}

}  // namespace
}  // namespace textrel
