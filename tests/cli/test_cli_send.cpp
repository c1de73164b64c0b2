#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/files/history_file.h"
#include "core/send/operators.h"
#include "core/settings/gateway_address.h"
#include "core/settings/proxy_settings.h"
#include "core/system/local_time.h"
#include "core/text/cp1251.h"
#include "tests/cli/program_runner.h"
#include "tests/support/expected_request.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"

namespace textrel {
namespace {

using test::LoopbackServer;
using test::ProgramCall;
using test::ProgramRun;
using test::RefusingPort;
using test::Reply;
using test::runTextrelSend;
using test::TempDir;

// Ends in a space because the reason follows in parentheses, so tests append "(" to it. kNetwork
// has no such space and gets " (" instead.
const std::string kInput = "Одно из полей незаполнено. Заполните их, и повторите попытку ";
const std::string kNetwork = "Прошла сетевая ошибка, проверьте соединение";
const std::string kNotSent = "Сообщение не отправлено!";

// For FONEX this 200 page means delivered. For MEGACOM the same reply means not sent, which is why
// tests give each gateway the other's reply to provoke a failure.
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
// The opposite of kOk: MEGACOM reports success by redirecting, while FONEX treats a redirect as a
// network error with status 1.
const std::string kRedirect =
    "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/sent\r\nContent-Length: 0\r\n\r\n";

// Cuts at the first blank line and skips its four characters, so "A: b\r\n\r\nx=1" gives "x=1". A
// request whose header block never ended gives an empty string rather than an exception, and the
// comparison then fails with the request printed.
std::string body(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

// The request the windows send for the body, to the gateway at 127.0.0.1:port.
std::string windowsRequest(const std::string& target, std::uint16_t port,
                           const std::string& formBody) {
    // The host carries the port because the loopback server listens on a port other than HTTP's
    // default, and the comparison covers the Host header byte for byte.
    return test::expectedRequest(
        {.target = target, .host = "127.0.0.1:" + std::to_string(port), .body = formBody});
}

// GoogleTest builds a new fixture for each test, so one test's history and requests do not reach
// the next. Within a test they accumulate, and a loop over cases has to reset them or count from a
// baseline.
class CliSend : public ::testing::Test {
protected:
    // textrel-send in the folder, both gateways at the loopback server (or at `port`).
    ProgramRun send(std::vector<std::string> arguments, std::string input = {},
                    std::uint16_t port = 0) {
        // Port 0 stands for "the fixture's own server", as no client can connect to port 0. A
        // nonzero port is how a test sends to an address where nobody answers.
        const std::string gateway =
            "127.0.0.1:" + std::to_string(port != 0 ? port : m_server.port());
        ProgramCall call;
        call.arguments = std::move(arguments);
        call.input = std::move(input);
        // The program runs in the temporary folder, and without --dir that is where it keeps
        // SmsLog.dat and looks for proxy.ini. history() therefore reads the file the program has
        // just written.
        call.directory = m_dir.path();
        // Both variables are set whichever gateway is used, so a send to the wrong one still lands
        // on the test's server and not on a built-in address.
        call.environment = {{"TEXTREL_FONEX_HOST", gateway}, {"TEXTREL_MEGACOM_HOST", gateway}};
        return runTextrelSend(call);
    }

    // Reads the file again at each call, so the result is what was on disk at that moment. Call it
    // after the program has ended.
    std::vector<HistoryRecord> history() const { return HistoryFile(m_dir / "SmsLog.dat").Load(); }
    // Records fill from the front, so an empty number in the first one means an empty history.
    // This is also called when SmsLog.dat does not exist, and relies on Load returning at least
    // one record then, since at(0) would throw on none.
    bool nothingRecorded() const { return history().at(0).number().empty(); }

    TempDir m_dir;
    LoopbackServer m_server;
};

// Each case makes its own folder and server instead of using the fixture's, so "exactly one
// request" and "only the first record is filled" can be checked without subtracting what earlier
// cases left.
TEST_F(CliSend, RequestBytesAndRecordsEqualTheWindows) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reply;
        std::string target;
        std::string body;  // MEGACOM: up to the hour and minutes
        // The prefix stored with the number: 0543 for FONEX, and for MEGACOM the code argument
        // with a leading zero, so 551 is recorded as 0551.
        std::string prefix;
        std::string recorded;  // UTF-8
    };
    const std::string fonex = "/cgi-bin/sms.pl?sms=send";
    const std::string megacom = "/our_services/send_sms";
    // The number 12345а ends in a Cyrillic letter. It is six characters though seven UTF-8 bytes,
    // so it passes the length check, and it is posted as its single CP1251 byte, %E0. The MEGACOM
    // cases pin two codes to their destCode values: 551 gives 3 and 559 gives 10.
    const Case cases[] = {
        {{"fonex", "123456", "Привет, как дела?"},
         kOk,
         fonex,
         "dest=123456&smsbody=privet,%20kak%20dela?",
         "0543",
         "Привет, как дела?"},
        {{"fonex", "123456", "Привет,\n как дела?"},
         kOk,
         fonex,
         "dest=123456&smsbody=privet,%20kak%20dela?",
         "0543",
         "Привет,\r\n как дела?"},
        {{"fonex", "123456", "Да \U0001F600 \u4E2D?"},
         kOk,
         fonex,
         "dest=123456&smsbody=da%20%20?",
         "0543",
         "Да ? ??"},
        {{"fonex", "12345а", "Tom & Jerry - 2"},
         kOk,
         fonex,
         "dest=12345%E0&smsbody=tom%20%20jerry%20%20",
         "0543",
         "Tom & Jerry - 2"},
        {{"megacom", "551", "123456", "Привет, как дела?"},
         kRedirect,
         megacom,
         "destCode=3&dest=123456&smska=privet,%20kak%20dela?&trans=1&time=0",
         "0551",
         "Привет, как дела?"},
        {{"megacom", "559", "654321", "Ёжик"},
         kRedirect,
         megacom,
         "destCode=10&dest=654321&smska=ezhik&trans=1&time=0",
         "0559",
         "Ёжик"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        TempDir dir;
        LoopbackServer server(Reply::answer(c.reply));
        const std::string gateway = "127.0.0.1:" + std::to_string(server.port());
        ProgramCall call;
        call.arguments = c.arguments;
        call.directory = dir.path();
        call.environment = {{"TEXTREL_FONEX_HOST", gateway}, {"TEXTREL_MEGACOM_HOST", gateway}};
        // The program reads the clock itself, so its exact moment is unknown here. Taking the time
        // on both sides of the run gives two bounds for the checks of the time and date below.
        const std::time_t before = std::time(nullptr);
        const ProgramRun run = runTextrelSend(call);
        const std::time_t after = std::time(nullptr);

        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        ASSERT_EQ(server.requests().size(), 1u);
        // Holds the acceptable requests: one for FONEX, whose body has no time, and two for
        // MEGACOM, one for each bound. If the run starts at 14:05:59 and ends at 14:06:00, both
        // ii=05 and ii=06 are accepted.
        std::vector<std::string> expected;
        if (c.target == fonex) {
            expected.push_back(windowsRequest(c.target, server.port(), c.body));
        } else {
            // The hour and minutes of the moment the send started.
            for (const std::time_t when : {before, after}) {
                // The hour is taken from positions 0 and 1 and the minutes from 3 and 4, so
                // "14:05" gives hh=14 and ii=05. Leading zeros are kept.
                const std::string time = timeText(when);
                expected.push_back(windowsRequest(
                    c.target, server.port(),
                    c.body + "&hh=" + time.substr(0, 2) + "&ii=" + time.substr(3, 2)));
            }
        }
        // Compares the whole request, request line and headers included, so a changed header or a
        // different order fails as surely as a wrong body.
        EXPECT_NE(std::find(expected.begin(), expected.end(), server.request(0)), expected.end())
            << server.request(0);

        const auto records = HistoryFile(dir / "SmsLog.dat").Load();
        EXPECT_EQ(records[0].prefix(), c.prefix);
        // The number is the argument just before the message in both command forms, although
        // MEGACOM has a code in front of it. Counting from the end serves both.
        EXPECT_EQ(records[0].number(), utf8ToCp1251(c.arguments[c.arguments.size() - 2]));
        EXPECT_EQ(records[0].entry(0).message, utf8ToCp1251(c.recorded));
        const std::string date = std::string(records[0].entry(0).date);
        // Either date is accepted because midnight may pass during the run.
        EXPECT_TRUE(date == dateText(before) || date == dateText(after)) << date;
        EXPECT_TRUE(records[1].number().empty());
    }
}

TEST_F(CliSend, ANumberWrittenInFullGoesToItsSixDigitsOrIsToldWhoseItIs) {
    struct Case {
        std::vector<std::string> arguments;
        std::string body;  // the request's body begins so; empty: refused
        std::string prefix;
        std::string err;  // refused: a part of the line
    };
    const Case cases[] = {
        {{"fonex", "+996543123456", "hi"}, "dest=123456&smsbody=hi", "0543", ""},
        {{"fonex", "0543 123456", "hi"}, "dest=123456&smsbody=hi", "0543", ""},
        {{"fonex", "tel:+996-543-123456", "hi"}, "dest=123456&smsbody=hi", "0543", ""},
        {{"megacom", "557", "+996 557 987654", "hi"},
         "destCode=8&dest=987654&smska=hi",
         "0557",
         ""},
        {{"megacom", "555", "0555123456", "hi"}, "destCode=1&dest=123456&smska=hi", "0555", ""},
        {{"fonex", "0555123456", "hi"},
         "",
         "",
         "(это номер MEGACOM 555 123456, а не FONEX; отправьте его командой megacom 555 123456)"},
        {{"megacom", "555", "+996543123456", "hi"},
         "",
         "",
         "(это номер FONEX 123456, а не MEGACOM; отправьте его командой fonex 123456)"},
        {{"megacom", "555", "+996550123456", "hi"},
         "",
         "",
         "(это номер MEGACOM 550 123456, а не с кодом 555; отправьте его командой megacom 550 "
         "123456)"},
        {{"fonex", "+996 700 123456", "hi"}, "", "", "номер другого оператора, код 700"},
        {{"fonex", "+7 495 123-45-67", "hi"}, "", "", "номер другой страны, +7"},
        {{"fonex", "054312345", "hi"}, "", "", "(номер должен состоять из 6 знаков)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[c.arguments.size() - 2]);
        std::filesystem::remove(m_dir / "SmsLog.dat");
        m_server.setReply(Reply::answer(c.arguments[0] == "fonex" ? kOk : kRedirect));
        const std::size_t posts = m_server.requests().size();
        const ProgramRun run = send(c.arguments);
        if (c.body.empty()) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err.find("textrel-send: " + kInput), 0u) << run.err;
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
            EXPECT_EQ(m_server.requests().size(), posts);
            EXPECT_FALSE(std::filesystem::exists(m_dir / "SmsLog.dat"));
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(m_server.requests().size(), posts + 1);
        EXPECT_TRUE(body(m_server.request(posts)).starts_with(c.body))
            << body(m_server.request(posts));
        const HistoryRecord record = history().at(0);
        EXPECT_EQ(record.prefix(), c.prefix);
        EXPECT_EQ(record.number(), c.body.substr(c.body.find("dest=") + 5, 6));
    }
}

// Covers statuses 0, 1 and 2. Posted and recorded are checked separately, because a message can
// reach the gateway and still be absent from the history, as with the 500 reply.
TEST_F(CliSend, EveryExitStatus) {
    // Answers uses the fixture's server and the case's reply. Refuses sends to a port that turns
    // the connection away, so the reply in such a case is never used.
    enum class Gateway { Answers, Refuses };
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string reply;
        Gateway gateway;
        int status;
        std::string err;  // the start of stderr's line after "textrel-send: "
        bool posted;
        bool recorded;
    };
    // The refused inputs still carry a reply that means success, so an input let through by
    // mistake would show up as status 0 or as an extra request. Numbers of five and seven
    // characters stand on either side of the required six. \xFF cannot occur in UTF-8, and
    // \xC0\xAF is a two-byte form of a slash, which UTF-8 forbids.
    const Case cases[] = {
        {"fonex delivered", {"fonex", "123456", "hi"}, kOk, Gateway::Answers, 0, "", true, true},
        {"fonex error status",
         {"fonex", "123456", "hi"},
         "HTTP/1.0 500 Oops\r\n\r\n",
         Gateway::Answers,
         1,
         kNetwork + " (",
         true,
         false},
        {"fonex redirect",
         {"fonex", "123456", "hi"},
         kRedirect,
         Gateway::Answers,
         1,
         kNetwork + " (",
         true,
         false},
        {"fonex refused",
         {"fonex", "123456", "hi"},
         kOk,
         Gateway::Refuses,
         1,
         kNetwork + " (",
         false,
         false},
        {"megacom redirect",
         {"megacom", "555", "123456", "hi"},
         kRedirect,
         Gateway::Answers,
         0,
         "",
         true,
         true},
        {"megacom page",
         {"megacom", "555", "123456", "hi"},
         kOk,
         Gateway::Answers,
         1,
         kNotSent + "\n",
         true,
         false},
        {"megacom refused",
         {"megacom", "555", "123456", "hi"},
         kRedirect,
         Gateway::Refuses,
         1,
         kNetwork + " (",
         false,
         false},
        {"five-character number",
         {"fonex", "12345", "hi"},
         kOk,
         Gateway::Answers,
         2,
         kInput + "(",
         false,
         false},
        {"seven-character number",
         {"megacom", "555", "1234567", "hi"},
         kRedirect,
         Gateway::Answers,
         2,
         kInput + "(",
         false,
         false},
        {"empty message",
         {"fonex", "123456", ""},
         kOk,
         Gateway::Answers,
         2,
         kInput + "(",
         false,
         false},
        {"unknown code",
         {"megacom", "560", "123456", "hi"},
         kRedirect,
         Gateway::Answers,
         2,
         kInput + "(",
         false,
         false},
        {"invalid UTF-8",
         {"fonex", "123456", "h\xFFi"},
         kOk,
         Gateway::Answers,
         2,
         "",
         false,
         false},
        {"overlong UTF-8",
         {"fonex", "123456", "\xC0\xAF"},
         kOk,
         Gateway::Answers,
         2,
         "",
         false,
         false},
        {"missing argument", {"fonex", "123456"}, kOk, Gateway::Answers, 2, "", false, false},
        {"extra argument",
         {"fonex", "123456", "hi", "there"},
         kOk,
         Gateway::Answers,
         2,
         "",
         false,
         false},
        {"unknown command", {"sms", "123456", "hi"}, kOk, Gateway::Answers, 2, "", false, false},
        {"unknown option",
         {"fonex", "--quiet", "123456", "hi"},
         kOk,
         Gateway::Answers,
         2,
         "",
         false,
         false},
        {"history option",
         {"fonex", "--format", "csv", "123456", "hi"},
         kOk,
         Gateway::Answers,
         2,
         "",
         false,
         false},
        {"no command", {}, kOk, Gateway::Answers, 2, "", false, false},
        {"missing folder",
         {"--dir", "no-such-folder", "fonex", "123456", "hi"},
         kOk,
         Gateway::Answers,
         2,
         "",
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a record from an earlier successful case would make a later failed one
        // look recorded.
        std::filesystem::remove(m_dir / "SmsLog.dat");
        m_server.setReply(Reply::answer(c.reply));
        // The server's request list grows over the whole loop, so each case is judged by how far
        // it moves from this count.
        const std::size_t before = m_server.requests().size();
        // Must stay alive until send() returns, since its port is the address used by the cases
        // with Gateway::Refuses.
        RefusingPort refusing;
        const ProgramRun run =
            send(c.arguments, {}, c.gateway == Gateway::Refuses ? refusing.port() : 0);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
        } else {
            // One line, in Russian, after the program's name.
            EXPECT_TRUE(run.err.starts_with("textrel-send: " + c.err)) << run.err;
            // Exactly one line break: a second line, or a last line left without its break, would
            // fail here.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        if (c.posted) {
            EXPECT_TRUE(m_server.waitForRequests(before + 1));
        } else {
            EXPECT_EQ(m_server.requests().size(), before);
        }
        EXPECT_EQ(!nothingRecorded(), c.recorded);
    }
}

// The message went out, but was not recorded: status 3, and a line that says
// first that it went, so that nobody sends it again.
TEST_F(CliSend, DeliveredButNotRecordedIsThree) {
    const std::string kWent =
        "textrel-send: Cообщение отправлено!, но не записано в историю; не отправляйте его снова: ";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string reply;
        // Runs just before the send and puts SmsLog.dat into a state in which the record cannot be
        // written, while the gateway still accepts the message.
        std::function<void()> prepare;
        std::string reason;  // the start of the reason
    };
    const auto folderInItsPlace = [this] {
        // remove_all rather than remove, because the case before may have left a folder, a link or
        // a file under this name. For a link it deletes the link itself, not its target.
        std::filesystem::remove_all(m_dir / "SmsLog.dat");
        std::filesystem::create_directory(m_dir / "SmsLog.dat");
    };
    // A stand-in of /dev/null: its 0666 must not become the history's.
    const auto linkToADevice = [this] {
        std::filesystem::remove_all(m_dir / "SmsLog.dat");
        std::filesystem::remove_all(m_dir / "dev");
        std::filesystem::create_directory(m_dir / "dev");
        test::makeDeviceStandIn(m_dir / "dev" / "null");
        std::filesystem::create_symlink("dev/null", m_dir / "SmsLog.dat");
    };
    // Every record is another number's.
    const auto fullHistory = [this] {
        std::filesystem::remove_all(m_dir / "SmsLog.dat");
        HistoryFile full(m_dir / "SmsLog.dat");
        // The numbers run from 200000 to 200099, all different and none equal to 123456. The send
        // then finds neither a record of its own number nor a free one.
        for (int k = 0; k < 100; ++k) {
            full.Append("0543", std::to_string(200000 + k), "m", "d", "t");
        }
    };
    const Case cases[] = {
        {"fonex, a folder", {"fonex", "123456", "hi"}, kOk, folderInItsPlace, "Не удалось"},
        {"megacom, a folder",
         {"megacom", "551", "123456", "hi"},
         kRedirect,
         folderInItsPlace,
         "Не удалось"},
        {"fonex, a link to a device",
         {"fonex", "123456", "hi"},
         kOk,
         linkToADevice,
         "Не удалось пройти по ссылке «SmsLog.dat»: она ведёт не на обычный файл"},
        {"fonex, no room", {"fonex", "123456", "hi"}, kOk, fullHistory, "в истории нет места"},
        {"megacom, no room",
         {"megacom", "551", "123456", "hi"},
         kRedirect,
         fullHistory,
         "в истории нет места"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        m_server.setReply(Reply::answer(c.reply));
        const std::size_t before = m_server.requests().size();
        const ProgramRun run = send(c.arguments);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with(kWent + c.reason)) << run.err;
        // The network error's text must not appear anywhere in the line, because it would suggest
        // that the message did not go out.
        EXPECT_EQ(run.err.find(kNetwork), std::string::npos) << run.err;
        // Shows that the post happened, and happened once: failing to write the history must not
        // lead to a second attempt.
        EXPECT_EQ(m_server.requests().size(), before + 1);
    }
}

