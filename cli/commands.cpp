/*
 * Keeps the table of commands that the lookups and the help both work from, and the plumbing the
 * commands share: reading a message, refusing input, writing to stdout and stderr. A table row is
 * one form of a command, so a name such as "outbox" stands in several rows; one lookup takes the
 * first of them, another joins their options. The help is put together from the same rows at each
 * call, so its synopses and lists of options follow the table. Unusable input leaves as a thrown
 * InputError, while a failed write to stdout comes back as a status.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <vector>

#include "cli/command.h"
#include "core/send/send_input.h"
#include "core/send/send_outcome.h"
#include "core/settings/gateway_settings.h"
#include "core/text/charset.h"
#include "core/text/cp1251.h"
#include "core/text/shown_text.h"
#include "core/text/translate.h"
#include "core/text/word_list.h"

namespace textrel::cli {
namespace {

// The bits 1, 2 and 4, so 7. The forms that send take all three; "outbox drop", which only takes
// parts out of the queue, has kDirOption alone.
constexpr unsigned kSendOptions = kDirOption | kProxyOption | kVerboseOption;

// The commands after the operators' sends.
constexpr Command kOtherCommands[] = {
    {"to", "NAME MESSAGE", runTo, kSendOptions},
    {"send", N_("[--split] [--wait] ПОЛУЧАТЕЛЬ… [--group ГРУППА]… -m MESSAGE"), runSend,
     kSendOptions | kSplitOption | kWaitOption | kGroupOption | kMessageOption},
    {"preview", "[--split] MESSAGE", runPreview, kSplitOption},
    {"history", "[--format text|csv|json] [--number NUMBER]", runHistory,
     kDirOption | kFormatOption | kNumberOption},
    {"contacts", "[--format text|csv|json|vcf]", runContacts, kDirOption | kFormatOption},
    {"contacts", "add NAME NUMBER", runContacts, kDirOption},
    {"contacts", "remove NAME|NUMBER", runContacts, kDirOption},
    {"contacts", "import FILE…", runContacts, kDirOption},
    {"outbox", "[--format text|csv|json]", runOutbox, kDirOption | kFormatOption},
    {"outbox", "run", runOutbox, kSendOptions},
    {"outbox", "resend ID…", runOutbox, kSendOptions},
    {"outbox", "drop ID…", runOutbox, kDirOption},
};

// Built at the first call and not changed afterwards, so the pointers from findCommand and the
// span from commands() stay valid while the program runs.
const std::vector<Command>& table() {
    static const std::vector<Command> all = [] {
        std::vector<Command> commands;
        const std::span<const Operator> rows = operators();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The row's index becomes its GatewayKind, so the order of operators() must match the
            // values of that enum: a row moved on one side alone would tie a key to another
            // operator's gateway. The name is a view, so the key's text has to outlive the table.
            commands.push_back({rows[i].key,
                                rows[i].codeChosen ? "CODE NUMBER MESSAGE" : "NUMBER MESSAGE",
                                runOperatorSend, kSendOptions, GatewayKind(i)});
        }
        commands.insert(commands.end(), std::begin(kOtherCommands), std::end(kOtherCommands));
        return commands;
    }();
    return all;
}

// The help's lines are at most this many characters long.
constexpr std::size_t kHelpWidth = 76;

// Counts the bytes that do not continue a character (those not of the form 10xxxxxx). "да" is four
// bytes, D0 B4 D0 B0, of which B4 and B0 are skipped, giving 2. Padding and wrapping by size()
// would count Cyrillic twice.
std::size_t characters(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// The head and the text, wrapped between words, each further line indented
// as far as the head goes.
std::string wrapped(std::string_view head, std::string_view text) {
    const std::size_t indent = characters(head);
    std::string out(head);
    std::size_t width = indent;
    bool first = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
        // The 1 is the space before the word: at width 70 a word of 5 characters still fits (76),
        // one of 6 goes to the next line (77). A word longer than a whole line is not cut; it
        // stands alone and runs over.
        if (!first && width + 1 + characters(word) > kHelpWidth) {
            out += '\n';
            out.append(indent, ' ');
            width = indent;
            // Keeps the next word from getting a space in front, as the indent, like the head,
            // already ends where the word begins.
            first = true;
        }
        if (!first) {
            out += ' ';
            ++width;
        }
        out += word;
        width += characters(word);
        first = false;
    }
    return out + '\n';
}

// A command's name as the head of its line in the help.
std::string helpHead(std::string_view name) {
    // Two spaces and a name padded to 10 give 12 columns, the same as the heads typed out in
    // usageText. A name of 10 or more keeps one space and pushes its text to the right. The
    // padding counts bytes, which suits names in ASCII.
    std::string head = "  ";
    head += name;
    head.append(name.size() < 10 ? 10 - name.size() : 1, ' ');
    return head;
}

// A form's word, as the help names it: "run" of "outbox run"; empty for the
// form that starts with an option or takes nothing more.
std::string_view formWord(const Command& command) {
    const std::string_view synopsis = command.synopsis;
    if (synopsis.empty() || synopsis.front() == '[') {
        return {};
    }
    // With no space in the synopsis find gives npos and the whole of it is the word, as for "run";
    // "add NAME NUMBER" gives "add".
    return synopsis.substr(0, synopsis.find(' '));
}

// The commands that take the option, as the help lists them after it: a
// command some of whose forms take it by those forms ("outbox run и resend").
std::string takenBy(unsigned option) {
    std::vector<std::string_view> seen;
    std::vector<std::string> names;
    for (const Command& command : table()) {
        // The table has a row per form, so a name met before has already been dealt with, all its
        // forms together.
        if (std::find(seen.begin(), seen.end(), command.name) != seen.end()) {
            continue;
        }
        seen.push_back(command.name);
        std::vector<std::string> forms;
        bool every = true;
        bool wordless = false;
        for (const Command& form : table()) {
            if (form.name != command.name) {
                continue;
            }
            if ((form.options & option) == 0) {
                every = false;
            } else if (const std::string_view word = formWord(form); word.empty()) {
                wordless = true;
            } else {
                forms.emplace_back(word);
            }
        }
        // No form of this command takes the option.
        if (forms.empty() && !wordless) {
            continue;
        }
        names.emplace_back(command.name);
        // The words are named only when some form refuses the option and each form that takes it
        // has a word. For kProxyOption "outbox" gives "outbox run и resend". For kFormatOption
        // "contacts" stays bare, since its form that takes the option begins with "[" and has no
        // word to show.
        if (!every && !wordless) {
            names.back() += " " + wordList(forms, _(" и "));
        }
    }
    return wordList(names, ", ");
}

// The most a message of that many characters takes in UTF-8, four bytes
// each, with the final line break a shell adds; one byte more tells a longer one.
constexpr std::size_t inputLimit(std::size_t characters) {
    // For 120 characters: 480 bytes, 2 for "\r\n" and 1 to tell a longer input, 483 in all.
    return characters * 4 + 2 + 1;
}

}  // namespace

std::span<const Command> commands() {
    return table();
}

// Joins the options of all forms of the name: for "outbox" 1 | 8 | 2 | 4 = 15. An unknown name
// gives 0, as would a command without options.
unsigned optionsOf(std::string_view name) {
    unsigned options = 0;
    for (const Command& command : table()) {
        if (command.name == name) {
            options |= command.options;
        }
    }
    return options;
}

// Gives the first form of the name, so for "contacts" the listing one, with that form's options
// and synopsis only; nullptr when the name is unknown. The forms of one name share their run
// function, so any of them leads to the same code.
const Command* findCommand(std::string_view name) {
    for (const Command& command : table()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

std::string usageText() {
    std::string text = _("Использование:\n");
    // A new row of the table shows up here by itself, but its description in the fixed text below
    // has to be written by hand.
    for (const Command& command : table()) {
        // TRANSLATORS: %1 is a command, %2 its arguments.
        text += fill(_("  textrel-send [ПАРАМЕТРЫ] %1 %2\n"), {command.name, _(command.synopsis)});
    }
    text += '\n';
    for (const Command& command : table()) {
        // Only an operator's row sets `gateway`; in the others it holds the default value, which
        // must not be read as an operator.
        if (command.run != runOperatorSend) {
            continue;
        }
        // A row without a chosen code needs at least one entry in `codes`, as front() is taken
        // below.
        const Operator& row = command.gateway.row();
        // TRANSLATORS: %1 is the operator, %2 its codes or its one code.
        const std::string says =
            row.codeChosen
                ? fill(_("отправить сообщение абоненту %1; CODE: %2"),
                       {row.name, codeList(command.gateway)})
                : fill(_("отправить сообщение абоненту %1 (номер из 6 знаков или целиком: +996 %2 "
                         "123456, 0%2123456)"),
                       {row.name, row.codes.front()});
        text += wrapped(helpHead(command.name), says);
    }
    text +=
        _("  to        отправить сообщение контакту из адресной книги по имени\n"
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
          "Параметры:\n");
    // The heads of the options are 17 columns wide, and wrapped() indents further lines by that
    // much. "  --group ГРУППА " is 17 characters too, though 23 bytes.
    text += wrapped("  --dir DIR      ",
                    fill(_("папка с SmsLog.dat, proxy.ini, contacts.vcf и outbox.log (по умолчанию "
                           "текущая); %1"),
                         {takenBy(kDirOption)}));
    text += wrapped("  --proxy        ",
                    fill(_("отправлять через прокси из proxy.ini; %1"), {takenBy(kProxyOption)}));
    text +=
        wrapped("  --verbose      ",
                fill(_("вывести итог отправки строкой «outcome: ИТОГ» (send, outbox run и resend: "
                       "состояние каждой части в её строке), а с --proxy сказать в stderr, где "
                       "пароль прокси; %1"),
                     {takenBy(kVerboseOption)}));
    text += wrapped("  --split        ",
                    fill(_("делить длинное сообщение на части; %1"), {takenBy(kSplitOption)}));
    text += wrapped(
        "  --wait         ",
        fill(_("ждать повторов частей, до которых ничего не дошло; %1"), {takenBy(kWaitOption)}));
    text += wrapped(_("  --group ГРУППА "),
                    fill(_("получатели: контакты группы; %1"), {takenBy(kGroupOption)}));
    text += wrapped("  -m MESSAGE     ", fill(_("сообщение; %1"), {takenBy(kMessageOption)}));
    text +=
        _("  -h, --help     эта справка\n"
          "  -V, --version  версия программы\n"
          "\n"
          "ИТОГ: delivered, not-delivered, not-sent, delivered-not-recorded,\n"
          "input-refused или setting-wrong.\n"
          "\n");
    text += gatewaySettingsHelp(gatewaySources());
    text +=
        _("\n"
          "Коды выхода: 0 отправлено и записано; 1 не отправлено (для send: часть\n"
          "not-sent, unknown или ещё в очереди); 2 ошибка в командной строке или во\n"
          "вводе, ничего не поставлено в очередь; 3 отправлено, но не записано в\n"
          "историю; 4 неверная настройка (proxy.ini, адрес шлюза), ничего не\n"
          "отправлено.\n");
    return text;
}

void complainLine(std::string_view line) {
    std::string out = "textrel-send: ";
    out += line;
    out += '\n';
    // What was printed so far goes out first, so that on a shared terminal the complaint appears
    // after it.
    std::fflush(stdout);
    std::fwrite(out.data(), 1, out.size(), stderr);
}

void complain(std::string_view text, std::string_view reason) {
    // A name or a path in it may hide a turn of the line (U+202E) or a
    // zero-width character: shown as "\u202E".
    std::string line = escapedText(text, {.invisibles = true});
    // An empty reason leaves out the brackets altogether.
    if (!reason.empty()) {
        // The windows' input text ends in a space of its own.
        if (!line.ends_with(' ')) {
            line += ' ';
        }
        line += '(';
        line += escapedText(reason, {.invisibles = true});
        line += ')';
    }
    complainLine(line);
}

int printOut(std::string_view text) {
    // stdout is buffered, so a full disk or a closed pipe may show only at the flush; without that
    // check a lost output would count as a success.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        complain(_("не удалось записать стандартный вывод"));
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
    // A pipe may hand over the input in pieces, so reading goes on until the end of input or a
    // full buffer.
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
    // A full buffer means the input exceeds what `characters` can take, line break included. The
    // limit is in bytes: 200 Latin letters stay under 483 and pass this check.
    if (got == text.size()) {
        refuseInput(std::string(_(tooLong)));
    }
    text.resize(got);
    // "\r\n" is tried first, or its "\r" would stay in the message. One break goes at most:
    // "a\n\n" becomes "a\n".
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

// Does not return, so callers need no branch after it. The text is copied into the exception, and
// the reason is what tells one refusal from another.
void refuseInput(std::string reason) {
    // The input text is the same for every gateway.
    const OutcomeView view = outcomeView(SendOutcome::InputRefused);
    throw InputError(std::string(view.lineText), std::move(reason));
}

void expectArguments(const Invocation& invocation, std::size_t count, std::string_view synopsis) {
    // Extra arguments are refused as well as missing ones, so a message left unquoted, which the
    // shell splits into words, is not cut to its first word.
    if (invocation.arguments.size() != count) {
        throw InputError(_("неверное число аргументов"), fill(_("ожидается: %1"), {synopsis}));
    }
}

}  // namespace textrel::cli
