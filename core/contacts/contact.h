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
    // What libphonenumber said of the text, kept in the book with it; unread
    // until the number is read, or when the book's was written for another
    // text. A change of the text must reset it (AddressBook::edit does).
    NumberReading reading = {};

    // By the reading when it is known, else read now.
    Recipient recipient() const;
    // The number as written: its reading is what the text says.
    bool operator==(const ContactNumber& other) const {
        return text == other.text && group == other.group && parameters == other.parameters;
    }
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

// Reads every number of the contacts whose reading is not known, many at once
// (readNumbers), each text once; a text that a number of these contacts or
// of `readFrom` has a reading for takes that reading.
void readNumbersOf(std::vector<Contact>& contacts, const std::vector<Contact>& readFrom = {});

// The number's key (numberKey), by its reading, which is read and kept in it
// when it is not known.
std::string numberKeyOf(ContactNumber& number);

// A contact of one name and number, as `contacts add` and the window make it.
Contact makeContact(std::string_view name, std::string_view number);

// The card's contact, named by its first FN that is not empty, else by N,
// else by its first number; values unescaped for the name and numbers, the
// rest (any other FN that names someone too) kept as written; an FN that
// names nobody is dropped.
Contact contactOf(const VcardCard& card);
Contact contactOf(VcardCard&& card);
// The card written for the contact: FN from the name, TEL from the numbers,
// then the kept properties.
VcardCard cardOf(const Contact& contact);

// The first number that can be sent to, or nullptr.
const ContactNumber* sendableNumber(const Contact& contact);

// The name as compared: lower case, "ё" as "е", blanks collapsed to one
// space (Latin and Cyrillic letters).
std::string foldedName(std::string_view name);
// The words of a folded name, split at its single blanks.
std::vector<std::string_view> nameWords(std::string_view folded);

// The window's filter: every word of the filter starts a word of the name
// (case-insensitively, "ё" matching "е"), or the filter's digits appear in
// one of the numbers' digits. An empty filter matches every contact. Folded
// once, for as many contacts as there are.
class ContactFilter {
public:
    explicit ContactFilter(std::string_view filter);
    bool matchesEveryone() const { return m_folded.empty(); }
    // Whether its words start words of the name, folded (foldedName).
    bool matchesFoldedName(std::string_view folded) const;
    // Whether its digits, when it is written as digits, are among the number's.
    bool matchesNumber(std::string_view numberText) const;
    // The same for the number's digits alone, as digitsOf gives them.
    bool matchesDigits(std::string_view digits) const;

private:
    std::string m_folded;
    std::vector<std::string_view> m_words;  // in m_folded
    std::string m_digits;                   // empty unless written as digits
};
bool contactMatches(const Contact& contact, std::string_view filter);

// The digits of a text, in order.
std::string digitsOf(std::string_view text);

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
// number is compared by its reading (kept in the book; read through
// libphonenumber, some 10 µs, when it is not) only when a contact of the same
// name or UID has no number written as it is, so a file imported again reads
// none. A reading made here is kept in the number.
class ContactMerger {
public:
    // Room made for `more` contacts to come.
    explicit ContactMerger(std::vector<Contact>& contacts, std::size_t more = 0);
    MergeResult merge(Contact contact);
    // The contact the last merge() added, merged into, or found the card in.
    std::size_t place() const { return m_place; }

private:
    // The key of contact k's number i, read once.
    const std::string& keyOf(std::size_t k, std::size_t i);
    // Whether contact k has the number (as written, else by key).
    bool hasNumber(std::size_t k, ContactNumber& number, std::optional<std::string>& key);
    bool holdsWhole(std::size_t k, Contact& card, std::vector<std::optional<std::string>>& keys);
    bool sameNumbers(std::size_t k, Contact& card, std::vector<std::optional<std::string>>& keys);
    bool mergeInto(std::size_t k, Contact& card, std::vector<std::optional<std::string>>& keys);
    void index(std::size_t k);

    std::vector<Contact>& m_contacts;
    std::vector<std::vector<std::optional<std::string>>> m_keys;  // of each contact's numbers
    std::unordered_map<std::string, std::vector<std::size_t>> m_byName;  // foldedName
    std::unordered_map<std::string, std::size_t> m_byUid;  // the first contact of a UID
    std::size_t m_place = 0;
};

}  // namespace textrel
