// to: a send to a contact of the address book by name, on the road of the
// operators' sends.

#include <string>
#include <vector>

#include "cli/command.h"
#include "core/contacts/address_book.h"
#include "core/files/data_place.h"
#include "core/text/cp1251.h"

namespace textrel::cli {

int runTo(const Invocation& invocation) {
    expectArguments(invocation, 2, "to NAME MESSAGE");
    const std::string& name = invocation.arguments[0];
    std::vector<Contact> contacts;
    try {
        contacts = AddressBook(invocation.paths.contacts).load();
    } catch (const UntrustedFileError&) {
        throw;  // status 4, as every command's
    } catch (const FileError& error) {
        complain(error.what());
        return kNotDelivered;
    }
    const std::vector<std::size_t> named = contactsNamed(contacts, name);
    if (named.empty()) {
        throw InputError("нет контакта «" + name + "», ничего не отправлено");
    }
    if (named.size() > 1) {
        std::string all;
        for (const std::size_t k : named) {
            all += (all.empty() ? "" : "; ") + contacts[k].name;
        }
        throw InputError("«" + name + "» подходит нескольким контактам, ничего не отправлено", all);
    }
    const Contact& contact = contacts[named.front()];
    const ContactNumber* number = sendableNumber(contact);
    if (number == nullptr) {
        const std::string reason =
            contact.numbers.empty()
                ? "у контакта нет номера"
                : contact.numbers.front().text + ": " + contact.numbers.front().recipient().reason;
        throw InputError("контакту «" + contact.name + "» Textrel не отправляет", reason);
    }
    const Recipient recipient = number->recipient();
    SendInput input = makeSendInput(recipient.gateway, recipient.number,
                                    messageArgument(invocation.arguments[1]));
    if (recipient.gateway.row().codeChosen) {
        input.codeNumber = codeNumber(recipient.gateway, recipient.code);
        input.codeText = utf8ToCp1251(recipient.code);
    }
    return sendInput(invocation, input);
}

}  // namespace textrel::cli
