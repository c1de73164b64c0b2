/*
 * Holds an address book compactly and answers who a name or number belongs to. Names, number texts
 * and cards are appended to shared buffers, and each entry keeps offsets into them; a whole
 * Contact is parsed again from its card only on request. Number lookups first compare the last six
 * digits, then settle the few left by their full Recipient. RecipientNames does the same through a
 * hash index with its own copies, for many lookups over one list.
 */
#include "core/contacts/contact_list.h"

#include <algorithm>

#include "core/contacts/address_book.h"
#include "core/contacts/contact_groups.h"

namespace textrel {
namespace {

constexpr std::size_t kSubscriberDigits = 6;
constexpr std::uint16_t kKyrgyzstan = 996;

// Returns where the text starts. An offset stays right when the buffer grows and moves, as a
// stored view would not; being 32-bit, it needs the buffer to stay under 4 GiB.
std::uint32_t appended(std::string& buffer, std::string_view text) {
    const auto at = static_cast<std::uint32_t>(buffer.size());
    buffer.append(text);
    return at;
}

// Every word of the folded name is a whole word of the folded candidate.
bool wordsAreWords(std::string_view candidate, std::string_view name) {
    // The words view the two arguments, so both folded strings must outlive this call. Order is
    // ignored: "петров иван" matches "иван петров". An empty name would match every candidate,
    // which is why contactsNamed returns before asking.
    const std::vector<std::string_view> candidateWords = nameWords(candidate);
    for (const std::string_view word : nameWords(name)) {
        if (std::find(candidateWords.begin(), candidateWords.end(), word) == candidateWords.end()) {
            return false;
        }
    }
    return true;
}

// The code counts only for a gateway whose row has codeChosen; for the others a number matches
// whatever code is passed.
bool isRecipientOf(const Recipient& r, GatewayKind gateway, std::string_view code,
                   std::string_view number) {
    return r.sendable && r.gateway == gateway && r.number == number &&
           (!gateway.row().codeChosen || r.code == code);
}

// Whether the number's last six digits can be the subscriber's: a reading
// tells by its national number without a text made; a number not read, by
// the last digits of its text, which spares libphonenumber most numbers.
bool mayBe(const NumberReading& reading, std::string_view text, std::string_view subscriber) {
    // Only a first sieve: isRecipient still compares the full recipient. For country 996 and
    // national 543123456, the remainder by 1,000,000 is 123456, equal to the subscriber "123456".
    // Leading zeros agree too, as "012345" and a remainder of 12345 are both 12345.
    if (reading.kind == NumberReading::Kind::Number) {
        if (reading.country != kKyrgyzstan || subscriber.size() != kSubscriberDigits) {
            return false;
        }
        std::uint64_t six = 0;
        for (const char c : subscriber) {
            six = six * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return reading.national % 1'000'000 == six;
    }
    // A text already read as something other than a number is refused here without looking at its
    // digits.
    return reading.kind == NumberReading::Kind::Unread && digitsOf(text).ends_with(subscriber);
}

}  // namespace

NumberReading ContactList::Number::reading() const {
    NumberReading reading;
    reading.kind = kind;
    reading.extension = extension;
    reading.country = country;
    reading.national = national;
    return reading;
}

void ContactList::Number::take(const NumberReading& reading) {
    kind = reading.kind;
    extension = reading.extension;
    country = reading.country;
    national = reading.national;
}

void ContactList::reserveFor(std::size_t bookBytes) {
    // A card is some 150 to 300 bytes, its name and numbers a fifth of them.
    // What is reserved and not used is never touched, and costs no memory.
    m_entries.reserve(bookBytes / 128 + 16);
    m_numbers.reserve(bookBytes / 64 + 16);
    m_names.reserve(bookBytes / 6 + 64);
    m_texts.reserve(bookBytes / 6 + 64);
}

ContactList::ContactList(const std::vector<Contact>& contacts) {
    m_entries.reserve(contacts.size());
    for (const Contact& contact : contacts) {
        add(contact);
    }
}

void ContactList::add(const Contact& contact, std::string_view card) {
    Entry entry;
    entry.nameAt = appended(m_names, contact.name);
    entry.nameSize = static_cast<std::uint32_t>(contact.name.size());
    // Only the start is stored. The end is the next entry's start, so a contact's numbers and
    // groups must be appended together, and entries never reordered.
    entry.firstNumber = static_cast<std::uint32_t>(m_numbers.size());
    entry.cardAt = appended(m_cards, card);
    entry.cardSize = static_cast<std::uint32_t>(card.size());
    entry.firstGroup = static_cast<std::uint32_t>(m_groups.size());
    for (std::string& group : contactGroups(contact)) {
        const auto place = static_cast<std::uint32_t>(m_groupNames.size());
        // A spelling seen before keeps its first place and the new one is ignored, so m_groupNames
        // holds each spelling once, in order of first appearance.
        const auto [it, added] = m_groupPlaces.try_emplace(group, place);
        if (added) {
            m_groupNames.push_back(std::move(group));
        }
        m_groups.push_back(it->second);
    }
    for (const ContactNumber& n : contact.numbers) {
        Number number{appended(m_texts, n.text), static_cast<std::uint32_t>(n.text.size())};
        number.take(n.reading);
        m_numbers.push_back(number);
    }
    m_entries.push_back(entry);
}

void ContactList::readUnreadNumbers() {
    std::vector<std::string_view> texts;
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < m_numbers.size(); ++i) {
        if (m_numbers[i].kind == NumberReading::Kind::Unread) {
            // The views point into m_texts, which must not grow until readNumbers returns. places
            // runs parallel to texts, leading each reading back to its number.
            texts.push_back(text(m_numbers[i]));
            places.push_back(i);
        }
    }
    const std::vector<NumberReading> readings = readNumbers(texts);
    for (std::size_t i = 0; i < places.size(); ++i) {
        m_numbers[places[i]].take(readings[i]);
    }
}

std::string_view ContactList::name(std::size_t k) const {
    const Entry& entry = m_entries[k];
    return std::string_view(m_names).substr(entry.nameAt, entry.nameSize);
}

std::span<const ContactList::Number> ContactList::numbers(std::size_t k) const {
    const std::size_t first = m_entries[k].firstNumber;
    // The last entry has no successor, so its range ends with the whole array. A contact without
    // numbers gets an empty span. The span is void once add() makes the array grow.
    const std::size_t end =
        k + 1 < m_entries.size() ? m_entries[k + 1].firstNumber : m_numbers.size();
    return std::span<const Number>(m_numbers).subspan(first, end - first);
}

std::span<const std::uint32_t> ContactList::groups(std::size_t k) const {
    const std::size_t first = m_entries[k].firstGroup;
    const std::size_t end =
        k + 1 < m_entries.size() ? m_entries[k + 1].firstGroup : m_groups.size();
    return std::span<const std::uint32_t>(m_groups).subspan(first, end - first);
}

std::string_view ContactList::text(const Number& number) const {
    return std::string_view(m_texts).substr(number.textAt, number.textSize);
}

Recipient ContactList::recipient(const Number& number) const {
    // A known reading gives the recipient without parsing the text again.
    return number.kind != NumberReading::Kind::Unread ? recipientOf(number.reading())
                                                      : recipientOf(text(number));
}

bool ContactList::isRecipient(const Number& number, GatewayKind gateway, std::string_view code,
                              std::string_view subscriber) const {
    return mayBe(number.reading(), text(number), subscriber) &&
           isRecipientOf(recipient(number), gateway, code, subscriber);
}

std::optional<Contact> ContactList::contact(std::size_t k) const {
    const Entry& entry = m_entries[k];
    // Contacts added without a card, as the constructor from a vector does, cannot be given back
    // whole.
    if (entry.cardSize == 0) {
        return std::nullopt;
    }
    ParsedCards again = parseBook(std::string_view(m_cards).substr(entry.cardAt, entry.cardSize));
    // The stored text must parse to exactly one contact; anything else is reported as none.
    if (again.contacts.size() != 1) {
        return std::nullopt;
    }
    return std::move(again.contacts.front());
}

std::size_t ContactList::heldBytes() const {
    // Capacities are counted, not sizes, so room reserved but not yet used is included.
    return m_names.capacity() + m_texts.capacity() + m_cards.capacity() +
           m_entries.capacity() * sizeof(Entry) + m_numbers.capacity() * sizeof(Number) +
           m_groups.capacity() * sizeof(std::uint32_t) +
           m_groupNames.capacity() * sizeof(std::string);
}

std::vector<std::size_t> contactsNamed(const ContactList& contacts, std::string_view name) {
    const std::string folded = foldedName(name);
    std::vector<std::size_t> exact;
    std::vector<std::size_t> byWords;
    if (folded.empty()) {
        return exact;
    }
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        const std::string candidate = foldedName(contacts.name(k));
        // Contacts matched by words are returned only when no name is equal: "иван" finds "Иван
        // Петров" unless some contact is named just "Иван".
        if (candidate == folded) {
            exact.push_back(k);
        } else if (wordsAreWords(candidate, folded)) {
            byWords.push_back(k);
        }
    }
    return exact.empty() ? byWords : exact;
}

