/*
 * Turns vCard cards into contacts and back, folds and checks names, filters contacts, and merges
 * new cards into a list. contactOf() lifts the name and numbers out of a card and keeps the other
 * lines as properties; cardOf() puts them together again. A number's reading is stored on the
 * number itself, filled for a whole list by readNumbersOf() or one at a time when a merge has to
 * compare. ContactMerger works in place on the caller's vector and finds contacts by index through
 * its name, UID and key tables, so the vector must not be changed from elsewhere between its
 * merges.
 */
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
        // A backslash that ends the value has nothing after it to escape and is kept as a plain
        // character.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out += (next == 'n' || next == 'N') ? ' ' : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The length of escapedTextValue(text).
std::size_t escapedLength(std::string_view text) {
    // Each of these four characters gains one byte of escape, so "a,b;c" counts 7. It must stay in
    // step with escapedTextValue(), since readsBack() trusts it for a line's length without
    // building the line.
    return text.size() +
           static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
               return c == '\\' || c == ',' || c == ';' || c == '\n';
           }));
}

// The fields of a compound value, split at ';' that is not escaped.
std::vector<std::string> compoundFields(std::string_view value) {
    // Starts with one field, so an empty value gives one empty field. Escapes are copied undone:
    // were they resolved before the split, a "\;" inside a name would become a separator.
    // unescaped() is run on each field afterwards.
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
            // A blank is only remembered here and written before the next other character, which
            // drops blanks at both ends and makes one space of a run.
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
    // A short N is filled up with empty fields so that every index below exists; fields past the
    // fifth are dropped.
    fields.resize(5);
    std::string name;
    // "Иванов;Иван;;;" is taken as "", "Иван", "", "Иванов", "", each followed by a space, and the
    // surplus spaces fall away in collapsedBlanks().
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

bool isTelUri(const std::vector<VcardParameter>& parameters) {
    for (const VcardParameter& p : parameters) {
        if (ascii::equalsNoCase(p.name, "VALUE")) {
            // The first VALUE parameter decides, whatever follows it; a TEL with none is read as
            // text.
            return ascii::equalsNoCase(p.value, "uri");
        }
    }
    return false;
}

bool isTelUri(const VcardProperty& property) {
    return isTelUri(property.parameters);
}

// Lower case for the scripts a name here is written in: Latin, Latin-1,
// Cyrillic with the Kyrgyz letters; "ё" as "е".
char32_t foldedCodePoint(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') {
        return cp + 0x20;
    }
    // 0xD7 is the multiplication sign, which sits among the capitals and has no lower case.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) {
        return cp + 0x20;
    }
    // Must come before the 0x0400 to 0x040F range below, which would turn "Ё" into "ё" instead of
    // "е".
    if (cp == 0x0401 || cp == 0x0451) {
        return 0x0435;
    }
    if (cp >= 0x0410 && cp <= 0x042F) {
        return cp + 0x20;
    }
    if (cp >= 0x0400 && cp <= 0x040F) {
        return cp + 0x50;
    }
    // Here a capital has an even code and its small letter the next one: "Ң" 0x04A2 gives 0x04A3,
    // "Ө" 0x04E8 gives 0x04E9.
    if (((cp >= 0x0460 && cp <= 0x04BF) || (cp >= 0x04D0 && cp <= 0x04FF)) && cp % 2 == 0) {
        return cp + 1;
    }
    // In this stretch the pairs are shifted by one, the capital being odd: 0x04C1 gives 0x04C2.
    if (cp >= 0x04C1 && cp <= 0x04CE && cp % 2 == 1) {
        return cp + 1;
    }
    // A no-break space counts as a blank, so that foldedName() parts and collapses words at it
    // too.
    if (cp == 0xA0) {
        return ' ';
    }
    return cp;
}

bool hasLetter(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Any byte outside ASCII is taken for part of a letter, without decoding it.
        if (b >= 0x80 || (ascii::lower(c) >= 'a' && ascii::lower(c) <= 'z')) {
            return true;
        }
    }
    return false;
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

// The number's reading, read now when it is not known.
const NumberReading& readingOf(ContactNumber& number) {
    // The reading is stored on the number, so later calls cost nothing; the reference returned
    // lives as long as the number does.
    if (!number.reading.known()) {
        number.reading = readNumber(number.text);
    }
    return number.reading;
}

