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

namespace textrel::cli {
namespace {

constexpr unsigned kSendOptions = kDirOption | kProxyOption | kVerboseOption;

// The first row of a name carries the options of all its rows.
constexpr std::array<Command, 14> kCommands = {{
    {"fonex", "NUMBER MESSAGE", runFonex, kSendOptions},
    {"megacom", "CODE NUMBER MESSAGE", runMegacom, kSendOptions},
    {"to", "NAME MESSAGE", runTo, kSendOptions},
    {"send", "[--split] [--wait] ПОЛУЧАТЕЛЬ… [--group ГРУППА]… -m MESSAGE", runSend,
     kSendOptions | kSplitOption | kWaitOption | kGroupOption | kMessageOption},
    {"preview", "[--split] MESSAGE", runPreview, kSplitOption},
    {"history", "[--format text|csv|json] [--number NUMBER]", runHistory,
     kDirOption | kFormatOption | kNumberOption},
    {"contacts", "[--format text|csv|json|vcf]", runContacts, kDirOption | kFormatOption},
    {"contacts", "add NAME NUMBER", runContacts, kDirOption},
    {"contacts", "remove NAME|NUMBER", runContacts, kDirOption},
    {"contacts", "import FILE…", runContacts, kDirOption},
    {"outbox", "[--format text|csv|json]", runOutbox, kSendOptions | kFormatOption},
    {"outbox", "run", runOutbox, kSendOptions},
    {"outbox", "resend ID…", runOutbox, kSendOptions},
    {"outbox", "drop ID…", runOutbox, kDirOption},
}};

// The most a message of that many characters takes in UTF-8, four bytes
// each, with the final line break a shell adds; one byte more tells a longer one.
constexpr std::size_t inputLimit(std::size_t characters) {
    return characters * 4 + 2 + 1;
}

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
        "  to        отправить сообщение контакту из адресной книги по имени\n"
        "  send      отправить сообщение нескольким получателям через очередь;\n"
        "            ПОЛУЧАТЕЛЬ: имя контакта или номер (+996 543 123456,\n"
        "            0555123456), --group: контакты группы (CATEGORIES);\n"
        "            по строке на каждую часть каждому получателю\n"
        "  preview   показать, что получит шлюз, и какие знаки будут отброшены;\n"
        "            с --split каждую часть\n"
        "  history   вывести историю сообщений (с именами контактов)\n"
        "  contacts  вывести адресную книгу (contacts.vcf), добавить или удалить\n"
        "            контакт, импортировать карточки vCard (FILE «-»: стандартный\n"
        "            ввод; файл не больше 20 МиБ)\n"
        "  outbox    вывести очередь: номер части, получатель, часть, состояние,\n"
        "            время; run: отправить то, чему пришло время (для cron);\n"
        "            resend: отправить части снова; drop: убрать их из очереди\n"
        "\n"
        "MESSAGE: не длиннее 120 знаков, перевод строки считается за два;\n"
        "«-» читает сообщение со стандартного ввода. С --split сообщение\n"
        "делится по словам на части до 5, каждая с номером «(I из III) » в своих\n"
        "120 знаках (римским: цифры транслитерация отбрасывает).\n"
        "\n"
        "Состояния частей: queued (в очереди), posting (отправляется),\n"
        "delivered (отправлена и записана), delivered-not-recorded (отправлена,\n"
        "не записана), not-sent (не отправлена: до шлюза ничего не дошло, и её\n"
        "повторят через 30 с, 2 и 10 мин, или шлюз ответил отказом), unknown\n"
        "(запрос ушёл, ответа нет: сама не повторится, resend отправит её снова,\n"
        "и получатель может получить её дважды).\n"
        "\n"
        "Параметры:\n"
        "  --dir DIR      папка с SmsLog.dat, proxy.ini, contacts.vcf и outbox.log (по\n"
        "                 умолчанию текущая); fonex, megacom, to, send, history,\n"
        "                 contacts, outbox\n"
        "  --proxy        отправлять через прокси из proxy.ini; fonex, megacom, to,\n"
        "                 send, outbox run и resend\n"
        "  --verbose      вывести итог отправки строкой «outcome: ИТОГ»; fonex,\n"
        "                 megacom, to; send, outbox run и resend: состояние\n"
        "                 каждой части в её строке\n"
        "  --split        делить длинное сообщение на части; send, preview\n"
        "  --wait         ждать повторов частей, до которых ничего не дошло; send\n"
        "  --group ГРУППА получатели: контакты группы; send\n"
        "  -m MESSAGE     сообщение; send\n"
        "  -h, --help     эта справка\n"
        "  -V, --version  версия программы\n"
        "\n"
        "ИТОГ: delivered, not-delivered, not-sent, delivered-not-recorded,\n"
        "input-refused или setting-wrong.\n"
        "\n";
    text += kGatewaySettingsHelp;
    text +=
        "\n"
        "Коды выхода: 0 отправлено и записано; 1 не отправлено (для send: часть\n"
        "not-sent, unknown или ещё в очереди); 2 ошибка в командной строке или во\n"
        "вводе, ничего не поставлено в очередь; 3 отправлено, но не записано в\n"
        "историю; 4 неверная настройка (proxy.ini, адрес шлюза), ничего не\n"
        "отправлено.\n";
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
        complain("не удалось записать стандартный вывод");
        return kNotDelivered;
    }
    return kSucceeded;
}

std::string messageArgument(const std::string& argument, std::size_t characters,
                            std::string_view tooLong) {
    if (argument != "-") {
        return argument;
    }
    // Read with read(2), so that no more than the limit is taken from the pipe.
    std::string text(inputLimit(characters), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(STDIN_FILENO, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw InputError("не удалось прочитать сообщение со стандартного ввода",
                             systemErrorText(errno));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got == text.size()) {
        refuseInput(std::string(tooLong));
    }
    text.resize(got);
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

void refuseInput(std::string reason) {
    // The input text is the same for both gateways.
    const OutcomeView view = outcomeView(GatewayKind::Fonex, SendOutcome::InputRefused);
    throw InputError(std::string(view.lineText), std::move(reason));
}

void expectArguments(const Invocation& invocation, std::size_t count, std::string_view synopsis) {
    if (invocation.arguments.size() != count) {
        throw InputError("неверное число аргументов", "ожидается: " + std::string(synopsis));
    }
}

}  // namespace textrel::cli
