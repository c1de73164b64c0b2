#include "core/contacts/address_book.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/system/posix_file.h"
#include "tests/support/file_support.h"

namespace textrel {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

// The samples differ in charset and line ends, so they are handed to the parser as raw bytes.
// TEXTREL_CONTACTS_DATA has to be defined as the directory that holds them.
std::string fixture(const std::string& name) {
    return readBytes(std::filesystem::path(TEXTREL_CONTACTS_DATA) / name);
}

// END:VCARD follows straight after the extra text, so that text must be whole property lines, each
// with its own CR LF. An empty number still writes a TEL line, which gives a card without a usable
// number.
std::string card(std::string_view name, std::string_view number, std::string_view more = "") {
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:";
    text += name;
    text += "\r\nTEL:";
    text += number;
    text += "\r\n";
    text += more;
    text += "END:VCARD\r\n";
    return text;
}

// Folding trims the ends, squeezes runs of blanks to one and turns ё into е, so names typed
// differently compare equal.
TEST(ContactNames, FoldCaseAndYoAndBlanks) {
    EXPECT_EQ(foldedName("  Фёдор   ИВАНОВ "), "федор иванов");
    EXPECT_EQ(foldedName("Ёлка"), foldedName("елка"));
    // The Kyrgyz letters are only lowered. Unlike ё, they are not mapped to a similar Russian
    // letter, so they still tell names apart.
    EXPECT_EQ(foldedName("ҮСӨН Ңурбек"), "үсөн ңурбек");
    EXPECT_EQ(foldedName("Anna SMITH"), "anna smith");
}

struct FilterCase {
    const char* filter;
    bool matches;
};

class ContactFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(ContactFilter, MatchesByWordStartsOrDigits) {
    Contact contact = makeContact("Фёдор Иванов", "+996 543 123456");
    // A second number lets the digit filters show that the search does not stop at the first one.
    contact.numbers.push_back({"0555 777888", {}, {}});
    EXPECT_EQ(contactMatches(contact, GetParam().filter), GetParam().matches) << GetParam().filter;
}

// Words of a filter may come in either order, but each must start a word of the name: "ив фё"
// matches, while "дор" sits inside a word and does not. Digits are looser: "1234" is found in the
// middle of 123456, and the blank in "777 888" is ignored. An empty filter lets the contact
// through.
INSTANTIATE_TEST_SUITE_P(Filters, ContactFilter,
                         testing::Values(FilterCase{"", true}, FilterCase{"фед", true},
                                         FilterCase{"ИВ", true}, FilterCase{"ив фё", true},
                                         FilterCase{"дор", false}, FilterCase{"петр", false},
                                         FilterCase{"1234", true}, FilterCase{"777 888", true},
                                         FilterCase{"999", false}));

// The lookup is stricter than the filter, since its result may be acted on. A contact whose whole
// name equals the text wins alone; failing that, whole words count in either order; the start of a
// word does not count. Results are indexes into the vector passed in.
TEST(ContactsNamed, AWholeNameBeatsWholeWordsAndAWordStartNamesNobody) {
    const std::vector<Contact> contacts = {
        makeContact("Иван", "0543 000001"), makeContact("Иван Петров", "0543 000002"),
        makeContact("Иванна", "0543 000003"), makeContact("Пётр Сидоров", "0543 000004")};
    EXPECT_EQ(contactsNamed(contacts, "иван"), (std::vector<std::size_t>{0}));
    EXPECT_EQ(contactsNamed(contacts, "ПЕТРОВ"), (std::vector<std::size_t>{1}));
    EXPECT_EQ(contactsNamed(contacts, "петров иван"), (std::vector<std::size_t>{1}));
    // The last contact's first name folds to exactly this word. The second contact's surname
    // merely begins with it, so index 1 stays out.
    EXPECT_EQ(contactsNamed(contacts, "петр"), (std::vector<std::size_t>{3}));
    EXPECT_TRUE(contactsNamed(contacts, "Ив").empty());
    EXPECT_TRUE(contactsNamed(contacts, "Сидор").empty());
    // A blank text names nobody, whereas an empty filter matches.
    EXPECT_TRUE(contactsNamed(contacts, " ").empty());
}

Contact withProperty(Contact contact, std::string name, std::string value) {
    contact.properties.push_back({{}, std::move(name), {}, std::move(value)});
    return contact;
}

Contact withNumber(Contact contact, std::string number) {
    contact.numbers.push_back({std::move(number), {}, {}});
    return contact;
}

// Two cards are one contact only when they are the same card: the same UID,
// or the same name and the same numbers. A family's phone or an office line
// in two people's cards leaves both, each with her own name and the rest.
struct MergeCase {
    const char* what;
    Contact card;
    MergeResult result;
    std::size_t contacts;  // in the book after it
};

class MergeRule : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeRule, OneContactOnlyForTheSameCard) {
    const Contact ivan = withProperty(
        withProperty(withNumber(makeContact("Иван Петров", "+996 543 123456"), "0555 111222"),
                     "UID", "urn:uuid:ivan"),
        "EMAIL", "ivan@example.kg");
    std::vector<Contact> contacts = {ivan};
    const MergeCase& c = GetParam();
    EXPECT_EQ(mergeContact(contacts, c.card), c.result);
    ASSERT_EQ(contacts.size(), c.contacts);
    // Merged or not, the first keeps its name, numbers' owner and e-mail.
    EXPECT_EQ(contacts[0].name, "Иван Петров");
    EXPECT_EQ(contacts[0].properties[1].value, "ivan@example.kg");
    if (c.contacts == 2) {
        EXPECT_EQ(contacts[1], c.card) << "the second card stays whole";
    }
    // And the same card again changes nothing.
    EXPECT_EQ(mergeContact(contacts, c.card), MergeResult::Unchanged);
    EXPECT_EQ(contacts.size(), c.contacts);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, MergeRule,
    testing::Values(MergeCase{"another person of the same number",
                              withProperty(withProperty(makeContact("Мария Петрова", "0543 123456"),
                                                        "EMAIL", "maria@example.kg"),
                                           "BDAY", "1990-05-01"),
                              MergeResult::Added, 2},
                    MergeCase{"another person of both numbers",
                              withNumber(makeContact("Офис", "+996543123456"), "+996 555 111 222"),
                              MergeResult::Added, 2},
                    MergeCase{"the same name with other numbers",
                              makeContact("Иван Петров", "0557 000111"), MergeResult::Added, 2},
                    MergeCase{"the same name and numbers, written otherwise, with more",
                              withProperty(withNumber(makeContact("ИВАН  петров", "0555111222"),
                                                      "tel:+996-543-123456"),
                                           "NOTE", "сосед"),
                              MergeResult::Merged, 1},
                    MergeCase{
                        "the same UID under another name, with a new number",
                        withProperty(makeContact("Ваня", "0550 333444"), "UID", "urn:uuid:ivan"),
                        MergeResult::Merged, 1},
                    MergeCase{"the same name, a number of it and nothing more",
                              makeContact("Иван Петров", "0543123456"), MergeResult::Unchanged, 1}),
    [](const testing::TestParamInfo<MergeCase>& param) {
        return "Card" + std::to_string(param.index);
    });

