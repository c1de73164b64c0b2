#include "core/contacts/contact.h"

#include <algorithm>
#include <unordered_map>

#include "core/text/ascii.h"
#include "core/text/cp1251.h"
#include "core/text/shown_text.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

// A text value's escapes undone: "\," "\;" "\\" and "\n" (as a space, for a
// name on one line).
std::string unescaped(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out += (next == 'n' || next == 'N') ? ' ' : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The fields of a compound value, split at ';' that is not escaped.
std::vector<std::string> compoundFields(std::string_view value) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            fields.back() += value[i];
            fields.back() += value[++i];
        } else if (value[i] == ';') {
            fields.emplace_back();
        } else {
            fields.back() += value[i];
        }
    }
    return fields;
}

std::string collapsedBlanks(std::string_view text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (ascii::isBlank(c)) {
            blank = !out.empty();
            continue;
        }
        if (blank) {
            out += ' ';
            blank = false;
        }
        out += c;
    }
    return out;
}

// N is family; given; additional; prefixes; suffixes. Its name reads
// prefixes, given, additional, family, suffixes.
std::string nameFromN(std::string_view value) {
    std::vector<std::string> fields = compoundFields(value);
    fields.resize(5);
    std::string name;
    for (const std::size_t k : {3, 1, 2, 0, 4}) {
        std::string field = unescaped(fields[k]);
        for (char& c : field) {
            if (c == ',') {
                c = ' ';  // several values of one field
            }
        }
        name += field;
        name += ' ';
    }
    return collapsedBlanks(name);
}

bool isTelUri(const VcardProperty& property) {
    return ascii::equalsNoCase(property.parameter("VALUE"), "uri");
}

std::string digitsOf(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (ascii::isDigit(c)) {
            digits += c;
        }
    }
    return digits;
}

// Lower case for the scripts a name here is written in: Latin, Latin-1,
// Cyrillic with the Kyrgyz letters; "ё" as "е".
char32_t foldedCodePoint(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') {
        return cp + 0x20;
    }
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) {
        return cp + 0x20;
    }
    if (cp == 0x0401 || cp == 0x0451) {
        return 0x0435;
    }
    if (cp >= 0x0410 && cp <= 0x042F) {
        return cp + 0x20;
    }
    if (cp >= 0x0400 && cp <= 0x040F) {
        return cp + 0x50;
    }
    if (((cp >= 0x0460 && cp <= 0x04BF) || (cp >= 0x04D0 && cp <= 0x04FF)) && cp % 2 == 0) {
        return cp + 1;
    }
    if (cp >= 0x04C1 && cp <= 0x04CE && cp % 2 == 1) {
        return cp + 1;
    }
    if (cp == 0xA0) {
        return ' ';
    }
    return cp;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            out.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

bool hasLetter(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || (ascii::lower(c) >= 'a' && ascii::lower(c) <= 'z')) {
            return true;
        }
    }
    return false;
}

