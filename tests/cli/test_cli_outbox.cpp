// send and outbox through the real textrel-send against loopback gateways:
// a line and a state for each part, the statuses, the kills at each step of
// a part's life, two runners at once, the listing, resend and drop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/files/history_file.h"
#include "core/outbox/outbox_file.h"
#include "core/system/posix_file.h"
#include "tests/cli/program_runner.h"
#include "tests/outbox/outbox_support.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ProgramCall;
using test::ProgramRun;
using test::Reply;
using test::states;
using test::TempDir;

// The two operators read success differently in these cases. A FONEX number (0543) counts this 200
// page as delivered, while a MEGACOM number (0555) counts the same page as not sent.
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
// Success for MEGACOM: the redirect itself is the good answer. A case that posts to both operators
// has to line its replies up with the order of the parts.
const std::string kRedirect =
    "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/sent\r\nContent-Length: 0\r\n\r\n";
// A definite refusal: the request arrived and was turned down, so the part becomes not-sent rather
// than unknown.
const std::string kServerError = "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
// Compared byte for byte with the program's output, so even a look-alike letter from another
// alphabet would fail the cases.
const std::string kSent = "Cообщение отправлено!";
// The whole of standard error for a send that ends with status 1 because a part is not sent,
// unknown or still waiting.
const std::string kNotAll =
    "textrel-send: не все части отправлены: textrel-send outbox показывает очередь\n";

// Joins the words with single spaces; a count of zero gives an empty string. Thirty words of six
// letters make 30*6 + 29 = 209 characters, over the 120 of one part. Fifteen make 104, and with
// "(I из II) " in front 114; a sixteenth would bring that to 121, which is why the split falls at
// fifteen.
std::string words(std::size_t count, const std::string& word) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        text += (k == 0 ? "" : " ") + word;
    }
    return text;
}

// Two parts of fifteen words each.
const std::string kTwoParts = words(30, "привет");

// Gives each test a fresh pair of folders and runs the program inside them. Journal, history and
// contacts stay on disk between the runs of one test, so a later run carries on from what an
// earlier one left, killed or not. A test that loops over cases has to remove those files itself.
class CliOutbox : public ::testing::Test {
protected:
    // The gateways at the port, with these pauses between posts.
    void gatewaysAt(std::uint16_t port, int fonexDelay = 0, int megacomDelay = 0) const {
        // Does nothing when the folder is already there, so a test can call this again to move the
        // gateways to another port.
        std::filesystem::create_directories(m_config / "textrel");
        // Both operators share one address, so a server's request count covers the posts to either
        // of them.
        const std::string address = "127.0.0.1:" + std::to_string(port);
        test::writeBytes(m_config / "textrel" / "gateways.conf",
                         "fonex = " + address + "\nmegacom = " + address +
                             "\nfonex.delay = " + std::to_string(fonexDelay) +
                             "\nmegacom.delay = " + std::to_string(megacomDelay) + "\n");
    }

    // Only describes a run. The tests hand it to startTextrelSend when they must watch or signal
    // the program while it works; run() below waits for the end.
    ProgramCall call(std::vector<std::string> arguments, std::string input = {}) const {
        ProgramCall c;
        c.arguments = std::move(arguments);
        c.input = std::move(input);
        c.directory = m_dir.path();
        // Points the program's configuration at the test's own folder, where gatewaysAt writes,
        // instead of the user's.
        c.environment = {{"XDG_CONFIG_HOME", m_config.path().string()}};
        return c;
    }
    ProgramRun run(std::vector<std::string> arguments, std::string input = {}) const {
        return test::runTextrelSend(call(std::move(arguments), std::move(input)));
    }

    // Opens the journal anew at each call, so the result includes what other processes have
    // written up to now.
    OutboxState outbox() const { return OutboxFile(m_dir / "outbox.log").read(); }

