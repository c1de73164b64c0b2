/*
 * Sorts the command line before Qt sees it and builds the texts printed when the program stops
 * short of opening a window. optionName() strips the dashes, qtArguments() uses the bare name to
 * count how many arguments belong to Qt, and refusedArgument() steps through argv by those counts
 * until it meets one it cannot place. actionBeforeQt() falls back on that walk only when neither
 * --help nor --version is present. No function here stores anything between calls.
 */
#include "app/command_line.h"

#include <cstddef>
#include <string_view>

#include "core/contacts/sms_link.h"
#include "core/send/operators.h"
#include "core/text/translate.h"

namespace textrel::app {

namespace {

// Qt's own options, as QGuiApplication, QApplication and the X11 platform
// take them (one dash or two): those that take the next argument as their
// value, and those that stand alone.
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "qwindowtitle",
    "qwindowicon",     "geometry",
    "title",           "icon",
    "display",         "name",
    "visual",          "session",
    "style",           "stylesheet",
    "qmljsdebugger",   "graphicssystem",
};
constexpr std::string_view kQtSwitches[] = {
    "reverse", "widgetcount", "testability", "nograb", "dograb", "sync", "qdevel", "qdebug",
};

// The option's name without its dashes, or empty for an argument that is no option.
std::string_view optionName(std::string_view argument) {
    // A lone "-" or an empty argument is no option; past this check argument[1] exists.
    if (argument.size() < 2 || argument[0] != '-') {
        return {};
    }
    // "-platform" and "--platform" both give "platform"; a bare "--" gives an empty name, which
    // qtArguments() counts as not Qt's.
    argument.remove_prefix(argument[1] == '-' ? 2 : 1);
    return argument;
}

template <std::size_t N>
bool among(std::string_view name, const std::string_view (&names)[N]) {
    for (const std::string_view candidate : names) {
        if (name == candidate) {
            return true;
        }
    }
    return false;
}

// How many arguments from argv[i] on are Qt's: 0 when argv[i] is not.
int qtArguments(int argc, const char* const* argv, int i) {
    const std::string_view name = optionName(argv[i]);
    // actionBeforeQt() matches only the two-dash spellings, so "-help" ends here with 0 and is
    // refused.
    if (name.empty() || name == "help" || name == "version") {
        return 0;
    }
    if (among(name, kQtSwitches)) {
        return 1;
    }
    if (among(name, kQtOptionsWithValue)) {
        // An option that comes last has no value to take; counting 1 keeps the caller's index from
        // passing argc.
        return i + 1 < argc ? 2 : 1;
    }
    // "-style=fusion", "-stylesheet=a.qss", "-qmljsdebugger=port:1234"
    const std::size_t equals = name.find('=');
    // In "style=fusion" the sign is at 5, so "style" is looked up; the value sits in the same
    // argument, hence 1.
    if (equals != std::string_view::npos && among(name.substr(0, equals), kQtOptionsWithValue)) {
        return 1;
    }
    return 0;
}

}  // namespace

StartAction actionBeforeQt(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            return StartAction::PrintHelp;
        }
        if (argument == "--version") {
            return StartAction::PrintVersion;
        }
    }
    // Reached only after the whole line was searched, so an unknown argument before --help still
    // gets the help.
    return refusedArgument(argc, argv) != nullptr ? StartAction::RefuseArgument : StartAction::Run;
}

// Returns argv's own pointer, not a copy. For the program name, -platform, xcb and two sms: links,
// the walk goes from 1 to 3, takes the first link, and returns argv[4].
const char* refusedArgument(int argc, const char* const* argv) {
    bool link = false;
    for (int i = 1; i < argc;) {
        const int taken = qtArguments(argc, argv, i);
        if (taken == 0) {
            // One sms: link is taken; a window fills one, so a second is refused.
            if (isSmsLink(argv[i]) && !link) {
                link = true;
                ++i;
                continue;
            }
            return argv[i];
        }
        i += taken;
    }
    return nullptr;
}

bool displayNamed(int argc, const char* const* argv,
                  const std::function<const char*(const char*)>& environment) {
    for (const char* variable : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = environment(variable);
        // A variable set to an empty string counts as not set.
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    // Stops one short of the end, because -platform as the last argument names no platform.
    for (int i = 1; i + 1 < argc; ++i) {
        if (optionName(argv[i]) == "platform") {
            return true;
        }
    }
    return false;
}

std::string noDisplayText(std::string_view program, bool waylandPluginMissing) {
    // TRANSLATORS: %1 is the program.
    std::string text =
        waylandPluginMissing
            ? fill(_("%1: нужен графический сеанс: дисплей не задан или недоступен (для сеанса "
                     "Wayland у Qt нет модуля: установите пакет qt6-wayland)"),
                   {program})
            : fill(_("%1: нужен графический сеанс: дисплей не задан или недоступен"), {program});
    text += '\n';
    return text;
}

bool waylandPluginMissing(std::string_view fatalText, const char* waylandDisplay) {
    // Without a Wayland session the absent plugin cannot be the cause, so the package hint would
    // mislead.
    if (waylandDisplay == nullptr || *waylandDisplay == '\0') {
        return false;
    }
    constexpr std::string_view kList = "Available platform plugins are:";
    const std::size_t list = fatalText.find(kList);
    if (list == std::string_view::npos) {
        return false;  // no list, nothing to tell by
    }
    // Only the text after the heading counts, since Qt may name the plugin it failed to load
    // before it. A list of "offscreen, xcb" gives true; "wayland-egl" in it gives false.
    const std::string_view plugins = fatalText.substr(list + kList.size());
    return plugins.find("wayland") == std::string_view::npos;
}

std::string versionText() {
    // The two literals are joined at compile time, so TEXTREL_VERSION must be a string literal.
    return "Textrel " TEXTREL_VERSION;
}

std::string usageText(std::string_view program, std::string_view folder) {
    // TRANSLATORS: %1 is the program, %2 the operators ("FONEX и MEGACOM").
    std::string text =
        fill(_("Использование: %1 [--help | --version] [параметры Qt] [sms:НОМЕР?body=ТЕКСТ]\n"
               "Отправляет SMS абонентам %2 через веб-формы операторов.\n"
               "\n"
               "  --help     показать эту справку и выйти\n"
               "  --version  показать версию и выйти\n"
               "  sms:…      ссылка sms: (RFC 5724): открыть вкладку оператора с номером и\n"
               "             текстом; отправляет сообщение только кнопка «Отправить».\n"
               "             Если программа уже запущена, ссылку получает её окно.\n"
               "Свои параметры Qt разбирает сам, например -platform ИМЯ и -display ДИСПЛЕЙ.\n"
               "\n"),
             {program, operatorNames()});
    // Appended outside fill(), so a percent sign in this text is not taken for a placeholder. The
    // separate fill() below lets %1 mean the folder there.
    text += gatewaySettingsHelp(gatewaySources());
    // TRANSLATORS: %1 is the current folder.
    text += fill(_("\n"
                   "Файлы: SmsLog.dat (история) и proxy.ini (прокси) в текущей папке, сейчас %1.\n"
                   "Запущенная из меню, программа работает в $XDG_DATA_HOME/textrel\n"
                   "(~/.local/share/textrel). Ей нужен графический сеанс.\n"),
                 {folder});
    return text;
}

}  // namespace textrel::app
