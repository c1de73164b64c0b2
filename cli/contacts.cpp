// contacts: the address book beside the history, listed, added to, removed
// from and imported into from vCard files.

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command.h"
#include "cli/formats.h"
#include "core/contacts/address_book.h"
#include "core/files/data_place.h"
#include "core/text/shown_text.h"
#include "core/text/translate.h"

namespace textrel::cli {
namespace {

// Shown when the word after "contacts" is not a known one; the subcommands give their own, shorter
// synopsis.
constexpr std::string_view kSynopsis =
    "contacts [--format text|csv|json|vcf] | add NAME NUMBER | remove NAME|NUMBER | import "
    "FILE…";

std::string operatorText(const Recipient& r) {
    if (!r.sendable) {
        return fill(_("не отправить: %1"), {r.reason});
    }
    std::string text(r.gateway.row().name);
    if (!r.code.empty()) {
        text += " " + r.code;
    }
    return text + " " + r.number;
}

std::string listing(const ContactList& contacts, const std::string& format) {
    std::string out;
    if (format == "csv") {
        out += "name,number,operator,code,subscriber,reason\r\n";
    } else if (format == "json") {
        out += '[';
    }
    bool firstContact = true;
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        const std::string_view name = contacts.name(k);
        if (format == "json") {
            out += firstContact ? "\n  {\"name\": " : ",\n  {\"name\": ";
            appendJsonText(out, name);
            out += ", \"numbers\": [";
        }
        firstContact = false;
        bool firstNumber = true;
        for (const ContactList::Number& n : contacts.numbers(k)) {
            const std::string_view text = contacts.text(n);
            const Recipient r = contacts.recipient(n);
            const std::string gateway = !r.sendable ? "" : std::string(r.gateway.row().key);
            if (format == "text") {
                out += shownName(name, true) + '\t' + shownName(text, true) + '\t' +
                       operatorText(r) + '\n';
            } else if (format == "csv") {
                for (const std::string_view field : {name, text}) {
                    appendCsvText(out, field);
                    out += ',';
                }
                out += gateway + ',' + r.code + ',' + r.number + ',';
                appendCsvText(out, r.reason);
                out += "\r\n";
            } else {
                out += firstNumber ? "{\"number\": " : ", {\"number\": ";
                appendJsonText(out, text);
                out += ", \"operator\": ";
                if (r.sendable) {
                    appendJsonText(out, gateway);
                } else {
                    out += "null";
                }
                out += ", \"code\": ";
                appendJsonText(out, r.code);
                out += ", \"subscriber\": ";
                appendJsonText(out, r.number);
                out += ", \"reason\": ";
                appendJsonText(out, r.reason);
                out += '}';
            }
            firstNumber = false;
        }
        if (format == "text" && contacts.numbers(k).empty()) {
            out += shownName(name, true) + "\t\t" + _("нет номера") + "\n";
        } else if (format == "json") {
            out += "]}";
        }
    }
    if (format == "json") {
        out += firstContact ? "]\n" : "\n]\n";
    }
    return out;
}

// A contact as a line of a complaint: the name and its numbers.
std::string described(const Contact& contact) {
    std::string text = "«" + contact.name + "»";
    for (const ContactNumber& n : contact.numbers) {
        text += ' ' + n.text;
    }
    return text;
}

int list(const Invocation& invocation) {
    const std::string& format = invocation.format;
    if (format != "text" && format != "csv" && format != "json" && format != "vcf") {
        throw InputError(fill(_("неизвестный формат «%1»"), {format}),
                         _("text, csv, json или vcf"));
    }
    const AddressBook book(invocation.paths.contacts);
    if (format == "vcf") {
        return printOut(writeContacts(book.load()));
    }
    // Names and numbers alone: the book is never held whole as contacts.
    return printOut(listing(book.read(), format));
}

// «Иван», «Мария»
std::string quotedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) {
            text += ", ";
        }
        text += fill(_("«%1»"), {name});
    }
    return text;
}

int add(const Invocation& invocation) {
    expectArguments(invocation, 3, "contacts add NAME NUMBER");
    const std::string& name = invocation.arguments[1];
    const std::string& number = invocation.arguments[2];
    // A name the book could not read back would be a contact no command
    // could list, send to or remove.
    if (const std::string fault = contactEntryFault(name, number); !fault.empty()) {
        throw InputError(fault);
    }
    const ContactSaved saved =
        AddressBook(invocation.paths.contacts).add(makeContact(name, number));
    if (saved.result == MergeResult::Unchanged) {
        complain(
            fill(_("контакт «%1» с этим номером уже есть, ничего не изменено"), {saved.sameAs}));
        return kSucceeded;
    }
    if (!saved.sharing.empty()) {
        // Two people may share a number; a script should know that a send
        // to it names both.
        // TRANSLATORS: %1 names the other contacts of the number.
        complain(fill(saved.sharing.size() == 1
                          ? _("контакт сохранён; этот номер есть и у контакта %1")
                          : _("контакт сохранён; этот номер есть и у контактов %1"),
                      {quotedNames(saved.sharing)}));
    }
    if (const Recipient r = recipientOf(number); !r.sendable) {
        // Kept, as an imported one is; the user should know that it is never sent to.
        complain(_("номер сохранён, но Textrel на него не отправляет"), r.reason);
    }
    return kSucceeded;
}

