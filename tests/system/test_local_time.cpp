/*
 * Checks that dateText() and timeText() follow the process's LC_TIME locale and TZ variable, using
 * one fixed instant. Both settings are global to the process, so the fixture saves them before a
 * test and restores them after it, even when an assertion fails.
 */
#include "core/system/local_time.h"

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
        // A null locale only queries. The name is copied because a later setlocale() may overwrite
        // the returned string.
        m_locale = ::setlocale(LC_TIME, nullptr);
        // An unset TZ is kept apart from an empty one, so that TearDown can unset it again.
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
    // POSIX offsets count westwards: MSK-3 is UTC+3, which moves 21:05 to 00:05 the next day. In
    // June EST5EDT is on summer time, UTC-4, giving 17:05.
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

}  // namespace
}  // namespace textrel
