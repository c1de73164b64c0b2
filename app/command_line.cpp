#include "app/command_line.h"

#include <string_view>

namespace textrel::app {

StartAction ActionBeforeQt(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            return StartAction::PrintHelp;
        }
        if (argument == "--version") {
            return StartAction::PrintVersion;
        }
    }
    return StartAction::Run;
}

std::string VersionText() {
    return "Textrel " TEXTREL_VERSION;
}

std::string UsageText(std::string_view program, std::string_view folder) {
    std::string text = "usage: ";
    text += program;
    text +=
        " [--help | --version] [Qt options]\n"
        "Sends SMS to FONEX and MEGACOM subscribers through the operators' web forms.\n"
        "\n"
        "  --help     print this text and exit\n"
        "  --version  print the version and exit\n"
        "Qt takes its own options, such as -platform NAME and -display DISPLAY.\n"
        "\n"
        "Environment:\n"
        "  TEXTREL_FONEX_HOST    FONEX gateway as host or host:port\n"
        "  TEXTREL_MEGACOM_HOST  MEGACOM gateway as host or host:port\n"
        "\n"
        "Files: SmsLog.dat (the history) and proxy.ini (the proxy) in the current\n"
        "directory, now ";
    text += folder;
    text +=
        ".\n"
        "Started from the desktop menu, the program works in $XDG_DATA_HOME/textrel\n"
        "(~/.local/share/textrel). It needs a graphical session.\n";
    return text;
}

}  // namespace textrel::app
