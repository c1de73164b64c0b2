#include "core/contacts/contact_groups.h"

#include <algorithm>

#include "core/text/ascii.h"

namespace textrel {
namespace {

// One CATEGORIES value's texts: split at the commas that no backslash
// escapes, "\," "\;" "\\" and "\n" undone.
void appendGroups(std::vector<std::string>& groups, std::string_view value) {
    std::string group;
    const auto take = [&groups, &group] {
        const std::string_view trimmed = ascii::trimBlanks(group);
        if (!trimmed.empty() && std::find(groups.begin(), groups.end(), trimmed) == groups.end()) {
            groups.emplace_back(trimmed);
        }
        group.clear();
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            group += (next == 'n' || next == 'N') ? ' ' : next;
        } else if (value[i] == ',') {
            take();
        } else {
            group += value[i];
        }
    }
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

std::vector<std::size_t> contactsInGroup(const std::vector<Contact>& contacts,
                                         std::string_view group) {
    const std::string wanted = foldedName(group);
    std::vector<std::size_t> found;
    if (wanted.empty()) {
        return found;
    }
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        for (const std::string& name : contactGroups(contacts[k])) {
            if (foldedName(name) == wanted) {
                found.push_back(k);
                break;
            }
        }
    }
    return found;
}

}  // namespace textrel
