#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/history_file.h"
#include "core/text/cp1251.h"
#include "tests/cli/program_runner.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"

namespace textrel {
namespace {

using test::lengthPrefixed;
using test::ProgramCall;
using test::ProgramRun;
using test::runTextrelSend;
using test::TempDir;

// A default one, with three empty strings, stands for an unused slot.
struct Slot {
    std::string message;  // UTF-8, stored as Windows-1251
    std::string date;
    std::string time;
};

// One record's 7162 bytes, built apart from the code under test.
std::string record(std::string_view prefix, std::string_view number,
                   const std::vector<Slot>& filled) {
    // The fields are grouped by kind, not by slot: the messages of all slots come first, then the
    // dates, then the times. Gathering them in three strings lets one loop build that order.
    std::string messages, dates, times;
    for (std::size_t i = 0; i < kHistorySlotCount; ++i) {
        // Slots past the given ones are still written, as empty fields, because a record has a
        // fixed size.
        const Slot slot = i < filled.size() ? filled[i] : Slot{};
        // Converted before it is measured: a Cyrillic letter takes two bytes in UTF-8 but one in
        // Windows-1251, and the field has room for 120.
        messages += lengthPrefixed(utf8ToCp1251(slot.message), 120);
        dates += lengthPrefixed(slot.date, 10);
        times += lengthPrefixed(slot.time, 10);
    }
    return lengthPrefixed(prefix, 4) + lengthPrefixed(number, 6) + messages + dates + times;
}

// A free record between used ones, a number listed twice, a slot with a
// message but no date (the window leaves it out), quotes, commas, a line
// break, a tab and a backslash in messages.
std::string fixture() {
    std::string bytes = record("0543", "123456",
                               {{"Он сказал \"да\", потом ушёл", "19.06.2009", "21:05:07"},
                                {"Привет,\r\nкак дела?", "20.06.2009", "08:00:00"}});
    // The free record, all zero bytes. The listing must step over it and go on, not take it for
    // the end of the history.
    bytes += std::string(kHistoryRecordSize, '\0');
    bytes +=
        record("0551", "654321", {{"a,b;c\tend", "21.06.2009", "09:30:00"}, {"без даты", "", ""}});
    bytes += record("0543", "123456", {{"второй\\раз", "22.06.2009", "10:00:00"}});
    // Fills the file with free records up to its full count.
    bytes.resize(kHistoryRecordCount * kHistoryRecordSize, '\0');
    return bytes;
}

// A blank line parts the records but does not follow the last. The line break inside a message
// comes out as a plain \n, and neither the free record nor the undated message leaves a trace.
const std::string kListing =
    "0543 123456\n"
    "Дата:19.06.2009 Время:21:05:07\n"
    "Он сказал \"да\", потом ушёл\n"
    "==================\n"
    "Дата:20.06.2009 Время:08:00:00\n"
    "Привет,\n"
    "как дела?\n"
    "==================\n"
    "\n"
    "0551 654321\n"
    "Дата:21.06.2009 Время:09:30:00\n"
    "a,b;c\tend\n"
    "==================\n"
    "\n"
    "0543 123456\n"
    "Дата:22.06.2009 Время:10:00:00\n"
    "второй\\раз\n"
    "==================\n";

// Slots count from 1 within their record, so the last row is 1 again. A field is quoted for a
// comma, a quote or a line break, and the backslash alone needs no quotes. The message keeps its
// \r\n, and the name stays empty without an address book.
const std::string kCsv =
    "prefix,number,slot,date,time,message,name\r\n"
    "0543,123456,1,19.06.2009,21:05:07,\"Он сказал \"\"да\"\", потом ушёл\",\r\n"
    "0543,123456,2,20.06.2009,08:00:00,\"Привет,\r\nкак дела?\",\r\n"
    "0551,654321,1,21.06.2009,09:30:00,\"a,b;c\tend\",\r\n"
    "0543,123456,1,22.06.2009,10:00:00,второй\\раз,\r\n";

// The same four messages, but the slot is a number, a missing name is null, and the line break,
// tab and backslash are escaped.
const std::string kJson =
    "[\n"
    "  {\"prefix\": \"0543\", \"number\": \"123456\", \"slot\": 1, \"date\": \"19.06.2009\", "
    "\"time\": \"21:05:07\", \"message\": \"Он сказал \\\"да\\\", потом ушёл\", \"name\": null},\n"
    "  {\"prefix\": \"0543\", \"number\": \"123456\", \"slot\": 2, \"date\": \"20.06.2009\", "
    "\"time\": \"08:00:00\", \"message\": \"Привет,\\r\\nкак дела?\", \"name\": null},\n"
    "  {\"prefix\": \"0551\", \"number\": \"654321\", \"slot\": 1, \"date\": \"21.06.2009\", "
    "\"time\": \"09:30:00\", \"message\": \"a,b;c\\tend\", \"name\": null},\n"
    "  {\"prefix\": \"0543\", \"number\": \"123456\", \"slot\": 1, \"date\": \"22.06.2009\", "
    "\"time\": \"10:00:00\", \"message\": \"второй\\\\раз\", \"name\": null}\n"
    "]\n";

// The rows as Python's parsers read them, fields split by U+001F, rows by U+001E.
std::string rows(const std::vector<std::vector<std::string>>& table) {
    std::string out;
    for (const auto& row : table) {
        // Separators go between rows and between fields, with none at the end, so the result can
        // be compared exactly with the parser script's output.
        if (!out.empty()) {
            out += '\x1e';
        }
        for (std::size_t i = 0; i < row.size(); ++i) {
            out += (i == 0 ? "" : "\x1f") + row[i];
        }
    }
    return out;
}

// Row 0 is the header and rows 1 to 4 the messages; the filter test picks from them by index. Both
// formats are held against this table, so JSON's null name must be read back as an empty field.
const std::vector<std::vector<std::string>> kRows = {
    {"prefix", "number", "slot", "date", "time", "message", "name"},
    {"0543", "123456", "1", "19.06.2009", "21:05:07", "Он сказал \"да\", потом ушёл", ""},
    {"0543", "123456", "2", "20.06.2009", "08:00:00", "Привет,\r\nкак дела?", ""},
    {"0551", "654321", "1", "21.06.2009", "09:30:00", "a,b;c\tend", ""},
    {"0543", "123456", "1", "22.06.2009", "10:00:00", "второй\\раз", ""},
};

class CliHistory : public ::testing::Test {
protected:
    void SetUp() override { test::writeBytes(m_dir / "SmsLog.dat", fixture()); }

