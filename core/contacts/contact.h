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

// The contacts with a number that is the recipient's, in book order: two
// people may share one number (a family's phone, an office line).
std::vector<const Contact*> contactsFor(const std::vector<Contact>& contacts, GatewayKind gateway,
                                        std::string_view code, std::string_view number);

// The names as one text, each once, in order: "Иван, Мария".
std::string joinedNames(const std::vector<std::string_view>& names);

// Why the name cannot be a contact's, or empty: an empty name, bytes that are
// not UTF-8, a control character (C0, DEL, C1), which no listing could show
// and the book could not read back. Russian.
std::string nameFault(std::string_view name);

// Why the number cannot be a new contact's, or empty: it is not written as
// one (isNumberText).
std::string numberFault(std::string_view number);

// Why `contacts add` and the window refuse the name and number, or empty:
// nameFault(), else numberFault().
std::string contactEntryFault(std::string_view name, std::string_view number);

// The name as the windows and listings show it: controls escaped, and the
// characters that hide or turn text (U+200B, U+202E, a no-break space) as
// "\u202E", so that one name cannot pass for another.
std::string shownName(std::string_view name, bool listing = false);

// Whether the card that cardOf() writes for the contact is read back as it:
// its lines within kVcardLineLimit, its properties within
// kVcardPropertyLimit. Its FN, TEL quoting and 4.0 forms may be longer than
// the lines the contact was read from.
bool readsBack(const Contact& contact);

enum class MergeResult { Added, Merged, Unchanged };

// Puts the contact into the list. Two cards are one contact only when they
// are the same card: the same UID, or the same name (foldedName) and the same
// numbers (numberKey); the contact then takes the card's numbers and
// properties it lacks, its name kept. A card that a contact of its name or
// UID already holds whole is Unchanged, so merging the same cards again
// changes nothing. Otherwise the card is Added, even when another contact has
// one of its numbers: both people stay. A number written twice in one card
// (as "0543 123456" and "+996543123456") is kept once.
MergeResult mergeContact(std::vector<Contact>& contacts, Contact contact);

// mergeContact() for many contacts at once, as an import merges them. A
// number is read (libphonenumber, some 20 µs) only when a contact of the same
// name or UID has no number written as it is, so a file imported again reads
// none.
class ContactMerger {
public:
    explicit ContactMerger(std::vector<Contact>& contacts);
    MergeResult merge(Contact contact);
    // The contact the last merge() added, merged into, or found the card in.
    std::size_t place() const { return m_place; }

private:
    // The key of contact k's number i, read once.
    const std::string& keyOf(std::size_t k, std::size_t i);
    // Whether contact k has the number (as written, else by key).
    bool hasNumber(std::size_t k, const ContactNumber& number, std::optional<std::string>& key);
    bool holdsWhole(std::size_t k, const Contact& card,
                    std::vector<std::optional<std::string>>& keys);
    bool sameNumbers(std::size_t k, const Contact& card,
                     std::vector<std::optional<std::string>>& keys);
    bool mergeInto(std::size_t k, Contact& card, std::vector<std::optional<std::string>>& keys);
    void index(std::size_t k);

    std::vector<Contact>& m_contacts;
    std::vector<std::vector<std::optional<std::string>>> m_keys;  // of each contact's numbers
    std::unordered_map<std::string, std::vector<std::size_t>> m_byName;  // foldedName
    std::unordered_map<std::string, std::size_t> m_byUid;  // the first contact of a UID
    std::size_t m_place = 0;
};

// The contacts' names by recipient, for many lookups, such as the history's
// list. Numbers are read (libphonenumber) only when their last six digits are
// asked for, so that a list of a few numbers does not read the whole book.
class RecipientNames {
public:
    explicit RecipientNames(const std::vector<Contact>& contacts);
    // The names of the contacts with that recipient, in book order, each
    // once; none when no contact has it. The code counts only for an operator whose code is chosen.
    std::vector<std::string_view> namesOf(GatewayKind gateway, std::string_view code,
                                          std::string_view number) const;

private:
    struct Candidate {
        std::string name;
        std::string text;
    };
    std::unordered_map<std::string, std::vector<Candidate>> m_byLastDigits;
};

}  // namespace textrel
