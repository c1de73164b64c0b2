#pragma once

// A person in the address book: a name, the numbers as written, and every
// other property of the card kept, so that writing it back loses nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/contacts/phone_number.h"
#include "core/contacts/vcard.h"

namespace textrel {

struct ContactNumber {
    std::string text;  // as written in the card, a "tel:" URI's number without "tel:"
    std::string group;
    std::vector<VcardParameter> parameters;  // TYPE=cell and the like, kept

    Recipient recipient() const { return recipientOf(text); }
    bool operator==(const ContactNumber&) const = default;
};

struct Contact {
    std::string name;  // FN, or made from N
    std::vector<ContactNumber> numbers;
    // Every other property (N, EMAIL, PHOTO, NOTE, X-…, groups, another FN,
    // lines kept verbatim), in order.
    std::vector<VcardProperty> properties;
    // The group and parameters (LANGUAGE, ALTID, …) of the FN that names it.
    std::string nameGroup;
    std::vector<VcardParameter> nameParameters;

    bool operator==(const Contact&) const = default;
};

// A contact of one name and number, as `contacts add` and the window make it.
Contact makeContact(std::string_view name, std::string_view number);

// The card's contact, named by its first FN that is not empty, else by N,
// else by its first number; values unescaped for the name and numbers, the
// rest (any other FN that names someone too) kept as written; an FN that
// names nobody is dropped.
Contact contactOf(const VcardCard& card);
// The card written for the contact: FN from the name, TEL from the numbers,
// then the kept properties.
VcardCard cardOf(const Contact& contact);

// The first number that can be sent to, or nullptr.
const ContactNumber* sendableNumber(const Contact& contact);

// The name as compared: lower case, "ё" as "е", blanks collapsed to one
// space (Latin and Cyrillic letters).
std::string foldedName(std::string_view name);

// The window's filter: every word of the filter starts a word of the name
// (case-insensitively, "ё" matching "е"), or the filter's digits appear in
// one of the numbers' digits. An empty filter matches every contact.
bool contactMatches(const Contact& contact, std::string_view filter);

// The contacts a name names, for `to NAME`: those whose folded name is the
// folded name; if none, those whose name has each of its words as a whole
// word: "петров" names "Иван Петров", "петр" does not, since a word's start
// would send to the wrong person.
std::vector<std::size_t> contactsNamed(const std::vector<Contact>& contacts, std::string_view name);

// The contacts with a number that is the recipient's; the first, or nullptr.
const Contact* contactFor(const std::vector<Contact>& contacts, GatewayKind gateway,
                          std::string_view code, std::string_view number);

enum class MergeResult { Added, Merged, Unchanged };

// Puts the contact into the list: into the contact that has one of its
// numbers, as written or written otherwise (numberKey), taking the first of
// its numbers that a contact has; its numbers that no contact has and the
// properties that one lacks are added, its name kept. A number stays with the
// one contact that has it, so that merging the same cards again changes
// nothing. With no number in the list, the contact goes at the end.
MergeResult mergeContact(std::vector<Contact>& contacts, Contact contact);

// mergeContact() for many contacts at once, as an import merges them. A
// number is read (libphonenumber, some 20 µs) only when its text is not in the
// list as it is, and the list's numbers once at most, so a file imported
// again reads none.
class ContactMerger {
public:
    explicit ContactMerger(std::vector<Contact>& contacts);
    MergeResult merge(Contact contact);

private:
    // The contact that has the number, or npos; its key is read once, when
    // its text does not tell.
    std::size_t ownerOf(const ContactNumber& number, std::optional<std::string>& key);
    void readKeys();
    bool mergeInto(std::size_t k, Contact& from, std::vector<std::optional<std::string>>& keys);

    std::vector<Contact>& m_contacts;
    std::unordered_map<std::string, std::size_t> m_byText;  // a number as written, to contact
    bool m_keysRead = false;
    std::unordered_map<std::string, std::size_t> m_byKey;  // numberKey to contact
};

// The contacts' names by recipient, for many lookups, such as the history's
// list. Numbers are read (libphonenumber) only when their last six digits are
// asked for, so that a list of a few numbers does not read the whole book.
class RecipientNames {
public:
    explicit RecipientNames(const std::vector<Contact>& contacts);
    // The name of the first contact with that recipient, or empty. The code
    // counts only for an operator whose code is chosen.
    std::string_view nameOf(GatewayKind gateway, std::string_view code,
                            std::string_view number) const;

private:
    struct Candidate {
        std::string name;
        std::string text;
    };
    std::unordered_map<std::string, std::vector<Candidate>> m_byLastDigits;
};

}  // namespace textrel