// The reply set on the server stays until it is replaced, so the order of calls matters: the
// second FONEX send still meets the redirect meant for MEGACOM, and that is what makes it fail
// with status 1.
TEST_F(CliSend, VerboseHelpAndVersionSpeakOnStdout) {
    m_server.setReply(Reply::answer(kOk));
    // One stable line per outcome, the same for both gateways.
    ProgramRun run = send({"--verbose", "fonex", "123456", "hi"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "outcome: delivered\n");
    EXPECT_EQ(run.err, "");
    m_server.setReply(Reply::answer(kRedirect));
    run = send({"--verbose", "megacom", "551", "123456", "hi"});
    EXPECT_EQ(run.out, "outcome: delivered\n");
    run = send({"--verbose", "fonex", "123456", "hi"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "outcome: not-delivered\n");
    EXPECT_TRUE(run.err.starts_with("textrel-send: " + kNetwork)) << run.err;
    // Five characters are refused before anything is posted, so this run does not add to the
    // request count checked at the end.
    run = send({"--verbose", "fonex", "12345", "hi"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "outcome: input-refused\n");
    m_server.setReply(Reply::answer(kOk));

    run = send({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("Использование:\n")) << run.out;
    EXPECT_NE(run.out.find("megacom CODE NUMBER MESSAGE"), std::string::npos);
    EXPECT_NE(run.out.find("textrel/gateways.conf"), std::string::npos);
    EXPECT_EQ(run.err, "");

    run = send({"--version"});
    EXPECT_EQ(run.status, 0);
    // The whole text is compared, so a change of the program's version has to be made here and in
    // the short form's check as well.
    EXPECT_EQ(run.out, "textrel-send 1.3\n");
    // The short forms, as curl and git have them.
    EXPECT_EQ(send({"-V"}).out, "textrel-send 1.3\n");
    EXPECT_TRUE(send({"-h"}).out.starts_with("Использование:\n"));
    // Three sends were posted: the two delivered ones and the FONEX one answered by a redirect.
    // The refused number and the help and version calls add none.
    EXPECT_EQ(m_server.requests().size(), 3u);
}

// What textrel-send shows for each outcome: the exit status, the stderr line
// and the --verbose keyword, a send refused before its post included.
TEST_F(CliSend, EachOutcomeAsTextrelSendShowsIt) {
    const std::string kWent =
        "Cообщение отправлено!, но не записано в историю; не отправляйте его снова: ";
    const std::string kBadProxy = "Проверьте правильность данных прокси (";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string reply;
        // Runs after the old SmsLog.dat and proxy.ini are gone and before the send, to create
        // whatever the case needs.
        std::function<void()> prepare;
        int status;
        std::string err;  // the start of stderr's line after "textrel-send: "
        std::string keyword;
    };
    // A do-nothing function rather than an empty std::function, because the loop calls prepare for
    // each case and calling an empty one throws.
    const auto nothing = [] {};
    const auto folderInItsPlace = [this] {
        std::filesystem::create_directory(m_dir / "SmsLog.dat");
    };
    // Returns the function that will write proxy.ini later. The port is captured by value because
    // proxyPort's own parameter no longer exists when the loop runs that function.
    const auto proxyPort = [this](std::string port) {
        return [this, port] {
            saveProxySettings(m_dir / "proxy.ini", {"127.0.0.1", port, "", ""});
        };
    };
    const std::vector<std::string> fonex = {"--verbose", "fonex", "123456", "hi"};
    const std::vector<std::string> megacom = {"--verbose", "megacom", "551", "123456", "hi"};
    // The proxy cases end in status 4 and the bad arguments in 2, which separates a wrong setting
    // from a wrong command line. Port 99999 is all digits but above 65535, so it is the range that
    // is tested, not the parsing.
    const Case cases[] = {
        {"fonex delivered", fonex, kOk, nothing, 0, "", "delivered"},
        {"megacom delivered", megacom, kRedirect, nothing, 0, "", "delivered"},
        {"fonex not delivered", fonex, "HTTP/1.0 500 Oops\r\n\r\n", nothing, 1, kNetwork + " (",
         "not-delivered"},
        {"megacom not sent", megacom, kOk, nothing, 1, kNotSent, "not-sent"},
        {"fonex not recorded", fonex, kOk, folderInItsPlace, 3, kWent, "delivered-not-recorded"},
        {"megacom not recorded", megacom, kRedirect, folderInItsPlace, 3, kWent,
         "delivered-not-recorded"},
        {"short number",
         {"--verbose", "fonex", "12345", "hi"},
         kOk,
         nothing,
         2,
         kInput + "(",
         "input-refused"},
        {"unknown code",
         {"--verbose", "megacom", "560", "123456", "hi"},
         kRedirect,
         nothing,
         2,
         kInput + "(",
         "input-refused"},
        {"missing argument",
         {"--verbose", "fonex", "123456"},
         kOk,
         nothing,
         2,
         "",
         "input-refused"},
        {"proxy port 99999",
         {"--verbose", "--proxy", "fonex", "123456", "hi"},
         kOk,
         proxyPort("99999"),
         4,
         kBadProxy + "Порт прокси должен быть от 1 до 65535)",
         "setting-wrong"},
        {"no proxy.ini",
         {"--verbose", "--proxy", "fonex", "123456", "hi"},
         kOk,
         nothing,
         4,
         "Прокси не существуют (",
         "setting-wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both leftovers go before prepare runs. The folder case creates its directory anew each
        // time, and "no proxy.ini" would otherwise find the file with port 99999 from the case
        // before it.
        std::filesystem::remove_all(m_dir / "SmsLog.dat");
        std::filesystem::remove_all(m_dir / "proxy.ini");
        c.prepare();
        m_server.setReply(Reply::answer(c.reply));
        const ProgramRun run = send(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "outcome: " + c.keyword + "\n");
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_TRUE(run.err.starts_with("textrel-send: " + c.err)) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
    }
}

// The argument "-" makes the program take the message from standard input. The inner line break
// disappears from the posted text, giving "privet,kak", but is kept in the history as CR LF.
TEST_F(CliSend, MessageFromStandardInput) {
    m_server.setReply(Reply::answer(kRedirect));
    const ProgramRun run = send({"megacom", "551", "123456", "-"}, "Привет,\nкак дела?\n");
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(m_server.waitForRequests(1));
    EXPECT_TRUE(
        body(m_server.request(0)).starts_with("destCode=3&dest=123456&smska=privet,kak%20dela?&"))
        << m_server.request(0);
    // One final line break is the shell's, the one inside is the message's.
    EXPECT_EQ(history()[0].entry(0).message, utf8ToCp1251("Привет,\r\nкак дела?"));
}

TEST_F(CliSend, MessageLengthCountsALineBreakAsTwoAndIsNeverCut) {
    struct Case {
        const char* name;
        std::string message;
        bool fromStandardInput;
        int status;
    };
    // Builds the text from a letter that takes two bytes in UTF-8, so 120 letters are 240 bytes. A
    // limit counted in bytes would refuse messages that must pass.
    const auto letters = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            text += "ж";
        }
        return text;
    };
    // The limit is 120 with a line break counted as two: 59 + 2 + 59 = 120 passes and 60 + 2 + 59
    // = 121 is refused. A CR LF already in the input also counts as two, not three, and an emoji
    // counts as one, so 119 letters and an emoji make 120.
    const Case cases[] = {
        {"120 letters", letters(120), false, 0},
        {"121 letters", letters(121), false, 2},
        {"121 letters from standard input", letters(121) + "\n", true, 2},
        {"118 letters and a line break", letters(59) + "\n" + letters(59), false, 0},
        {"119 letters and a line break", letters(60) + "\n" + letters(59), false, 2},
        {"119 letters and a CR LF", letters(60) + "\r\n" + letters(59), false, 2},
        {"119 letters and an emoji", letters(119) + "\U0001F600", false, 0},
    };
    m_server.setReply(Reply::answer(kOk));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_dir / "SmsLog.dat");
        const std::size_t before = m_server.requests().size();
        const ProgramRun run = c.fromStandardInput ? send({"fonex", "123456", "-"}, c.message)
                                                   : send({"fonex", "123456", c.message});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            ASSERT_TRUE(m_server.waitForRequests(before + 1));
            // In CP1251 a letter is one byte, a line break is two and the replaced emoji is one,
            // so each accepted case is stored as exactly 120 bytes. A smaller size would mean the
            // message had been cut.
            EXPECT_EQ(history()[0].entry(0).message.size(), 120u);
        } else {
            // The whole line is compared, so the refusal must give the length as its reason and
            // not some other fault of the input.
            EXPECT_EQ(run.err, "textrel-send: " + kInput + "(сообщение длиннее 120 знаков)\n");
            EXPECT_EQ(m_server.requests().size(), before);
            EXPECT_TRUE(nothingRecorded());
        }
    }
}

