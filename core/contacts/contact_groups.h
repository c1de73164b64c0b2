#pragma once

// The groups a contact is in: the card's CATEGORIES (vCard 3.0 and 4.0), as
// phones and address books export them, kept among its other properties.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/contacts/contact.h"
#include "core/contacts/contact_list.h"

namespace textrel {

// The contact's groups in order, each once as written: every CATEGORIES
// value split at its commas, escapes undone, blanks at the ends dropped.
std::vector<std::string> contactGroups(const Contact& contact);

// The contacts in the group the name names, compared as names are
// (foldedName): "друзья" names "Друзья".
std::vector<std::size_t> contactsInGroup(const ContactList& contacts, std::string_view group);
std::vector<std::size_t> contactsInGroup(const std::vector<Contact>& contacts,
                                         std::string_view group);

// The groups the contacts are in, each once as first written: "друзья" after
// "Друзья" is the same group.
std::vector<std::string> groupsOf(const ContactList& contacts);

}  // namespace textrel
