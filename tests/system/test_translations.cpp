#include "core/system/translations.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "core/text/translate.h"
#include "tests/support/file_support.h"
#include "tests/support/locale_support.h"

namespace textrel {
namespace {

// The build tree's catalogues, with LANGUAGE and LC_MESSAGES as a case sets
// them; gettext forgets what it found once the locale changes.
class Translations : public ::testing::Test {
protected:
    void SetUp() override {
        startTranslations();
        m_english = test::useLocale(LC_MESSAGES, "en_US.UTF-8", m_locales);
    }
    void TearDown() override {
        ::unsetenv("LANGUAGE");
        std::setlocale(LC_MESSAGES, "C");
    }

    static void use(const char* language, const char* locale) {
        if (language != nullptr) {
            ::setenv("LANGUAGE", language, 1);
        } else {
            ::unsetenv("LANGUAGE");
        }
        std::setlocale(LC_MESSAGES, "C");
        std::setlocale(LC_MESSAGES, locale);
    }

    test::TempDir m_locales;
    bool m_english = false;
};

TEST_F(Translations, TheLanguageIsTheOneGettextTookForTheTexts) {
    if (!m_english) {
        GTEST_SKIP() << "the en_US.UTF-8 locale cannot be had";
    }
    const struct {
        const char* language;  // LANGUAGE, null for unset
        const char* locale;    // LC_MESSAGES
        const char* chosen;
        const char* sent;  // "Cообщение отправлено!" as shown
    } cases[] = {
        {nullptr, "en_US.UTF-8", "en", "Message sent!"},
        {"en", "en_US.UTF-8", "en", "Message sent!"},
        // A list: the first language with a catalogue.
        {"ky:en", "en_US.UTF-8", "en", "Message sent!"},
        // The C locale takes no LANGUAGE; the source is Russian.
        {"en", "C", "", "Cообщение отправлено!"},
        {nullptr, "C", "", "Cообщение отправлено!"},
        {"de", "en_US.UTF-8", "", "Cообщение отправлено!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language != nullptr ? c.language : "(unset)") + " " + c.locale);
        use(c.language, c.locale);
        EXPECT_EQ(translatedLanguage(), c.chosen);
        EXPECT_STREQ(_("Cообщение отправлено!"), c.sent);
    }
}

// A program run from the build tree finds the window's catalogues of the
// build, the Russian plural forms among them.
TEST_F(Translations, TheWindowsCataloguesOfTheBuildTree) {
    const std::filesystem::path folder = windowCatalogueFolder();
    EXPECT_TRUE(folder.is_absolute()) << folder;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "textrel_en.qm")) << folder;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "textrel_ru.qm")) << folder;
}

}  // namespace
}  // namespace textrel
