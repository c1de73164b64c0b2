/*
 * Runs textrel-send as a separate program on an address book and checks what it prints, its exit
 * status and the files it leaves. The commands of a test share nothing but the files in its
 * temporary folder, so each run builds on the ones before it and their order matters. Results are
 * read back through the core's own AddressBook and HistoryFile, besides the raw bytes. Sends go to
 * one loopback server for both operators, whose requests add up over a test; its answer is changed
 * to a redirect before a send to MEGACOM.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "core/contacts/address_book.h"
#include "core/files/history_file.h"
#include "tests/cli/program_runner.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"

namespace textrel {
namespace {

using test::LoopbackServer;
using test::ProgramCall;
using test::ProgramRun;
using test::readBytes;
using test::Reply;
using test::runTextrelSend;
using test::TempDir;
using test::writeBytes;

// The answer in force from the start of each test; the sends to FONEX here succeed with it.
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
// The answer the tests set before a send to MEGACOM that should succeed. Content-Length 0 tells
// the client that no body follows.
const std::string kRedirect =
    "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/sent\r\nContent-Length: 0\r\n\r\n";

// Reads from a folder named at build time, not from the test's own, so the sample exports are
// never written to.
std::string fixture(const std::string& name) {
    return readBytes(std::filesystem::path(TEXTREL_CONTACTS_DATA) / name);
}

// Puts name and number in as they are, without vCard escaping, so a name with a comma, semicolon
// or backslash has to be written out by hand. The views are turned into strings because + does not
// join a string and a string_view.
std::string card(std::string_view name, std::string_view number) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + std::string(name) +
           "\r\nTEL:" + std::string(number) + "\r\nEND:VCARD\r\n";
}

// The folder and the server are new for each test, so every test starts without a book and with no
// requests counted.
class CliContacts : public ::testing::Test {
protected:
    // Leaving input out gives the program an empty standard input that is closed at once; only the
    // imports from - need it.
    ProgramRun run(std::vector<std::string> arguments, std::string input = {}) {
        ProgramCall call;
        call.arguments = std::move(arguments);
        call.input = std::move(input);
        // Lets the tests give bare file names such as phone.vcf, and makes the program use the
        // contacts.vcf that book() names.
        call.directory = m_dir.path();
        const std::string gateway = "127.0.0.1:" + std::to_string(m_server.port());
        call.environment = {{"TEXTREL_FONEX_HOST", gateway}, {"TEXTREL_MEGACOM_HOST", gateway}};
        return runTextrelSend(call);
    }

    // Only the path: the file exists once a test or a command has written it, which the tests of
    // refused imports rely on.
    std::filesystem::path book() const { return m_dir / "contacts.vcf"; }

    TempDir m_dir;
    LoopbackServer m_server{Reply::answer(kOk)};
};

TEST_F(CliContacts, ImportReportsAddedMergedAndSkippedAndASecondImportChangesNothing) {
    writeBytes(m_dir / "phone.vcf",
               fixture("android_21_qp.vcf") + fixture("google_30.vcf") +
                   card("Ваня", "0543123456") + "BEGIN:VCARD\r\nFN:Без номера\r\nEND:VCARD\r\n" +
                   "BEGIN:VCARD\r\nFN:Обрыв\r\nTEL:0543 999000\r\n" +
                   "BEGIN:VCARD\r\nFN;CHARSET=X-NO-SUCH:x\r\nTEL:0543 777888\r\n"
                   "NOTE:\x1B[2J\r\n continued\r\nEND:VCARD\r\n");
    ProgramRun result = run({"contacts", "import", "phone.vcf"});
    EXPECT_EQ(result.status, 0) << result.err;
    // All six cards are accounted for: 3 added, 1 unchanged, 2 skipped. Card 6 is added although
    // its name can't be read, and is called by its number instead. The report escapes the ESC of
    // its NOTE and shortens the folded line.
    EXPECT_EQ(result.out,
              "phone.vcf: добавлено 3, объединено 0, без изменений 1, пропущено 2\n"
              "phone.vcf: карточка 4 «Без номера» пропущена: в карточке нет номера телефона\n"
              "phone.vcf: карточка 5 «Обрыв» пропущена: карточка не закончена строкой END:VCARD\n"
              "phone.vcf: карточка 6 «0543 777888»: строка 32 «FN;CHARSET=X-NO-SUCH:x» не "
              "прочитана, сохранена как есть: неизвестная кодировка «X-NO-SUCH» в свойстве FN\n"
              "phone.vcf: карточка 6 «0543 777888»: строка 34 «NOTE:\\x1B[2J…» не прочитана, "
              "сохранена как есть: управляющий знак в свойстве NOTE\n");
    EXPECT_EQ(result.err, "");
    const std::string written = readBytes(book());
    // The book, unlike the report, keeps the unread lines byte for byte, with the raw ESC and the
    // fold. They stand together here, though TEL came between them in the import.
    EXPECT_NE(written.find("\r\nFN;CHARSET=X-NO-SUCH:x\r\nNOTE:\x1B[2J\r\n continued\r\n"),
              std::string::npos);

    // The same bytes by the other road. The 3 cards added before now count as unchanged with the 1
    // that was so already, making 4, and the 2 bad ones are skipped again.
    result = run({"contacts", "import", "-"}, readBytes(m_dir / "phone.vcf"));
    EXPECT_EQ(result.status, 0);
    // Only the summary is compared; the lines about single cards follow it.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
              "стандартный ввод: добавлено 0, объединено 0, без изменений 4, пропущено 2");
    // An import that adds nothing must leave the book identical, not merely equal in meaning.
    EXPECT_EQ(readBytes(book()), written);
}

// Exports whose cards textrel-send found none of, or refused unread: each
// now adds its contact.
TEST_F(CliContacts, ImportsEveryExportShape) {
    struct Case {
        const char* file;
        std::string bytes;
    };
    // Starts with the byte order mark of little-endian UTF-16. Following each byte with a zero is
    // a right encoding only because this card is pure ASCII.
    std::string utf16 = "\xFF\xFE";
    for (const char c : card("Asel", "0543 222333")) {
        utf16 += c;
        utf16 += '\0';
    }
    // In turn: lines ending in CR CR LF, lines ending in CR alone, vCard in mixed case, and
    // UTF-16. All carry the same contact, so one expectation serves them.
    const Case cases[] = {
        {"iphone.vcf",
         "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nFN:Asel\r\r\nTEL:0543 222333\r\r\n"
         "END:VCARD\r\r\n"},
        {"cr.vcf", "BEGIN:VCARD\rVERSION:2.1\rFN:Asel\rTEL:0543 222333\rEND:VCARD\r"},
        {"rfc2426.vcf",
         "BEGIN:vCard\r\nVERSION:3.0\r\nFN:Asel\r\nTEL:0543 222333\r\nEND:vCard\r\n"},
        {"utf16.vcf", utf16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Without this the second shape would find Asel already in the book and report her as
        // unchanged instead of added. Removing a file that isn't there is no error.
        std::filesystem::remove(book());
        writeBytes(m_dir / c.file, c.bytes);
        const ProgramRun result = run({"contacts", "import", c.file});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, std::string(c.file) +
                                  ": добавлено 1, объединено 0, без изменений 0, пропущено 0\n");
        const std::vector<Contact> contacts = AddressBook(book()).load();
        // Stops the test here, since contacts[0] below is out of range for an empty book.
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_EQ(contacts[0].name, "Asel");
    }
}

TEST_F(CliContacts, RefusedImportsWriteNothing) {
    // Good on its own, and named first in the cases below: an import that wrote file by file would
    // have made the book before it reached the bad one.
    writeBytes(m_dir / "good.vcf", card("Иван", "0543 123456"));
    // One byte over the limit, the smallest file that must be refused.
    writeBytes(m_dir / "big.vcf", std::string(kImportLimit + 1, 'x'));
    // The length 10 is given because the text holds zero bytes and would otherwise end at the
    // first. The literal is split after \x7f since E and F are hex digits and would be taken into
    // the escape.
    writeBytes(m_dir / "binary.bin", std::string("\x7f"
                                                 "ELF\x02\x01\x01\0\0\0",
                                                 10) +
                                         std::string(4096, '\xff'));
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::string message;
    };
    // Files and standard input go through the same checks, and the reason has to name which of
    // them was at fault.
    const Case cases[] = {
        {{"contacts", "import", "good.vcf", "big.vcf"}, "", "больше 20 МиБ"},
        {{"contacts", "import", "-"},
         std::string(kImportLimit + 1, 'x'),
         "стандартный ввод больше 20 МиБ"},
        {{"contacts", "import", "good.vcf", "binary.bin"}, "", "нет карточек vCard"},
        // Cards, none of which gives a contact: the file is refused and says why.
        {{"contacts", "import", "good.vcf", "-"},
         "BEGIN:VCARD\r\nFN:Без номера\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Обрыв\r\nTEL:1\r\n",
         "textrel-send: Не импортировано: в стандартном вводе нет ни одного контакта; ничего не "
         "записано (карточка 1 «Без номера»: в карточке нет номера телефона; карточка 2 «Обрыв»: "
         "карточка не закончена строкой END:VCARD)\n"},
        {{"contacts", "import", "missing.vcf"}, "", "missing.vcf"},
        {{"contacts", "import"}, "", "неверное число аргументов"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const ProgramRun result = run(c.arguments, c.input);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        // No case makes the book, so the loop needs no clearing between cases; one that did would
        // also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(book()));
    }
}

TEST_F(CliContacts, ListsTheBookInFourFormats) {
    // The first name has a comma and quotes, which CSV, JSON and vCard each escape in their own
    // way. Its second number belongs to another country, so it can be listed but not sent to.
    writeBytes(book(),
               "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Иван, \"Ваня\"\r\nTEL:0543 123456\r\n"
               "TEL:+7 495 1234567\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Айгуль\r\nTEL:+996 551 654321\r\n"
               "EMAIL:a@example.kg\r\nEND:VCARD\r\n");
    struct Case {
        const char* format;
        std::string out;
    };
    // Text and CSV give a line per number, so the first contact takes two; JSON gives one object
    // per contact with its numbers inside. +996 551 654321 splits into code 551 and subscriber
    // 654321, while a FONEX number has an empty code. A number that can't be sent to has a reason
    // instead, and null as its operator in JSON. The vCard form also keeps the EMAIL, which the
    // others leave out.
    const Case cases[] = {
        {"text",
         "Иван, \"Ваня\"\t0543 123456\tFONEX 123456\n"
         "Иван, \"Ваня\"\t+7 495 1234567\tне отправить: номер другой страны, +7: Textrel пишет "
         "только абонентам FONEX и MEGACOM\n"
         "Айгуль\t+996 551 654321\tMEGACOM 551 654321\n"},
        {"csv",
         "name,number,operator,code,subscriber,reason\r\n"
         "\"Иван, \"\"Ваня\"\"\",0543 123456,fonex,,123456,\r\n"
         "\"Иван, \"\"Ваня\"\"\",\"'+7 495 1234567\",,,,\"номер другой страны, +7: Textrel "
         "пишет только абонентам FONEX и MEGACOM\"\r\n"
         "Айгуль,\"'+996 551 654321\",megacom,551,654321,\r\n"},
        {"json",
         "[\n  {\"name\": \"Иван, \\\"Ваня\\\"\", \"numbers\": [{\"number\": \"0543 123456\", "
         "\"operator\": \"fonex\", \"code\": \"\", \"subscriber\": \"123456\", \"reason\": \"\"}, "
         "{\"number\": \"+7 495 1234567\", \"operator\": null, \"code\": \"\", \"subscriber\": "
         "\"\", \"reason\": \"номер другой страны, +7: Textrel пишет только абонентам FONEX и "
         "MEGACOM\"}]},\n  {\"name\": \"Айгуль\", \"numbers\": [{\"number\": \"+996 551 "
         "654321\", \"operator\": \"megacom\", \"code\": \"551\", \"subscriber\": \"654321\", "
         "\"reason\": \"\"}]}\n]\n"},
        {"vcf",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Иван\\, \"Ваня\"\r\nTEL:0543 123456\r\n"
         "TEL:+7 495 1234567\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Айгуль\r\nTEL:+996 551 654321\r\n"
         "EMAIL:a@example.kg\r\nEND:VCARD\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const ProgramRun result = run({"contacts", "--format", c.format});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
    // An unknown format is refused as wrong input, not replaced by a default.
    EXPECT_EQ(run({"contacts", "--format", "xml"}).status, 2);
}

// A name or a number as written may start a formula; the operator, code and
// subscriber columns are Textrel's own, the number's digits without a sign.
// JSON keeps the texts, and escapes the C1 controls as the C0 ones.
TEST_F(CliContacts, CellsASpreadsheetWouldRunAreWrittenAsText) {
    struct Case {
        std::string name;
        std::string number;
        std::string row;   // CSV
        std::string json;  // a part of the JSON
    };
    // The first character decides: =, @, - and + at the start get an apostrophe and quotes, while
    // the + inside Петя+Маша is left alone. In the last name U+009B is the one-character form of
    // ESC [, so with 2J after it a terminal may clear its screen.
    const Case cases[] = {
        {"=cmd|' /C calc'!A0", "0543 123456", "\"'=cmd|' /C calc'!A0\",0543 123456,fonex,,123456,",
         "{\"name\": \"=cmd|' /C calc'!A0\", \"numbers\": [{\"number\": \"0543 123456\""},
        {"@Айгуль", "+996 551 654321", "\"'@Айгуль\",\"'+996 551 654321\",megacom,551,654321,",
         "{\"name\": \"@Айгуль\", \"numbers\": [{\"number\": \"+996 551 654321\""},
        {"-Ваня-", "=1+1", "\"'-Ваня-\",\"'=1+1\",,,,это не номер телефона",
         "{\"name\": \"-Ваня-\", \"numbers\": [{\"number\": \"=1+1\""},
        {"Петя+Маша", "0555 000111", "Петя+Маша,0555 000111,megacom,555,000111,",
         "{\"name\": \"Петя+Маша\""},
        {"Иван\u0085Петров\u009B2J", "0557 000222",
         "Иван\u0085Петров\u009B2J,0557 000222,megacom,557,000222,",
         "{\"name\": \"Иван\\u0085Петров\\u009B2J\""},
    };
    // Cards and expected rows are built in one pass, so the CSV is compared whole and has to list
    // the contacts in the order of the book.
    std::string cards;
    std::string csv = "name,number,operator,code,subscriber,reason\r\n";
    for (const Case& c : cases) {
        cards += card(c.name, c.number);
        csv += c.row + "\r\n";
    }
    writeBytes(book(), cards);
    ProgramRun result = run({"contacts", "--format", "csv"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, csv);
    result = run({"contacts", "--format", "json"});
    EXPECT_EQ(result.status, 0) << result.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(result.out.find(c.json), std::string::npos) << result.out;
    }
    // Searches all of the JSON for the raw character, which the partial matches above would not
    // notice elsewhere.
    EXPECT_EQ(result.out.find("\u0085"), std::string::npos);
}

// The steps build on one another: by the refused removal the book holds two contacts named Иван
// and one named Чужой.
TEST_F(CliContacts, AddAndRemoveByNameOrNumber) {
    EXPECT_EQ(run({"contacts", "add", "Иван", "0543 123456"}).status, 0);
    EXPECT_EQ(run({"contacts", "add", "Иван", "+996 555 000111"}).status, 0);
    // A number that can't be sent to is still kept: status 0, with the reason on standard error.
    // Text that is no number at all is refused with 2.
    ProgramRun result = run({"contacts", "add", "Чужой", "+7 495 1234567"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("номер другой страны"), std::string::npos) << result.err;
    EXPECT_EQ(run({"contacts", "add", "Иван", "не номер"}).status, 2);
    // The same number as 0543 123456 in its international form, so spellings are compared by what
    // they mean. The command succeeds with a notice, and Ваня is not added.
    result = run({"contacts", "add", "Ваня", "+996543123456"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("уже есть в адресной книге, у контакта «Иван»"), std::string::npos)
        << result.err;

    struct stat st {};
    ASSERT_EQ(::stat(book().c_str(), &st), 0);
    // The mask drops the file type bits; what is left says that only the owner may read or write
    // the book.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Case doesn't matter, so this matches both contacts named Иван. The command then removes
    // neither and lists their numbers, by which one can be picked.
    result = run({"contacts", "remove", "иван"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("нескольким"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("0543 123456"), std::string::npos) << result.err;
    EXPECT_EQ(AddressBook(book()).load().size(), 3u);

    // Removes the Иван stored as 0543 123456, again by the other spelling; a number does what the
    // name could not.
    EXPECT_EQ(run({"contacts", "remove", "+996543123456"}).status, 0);
    EXPECT_EQ(run({"contacts", "remove", "Чужой"}).status, 0);
    EXPECT_EQ(run({"contacts", "remove", "Сидор"}).status, 2);
    const std::vector<Contact> left = AddressBook(book()).load();
    ASSERT_EQ(left.size(), 1u);
    // The other Иван is left, with his number still spelled as it was typed.
    EXPECT_EQ(left[0].numbers[0].text, "+996 555 000111");
}

TEST_F(CliContacts, ToSendsToTheOneContactNamedAndToNoneOtherwise) {
    // Two contacts share a first name, one stands alone, and one has a number that no operator
    // here serves.
    writeBytes(book(), card("Иван Петров", "+996 543 123456") +
                           card("Иван Сидоров", "0543 654321") + card("Айгуль", "0557 111222") +
                           card("Чужой", "+7 495 1234567"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;  // a part of it
    };
    // In turn: no match, two matches, one match that can't be sent to, and a missing message. Two
    // matches are listed with their numbers instead of the first being taken.
    const Case refused[] = {
        {{"to", "Пётр", "привет"}, 2, "нет контакта «Пётр»"},
        {{"to", "иван", "привет"}, 2, "(Иван Петров — FONEX 123456; Иван Сидоров — FONEX 654321)"},
        {{"to", "Чужой", "привет"}, 2, "номер другой страны"},
        {{"to", "Айгуль"}, 2, "неверное число аргументов"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.arguments[1]);
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
    // Checked once after all refusals: none of them posted anything, and none so much as created
    // the history.
    EXPECT_EQ(m_server.requests().size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "SmsLog.dat"));

    // The full name, in lower case, fits just one of the two. Its +996 543 123456 goes to FONEX as
    // 123456.
    ProgramRun result = run({"to", "иван петров", "привет"});
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_NE(m_server.request(0).find("123456"), std::string::npos);

    m_server.setReply(Reply::answer(kRedirect));
    result = run({"to", "айгуль", "привет"});
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(m_server.requests().size(), 2u);
    // MEGACOM's code goes as its place in the box: 557 is the eighth.
    EXPECT_NE(m_server.request(1).find("destCode=8"), std::string::npos) << m_server.request(1);
    // Records come in the order sent. The history keeps MEGACOM's code as 0557, with its leading
    // zero, though the request carried only its place.
    const std::vector<HistoryRecord> records = HistoryFile(m_dir / "SmsLog.dat").Load();
    EXPECT_EQ(records[0].number(), "123456");
    EXPECT_EQ(records[1].prefix(), "0557");
    EXPECT_EQ(records[1].number(), "111222");
}

TEST_F(CliContacts, ToSendsToANameAndTellsMatchesApartByTheirNumbers) {
    // Two contacts of one name; cards without a name, named by their number;
    // one named by a number that is not its own.
    writeBytes(book(), card("Азамат", "0543 111111") + card("Азамат", "+996 555 222222") +
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:0543123456\r\nEND:VCARD\r\n" +
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:0550 333333\r\nEND:VCARD\r\n" +
                           card("0543654321", "0557 444444"));
    struct Case {
        std::string name;
        std::string err;  // a part of the line
    };
    // A number typed where a name belongs is not sent to unless a contact goes by it; the reply
    // gives the command to use, such as fonex 999999 for +996 543 999999. 123 fits no operator, so
    // its hint is general. The last one does name a contact, but that contact's number is 0557
    // 444444, and sending to either could be wrong.
    const Case refused[] = {
        {"азамат", "(Азамат — FONEX 111111; Азамат — MEGACOM 555 222222)"},
        {"+996 543 999999",
         "«+996 543 999999» — номер, а не имя контакта, ничего не отправлено (отправьте на номер "
         "командой fonex 999999)"},
        {"0555 123456", "(отправьте на номер командой megacom 555 123456)"},
        {"123",
         "«123» — номер, а не имя контакта, ничего не отправлено (номера отправляют "
         "командами fonex и megacom)"},
        // Its digits are no words of another name.
        {"333333", "номер, а не имя контакта"},
        {"0543654321",
         "у контакта «0543654321» другой номер, ничего не отправлено (0543654321 — MEGACOM 557 "
         "444444; отправьте на номер командой fonex 654321)"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const ProgramRun result = run({"to", c.name, "привет"});
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
    EXPECT_EQ(m_server.requests().size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "SmsLog.dat"));

    // A card named by its own number is sent to, on FONEX and on MEGACOM.
    ProgramRun result = run({"to", "0543123456", "привет"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Has to come before the next send, which goes to MEGACOM.
    m_server.setReply(Reply::answer(kRedirect));
    result = run({"to", "0550 333333", "привет"});
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(m_server.requests().size(), 2u);
    // The & after the digits closes the value, so a longer number beginning with them would not
    // pass. In the MEGACOM request code 550 goes as 2.
    EXPECT_NE(m_server.request(0).find("dest=123456&"), std::string::npos) << m_server.request(0);
    EXPECT_NE(m_server.request(1).find("destCode=2&dest=333333&"), std::string::npos)
        << m_server.request(1);
}

// Each side adds 15 contacts, and a book read before the other's write but saved after it would
// lose that one, leaving fewer than 30.
TEST_F(CliContacts, TwoProgramsAddingAtOnceLoseNothing) {
    constexpr int kEach = 15;
    // Starts a new process for every contact. The numbers run from 0543 200000 to 0543 200014 and
    // the other thread's from 0555 300000 to 0555 300014, so none is turned down as already in the
    // book.
    const auto adder = [this](int base) {
        for (int i = 0; i < kEach; ++i) {
            const ProgramRun result = run({"contacts", "add", "Контакт " + std::to_string(base + i),
                                           "0543 " + std::to_string(200000 + base + i)});
            EXPECT_EQ(result.status, 0) << result.err;
        }
    };
    std::thread first(adder, 0);
    // The core beside the program: the window's changes take the same road.
    std::thread second([this] {
        // One object serves all 15 additions, so each add() has to take in what the program has
        // written since the last one.
        AddressBook mine(book());
        for (int i = 0; i < kEach; ++i) {
            mine.add(
                makeContact("Ядро " + std::to_string(i), "0555 " + std::to_string(300000 + i)));
        }
    });
    // Both must end before the book is counted, and a thread still joinable when destroyed would
    // end the whole test program.
    first.join();
    second.join();
    EXPECT_EQ(AddressBook(book()).load().size(), 2u * kEach);
}

}  // namespace
}  // namespace textrel
