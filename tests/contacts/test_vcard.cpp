/*
 * Checks the way of a contact from exported vCard bytes into the address book and back.
 * parseContacts turns bytes into contacts, skipped cards with a reason, and skipped lines of cards
 * that were otherwise read; writeContacts writes the contacts as book text, which must read back
 * equal. The same input is also fed to VcardReader in pieces, where each step says whether a card
 * is ready, more is needed or the card is malformed, and finish settles what the end of input
 * decides. A fault in one line costs that line, while a fault of the card as a whole costs the
 * card and leaves the next one readable.
 */
#include "core/contacts/vcard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/contacts/address_book.h"
#include "tests/support/file_support.h"

namespace textrel {
namespace {

// Read as bytes, since charsets, byte order marks and line ends are part of what the fixtures
// test.
std::string fixture(const std::string& name) {
    return test::readBytes(std::filesystem::path(TEXTREL_CONTACTS_DATA) / name);
}

// Takes the numbers as they were written in the card, separators included; nothing is normalised
// here.
std::vector<std::string> numbersOf(const Contact& contact) {
    std::vector<std::string> numbers;
    for (const ContactNumber& n : contact.numbers) {
        numbers.push_back(n.text);
    }
    return numbers;
}

// Gives the first property of that name, or nullptr. The pointer goes into the contact's own list,
// so it holds only while that contact lives unchanged. Names are compared exactly, so they are
// asked for in upper case, as the reader stores them.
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
    // Counted from 0 among the contacts read, unlike the card number in a report, which starts at
    // 1.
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
    // The streamed reason is evaluated only when the check fails, and then the list has a first
    // element.
    EXPECT_TRUE(parsed.skipped.empty()) << parsed.skipped.front().reason;
    // Stops the test here if the card is absent, as the next line would index past the end.
    ASSERT_GT(parsed.contacts.size(), c.card);
    const Contact& contact = parsed.contacts[c.card];
    EXPECT_EQ(contact.name, c.name);
    EXPECT_EQ(numbersOf(contact), c.numbers);
    const VcardProperty* kept = find(contact, c.keptName);
    ASSERT_NE(kept, nullptr) << c.keptName;
    // Property values are held in their escaped form, so a line break stands here as a backslash
    // and an n, while contact.name is plain text.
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

// UTF-16 with its byte order mark, as some desktop programs export.
std::string utf16(std::u16string_view text, bool bigEndian) {
    // The mark goes first and is what tells the reader the byte order. The text has no other sign
    // of it.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Goes by code unit, so a surrogate pair would come out as two units in their order. Б is
    // U+0411: 04 11 in big-endian, 11 04 in little-endian. ASCII letters give zero bytes, which
    // push through += one char at a time without ending the string.
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Exports as phones and programs write them, each a card that today's reader
// took whole: its name and numbers, one value where it matters, and the same
// contacts read back from the book written of them.
struct RealExportCase {
    const char* what;
    std::string bytes;
    const char* name;
    std::vector<std::string> numbers;
    // Left out by rows where the name and numbers say enough; nullptr skips the check of a
    // property.
    const char* propertyName = nullptr;
    const char* propertyValue = nullptr;
};

class RealExports : public testing::TestWithParam<RealExportCase> {};

// Reading is checked twice: against the row, and against itself after a trip through the book. The
// second catches a value that is read well but written in a form that means something else, for
// example a backslash written without its escape.
TEST_P(RealExports, ReadWholeAndReadBackTheSame) {
    const RealExportCase& c = GetParam();
    const ParsedCards parsed = parseContacts(c.bytes);
    EXPECT_TRUE(parsed.skipped.empty()) << c.what << ": " << parsed.skipped.front().reason;
    ASSERT_EQ(parsed.contacts.size(), 1u) << c.what;
    const Contact& contact = parsed.contacts[0];
    EXPECT_EQ(contact.name, c.name) << c.what;
    EXPECT_EQ(numbersOf(contact), c.numbers) << c.what;
    if (c.propertyName != nullptr) {
        const VcardProperty* p = find(contact, c.propertyName);
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(p->value, c.propertyValue) << c.what;
    }
    const std::string book = writeContacts(parsed.contacts);
    const ParsedCards back = parseContacts(book);
    EXPECT_TRUE(back.skipped.empty()) << c.what;
    // Contacts are compared, not texts: the book may spell a property otherwise than the export
    // did, as long as it reads the same. The book is printed on failure, for it shows which side
    // went wrong.
    EXPECT_EQ(back.contacts, parsed.contacts) << c.what << "\n" << book;
}

// In the first row a fold takes away the line end and one blank, so the second blank is the text's
// own: "folded" and "in two" stay apart. The bare FN has no value, so the name is made from N,
// given name first: Асанов;Бакыт becomes Бакыт Асанов. In 2.1 a backslash is an ordinary
// character, so a\nb is not a line break there, and the value kept has the backslash doubled to
// say so in 4.0.
INSTANTIATE_TEST_SUITE_P(
    Exports, RealExports,
    testing::Values(
        RealExportCase{
            "iPhone (iOS 5-6): CR CR LF, a folded line",
            "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nN:Петров;Иван;;;\r\r\nFN:Иван Петров\r\r\n"
            "item1.TEL;type=CELL;type=pref:+996 543 123456\r\r\n"
            "NOTE:a note folded\r\r\n  in two\r\r\nEND:VCARD\r\r\n",
            "Иван Петров",
            {"+996 543 123456"},
            "NOTE",
            "a note folded in two"},
        RealExportCase{
            "CR alone, a quoted-printable break",
            "BEGIN:VCARD\rVERSION:2.1\rFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=90=D0="
            "BD=\r=D0=BD=D0=B0\rTEL;CELL:0555 123456\rEND:VCARD\r",
            "Анна",
            {"0555 123456"}},
        RealExportCase{"BEGIN:vCard, names in any case",
                       "BEGIN:vCard\r\nVERSION:3.0\r\nfn:Asel\r\nTel;Type=cell:0543 222333\r\n"
                       "End:VCard\r\n",
                       "Asel",
                       {"0543 222333"}},
        RealExportCase{
            "KOI8-R, 8-bit and quoted-printable (old Nokia, Siemens)",
            "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=KOI8-R:\xF0\xC5\xD4\xD2\xCF\xD7;\xE9\xD7\xC1\xCE\n"
            "FN;CHARSET=KOI8-R;ENCODING=QUOTED-PRINTABLE:=E9=D7=C1=CE=20=F0=C5=D4=D2=CF=D7\n"
            "TEL;CELL:+996555123456\nEND:VCARD\n",
            "Иван Петров",
            {"+996555123456"},
            "N",
            "Петров;Иван"},
        RealExportCase{"Shift_JIS (Japanese phones)",
                       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=SHIFT_JIS:\x8E\x52\x93\x63;"
                       "\x91\xBE\x98\x59\r\n"
                       "FN;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:=8E=52=93=63=91=BE=98=59\r\n"
                       "TEL;CELL:+81 90 1234 5678\r\nEND:VCARD\r\n",
                       "山田太郎",
                       {"+81 90 1234 5678"},
                       "N",
                       "山田;太郎"},
        RealExportCase{
            "UTF-16LE with its BOM",
            utf16(u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Бакыт\r\nTEL:0550 112233\r\nEND:VCARD\r\n",
                  false),
            "Бакыт",
            {"0550 112233"}},
        RealExportCase{
            "UTF-16BE with its BOM",
            utf16(u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Бакыт\r\nTEL:0550 112233\r\nEND:VCARD\r\n",
                  true),
            "Бакыт",
            {"0550 112233"}},
        RealExportCase{
            "an Outlook free/busy line with a control character",
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Smith;John\r\nFN:John Smith\r\n"
            "TEL;WORK;VOICE:+996 312 111222\r\nFBURL:http://example.com/\afb\r\nEND:VCARD\r\n",
            "John Smith",
            {"+996 312 111222"}},
        RealExportCase{
            "a bare FN line",
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Асанов;Бакыт\r\nFN\r\nTEL;CELL:0555 333444\r\n"
            "END:VCARD\r\n",
            "Бакыт Асанов",
            {"0555 333444"}},
        RealExportCase{"a name split across lines",
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Айгуль\r\nN:Асанова;\r\nАйгуль;;;\r\n"
                       "TEL:0555 987654\r\nEND:VCARD\r\n",
                       "Айгуль",
                       {"0555 987654"}},
        RealExportCase{
            "a quoted-printable soft break followed by a space (RFC 2045 drops it)",
            "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=9F=D0="
            "B5= \r\n=D1=82=D1=80\r\nTEL;CELL:0543 555666\r\nEND:VCARD\r\n",
            "Петр",
            {"0543 555666"}},
        RealExportCase{"2.1 text has no backslash escapes",
                       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:C:\\Users\\x\r\nTEL:0543 777888\r\n"
                       "NOTE:a\\nb\r\nEND:VCARD\r\n",
                       "C:\\Users\\x",
                       {"0543 777888"},
                       "NOTE",
                       "a\\\\nb"}));

// Input may arrive cut at any byte: inside a UTF-8 character, a fold, a quoted-printable escape or
// a line end. Whatever the reader holds between two feeds must make the cut invisible, so the
// result is compared with that of parsing the whole.
TEST(VcardReader, GivesTheSameCardsForEverySplitOfTheInput) {
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const char* file : {"android_21_qp.vcf", "nokia_21_cp1251.vcf", "outlook_21_cp1252.vcf",
                             "google_30.vcf", "apple_30.vcf", "v40_uri.vcf"}) {
        inputs.emplace_back(file, fixture(file));
    }
    // Line ends whose CR may come in one piece and the rest in the next.
    inputs.emplace_back("CR CR LF",
                        "BEGIN:VCARD\r\r\nFN:a\r\r\n b\r\r\nTEL:1\r\r\nEND:VCARD\r\r\n"
                        "BEGIN:VCARD\r\r\nFN:c\r\r\nTEL:2\r\r\nEND:VCARD\r\r\n");
    // Here a lone CR could still turn out to be the start of CR LF, so the reader has to look at
    // the next byte. The row also takes a soft break and a line without a colon, X-BAD, through
    // each split.
    inputs.emplace_back("CR",
                        "BEGIN:VCARD\rVERSION:2.1\rFN;ENCODING=QUOTED-PRINTABLE:a=\rb\r\rTEL:1\r"
                        "X-BAD\rEND:VCARD\rBEGIN:VCARD\rFN:c\rTEL:2\rEND:VCARD\r\r");
    for (const auto& [file, bytes] : inputs) {
        const std::string whole = writeContacts(parseContacts(bytes).contacts);
        // Both ends are included, so the first or the second piece may be empty.
        for (std::size_t split = 0; split <= bytes.size(); ++split) {
            VcardReader reader;
            std::vector<Contact> contacts;
            for (const std::string_view part : {std::string_view(bytes).substr(0, split),
                                                std::string_view(bytes).substr(split)}) {
                std::string_view left = part;
                // One piece can hold several cards. feed stops at each and tells in used how far
                // it got, and the rest is given again; without that progress the loop would not
                // end.
                while (!left.empty()) {
                    std::size_t used = 0;
                    const VcardStep step = reader.feed(left, used);
                    left.remove_prefix(used);
                    ASSERT_NE(step, VcardStep::Malformed) << file << " split " << split;
                    if (step == VcardStep::Card) {
                        // The contact is taken before the next feed, which goes on with the same
                        // reader and its card.
                        contacts.push_back(contactOf(reader.card()));
                    }
                }
            }
            // A last line end of CR alone is told only at the end.
            if (const VcardStep step = reader.finish(); step == VcardStep::Card) {
                contacts.push_back(contactOf(reader.card()));
            } else {
                ASSERT_EQ(step, VcardStep::NeedMore);
            }
            // The book's text stands for the whole list: a contact lost, doubled or changed by the
            // split would show in it.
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
    // The line end after end:vcard belongs to the card, so the next feed would start cleanly at
    // the following line.
    EXPECT_EQ(used, card.size());
    EXPECT_EQ(reader.card().version, "3.0");
    // Four lines stand between begin and end less one: VERSION goes into its own field and is not
    // among the properties, which leaves FN and TEL. Names come out in upper case.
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

// The good card after the bad one is the point: the reader has to find its BEGIN again, even where
// the bad card has no END. One skipped card and one contact also show that nothing of the bad card
// leaked into the next.
TEST_P(RefusedCards, SkipsTheCardWithTheReasonAndReadsTheNext) {
    const RefusedCase& c = GetParam();
    const std::string next = "BEGIN:VCARD\r\nFN:Next\r\nTEL:0543 000001\r\nEND:VCARD\r\n";
    const ParsedCards parsed = parseContacts(c.card + next);
    ASSERT_EQ(parsed.skipped.size(), 1u) << c.what;
    // Cards are numbered from 1 in the report.
    EXPECT_EQ(parsed.skipped[0].card, 1u);
    EXPECT_NE(parsed.skipped[0].reason.find(c.reason), std::string::npos)
        << c.what << ": " << parsed.skipped[0].reason;
    ASSERT_EQ(parsed.contacts.size(), 1u) << c.what;
    EXPECT_EQ(parsed.contacts[0].name, "Next");
}

// The first comma row fills its line to the limit exactly, "FN:" being 3 bytes; in the book each
// comma gets a backslash, so the line nearly doubles. The 600 KiB of 0xC0 become two bytes each,
// 1200 KiB, over the limit of 1 MiB. The photo's start is 27 bytes, but
// "PHOTO:data:image/jpeg;base64," is 29, so the book's line would be 2 over. In the last row the
// literal is broken after \x9b because a hex escape would take the 2 as another digit.
INSTANTIATE_TEST_SUITE_P(
    Hostile, RefusedCards,
    testing::Values(
        RefusedCase{"unterminated", "BEGIN:VCARD\r\nFN:Lost\r\nTEL:0543 123456\r\n", "END:VCARD"},
        RefusedCase{"an AGENT whose card does not end",
                    "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Boss\r\nTEL:0543 100200\r\nAGENT:\r\n"
                    "BEGIN:VCARD\r\nFN:Agent\r\nEND:VCARD\r\n",
                    "END:VCARD"},
        RefusedCase{"no number", "BEGIN:VCARD\r\nFN:Only a name\r\nEND:VCARD\r\n", "нет номера"},
        RefusedCase{"a thousand numbers and one",
                    [] {
                        // FN and 1000 TEL lines make 1001 properties, one more than a card may
                        // hold.
                        std::string card = "BEGIN:VCARD\r\nFN:Many\r\n";
                        for (int i = 0; i < 1000; ++i) {
                            card += "TEL:0543 " + std::to_string(100000 + i) + "\r\n";
                        }
                        return card + "END:VCARD\r\n";
                    }(),
                    "больше 1000 свойств"},
        RefusedCase{"a thousand lines that cannot be read, and one",
                    [] {
                        // FN, TEL and 999 orphans make 1001. Lines left out count as well, or a
                        // card of nothing but bad lines could grow without end. The empty line in
                        // each turn is what leaves the continuation with no line to belong to.
                        std::string card = "BEGIN:VCARD\r\nFN:Many\r\nTEL:0543 100000\r\n";
                        for (int i = 0; i < 999; ++i) {
                            card += "\r\n orphan\r\n";
                        }
                        return card + "END:VCARD\r\n";
                    }(),
                    "больше 1000 свойств"},
        // Cards that would read otherwise once written into the book.
        RefusedCase{"a name made from N in a card of 1000 properties",
                    [] {
                        // N and 999 TEL lines are 1000 and may be read, but the book also writes
                        // an FN made from N, and the 1001 would be refused on reading it back. So
                        // the card is refused now and not after it is saved.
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
    // Besides the exports: a folded line that spells BEGIN:VCARD once joined, a card without a
    // number, a name with a right-to-left override, and a last card without its END.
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
        // writeBook is given the whole result and not just the contacts, so the cards that could
        // not be taken are written as well and turn up again in the next reading.
        const std::string written = writeBook(read);
        const ParsedCards again = parseBook(written);
        EXPECT_EQ(again.contacts, read.contacts);
        EXPECT_EQ(again.skipped.size(), read.skipped.size());
        // The first writing may change an export's form; from then on writing must settle, so the
        // second is compared with the first byte for byte. A difference here would mean a book
        // that changes each time it is saved.
        EXPECT_EQ(writeBook(again), written);
    }
}

// One line that cannot be read costs that line: each row a line put into a
// good card, which is read without it; the report says which line and why,
// and a line kept goes back into the book byte for byte.
struct LeftOutCase {
    const char* what;
    std::string lines;  // put after the card's TEL
    std::size_t line;   // where the bad one starts
    const char* reason;
    // The folds stay where they were, but each line end becomes CR LF: the row with LF and CR CR
    // LF inside its folds shows it. No value means that the line is reported and then gone.
    std::optional<std::string> kept;  // as the book writes it back, or nothing when it is not
};

class LeftOutLines : public testing::TestWithParam<LeftOutCase> {};

TEST_P(LeftOutLines, TheCardIsReadWithoutTheLineAndTheReportNamesIt) {
    const LeftOutCase& c = GetParam();
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Good\r\nTEL:0543 123456\r\n" + c.lines + "END:VCARD\r\n";
    // Shows that a bad line does not cost the card after it either, above all where the line looks
    // like a BEGIN or an END.
    const std::string next = "BEGIN:VCARD\r\nFN:Next\r\nTEL:0543 000001\r\nEND:VCARD\r\n";
    const ParsedCards parsed = parseContacts(card + next);
    EXPECT_TRUE(parsed.skipped.empty()) << c.what;
    ASSERT_EQ(parsed.contacts.size(), 2u) << c.what;
    EXPECT_EQ(parsed.contacts[0].name, "Good");
    // The good number must survive alone: an added line such as the AGENT's nested card may not
    // put in anything of its own.
    EXPECT_EQ(numbersOf(parsed.contacts[0]), std::vector<std::string>{"0543 123456"});
    ASSERT_EQ(parsed.skippedLines.size(), 1u) << c.what;
    const SkippedLine& left = parsed.skippedLines[0];
    EXPECT_EQ(left.card, 1u);
    EXPECT_EQ(left.name, "Good");
    EXPECT_EQ(left.line, c.line) << c.what;
    EXPECT_NE(left.reason.find(c.reason), std::string::npos) << c.what << ": " << left.reason;
    EXPECT_EQ(left.kept, c.kept.has_value()) << c.what;
    // The report shows a short start of the line, at most 60 bytes and an ellipsis, even where the
    // line is longer than 1 MiB.
    EXPECT_LE(left.text.size(), 60u + std::string_view("…").size());

    const std::string book = writeContacts(parsed.contacts);
    if (c.kept) {
        // Searched for with its line ends on both sides, so the line must be whole and not folded
        // anew. It stands last in the card, right before END.
        EXPECT_NE(book.find("\r\n" + *c.kept + "\r\nEND:VCARD\r\n"), std::string::npos) << c.what;
    }
    const ParsedCards back = parseContacts(book);
    EXPECT_EQ(back.contacts, parsed.contacts) << c.what;
    // A kept line is as unreadable in the book as it was in the export, so it is left out and
    // reported again; a line not kept leaves no trace.
    EXPECT_EQ(back.skippedLines.size(), c.kept ? 1u : 0u) << c.what;
}

// END:VCARD is 9 bytes and with 66 blanks makes 75, just where a fold would come. The first part
// would then read as the card's end and cut it short, so such a line is written back unfolded. The
// quoted-printable row that ends in = is not kept, since that = would pull the next line of the
// book into it.
INSTANTIATE_TEST_SUITE_P(
    Hostile, LeftOutLines,
    testing::Values(
        LeftOutCase{"a line of 1 MiB", "NOTE:" + std::string(1024 * 1024, 'a') + "\r\n", 5, "1 МиБ",
                    "NOTE:" + std::string(1024 * 1024, 'a')},
        LeftOutCase{"bad quoted-printable", "NOTE;ENCODING=QUOTED-PRINTABLE:=D0=Z8\r\n", 5,
                    "quoted-printable", "NOTE;ENCODING=QUOTED-PRINTABLE:=D0=Z8"},
        LeftOutCase{"quoted-printable cut after =", "NOTE;ENCODING=QUOTED-PRINTABLE:=D\r\n", 5,
                    "quoted-printable", "NOTE;ENCODING=QUOTED-PRINTABLE:=D"},
        LeftOutCase{"a charset iconv does not know", "NOTE;CHARSET=X-NO-SUCH:\xF0\xD2\r\n", 5,
                    "X-NO-SUCH", "NOTE;CHARSET=X-NO-SUCH:\xF0\xD2"},
        LeftOutCase{"a name that is no charset's", "NOTE;CHARSET=UTF-16//IGNORE:ab\r\n", 5,
                    "UTF-16//IGNORE", "NOTE;CHARSET=UTF-16//IGNORE:ab"},
        LeftOutCase{"a byte its charset lacks", "NOTE;CHARSET=windows-1252:\x81\r\n", 5,
                    "не в кодировке «WINDOWS-1252»", "NOTE;CHARSET=windows-1252:\x81"},
        LeftOutCase{"an unknown encoding", "NOTE;ENCODING=UUENCODE:abc\r\n", 5, "UUENCODE",
                    "NOTE;ENCODING=UUENCODE:abc"},
        LeftOutCase{"bytes that are not UTF-8", "NOTE:\xFF\xFE\r\n", 5, "UTF-8", "NOTE:\xFF\xFE"},
        LeftOutCase{"a control character", "NOTE:a\x1B[2Jb\r\n", 5, "управляющий",
                    "NOTE:a\x1B[2Jb"},
        LeftOutCase{"a line without a colon", "garbage\r\n", 5, "«:»", "garbage"},
        LeftOutCase{"a bad property name", "F N:x\r\n", 5, "имя свойства", "F N:x"},
        LeftOutCase{"an empty group, which written without it would begin a card",
                    ".BEGIN:VCARD\r\n", 5, "имя свойства", ".BEGIN:VCARD"},
        LeftOutCase{"a bad parameter", "NOTE;X-A=a\x01b:x\r\n", 5, "параметр", "NOTE;X-A=a\x01b:x"},
        LeftOutCase{"a folded bad line, its fold and line ends kept",
                    "NOTE:a\x01\n  b\r\r\n\tc\r\n", 5, "управляющий", "NOTE:a\x01\r\n  b\r\n\tc"},
        LeftOutCase{"a continuation with no line before it", "\r\n continued\r\n", 6, "продолжение",
                    std::nullopt},
        LeftOutCase{"a bad quoted-printable line whose = would join the next",
                    "NOTE;CHARSET=X-NO-SUCH;ENCODING=QUOTED-PRINTABLE:=41=\r\n", 5, "X-NO-SUCH",
                    std::nullopt},
        LeftOutCase{"a 2.1 AGENT whose card is not UTF-8",
                    "AGENT:\r\nBEGIN:VCARD\r\nFN:\xFF\r\nEND:VCARD\r\n", 5, "AGENT", std::nullopt},
        // Written back unfolded, these would begin a card or end this one:
        // kept as they came, folds and all.
        LeftOutCase{"a folded line reading BEGIN:VCARD", "BEGIN:VCA\r\n RD\r\n", 5,
                    "BEGIN внутри карточки", "BEGIN:VCA\r\n RD"},
        LeftOutCase{"a folded line reading END:VCARD", "END:VC\r\n\tARD\r\n", 5,
                    "END внутри карточки", "END:VC\r\n\tARD"},
        LeftOutCase{"END:VCARD before blanks that a fold would cut off",
                    "END:VCARD" + std::string(66, ' ') + "x\r\n", 5, "END внутри карточки",
                    "END:VCARD" + std::string(66, ' ') + "x"}));

// The limit holds for the joined line, though no single piece of it is long: 20000 times 70
// letters are 1400000 bytes, over the 1048576 of 1 MiB, while each piece is at most 75.
TEST(VcardReader, AFoldedLineOverOneMebibyteIsKeptAsItCame) {
    std::string folded = "NOTE:";
    for (int i = 0; i < 20000; ++i) {
        folded += std::string(70, 'b') + "\r\n ";
    }
    folded += "end";
    const std::string card =
        "BEGIN:VCARD\r\nFN:Big\r\nTEL:0543 123456\r\n" + folded + "\r\nEND:VCARD\r\n";
    const ParsedCards parsed = parseContacts(card);
    ASSERT_EQ(parsed.contacts.size(), 1u);
    ASSERT_EQ(parsed.skippedLines.size(), 1u);
    EXPECT_NE(parsed.skippedLines[0].reason.find("1 МиБ"), std::string::npos);
    EXPECT_TRUE(parsed.skippedLines[0].kept);
    const std::string book = writeContacts(parsed.contacts);
    // Found with its own folds, so the line was neither joined nor folded anew on its way into the
    // book.
    EXPECT_NE(book.find("\r\n" + folded + "\r\n"), std::string::npos);
    EXPECT_EQ(parseContacts(book).contacts, parsed.contacts);
}

// A 2.1 card may hold another card in AGENT. Its BEGIN, END, N and TEL must not be taken for the
// outer card's, and NOTE after it shows that the outer card goes on when the inner one ends.
TEST(VcardReader, ASecondFnFnsParametersAndAn21AgentAreKeptNotTakenForTheCard) {
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;LANGUAGE=ru;CHARSET=UTF-8:Иван\r\nFN;LANGUAGE=en:Ivan\r\n"
        "TEL;CELL:0543 123456\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:Friday;Fred\r\n"
        "TEL;WORK;VOICE:+1-213-555-1234\r\nEND:VCARD\r\nNOTE:after the agent\r\nEND:VCARD\r\n";
    const ParsedCards parsed = parseContacts(card);
    EXPECT_TRUE(parsed.skipped.empty());
    EXPECT_TRUE(parsed.skippedLines.empty());
    ASSERT_EQ(parsed.contacts.size(), 1u);
    const Contact& contact = parsed.contacts[0];
    EXPECT_EQ(contact.name, "Иван");
    EXPECT_EQ(numbersOf(contact), std::vector<std::string>{"0543 123456"});
    // CHARSET is gone: the value is UTF-8 once read, and the parameter would no longer be true of
    // it. LANGUAGE still says something and stays.
    EXPECT_EQ(contact.nameParameters, (std::vector<VcardParameter>{{"LANGUAGE", "ru"}}));
    // The first FN became the contact's name and is not in the list of properties, so the search
    // finds the second.
    const VcardProperty* second = find(contact, "FN");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->value, "Ivan");
    const VcardProperty* agent = find(contact, "AGENT");
    ASSERT_NE(agent, nullptr);
    // RFC 2426's form: the agent's card as one text value.
    EXPECT_EQ(agent->value,
              "BEGIN:VCARD\\nVERSION:2.1\\nN:Friday\\;Fred\\nTEL\\;WORK\\;VOICE:+1-213-555-1234\\n"
              "END:VCARD");
    ASSERT_NE(find(contact, "NOTE"), nullptr);

    const std::string book = writeContacts(parsed.contacts);
    // The book's own BEGIN has no line end before it, so a match would be a second card. The
    // agent's breaks are a backslash and an n, not real line ends.
    EXPECT_EQ(book.find("\nBEGIN:VCARD"), std::string::npos) << book;  // one card
    EXPECT_NE(book.find("\r\nFN;LANGUAGE=ru:Иван\r\n"), std::string::npos) << book;
    EXPECT_NE(book.find("\r\nFN;LANGUAGE=en:Ivan\r\n"), std::string::npos) << book;
    EXPECT_EQ(parseContacts(book).contacts, parsed.contacts);
}

// Bytes that hold no card give neither contacts nor skipped cards: a report is for a card that has
// begun, not for a file of another kind.
TEST(VcardReader, FindsNoCardInBinaryAndKeepsNoMoreThanALineStart) {
    std::string binary;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. Being unsigned,
    // it wraps on overflow by the rules of the language; a signed int would not.
    unsigned seed = 12345;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) {
        seed = seed * 1103515245 + 12345;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after short periods.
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
    // Until the input ends, a missing END may still come, so feed can only ask for more; finish is
    // what makes it a fault.
    EXPECT_EQ(reader.finish(), VcardStep::Malformed);
    // The text is given back whole, with its line ends, so that the card can be kept although it
    // was not read.
    EXPECT_EQ(reader.cardText(), text);
    // What was read before the end is still there, so the report can name the contact.
    EXPECT_EQ(contactOf(reader.card()).name, "Lost");
}

// Folding counts octets, and a letter ж takes two. "NOTE:" and 41 letters x make 46, so after 14
// letters ж the line is 74 long and a fifteenth would take octets 75 and 76. The fold has to come
// at 74; a cut at 75 would leave half a letter on each line.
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
        // The line end is not counted, while the blank that opens a continuation is.
        EXPECT_LE(end - start, 75u);
        start = end + 2;
    }
    const ParsedCards back = parseContacts(text);
    // parseContacts wants a number and skips this card, so the properties are compared through
    // VcardReader, which asks only that the card be well formed.
    ASSERT_EQ(back.skipped.size(), 1u);  // no number, but read whole
    VcardReader reader;
    std::size_t used = 0;
    ASSERT_EQ(reader.feed(text, used), VcardStep::Card);
    EXPECT_EQ(reader.card().properties, card.properties);
    // The version was not set in the card: the writer puts 4.0 by itself.
    EXPECT_EQ(reader.card().version, "4.0");
}

// The reader trims blanks around a parameter's value unless it is quoted.
TEST(VcardWriter, QuotesAParameterThatBeginsOrEndsInABlank) {
    // Blanks at the end, at the start and only in the middle. The first two would be lost without
    // quotes; the third shows that an inner blank survives as well.
    for (const char* value : {"voice,cell\t\t", " work", "a b"}) {
        VcardCard card;
        card.properties.push_back({{}, "FN", {}, "x"});
        card.properties.push_back({{}, "TEL", {{"TYPE", value}}, "0543 123456"});
        const std::string text = writeVcard(card);
        VcardReader reader;
        std::size_t used = 0;
        ASSERT_EQ(reader.feed(text, used), VcardStep::Card) << value;
        EXPECT_EQ(reader.card().properties, card.properties) << value;
    }
}

// The first part of a folded line stands on its own as a line. "END:VCARD" with 80 blanks is 89
// bytes, so an ordinary fold at 75 would leave END:VCARD and blanks there, which reads as the end
// of the card.
TEST(VcardWriter, FoldsNoFirstPartThatReadsAsACardsBeginOrEnd) {
    for (const char* name : {"END", "BEGIN"}) {
        VcardCard card;
        card.properties.push_back({{}, "FN", {}, "x"});
        card.properties.push_back({{}, name, {}, "VCARD" + std::string(80, ' ') + "more"});
        const std::string text = writeVcard(card);
        VcardReader reader;
        std::size_t used = 0;
        ASSERT_EQ(reader.feed(text, used), VcardStep::Card) << name;
        // Had a false END been met, the reader would have stopped before the end of the text and
        // used would be smaller.
        EXPECT_EQ(used, text.size()) << name;
        // Read back, it is a line no card may hold, left out and kept as
        // it came: never the card's end or a new card.
        EXPECT_EQ(reader.card().properties.front(), card.properties.front()) << name;
        ASSERT_EQ(reader.card().faults.size(), 1u) << name;
        EXPECT_NE(reader.card().faults[0].reason.find("внутри карточки"), std::string::npos)
            << name;
    }
}

}  // namespace
}  // namespace textrel
