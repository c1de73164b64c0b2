// contacts: the address book beside the history, listed, added to, removed
// from and imported into from vCard files.

#include <string>
#include <system_error>
#include <vector>

#include "cli/command.h"
#include "cli/formats.h"
#include "core/contacts/address_book.h"
#include "core/files/data_place.h"
#include "core/text/shown_text.h"

namespace textrel::cli {
namespace {

constexpr std::string_view kSynopsis =
    "contacts [--format text|csv|json|vcf] | add NAME NUMBER | remove NAME|NUMBER | import "
    "FILE…";

std::string operatorText(const Recipient& r) {
    if (!r.sendable) {
        return "не отправить: " + r.reason;
    }
    std::string text(r.gateway.row().name);
    if (!r.code.empty()) {
        text += " " + r.code;
    }
    return text + " " + r.number;
}

std::string listing(const std::vector<Contact>& contacts, const std::string& format) {
    std::string out;
    if (format == "vcf") {
        return writeContacts(contacts);
    }
    if (format == "csv") {
        out += "name,number,operator,code,subscriber,reason\r\n";
    } else if (format == "json") {
        out += '[';
    }
    bool firstContact = true;
    for (const Contact& contact : contacts) {
        if (format == "json") {
            out += firstContact ? "\n  {\"name\": " : ",\n  {\"name\": ";
            appendJsonText(out, contact.name);
            out += ", \"numbers\": [";
        }
        firstContact = false;
        bool firstNumber = true;
        for (const ContactNumber& n : contact.numbers) {
            const Recipient r = n.recipient();
            const std::string gateway = !r.sendable ? "" : std::string(r.gateway.row().key);
            if (format == "text") {
                out += escapedText(contact.name, {.listing = true}) + '\t' +
                       escapedText(n.text, {.listing = true}) + '\t' + operatorText(r) + '\n';
            } else if (format == "csv") {
                for (const std::string_view field :
                     {std::string_view(contact.name), std::string_view(n.text)}) {
                    appendCsvText(out, field);
                    out += ',';
                }
                out += gateway + ',' + r.code + ',' + r.number + ',';
                appendCsvText(out, r.reason);
                out += "\r\n";
            } else {
                out += firstNumber ? "{\"number\": " : ", {\"number\": ";
                appendJsonText(out, n.text);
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
        if (format == "text" && contact.numbers.empty()) {
            out += escapedText(contact.name, {.listing = true}) + "\t\tнет номера\n";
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
        throw InputError("неизвестный формат «" + format + "»", "text, csv, json или vcf");
    }
    return printOut(listing(AddressBook(invocation.paths.contacts).load(), format));
}

int add(const Invocation& invocation) {
    expectArguments(invocation, 3, "contacts add NAME NUMBER");
    const std::string& name = invocation.arguments[1];
    const std::string& number = invocation.arguments[2];
    if (foldedName(name).empty()) {
        throw InputError("пустое имя контакта");
    }
    if (!isNumberText(number)) {
        throw InputError("«" + number + "» не номер телефона");
    }
    AddressBook book(invocation.paths.contacts);
    if (book.add(makeContact(name, number)) != MergeResult::Added) {
        // The number's contact keeps its name; a script should know that
        // NAME did not become a contact.
        const std::string key = numberKey(number);
        for (const Contact& contact : book.load()) {
            for (const ContactNumber& n : contact.numbers) {
                if (numberKey(n.text) == key) {
                    complain("номер уже есть в адресной книге, у контакта «" + contact.name + "»");
                    return kSucceeded;
                }
            }
        }
    }
    if (const Recipient r = recipientOf(number); !r.sendable) {
        // Kept, as an imported one is; the user should know that it is never sent to.
        complain("номер сохранён, но Textrel на него не отправляет", r.reason);
    }
    return kSucceeded;
}

int remove(const Invocation& invocation) {
    expectArguments(invocation, 2, "contacts remove NAME|NUMBER");
    const std::string& which = invocation.arguments[1];
    const std::vector<Contact> named = AddressBook(invocation.paths.contacts).removeNamed(which);
    if (named.empty()) {
        throw InputError("нет контакта «" + which + "»");
    }
    if (named.size() > 1) {
        std::string all;
        for (const Contact& contact : named) {
            all += (all.empty() ? "" : "; ") + described(contact);
        }
        throw InputError("«" + which + "» подходит нескольким контактам, ни один не удалён", all);
    }
    return kSucceeded;
}

int import(const Invocation& invocation) {
    if (invocation.arguments.size() < 2) {
        throw InputError("неверное число аргументов", "ожидается: contacts import FILE…");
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
            throw InputError(
                "Не импортировано: в " +
                    (name == "-" ? std::string("стандартном вводе") : "файле «" + name + "»") +
                    " " + nothing + "; ничего не записано",
                skippedCardsText(parsed.skipped, kSkippedCardsTold));
        }
        files.emplace_back(name == "-" ? "стандартный ввод" : name, std::move(parsed));
    }
    std::vector<ImportReport> reports;
    AddressBook(invocation.paths.contacts).change([&](std::vector<Contact>& contacts) {
        reports.clear();
        bool changed = false;
        for (const auto& file : files) {
            reports.push_back(importContacts(contacts, file.second));
            changed = changed || reports.back().added + reports.back().merged > 0;
        }
        return changed;
    });
    std::string out;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const ImportReport& report = reports[k];
        const std::string file = escapedText(files[k].first);
        out += file + ": добавлено " + std::to_string(report.added) + ", объединено " +
               std::to_string(report.merged) + ", без изменений " +
               std::to_string(report.unchanged) + ", пропущено " +
               std::to_string(report.skipped.size()) + '\n';
        for (const SkippedCard& card : report.skipped) {
            out += file + ": карточка " + std::to_string(card.card);
            if (!card.name.empty()) {
                out += " «" + escapedText(card.name, {.listing = true}) + "»";
            }
            out += " пропущена: " + escapedText(card.reason) + '\n';
        }
        for (const SkippedLine& line : report.skippedLines) {
            out += file + ": карточка " + std::to_string(line.card) + " «" +
                   escapedText(line.name, {.listing = true}) + "»: строка " +
                   std::to_string(line.line) + " «" + escapedText(line.text) + "» " +
                   (line.kept ? "не прочитана, сохранена как есть: " : "пропущена: ") +
                   escapedText(line.reason) + '\n';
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
    throw InputError("неизвестная команда «contacts " + arguments[0] + "»",
                     "ожидается: " + std::string(kSynopsis));
}

}  // namespace textrel::cli