// The TEL line a number is written as, its reading kept on it.
VcardProperty telOf(const ContactNumber& n, bool withReading = true) {
    VcardProperty tel{n.group, "TEL", n.parameters, {}};
    // A URI value is written without text escapes, because contactOf() takes it back without
    // undoing any; it strips the "tel:" that is added here.
    tel.value = isTelUri(tel) ? "tel:" + n.text : escapedTextValue(n.text);
    if (std::string kept = withReading ? keptReading(n.reading, n.text) : std::string();
        !kept.empty()) {
        tel.parameters.push_back({std::string(kNumberReadingParameter), std::move(kept)});
    }
    return tel;
}

// The longest reading keptReading() writes for a text, with its parameter's
// name: a number read later must still give a line the reader takes.
std::size_t keptReadingBound(std::string_view text) {
    // An upper bound, not the exact length: for a text of 12 bytes it gives 2, the parameter name,
    // 51 for the fields and 36 for the text. A text over kLongestNumberText adds nothing.
    constexpr std::size_t kFields = 4 + 20 + 2 + 24 + 1;  // country, national, x, E.164, ~
    return text.size() > kLongestNumberText
               ? 0
               : 2 + kNumberReadingParameter.size() + kFields + 3 * text.size();
}

}  // namespace

// The words are views into `folded`, which must outlive them unchanged. Runs of spaces give no
// empty words.
std::vector<std::string_view> nameWords(std::string_view folded) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < folded.size()) {
        const std::size_t end = std::min(folded.find(' ', start), folded.size());
        if (end > start) {
            out.push_back(folded.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// Takes the number as non-const because an unread one is read here and keeps its reading.
std::string numberKeyOf(ContactNumber& number) {
    return numberKey(readingOf(number), number.text);
}

Recipient ContactNumber::recipient() const {
    // A const call cannot store a reading, so an unread number has its text read anew each time
    // this is asked.
    return reading.known() ? recipientOf(reading) : recipientOf(text);
}

void readNumbersOf(std::vector<Contact>& contacts, const std::vector<Contact>& readFrom) {
    // A book read back has its readings: nothing to look up.
    if (std::all_of(contacts.begin(), contacts.end(), [](const Contact& contact) {
            return std::all_of(contact.numbers.begin(), contact.numbers.end(),
                               [](const ContactNumber& n) { return n.reading.known(); });
        })) {
        return;
    }
    // Marks a number whose reading is already in `known`; no index into `texts` can reach this
    // value.
    constexpr std::size_t kKnown = static_cast<std::size_t>(-1);
    // The keys are views of the numbers' texts and the values point at readings in the lists, so
    // neither list may grow or lose a text before the end. The last loop writes only to unread
    // numbers, which no pointer here refers to.
    std::unordered_map<std::string_view, const NumberReading*> known;
    std::vector<std::string_view> texts;
    for (const std::vector<Contact>* list :
         {&readFrom, static_cast<const std::vector<Contact>*>(&contacts)}) {
        for (const Contact& contact : *list) {
            for (const ContactNumber& n : contact.numbers) {
                if (n.reading.known()) {
                    // The first reading of a text stays, so `readFrom` goes before the contacts'
                    // own.
                    known.emplace(n.text, &n.reading);
                }
            }
        }
    }
    // Each unread number's text, once; where each number finds its reading.
    std::unordered_map<std::string_view, std::size_t> unread;
    // One entry for each unread number, in the order met. Unread texts A, B, A give texts {A, B}
    // and places {0, 1, 0}, so A is looked up once and used twice.
    std::vector<std::size_t> places;
    for (const Contact& contact : contacts) {
        for (const ContactNumber& n : contact.numbers) {
            if (n.reading.known()) {
                continue;
            }
            if (const auto it = known.find(n.text); it != known.end()) {
                places.push_back(kKnown);
                continue;
            }
            const auto [it, added] = unread.emplace(n.text, texts.size());
            if (added) {
                texts.push_back(n.text);
            }
            places.push_back(it->second);
        }
    }
    const std::vector<NumberReading> readings = readNumbers(texts);
    std::size_t next = 0;
    for (Contact& contact : contacts) {
        for (ContactNumber& n : contact.numbers) {
            if (n.reading.known()) {
                continue;
            }
            // Works only because this loop visits the same unread numbers in the same order as the
            // one that filled `places`; a different skip rule in either would hand numbers each
            // other's readings.
            const std::size_t place = places[next++];
            n.reading = place == kKnown ? *known.find(n.text)->second : readings[place];
        }
    }
}

// Checks nothing: an empty name or a text that is no number goes through, so contactEntryFault()
// is the place to ask first. The number is left unread.
Contact makeContact(std::string_view name, std::string_view number) {
    Contact contact;
    contact.name = collapsedBlanks(name);
    contact.numbers.push_back({std::string(ascii::trimBlanks(number)), {}, {}});
    return contact;
}

// Empties the card as it goes, moving each property to the name, a number or the contact's
// properties. The name comes from the first FN that is not blank, else from an N, else from the
// first number; a card with none of these gives an empty name.
Contact contactOf(VcardCard&& card) {
    Contact contact;
    // The N properties, whose name counts only for a card no FN names.
    std::vector<std::size_t> ns;
    bool named = false;
    for (VcardProperty& p : card.properties) {
        // A line kept as it came is not interpreted, even when it is called FN or TEL.
        if (p.verbatim) {
            contact.properties.push_back(std::move(p));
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
                contact.nameGroup = std::move(p.group);
                contact.nameParameters = std::move(p.parameters);
                continue;
            }
            // A second FN, in another language, is kept.
        } else if (p.name == "TEL" && !ascii::trimBlanks(p.value).empty()) {
            // An empty TEL is no number; it is kept as it is.
            ContactNumber number;
            // Asked before the parameters are moved away below, since the answer is in them.
            if (isTelUri(p)) {
                std::string_view uri = p.value;
                if (uri.size() >= 4 && ascii::equalsNoCase(uri.substr(0, 4), "tel:")) {
                    uri.remove_prefix(4);
                }
                number.text = std::string(uri);
            } else {
                number.text = unescaped(p.value);
            }
            number.group = std::move(p.group);
            number.parameters = std::move(p.parameters);
            // The reading kept with it is Textrel's own, and holds only for
            // the text it was read from.
            const auto kept = std::find_if(
                number.parameters.begin(), number.parameters.end(),
                [](const VcardParameter& q) { return q.name == kNumberReadingParameter; });
            if (kept != number.parameters.end()) {
                if (const std::optional<NumberReading> reading =
                        readingFromKept(kept->value, number.text)) {
                    number.reading = *reading;
                }
                // Removed even when the kept reading was refused, so that telOf() does not write a
                // stale one beside the new.
                number.parameters.erase(kept);
            }
            contact.numbers.push_back(std::move(number));
            continue;
        } else if (p.name == "N" && !named) {
            // The index the N is about to get in the contact's properties. An index stays right
            // while the vector grows, where a pointer would not.
            ns.push_back(contact.properties.size());
        }
        contact.properties.push_back(std::move(p));
    }
    // Tries each N until one gives a name. An N that came before the FN is listed too, but the
    // name is then set and the loop does not run.
    for (std::size_t k = 0; contact.name.empty() && k < ns.size(); ++k) {
        contact.name = nameFromN(contact.properties[ns[k]].value);
    }
    if (contact.name.empty() && !contact.numbers.empty()) {
        contact.name = collapsedBlanks(contact.numbers.front().text);
    }
    return contact;
}

Contact contactOf(const VcardCard& card) {
    // Works on a copy, so the caller's card stays whole.
    return contactOf(VcardCard(card));
}

// The order is fixed: FN, the numbers, then the rest, whatever the order in the card read. A
// contact named from its N is written with an FN of that name and keeps the N among its
// properties.
VcardCard cardOf(const Contact& contact) {
    VcardCard card;
    card.version = "4.0";
    card.properties.reserve(contact.numbers.size() + contact.properties.size() + 1);
    card.properties.push_back(
        {contact.nameGroup, "FN", contact.nameParameters, escapedTextValue(contact.name)});
    for (const ContactNumber& n : contact.numbers) {
        card.properties.push_back(telOf(n));
    }
    card.properties.insert(card.properties.end(), contact.properties.begin(),
                           contact.properties.end());
    return card;
}

// The first sendable number in the contact's order, or null when there is none. The pointer is
// into the contact and holds until its numbers change.
const ContactNumber* sendableNumber(const Contact& contact) {
    for (const ContactNumber& n : contact.numbers) {
        if (n.recipient().sendable) {
            return &n;
        }
    }
    return nullptr;
}

// The form in which names are compared and searched: "  ЁЛКА   Ош " becomes "елка ош". A name of
// blanks alone gives an empty string, which nameFault() relies on.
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

std::string digitsOf(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (ascii::isDigit(c)) {
            digits += c;
        }
    }
    return digits;
}

ContactFilter::ContactFilter(std::string_view filter) : m_folded(foldedName(filter)) {
    // The words are views into m_folded, so m_folded must not change once they are taken.
    m_words = nameWords(m_folded);
    // Digits are searched only for a filter without letters: "+996 (555)" gives "996555", while
    // "дом 2" leaves m_digits empty and so does not bring up every number with a 2 in it.
    if (!m_folded.empty() && !hasLetter(m_folded)) {
        m_digits = digitsOf(m_folded);
    }
}

// Every word of the filter must begin some word of the name, in any order: "ив пет" matches "петр
// иванов". The name must be folded already. A filter with no words matches.
bool ContactFilter::matchesFoldedName(std::string_view folded) const {
    for (const std::string_view word : m_words) {
        bool found = false;
        for (std::size_t start = 0; start < folded.size() && !found;) {
            const std::size_t end = std::min(folded.find(' ', start), folded.size());
            found = folded.substr(start, end - start).starts_with(word);
            start = end + 1;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

bool ContactFilter::matchesDigits(std::string_view digits) const {
    // The empty case is refused first, because an empty string is found in any other and would
    // match every number.
    return !m_digits.empty() && digits.find(m_digits) != std::string_view::npos;
}

bool ContactFilter::matchesNumber(std::string_view numberText) const {
    return !m_digits.empty() && matchesDigits(digitsOf(numberText));
}

bool contactMatches(const Contact& contact, std::string_view filter) {
    const ContactFilter matcher(filter);
    if (matcher.matchesEveryone()) {
        return true;
    }
    for (const ContactNumber& n : contact.numbers) {
        if (matcher.matchesNumber(n.text)) {
            return true;
        }
    }
    return matcher.matchesFoldedName(foldedName(contact.name));
}

std::string joinedNames(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // Looks only among the names before this one, so the first of equal names is kept in its
        // place.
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
        // The UTF-8 check above guarantees a code point at each step; without it this could read
        // an empty optional.
        const char32_t cp = *step.codePoint;
        // A tab is a blank, made a space with the others.
        if ((cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp < 0xA0)) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            std::string code = "U+00";
            // Two hex digits are enough, as the signs refused are all below 0xA0: 0x1B gives
            // "U+001B".
            code += kHex[(cp >> 4) & 15];
            code += kHex[cp & 15];
            return fill(_("в имени контакта управляющий знак %1"), {code});
        }
    }
    return {};
}

std::string numberFault(std::string_view number) {
    // Blanks around the number are forgiven, as makeContact() trims them, but the message shows
    // the text as given.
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
    if (vcardLineLength({}, "FN", {}, escapedLength(contact.name)) > kVcardLineLimit) {
        return false;
    }
    for (const ContactNumber& n : contact.numbers) {
        // As written once it is read, whether it is yet or not.
        const std::size_t value =
            isTelUri(n.parameters) ? 4 + n.text.size() : escapedLength(n.text);
        if (vcardLineLength(n.group, "TEL", n.parameters, value) + keptReadingBound(n.text) >
            kVcardLineLimit) {
            return false;
        }
    }
    // A line kept as it came is written back so, and read back as kept again.
    return std::all_of(
        contact.properties.begin(), contact.properties.end(),
        [](const VcardProperty& p) { return p.verbatim || vcardLineLength(p) <= kVcardLineLimit; });
}

MergeResult mergeContact(std::vector<Contact>& contacts, Contact contact) {
    // Indexes the whole list for a single contact; to merge many, keep one ContactMerger and call
    // merge() on it.
    return ContactMerger(contacts).merge(std::move(contact));
}

namespace {

// The view is into the contact's property, so callers copy it before the contact is moved or its
// properties grow.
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
                           // For a property held at most once the name alone is enough: a card's
                           // other BDAY counts as present, so the contact's own stays and the
                           // merge reports no change for it.
                           return q == p || (singleValued(p.name) && q.name == p.name);
                       });
}

}  // namespace

