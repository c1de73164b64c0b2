// Texts of the locale and the C library, as Windows-1251 and as UTF-8.
#include "core/text/charset.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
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

TEST(SystemErrorText, IsUtf8InTheUsersLanguage) {
    EXPECT_FALSE(systemErrorText(EACCES).empty());
    EXPECT_EQ(systemErrorText(EACCES), systemTextToUtf8(std::strerror(EACCES)));
}

}  // namespace
}  // namespace textrel