TEST(MergeContact, ANumberWrittenTwiceInOneCardIsKeptOnce) {
    std::vector<Contact> contacts;
    const Contact twice = withNumber(makeContact("Иван", "+996 543 123456"), "0543123456");
    EXPECT_EQ(mergeContact(contacts, twice), MergeResult::Added);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].numbers.size(), 1u);
    EXPECT_EQ(mergeContact(contacts, twice), MergeResult::Unchanged);
}

// A UID's card that grows the contact after an equal card went into it: the
// equal card, imported again, is still there whole.
TEST(MergeContact, CardsMergedInAnyOrderChangeNothingTheSecondTime) {
    const std::vector<Contact> cards = {
        withProperty(makeContact("Иван", "0543 000001"), "EMAIL", "a@example.kg"),
        withProperty(makeContact("Иван", "0543 000002"), "UID", "u"),
        withProperty(makeContact("Иван", "0543 000001"), "UID", "u"),
        withProperty(makeContact("Пётр", "0543 000003"), "UID", "u"),
        makeContact("Иван", "0543 000002"),
    };
    std::vector<Contact> contacts = {makeContact("Иван", "0543 000002")};
    ContactMerger first(contacts);
    for (const Contact& card : cards) {
        first.merge(card);
    }
    const std::vector<Contact> once = contacts;
    ContactMerger second(contacts);
    for (const Contact& card : cards) {
        EXPECT_EQ(second.merge(card), MergeResult::Unchanged) << card.name;
    }
    EXPECT_EQ(contacts, once);
}

TEST(RecipientNames, NamesEveryContactOfASharedNumber) {
    const std::vector<Contact> contacts = {
        makeContact("Иван", "+996 543 123456"), makeContact("Мария", "0543 123456"),
        makeContact("Мария", "0543123456"), makeContact("Айгуль", "0555 123456")};
    using Names = std::vector<std::string_view>;
    EXPECT_EQ(RecipientNames(contacts).namesOf(GatewayKind::Fonex, {}, "123456"),
              (Names{"Иван", "Мария"}));
    EXPECT_EQ(contactsFor(contacts, GatewayKind::Fonex, {}, "123456").size(), 3u);
    EXPECT_EQ(joinedNames({"Иван", "Мария", "Мария"}), "Иван, Мария");
}

