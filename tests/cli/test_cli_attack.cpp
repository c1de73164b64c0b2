// textrel-send against hostile input: endless standard input, files that are
// not files, control characters in numbers, and bytes from outside that
// would steer the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/files/history_file.h"
#include "core/settings/proxy_settings.h"
#include "core/text/cp1251.h"
#include "tests/cli/program_runner.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"

namespace textrel {
namespace {

using test::LoopbackServer;
using test::ProgramCall;
using test::ProgramRun;
using test::Reply;
using test::TempDir;

// Every message expected to open with this ends in a reason in brackets, so the trailing space
// belongs to the text: kInput plus the bracketed reason is compared as the whole line.
const std::string kInput = "Одно из полей незаполнено. Заполните их, и повторите попытку ";
// The Content-Length of 2 is the length of the body, ok, so a send that slipped through would get
// a complete answer and show up in the count of requests.
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Each test gets a new folder and a new server, so a count of 0 requests or a blank history speaks
// for that test alone.
class CliAttack : public ::testing::Test {
protected:
    // The folder becomes the program's current directory, which is where it looks for SmsLog.dat
    // and proxy.ini when a test gives no --dir.
    ProgramCall call(std::vector<std::string> arguments) const {
        const std::string gateway = "127.0.0.1:" + std::to_string(m_server.port());
        ProgramCall c;
        c.arguments = std::move(arguments);
        c.directory = m_dir.path();
        // Both operators lead to the same server, so one request count covers fonex and megacom
        // alike.
        c.environment = {{"TEXTREL_FONEX_HOST", gateway}, {"TEXTREL_MEGACOM_HOST", gateway}};
        return c;
    }

    // The program at the end of a shell pipe; the runner kills it after 60 s.
    ProgramRun piped(const std::string& source, const std::string& arguments) const {
        // Only the source's standard error is dropped: its complaint about a closed pipe would
        // otherwise join the text that is compared exactly. A pipeline ends with the status of its
        // last command, so the shell passes on textrel-send's own.
        ProgramCall c =
            call({"-c", source + " 2>/dev/null | '" TEXTREL_SEND_PROGRAM "' " + arguments});
        return test::runProgram("/bin/sh", c);
    }

    // Looks at the first record, where a first send would be written. at() throws on an empty
    // vector, so this counts on Load() giving a blank record even when no file was ever made.
    bool nothingRecorded() const {
        return HistoryFile(m_dir / "SmsLog.dat").Load().at(0).number().empty();
    }

