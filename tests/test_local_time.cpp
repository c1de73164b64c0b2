/*
 * Checks how a moment in time becomes a date and a clock text, and how text in a locale's own
 * character set becomes Windows-1251 or UTF-8. The formatting tests depend on two process-wide
 * settings, the TZ variable and the LC_TIME locale, so they run in a fixture that saves both
 * before each test and restores them afterwards. The conversion tests take the character set as an
 * argument and need no fixture.
 */
#include "core/local_time.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/file_support.h"
#include "tests/support/locale_support.h"

namespace textrel {
namespace {

constexpr std::time_t kEvening = 1245445507;  // 2009-06-19 21:05:07 UTC

// Each test picks its time zone and LC_TIME locale; both are put back after.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A null locale only queries the current one. The name is copied because a later
        // setlocale() call may overwrite the returned storage.
        m_locale = ::setlocale(LC_TIME, nullptr);
        // An unset TZ and an empty one mean different things, so m_timeZone stays without a value
        // when the variable is absent and TearDown then removes it.
        if (const char* tz = ::getenv("TZ")) {
            m_timeZone = tz;
        }
    }
    void TearDown() override {
        ::setlocale(LC_TIME, m_locale.c_str());
        if (m_timeZone) {
            ::setenv("TZ", m_timeZone->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    // Changes the environment only, without tzset(): the formatting code has to notice the new
    // zone itself.
    static void setTimeZone(const char* tz) { ::setenv("TZ", tz, 1); }

private:
    std::string m_locale;
    std::optional<std::string> m_timeZone;
};

TEST_F(LocalTimeTest, CLocaleFormatsInTheLocalTimeZone) {
    ASSERT_NE(::setlocale(LC_TIME, "C"), nullptr);
    struct Case {
        const char* tz;
        const char* date;
        const char* time;
    };
    // POSIX offsets count west of Greenwich, so MSK-3 is three hours ahead of UTC and 21:05:07
    // becomes 00:05:07 on the next day. June falls within the daylight time rule of the last zone,
    // which gives four hours behind: 17:05:07.
    const Case cases[] = {
        {"UTC0", "06/19/09", "21:05:07"},
        {"MSK-3", "06/20/09", "00:05:07"},
        {"EST5EDT,M3.2.0,M11.1.0", "06/19/09", "17:05:07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        setTimeZone(c.tz);
        EXPECT_EQ(dateText(kEvening), c.date);
        EXPECT_EQ(timeText(kEvening), c.time);
    }
}

TEST_F(LocalTimeTest, RussianLocale) {
    const test::TempDir locales;
    if (!test::useLocale(LC_TIME, "ru_RU.UTF-8", locales)) {
        GTEST_SKIP() << "the ru_RU.UTF-8 locale cannot be had here";
    }
    setTimeZone("UTC0");
    EXPECT_EQ(dateText(kEvening), "19.06.2009");
    EXPECT_EQ(timeText(kEvening), "21:05:07");
    ::unsetenv("LOCPATH");
}

TEST(LocaleTextToCp1251, ConvertsByTheLocalesCharacterSet) {
    struct Case {
        const char* text;
        const char* codeset;
        const char* expected;
    };
    // 0xC7 is a Cyrillic letter in KOI8-R, yet "?" is expected: this conversion keeps just the
    // ASCII part of that set, while localeTextToUtf8 below decodes it.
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

}  // namespace
}  // namespace textrel
