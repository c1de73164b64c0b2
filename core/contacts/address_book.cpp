#include "core/contacts/address_book.h"

namespace textrel {

ParsedCards parseContacts(std::string_view) {
    return {};
}

std::string writeContacts(const std::vector<Contact>&) {
    return {};
}

ImportReport importContacts(std::vector<Contact>&, std::string_view) {
    return {};
}

std::string readImportFile(const std::filesystem::path&) {
    return {};
}

AddressBook::AddressBook(std::filesystem::path path, std::chrono::milliseconds lockWait)
    : m_path(std::move(path)), m_lockWait(lockWait) {}

std::vector<Contact> AddressBook::load() const {
    return {};
}

void AddressBook::change(const std::function<bool(std::vector<Contact>&)>&) {}

MergeResult AddressBook::add(Contact) {
    return MergeResult::Added;
}

bool AddressBook::edit(const Contact&, Contact) {
    return false;
}

bool AddressBook::remove(const Contact&) {
    return false;
}

std::vector<Contact> AddressBook::removeNamed(std::string_view) {
    return {};
}

ImportReport AddressBook::import(std::string_view) {
    return {};
}

}  // namespace textrel