int remove(const Invocation& invocation) {
    expectArguments(invocation, 2, "contacts remove NAME|NUMBER");
    const std::string& which = invocation.arguments[1];
    const std::vector<Contact> named = AddressBook(invocation.paths.contacts).removeNamed(which);
    if (named.empty()) {
        throw InputError(fill(_("нет контакта «%1»"), {which}));
    }
    if (named.size() > 1) {
        std::string all;
        for (const Contact& contact : named) {
            all += (all.empty() ? "" : "; ") + described(contact);
        }
        if (isNumberText(which)) {
            // Two people may share one number: the name tells them apart.
            throw InputError(
                fill(_("номер «%1» есть у нескольких контактов, ни один не удалён"), {which}),
                fill(_("%1; удалите контакт по имени"), {all}));
        }
        throw InputError(fill(_("«%1» подходит нескольким контактам, ни один не удалён"), {which}),
                         all);
    }
    return kSucceeded;
}

int import(const Invocation& invocation) {
    if (invocation.arguments.size() < 2) {
        throw InputError(_("неверное число аргументов"),
                         fill(_("ожидается: %1"), {"contacts import FILE…"}));
    }
    // Every file is read before the book changes, so a refused one leaves it
    // as it was; so is a file of cards none of which gives a contact.
    std::vector<std::pair<std::string, ParsedCards>> files;
    for (std::size_t k = 1; k < invocation.arguments.size(); ++k) {
        const std::string& name = invocation.arguments[k];
        std::string bytes;
        try {
            bytes = readImportFile(name);
        } catch (const ImportError& error) {
            throw InputError(error.what());
        }
        ParsedCards parsed = parseContacts(bytes);
        if (const std::string nothing = nothingToImport(parsed); !nothing.empty()) {
            // TRANSLATORS: the last placeholder says what the input lacks ("нет карточек vCard").
            throw InputError(
                name == "-"
                    ? fill(_("Не импортировано: в стандартном вводе %1; ничего не записано"),
                           {nothing})
                    : fill(_("Не импортировано: в файле «%1» %2; ничего не записано"),
                           {name, nothing}),
                skippedCardsText(parsed.skipped, kSkippedCardsTold));
        }
        files.emplace_back(name == "-" ? _("стандартный ввод") : name, std::move(parsed));
    }
    std::vector<ImportReport> reports;
    AddressBook(invocation.paths.contacts).change([&](std::vector<Contact>& contacts) {
        // Merged once: the files' numbers read at once, the book indexed once.
        std::vector<ParsedCards> parsed;
        for (auto& file : files) {
            parsed.push_back(std::move(file.second));
        }
        reports = importContacts(contacts, std::move(parsed));
        return std::any_of(reports.begin(), reports.end(), [](const ImportReport& report) {
            return report.added + report.merged > 0;
        });
    });
    std::string out;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const ImportReport& report = reports[k];
        const std::string file = escapedText(files[k].first);
        // TRANSLATORS: %1 is the file, the rest are counts of its cards.
        out += fill(_("%1: добавлено %2, объединено %3, без изменений %4, пропущено %5"),
                    {file, std::to_string(report.added), std::to_string(report.merged),
                     std::to_string(report.unchanged), std::to_string(report.skipped.size())});
        out += '\n';
        for (const SkippedCard& card : report.skipped) {
            // TRANSLATORS: %1 is the file, %2 the card's number in it, then its name and why.
            out += card.name.empty()
                       ? fill(_("%1: карточка %2 пропущена: %3"),
                              {file, std::to_string(card.card), escapedText(card.reason)})
                       : fill(_("%1: карточка %2 «%3» пропущена: %4"),
                              {file, std::to_string(card.card), shownName(card.name, true),
                               escapedText(card.reason)});
            out += '\n';
        }
        for (const SkippedLine& line : report.skippedLines) {
            // TRANSLATORS: %1 is the file, %2 the card's number, %3 its name, %4 the
            // line's number in the file, %5 the line, %6 why.
            out +=
                fill(line.kept ? _("%1: карточка %2 «%3»: строка %4 «%5» не прочитана, "
                                   "сохранена как есть: %6")
                               : _("%1: карточка %2 «%3»: строка %4 «%5» пропущена: %6"),
                     {file, std::to_string(line.card), escapedText(line.name, {.listing = true}),
                      std::to_string(line.line), escapedText(line.text), escapedText(line.reason)});
            out += '\n';
        }
    }
    return printOut(out);
}

}  // namespace

int runContacts(const Invocation& invocation) {
    const std::vector<std::string>& arguments = invocation.arguments;
    try {
        if (arguments.empty()) {
            return list(invocation);
        }
        if (arguments[0] == "add") {
            return add(invocation);
        }
        if (arguments[0] == "remove") {
            return remove(invocation);
        }
        if (arguments[0] == "import") {
            return import(invocation);
        }
    } catch (const UntrustedFileError&) {
        throw;  // status 4, as every command's
    } catch (const FileError& error) {
        complain(error.what());
        return kNotDelivered;
    }
    throw InputError(fill(_("неизвестная команда «contacts %1»"), {arguments[0]}),
                     fill(_("ожидается: %1"), {kSynopsis}));
}

}  // namespace textrel::cli