TEST(RecipientNames, FindsTheContactOfAHistoryRecord) {
    const std::vector<Contact> contacts = {makeContact("Иван", "+996 543 123456"),
                                           makeContact("Айгуль", "0555 123456"),
                                           makeContact("Чужой", "+7 495 1234567")};
    const RecipientNames names(contacts);
    using Names = std::vector<std::string_view>;
    EXPECT_EQ(names.namesOf(GatewayKind::Fonex, "0543", "123456"), Names{"Иван"});
    EXPECT_EQ(names.namesOf(GatewayKind::Megacom, "555", "123456"), Names{"Айгуль"});
    EXPECT_EQ(names.namesOf(GatewayKind::Megacom, "550", "123456"), Names{});
    EXPECT_EQ(contactsFor(contacts, GatewayKind::Megacom, "555", "123456"),
              std::vector<std::size_t>{1});
    EXPECT_TRUE(contactsFor(contacts, GatewayKind::Fonex, "", "654321").empty());
}

// Each test gets a fresh instance. The members are initialised in the order declared, and path
// needs dir while book needs path, so they must not be reordered.
class AddressBookTest : public testing::Test {
protected:
    TempDir dir;
    std::filesystem::path path = dir / "contacts.vcf";
    AddressBook book{path};
};

TEST_F(AddressBookTest, AMissingBookIsEmptyAndTheFirstChangeMakesIt0600) {
    EXPECT_TRUE(book.load().empty());
    const mode_t old = ::umask(0);
    EXPECT_EQ(book.add(makeContact("Иван", "0543 123456")).result, MergeResult::Added);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The number with what libphonenumber said of it, and of which text.
    EXPECT_EQ(readBytes(path),
              "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Иван\r\n"
              "TEL;X-TEXTREL=996-543123456~0543_123456:0543 123456\r\nEND:VCARD\r\n");
    EXPECT_EQ(dir.listing(), "contacts.vcf contacts.vcf.lock");
}

TEST_F(AddressBookTest, AnOldBookKeepsItsModeAndALinkStaysALink) {
    const std::filesystem::path real = dir / "real.vcf";
    writeBytes(real, "");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // The target is relative, so it is resolved from the directory of the link, not from the
    // working directory.
    std::filesystem::create_symlink("real.vcf", path);
    book.add(makeContact("Иван", "0543 123456"));
    // Renaming a new file onto the link's own path would have replaced the link and left the real
    // book stale.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(AddressBook(real).load().size(), 1u);
    // The lock is named after the target, so a book opened through the link and one opened by its
    // real name meet at the same lock.
    EXPECT_TRUE(std::filesystem::exists(dir / "real.vcf.lock"));
}

TEST_F(AddressBookTest, KeepsWhatTextrelDoesNotUseThroughAChange) {
    // Everything Textrel does not read, in the 4.0 form it writes, the
    // number with its reading.
    const std::string kept =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Нурлан\r\n"
        "item1.TEL;TYPE=cell;PREF=1;X-TEXTREL=996-559000111~+996_559_000111:+996 559\r\n"
        "  000111\r\n"
        "item1.X-ABLABEL:mobile\r\n"
        "N:Нурланов;Нурлан;;;\r\n"
        "EMAIL;TYPE=work:n@example.kg\r\n"
        "PHOTO:data:image/png;base64,iVBORw0KGgo=\r\n"
        "NOTE:с запятой\\, и строкой\\nещё\r\n"
        "X-SKYPE;X-SERVICE-TYPE=\"a:b\":nurlan\r\n"
        "END:VCARD\r\n";
    writeBytes(path, kept);
    book.add(makeContact("Иван", "0543 123456"));
    EXPECT_EQ(readBytes(path), kept +
                                   "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Иван\r\n"
                                   "TEL;X-TEXTREL=996-543123456~0543_123456:0543 123456\r\n"
                                   "END:VCARD\r\n");
}

