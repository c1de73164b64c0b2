// to: a send to a contact of the address book by name, on the road of the
// operators' sends.

#include <string>
#include <vector>

#include "cli/command.h"
#include "core/contacts/address_book.h"
#include "core/contacts/number_entry.h"
#include "core/files/data_place.h"
#include "core/text/cp1251.h"
#include "core/text/translate.h"

namespace textrel::cli {

namespace {

// A name that is written as a number names only the contacts whose whole
// name it is: its groups of digits are no words of a name.
std::vector<std::size_t> contactsNamedAsWritten(const ContactList& contacts,
                                                const std::string& name) {
    std::vector<std::size_t> named = contactsNamed(contacts, name);
    if (isNumberText(name)) {
        const std::string folded = foldedName(name);
        std::erase_if(named, [&](std::size_t k) { return foldedName(contacts.name(k)) != folded; });
    }
    return named;
}

// How the number the name is written as is sent instead.
std::string numberHint(const std::string& name) {
    const Recipient written = recipientOf(name);
    return written.sendable ? fill(_("отправьте на номер командой %1"), {sendCommandFor(written)})
                            // TRANSLATORS: %1 lists the commands, "fonex и megacom".
                            : fill(_("номера отправляют командами %1"), {operatorKeys()});
}

}  // namespace

int runTo(const Invocation& invocation) {
    expectArguments(invocation, 2, "to NAME MESSAGE");
    const std::string& name = invocation.arguments[0];
    ContactList contacts;
    try {
        contacts = AddressBook(invocation.paths.contacts).read();
    } catch (const UntrustedFileError&) {
        throw;  // status 4, as every command's
    } catch (const FileError& error) {
        complain(error.what());
        return kNotDelivered;
    }
    const std::vector<std::size_t> named = contactsNamedAsWritten(contacts, name);
    if (named.empty() && isNumberText(name)) {
        // `to` sends to a name: a number is the operators' commands'.
        throw InputError(fill(_("«%1» — номер, а не имя контакта, ничего не отправлено"), {name}),
                         numberHint(name));
    }
    if (named.empty()) {
        throw InputError(fill(_("нет контакта «%1», ничего не отправлено"), {name}));
    }
    if (named.size() > 1) {
        // Each with its number, so that two of one name are told apart.
        throw InputError(
            fill(_("«%1» подходит нескольким контактам, ничего не отправлено"), {name}),
            matchesText(contacts, named));
    }
    const std::size_t k = named.front();
    const std::string contactName(contacts.name(k));
    const ContactList::Number* number = sendableNumber(contacts, k);
    if (number == nullptr) {
        throw InputError(fill(_("контакту «%1» Textrel не отправляет"), {contactName}),
                         unsendableReason(contacts, k));
    }
    const Recipient recipient = contacts.recipient(*number);
    // A contact named by a number, such as a card without a name, is sent to
    // only when that number is its own: writing one number and reaching
    // another would be the worst of sends.
    if (isNumberText(name)) {
        if (const Recipient written = recipientOf(name); written.sendable && written != recipient) {
            throw InputError(
                fill(_("у контакта «%1» другой номер, ничего не отправлено"), {contactName}),
                matchText(contacts, k) + "; " + numberHint(name));
        }
    }
    SendInput input = makeSendInput(recipient.gateway, recipient.number,
                                    messageArgument(invocation.arguments[1]));
    if (recipient.gateway.row().codeChosen) {
        input.codeNumber = codeNumber(recipient.gateway, recipient.code);
        input.codeText = utf8ToCp1251(recipient.code);
    }
    return sendInput(invocation, input);
}

}  // namespace textrel::cli