TEST_F(CliSend, DirNamesWhereTheHistoryLies) {
    TempDir other;
    m_server.setReply(Reply::answer(kOk));
    // Here --dir stands after the command, while the missing-folder case of EveryExitStatus puts
    // it before. Both places have to work.
    const ProgramRun run = send({"fonex", "--dir", other.path().string(), "123456", "hi"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(HistoryFile(other / "SmsLog.dat").Load()[0].number(), "123456");
    // The history must move to the named folder, not be written in both places.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "SmsLog.dat"));
}

TEST_F(CliSend, ProxyFromProxyIni) {
    // The loopback server plays the proxy here, not the gateway.
    ProxySettings proxy{"127.0.0.1", std::to_string(m_server.port()), "", ""};
    saveProxySettings(m_dir / "proxy.ini", proxy);
    m_server.setReply(Reply::answer(kOk));
    ProgramCall call;
    call.arguments = {"--proxy", "fonex", "123456", "hi"};
    call.directory = m_dir.path();
    // Names under .test are reserved and lead to no real host, so the request can reach the server
    // only through the proxy. A direct send would fail.
    call.environment = {{"TEXTREL_FONEX_HOST", "sms.fonex.test"}};
    const ProgramRun run = runTextrelSend(call);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(m_server.waitForRequests(1));
    // A proxy needs the absolute address in the request line, here with the port written out as
    // :80, while the Host header leaves the default port off.
    const std::string request = m_server.request(0);
    EXPECT_TRUE(
        request.starts_with("POST http://sms.fonex.test:80/cgi-bin/sms.pl?sms=send HTTP/1.0\r\n"))
        << request;
    EXPECT_NE(request.find("\r\nHost: sms.fonex.test\r\n"), std::string::npos) << request;
    EXPECT_EQ(body(request), "dest=123456&smsbody=hi");
    EXPECT_EQ(history()[0].number(), "123456");
}

// The addresses come from the variable and the XDG gateways.conf files; a bad
// line in a file that is read stops the send before anything goes out.
TEST_F(CliSend, GatewayAddressesFromTheSettingsFiles) {
    // Kept apart from the program's working folder, so the settings can be found only through the
    // XDG variables.
    TempDir config;
    std::filesystem::create_directories(config / "home/textrel");
    std::filesystem::create_directories(config / "etc/textrel");
    const std::string loopback = "127.0.0.1:" + std::to_string(m_server.port());
    // Where a send to the address that should have lost ends at once.
    const RefusingPort refusing;
    const std::string elsewhere = "127.0.0.1:" + std::to_string(refusing.port());
    const std::filesystem::path userFile = config / "home/textrel/gateways.conf";
    // The user's file names no MEGACOM, so the system's is read for it.
    test::writeBytes(userFile, "# ours\nfonex = http://" + loopback + "\n");
    test::writeBytes(config / "etc/textrel/gateways.conf",
                     "fonex = " + elsewhere + "\nmegacom = " + loopback + "\n");
    // Unlike send(), this sets no gateway variable of its own, so the addresses come from the two
    // files unless the caller passes one in.
    const auto run = [&](std::vector<std::string> arguments,
                         std::vector<std::pair<std::string, std::string>> variables = {}) {
        ProgramCall call;
        call.arguments = std::move(arguments);
        call.directory = m_dir.path();
        call.environment = std::move(variables);
        call.environment.emplace_back("XDG_CONFIG_HOME", (config / "home").string());
        call.environment.emplace_back("XDG_CONFIG_DIRS", (config / "etc").string());
        return runTextrelSend(call);
    };
    // The replies are used in turn: the first request gets FONEX's success and the second gets
    // MEGACOM's. The two sends below must keep this order.
    m_server.setReplies({Reply::answer(kOk), Reply::answer(kRedirect)});
    ProgramRun result = run({"fonex", "123456", "hi"});
    EXPECT_EQ(result.status, 0) << result.err;
    result = run({"megacom", "551", "654321", "hi"});
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(m_server.waitForRequests(2));
    EXPECT_TRUE(m_server.request(0).starts_with("POST /cgi-bin/sms.pl?sms=send "));
    EXPECT_TRUE(m_server.request(1).starts_with("POST /our_services/send_sms "));

    // FONEX is set by its variable, but the file is still read for MEGACOM.
    test::writeBytes(userFile,
                     "fonex = " + elsewhere + "\nmegacom = http://" + loopback + "/sms\n");
    result = run({"fonex", "123456", "hi"}, {{"TEXTREL_FONEX_HOST", loopback}});
    EXPECT_EQ(result.status, 4);  // a setting is wrong
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "textrel-send: Неверный адрес шлюза в " + userFile.string() +
                              ", строка 2: \"http://" + loopback +
                              "/sms\"; ожидается https://узел[:порт], http://узел[:порт] или "
                              "узел[:порт]\n");
    // Still the two connections of the earlier sends. Counting connections is stricter than
    // counting requests: the program must stop before it even connects.
    EXPECT_EQ(m_server.connectionCount(), 2u);
    // The first two records belong to the two delivered sends, and the empty third shows that the
    // stopped one left nothing.
    EXPECT_EQ(history()[0].number(), "123456");
    EXPECT_EQ(history()[1].number(), "654321");
    EXPECT_TRUE(history()[2].number().empty());

    // What hides in a value is shown escaped once: the settings' own escape
    // is not escaped again on its way to the terminal.
    result = run({"fonex", "123456", "hi"}, {{"TEXTREL_FONEX_HOST",
                                              "sms\xc2\xa0"
                                              "fonex.kg\\"}});
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.err,
              "textrel-send: Неверный адрес шлюза в TEXTREL_FONEX_HOST: "
              "\"sms\\u00A0fonex.kg\\\\\"; ожидается https://узел[:порт], http://узел[:порт] или "
              "узел[:порт]\n");
    EXPECT_EQ(m_server.connectionCount(), 2u);
}