// Every word of the folded filter starts a word of the folded name.
bool wordsStartWords(std::string_view name, std::string_view filter) {
    const std::vector<std::string_view> nameWords = words(name);
    for (const std::string_view word : words(filter)) {
        bool found = false;
        for (const std::string_view candidate : nameWords) {
            if (candidate.starts_with(word)) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

// Every word of the folded name is a whole word of the folded candidate.
bool wordsAreWords(std::string_view candidate, std::string_view name) {
    const std::vector<std::string_view> candidateWords = words(candidate);
    for (const std::string_view word : words(name)) {
        if (std::find(candidateWords.begin(), candidateWords.end(), word) == candidateWords.end()) {
            return false;
        }
    }
    return true;
}

// Properties a card holds at most once (RFC 6350's cardinality "*1"): a
// merge keeps the contact's own.
bool singleValued(std::string_view name) {
    for (const std::string_view single :
         {"N", "BDAY", "ANNIVERSARY", "GENDER", "PRODID", "REV", "UID", "KIND"}) {
        if (name == single) {
            return true;
        }
    }
    return false;
}

}  // namespace

Contact makeContact(std::string_view name, std::string_view number) {
    Contact contact;
    contact.name = collapsedBlanks(name);
    contact.numbers.push_back({std::string(ascii::trimBlanks(number)), {}, {}});
    return contact;
}

Contact contactOf(const VcardCard& card) {
    Contact contact;
    std::string fromN;
    bool named = false;
    for (const VcardProperty& p : card.properties) {
        if (p.verbatim) {
            contact.properties.push_back(p);
            continue;
        }
        if (p.name == "FN") {
            std::string name = collapsedBlanks(unescaped(p.value));
            if (name.empty()) {
                continue;  // names nobody, and says nothing
            }
            if (!named) {
                named = true;
                contact.name = std::move(name);
                contact.nameGroup = p.group;
                contact.nameParameters = p.parameters;
                continue;
            }
            // A second FN, in another language, is kept.
        } else if (p.name == "TEL" && !ascii::trimBlanks(p.value).empty()) {
            // An empty TEL is no number; it is kept as it is.
            ContactNumber number;
            number.group = p.group;
            number.parameters = p.parameters;
            if (isTelUri(p)) {
                std::string_view uri = p.value;
                if (uri.size() >= 4 && ascii::equalsNoCase(uri.substr(0, 4), "tel:")) {
                    uri.remove_prefix(4);
                }
                number.text = std::string(uri);
            } else {
                number.text = unescaped(p.value);
            }
            contact.numbers.push_back(std::move(number));
            continue;
        } else if (p.name == "N" && fromN.empty()) {
            fromN = nameFromN(p.value);
        }
        contact.properties.push_back(p);
    }
    if (contact.name.empty()) {
        contact.name = fromN;
    }
    if (contact.name.empty() && !contact.numbers.empty()) {
        contact.name = collapsedBlanks(contact.numbers.front().text);
    }
    return contact;
}

VcardCard cardOf(const Contact& contact) {
    VcardCard card;
    card.version = "4.0";
    card.properties.reserve(contact.numbers.size() + contact.properties.size() + 1);
    card.properties.push_back(
        {contact.nameGroup, "FN", contact.nameParameters, escapedTextValue(contact.name)});
    for (const ContactNumber& n : contact.numbers) {
        VcardProperty tel{n.group, "TEL", n.parameters, {}};
        tel.value = isTelUri(tel) ? "tel:" + n.text : escapedTextValue(n.text);
        card.properties.push_back(std::move(tel));
    }
    card.properties.insert(card.properties.end(), contact.properties.begin(),
                           contact.properties.end());
    return card;
}

const ContactNumber* sendableNumber(const Contact& contact) {
    for (const ContactNumber& n : contact.numbers) {
        if (n.recipient().sendable) {
            return &n;
        }
    }
    return nullptr;
}

std::string foldedName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool blank = false;
    for (std::size_t i = 0; i < name.size();) {
        const Utf8Step step = decodeUtf8At(name, i);
        if (!step.codePoint) {
            out.append(name.substr(i, step.length));
            i += step.length;
            blank = false;
            continue;
        }
        i += step.length;
        const char32_t cp = foldedCodePoint(*step.codePoint);
        if (cp == ' ' || cp == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank) {
            out += ' ';
            blank = false;
        }
        appendUtf8(out, cp);
    }
    return out;
}

bool contactMatches(const Contact& contact, std::string_view filter) {
    const std::string folded = foldedName(filter);
    if (folded.empty()) {
        return true;
    }
    if (!hasLetter(folded)) {
        const std::string digits = digitsOf(folded);
        if (!digits.empty()) {
            for (const ContactNumber& n : contact.numbers) {
                if (digitsOf(n.text).find(digits) != std::string::npos) {
                    return true;
                }
            }
        }
    }
    return wordsStartWords(foldedName(contact.name), folded);
}

std::vector<std::size_t> contactsNamed(const std::vector<Contact>& contacts,
                                       std::string_view name) {
    const std::string folded = foldedName(name);
    std::vector<std::size_t> exact;
    std::vector<std::size_t> byWords;
    if (folded.empty()) {
        return exact;
    }
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        const std::string candidate = foldedName(contacts[k].name);
        if (candidate == folded) {
            exact.push_back(k);
        } else if (wordsAreWords(candidate, folded)) {
            byWords.push_back(k);
        }
    }
    return exact.empty() ? byWords : exact;
}

