#include <array>
#include <cstdio>
#include <iostream>
#include <iterator>

#include "cli/command.h"
#include "cli/text.h"
#include "core/cp1251.h"
#include "core/gateway_settings.h"

namespace textrel::cli {
namespace {

constexpr std::array<Command, 4> kCommands = {{
    {"fonex", "NUMBER MESSAGE", runFonex, false},
    {"megacom", "CODE NUMBER MESSAGE", runMegacom, false},
    {"preview", "MESSAGE", runPreview, false},
    {"history", "[--format text|csv|json] [--number NUMBER]", runHistory, true},
}};

}  // namespace

std::span<const Command> commands() {
    return kCommands;
}

const Command* findCommand(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

std::string usageText() {
    std::string text = "Использование:\n";
    for (const Command& command : kCommands) {
        text += "  textrel-send [ПАРАМЕТРЫ] ";
        text += command.name;
        text += ' ';
        text += command.synopsis;
        text += '\n';
    }
    text +=
        "\n"
        "  fonex     отправить сообщение абоненту FONEX (номер из 6 знаков)\n"
        "  megacom   отправить сообщение абоненту MEGACOM; CODE: 555, 550, 551, 552,\n"
        "            553, 554, 556, 557, 558 или 559\n"
        "  preview   показать, что получит шлюз, и какие знаки будут отброшены\n"
        "  history   вывести историю сообщений\n"
        "\n"
        "MESSAGE: не длиннее 120 знаков, перевод строки считается за два;\n"
        "«-» читает сообщение со стандартного ввода.\n"
        "\n"
        "Параметры:\n"
        "  --dir DIR   папка с SmsLog.dat и proxy.ini (по умолчанию текущая)\n"
        "  --proxy     отправлять через прокси из proxy.ini\n"
        "  --verbose   сообщить об успешной отправке\n"
        "  --help      эта справка\n"
        "  --version   версия программы\n"
        "\n";
    text += kGatewaySettingsHelp;
    text +=
        "\n"
        "Коды выхода: 0 отправлено и записано; 1 не отправлено; 2 ошибка в\n"
        "командной строке или во вводе; 3 отправлено, но не записано в историю.\n";
    return text;
}

void complain(std::string_view text, std::string_view reason) {
    std::string line = "textrel-send: ";
    line += text;
    if (!reason.empty()) {
        // The windows' input text ends in a space of its own.
        if (!line.ends_with(' ')) {
            line += ' ';
        }
        line += '(';
        line += reason;
        line += ')';
    }
    line += '\n';
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int printOut(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        complain("не удалось записать стандартный вывод");
        return kNotDelivered;
    }
    return kSucceeded;
}

std::string messageArgument(const std::string& argument) {
    if (argument != "-") {
        return argument;
    }
    std::string text(std::istreambuf_iterator<char>(std::cin), {});
    if (std::cin.bad()) {
        throw InputError("не удалось прочитать сообщение со стандартного ввода");
    }
    if (text.ends_with("\r\n")) {
        text.resize(text.size() - 2);
    } else if (text.ends_with('\n')) {
        text.pop_back();
    }
    if (!isValidUtf8(text)) {
        throw InputError("сообщение на стандартном вводе не в кодировке UTF-8");
    }
    return text;
}

void expectArguments(const Invocation& invocation, std::size_t count, std::string_view synopsis) {
    if (invocation.arguments.size() != count) {
        throw InputError("неверное число аргументов", "ожидается: " + std::string(synopsis));
    }
}

}  // namespace textrel::cli
