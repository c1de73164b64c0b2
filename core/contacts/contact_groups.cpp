/*
 * Splits CATEGORIES values into group names and finds contacts by group. One contact's groups are
 * taken as spelled, and ContactList::add stores them through contactGroups as places in a table of
 * distinct spellings. The searches by group work on that table and compare folded names, so
 * "друзья" and "Друзья" stay two entries there but count as one group here.
 */
#include "core/contacts/contact_groups.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "core/text/ascii.h"

namespace textrel {
namespace {

// One CATEGORIES value's texts: split at the commas that no backslash
// escapes, "\," "\;" "\\" and "\n" undone.
void appendGroups(std::vector<std::string>& groups, std::string_view value) {
    std::string group;
    // Ends one text. It is compared byte for byte, also with groups from the contact's earlier
    // CATEGORIES values, so a repeat is dropped but another case is kept. The buffer is cleared
    // last, since trimmed views it.
    const auto take = [&groups, &group] {
        const std::string_view trimmed = ascii::trimBlanks(group);
        if (!trimmed.empty() && std::find(groups.begin(), groups.end(), trimmed) == groups.end()) {
            groups.emplace_back(trimmed);
        }
        group.clear();
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value escapes nothing and is kept. "A\, B,C\nD" gives "A, B"
        // and "C D".
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            group += (next == 'n' || next == 'N') ? ' ' : next;
        } else if (value[i] == ',') {
            take();
        } else {
            group += value[i];
        }
    }
    // The last text has no comma after it to end it.
    take();
}

}  // namespace

std::vector<std::string> contactGroups(const Contact& contact) {
    std::vector<std::string> groups;
    for (const VcardProperty& property : contact.properties) {
        if (property.name == "CATEGORIES") {
            appendGroups(groups, property.value);
        }
    }
    return groups;
}

std::vector<std::size_t> contactsInGroup(const ContactList& contacts, std::string_view group) {
    const std::string wanted = foldedName(group);
    std::vector<std::size_t> found;
    if (wanted.empty()) {
        return found;
    }
    // Each name folded once, not once for each contact in it.
    const std::vector<std::string>& names = contacts.groupNames();
    std::vector<char> named(names.size());
    for (std::size_t g = 0; g < names.size(); ++g) {
        named[g] = foldedName(names[g]) == wanted ? 1 : 0;
    }
    // With no spelling matched, the walk over the contacts is spared.
    if (std::find(named.begin(), named.end(), 1) == named.end()) {
        return found;
    }
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        const auto groups = contacts.groups(k);
        if (std::any_of(groups.begin(), groups.end(),
                        [&named](std::uint32_t g) { return named[g] != 0; })) {
            found.push_back(k);
        }
    }
    return found;
}

std::vector<std::size_t> contactsInGroup(const std::vector<Contact>& contacts,
                                         std::string_view group) {
    // The temporary list adds contacts in the vector's order, so the places found are the vector's
    // own.
    return contactsInGroup(ContactList(contacts), group);
}

std::vector<std::string> groupsOf(const ContactList& contacts) {
    std::vector<std::string> groups;
    std::unordered_set<std::string> folded;
    for (const std::string& name : contacts.groupNames()) {
        if (folded.insert(foldedName(name)).second) {
            groups.push_back(name);
        }
    }
    return groups;
}

}  // namespace textrel