std::vector<std::size_t> contactsFor(const ContactList& contacts, GatewayKind gateway,
                                     std::string_view code, std::string_view number) {
    std::vector<std::size_t> found;
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        for (const ContactList::Number& n : contacts.numbers(k)) {
            if (contacts.isRecipient(n, gateway, code, number)) {
                found.push_back(k);
                // One matching number is enough, so a contact is listed once.
                break;
            }
        }
    }
    return found;
}

// The first in the contact's own order. The pointer leads into the list's array and is void once
// add() makes it grow.
const ContactList::Number* sendableNumber(const ContactList& contacts, std::size_t k) {
    for (const ContactList::Number& n : contacts.numbers(k)) {
        if (contacts.recipient(n).sendable) {
            return &n;
        }
    }
    return nullptr;
}

RecipientNames::RecipientNames(const ContactList& contacts) {
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        for (const ContactList::Number& n : contacts.numbers(k)) {
            const std::string digits = digitsOf(contacts.text(n));
            // "0543 123456" is filed under "123456". A text with fewer than six digits is left
            // out. Names and texts are copied, so the index does not depend on the list
            // afterwards.
            if (digits.size() >= kSubscriberDigits) {
                m_byLastDigits[digits.substr(digits.size() - kSubscriberDigits)].push_back(
                    {std::string(contacts.name(k)), std::string(contacts.text(n)), n.reading()});
            }
        }
    }
}

std::vector<std::string_view> RecipientNames::namesOf(GatewayKind gateway, std::string_view code,
                                                      std::string_view number) const {
    std::vector<std::string_view> names;
    // Keys are exactly six digits, so a number of any other length finds nothing.
    const auto it = m_byLastDigits.find(std::string(number));
    if (it == m_byLastDigits.end()) {
        return names;
    }
    for (const Candidate& candidate : it->second) {
        if (std::find(names.begin(), names.end(), candidate.name) != names.end()) {
            continue;  // a second number of one contact, or a contact of one name
        }
        // Numbers sharing six digits may differ in code or country, so each candidate is still
        // checked in full. An unread one is parsed only now, when its digits are asked for. The
        // names returned view this index and must not outlive it.
        const Recipient r = candidate.reading.known() ? recipientOf(candidate.reading)
                                                      : recipientOf(candidate.text);
        if (isRecipientOf(r, gateway, code, number)) {
            names.push_back(candidate.name);
        }
    }
    return names;
}

}  // namespace textrel