std::vector<const Contact*> contactsFor(const std::vector<Contact>& contacts, GatewayKind gateway,
                                        std::string_view code, std::string_view number) {
    std::vector<const Contact*> found;
    for (const Contact& contact : contacts) {
        for (const ContactNumber& n : contact.numbers) {
            // Only a number ending in the six digits can be the recipient:
            // the cheap test spares libphonenumber most numbers.
            if (!digitsOf(n.text).ends_with(number)) {
                continue;
            }
            const Recipient r = n.recipient();
            if (r.sendable && r.gateway == gateway && r.number == number &&
                (!gateway.row().codeChosen || r.code == code)) {
                found.push_back(&contact);
                break;
            }
        }
    }
    return found;
}

std::string joinedNames(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(k), names[k]) !=
            names.begin() + static_cast<std::ptrdiff_t>(k)) {
            continue;  // two contacts of one name sharing the number
        }
        if (!out.empty()) {
            out += ", ";
        }
        out += names[k];
    }
    return out;
}

std::string nameFault(std::string_view name) {
    if (foldedName(name).empty()) {
        return _("пустое имя контакта");
    }
    if (!isValidUtf8(name)) {
        return _("имя контакта не в кодировке UTF-8");
    }
    for (std::size_t i = 0; i < name.size();) {
        const Utf8Step step = decodeUtf8At(name, i);
        i += step.length;
        const char32_t cp = *step.codePoint;
        // A tab is a blank, made a space with the others.
        if ((cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp < 0xA0)) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            std::string code = "U+00";
            code += kHex[(cp >> 4) & 15];
            code += kHex[cp & 15];
            return fill(_("в имени контакта управляющий знак %1"), {code});
        }
    }
    return {};
}

std::string numberFault(std::string_view number) {
    if (!isNumberText(ascii::trimBlanks(number))) {
        return fill(_("«%1» не номер телефона"), {number});
    }
    return {};
}

std::string contactEntryFault(std::string_view name, std::string_view number) {
    std::string fault = nameFault(name);
    return fault.empty() ? numberFault(number) : fault;
}

std::string shownName(std::string_view name, bool listing) {
    return escapedText(name, {.listing = listing, .invisibles = true});
}

bool readsBack(const Contact& contact) {
    // FN, each TEL, the rest: the reader counts them all but VERSION.
    if (1 + contact.numbers.size() + contact.properties.size() > kVcardPropertyLimit) {
        return false;
    }
    if (vcardLineLength({{}, "FN", {}, escapedTextValue(contact.name)}) > kVcardLineLimit) {
        return false;
    }
    for (const ContactNumber& n : contact.numbers) {
        VcardProperty tel{n.group, "TEL", n.parameters, {}};
        tel.value = isTelUri(tel) ? "tel:" + n.text : escapedTextValue(n.text);
        if (vcardLineLength(tel) > kVcardLineLimit) {
            return false;
        }
    }
    // A line kept as it came is written back so, and read back as kept again.
    return std::all_of(
        contact.properties.begin(), contact.properties.end(),
        [](const VcardProperty& p) { return p.verbatim || vcardLineLength(p) <= kVcardLineLimit; });
}