    // Runs the history command in m_dir with the options after it; no options asks for the default
    // format.
    ProgramRun history(std::vector<std::string> options) {
        ProgramCall call;
        call.arguments = {"history"};
        call.arguments.insert(call.arguments.end(), options.begin(), options.end());
        call.directory = m_dir.path();
        return runTextrelSend(call);
    }

    // The output read back by Python's csv or json module.
    std::string parsed(const std::string& kind, const std::string& output) {
        // Written to a folder of its own, so that the history folder holds nothing but what the
        // program is meant to see.
        test::writeBytes(m_scratch / "output", output);
        ProgramCall call;
        call.arguments = {TEXTREL_READ_TABLE, kind, (m_scratch / "output").string()};
        // Python is started through the general runner, as the defaults for textrel-send do not
        // concern it.
        const ProgramRun run = test::runProgram(TEXTREL_PYTHON3, call);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    TempDir m_dir;
    TempDir m_scratch;
};

TEST_F(CliHistory, ThreeFormatsListWhatTheWindowLists) {
    struct Case {
        std::vector<std::string> options;
        std::string output;
    };
    const Case cases[] = {
        {{}, kListing},
        {{"--format", "text"}, kListing},
        {{"--format", "csv"}, kCsv},
        {{"--format=json"}, kJson},
    };
    for (const Case& c : cases) {
        // The first case has no options, and back() on an empty vector is undefined.
        SCOPED_TRACE(c.options.empty() ? "default" : c.options.back());
        const ProgramRun run = history(c.options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.output);
        EXPECT_EQ(run.err, "");
    }
}

// A file cut in the second slot's date: the first message keeps its date,
// the second is shown with its date lost, an empty CSV field, null in JSON.
// The times came after the cut.
TEST_F(CliHistory, ACutRecordShowsItsMessagesWithTheLostDateUnknown) {
    test::writeBytes(m_dir / "SmsLog.dat", record("0543", "222222",
                                                  {{"первое", "19.06.2009", "21:05:07"},
                                                   {"второе", "20.06.2009", "08:00"}})
                                               .substr(0, 6062 + 11 + 3));
    struct Case {
        const char* format;
        std::string output;
    };
    const Case cases[] = {
        {"text",
         "0543 222222\n"
         "Дата:19.06.2009 Время:\n"
         "первое\n"
         "==================\n"
         "Дата:дата неизвестна Время:\n"
         "второе\n"
         "==================\n"},
        {"csv",
         "prefix,number,slot,date,time,message,name\r\n"
         "0543,222222,1,19.06.2009,,первое,\r\n"
         "0543,222222,2,,,второе,\r\n"},
        {"json",
         "[\n"
         "  {\"prefix\": \"0543\", \"number\": \"222222\", \"slot\": 1, \"date\": \"19.06.2009\", "
         "\"time\": \"\", \"message\": \"первое\", \"name\": null},\n"
         "  {\"prefix\": \"0543\", \"number\": \"222222\", \"slot\": 2, \"date\": null, "
         "\"time\": \"\", \"message\": \"второе\", \"name\": null}\n"
         "]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const ProgramRun run = history({"--format", c.format});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.output);
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(parsed("json", history({"--format", "json"}).out),
              parsed("csv", history({"--format", "csv"}).out));
}

TEST_F(CliHistory, CsvAndJsonReadBackByRealParsers) {
    EXPECT_EQ(parsed("csv", history({"--format", "csv"}).out), rows(kRows));
    EXPECT_EQ(parsed("json", history({"--format", "json"}).out), rows(kRows));
}

TEST_F(CliHistory, NamesTheContactsBesideTheirNumbers) {
    // FONEX's number written with the country, MEGACOM's code 551 with the
    // trunk prefix; a contact of the same six digits under another code is
    // not the subscriber.
    test::writeBytes(m_dir / "contacts.vcf",
                     "BEGIN:VCARD\r\nFN:Иван\r\nTEL:+996 543 123456\r\nEND:VCARD\r\n"
                     "BEGIN:VCARD\r\nFN:Не тот\r\nTEL:0555 654321\r\nEND:VCARD\r\n"
                     "BEGIN:VCARD\r\nFN:Айгуль\r\nTEL:0551 654321\r\nEND:VCARD\r\n");
    // Both 0555 654321 and 0551 654321 end in the digits asked for; the heading must take the name
    // from the one whose code is also the record's.
    ProgramRun run = history({"--number", "654321"});
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "0551 654321 (Айгуль)");
    // The number 0543 123456 of the history is matched to the contact's +996 543 123456.
    run = history({"--format", "csv"});
    EXPECT_NE(run.out.find("потом ушёл\",Иван\r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("a,b;c\tend\",Айгуль\r\n"), std::string::npos) << run.out;
    run = history({"--format", "json"});
    EXPECT_NE(run.out.find("\"message\": \"второй\\\\раз\", \"name\": \"Иван\"}"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");
}

TEST_F(CliHistory, AFonexSendIsListedUnderItsOwnNumberAndNameNotAMegacomOnes) {
    // MEGACOM 551 654321 first, with room; FONEX 654321 is someone else.
    std::string bytes = record("0551", "654321", {{"a,b;c\tend", "21.06.2009", "09:30:00"}});
    bytes.resize(kHistoryRecordCount * kHistoryRecordSize, '\0');
    test::writeBytes(m_dir / "SmsLog.dat", bytes);
    test::writeBytes(m_dir / "contacts.vcf",
                     "BEGIN:VCARD\r\nFN:Айгуль\r\nTEL:0551 654321\r\nEND:VCARD\r\n"
                     "BEGIN:VCARD\r\nFN:Бакыт\r\nTEL:+996 543 654321\r\nEND:VCARD\r\n");
    test::LoopbackServer gateway(
        test::Reply::answer("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"));
    ProgramCall call;
    call.arguments = {"fonex", "654321", "Салам"};
    call.directory = m_dir.path();
    call.environment = {{"TEXTREL_FONEX_HOST", "127.0.0.1:" + std::to_string(gateway.port())}};
    ASSERT_EQ(runTextrelSend(call).status, 0);

    const ProgramRun run = history({"--number", "654321"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::size_t between = run.out.find("\n\n");
    ASSERT_NE(between, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(0, between + 1),
              "0551 654321 (Айгуль)\n"
              "Дата:21.06.2009 Время:09:30:00\n"
              "a,b;c\tend\n"
              "==================\n");
    const std::string fonex = run.out.substr(between + 2);
    EXPECT_TRUE(fonex.starts_with("0543 654321 (Бакыт)\nДата:")) << run.out;
    EXPECT_TRUE(fonex.ends_with("\nСалам\n==================\n")) << run.out;
}

TEST_F(CliHistory, AnAddressBookThatCannotBeReadCostsOnlyTheNames) {
    // A folder in the book's place makes reading it fail, even for a user whom file permissions do
    // not stop.
    std::filesystem::create_directory(m_dir / "contacts.vcf");
    const ProgramRun run = history({"--format", "csv"});
    EXPECT_EQ(run.status, 0);
    // The rows are the same as without a book, and the failure shows in a note on the error stream
    // while the status stays 0.
    EXPECT_EQ(run.out, kCsv);
    EXPECT_NE(run.err.find("имена контактов не показаны"), std::string::npos) << run.err;
}

TEST_F(CliHistory, NumberKeepsOneSubscriberInEveryRecordOfIt) {
    ProgramRun run = history({"--number", "123456", "--format", "csv"});
    EXPECT_EQ(run.status, 0);
    // The subscriber has two records with another one between them: the first gives rows 1 and 2,
    // the last gives row 4.
    EXPECT_EQ(parsed("csv", run.out), rows({kRows[0], kRows[1], kRows[2], kRows[4]}));

    run = history({"--number", "654321"});
    EXPECT_EQ(run.out,
              "0551 654321\n"
              "Дата:21.06.2009 Время:09:30:00\n"
              "a,b;c\tend\n"
              "==================\n");
    // A number without messages is no error: the result is an empty but valid JSON array.
    run = history({"--number", "000000", "--format", "json"});
    EXPECT_EQ(run.out, "[]\n");
}

TEST_F(CliHistory, MissingFileIsAnEmptyHistoryAndIsNotCreated) {
    // Needs a folder of its own, because SetUp has already put a history in m_dir.
    TempDir empty;
    struct Case {
        const char* format;
        std::string output;
    };
    // CSV keeps its header and JSON its brackets, so a parser still accepts the output; text is
    // just empty.
    const Case cases[] = {
        {"text", ""},
        {"csv", "prefix,number,slot,date,time,message,name\r\n"},
        {"json", "[]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ProgramCall call;
        call.arguments = {"history", "--format", c.format};
        call.directory = empty.path();
        const ProgramRun run = runTextrelSend(call);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.output);
        // Checked after every run, so a format that creates the file is caught under its own
        // trace.
        EXPECT_EQ(empty.listing(), "");
    }
}

// OWASP's formula starts in each text column, and a formula sign that does
// not start its cell; the slot is the listing's own number.
TEST_F(CliHistory, CellsASpreadsheetWouldRunAreWrittenAsText) {
    struct Case {
        std::string prefix;
        std::string number;
        std::string date;
        std::string time;
        std::string message;
        std::string row;  // as the CSV writes it
    };
    const Case cases[] = {
        {"0543", "123456", "d", "t", "=1+2", "0543,123456,1,d,t,\"'=1+2\",\"'=cmd|' /C calc'!A0\""},
        {"0555", "000001", "d", "t", "+996555123456 звонил",
         "0555,000001,1,d,t,\"'+996555123456 звонил\","},
        {"0555", "000002", "d", "t", "-5", "0555,000002,1,d,t,\"'-5\","},
        {"0555", "000003", "d", "t", "@SUM(A1:A9)", "0555,000003,1,d,t,\"'@SUM(A1:A9)\","},
        {"0555", "000004", "d", "t", "\tвкладка", "0555,000004,1,d,t,\"'\tвкладка\","},
        {"0555", "000005", "d", "t", "\rвозврат", "0555,000005,1,d,t,\"'\rвозврат\","},
        {"0555", "000006", "d", "t", "=HYPERLINK(\"http://example.org\",\"x\")",
         "0555,000006,1,d,t,\"'=HYPERLINK(\"\"http://example.org\"\",\"\"x\"\")\","},
        {"0555", "000007", "d", "t", "1=1, a-b+c@d", "0555,000007,1,d,t,\"1=1, a-b+c@d\","},
        {"+555", "-12345", "=1", "@2", "x", "\"'+555\",\"'-12345\",1,\"'=1\",\"'@2\",x,"},
    };
    std::string bytes;
    std::string csv = "prefix,number,slot,date,time,message,name\r\n";
    std::vector<std::vector<std::string>> stored = {kRows[0]};
    for (const Case& c : cases) {
        bytes += record(c.prefix, c.number, {{c.message, c.date, c.time}});
        csv += c.row + "\r\n";
        stored.push_back({c.prefix, c.number, "1", c.date, c.time, c.message, ""});
    }
    stored[1].back() = "=cmd|' /C calc'!A0";
    bytes.resize(kHistoryRecordCount * kHistoryRecordSize, '\0');
    test::writeBytes(m_dir / "SmsLog.dat", bytes);
    test::writeBytes(m_dir / "contacts.vcf",
                     "BEGIN:VCARD\r\nFN:=cmd|' /C calc'!A0\r\nTEL:0543 123456\r\nEND:VCARD\r\n");

    ProgramRun run = history({"--format", "csv"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, csv);
    // JSON is no spreadsheet's: its strings are the texts as stored.
    run = history({"--format", "json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(parsed("json", run.out), rows(stored));
}

// A CSV field as the writer must make it from stored Windows-1251 bytes:
// their UTF-8 form, quoted (quotes doubled, a formula start behind "'")
// when it holds a comma, a quote or a line break or may run as a formula.
std::string csvField(std::string_view cp1251) {
    const std::string utf8 = cp1251ToUtf8(cp1251);
    const bool formula =
        !utf8.empty() && std::string_view("=+-@\t\r").find(utf8[0]) != std::string_view::npos;
    if (!formula && utf8.find_first_of(",\"\r\n") == std::string::npos) {
        return utf8;
    }
    std::string out = formula ? "\"'" : "\"";
    for (const char c : utf8) {
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

// Every byte of the code page, in messages and in the other texts, with
// quotes at either end, a field of quotes alone and one of three-byte forms:
// the CSV is each text's UTF-8 form, quoted by RFC 4180's rule.
TEST_F(CliHistory, TheCsvOfEveryByteIsItsUtf8FormQuotedByTheRule) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    struct Row {
        std::string prefix, number, message, date, time;
    };
    const std::vector<Row> rows = {
        {"0543", "123456", all.substr(0, 120), "19.06.2009", "21:05:07"},
        {"0543", "123456", all.substr(120, 120), "\"\x98\"", "\r\n"},
        {"0543", "123456", all.substr(240), "=1", "-\x88"},
        {"0543", "123456", std::string(120, '"'), "d", "t"},
        {"0543", "123456", std::string(120, '\x88'), "d", "t"},
        {"0543", "123456", "\"", "d", "t"},
        {"0543", "123456", "a\"", "d", "t"},
        {"0543", "123456", "=\"x\",\xC0", "d", "t"},
        {"\"=\x98", "\xC0,\xFF\"\x01", "\xFF", "\x98", "\x00\x7F"},
    };
    std::string bytes;
    std::string expected = "prefix,number,slot,date,time,message,name\r\n";
    std::size_t slot = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows[k];
        // The first eight in one record's slots, the last a record of its own.
        const bool opens = k == 0 || k + 1 == rows.size();
        slot = opens ? 1 : slot + 1;
        if (opens) {
            bytes.resize(bytes.size() + kHistoryRecordSize, '\0');
            const std::size_t start = bytes.size() - kHistoryRecordSize;
            bytes.replace(start, 12, lengthPrefixed(row.prefix, 4) + lengthPrefixed(row.number, 6));
        }
        const std::size_t start = bytes.size() - kHistoryRecordSize;
        bytes.replace(start + 12 + (slot - 1) * 121, 121, lengthPrefixed(row.message, 120));
        bytes.replace(start + 6062 + (slot - 1) * 11, 11, lengthPrefixed(row.date, 10));
        bytes.replace(start + 6612 + (slot - 1) * 11, 11, lengthPrefixed(row.time, 10));
        expected += csvField(row.prefix) + "," + csvField(row.number) + "," + std::to_string(slot) +
                    "," + csvField(row.date) + "," + csvField(row.time) + "," +
                    csvField(row.message) + ",\r\n";
    }
    bytes.resize(kHistoryRecordCount * kHistoryRecordSize, '\0');
    test::writeBytes(m_dir / "SmsLog.dat", bytes);

    const ProgramRun run = history({"--format", "csv"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
}

// DEL and the C1 controls are escaped in JSON as the C0 ones are; CSV has no
// escape, and keeps them all as the texts hold them.
TEST_F(CliHistory, JsonEscapesEveryControl) {
    std::string bytes = record("0543", "123456",
                               {{"a\x7f\x1b"
                                 "b",
                                 "d", "t"}});
    bytes.resize(kHistoryRecordCount * kHistoryRecordSize, '\0');
    test::writeBytes(m_dir / "SmsLog.dat", bytes);
    test::writeBytes(m_dir / "contacts.vcf",
                     "BEGIN:VCARD\r\nFN:Иван\u0085Петров\u009B2J\r\nTEL:0543 123456\r\n"
                     "END:VCARD\r\n");
    ProgramRun run = history({"--format", "json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"message\": \"a\\u007F\\u001Bb\", \"name\": "
                           "\"Иван\\u0085Петров\\u009B2J\"}"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("\u0085"), std::string::npos);
    EXPECT_EQ(parsed("json", run.out), rows({kRows[0],
                                             {"0543", "123456", "1", "d", "t",
                                              "a\x7f\x1b"
                                              "b",
                                              "Иван\u0085Петров\u009B2J"}}));
    run = history({"--format", "csv"});
    EXPECT_EQ(run.out,
              "prefix,number,slot,date,time,message,name\r\n"
              "0543,123456,1,d,t,a\x7f\x1b"
              "b,Иван\u0085Петров\u009B2J\r\n");
}

TEST_F(CliHistory, DirNamesWhereTheHistoryLies) {
    TempDir elsewhere;
    ProgramCall call;
    call.arguments = {"history"};
    call.directory = elsewhere.path();
    // Shows that the starting folder has no history, so the listing below can only come from the
    // folder given by --dir.
    EXPECT_EQ(runTextrelSend(call).out, "");

    call.arguments = {"--dir", m_dir.path().string(), "history"};
    const ProgramRun run = runTextrelSend(call);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kListing);
}

TEST_F(CliHistory, WrongOptionsAndUnreadableFiles) {
    // An unknown format, a stray argument and an option without its value are usage errors, status
    // 2.
    ProgramRun run = history({"--format", "xml"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("textrel-send: ")) << run.err;

    EXPECT_EQ(history({"extra"}).status, 2);
    EXPECT_EQ(history({"--number"}).status, 2);

    // A folder in the file's place is a failure to read, not a missing file, so the status is 1
    // and not the 0 of an empty history.
    std::filesystem::remove(m_dir / "SmsLog.dat");
    std::filesystem::create_directory(m_dir / "SmsLog.dat");
    run = history({});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("textrel-send: Ошибка при чтении данных (")) << run.err;
}

}  // namespace
}  // namespace textrel