ContactMerger::ContactMerger(std::vector<Contact>& contacts, std::size_t more)
    : m_contacts(contacts) {
    m_keys.reserve(contacts.size() + more);
    m_byName.reserve(contacts.size() + more);
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        // One slot for each number, all empty: m_keys runs parallel to the contacts, and a key is
        // worked out only when a comparison needs it.
        m_keys.emplace_back(contacts[k].numbers.size());
        index(k);
    }
}

// A merge never changes a contact's name, so its place under the folded name stays right. Indexes
// are added in rising order, which makes the earliest contact of a name the first one tried.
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
    // No value means not worked out yet; an empty string means worked out, and the number has no
    // key.
    if (!keys[i]) {
        keys[i] = numberKeyOf(m_contacts[k].numbers[i]);
    }
    return *keys[i];
}

// `key` belongs to the caller and is kept between calls, so a card's number is read at most once
// however many contacts it is compared with.
bool ContactMerger::hasNumber(std::size_t k, ContactNumber& number,
                              std::optional<std::string>& key) {
    const std::vector<ContactNumber>& numbers = m_contacts[k].numbers;
    for (const ContactNumber& n : numbers) {
        if (n.text == number.text) {
            return true;  // as written: nothing to read
        }
    }
    if (!key) {
        key = numberKeyOf(number);
    }
    // Numbers without a key are equal only when written alike; otherwise any two of them would
    // pass for the same number.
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

// Names are not compared, and a card with no numbers and no properties is held by any contact.
bool ContactMerger::holdsWhole(std::size_t k, Contact& card,
                               std::vector<std::optional<std::string>>& keys) {
    for (std::size_t i = 0; i < card.numbers.size(); ++i) {
        if (!hasNumber(k, card.numbers[i], keys[i])) {
            return false;
        }
    }
    return std::all_of(card.properties.begin(), card.properties.end(),
                       [&](const VcardProperty& p) { return hasProperty(m_contacts[k], p); });
}

// The numbers must agree both ways. With A and B in the contact, a card of that name with only A
// and a new NOTE does not match here and, if no UID leads to the contact, becomes a contact of its
// own.
bool ContactMerger::sameNumbers(std::size_t k, Contact& card,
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
                    keys[i] = numberKeyOf(card.numbers[i]);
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
        // Added at once, so a later number of the same card is compared with this one too and a
        // repeat is dropped.
        m_contacts[k].numbers.push_back(std::move(card.numbers[i]));
        // Keeps the keys in step with the numbers. Slots opened in between stay without a value
        // and are filled by keyOf() when needed.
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
    // A contact that has just received its first UID must be found by it when the next card is
    // merged.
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
    // A copy, since the contact's properties are moved out further down.
    const std::string uid(uidOf(contact));
    std::optional<std::size_t> byUid;
    if (const auto it = m_byUid.find(uid); !uid.empty() && it != m_byUid.end()) {
        byUid = it->second;
    }
    static const std::vector<std::size_t> kNone;
    const auto named = m_byName.find(name);
    // Refers to the list inside m_byName; it must not be used after index() below, which may add
    // to that same list.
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
    // The UID decides before the name does. Without one, the first contact of the same name with
    // the same numbers takes the card.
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
    // Must come before mergeInto(), which uses m_keys[k].
    m_keys.emplace_back();
    index(k);
    // The numbers go through mergeInto() in a contact without properties, so that its check drops
    // a number the card holds twice; the properties were already moved over whole.
    Contact numbers;
    numbers.numbers = std::move(contact.numbers);
    mergeInto(k, numbers, keys);
    return MergeResult::Added;
}

}  // namespace textrel