MergeResult mergeContact(std::vector<Contact>& contacts, Contact contact) {
    return ContactMerger(contacts).merge(std::move(contact));
}

namespace {

std::string_view uidOf(const Contact& contact) {
    for (const VcardProperty& p : contact.properties) {
        if (p.name == "UID") {
            return ascii::trimBlanks(p.value);
        }
    }
    return {};
}

bool hasProperty(const Contact& contact, const VcardProperty& p) {
    return std::any_of(contact.properties.begin(), contact.properties.end(),
                       [&](const VcardProperty& q) {
                           return q == p || (singleValued(p.name) && q.name == p.name);
                       });
}

}  // namespace

ContactMerger::ContactMerger(std::vector<Contact>& contacts) : m_contacts(contacts) {
    m_keys.reserve(contacts.size());
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        m_keys.emplace_back(contacts[k].numbers.size());
        index(k);
    }
}

void ContactMerger::index(std::size_t k) {
    m_byName[foldedName(m_contacts[k].name)].push_back(k);
    if (const std::string_view uid = uidOf(m_contacts[k]); !uid.empty()) {
        m_byUid.emplace(std::string(uid), k);  // the first of a UID written twice
    }
}

const std::string& ContactMerger::keyOf(std::size_t k, std::size_t i) {
    std::vector<std::optional<std::string>>& keys = m_keys[k];
    if (keys.size() <= i) {
        keys.resize(m_contacts[k].numbers.size());
    }
    if (!keys[i]) {
        keys[i] = numberKey(m_contacts[k].numbers[i].text);
    }
    return *keys[i];
}

bool ContactMerger::hasNumber(std::size_t k, const ContactNumber& number,
                              std::optional<std::string>& key) {
    const std::vector<ContactNumber>& numbers = m_contacts[k].numbers;
    for (const ContactNumber& n : numbers) {
        if (n.text == number.text) {
            return true;  // as written: nothing to read
        }
    }
    if (!key) {
        key = numberKey(number.text);
    }
    if (key->empty()) {
        return false;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (keyOf(k, i) == *key) {
            return true;
        }
    }
    return false;
}

bool ContactMerger::holdsWhole(std::size_t k, const Contact& card,
                               std::vector<std::optional<std::string>>& keys) {
    for (std::size_t i = 0; i < card.numbers.size(); ++i) {
        if (!hasNumber(k, card.numbers[i], keys[i])) {
            return false;
        }
    }
    return std::all_of(card.properties.begin(), card.properties.end(),
                       [&](const VcardProperty& p) { return hasProperty(m_contacts[k], p); });
}

