#include "app/command_line.h"

#include <string_view>

#include "core/gateway_settings.h"

namespace textrel::app {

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
    return StartAction::Run;
}

std::string versionText() {
    return "Textrel " TEXTREL_VERSION;
}

std::string usageText(std::string_view program, std::string_view folder) {
    std::string text = "Использование: ";
    text += program;
    text +=
        " [--help | --version] [параметры Qt]\n"
        "Отправляет SMS абонентам FONEX и MEGACOM через веб-формы операторов.\n"
        "\n"
        "  --help     показать эту справку и выйти\n"
        "  --version  показать версию и выйти\n"
        "Свои параметры Qt разбирает сам, например -platform ИМЯ и -display ДИСПЛЕЙ.\n"
        "\n";
    text += kGatewaySettingsHelp;
    text +=
        "\n"
        "Файлы: SmsLog.dat (история) и proxy.ini (прокси) в текущей папке, сейчас ";
    text += folder;
    text +=
        ".\n"
        "Запущенная из меню, программа работает в $XDG_DATA_HOME/textrel\n"
        "(~/.local/share/textrel). Ей нужен графический сеанс.\n";
    return text;
}

}  // namespace textrel::app