TEST_F(CliSend, BadProxyIniSendsNothing) {
    struct Case {
        const char* name;
        // Gets the path of proxy.ini and creates the faulty file there. The first case leaves it
        // missing.
        std::function<void(const std::filesystem::path&)> make;
        std::string err;
    };
    const Case cases[] = {
        {"missing", [](const std::filesystem::path&) {}, "Прокси не существуют ("},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
         "Ошибка при чтении данных ("},
        {"short",
         [](const std::filesystem::path& p) {
             // The literal is in two parts because a hex escape takes in all the hex digits that
             // follow, and would otherwise swallow the start of the address. The file ends right
             // after that address.
             test::writeBytes(p,
                              "\x09"
                              "127.0.0.1");
         },
         "Проверьте правильность данных прокси ("},
        {"bad port",
         [](const std::filesystem::path& p) {
             // The port is written with the letter o, so it is not a number at all.
             saveProxySettings(p, {"127.0.0.1", "8o8o", "", ""});
         },
         "Проверьте правильность данных прокси ("},
        // An empty server would mean no proxy: the message would go out directly.
        {"empty server",
         [](const std::filesystem::path& p) {
             saveProxySettings(p, {"", "3128", "", ""});
         },
         "Проверьте правильность данных прокси ("},
    };
    m_server.setReply(Reply::answer(kOk));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all, since one case leaves a folder under this name, and the file or folder of
        // one case must not serve the next.
        std::filesystem::remove_all(m_dir / "proxy.ini");
        c.make(m_dir / "proxy.ini");
        const ProgramRun run = send({"--proxy", "fonex", "123456", "hi"});
        EXPECT_EQ(run.status, 4);  // a setting is wrong
        EXPECT_TRUE(run.err.starts_with("textrel-send: " + c.err)) << run.err;
        EXPECT_TRUE(nothingRecorded());
    }
    // Checked once after the loop, which covers all the cases: the server is new in this test and
    // nothing may reach it.
    EXPECT_EQ(m_server.requests().size(), 0u);
}

