#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "cli/command.h"
#include "core/send/send_input.h"
#include "core/send/send_outcome.h"
#include "core/settings/gateway_settings.h"
#include "core/text/charset.h"
#include "core/text/cp1251.h"
#include "core/text/shown_text.h"
#include "core/text/translate.h"

namespace textrel::cli {
namespace {

constexpr unsigned kSendOptions = kDirOption | kProxyOption | kVerboseOption;

constexpr std::array<Command, 9> kCommands = {{
    {"fonex", "NUMBER MESSAGE", runFonex, kSendOptions},
    {"megacom", "CODE NUMBER MESSAGE", runMegacom, kSendOptions},
    {"to", "NAME MESSAGE", runTo, kSendOptions},
    {"preview", "MESSAGE", runPreview, 0},
    {"history", "[--format text|csv|json] [--number NUMBER]", runHistory,
     kDirOption | kFormatOption | kNumberOption},
    {"contacts", "[--format text|csv|json|vcf]", runContacts, kDirOption | kFormatOption},
    {"contacts", "add NAME NUMBER", runContacts, kDirOption},
    {"contacts", "remove NAME|NUMBER", runContacts, kDirOption},
    {"contacts", "import FILE…", runContacts, kDirOption},
}};

// The most a message of 120 characters takes in UTF-8, four bytes each, with
// the final line break a shell adds; one byte more tells a longer one.
constexpr std::size_t kMessageInputLimit = kMessageLimit * 4 + 2 + 1;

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
    std::string text = _("Использование:\n");
    for (const Command& command : kCommands) {
        // TRANSLATORS: %1 is a command, %2 its arguments.
        text += fill(_("  textrel-send [ПАРАМЕТРЫ] %1 %2\n"), {command.name, command.synopsis});
    }
    text +=
        _("\n"
          "  fonex     отправить сообщение абоненту FONEX (номер из 6 знаков или\n"
          "            целиком: +996 543 123456, 0543123456)\n"
          "  megacom   отправить сообщение абоненту MEGACOM; CODE: 555, 550, 551, 552,\n"
          "            553, 554, 556, 557, 558 или 559\n"
          "  to        отправить сообщение контакту из адресной книги по имени\n"
          "  preview   показать, что получит шлюз, и какие знаки будут отброшены\n"
          "  history   вывести историю сообщений (с именами контактов)\n"
          "  contacts  вывести адресную книгу (contacts.vcf), добавить или удалить\n"
          "            контакт, импортировать карточки vCard (FILE «-»: стандартный\n"
          "            ввод; файл не больше 20 МиБ)\n"
          "\n"
          "MESSAGE: не длиннее 120 знаков, перевод строки считается за два;\n"
          "«-» читает сообщение со стандартного ввода.\n"
          "\n"
          "Параметры:\n"
          "  --dir DIR      папка с SmsLog.dat, proxy.ini и contacts.vcf (по умолчанию\n"
          "                 текущая); fonex, megacom, to, history, contacts\n"
          "  --proxy        отправлять через прокси из proxy.ini; fonex, megacom, to\n"
          "  --verbose      вывести итог отправки строкой «outcome: ИТОГ»; fonex,\n"
          "                 megacom, to\n"
          "  -h, --help     эта справка\n"
          "  -V, --version  версия программы\n"
          "\n"
          "ИТОГ: delivered, not-delivered, not-sent, delivered-not-recorded,\n"
          "input-refused или setting-wrong.\n"
          "\n");
    text += gatewaySettingsHelp();
    text +=
        _("\n"
          "Коды выхода: 0 отправлено и записано; 1 не отправлено; 2 ошибка в\n"
          "командной строке или во вводе; 3 отправлено, но не записано в историю;\n"
          "4 неверная настройка (proxy.ini, адрес шлюза), ничего не отправлено.\n");
    return text;
}

void complainLine(std::string_view line) {
    std::string out = "textrel-send: ";
    out += line;
    out += '\n';
    std::fflush(stdout);
    std::fwrite(out.data(), 1, out.size(), stderr);
}

void complain(std::string_view text, std::string_view reason) {
    std::string line = escapedText(text);
    if (!reason.empty()) {
        // The windows' input text ends in a space of its own.
        if (!line.ends_with(' ')) {
            line += ' ';
        }
        line += '(';
        line += escapedText(reason);
        line += ')';
    }
    complainLine(line);
}

int printOut(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        complain(_("не удалось записать стандартный вывод"));
        return kNotDelivered;
    }
    return kSucceeded;
}

std::string messageArgument(const std::string& argument) {
    if (argument != "-") {
        return argument;
    }
    // Read with read(2), so that no more than the limit is taken from the pipe.
    std::string text(kMessageInputLimit, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(STDIN_FILENO, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw InputError(_("не удалось прочитать сообщение со стандартного ввода"),
                             systemErrorText(errno));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got == text.size()) {
        refuseInput(std::string(_(kMessageTooLong)));
    }
    text.resize(got);
    if (text.ends_with("\r\n")) {
        text.resize(text.size() - 2);
    } else if (text.ends_with('\n')) {
        text.pop_back();
    }
    if (!isValidUtf8(text)) {
        throw InputError(_("сообщение на стандартном вводе не в кодировке UTF-8"));
    }
    return text;
}

void refuseInput(std::string reason) {
    // The input text is the same for both gateways.
    const OutcomeView view = outcomeView(GatewayKind::Fonex, SendOutcome::InputRefused);
    throw InputError(std::string(view.lineText), std::move(reason));
}

void expectArguments(const Invocation& invocation, std::size_t count, std::string_view synopsis) {
    if (invocation.arguments.size() != count) {
        throw InputError(_("неверное число аргументов"), fill(_("ожидается: %1"), {synopsis}));
    }
}

}  // namespace textrel::cli