    // Waits until the outbox's states are these.
    bool outboxComesTo(const std::string& wanted) const {
        // At least 500 * 10 ms = 5 s of waiting before giving up. The states are sampled, so a
        // state that lasts less than a step can be missed: wait only for one that the program
        // stays in.
        for (int k = 0; k < 500; ++k) {
            // A read that throws, for instance while the journal is not there yet, counts as "not
            // yet" and the wait goes on.
            try {
                if (states(outbox()) == wanted) {
                    return true;
                }
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The texts in the history for one number, in the order they are stored. The number is given
    // without the operator's code: 0543123456 is looked up as 123456.
    std::vector<std::string> recorded(std::string_view number) const {
        std::vector<std::string> messages;
        for (const HistoryRecord& record : HistoryFile(m_dir / "SmsLog.dat").Load()) {
            if (record.number() == number) {
                for (const HistoryEntry& entry : record.entries()) {
                    // Entries without a text are passed over, so the size of the result is the
                    // number of messages recorded.
                    if (!entry.message.empty()) {
                        messages.emplace_back(entry.message);
                    }
                }
            }
        }
        return messages;
    }

    // The working folder of the runs: outbox.log, SmsLog.dat with its lock file, and contacts.vcf.
    TempDir m_dir;
    // Kept apart from the working folder, as the program finds it through the environment and not
    // through its current directory.
    TempDir m_config;
};

TEST_F(CliOutbox, SendGivesALinePerPartAndTheStatusOfThemAll) {
    // The replies are used in the order of the posts. An empty list leaves the server's default
    // answer, which the FONEX cases here expect to mean delivered.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<Reply> replies;
        int status;
        std::string out;
        std::string err;
        std::size_t requests;
    };
    // Covers both ways of writing a number. +996 543 123456 is printed as 0543 123456, and 0555
    // 654321 as 555 654321, without its zero.
    const std::vector<std::string> two = {"send",        "--split", "+996 543 123456",
                                          "0555 654321", "-m",      kTwoParts};
    // Ids run through one recipient's parts before the next recipient's: two numbers of two parts
    // give 1 and 2, then 3 and 4. A part that fails holds back the one after it, so the MEGACOM
    // case has two lines but one request. A closed connection differs from a refusal: nobody knows
    // whether the message went, hence unknown.
    const Case cases[] = {
        {"one part to a number",
         {"send", "0543123456", "-m", "привет"},
         {},
         0,
         "1 0543 123456 1/1: " + kSent + "\n",
         "",
         1},
        {"two parts to two numbers in any form",
         two,
         {Reply::answer(kOk), Reply::answer(kOk), Reply::answer(kRedirect),
          Reply::answer(kRedirect)},
         0,
         "1 0543 123456 1/2: " + kSent + "\n2 0543 123456 2/2: " + kSent +
             "\n3 555 654321 1/2: " + kSent + "\n4 555 654321 2/2: " + kSent + "\n",
         "",
         4},
        {"--verbose gives each part's state",
         {"send", "--verbose", "0543123456", "-m", "привет"},
         {},
         0,
         "1 0543 123456 1/1 delivered: " + kSent + "\n",
         "",
         1},
        {"MEGACOM's page: not sent, and the part after it waits",
         {"send", "--split", "--verbose", "0555654321", "-m", kTwoParts},
         {Reply::answer(kOk)},
         1,
         "1 555 654321 1/2 not-sent: Сообщение не отправлено!; шлюз отказал, сама часть не "
         "повторится: textrel-send outbox resend 1\n2 555 654321 2/2 queued: в очереди, ждёт "
         "части 1 перед собой\n",
         kNotAll,
         1},
        {"a refusing gateway: the request went and the verdict is no",
         {"send", "--verbose", "0543123456", "-m", "привет"},
         {Reply::answer(kServerError)},
         1,
         "1 0543 123456 1/1 not-sent: Прошла сетевая ошибка, проверьте соединение (HTTP/1.0 "
         "500 Internal Server Error); шлюз отказал, сама часть не повторится: textrel-send "
         "outbox resend 1\n",
         kNotAll,
         1},
        {"the connection closed after the request: unknown",
         {"send", "--verbose", "0543123456", "-m", "привет"},
         {Reply::close()},
         1,
         "1 0543 123456 1/1 unknown: Неизвестно, отправлена ли часть (соединение закрыто до "
         "строки статуса); сама она не повторится: textrel-send outbox resend 1 отправит её снова, "
         "и "
         "получатель может получить её дважды\n",
         kNotAll,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder. With the old journal left in place the ids would not start
        // at 1 and parts still queued would remain; removing a file that does not exist is no
        // error.
        std::filesystem::remove(m_dir / "outbox.log");
        std::filesystem::remove(m_dir / "SmsLog.dat");
        // A new server for each case starts its request count at zero; the settings are then
        // written for its port.
        LoopbackServer server;
        server.setReplies(c.replies);
        gatewaysAt(server.port());
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

TEST_F(CliOutbox, PartsGoNumberedAndAreRecordedOneSlotEach) {
    LoopbackServer server;
    gatewaysAt(server.port());
    // The message "-" is taken from standard input. The line feed at its end must not become part
    // of the text or change the split.
    const ProgramRun result = run({"send", "--split", "0543123456", "-m", "-"}, kTwoParts + "\n");
    ASSERT_EQ(result.status, 0) << result.err;
    // Must stop the test here, since the lines below index both requests.
    ASSERT_EQ(server.requests().size(), 2u);
    // The gateway gets transliterated lower-case text with its spaces encoded, the part's number
    // included: "(I из II) привет" goes out as "(i%20iz%20ii)%20privet".
    EXPECT_NE(server.request(0).find("&smsbody=(i%20iz%20ii)%20privet%20privet"),
              std::string::npos);
    EXPECT_NE(server.request(1).find("&smsbody=(ii%20iz%20ii)%20privet%20privet"),
              std::string::npos);
    const std::vector<std::string> history = recorded("123456");
    ASSERT_EQ(history.size(), 2u);
    // The history keeps the Cyrillic text as typed, one byte to a letter (six for "привет"), and
    // not the transliteration that was posted. The numbering is kept with it.
    EXPECT_TRUE(history[0].starts_with("(I \xE8\xE7 II) \xEF\xF0\xE8\xE2\xE5\xF2"));
    EXPECT_TRUE(history[1].starts_with("(II \xE8\xE7 II) "));
}

// Refused before anything is queued: no journal, no post.
TEST_F(CliOutbox, ARefusedSendQueuesNothing) {
    // An empty err does not mean silence: it asks for some message on standard error without
    // fixing its words.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string err;
        std::string gatewaysConf;  // instead of the good one
    };
    // Two cases sit at the limits: 121 letters are one over a part, and a hundred words make 100*6
    // + 99 = 699 characters, more than five parts of 120 can hold. Faults in the arguments or
    // recipients end with 2, faults in the settings with 4. One number that cannot be served
    // refuses the good number beside it too.
    const Case cases[] = {
        {"over one part without --split",
         {"send", "0543123456", "-m", std::string(121, 'a')},
         2,
         "textrel-send: Одно из полей незаполнено. Заполните их, и повторите попытку "
         "(сообщение длиннее 120 знаков; длинное сообщение делит --split)\n",
         ""},
        {"over five parts",
         {"send", "--split", "0543123456", "-m", words(100, "привет")},
         2,
         "textrel-send: Одно из полей незаполнено. Заполните их, и повторите попытку "
         "(сообщение не умещается в 5 частей по 120 знаков)\n",
         ""},
        {"a number of another operator",
         {"send", "0543123456", "+996 700 123456", "-m", "привет"},
         2,
         "",
         ""},
        {"no message", {"send", "0543123456"}, 2, "", ""},
        {"no recipient", {"send", "-m", "привет"}, 2, "", ""},
        {"an empty message", {"send", "0543123456", "-m", ""}, 2, "", ""},
        {"no such contact", {"send", "Мама", "-m", "привет"}, 2, "", ""},
        {"no such group", {"send", "--group", "Семья", "-m", "привет"}, 2, "", ""},
        {"a bad gateway setting",
         {"send", "0543123456", "-m", "привет"},
         4,
         "",
         "fonex = 127.0.0.1:1/\n"},
        {"a bad pause", {"send", "0543123456", "-m", "привет"}, 4, "", "fonex.delay = 5s\n"},
    };
    // Shared by the cases, so the single count at the end proves that none of them posted.
    LoopbackServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again each time, so that a bad setting from one case does not reach the next.
        gatewaysAt(server.port());
        if (!c.gatewaysConf.empty()) {
            test::writeBytes(m_config / "textrel" / "gateways.conf", c.gatewaysConf);
        }
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        if (!c.err.empty()) {
            EXPECT_EQ(result.err, c.err);
        } else {
            EXPECT_NE(result.err, "");
        }
        // Even an empty journal would fail this. No case removes the file, so one left behind
        // would make the later cases fail as well.
        EXPECT_FALSE(std::filesystem::exists(m_dir / "outbox.log"));
    }
    EXPECT_EQ(server.requests().size(), 0u);
}

// Four mentions come to two people: Мама by name and through the group, Папа through the group and
// by number. Contact and group names match whatever their case, "СЕМЬЯ" finding both "Семья" and
// "семья".
TEST_F(CliOutbox, ContactsAndGroupsAreRecipientsEachOnce) {
    test::writeBytes(m_dir / "contacts.vcf",
                     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Мама\r\nTEL:+996543111111\r\n"
                     "CATEGORIES:Семья\r\nEND:VCARD\r\n"
                     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Папа\r\nTEL:0555222222\r\n"
                     "CATEGORIES:семья,Работа\r\nEND:VCARD\r\n"
                     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Шеф\r\nTEL:+996543333333\r\n"
                     "CATEGORIES:Работа\r\nEND:VCARD\r\n");
    LoopbackServer server(Reply::answer(kRedirect));
    // The listed reply is spent first, then the server's default applies. Мама on FONEX therefore
    // gets the 200 and Папа on MEGACOM the redirect, each the success of that operator.
    server.setReplies({Reply::answer(kOk)});
    gatewaysAt(server.port());
    const ProgramRun result =
        run({"send", "мама", "--group", "СЕМЬЯ", "+996 555 222222", "-m", "ужин"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "1 0543 111111 (Мама) 1/1: " + kSent + "\n2 555 222222 (Папа) 1/1: " + kSent + "\n");
    EXPECT_EQ(server.requests().size(), 2u);

    // A member the send cannot reach refuses the whole send.
    test::writeBytes(m_dir / "contacts.vcf",
                     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Тётя\r\nTEL:+7 916 123 45 67\r\n"
                     "CATEGORIES:Семья\r\nEND:VCARD\r\n");
    // The message names both the contact and the group, since the user typed only the group and
    // could not otherwise tell which member stopped the send.
    const ProgramRun refused = run({"send", "--group", "Семья", "-m", "ужин"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("«Тётя» из группы «Семья»"), std::string::npos) << refused.err;
    // Still the two requests of the first send, so the refused one posted nothing.
    EXPECT_EQ(server.requests().size(), 2u);
}

// Needs no settings and no server. The dest field stays empty because a preview has no recipient.
TEST_F(CliOutbox, PreviewShowsEachPartAsTheGatewayGetsIt) {
    const ProgramRun split = run({"preview", "--split", kTwoParts});
    EXPECT_EQ(split.status, 0);
    const std::string fifteen = words(15, "privet");
    std::string fifteenEncoded = fifteen;
    // Ends because the replacement contains no space: each round removes one, until find gives
    // npos.
    for (std::size_t at; (at = fifteenEncoded.find(' ')) != std::string::npos;) {
        fifteenEncoded.replace(at, 1, "%20");
    }
    // Two lines for each part, the readable text and then the request body. The closing heading
    // for dropped characters has nothing after it, as this text loses none.
    EXPECT_EQ(split.out, "(i iz ii) " + fifteen + "\ndest=&smsbody=(i%20iz%20ii)%20" +
                             fifteenEncoded + "\n(ii iz ii) " + fifteen +
                             "\ndest=&smsbody=(ii%20iz%20ii)%20" + fifteenEncoded +
                             "\nОтбрасываются:\n");
    // The same 209 characters without --split are too long for one part, so the preview refuses
    // them just as a send does.
    EXPECT_EQ(run({"preview", kTwoParts}).status, 2);
}

// Killed (SIGKILL) at each step of a part's life, from outside at a point
// the test sees: no part is lost, and none is sent twice by itself.
TEST_F(CliOutbox, KilledAtEachStepNoPartIsLostOrSentTwice) {
    // The steps differ in what is known of the first part when the kill comes: not yet posted,
    // posted without an answer, delivered but not in the history, fully finished, or failed and
    // waiting to be tried again.
    enum class Step { Connecting, AnswerAwaited, LockAwaited, BetweenParts, RetryAwaited };
    struct Case {
        const char* name;
        Step step;
        std::string leftAs;    // the states as the kill left them, the listing's
        std::string afterRun;  // after `outbox run`
        std::size_t requests;  // the gateway's in all, the run's included
        std::size_t recorded;  // the history's entries after the run
    };
    // The counts follow from the first part's state. Unknown blocks the second part, so one
    // request stays one and nothing is recorded. Delivered-not-recorded lets the second go, giving
    // two requests but one history entry, because the run does not record the first afterwards.
    // The not-sent part is not posted by the run that follows, so both counts stay at zero.
    const Case cases[] = {
        {"connecting", Step::Connecting, "queued queued", "delivered delivered", 2, 2},
        {"the request out, its answer awaited", Step::AnswerAwaited, "unknown queued",
         "unknown queued", 1, 0},
        {"delivered, the history's lock awaited", Step::LockAwaited,
         "delivered-not-recorded queued", "delivered-not-recorded delivered", 2, 1},
        {"in the gateway's delay between parts", Step::BetweenParts, "delivered queued",
         "delivered delivered", 2, 2},
        {"waiting out a retry", Step::RetryAwaited, "not-sent queued", "not-sent queued", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_dir / "outbox.log");
        std::filesystem::remove(m_dir / "SmsLog.dat");
        LoopbackServer server;
        // Built only in the step that needs them, but declared out here so that they last beyond
        // the switch, until the program has been killed.
        std::optional<test::FullListener> hanging;
        std::optional<test::RefusingPort> refusing;
        FileDescriptor lock;
        std::vector<std::string> arguments = {"send", "--split", "0543123456", "-m", kTwoParts};
        // Prepares the obstacle before the program starts, so that it stops at the wanted step
        // however fast it runs.
        switch (c.step) {
            case Step::Connecting:
                gatewaysAt(hanging.emplace().port());
                break;
            case Step::AnswerAwaited:
                server.setReply(Reply::hold());
                gatewaysAt(server.port());
                break;
            case Step::LockAwaited:
                // Holds the history's lock so that the program gets its answer but cannot write
                // the record. O_CLOEXEC matters: a flock belongs to the open file, and a copy
                // inherited by the program would keep the lock held after the test closes its own.
                lock = FileDescriptor(::open((m_dir / "SmsLog.dat.lock").c_str(),
                                             O_RDWR | O_CREAT | O_CLOEXEC, 0600));
                ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
                gatewaysAt(server.port());
                break;
            case Step::BetweenParts:
                // The pause after the first part keeps the second queued long enough for the kill
                // to fall between them.
                gatewaysAt(server.port(), 2);
                break;
            case Step::RetryAwaited:
                gatewaysAt(refusing.emplace().port());
                // Goes in just after "send". It keeps the program running to try the refused part
                // again, instead of ending at once.
                arguments.insert(arguments.begin() + 1, "--wait");
                break;
        }
        test::StartedProgram program = test::startTextrelSend(call(arguments));
        // Waits for a sign of the step that can be seen from outside, not for a fixed time, so
        // that the kill does not come too early on a slow machine.
        switch (c.step) {
            case Step::Connecting:
                // Queued, and then connecting to a gateway that never accepts.
                ASSERT_TRUE(outboxComesTo("queued queued"));
                // The journal alone is not enough: it reads "queued queued" before the connection
                // is begun as well.
                ASSERT_TRUE(program.hasSocket());
                break;
            case Step::AnswerAwaited:
                ASSERT_TRUE(server.waitForRequests(1));
                break;
            case Step::LockAwaited:
                // Past its start, where it still held the test's descriptors.
                ASSERT_TRUE(server.waitForRequests(1));
                ASSERT_TRUE(program.hasOpen(m_dir / "SmsLog.dat.lock"));
                break;
            case Step::BetweenParts:
                ASSERT_TRUE(outboxComesTo("delivered queued"));
                break;
            case Step::RetryAwaited:
                ASSERT_TRUE(outboxComesTo("not-sent queued"));
                break;
        }
        // SIGKILL cannot be caught, so the program gets no chance to tidy its journal; what the
        // next run finds is what was already written.
        ASSERT_TRUE(program.signal(SIGKILL));
        // A death by signal is reported as 128 plus the signal's number, here 128 + 9 = 137.
        EXPECT_EQ(program.wait().status, 128 + SIGKILL);
        // Must come before the next run, which would otherwise wait for the history's lock held by
        // this very test.
        lock.close();
        hanging.reset();
        // Replaces the reply that was held back, and the settings below drop the pause, so the
        // following runs meet a working gateway.
        server.setReply(Reply::answer(kOk));
        gatewaysAt(server.port());

        // What the listing shows is what the kill left, settled.
        const ProgramRun listed = run({"outbox", "--format", "csv"});
        EXPECT_EQ(listed.status, 0);
        // Read after the listing and before the run. A part caught in flight shows as unknown only
        // once a command has settled it, and the run would move the queued ones on.
        EXPECT_EQ(states(outbox()), c.leftAs);
        const ProgramRun again = run({"outbox", "run"});
        EXPECT_EQ(states(outbox()), c.afterRun) << again.err;
        // Counts both sides of the kill: between parts it is 1 + 1, while connecting 0 + 2.
        EXPECT_EQ(server.requests().size(), c.requests);
        EXPECT_EQ(recorded("123456").size(), c.recorded);
        // Each part the gateway got, it got once.
        if (server.requests().size() == 2) {
            // The two parts carry different numbers, so equal requests would mean that one part
            // went twice.
            EXPECT_NE(server.request(0), server.request(1));
        }
    }
}

// An unknown part goes again only when the user says so, warned.
TEST_F(CliOutbox, ResendAndDropActOnThePartsTheUserNames) {
    LoopbackServer server;
    // Only the first post is cut off; the later ones get the server's default answer.
    server.setReplies({Reply::close()});
    gatewaysAt(server.port());
    EXPECT_EQ(run({"send", "--split", "0543123456", "-m", kTwoParts}).status, 1);
    EXPECT_EQ(states(outbox()), "unknown queued");
    // Having nothing it may send is not a failure: the unknown part waits for the user and the
    // queued one waits behind it.
    EXPECT_EQ(run({"outbox", "run"}).status, 0);
    EXPECT_EQ(server.requests().size(), 1u);

    // Resending part 1 also frees part 2, so both are posted and printed: one earlier request and
    // two new ones make three.
    const ProgramRun resent = run({"outbox", "resend", "1"});
    EXPECT_EQ(resent.status, 0);
    EXPECT_EQ(resent.err,
              "textrel-send: часть 1 отправляется снова, хотя могла и дойти: получатель может "
              "получить её дважды\n");
    EXPECT_EQ(resent.out, "1 0543 123456 1/2: " + kSent + "\n2 0543 123456 2/2: " + kSent + "\n");
    EXPECT_EQ(server.requests().size(), 3u);

    // Delivered parts are neither sent again nor dropped; unknown ids are said.
    EXPECT_EQ(run({"outbox", "resend", "1"}).status, 2);
    EXPECT_EQ(run({"outbox", "drop", "2"}).status, 2);
    EXPECT_EQ(run({"outbox", "drop", "9"}).status, 2);
    EXPECT_EQ(run({"outbox", "drop", "x"}).status, 2);

    // Ids go on counting across messages, so this new one-part message is number 3.
    server.setReplies({Reply::answer(kServerError)});
    EXPECT_EQ(run({"send", "0543123456", "-m", "ещё"}).status, 1);
    EXPECT_EQ(run({"outbox", "drop", "3"}).status, 0);
    const ProgramRun listed = run({"outbox"});
    // The text listing starts a part's line with its id. Part 3 would follow the others, hence the
    // line feed in the pattern.
    EXPECT_EQ(listed.out.find("\n3 "), std::string::npos);
    // The dropped part leaves the listing but stays in the journal with a state of its own.
    EXPECT_EQ(states(outbox()), "delivered delivered dropped");
    EXPECT_EQ(server.requests().size(), 4u);
}

// The name starts with "=" and the text holds a comma and quotes, to try the escaping of each
// format. The time changes from run to run, so the output is checked from its two ends and the
// time is left out.
TEST_F(CliOutbox, TheListingInEachFormat) {
    LoopbackServer server(Reply::answer(kOk));
    gatewaysAt(server.port());
    test::writeBytes(
        m_dir / "contacts.vcf",
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:=Мама\r\nTEL:+996543111111\r\nEND:VCARD\r\n");
    ASSERT_EQ(run({"send", "=мама", "-m", "ужин, \"в шесть\""}).status, 0);
    const ProgramRun csv = run({"outbox", "--format", "csv"});
    EXPECT_EQ(csv.status, 0);
    // The CSV puts an apostrophe before the name, so that a spreadsheet shows "=Мама" as text and
    // does not take it for a formula. JSON and the plain listing keep the name as it is.
    EXPECT_TRUE(csv.out.starts_with(
        "id,message,recipient,name,part,parts,state,time,retry,reason,text\r\n1,1,0543 "
        "111111,\"'=Мама\",1,1,delivered,"))
        << csv.out;
    // Retry and reason are empty fields here, where the JSON has null. Quotes inside the text are
    // doubled for CSV.
    EXPECT_TRUE(csv.out.ends_with(",,,\"ужин, \"\"в шесть\"\"\"\r\n")) << csv.out;
    const ProgramRun json = run({"outbox", "--format", "json"});
    EXPECT_TRUE(
        json.out.starts_with("[\n  {\"id\": 1, \"message\": 1, \"recipient\": \"0543 "
                             "111111\", \"name\": \"=Мама\", \"part\": 1, \"parts\": 1, "
                             "\"state\": \"delivered\", \"time\": \""))
        << json.out;
    EXPECT_TRUE(json.out.ends_with(
        "\", \"retry\": null, \"reason\": null, \"text\": \"ужин, \\\"в шесть\\\"\"}\n]\n"))
        << json.out;
    const ProgramRun text = run({"outbox"});
    EXPECT_TRUE(text.out.starts_with("1 0543 111111 (=Мама) 1/1 delivered ")) << text.out;
    EXPECT_TRUE(text.out.ends_with("\n  ужин, \"в шесть\"\n")) << text.out;
    EXPECT_EQ(run({"outbox", "--format", "xml"}).status, 2);
    EXPECT_EQ(run({"outbox", "--proxy"}).status, 2);
}

// Two runners at once: each part goes once, and neither takes the other's
// part in flight for one left by a runner that ended.
TEST_F(CliOutbox, TwoRunnersAtOnceSendEachPartOnce) {
    {
        // In a block of its own, so that the test's journal object is gone before the runners open
        // the file.
        OutboxFile file(m_dir / "outbox.log");
        // Three parts for two recipients make six, each different in number or recipient, so their
        // requests can be told apart.
        test::queueMessage(file, {"(I из III) a", "(II из III) b", "(III из III) c"},
                           {test::fonexRecipient("111111"), test::fonexRecipient("222222")});
    }
    // The delay keeps each part in flight long enough for the other runner to come upon it.
    LoopbackServer server(Reply::delayed(kOk, 150ms));
    gatewaysAt(server.port());
    test::StartedProgram first = test::startTextrelSend(call({"outbox", "run"}));
    test::StartedProgram second = test::startTextrelSend(call({"outbox", "run"}));
    const ProgramRun one = first.wait();
    const ProgramRun two = second.wait();
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(states(outbox()), "delivered delivered delivered delivered delivered delivered");
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    // Compares each of the fifteen pairs; two equal requests would be a part sent by both runners.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        for (std::size_t j = i + 1; j < requests.size(); ++j) {
            EXPECT_NE(requests[i], requests[j]);
        }
    }
    // Both runners write to one history, and neither may lose the other's entries.
    EXPECT_EQ(recorded("111111").size() + recorded("222222").size(), 6u);
}

// A settings fault found when a run comes to post: status 4, the part left queued.
TEST_F(CliOutbox, ARunStoppedByASettingLeavesThePartsQueued) {
    {
        OutboxFile file(m_dir / "outbox.log");
        test::queueMessage(file, {"a"}, {test::fonexRecipient("111111")});
    }
    // Called for the folder it makes; the file it writes is replaced on the next line, so the port
    // does not matter.
    gatewaysAt(1);
    test::writeBytes(m_config / "textrel" / "gateways.conf", "fonex = x/\n");
    // The part was queued directly because a send with such settings is refused before it queues
    // anything. This way the fault is met by a run with work waiting.
    const ProgramRun result = run({"outbox", "run"});
    EXPECT_EQ(result.status, 4);
    EXPECT_TRUE(result.err.starts_with("textrel-send: Неверный адрес шлюза")) << result.err;
    EXPECT_EQ(states(outbox()), "queued");
}

// Ctrl+C once a part is out: that part is told, and the run stops before
// the next.
TEST_F(CliOutbox, ASignalAfterARequestStopsTheRunBeforeTheNextPart) {
    // A second is time enough for the signal to arrive while the answer is still awaited.
    LoopbackServer server(Reply::delayed(kOk, 1s));
    gatewaysAt(server.port());
    test::StartedProgram program =
        test::startTextrelSend(call({"send", "--split", "0543123456", "-m", kTwoParts}));
    // Signalled any earlier, the program might stop with nothing posted and both parts queued.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(program.signal(SIGINT));
    const ProgramRun result = program.wait();
    // An orderly end with the program's own status, not the 128 + 2 of a death by SIGINT.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "1 0543 123456 1/2: " + kSent + "\n2 0543 123456 2/2: в очереди\n");
    EXPECT_TRUE(result.err.starts_with("textrel-send: остановлено сигналом")) << result.err;
    EXPECT_EQ(states(outbox()), "delivered queued");
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace textrel
