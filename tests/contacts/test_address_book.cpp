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

std::string fixture(const std::string& name) {
    return readBytes(std::filesystem::path(TEXTREL_CONTACTS_DATA) / name);
}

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

TEST(ContactNames, FoldCaseAndYoAndBlanks) {
    EXPECT_EQ(foldedName("  Фёдор   ИВАНОВ "), "федор иванов");
    EXPECT_EQ(foldedName("Ёлка"), foldedName("елка"));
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
    contact.numbers.push_back({"0555 777888", {}, {}});
    EXPECT_EQ(contactMatches(contact, GetParam().filter), GetParam().matches) << GetParam().filter;
}

INSTANTIATE_TEST_SUITE_P(Filters, ContactFilter,
                         testing::Values(FilterCase{"", true}, FilterCase{"фед", true},
                                         FilterCase{"ИВ", true}, FilterCase{"ив фё", true},
                                         FilterCase{"дор", false}, FilterCase{"петр", false},
                                         FilterCase{"1234", true}, FilterCase{"777 888", true},
                                         FilterCase{"999", false}));

TEST(ContactsNamed, AWholeNameBeatsWholeWordsAndAWordStartNamesNobody) {
    const std::vector<Contact> contacts = {
        makeContact("Иван", "0543 000001"), makeContact("Иван Петров", "0543 000002"),
        makeContact("Иванна", "0543 000003"), makeContact("Пётр Сидоров", "0543 000004")};
    EXPECT_EQ(contactsNamed(contacts, "иван"), (std::vector<std::size_t>{0}));
    EXPECT_EQ(contactsNamed(contacts, "ПЕТРОВ"), (std::vector<std::size_t>{1}));
    EXPECT_EQ(contactsNamed(contacts, "петров иван"), (std::vector<std::size_t>{1}));
    EXPECT_EQ(contactsNamed(contacts, "петр"), (std::vector<std::size_t>{3}));
    EXPECT_TRUE(contactsNamed(contacts, "Ив").empty());
    EXPECT_TRUE(contactsNamed(contacts, "Сидор").empty());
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
              std::vector<const Contact*>{&contacts[1]});
    EXPECT_TRUE(contactsFor(contacts, GatewayKind::Fonex, "", "654321").empty());
}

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
    EXPECT_EQ(readBytes(path),
              "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Иван\r\nTEL:0543 123456\r\nEND:VCARD\r\n");
    EXPECT_EQ(dir.listing(), "contacts.vcf contacts.vcf.lock");
}

TEST_F(AddressBookTest, AnOldBookKeepsItsModeAndALinkStaysALink) {
    const std::filesystem::path real = dir / "real.vcf";
    writeBytes(real, "");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    std::filesystem::create_symlink("real.vcf", path);
    book.add(makeContact("Иван", "0543 123456"));
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(AddressBook(real).load().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir / "real.vcf.lock"));
}

TEST_F(AddressBookTest, KeepsWhatTextrelDoesNotUseThroughAChange) {
    // Everything Textrel does not read, in the 4.0 form it writes.
    const std::string kept =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Нурлан\r\n"
        "item1.TEL;TYPE=cell;PREF=1:+996 559 000111\r\n"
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
                                   "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Иван\r\nTEL:0543 "
                                   "123456\r\nEND:VCARD\r\n");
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
    EXPECT_NE(after.find("TEL:+996 559 000111\r\n" + lines + "END:VCARD\r\n"), std::string::npos)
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
    EXPECT_NE(readBytes(path).find("TEL:0555 111222\r\n" + lines), std::string::npos);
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
    const auto adder = [&](int base) {
        return [this, base] {
            AddressBook mine(path);
            for (int i = 0; i < kEach; ++i) {
                const std::string number = "0543 " + std::to_string(100000 + base + i);
                mine.add(makeContact("Контакт " + std::to_string(base + i), number));
            }
            return 0;
        };
    };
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
    try {
        readImportFile(big);
        FAIL() << "read";
    } catch (const ImportError& e) {
        EXPECT_NE(std::string(e.what()).find("больше 20 МиБ"), std::string::npos) << e.what();
    }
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
