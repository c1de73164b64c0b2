// textrel-send against hostile input: endless standard input, files that are
// not files, control characters in numbers, and bytes from outside that
// would steer the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

const std::string kInput = "Одно из полей незаполнено. Заполните их, и повторите попытку ";
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

class CliAttack : public ::testing::Test {
protected:
    ProgramCall call(std::vector<std::string> arguments) const {
        const std::string gateway = "127.0.0.1:" + std::to_string(m_server.port());
        ProgramCall c;
        c.arguments = std::move(arguments);
        c.directory = m_dir.path();
        c.environment = {{"TEXTREL_FONEX_HOST", gateway}, {"TEXTREL_MEGACOM_HOST", gateway}};
        return c;
    }

    // The program at the end of a shell pipe; the runner kills it after 60 s.
    ProgramRun piped(const std::string& source, const std::string& arguments) const {
        ProgramCall c =
            call({"-c", source + " 2>/dev/null | '" TEXTREL_SEND_PROGRAM "' " + arguments});
        return test::runProgram("/bin/sh", c);
    }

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
    const Case cases[] = {
        {"send, yes", "yes", "fonex 123456 -"},
        {"send, zeros", "cat /dev/zero", "megacom 551 123456 -"},
        {"preview, yes", "yes", "preview -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = piped(c.source, c.arguments);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err, "textrel-send: " + kInput + "(сообщение длиннее 120 знаков)\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(m_server.requests().size(), 0u);
    EXPECT_TRUE(nothingRecorded());
}

// The preview refuses what a send would refuse.
TEST_F(CliAttack, PreviewTakesNoMoreThanASendDoes) {
    const ProgramRun run = test::runTextrelSend(call({"preview", std::string(121, 'a')}));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(test::runTextrelSend(call({"preview", std::string(120, 'a')})).status, 0);
}

// A number with a control character would be recorded and split the list.
TEST_F(CliAttack, NumberWithAControlCharacterIsRefused) {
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
        std::function<void(const std::filesystem::path&)> make;
        int status;
    };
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
        TempDir dir;
        c.make(dir / "SmsLog.dat");
        ProgramCall history = call({"history"});
        history.directory = dir.path();
        const ProgramRun run = test::runTextrelSend(history);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, "");
        if (c.status != 0) {
            EXPECT_TRUE(run.err.starts_with("textrel-send: Ошибка при чтении данных (")) << run.err;
        }
    }
}

// What comes from outside reaches the terminal escaped: a gateway's status
// line, a proxy server's name from proxy.ini, a message in the history.
TEST_F(CliAttack, BytesFromOutsideAreEscapedOnTheTerminal) {
    m_server.setReply(Reply::answer("HTTP/1.0 500 \x1b]0;owned\x07\xff\r\n\r\n"));
    ProgramRun run = test::runTextrelSend(call({"fonex", "123456", "hi"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("500 \\x1B]0;owned\\x07\\xFF"), std::string::npos) << run.err;

    saveProxySettings(m_dir / "proxy.ini", {"a\r\n\x1b[2Jb", "3128", "", ""});
    run = test::runTextrelSend(call({"--proxy", "fonex", "123456", "hi"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("a\\r\\n\\x1B[2Jb"), std::string::npos) << run.err;

    HistoryFile(m_dir / "SmsLog.dat").Append("0543", "123456", "\x1b[31mred\ttab", "d", "t");
    run = test::runTextrelSend(call({"history"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\\x1B[31mred\ttab\n"), std::string::npos) << run.out;

    for (const std::string& text : {run.out, run.err}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_TRUE(isValidUtf8(text));
    }
}

}  // namespace
}  // namespace textrel