// A fresh install without a gateways.conf has only the build's placeholders:
// a missing setting, not a network error, and the line says where to write it.
TEST_F(CliSend, AGatewayLeftAtThePlaceholderIsASettingToWrite) {
    if (!isPlaceholderHost(builtInGatewayHosts().at(GatewayKind::Fonex.index()).host)) {
        GTEST_SKIP() << "this build has a real FONEX default";
    }
    ProgramCall call;
    call.arguments = {"--verbose", "fonex", "123456", "hi"};
    call.directory = m_dir.path();
    call.environment = {{"XDG_CONFIG_HOME", (m_dir / "config").string()}};
    const ProgramRun run = runTextrelSend(call);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.out, "outcome: setting-wrong\n");
    EXPECT_TRUE(run.err.starts_with("textrel-send: Не задан адрес шлюза FONEX")) << run.err;
    EXPECT_NE(run.err.find((m_dir / "config/textrel/gateways.conf").string() +
                           " строкой «fonex = https://узел[:порт]»"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(nothingRecorded());
}

// Two textrel-send processes and the windows' Append, all at once: every
// message lands.
TEST_F(CliSend, ConcurrentSendsAndAppendsLoseNothing) {
    m_server.setReply(Reply::answer(kOk));
    // Each of the three writers stores eight messages under its own number, m0 to m7.
    constexpr int kRounds = 8;
    std::vector<int> statuses;
    // Guards statuses, which both sender threads append to. The lock is taken only after the
    // program has ended, so the runs themselves still overlap.
    std::mutex mutex;
    const auto sender = [&](const std::string& number) {
        for (int i = 0; i < kRounds; ++i) {
            const ProgramRun run = send({"fonex", number, "m" + std::to_string(i)});
            const std::lock_guard lock(mutex);
            statuses.push_back(run.status);
        }
    };
    std::thread first(sender, "111111");
    std::thread second(sender, "222222");
    // Appends from the test's own process while the child processes write to the same file, so the
    // history has to hold up between processes and not just between threads.
    HistoryFile window(m_dir / "SmsLog.dat");
    for (int i = 0; i < kRounds; ++i) {
        window.Append("0543", "333333", "m" + std::to_string(i), "date", "time");
    }
    // Both threads must finish before statuses and the history are read, as they hold references
    // to this function's variables and their programs are still writing.
    first.join();
    second.join();

    // Sixteen zeros, two senders with eight runs each. A failed record would show as status 3
    // here, before the contents are looked at.
    EXPECT_EQ(statuses, std::vector<int>(2 * kRounds, 0));
    const auto records = history();
    // Messages are grouped by number into sets because the order in which the writers took turns
    // is not fixed.
    std::map<std::string, std::set<std::string>> messages;
    for (const HistoryRecord& record : records) {
        for (const HistoryEntry& entry : record.entries()) {
            // Unused entries have an empty message. Counting them would add an empty string to the
            // sets and the comparisons would fail.
            if (!entry.message.empty()) {
                messages[std::string(record.number())].insert(std::string(entry.message));
            }
        }
    }
    std::set<std::string> all;
    for (int i = 0; i < kRounds; ++i) {
        all.insert("m" + std::to_string(i));
    }
    EXPECT_EQ(messages["111111"], all);
    EXPECT_EQ(messages["222222"], all);
    EXPECT_EQ(messages["333333"], all);
    // No other number may have appeared, for instance from a damaged record. The lookups above
    // cannot hide a missing number: they would add an empty set, which already fails against m0 to
    // m7.
    EXPECT_EQ(messages.size(), 3u);
}

}  // namespace
}  // namespace textrel
