#pragma once

// The address book as the programs read it for names and numbers: each
// contact's name and numbers with their readings, in file order, held in a
// few buffers rather than in strings and lists of their own, so that a book
// of 100,000 people costs some 200 bytes a card. What a change needs (every
// property) is read by AddressBook::change; a card's contact can be had
// whole from its card when the list keeps the cards.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/contacts/contact.h"

namespace textrel {

class ContactList {
public:
    // A number: its text's place, and what libphonenumber said of it but its
    // E.164, which only a merge asks for.
    struct Number {
        std::uint32_t textAt = 0;
        std::uint32_t textSize = 0;
        std::uint64_t national = 0;
        std::uint16_t country = 0;
        NumberReading::Kind kind = NumberReading::Kind::Unread;
        bool extension = false;

        NumberReading reading() const;
        void take(const NumberReading& reading);
    };

    ContactList() = default;
    // The contacts' names and numbers, in their order: a short list made in
    // place, or a book already read whole.
    ContactList(const std::vector<Contact>& contacts);  // NOLINT(google-explicit-constructor)

    // Appends the contact, and with `card` its card as it came.
    void add(const Contact& contact, std::string_view card = {});
    // Room for a book of so many bytes, made before it is read.
    void reserveFor(std::size_t bookBytes);
    // Reads the numbers whose reading is not known, many at once (readNumbers).
    void readUnreadNumbers();

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    std::string_view name(std::size_t k) const;
    std::span<const Number> numbers(std::size_t k) const;
    std::string_view text(const Number& number) const;
    Recipient recipient(const Number& number) const;
    // Whether the number is the recipient's (the code counting only for an
    // operator whose code is chosen).
    bool isRecipient(const Number& number, GatewayKind gateway, std::string_view code,
                     std::string_view subscriber) const;

    // The groups contact k is in (contactGroups), as places in groupNames().
    std::span<const std::uint32_t> groups(std::size_t k) const;
    // Every group name of the contacts, each once as written, in the order
    // first met; a book of 100,000 people has a few.
    const std::vector<std::string>& groupNames() const { return m_groupNames; }

    // Contact k whole, read again from the card it came from; nullopt when
    // the list holds no card for it.
    std::optional<Contact> contact(std::size_t k) const;

    // The bytes the list holds, for the figures of its memory.
    std::size_t heldBytes() const;

private:
    struct Entry {
        std::uint32_t nameAt = 0;
        std::uint32_t nameSize = 0;
        std::uint32_t firstNumber = 0;
        std::uint32_t cardAt = 0;
        std::uint32_t cardSize = 0;
        std::uint32_t firstGroup = 0;
    };

    std::string m_names;
    std::string m_texts;
    std::string m_cards;
    std::vector<Entry> m_entries;
    std::vector<Number> m_numbers;
    std::vector<std::uint32_t> m_groups;  // of each contact in turn
    std::vector<std::string> m_groupNames;
    std::unordered_map<std::string, std::uint32_t> m_groupPlaces;  // in m_groupNames
};

// The contacts a name names, for `to NAME`: those whose folded name is the
// folded name; if none, those whose name has each of its words as a whole
// word: "петров" names "Иван Петров", "петр" does not, since a word's start
// would send to the wrong person.
std::vector<std::size_t> contactsNamed(const ContactList& contacts, std::string_view name);

// The contacts with a number that is the recipient's, in book order: two
// people may share one number (a family's phone, an office line).
std::vector<std::size_t> contactsFor(const ContactList& contacts, GatewayKind gateway,
                                     std::string_view code, std::string_view number);

// The first number of contact k that can be sent to, or nullptr.
const ContactList::Number* sendableNumber(const ContactList& contacts, std::size_t k);

// The contacts' names by recipient, for many lookups, such as the history's
// list. A number without a reading is read (libphonenumber) only when its
// last six digits are asked for, so that a list of a few numbers does not
// read the whole book.
class RecipientNames {
public:
    explicit RecipientNames(const ContactList& contacts);
    // The names of the contacts with that recipient, in book order, each
    // once; none when no contact has it. The code counts only for an
    // operator whose code is chosen.
    std::vector<std::string_view> namesOf(GatewayKind gateway, std::string_view code,
                                          std::string_view number) const;

private:
    struct Candidate {
        std::string name;
        std::string text;
        NumberReading reading;
    };
    std::unordered_map<std::string, std::vector<Candidate>> m_byLastDigits;
};

}  // namespace textrel
