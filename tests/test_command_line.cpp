/*
 * Checks which start action the command line selects before Qt sees it, and what the version and
 * usage texts contain. The action cases are a table run through one parameterized test, whose last
 * argument turns each case's name into part of the test's name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

using textrel::app::actionBeforeQt;
using textrel::app::StartAction;

struct ActionCase {
    // Letters, digits and underscores only, as GoogleTest requires of test names.
    const char* name;
    std::vector<const char*> arguments;  // after the program's name
    StartAction expected;
};

class ActionBeforeQtTest : public testing::TestWithParam<ActionCase> {};

TEST_P(ActionBeforeQtTest, PicksTheFirstOfOurOptions) {
    // argv[0] is the program's name and counts towards argc, so the "none" case passes 1.
    std::vector<const char*> argv{"textrel"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    EXPECT_EQ(actionBeforeQt(static_cast<int>(argv.size()), argv.data()), GetParam().expected);
}

// The search goes past arguments that are not ours, as in "-platform offscreen --help", and stops
// at the first exact match. So "--version --help" prints the version, while "--version=2" matches
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ActionBeforeQtTest,
    testing::Values(
        ActionCase{"none", {}, StartAction::Run},
        ActionCase{"help", {"--help"}, StartAction::PrintHelp},
        ActionCase{"version", {"--version"}, StartAction::PrintVersion},
        ActionCase{"first_wins", {"--version", "--help"}, StartAction::PrintVersion},
        ActionCase{
            "after_a_qt_option", {"-platform", "offscreen", "--help"}, StartAction::PrintHelp},
        // Left for Qt, and then refused as unknown: none of them is ours.
        ActionCase{"qt_option", {"-display", ":1"}, StartAction::Run},
        ActionCase{"unknown", {"--bogus"}, StartAction::Run},
        ActionCase{"short_forms_are_not_ours", {"-h", "-v"}, StartAction::Run},
        ActionCase{"prefix_is_not_the_option", {"--helpme", "--version=2"}, StartAction::Run}),
    [](const testing::TestParamInfo<ActionCase>& param) { return param.param.name; });

TEST(CommandLine, VersionNamesTheRelease) {
    EXPECT_EQ(textrel::app::versionText(), "Textrel 1.3");
}

TEST(CommandLine, UsageNamesOptionsVariablesAndTheFolder) {
    const std::string usage = textrel::app::usageText("textrel", "/home/user/sms");
    // Position 0 makes this a starts-with check.
    EXPECT_EQ(usage.rfind("Использование: textrel ", 0), 0u) << usage;
    for (const char* word :
         {"--help", "--version", "TEXTREL_FONEX_HOST", "TEXTREL_MEGACOM_HOST",
          "$XDG_CONFIG_HOME/textrel/gateways.conf", "$XDG_CONFIG_DIRS", "https://узел[:порт]",
          "SmsLog.dat", "proxy.ini", "сейчас /home/user/sms.", "XDG_DATA_HOME"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}

}  // namespace