bool ContactMerger::sameNumbers(std::size_t k, const Contact& card,
                                std::vector<std::optional<std::string>>& keys) {
    for (std::size_t i = 0; i < card.numbers.size(); ++i) {
        if (!hasNumber(k, card.numbers[i], keys[i])) {
            return false;
        }
    }
    // And every number of the contact is one of the card's.
    const std::vector<ContactNumber>& numbers = m_contacts[k].numbers;
    for (std::size_t j = 0; j < numbers.size(); ++j) {
        bool found = false;
        for (std::size_t i = 0; i < card.numbers.size() && !found; ++i) {
            if (card.numbers[i].text == numbers[j].text) {
                found = true;
            } else {
                if (!keys[i]) {
                    keys[i] = numberKey(card.numbers[i].text);
                }
                found = !keys[i]->empty() && *keys[i] == keyOf(k, j);
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

// Adds to contact k the card's numbers and properties it lacks; true when
// something was added.
bool ContactMerger::mergeInto(std::size_t k, Contact& card,
                              std::vector<std::optional<std::string>>& keys) {
    bool changed = false;
    for (std::size_t i = 0; i < card.numbers.size(); ++i) {
        if (hasNumber(k, card.numbers[i], keys[i])) {
            continue;  // k's already, perhaps written otherwise
        }
        m_contacts[k].numbers.push_back(std::move(card.numbers[i]));
        m_keys[k].resize(m_contacts[k].numbers.size());
        m_keys[k].back() = std::move(keys[i]);
        changed = true;
    }
    const bool hadUid = !uidOf(m_contacts[k]).empty();
    for (VcardProperty& p : card.properties) {
        if (!hasProperty(m_contacts[k], p)) {
            m_contacts[k].properties.push_back(std::move(p));
            changed = true;
        }
    }
    if (!hadUid) {
        if (const std::string_view uid = uidOf(m_contacts[k]); !uid.empty()) {
            m_byUid.emplace(std::string(uid), k);
        }
    }
    return changed;
}

MergeResult ContactMerger::merge(Contact contact) {
    std::vector<std::optional<std::string>> keys(contact.numbers.size());
    const std::string name = foldedName(contact.name);
    const std::string uid(uidOf(contact));
    std::optional<std::size_t> byUid;
    if (const auto it = m_byUid.find(uid); !uid.empty() && it != m_byUid.end()) {
        byUid = it->second;
    }
    static const std::vector<std::size_t> kNone;
    const auto named = m_byName.find(name);
    const std::vector<std::size_t>& sameName = named != m_byName.end() ? named->second : kNone;

    // Already there whole, in a contact of its UID or name: nothing to add,
    // whichever contact it once went into.
    if (byUid && holdsWhole(*byUid, contact, keys)) {
        m_place = *byUid;
        return MergeResult::Unchanged;
    }
    for (const std::size_t k : sameName) {
        if (holdsWhole(k, contact, keys)) {
            m_place = k;
            return MergeResult::Unchanged;
        }
    }
    std::optional<std::size_t> target = byUid;
    for (std::size_t n = 0; !target && n < sameName.size(); ++n) {
        if (sameNumbers(sameName[n], contact, keys)) {
            target = sameName[n];
        }
    }
    if (target) {
        m_place = *target;
        return mergeInto(*target, contact, keys) ? MergeResult::Merged : MergeResult::Unchanged;
    }

    // A new contact, its numbers each once.
    const std::size_t k = m_contacts.size();
    m_place = k;
    m_contacts.push_back(Contact{std::move(contact.name),
                                 {},
                                 std::move(contact.properties),
                                 std::move(contact.nameGroup),
                                 std::move(contact.nameParameters)});
    m_keys.emplace_back();
    index(k);
    Contact numbers;
    numbers.numbers = std::move(contact.numbers);
    mergeInto(k, numbers, keys);
    return MergeResult::Added;
}

namespace {

constexpr std::size_t kSubscriberDigits = 6;

}  // namespace

RecipientNames::RecipientNames(const std::vector<Contact>& contacts) {
    for (const Contact& contact : contacts) {
        for (const ContactNumber& n : contact.numbers) {
            const std::string digits = digitsOf(n.text);
            if (digits.size() >= kSubscriberDigits) {
                m_byLastDigits[digits.substr(digits.size() - kSubscriberDigits)].push_back(
                    {contact.name, n.text});
            }
        }
    }
}

std::vector<std::string_view> RecipientNames::namesOf(GatewayKind gateway, std::string_view code,
                                                      std::string_view number) const {
    std::vector<std::string_view> names;
    const auto it = m_byLastDigits.find(std::string(number));
    if (it == m_byLastDigits.end()) {
        return names;
    }
    for (const Candidate& candidate : it->second) {
        if (std::find(names.begin(), names.end(), candidate.name) != names.end()) {
            continue;  // a second number of one contact, or a contact of one name
        }
        const Recipient r = recipientOf(candidate.text);
        if (r.sendable && r.gateway == gateway && r.number == number &&
            (!gateway.row().codeChosen || r.code == code)) {
            names.push_back(candidate.name);
        }
    }
    return names;
}

}  // namespace textrel
