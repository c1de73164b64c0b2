/*
 * Turns a typed text or a contact's name into a recipient for a send bound to one operator, or
 * words the refusal. A text goes through numberEntryOf(), which leaves it alone, accepts it or
 * refuses it; a name goes through recipientNamed(), which narrows the contacts of that name to
 * those with a number of the operator. Both look at a Recipient's gateway only once it is known to
 * be sendable. Refusals of a name list the matches through matchesText(), and nothing is kept
 * between calls.
 */
#include "core/contacts/number_entry.h"

#include "core/send/send_input.h"
#include "core/text/cp1251.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

std::string_view operatorName(GatewayKind gateway) {
    return gateway.row().name;
}

// The operator's name, the chosen code and the number ("NAME 555 123456"),
// as textrel-send contacts lists them.
std::string operatorText(const Recipient& r) {
    std::string text(operatorName(r.gateway));
    if (!r.code.empty()) {
        text += " " + r.code;
    }
    return text + " " + r.number;
}

NumberEntry refused(std::string reason, Recipient recipient = {}) {
    NumberEntry entry;
    entry.kind = NumberEntry::Kind::Refused;
    entry.recipient = std::move(recipient);
    entry.reason = std::move(reason);
    return entry;
}

// The first number of contact k of the operator, or nullptr.
const ContactList::Number* numberOf(const ContactList& contacts, std::size_t k,
                                    GatewayKind gateway) {
    // An unsendable recipient's gateway means nothing, so `sendable` is tested first.
    for (const ContactList::Number& n : contacts.numbers(k)) {
        const Recipient r = contacts.recipient(n);
        if (r.sendable && r.gateway == gateway) {
            return &n;
        }
    }
    return nullptr;
}

}  // namespace

NumberEntry numberEntryOf(GatewayKind gateway, std::string_view text, std::string_view chosenCode) {
    // Counted as the send counts it, in Windows-1251 characters.
    if (utf8ToCp1251(text).size() == kNumberLength || !isNumberText(text) || !isWholeNumber(text)) {
        // AsWritten, the default kind. Without the number plugin isWholeNumber() is false for
        // every text, so all of them end here.
        return {};
    }
    Recipient recipient = recipientOf(text);
    if (!recipient.sendable) {
        return refused(std::move(recipient.reason));
    }
    if (recipient.gateway != gateway) {
        // The reason is worded before `recipient` is moved into the entry, since operatorText()
        // still reads it.
        std::string reason =
            fill(_("это номер %1, а не %2"), {operatorText(recipient), operatorName(gateway)});
        return refused(std::move(reason), std::move(recipient));
    }
    // An empty chosenCode takes any code of the operator; with "555" given, a number whose code is
    // 556 is refused.
    if (gateway.row().codeChosen && !chosenCode.empty() && chosenCode != recipient.code) {
        std::string reason =
            fill(_("это номер %1, а не с кодом %2"), {operatorText(recipient), chosenCode});
        return refused(std::move(reason), std::move(recipient));
    }
    NumberEntry entry;
    entry.kind = NumberEntry::Kind::Number;
    entry.recipient = std::move(recipient);
    return entry;
}

std::string matchText(const ContactList& contacts, std::size_t k,
                      std::optional<GatewayKind> gateway) {
    // A contact without a number of this operator still shows one it has elsewhere, so a refusal
    // tells the user where that person can be reached.
    const ContactList::Number* number = gateway ? numberOf(contacts, k, *gateway) : nullptr;
    if (number == nullptr) {
        number = sendableNumber(contacts, k);
    }
    return std::string(contacts.name(k)) + " — " +
           (number != nullptr ? operatorText(contacts.recipient(*number))
                              // TRANSLATORS: %1 lists the operators, "FONEX или MEGACOM".
                              : fill(_("нет номера %1"), {operatorNames({}, _(" или "))}));
}

// Meant for a contact for which sendableNumber() finds nothing: a sendable recipient carries no
// reason, and the text would end after the colon.
std::string unsendableReason(const ContactList& contacts, std::size_t k) {
    const std::span<const ContactList::Number> numbers = contacts.numbers(k);
    if (numbers.empty()) {
        return _("у контакта нет номера");
    }
    return std::string(contacts.text(numbers.front())) + ": " +
           contacts.recipient(numbers.front()).reason;
}

std::string matchesText(const ContactList& contacts, const std::vector<std::size_t>& named,
                        std::optional<GatewayKind> gateway) {
    std::string all;
    for (const std::size_t k : named) {
        all += (all.empty() ? "" : "; ") + matchText(contacts, k, gateway);
    }
    return all;
}

NamedRecipient recipientNamed(const ContactList& contacts, GatewayKind gateway,
                              std::string_view name) {
    // `named.size()` goes back with each later result, so the caller can tell an unknown name from
    // one whose contacts have no number here.
    const std::vector<std::size_t> named = contactsNamed(contacts, name);
    if (named.empty()) {
        // The text may as well be a number mistyped.
        return {std::nullopt,
                fill(_("номер должен состоять из 6 знаков, а контакта «%1» нет"), {name}), 0};
    }
    std::vector<std::size_t> there;
    for (const std::size_t k : named) {
        if (numberOf(contacts, k, gateway) != nullptr) {
            there.push_back(k);
        }
    }
    const std::string operatorWord(operatorName(gateway));
    if (there.empty()) {
        return {std::nullopt,
                fill(_("нет контакта «%1» с номером %2: %3"),
                     {name, operatorWord, matchesText(contacts, named, gateway)}),
                named.size()};
    }
    // Contacts are counted, not numbers: two people of one name sharing a number are still
    // refused, while one person with two numbers here is not.
    if (there.size() > 1) {
        return {std::nullopt,
                fill(_("«%1» подходит нескольким контактам %2: %3"),
                     {name, operatorWord, matchesText(contacts, there, gateway)}),
                named.size()};
    }
    // numberOf() cannot be null here, as `there` holds only contacts for which it found a number.
    return {contacts.recipient(*numberOf(contacts, there.front(), gateway)), {}, named.size()};
}

}  // namespace textrel