    TempDir m_dir;
    LoopbackServer m_server{Reply::answer(kOk)};
};

// Standard input is read no further than a message of 120 characters can
// take: an endless one is refused as too long, and nothing is sent.
TEST_F(CliAttack, EndlessStandardInputIsRefusedUnread) {
    struct Case {
        const char* name;
        std::string source;
        std::string arguments;
    };
    // The operators, code and number are well formed, which leaves the message as the one thing to
    // refuse. The zeros contain no line end, so a reader waiting for a whole line would never stop
    // either.
    const Case cases[] = {
        {"send, yes", "yes", "fonex 123456 -"},
        {"send, zeros", "cat /dev/zero", "megacom 551 123456 -"},
        {"preview, yes", "yes", "preview -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = piped(c.source, c.arguments);
        // A program that kept reading would be killed by the runner and give 128 plus the signal's
        // number instead of 2.
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err, "textrel-send: " + kInput + "(сообщение длиннее 120 знаков)\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(m_server.requests().size(), 0u);
    EXPECT_TRUE(nothingRecorded());
}

// The preview refuses what a send would refuse.
TEST_F(CliAttack, PreviewTakesNoMoreThanASendDoes) {
    // 121 letters are one over the limit and must print nothing, not even a shortened preview; 120
    // are exactly the limit and pass.
    const ProgramRun run = test::runTextrelSend(call({"preview", std::string(121, 'a')}));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(test::runTextrelSend(call({"preview", std::string(120, 'a')})).status, 0);
}

// A number with a control character would be recorded and split the list.
TEST_F(CliAttack, NumberWithAControlCharacterIsRefused) {
    // Each of these is six characters long, as 123456 is: 1234 with CR and LF, or 12, a tab and
    // 456. A check of the length alone would let them through.
    for (const char* number : {"12345\n", "1234\r\n", "12345\x1b", "12\t456"}) {
        SCOPED_TRACE(number);
        const ProgramRun run = test::runTextrelSend(call({"fonex", number, "hi"}));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "textrel-send: " + kInput + "(номер содержит управляющий знак)\n");
    }
    EXPECT_EQ(m_server.requests().size(), 0u);
    EXPECT_TRUE(nothingRecorded());
}

// A history that cannot be read is status 1 with the reason, never a hang
// nor an empty listing; a missing one is an empty history.
TEST_F(CliAttack, HistoryThatIsNoFileIsStatusOne) {
    struct Case {
        const char* name;
        // Returns void because the ASSERT macros used in the lambdas leave by a plain return.
        std::function<void(const std::filesystem::path&)> make;
        int status;
    };
    // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here;
    // that is the hang. The linked one shows that the target's type counts, not the link's.
    const Case cases[] = {
        {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         1},
        {"a link to a FIFO",
         [](const std::filesystem::path& p) {
             const std::filesystem::path fifo = p.parent_path() / "fifo";
             ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             std::filesystem::create_symlink(fifo, p);
         },
         1},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
         1},
        {"missing", [](const std::filesystem::path&) {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case, since each puts something different under the same name SmsLog.dat.
        // It replaces the directory that call() has set.
        TempDir dir;
        c.make(dir / "SmsLog.dat");
        ProgramCall history = call({"history"});
        history.directory = dir.path();
        const ProgramRun run = test::runTextrelSend(history);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, "");
        // Only the start is compared, as the reason in the brackets depends on the case.
        if (c.status != 0) {
            EXPECT_TRUE(run.err.starts_with("textrel-send: Ошибка при чтении данных (")) << run.err;
        }
    }
}

// What comes from outside reaches the terminal escaped: a gateway's status
// line, a proxy server's name from proxy.ini, a message in the history.
TEST_F(CliAttack, BytesFromOutsideAreEscapedOnTheTerminal) {
    // ESC ]0; up to BEL sets a terminal's window title, and the byte FF can't occur in UTF-8. Each
    // must come out as a backslash, x and two capital hex digits.
    m_server.setReply(Reply::answer("HTTP/1.0 500 \x1b]0;owned\x07\xff\r\n\r\n"));
    ProgramRun run = test::runTextrelSend(call({"fonex", "123456", "hi"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("500 \\x1B]0;owned\\x07\\xFF"), std::string::npos) << run.err;

    // The line break in the name has to survive the trip through proxy.ini for the message to show
    // it as \r\n; ESC [2J would clear the screen.
    saveProxySettings(m_dir / "proxy.ini", {"a\r\n\x1b[2Jb", "3128", "", ""});
    run = test::runTextrelSend(call({"--proxy", "fonex", "123456", "hi"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("a\\r\\n\\x1B[2Jb"), std::string::npos) << run.err;

    HistoryFile(m_dir / "SmsLog.dat").Append("0543", "123456", "\x1b[31mred\ttab", "d", "t");
    run = test::runTextrelSend(call({"history"}));
    EXPECT_EQ(run.status, 0);
    // The tab of the message stays a tab while its ESC is escaped, and the line ends right after
    // the text.
    EXPECT_NE(run.out.find("\\x1B[31mred\ttab\n"), std::string::npos) << run.out;

    for (const std::string& text : {run.out, run.err}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_TRUE(isValidUtf8(text));
    }
}

// Another user's data file, or a link of theirs on the way, stops every
// command with status 4 and the text that names it, before anything goes:
// their history would take the message, their book choose the number, their
// proxy record carry the post, their link lead root's files anywhere.
TEST_F(CliAttack, ADataFileOfAnotherUserIsStatusFourAndNothingGoes) {
    // Only a privileged process may give a file to another user, so the cases can't be set up
    // without root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's files take root to make";
    }
    namespace fs = std::filesystem;
    const fs::path shared = m_dir / "shared";
    const fs::path priv = m_dir / "private";
    // Writes the file as root, opens it to everyone and hands it over last. Callers may pass the
    // bytes of the very file being planted: they are read before the call, so the content stays
    // and only mode and owner change.
    const auto plant = [&](const std::string& name, const std::string& bytes) {
        test::writeBytes(shared / name, bytes);
        ASSERT_EQ(::chmod((shared / name).c_str(), 0666), 0);
        ASSERT_EQ(::chown((shared / name).c_str(), test::kOtherUser, test::kOtherGroup), 0);
    };
    // The port alone, for the proxy record; call() builds host and port together.
    const std::string gateway = std::to_string(m_server.port());
    struct Case {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> arguments;
        const char* reason;
        std::string out;
    };
    // The lambdas hold references to the names above and run inside the loop, after the folders
    // have been made anew.
    const Case cases[] = {
        {"--dir through another user's link to root's folder",
         [&] {
             fs::create_symlink(priv, shared / "sms");
             // lchown changes the link itself; chown would follow it and give root's private
             // folder away.
             ASSERT_EQ(::lchown((shared / "sms").c_str(), test::kOtherUser, 0), 0);
         },
         {"--dir", (shared / "sms").string(), "fonex", "123456", "hi"},
         "Textrel проходит только по вашим ссылкам",
         ""},
        {"another user's history in a shared folder",
         [&] {
             // Append() first makes a history in the program's own format, so its owner and not a
             // malformed file is what gets it refused.
             HistoryFile(shared / "SmsLog.dat").Append("0543", "111111", "theirs", "d", "t");
             plant("SmsLog.dat", test::readBytes(shared / "SmsLog.dat"));
         },
         {"--verbose", "--dir", shared.string(), "fonex", "123456", "hi"},
         "такой файл мог подложить кто угодно",
         "outcome: file-refused\n"},
        {"another user's history listed",
         [&] {
             HistoryFile(shared / "SmsLog.dat").Append("0543", "111111", "theirs", "d", "t");
             plant("SmsLog.dat", test::readBytes(shared / "SmsLog.dat"));
         },
         {"--dir", shared.string(), "history"},
         "такой файл мог подложить кто угодно",
         ""},
        {"another user's address book",
         [&] {
             // The card is complete and its number is a FONEX one, so nothing but the file's owner
             // stands in the way of the send.
             plant("contacts.vcf",
                   "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Мама\r\nTEL:0543 654321\r\nEND:VCARD\r\n");
         },
         {"--verbose", "--dir", shared.string(), "to", "Мама", "hi"},
         "такой файл мог подложить кто угодно",
         "outcome: file-refused\n"},
        {"another user's proxy record",
         [&] {
             // The record points at the test's own server, so a post carried by this proxy would
             // raise the request count.
             saveProxySettings(shared / "proxy.ini", {"127.0.0.1", gateway, "", ""});
             plant("proxy.ini", test::readBytes(shared / "proxy.ini"));
         },
         {"--dir", shared.string(), "--proxy", "fonex", "123456", "hi"},
         "такой файл мог подложить кто угодно",
         ""},
        {"a user's link in their folder to root's file",
         [&] {
             test::writeBytes(priv / "victim", "root's own file, 28 bytes.\n");
             fs::create_symlink(priv / "victim", shared / "SmsLog.dat");
             ASSERT_EQ(::lchown((shared / "SmsLog.dat").c_str(), test::kOtherUser, 0), 0);
             // Here the folder changes hands too, unlike in the first case, where only the link is
             // the other user's and the folder stays root's.
             ASSERT_EQ(::chown(shared.c_str(), test::kOtherUser, test::kOtherGroup), 0);
         },
         {"--dir", shared.string(), "fonex", "123456", "hi"},
         "в чужой папке Textrel не проходит по ссылкам",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes links without following them, so clearing shared leaves their targets
        // alone. A new folder is root's again, whatever the case before did.
        fs::remove_all(shared);
        fs::remove_all(priv);
        fs::create_directory(shared);
        // Set separately because the umask cuts the mode of a new folder. 01777 is that of a
        // shared temporary folder: all may write, and the sticky bit limits who may delete.
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        fs::create_directory(priv);
        ASSERT_EQ(::chmod(priv.c_str(), 0700), 0);
        c.make();
        const std::string victim =
            fs::exists(priv / "victim") ? test::readBytes(priv / "victim") : std::string();
        // The server outlives the cases and its requests add up, so the count is compared with the
        // one before the run.
        const std::size_t posted = m_server.requests().size();

        const ProgramRun run = test::runTextrelSend(call(c.arguments));

        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_TRUE(run.err.starts_with("textrel-send: Не удалось ") ||
                    run.err.starts_with("textrel-send: Ошибка при чтении данных (Не удалось "))
            << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(m_server.requests().size(), posted);
        EXPECT_TRUE(victim.empty() || test::readBytes(priv / "victim") == victim);
        // In the first case this is where a followed link would have put the history.
        EXPECT_EQ(fs::exists(priv / "SmsLog.dat"), false);
    }
}

}  // namespace
}  // namespace textrel