// The book keeps what libphonenumber said of each number with the text it
// was said of: a reading kept for the text is taken as it is, without
// reading the number again, and one that another program left beside a
// number it changed is read again and written anew.
TEST_F(AddressBookTest, AKeptReadingHoldsForItsOwnTextOnly) {
    // Kept for "0543 123456" as if MEGACOM's, which only a reading taken
    // from the file, not from libphonenumber, would say.
    const std::string tel = "TEL;X-TEXTREL=996-555987654~0543_123456:";
    writeBytes(path, "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Kept\r\n" + tel +
                         "0543 123456\r\nEND:VCARD\r\n"
                         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Edited\r\n" +
                         tel + "0550 111222\r\nEND:VCARD\r\n");
    std::vector<Contact> contacts = book.load();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(recipientText(contacts[0].numbers[0].recipient()), "555 987654");
    EXPECT_EQ(recipientText(contacts[1].numbers[0].recipient()), "550 111222");
    // Neither keeps the parameter among its own; a change writes the edited
    // number's reading for its text.
    EXPECT_TRUE(contacts[1].numbers[0].parameters.empty());
    book.add(makeContact("Иван", "0543 777888"));
    std::string written = readBytes(path);
    for (std::size_t fold; (fold = written.find("\r\n ")) != std::string::npos;) {
        written.erase(fold, 3);
    }
    EXPECT_NE(written.find(tel + "0543 123456\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("X-TEXTREL=996-550111222~0550_111222:0550 111222\r\n"),
              std::string::npos)
        << written;
}

// A reading in an imported file is not the book's own: the number is read
// again, whatever the file says it is.
TEST_F(AddressBookTest, AnImportedFilesReadingIsReadAgain) {
    const std::string tel = "TEL;X-TEXTREL=996-555987654~0543_123456:0543 123456\r\n";
    book.import("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Пришлый\r\n" + tel + "END:VCARD\r\n");
    const std::vector<Contact> contacts = book.load();
    ASSERT_EQ(contacts.size(), 1u);
    const Recipient recipient = contacts[0].numbers[0].recipient();
    EXPECT_EQ(recipient.gateway, GatewayKind::Fonex);
    EXPECT_EQ(recipient.number, "123456");
    EXPECT_EQ(readBytes(path).find("996-555987654"), std::string::npos) << readBytes(path);
}

// The history's names read from the cards with its numbers alone are the
// names a reading of the whole book gives, for books of any shape: folded,
// grouped and lower-case TEL lines, quoted-printable ones, URIs, cards the
// book keeps unread, and books the walk hands to the reader whole (an
// AGENT's card, CR line ends, UTF-16), and for a book whose cards cross the
// pieces it is read in.
TEST_F(AddressBookTest, NamesOfSubscribersAreTheWholeBooksNames) {
    const std::vector<Subscriber> subscribers = {
        {GatewayKind::Fonex, "", "123456"},      {GatewayKind::Megacom, "555", "123456"},
        {GatewayKind::Megacom, "550", "654321"}, {GatewayKind::Fonex, "", "000001"},
        {GatewayKind::Fonex, "", "12345a"},
    };
    const std::string folded =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Сложенный\r\nTEL;TYPE=cell;X-A=b:+996 543 1\r\n 23\r\n"
        " 456\r\nEND:VCARD\r\n";
    const std::string shapes =
        card("Иван", "+996 543 123456") + card("Чужой", "0543 999999") +
        card("Мария", "0543123456") + card("Другой", "+7 495 1234567") +
        card("Не тот", "0555 654321") + card("Айгуль", "0550 654321") + folded +
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Группа\r\nitem1.tel;type=CELL:tel:+996-555-123456\r\n"
        "END:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:QP\r\nTEL;ENCODING=QUOTED-PRINTABLE:=2B=39=39=36=35=35=35"
        "=31=32=33=34=35=36\r\nEND:VCARD\r\n" +
        card("Оборван", "0543 000001", "X-BAD;CHARSET=X-NO-SUCH;QUOTED-PRINTABLE:=F0=\r\n") +
        card("Kept", "0543 000001") + card("Иван", "0543 123456") + card("Иван", "+996543123456") +
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Без конца\r\nTEL:0543 000001\r\n";
    const std::string agent =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Boss\r\nTEL:0543 123456\r\nAGENT:\r\nBEGIN:VCARD\r\n"
        "VERSION:2.1\r\nFN:Fred\r\nTEL:0555 123456\r\nEND:VCARD\r\nEND:VCARD\r\n";
    std::string crOnly = shapes;
    for (std::size_t at; (at = crOnly.find("\r\n")) != std::string::npos;) {
        crOnly.replace(at, 2, "\r");
    }
    // One card of CR line ends among CR LF ones.
    const std::string mixed = card("Иван", "0543 777777") +
                              "BEGIN:VCARD\rFN:Скрытый\rTEL:0543 123456\rEND:VCARD\r" +
                              card("Мария", "0543 123456");
    std::string large;
    for (int k = 0; large.size() < 3 * 256 * 1024; ++k) {
        large +=
            card("Контакт " + std::to_string(k), "+996 543 " + std::to_string(100000 + k % 1000),
                 "NOTE:" + std::string(static_cast<std::size_t>(k % 300), 'x') + "\r\n");
    }
    std::u16string wide =
        u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Бакыт\r\nTEL:0543 123456\r\nEND:VCARD\r\n";
    std::string utf16 = "\xFF\xFE";
    for (const char16_t unit : wide) {
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    struct Book {
        std::string bytes;
        bool readWhole;
    };
    for (const auto& [bytes, readWhole] :
         {Book{shapes, false}, Book{agent, true}, Book{crOnly, true}, Book{mixed, true},
          Book{large, false}, Book{utf16, true}, Book{std::string(), false}}) {
        writeBytes(path, bytes);
        const RecipientNames whole(book.read());
        const AddressBook::SubscriberNames found = book.namesOf(subscribers);
        EXPECT_EQ(found.wholeBook, readWhole) << bytes.substr(0, 60);
        const std::vector<std::vector<std::string>>& names = found.names;
        ASSERT_EQ(names.size(), subscribers.size());
        for (std::size_t s = 0; s < subscribers.size(); ++s) {
            const std::vector<std::string_view> expected =
                whole.namesOf(subscribers[s].gateway, subscribers[s].code, subscribers[s].number);
            EXPECT_EQ(names[s], std::vector<std::string>(expected.begin(), expected.end()))
                << bytes.substr(0, 60) << " subscriber " << s;
        }
    }
    // What the names are, for the first book, of its 11 cards with the
    // numbers among 13.
    writeBytes(path, shapes);
    EXPECT_EQ(book.namesOf(subscribers).cardsRead, 11u);
    EXPECT_EQ(book.namesOf(subscribers).names,
              (std::vector<std::vector<std::string>>{
                  {"Иван", "Мария", "Сложенный"}, {"Группа", "QP"}, {"Айгуль"}, {"Kept"}, {}}));
}

// The book read into the compact list, in pieces of the file, holds what
// the whole file parsed at once holds: each contact, its name, its numbers,
// and the card it is read back from; whatever the line ends, the encoding,
// and where the pieces cut.
TEST_F(AddressBookTest, TheListReadInPiecesIsTheBookParsedWhole) {
    std::string large;
    for (int k = 0; large.size() < 3 * 64 * 1024 + 5000; ++k) {
        large += card("Контакт " + std::to_string(k), "0543 " + std::to_string(100000 + k),
                      k % 97 == 0 ? "NOTE:" + std::string(70000, 'n') + "\r\n"
                                  : "TEL;TYPE=work:0555 " + std::to_string(200000 + k) + "\r\n");
    }
    const std::string qp =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=98=D0=B2=\r\n"
        "=D0=B0=D0=BD;;;;\r\nTEL;CELL:0543 123456\r\nEND:VCARD\r\n";
    std::string crOnly = large.substr(0, 70000) + card("Последний", "0550 654321");
    for (std::size_t at; (at = crOnly.find("\r\n")) != std::string::npos;) {
        crOnly.replace(at, 2, "\r");
    }
    std::u16string wide =
        u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Бакыт\r\nTEL:0543 123456\r\n"
        u"TEL:+7 495 1234567\r\nEND:VCARD\r\n";
    std::string utf16 = "\xFF\xFE";
    for (const char16_t unit : wide) {
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    for (const std::string& bytes :
         {large, qp + large + "BEGIN:VCARD\r\nFN:Без конца\r\nTEL:0543 000001\r\n", crOnly, utf16,
          "\xEF\xBB\xBF" + card("С меткой", "0543 111111") + qp}) {
        SCOPED_TRACE(bytes.substr(0, 40));
        writeBytes(path, bytes);
        const std::vector<Contact> whole = book.load();
        const ContactList list = book.read(AddressBook::KeepCards::Yes);
        ASSERT_EQ(list.size(), whole.size());
        ASSERT_FALSE(whole.empty());
        for (std::size_t k = 0; k < whole.size(); ++k) {
            EXPECT_EQ(list.name(k), whole[k].name) << k;
            std::vector<std::string> texts;
            for (const ContactList::Number& number : list.numbers(k)) {
                texts.emplace_back(list.text(number));
            }
            std::vector<std::string> wholeTexts;
            for (const ContactNumber& number : whole[k].numbers) {
                wholeTexts.push_back(number.text);
            }
            EXPECT_EQ(texts, wholeTexts) << k;
            EXPECT_EQ(list.contact(k), whole[k]) << k;
        }
    }
}

TEST_F(AddressBookTest, WritesBackCardsItCannotReadAsTheyWere) {
    // A card that does not end, and one with a line that could not be
    // written back alone: its "=" would join the line after it.
    for (const std::string broken :
         {"BEGIN:VCARD\r\nFN:Lost\r\nTEL:1\r\n",
          "BEGIN:VCARD\r\nFN:x\r\nTEL:1\r\nNOTE;CHARSET=X-NO-SUCH;QUOTED-PRINTABLE:=F0=\r\n"
          "END:VCARD\r\n"}) {
        writeBytes(path, broken);
        EXPECT_TRUE(book.load().empty());
        book.add(makeContact("Иван", "0543 123456"));
        const std::string after = readBytes(path);
        EXPECT_NE(after.find(broken), std::string::npos) << after;
        EXPECT_EQ(book.load().size(), 1u);
    }
}

TEST_F(AddressBookTest, KeepsALineItCannotReadByteForByteThroughAChange) {
    // Lines whose bytes read the same wherever they stand in a card.
    const std::string lines =
        "X-NOKIA;CHARSET=X-NO-SUCH:\xF0\xD2\r\n"
        "FBURL:http://example.com/\afb\r\n"
        "NOTE:a\x01\r\n folded\r\n";
    writeBytes(path, "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Нурлан\r\nTEL:+996 559 000111\r\n" + lines +
                         "END:VCARD\r\n");
    ASSERT_EQ(book.load().size(), 1u);
    book.add(makeContact("Иван", "0543 123456"));
    const std::string after = readBytes(path);
    // After the number, which now holds its reading.
    EXPECT_NE(after.find("~+996_559_000111:+996 559 000111\r\n" + lines + "END:VCARD\r\n"),
              std::string::npos)
        << after;
    EXPECT_EQ(book.load().size(), 2u);

    // An import keeps them too, and the next import of the file changes nothing.
    const std::string card =
        "BEGIN:VCARD\r\nFN:Айбек\r\nTEL:0555 111222\r\n" + lines + "END:VCARD\r\n";
    const ImportReport report = book.import(card);
    EXPECT_EQ(report.added, 1u);
    ASSERT_EQ(report.skippedLines.size(), 3u);
    EXPECT_EQ(report.skippedLines[0].name, "Айбек");
    EXPECT_EQ(report.skippedLines[0].line, 4u);
    EXPECT_TRUE(report.skippedLines[0].kept);
    // Both cards end with them, as they came.
    const std::string written = readBytes(path);
    const std::size_t first = written.find(lines + "END:VCARD\r\n");
    ASSERT_NE(first, std::string::npos) << written;
    EXPECT_NE(written.find(lines + "END:VCARD\r\n", first + 1), std::string::npos) << written;
    EXPECT_EQ(book.import(card).unchanged, 1u);
}

TEST_F(AddressBookTest, AnImportThatWouldTakeNothingIsRefusedAndWritesNothing) {
    struct Case {
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"no cards here\r\n", "нет карточек vCard"},
        {"BEGIN:VCARD\r\nFN:Без номера\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Обрыв\r\nTEL:1\r\n",
         "нет ни одного контакта (карточка 1 «Без номера»: в карточке нет номера телефона; "
         "карточка 2 «Обрыв»: карточка не закончена строкой END:VCARD)"},
    };
    for (const Case& c : cases) {
        try {
            book.import(c.bytes);
            ADD_FAILURE() << "imported: " << c.reason;
        } catch (const ImportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(AddressBookTest, ImportTwiceChangesNothingTheSecondTime) {
    // The five samples hold six usable cards, and the one without a number comes last. Skipped
    // cards are numbered from 1 across the whole input, hence 7.
    std::string file = fixture("android_21_qp.vcf") + fixture("nokia_21_cp1251.vcf") +
                       fixture("google_30.vcf") + fixture("apple_30.vcf") + fixture("v40_uri.vcf") +
                       card("Без номера", "", "");
    const ImportReport first = book.import(file);
    EXPECT_EQ(first.added, 6u);
    EXPECT_EQ(first.merged, 0u);
    ASSERT_EQ(first.skipped.size(), 1u);
    EXPECT_EQ(first.skipped[0].card, 7u);
    EXPECT_EQ(first.skipped[0].name, "Без номера");
    const std::string written = readBytes(path);

    // Equal bytes alone could not tell an untouched file from one replaced with the same content,
    // so the inode is noted before the second import.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const ImportReport second = book.import(file);
    EXPECT_EQ(second.added, 0u);
    EXPECT_EQ(second.merged, 0u);
    EXPECT_EQ(second.unchanged, 6u);
    EXPECT_EQ(readBytes(path), written);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not even rewritten

    // The book read back is what was imported.
    const std::vector<Contact> contacts = book.load();
    ASSERT_EQ(contacts.size(), 6u);
    EXPECT_EQ(contacts[0].name, "Иван Петров");
    EXPECT_EQ(writeContacts(contacts), written);
}

TEST_F(AddressBookTest, ImportMergesTheSameCardAndKeepsTwoPeopleOfOneNumber) {
    book.add(makeContact("Иван", "+996 543 123456"));
    const ImportReport report =
        book.import(card("иван", "0543123456", "EMAIL:ivan@example.kg\r\n") +
                    card("Иван", "tel:+996-543-123456") +
                    card("Мария", "0543 123456", "EMAIL:maria@example.kg\r\nBDAY:19900501\r\n"));
    EXPECT_EQ(report.added, 1u);
    EXPECT_EQ(report.merged, 1u);
    EXPECT_EQ(report.unchanged, 1u);
    const std::vector<Contact> contacts = book.load();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].name, "Иван");
    ASSERT_EQ(contacts[0].properties.size(), 1u);
    EXPECT_EQ(contacts[0].properties[0].value, "ivan@example.kg");
    // The second person keeps her name, e-mail and birthday.
    EXPECT_EQ(contacts[1].name, "Мария");
    ASSERT_EQ(contacts[1].properties.size(), 2u);
    EXPECT_EQ(contacts[1].properties[0].value, "maria@example.kg");
    EXPECT_EQ(contacts[1].properties[1].value, "19900501");
}

// What add and edit tell their caller, so that both programs can say it.
TEST_F(AddressBookTest, AddAndEditSayWhoElseHasTheNumberAndWhatTheyJoined) {
    book.add(makeContact("Иван", "+996 543 123456"));
    ContactSaved saved = book.add(makeContact("Мария", "0543 123456"));
    EXPECT_EQ(saved.result, MergeResult::Added);
    EXPECT_EQ(saved.sharing, std::vector<std::string>{"Иван"});
    saved = book.add(makeContact("ИВАН", "0543123456"));
    EXPECT_EQ(saved.result, MergeResult::Unchanged);
    EXPECT_EQ(saved.sameAs, "Иван");
    EXPECT_EQ(saved.sharing, std::vector<std::string>{"Мария"});
    EXPECT_EQ(book.load().size(), 2u);

    // Renamed to the other's name, Мария is Иван's card: one contact.
    const Contact maria = book.load()[1];
    Contact renamed = maria;
    renamed.name = "Иван";
    saved = book.edit(maria, renamed);
    EXPECT_TRUE(saved.found);
    EXPECT_EQ(saved.result, MergeResult::Merged);
    EXPECT_EQ(saved.sameAs, "Иван");
    EXPECT_EQ(book.load().size(), 1u);

    // A plain edit to a number another contact has keeps both.
    book.add(makeContact("Офис", "0555 000111"));
    const Contact office = book.load()[1];
    Contact moved = office;
    moved.numbers[0].text = "0543 123456";
    saved = book.edit(office, moved);
    EXPECT_EQ(saved.result, MergeResult::Added);
    EXPECT_EQ(saved.sharing, std::vector<std::string>{"Иван"});
    EXPECT_EQ(book.load().size(), 2u);
}

TEST_F(AddressBookTest, RemoveTakesOneOfTwoCardsWrittenAlike) {
    const std::string twice = card("Иван", "0543 123456") + card("Иван", "0543 123456");
    writeBytes(path, twice);
    ASSERT_EQ(book.load().size(), 2u);
    EXPECT_TRUE(book.remove(book.load()[0]));
    EXPECT_EQ(book.load().size(), 1u);
}

TEST_F(AddressBookTest, EditAndRemoveFindTheirContactByWhatItWas) {
    const Contact ivan = makeContact("Иван", "0543 123456");
    book.add(ivan);
    book.add(makeContact("Айгуль", "0555 123456"));
    Contact renamed = ivan;
    renamed.name = "Иван Петров";
    EXPECT_TRUE(book.edit(ivan, renamed).found);
    EXPECT_FALSE(book.edit(ivan, renamed).found);  // gone meanwhile
    EXPECT_EQ(book.load()[0].name, "Иван Петров");
    EXPECT_FALSE(book.remove(ivan));
    EXPECT_TRUE(book.remove(renamed));
    ASSERT_EQ(book.load().size(), 1u);

    book.add(makeContact("Айгуль", "0555 000000"));
    EXPECT_EQ(book.removeNamed("айгуль").size(), 2u);  // two: neither removed
    EXPECT_EQ(book.load().size(), 2u);
    EXPECT_EQ(book.removeNamed("+996 555 000000").size(), 1u);
    ASSERT_EQ(book.load().size(), 1u);
    EXPECT_EQ(book.load()[0].numbers[0].text, "0555 123456");
    EXPECT_TRUE(book.removeNamed("Нет такого").empty());
}

TEST_F(AddressBookTest, TwoProcessesChangingAtOnceLoseNothing) {
    constexpr int kEach = 30;
    // Returns the body of one child. The inner lambda copies base because it outlives this call,
    // and it reads kEach without a capture since that is a constant expression.
    const auto adder = [&](int base) {
        return [this, base] {
            AddressBook mine(path);
            for (int i = 0; i < kEach; ++i) {
                // The ranges 100000 to 100029 and 100500 to 100529 do not overlap. A shared number
                // would merge and make the final count fall short of 60 without a lost write.
                const std::string number = "0543 " + std::to_string(100000 + base + i);
                mine.add(makeContact("Контакт " + std::to_string(base + i), number));
            }
            return 0;
        };
    };
    // Both children are started before either is waited for, so that their changes can overlap. If
    // each read the book before the other's write, the later write would drop a contact.
    const pid_t first = test::startChild(adder(0));
    const pid_t second = test::startChild(adder(500));
    EXPECT_EQ(test::waitChild(first), 0);
    EXPECT_EQ(test::waitChild(second), 0);
    EXPECT_EQ(book.load().size(), 2u * kEach);
}

TEST_F(AddressBookTest, ABookOverTheLimitIsAnErrorNotAnEmptyBook) {
    writeBytes(path, std::string(kBookLimit + 1, '\n'));
    EXPECT_THROW(book.load(), FileError);
    EXPECT_THROW(book.add(makeContact("Иван", "0543 123456")), FileError);
    EXPECT_EQ(std::filesystem::file_size(path), kBookLimit + 1);
}

// A card of a photo as phones export it: the photo's base64, folded.
std::string photoCard(int k, std::size_t photoBytes) {
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Контакт " + std::to_string(k) +
                       "\r\nTEL:0543 " + std::to_string(100000 + k) +
                       "\r\nPHOTO;ENCODING=b;TYPE=JPEG:";
    for (std::size_t done = 0; done < photoBytes; done += 74) {
        text += std::string(std::min<std::size_t>(74, photoBytes - done), 'Q') + "\r\n ";
    }
    return text + "\r\nEND:VCARD\r\n";
}

// Two phone exports with photos make a book over the import's 20 MiB, which
// every command reads again.
TEST_F(AddressBookTest, TwoImportsMakeABookThatReadsAgain) {
    constexpr std::size_t kPhoto = 256 * 1024;
    std::string exports[2];
    for (int k = 0; k < 80; ++k) {
        exports[k % 2] += photoCard(k, kPhoto);
    }
    for (const std::string& file : exports) {
        ASSERT_LT(file.size(), kImportLimit);
        EXPECT_EQ(book.import(file).added, 40u);
    }
    ASSERT_GT(std::filesystem::file_size(path), kImportLimit);
    EXPECT_EQ(book.load().size(), 80u);
}

// An import that would take the book past what it reads is refused before
// anything is written. The book here is mostly cards Textrel keeps as they
// were (lines over 1 MiB), which cost its reading little.
TEST_F(AddressBookTest, AnImportThatWouldMakeTheBookUnreadableIsRefused) {
    const std::string longCard =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Длинный\r\nNOTE:" + std::string(2 * 1024 * 1024, 'n') +
        "\r\nEND:VCARD\r\n";
    std::string kept;
    while (kept.size() + longCard.size() < kBookLimit - 512 * 1024) {
        kept += longCard;
    }
    writeBytes(path, kept);
    book.add(makeContact("Иван", "0543 123456"));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_LE(static_cast<std::size_t>(before.st_size), kBookLimit);

    std::string more;
    for (int k = 0; more.size() < kBookLimit - static_cast<std::size_t>(before.st_size) + 65536;
         ++k) {
        more += photoCard(k, 512 * 1024);
    }
    try {
        book.import(more);
        FAIL() << "imported";
    } catch (const BookTooLarge& e) {
        EXPECT_NE(std::string(e.what()).find("больше 64 МиБ"), std::string::npos) << e.what();
    }
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced
    EXPECT_EQ(after.st_size, before.st_size);
    // The long cards, their notes kept as they came, and Иван.
    EXPECT_EQ(book.load().size(), kept.size() / longCard.size() + 1);
}

TEST(ReadImportFile, RefusesAFileOverTwentyMebibytes) {
    TempDir dir;
    const std::filesystem::path big = dir / "big.vcf";
    writeBytes(big, std::string(kImportLimit + 1, 'x'));
    // The message is checked as well as the type, so the exception is caught by hand. FAIL records
    // the failure and leaves the test if nothing is thrown.
    try {
        readImportFile(big);
        FAIL() << "read";
    } catch (const ImportError& e) {
        EXPECT_NE(std::string(e.what()).find("больше 20 МиБ"), std::string::npos) << e.what();
    }
    // The limit itself is still accepted. The bytes are no vCard, which shows that reading does
    // not parse.
    writeBytes(big, std::string(kImportLimit, 'x'));
    EXPECT_EQ(readImportFile(big).size(), kImportLimit);
    EXPECT_THROW(readImportFile(dir / "missing.vcf"), ImportError);
    EXPECT_THROW(readImportFile(dir.path()), ImportError);
}

// The window's import of a FIFO, with no writer: refused at once, where the
// open waited for a writer that never came.
TEST(ReadImportFile, TheWindowsImportRefusesAFifoWithoutWaiting) {
    TempDir dir;
    const std::filesystem::path fifo = dir / "contacts.vcf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // In a child, so that the old wait ends with it rather than the test.
    const int status = test::runInChild([&] {
        ::alarm(5);
        try {
            readImportFile(fifo, ImportSource::RegularFile);
        } catch (const ImportError& e) {
            return std::string(e.what()).find("не обычный файл") != std::string::npos ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(status, 0);
    writeBytes(dir / "a.vcf", card("Иван", "0543 123456"));
    EXPECT_EQ(readImportFile(dir / "a.vcf", ImportSource::RegularFile),
              card("Иван", "0543 123456"));
}

}  // namespace
}  // namespace textrel
