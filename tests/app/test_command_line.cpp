/*
 * Checks the decisions the program makes from its arguments and environment before Qt starts, and
 * the texts it prints then. Arguments are given as a count and an array, as main gets them, and
 * the environment as a lookup function or a plain value, so no test touches the real environment
 * or needs a display. One table drives the choice of start action; smaller tables inside the tests
 * cover the display and the missing Wayland plugin. The message texts are compared whole, except
 * the usage text, which is checked for its opening and for the words it must hold.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

using textrel::app::actionBeforeQt;
using textrel::app::StartAction;

// One command line and the action it must lead to. The name becomes part of the test's name, so it
// must be unique and made of letters, digits and underscores.
struct ActionCase {
    const char* name;
    std::vector<const char*> arguments;  // after the program's name
    StartAction expected;
};

class ActionBeforeQtTest : public testing::TestWithParam<ActionCase> {};

// The program's name goes first, as in a real argv, so the arguments under test start at index 1.
// No null pointer closes the array, so the count is the only bound.
TEST_P(ActionBeforeQtTest, PicksTheFirstOfOurOptions) {
    std::vector<const char*> argv{"textrel"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    EXPECT_EQ(actionBeforeQt(static_cast<int>(argv.size()), argv.data()), GetParam().expected);
}

// The cases fix an order of precedence. The first of --help and --version wins, even after an
// argument that would be refused: "--bogus --help" prints help. Without either, one stray argument
// is enough to refuse. An option of Qt that takes a value uses up the next argument, so "-title
// --bogus" runs, while "-platform offscreen -x" is refused for its third argument.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ActionBeforeQtTest,
    testing::Values(
        ActionCase{"none", {}, StartAction::Run},
        ActionCase{"help", {"--help"}, StartAction::PrintHelp},
        ActionCase{"version", {"--version"}, StartAction::PrintVersion},
        ActionCase{"first_wins", {"--version", "--help"}, StartAction::PrintVersion},
        ActionCase{
            "after_a_qt_option", {"-platform", "offscreen", "--help"}, StartAction::PrintHelp},
        // Qt's own, with their values, are left for Qt.
        ActionCase{"qt_option", {"-display", ":1"}, StartAction::Run},
        ActionCase{"qt_options_with_two_dashes_and_equals",
                   {"--platform", "offscreen", "-style=fusion", "-reverse"},
                   StartAction::Run},
        ActionCase{
            "a_qt_options_value_is_not_an_argument", {"-title", "--bogus"}, StartAction::Run},
        // Refused before Qt starts, so also without a display.
        ActionCase{"unknown", {"--bogus"}, StartAction::RefuseArgument},
        ActionCase{"a_plain_argument", {"SmsLog.dat"}, StartAction::RefuseArgument},
        ActionCase{"unknown_after_a_qt_option",
                   {"-platform", "offscreen", "-x"},
                   StartAction::RefuseArgument},
        ActionCase{"short_forms_are_not_ours", {"-h", "-v"}, StartAction::RefuseArgument},
        ActionCase{
            "prefix_is_not_the_option", {"--helpme", "--version=2"}, StartAction::RefuseArgument},
        ActionCase{"help_still_wins", {"--bogus", "--help"}, StartAction::PrintHelp},
        // One sms: link, as a browser or xdg-open passes it; its content is
        // judged by the window, which says why in a box.
        ActionCase{"an_sms_link", {"sms:+996543123456?body=hi"}, StartAction::Run},
        ActionCase{"a_link_in_upper_case", {"SMS:0543123456"}, StartAction::Run},
        ActionCase{"a_bad_link_is_the_windows_to_refuse", {"sms:%zz"}, StartAction::Run},
        ActionCase{"a_link_beside_qt_options",
                   {"-platform", "offscreen", "sms:0543123456"},
                   StartAction::Run},
        ActionCase{"two_links", {"sms:0543123456", "sms:0543654321"}, StartAction::RefuseArgument},
        ActionCase{"another_scheme", {"tel:+996543123456"}, StartAction::RefuseArgument},
        ActionCase{"the_scheme_alone_is_no_link", {"sms"}, StartAction::RefuseArgument}),
    [](const testing::TestParamInfo<ActionCase>& param) { return param.param.name; });

// With all five entries, "fusion" is skipped as the value of -style and "one" is the first left
// over. A count of 3 ends the line after "fusion", so nothing is refused and the result is null.
TEST(CommandLine, RefusedArgumentIsTheFirstThatIsNeitherOursNorQts) {
    const char* argv[] = {"textrel", "-style", "fusion", "one", "two"};
    EXPECT_STREQ(textrel::app::refusedArgument(5, argv), "one");
    EXPECT_EQ(textrel::app::refusedArgument(3, argv), nullptr);
}

// Without any of them Qt cannot open a window and aborts.
TEST(CommandLine, ADisplayIsNamedByTheEnvironmentOrQtsPlatformOption) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<const char*> arguments;
        bool named;
    };
    // A variable that is set but empty counts as no display, and so does -platform at the end of
    // the line with no value after it.
    const Case cases[] = {
        {"nothing", {}, {}, false},
        {"empty variables", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}, false},
        {"X11", {{"DISPLAY", ":0"}}, {}, true},
        {"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
        {"a platform chosen", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, true},
        {"the platform option", {}, {"-platform", "offscreen"}, true},
        {"the platform option without its value", {}, {"-platform"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> argv{"textrel"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // Answers as getenv does: null for an unset name, and an empty string for a set but empty
        // one, so the two can be told apart. The pointer leads into the case's own map, which
        // outlives the call.
        const auto environment = [&c](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(
            textrel::app::displayNamed(static_cast<int>(argv.size()), argv.data(), environment),
            c.named);
    }
    // Without the second argument the text ends after the general reason; with true, the hint
    // about the package is added before the line end.
    EXPECT_EQ(textrel::app::noDisplayText("textrel"),
              "textrel: нужен графический сеанс: дисплей не задан или недоступен\n");
    EXPECT_EQ(textrel::app::noDisplayText("textrel", true),
              "textrel: нужен графический сеанс: дисплей не задан или недоступен (для сеанса "
              "Wayland у Qt нет модуля: установите пакет qt6-wayland)\n");
}

// Qt's fatal text lists the platform plugins it found; only a Wayland
// session without the Wayland one gets the package's name.
TEST(CommandLine, AWaylandSessionWithoutQtsPluginIsNamed) {
    // The two texts differ in the plugin list at their end. The first has no entry with "wayland"
    // in it, the second has both "wayland-egl" and "wayland".
    const std::string withoutWayland =
        "This application failed to start because no Qt platform plugin could be initialized. "
        "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: "
        "eglfs, linuxfb, minimal, minimalegl, offscreen, vkkhrdisplay, vnc, xcb.";
    const std::string withWayland =
        "This application failed to start because no Qt platform plugin could be initialized. "
        "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: "
        "eglfs, linuxfb, minimal, offscreen, vnc, wayland-egl, wayland, xcb.";
    struct Case {
        const char* name;
        std::string fatal;
        const char* waylandDisplay;
        bool missing;
    };
    // Two things must hold for a plugin to be missing: WAYLAND_DISPLAY is set and not empty, and
    // the text has a plugin list without Wayland. A text with no list proves nothing about the
    // plugins, so it gives false.
    const Case cases[] = {
        {"a Wayland session without the plugin", withoutWayland, "wayland-0", true},
        {"a Wayland session with the plugin", withWayland, "wayland-0", false},
        {"no Wayland session", withoutWayland, nullptr, false},
        {"an empty WAYLAND_DISPLAY", withoutWayland, "", false},
        {"a fatal text without the list", "could not connect to display", "wayland-0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textrel::app::waylandPluginMissing(c.fatal, c.waylandDisplay), c.missing);
    }
}

// Compares the exact text, so a new release number must be changed here too.
TEST(CommandLine, VersionNamesTheRelease) {
    EXPECT_EQ(textrel::app::versionText(), "Textrel 1.3");
}

TEST(CommandLine, UsageNamesOptionsVariablesAndTheFolder) {
    const std::string usage = textrel::app::usageText("textrel", "/home/user/sms");
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the opening words. On failure the whole usage text is printed.
    EXPECT_EQ(usage.rfind("Использование: textrel ", 0), 0u) << usage;
    // Each word may stand anywhere, in any order. The entry with /home/user/sms shows that the
    // folder passed in is put into the text as the current one.
    for (const char* word :
         {"--help", "--version", "TEXTREL_FONEX_HOST", "TEXTREL_MEGACOM_HOST",
          "$XDG_CONFIG_HOME/textrel/gateways.conf", "$XDG_CONFIG_DIRS", "https://узел[:порт]",
          "SmsLog.dat", "proxy.ini", "сейчас /home/user/sms.", "XDG_DATA_HOME"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}

}  // namespace
