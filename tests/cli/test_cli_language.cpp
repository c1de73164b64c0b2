// textrel-send's texts in the language of LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG: English under en_*, Russian, byte for byte, under ru_*, C and POSIX.

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/program_runner.h"
#include "tests/support/file_support.h"
#include "tests/support/locale_support.h"

namespace textrel {
namespace {

using test::ProgramCall;
using test::ProgramRun;
using test::runTextrelSend;
using Environment = std::vector<std::pair<std::string, std::string>>;

struct LanguageCase {
    const char* name;
    Environment environment;  // LC_ALL empty: unset, as runTextrelSend would set it to C
    std::vector<std::string> arguments;
    int status;
    std::string out;  // the start of stdout; empty for none
    std::string err;  // the whole of stderr
};

void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kEnglishRefusal =
    "textrel-send: One of the fields is empty. Fill them in and try again (the number must be 6 "
    "characters long)\n";
const std::string kRussianRefusal =
    "textrel-send: Одно из полей незаполнено. Заполните их, и повторите попытку (номер должен "
    "состоять из 6 знаков)\n";

const LanguageCase kCases[] = {
    {"HelpInEnglish",
     {{"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}},
     {"--help"},
     0,
     "Usage:\n  textrel-send [OPTIONS] fonex NUMBER MESSAGE\n",
     ""},
    {"UsageErrorInEnglish",
     {{"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}},
     {"bogus"},
     2,
     "",
     "textrel-send: unknown command “bogus” (textrel-send --help lists the commands)\n"},
    {"OptionErrorInEnglish",
     {{"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}},
     {"history", "--proxy"},
     2,
     "",
     "textrel-send: unknown option --proxy for the command history (textrel-send --help lists "
     "the commands' options)\n"},
    {"RefusedInputByLcAll",
     {{"LC_ALL", "en_US.UTF-8"}},
     {"fonex", "12", "hi"},
     2,
     "",
     kEnglishRefusal},
    {"RefusedInputByLcMessages",
     {{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}, {"LC_ALL", ""}},
     {"fonex", "12", "hi"},
     2,
     "",
     kEnglishRefusal},
    {"RussianUnderRu",
     {{"LANG", "ru_RU.UTF-8"}, {"LC_ALL", ""}},
     {"fonex", "12", "hi"},
     2,
     "",
     kRussianRefusal},
    // The C locale takes no LANGUAGE: its texts are the source, Russian.
    {"RussianUnderCWhatever",
     {{"LANGUAGE", "en"}, {"LC_ALL", "C"}},
     {"fonex", "12", "hi"},
     2,
     "",
     kRussianRefusal},
    {"RussianUnderPosix",
     {{"LANGUAGE", "en"}, {"LANG", "POSIX"}, {"LC_ALL", ""}},
     {"--help"},
     0,
     "Использование:\n  textrel-send [ПАРАМЕТРЫ] fonex NUMBER MESSAGE\n",
     ""},
    // A language without a catalogue keeps the source.
    {"RussianForALanguageNotTranslated",
     {{"LANGUAGE", "de"}, {"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}},
     {"fonex", "12", "hi"},
     2,
     "",
     kRussianRefusal},
};

class CliLanguage : public ::testing::TestWithParam<LanguageCase> {
protected:
    static void SetUpTestSuite() {
        // The locales, made in a folder of the test's where the machine lacks
        // them; the program finds them through LOCPATH, which it inherits.
        static const test::TempDir locales;
        s_haveLocales = test::useLocale(LC_ALL, "en_US.UTF-8", locales) &&
                        test::useLocale(LC_ALL, "ru_RU.UTF-8", locales);
        std::setlocale(LC_ALL, "C");
    }

    static inline bool s_haveLocales = false;
};

TEST_P(CliLanguage, TextsComeInTheLanguageOfTheLocaleVariables) {
    if (!s_haveLocales) {
        GTEST_SKIP() << "the en_US.UTF-8 and ru_RU.UTF-8 locales cannot be had";
    }
    const LanguageCase& c = GetParam();
    ProgramCall call;
    call.arguments = c.arguments;
    call.environment = c.environment;
    const ProgramRun run = runTextrelSend(call);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.out.empty()) {
        EXPECT_EQ(run.out, "");
    } else {
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
    }
    EXPECT_EQ(run.err, c.err);
}

std::string caseName(const ::testing::TestParamInfo<LanguageCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliLanguage, ::testing::ValuesIn(kCases), caseName);

// The whole help in English: no Russian word is left in it but the example
// of a Cyrillic host name and the numbering a long message's parts carry,
// which is the message's own.
TEST(CliLanguageHelp, HasNoRussianLeftInEnglish) {
    test::TempDir locales;
    if (!test::useLocale(LC_ALL, "en_US.UTF-8", locales)) {
        GTEST_SKIP() << "the en_US.UTF-8 locale cannot be had";
    }
    std::setlocale(LC_ALL, "C");
    ProgramCall call;
    call.arguments = {"--help"};
    call.environment = {{"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}};
    const ProgramRun run = runTextrelSend(call);
    ASSERT_EQ(run.status, 0);
    std::string text = run.out;
    for (const std::string example : {"https://смс.пример.кг", "(I из III)"}) {
        ASSERT_NE(text.find(example), std::string::npos) << example << "\n" << text;
        text.erase(text.find(example), example.size());
    }
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // UTF-8 of U+0400 to U+04FF leads with 0xD0 to 0xD3.
        const auto byte = static_cast<unsigned char>(text[i]);
        EXPECT_FALSE(byte >= 0xD0 && byte <= 0xD3)
            << "Russian at " << i << ": " << text.substr(i, 40);
    }
    EXPECT_NE(text.find("Exit statuses: 0 sent and recorded"), std::string::npos) << text;
}

}  // namespace
}  // namespace textrel
