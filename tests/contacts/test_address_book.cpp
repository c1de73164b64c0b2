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

TEST(MergeContact, TheSameNumberWrittenOtherwiseMergesIntoOne) {
    std::vector<Contact> contacts = {makeContact("Иван", "+996 543 123456")};
    Contact same = makeContact("Ваня", "0543 123456");
    same.numbers.push_back({"+996 555 000111", {}, {}});
    same.properties.push_back({{}, "EMAIL", {}, "ivan@example.kg"});
    EXPECT_EQ(mergeContact(contacts, same), MergeResult::Merged);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].name, "Иван");
    ASSERT_EQ(contacts[0].numbers.size(), 2u);
    EXPECT_EQ(contacts[0].numbers[1].text, "+996 555 000111");
    EXPECT_EQ(mergeContact(contacts, same), MergeResult::Unchanged);
    EXPECT_EQ(mergeContact(contacts, makeContact("Другой", "0543 999999")), MergeResult::Added);
    EXPECT_EQ(contacts.size(), 2u);
}

TEST(MergeContact, ANumberStaysWithTheContactThatHasIt) {
    std::vector<Contact> contacts = {makeContact("Первый", "0543 000001"),
                                     makeContact("Второй", "0543 000002")};
    Contact both = makeContact("Оба", "+996543000002");
    both.numbers.push_back({"+996 543 000001", {}, {}});
    both.numbers.push_back({"0543 000003", {}, {}});
    both.numbers.push_back({"0543000003", {}, {}});
    EXPECT_EQ(mergeContact(contacts, both), MergeResult::Merged);
    ASSERT_EQ(contacts[0].numbers.size(), 1u);
    ASSERT_EQ(contacts[1].numbers.size(), 2u);  // the new number, once
    EXPECT_EQ(contacts[1].numbers[1].text, "0543 000003");
    EXPECT_EQ(mergeContact(contacts, both), MergeResult::Unchanged);
}

TEST(RecipientNames, FindsTheContactOfAHistoryRecord) {
    const std::vector<Contact> contacts = {makeContact("Иван", "+996 543 123456"),
                                           makeContact("Айгуль", "0555 123456"),
                                           makeContact("Чужой", "+7 495 1234567")};
    const RecipientNames names(contacts);
    EXPECT_EQ(names.nameOf(GatewayKind::Fonex, "0543", "123456"), "Иван");
    EXPECT_EQ(names.nameOf(GatewayKind::Megacom, "555", "123456"), "Айгуль");
    EXPECT_EQ(names.nameOf(GatewayKind::Megacom, "550", "123456"), "");
    EXPECT_EQ(contactFor(contacts, GatewayKind::Megacom, "555", "123456"), &contacts[1]);
    EXPECT_EQ(contactFor(contacts, GatewayKind::Fonex, "", "654321"), nullptr);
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
    EXPECT_EQ(book.add(makeContact("Иван", "0543 123456")), MergeResult::Added);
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

TEST_F(AddressBookTest, ImportMergesACardWithANumberAlreadyThere) {
    book.add(makeContact("Иван", "+996 543 123456"));
    const ImportReport report =
        book.import(card("Ваня", "0543123456", "EMAIL:ivan@example.kg\r\n") +
                    card("Ваня дубль", "tel:+996-543-123456"));
    EXPECT_EQ(report.added, 0u);
    EXPECT_EQ(report.merged, 1u);
    EXPECT_EQ(report.unchanged, 1u);
    const std::vector<Contact> contacts = book.load();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].name, "Иван");
    ASSERT_EQ(contacts[0].properties.size(), 1u);
    EXPECT_EQ(contacts[0].properties[0].value, "ivan@example.kg");
}

TEST_F(AddressBookTest, EditAndRemoveFindTheirContactByWhatItWas) {
    const Contact ivan = makeContact("Иван", "0543 123456");
    book.add(ivan);
    book.add(makeContact("Айгуль", "0555 123456"));
    Contact renamed = ivan;
    renamed.name = "Иван Петров";
    EXPECT_TRUE(book.edit(ivan, renamed));
    EXPECT_FALSE(book.edit(ivan, renamed));  // gone meanwhile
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
    writeBytes(path, std::string(kImportLimit + 1, '\n'));
    EXPECT_THROW(book.load(), FileError);
    EXPECT_THROW(book.add(makeContact("Иван", "0543 123456")), FileError);
    EXPECT_EQ(std::filesystem::file_size(path), kImportLimit + 1);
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

}  // namespace
}  // namespace textrel
