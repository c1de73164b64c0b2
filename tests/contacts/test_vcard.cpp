#include "core/contacts/vcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/contacts/address_book.h"
#include "tests/support/file_support.h"

namespace textrel {
namespace {

std::string fixture(const std::string& name) {
    return test::readBytes(std::filesystem::path(TEXTREL_CONTACTS_DATA) / name);
}

std::vector<std::string> numbersOf(const Contact& contact) {
    std::vector<std::string> numbers;
    for (const ContactNumber& n : contact.numbers) {
        numbers.push_back(n.text);
    }
    return numbers;
}

const VcardProperty* find(const Contact& contact, std::string_view name) {
    for (const VcardProperty& p : contact.properties) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

// Real export shapes: what each card's name and numbers are read as, and one
// property kept from it with the value 4.0 writes.
struct ExportCase {
    const char* file;
    std::size_t card;
    const char* name;
    std::vector<std::string> numbers;
    const char* keptName;
    const char* keptValue;
};

class ExportShapes : public testing::TestWithParam<ExportCase> {};

TEST_P(ExportShapes, ReadsNameNumbersAndKeepsTheRest) {
    const ExportCase& c = GetParam();
    const ParsedCards parsed = parseContacts(fixture(c.file));
    EXPECT_TRUE(parsed.skipped.empty()) << parsed.skipped.front().reason;
    ASSERT_GT(parsed.contacts.size(), c.card);
    const Contact& contact = parsed.contacts[c.card];
    EXPECT_EQ(contact.name, c.name);
    EXPECT_EQ(numbersOf(contact), c.numbers);
    const VcardProperty* kept = find(contact, c.keptName);
    ASSERT_NE(kept, nullptr) << c.keptName;
    EXPECT_EQ(kept->value, c.keptValue);
}

INSTANTIATE_TEST_SUITE_P(
    Phones, ExportShapes,
    testing::Values(
        // quoted-printable UTF-8 with a soft break inside a character
        ExportCase{"android_21_qp.vcf",
                   0,
                   "Иван Петров",
                   {"+996 543 123456", "+996312654321"},
                   "NOTE",
                   "первая строка\\nвторая"},
        // 2.1's BASE64 photo, folded, as a data URI with the blanks gone
        ExportCase{"android_21_qp.vcf",
                   0,
                   "Иван Петров",
                   {"+996 543 123456", "+996312654321"},
                   "PHOTO",
                   "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/"
                   "2wBDAAgGBgcGBQgHBwcJCQgKDAsQCQ0QDA8RERESExQVFQ8XGBgXGRgaHB0fHBoaHCQhJSQkKSU"
                   "rKy8="},
        // Windows-1251 in quoted-printable, LF line ends, bare parameters
        ExportCase{"nokia_21_cp1251.vcf",
                   0,
                   "Айгуль Асанова",
                   {"0555 987654"},
                   "X-NOKIA-RINGTONE",
                   "ring.mp3"},
        ExportCase{
            "nokia_21_cp1251.vcf", 0, "Айгуль Асанова", {"0555 987654"}, "N", "Асанова;Айгуль"},
        // Windows-1252, whose 0x80 to 0x9F are not ISO-8859-1's
        ExportCase{"outlook_21_cp1252.vcf",
                   0,
                   "Zoë Müller",
                   {"+996 (543) 22-33-44"},
                   "NOTE",
                   "€ 20 – “ok”"},
        // a BOM, N without FN, several TEL
        ExportCase{"google_30.vcf",
                   0,
                   "Бакыт Токтогулов",
                   {"+996 (550) 11-22-33", "+7 495 123-45-67"},
                   "EMAIL",
                   "bakyt@example.kg"},
        // groups, ENCODING=b, a line folded with a tab
        ExportCase{"apple_30.vcf", 0, "Anna Smith", {"0543 111222"}, "X-ABLABEL", "_$!<Mobile>!$_"},
        ExportCase{"apple_30.vcf",
                   0,
                   "Anna Smith",
                   {"0543 111222"},
                   "NOTE",
                   "a long note that the exporter folded over two lines because it is longer "
                   "than seventy-five octets"},
        // tel: URIs, a data URI, several cards
        ExportCase{"v40_uri.vcf",
                   0,
                   "Нурлан",
                   {"+996-559-000111"},
                   "PHOTO",
                   "data:image/png;base64,"
                   "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlE"},
        ExportCase{"v40_uri.vcf", 1, "Office", {"+996312000000"}, "X-CUSTOM", "kept as it is"}));

TEST(VcardReader, GivesTheSameCardsForEverySplitOfTheInput) {
    for (const char* file : {"android_21_qp.vcf", "nokia_21_cp1251.vcf", "outlook_21_cp1252.vcf",
                             "google_30.vcf", "apple_30.vcf", "v40_uri.vcf"}) {
        const std::string bytes = fixture(file);
        const std::string whole = writeContacts(parseContacts(bytes).contacts);
        for (std::size_t split = 0; split <= bytes.size(); ++split) {
            VcardReader reader;
            std::vector<Contact> contacts;
            for (const std::string_view part : {std::string_view(bytes).substr(0, split),
                                                std::string_view(bytes).substr(split)}) {
                std::string_view left = part;
                while (!left.empty()) {
                    std::size_t used = 0;
                    const VcardStep step = reader.feed(left, used);
                    left.remove_prefix(used);
                    ASSERT_NE(step, VcardStep::Malformed) << file << " split " << split;
                    if (step == VcardStep::Card) {
                        contacts.push_back(contactOf(reader.card()));
                    }
                }
            }
            ASSERT_EQ(reader.finish(), VcardStep::NeedMore);
            EXPECT_EQ(writeContacts(contacts), whole) << file << " split " << split;
        }
    }
}

TEST(VcardReader, TellsTheVersionAndTakesCaseAsItComes) {
    VcardReader reader;
    const std::string card =
        "begin:vcard\nversion:3.0\nfn:x\ntel;type=cell:0543 123456\nend:vcard\n";
    std::size_t used = 0;
    ASSERT_EQ(reader.feed(card, used), VcardStep::Card);
    EXPECT_EQ(used, card.size());
    EXPECT_EQ(reader.card().version, "3.0");
    ASSERT_EQ(reader.card().properties.size(), 2u);
    EXPECT_EQ(reader.card().properties[1].name, "TEL");
    EXPECT_EQ(reader.card().properties[1].parameter("type"), "cell");
}

// What is refused, and why: each row a card that is skipped whole, the card
// after it still read.
struct RefusedCase {
    const char* what;
    std::string card;
    const char* reason;
};

class RefusedCards : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCards, SkipsTheCardWithTheReasonAndReadsTheNext) {
    const RefusedCase& c = GetParam();
    const std::string next = "BEGIN:VCARD\r\nFN:Next\r\nTEL:0543 000001\r\nEND:VCARD\r\n";
    const ParsedCards parsed = parseContacts(c.card + next);
    ASSERT_EQ(parsed.skipped.size(), 1u) << c.what;
    EXPECT_EQ(parsed.skipped[0].card, 1u);
    EXPECT_NE(parsed.skipped[0].reason.find(c.reason), std::string::npos)
        << c.what << ": " << parsed.skipped[0].reason;
    ASSERT_EQ(parsed.contacts.size(), 1u) << c.what;
    EXPECT_EQ(parsed.contacts[0].name, "Next");
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, RefusedCards,
    testing::Values(
        RefusedCase{"unterminated", "BEGIN:VCARD\r\nFN:Lost\r\nTEL:0543 123456\r\n", "END:VCARD"},
        RefusedCase{"a line of 1 MiB",
                    "BEGIN:VCARD\r\nFN:Big\r\nTEL:0543 123456\r\nNOTE:" +
                        std::string(1024 * 1024, 'a') + "\r\nEND:VCARD\r\n",
                    "1 МиБ"},
        RefusedCase{"a folded line of over 1 MiB",
                    "BEGIN:VCARD\r\nFN:Big\r\nTEL:0543 123456\r\nNOTE:" +
                        [] {
                            std::string folded;
                            for (int i = 0; i < 20000; ++i) {
                                folded += std::string(70, 'b') + "\r\n ";
                            }
                            return folded;
                        }() +
                        "\r\nEND:VCARD\r\n",
                    "1 МиБ"},
        RefusedCase{"bad quoted-printable",
                    "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:=D0=Z8\r\nTEL:"
                    "0543 123456\r\nEND:VCARD\r\n",
                    "quoted-printable"},
        RefusedCase{"quoted-printable cut after =",
                    "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:=D\r\nTEL:"
                    "0543 123456\r\nEND:VCARD\r\n",
                    "quoted-printable"},
        RefusedCase{"an unknown charset",
                    "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=KOI8-R:\xf0\xd2\r\nTEL:0543 "
                    "123456\r\nEND:VCARD\r\n",
                    "KOI8-R"},
        RefusedCase{"an unknown encoding",
                    "BEGIN:VCARD\r\nFN;ENCODING=UUENCODE:abc\r\nTEL:0543 123456\r\nEND:VCARD\r\n",
                    "UUENCODE"},
        RefusedCase{"bytes that are not UTF-8",
                    "BEGIN:VCARD\r\nFN:\xff\xfe\r\nTEL:0543 123456\r\nEND:VCARD\r\n", "UTF-8"},
        RefusedCase{"a control character",
                    "BEGIN:VCARD\r\nFN:a\x1b[2Jb\r\nTEL:0543 123456\r\nEND:VCARD\r\n",
                    "управляющий"},
        RefusedCase{"a line without a colon",
                    "BEGIN:VCARD\r\nFN:x\r\ngarbage\r\nTEL:0543 123456\r\nEND:VCARD\r\n", "«:»"},
        RefusedCase{"a bad property name",
                    "BEGIN:VCARD\r\nF N:x\r\nTEL:0543 123456\r\nEND:VCARD\r\n", "имя свойства"},
        RefusedCase{"no number", "BEGIN:VCARD\r\nFN:Only a name\r\nEND:VCARD\r\n", "нет номера"},
        RefusedCase{"a thousand numbers and one",
                    [] {
                        std::string card = "BEGIN:VCARD\r\nFN:Many\r\n";
                        for (int i = 0; i < 1000; ++i) {
                            card += "TEL:0543 " + std::to_string(100000 + i) + "\r\n";
                        }
                        return card + "END:VCARD\r\n";
                    }(),
                    "больше 1000 свойств"},
        // Cards that would read otherwise once written into the book.
        RefusedCase{"a folded line reading BEGIN:VCARD",
                    "BEGIN:VCARD\r\nFN:Иван\r\nTEL:0543 123456\r\nBEGIN:VCA\r\n RD\r\n"
                    "EMAIL:ivan@example.kg\r\nEND:VCARD\r\n",
                    "BEGIN внутри карточки"},
        RefusedCase{"a folded line reading END:VCARD",
                    "BEGIN:VCARD\r\nFN:Иван\r\nEND:VC\r\n\tARD\r\nTEL:0543 123456\r\nEND:VCARD\r\n",
                    "END внутри карточки"},
        RefusedCase{"END:VCARD before blanks that a fold would cut off",
                    "BEGIN:VCARD\r\nFN:Иван\r\nTEL:0543 123456\r\nEND:VCARD" +
                        std::string(66, ' ') + "x\r\nEND:VCARD\r\n",
                    "END внутри карточки"},
        RefusedCase{"a name made from N in a card of 1000 properties",
                    [] {
                        std::string card = "BEGIN:VCARD\r\nN:Иванов;Иван;;;\r\n";
                        for (int i = 0; i < 999; ++i) {
                            card += "TEL:0543 " + std::to_string(100000 + i) + "\r\n";
                        }
                        return card + "END:VCARD\r\n";
                    }(),
                    "не прочиталась бы так же"},
        RefusedCase{"a name of commas, escaped in the book",
                    "BEGIN:VCARD\r\nFN:" + std::string(kVcardLineLimit - 3, ',') +
                        "\r\nTEL:0543 123456\r\nEND:VCARD\r\n",
                    "не прочиталась бы так же"},
        RefusedCase{"a Windows-1251 note twice as long in UTF-8",
                    "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Иван\r\nTEL:0543 123456\r\n"
                    "NOTE;CHARSET=WINDOWS-1251:" +
                        std::string(600 * 1024, '\xc0') + "\r\nEND:VCARD\r\n",
                    "не прочиталась бы так же"},
        RefusedCase{"a 3.0 photo longer as a data URI",
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Иван\r\nTEL:0543 123456\r\n"
                    "PHOTO;ENCODING=b;TYPE=JPEG:" +
                        std::string(kVcardLineLimit - 27, 'Q') + "\r\nEND:VCARD\r\n",
                    "не прочиталась бы так же"},
        // A name no listing could show, sent to or removed by.
        RefusedCase{"a C1 control in the name",
                    "BEGIN:VCARD\r\nFN:Иван\xc2\x9b"
                    "2J\r\nTEL:0543 123456\r\nEND:VCARD\r\n",
                    "управляющий знак U+009B"}));

// What the reader takes is written into the book in a form that reads the
// same: the book's cards, read, written and read again.
TEST(VcardRoundTrip, WhatIsReadIsWrittenBackAsItReads) {
    const std::string cards[] = {
        fixture("android_21_qp.vcf") + fixture("nokia_21_cp1251.vcf") + fixture("google_30.vcf") +
            fixture("apple_30.vcf") + fixture("outlook_21_cp1252.vcf") + fixture("v40_uri.vcf"),
        "BEGIN:VCARD\r\nFN:Иван\r\nTEL:0543 123456\r\nBEGIN:VCA\r\n RD\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nFN:Без номера\r\nNOTE:" + std::string(200, 'n') + "\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nFN:Иван\u202EнавИ\r\nTEL:0543 123456\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:Незакрытая\r\nTEL:0543 654321\r\n",
    };
    for (const std::string& bytes : cards) {
        SCOPED_TRACE(bytes.substr(0, 60));
        const ParsedCards read = parseBook(bytes);
        const std::string written = writeBook(read);
        const ParsedCards again = parseBook(written);
        EXPECT_EQ(again.contacts, read.contacts);
        EXPECT_EQ(again.skipped.size(), read.skipped.size());
        EXPECT_EQ(writeBook(again), written);
    }
}

TEST(VcardReader, FindsNoCardInBinaryAndKeepsNoMoreThanALineStart) {
    std::string binary;
    unsigned seed = 12345;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) {
        seed = seed * 1103515245 + 12345;
        binary += static_cast<char>(seed >> 16);
    }
    const ParsedCards parsed = parseContacts(binary);
    EXPECT_TRUE(parsed.contacts.empty());
    EXPECT_TRUE(parsed.skipped.empty());
}

TEST(VcardReader, AnUnterminatedCardKeepsItsTextAndNameForTheReport) {
    VcardReader reader;
    const std::string text = "BEGIN:VCARD\r\nFN:Lost\r\nTEL:0543 123456\r\n";
    std::size_t used = 0;
    EXPECT_EQ(reader.feed(text, used), VcardStep::NeedMore);
    EXPECT_EQ(reader.finish(), VcardStep::Malformed);
    EXPECT_EQ(reader.cardText(), text);
    EXPECT_EQ(contactOf(reader.card()).name, "Lost");
}

TEST(VcardWriter, FoldsAt75OctetsWithoutSplittingACharacter) {
    VcardCard card;
    std::string value(41, 'x');
    for (int i = 0; i < 60; ++i) {
        value += "ж";
    }
    card.properties.push_back({{}, "NOTE", {}, value});
    const std::string text = writeVcard(card);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 75u);
        start = end + 2;
    }
    const ParsedCards back = parseContacts(text);
    ASSERT_EQ(back.skipped.size(), 1u);  // no number, but read whole
    VcardReader reader;
    std::size_t used = 0;
    ASSERT_EQ(reader.feed(text, used), VcardStep::Card);
    EXPECT_EQ(reader.card().properties, card.properties);
    EXPECT_EQ(reader.card().version, "4.0");
}

}  // namespace
}  // namespace textrel
