#include "core/contacts/contact.h"

namespace textrel {

Contact makeContact(std::string_view name, std::string_view number) {
    return {std::string(name), {{std::string(number), {}, {}}}, {}};
}

Contact contactOf(const VcardCard&) {
    return {};
}

VcardCard cardOf(const Contact&) {
    return {};
}

const ContactNumber* sendableNumber(const Contact&) {
    return nullptr;
}

std::string foldedName(std::string_view name) {
    return std::string(name);
}

bool contactMatches(const Contact&, std::string_view) {
    return false;
}

std::vector<std::size_t> contactsNamed(const std::vector<Contact>&, std::string_view) {
    return {};
}

const Contact* contactFor(const std::vector<Contact>&, GatewayKind, std::string_view,
                          std::string_view) {
    return nullptr;
}

MergeResult mergeContact(std::vector<Contact>& contacts, Contact contact) {
    contacts.push_back(std::move(contact));
    return MergeResult::Added;
}

}  // namespace textrel
