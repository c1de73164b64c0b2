// Ctrl+C, SIGTERM and SIGHUP sent to a running textrel-send: before its
// request they end it, after it the message is recorded or told as delivered
// and not recorded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "core/files/history_file.h"
#include "core/system/posix_file.h"
#include "tests/cli/program_runner.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ProgramCall;
using test::ProgramRun;
using test::Reply;
using test::TempDir;

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kRedirect =
    "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/sent\r\nContent-Length: 0\r\n\r\n";
const std::string kPastStopping =
    "textrel-send: Cообщение отправлено! и записано в историю; остановить его было уже нельзя\n";
const std::string kInterrupted =
    "textrel-send: Cообщение отправлено!, но не записано в историю; не отправляйте его снова: "
    "Не удалось дождаться блокировки файла «SmsLog.dat.lock»: ожидание прервано\n";

class CliSignals : public ::testing::Test {
protected:
    ProgramCall call(std::vector<std::string> arguments, std::uint16_t port) const {
        const std::string gateway = "127.0.0.1:" + std::to_string(port);
        ProgramCall c;
        c.arguments = std::move(arguments);
        c.directory = m_dir.path();
        c.environment = {{"TEXTREL_FONEX_HOST", gateway}, {"TEXTREL_MEGACOM_HOST", gateway}};
        return c;
    }

    // The history's lock, held as another copy of the program holds it.
    FileDescriptor holdLock() const {
        FileDescriptor lock(
            ::open((m_dir / "SmsLog.dat.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        EXPECT_TRUE(lock);
        EXPECT_EQ(::flock(lock.get(), LOCK_EX), 0);
        return lock;
    }

    std::string recorded() const {
        return std::string(HistoryFile(m_dir / "SmsLog.dat").Load().at(0).entry(0).message);
    }

    TempDir m_dir;
};

// Once the request is out, the signals are held: the send goes on to its
// record, waiting for the lock as long as it would; a second signal gives up
// the wait, and the line says the message went but was not recorded.
TEST_F(CliSignals, AfterTheRequestTheMessageIsRecordedOrToldAsNotRecorded) {
    enum class Wait { ForTheLock, ForTheAnswer };
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string reply;
        Wait wait;
        std::vector<int> signals;
        std::vector<int> ignored;
        bool letGo;  // the lock is let go after the signals
        int status;
        std::string err;
        bool recorded;
    };
    const std::vector<std::string> fonex = {"fonex", "123456", "hi"};
    const std::vector<std::string> megacom = {"megacom", "551", "123456", "hi"};
    const Case cases[] = {
        {"Ctrl+C in the lock wait, then the lock let go",
         fonex,
         kOk,
         Wait::ForTheLock,
         {SIGINT},
         {},
         true,
         0,
         kPastStopping,
         true},
        {"SIGTERM in the lock wait",
         fonex,
         kOk,
         Wait::ForTheLock,
         {SIGTERM},
         {},
         true,
         0,
         kPastStopping,
         true},
        {"SIGHUP in the lock wait",
         fonex,
         kOk,
         Wait::ForTheLock,
         {SIGHUP},
         {},
         true,
         0,
         kPastStopping,
         true},
        {"MEGACOM, Ctrl+C in the lock wait",
         megacom,
         kRedirect,
         Wait::ForTheLock,
         {SIGINT},
         {},
         true,
         0,
         kPastStopping,
         true},
        {"Ctrl+C twice in the lock wait",
         fonex,
         kOk,
         Wait::ForTheLock,
         {SIGINT, SIGINT},
         {},
         false,
         3,
         kInterrupted,
         false},
        {"MEGACOM, SIGTERM and then Ctrl+C",
         megacom,
         kRedirect,
         Wait::ForTheLock,
         {SIGTERM, SIGINT},
         {},
         false,
         3,
         kInterrupted,
         false},
        {"SIGHUP twice under nohup",
         fonex,
         kOk,
         Wait::ForTheLock,
         {SIGHUP, SIGHUP},
         {SIGHUP},
         true,
         0,
         "",
         true},
        {"SIGTERM while the answer is awaited",
         fonex,
         kOk,
         Wait::ForTheAnswer,
         {SIGTERM},
         {},
         false,
         0,
         kPastStopping,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_dir / "SmsLog.dat");
        const bool forTheLock = c.wait == Wait::ForTheLock;
        // An answer held back for longer than the signals take to arrive.
        LoopbackServer server(forTheLock ? Reply::answer(c.reply) : Reply::delayed(c.reply, 1s));
        FileDescriptor lock = forTheLock ? holdLock() : FileDescriptor();
        ProgramCall send = call(c.arguments, server.port());
        send.ignoredSignals = c.ignored;
        test::StartedProgram program = test::startTextrelSend(send);

        ASSERT_TRUE(server.waitForRequests(1));
        if (forTheLock) {
            ASSERT_TRUE(program.hasOpen(m_dir / "SmsLog.dat.lock"));
        }
        for (const int signal : c.signals) {
            EXPECT_TRUE(program.signal(signal));
        }
        if (c.letGo) {
            lock.close();
        }
        const ProgramRun run = program.wait();
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(recorded(), c.recorded ? "hi" : "");
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

// Before the request nothing has gone out, and a signal ends the send as it
// always did, by the signal.
TEST_F(CliSignals, BeforeTheRequestASignalEndsTheSend) {
    struct Case {
        int signal;
        int status;
    };
    const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        // Its connection is never taken, so the request cannot go.
        const test::FullListener gateway;
        test::StartedProgram program =
            test::startTextrelSend(call({"fonex", "123456", "hi"}, gateway.port()));
        ASSERT_TRUE(program.hasSocket());
        EXPECT_TRUE(program.signal(c.signal));
        const ProgramRun run = program.wait();
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(std::filesystem::exists(m_dir / "SmsLog.dat"));
    }
}

}  // namespace
}  // namespace textrel
