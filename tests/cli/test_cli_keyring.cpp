// textrel-send through a real squid that demands Basic credentials, the
// proxy password in a real gnome-keyring on a private bus, in proxy.ini
// when no keyring took it, or nowhere to be had; --verbose says on stderr
// where it is.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/files/history_file.h"
#include "core/settings/proxy_settings.h"
#include "core/settings/secret_store.h"
#include "core/text/cp1251.h"
#include "tests/cli/program_runner.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "tests/support/secret_service.h"
#include "tests/support/squid.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ProgramCall;
using test::ProgramRun;
using test::Reply;
using test::SecretServiceSession;
using test::TempDir;
using Keyring = SecretServiceSession::Keyring;

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kUser = "юзер";
const std::string kPassword = "пароль сквида";
const std::string kInTheKeyring =
    "textrel-send: пароль прокси: в связке ключей; его возьмут оттуда, если прокси его "
    "попросит\n";

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CliKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::Squid::installed())
            GTEST_SKIP() << "squid is not installed";
        ASSERT_TRUE(m_squid.ready()) << m_squid.logs();
    }

    ProgramRun send(const std::string& bus) {
        ProgramCall call;
        call.arguments = {"--verbose", "--proxy", "fonex", "123456", "hi"};
        call.directory = m_dir.path();
        call.environment = {{"TEXTREL_FONEX_HOST", "127.0.0.1:" + std::to_string(m_gateway.port())},
                            {"DBUS_SESSION_BUS_ADDRESS", bus}};
        return test::runTextrelSend(call);
    }

    ProxySettings proxy(const std::string& password) const {
        return {"127.0.0.1", std::to_string(m_squid.port()), utf8ToCp1251(kUser),
                utf8ToCp1251(password)};
    }

    // squid writes its access log as each request ends.
    std::string accessLogWith(const std::string& entry) const {
        std::string log = m_squid.accessLog();
        for (int i = 0; i < 50 && !holds(log, entry); ++i) {
            std::this_thread::sleep_for(100ms);
            log = m_squid.accessLog();
        }
        return log;
    }

    TempDir m_dir;
    TempDir m_squidDir;
    LoopbackServer m_gateway{Reply::answer(kOk)};
    test::Squid m_squid{m_squidDir.path(), 443, kUser, kPassword};
};

// Saved by the core as the dialog saves it, read by textrel-send: the record
// leaves the password out, the keyring answers squid's challenge.
TEST_F(CliKeyring, ASendThroughSquidTakesThePasswordFromTheKeyring) {
    SecretServiceSession keyring;
    if (!keyring.unavailable().empty())
        GTEST_SKIP() << keyring.unavailable();
    ASSERT_EQ(saveProxy(m_dir / "proxy.ini", proxy(kPassword), desktopKeyring()).place,
              PasswordPlace::Keyring);
    ASSERT_EQ(loadProxySettings(m_dir / "proxy.ini").settings.password, "");

    const ProgramRun run = send(keyring.address());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "outcome: delivered\n");
    EXPECT_EQ(run.err, kInTheKeyring + "textrel-send: пароль прокси взят из связки ключей\n");
    EXPECT_TRUE(m_gateway.waitForRequests(1));
    EXPECT_EQ(HistoryFile(m_dir / "SmsLog.dat").Load()[0].number(), "123456");
    const std::string log = accessLogWith("TCP_MISS/200");
    EXPECT_TRUE(holds(log, "TCP_DENIED/407")) << log;
    EXPECT_TRUE(holds(log, "TCP_MISS/200")) << log;
}

// No keyring to take it when saved: the password stays in the 0600 file, the
// send goes as before, and --verbose says where the password is.
TEST_F(CliKeyring, WithoutAKeyringThePasswordInTheFileStillAnswersTheChallenge) {
    for (const Keyring state : {Keyring::Locked, Keyring::NoService}) {
        SCOPED_TRACE(state == Keyring::Locked ? "locked" : "no Secret Service");
        SecretServiceSession keyring(state);
        if (!keyring.unavailable().empty())
            GTEST_SKIP() << keyring.unavailable();
        const ProxySaved saved = saveProxy(m_dir / "proxy.ini", proxy(kPassword), desktopKeyring());
        EXPECT_EQ(saved.place, PasswordPlace::File);
        EXPECT_FALSE(saved.reason.empty());
        const std::size_t delivered = m_gateway.requests().size();

        const ProgramRun run = send(keyring.address());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "textrel-send: пароль прокси: в файле «" +
                               (m_dir / "proxy.ini").string() + "»\n");
        EXPECT_TRUE(m_gateway.waitForRequests(delivered + 1));
    }
}

// The record leaves the password to a keyring that cannot give it: nothing
// is sent again after the challenge, and the line says where the password is.
TEST_F(CliKeyring, APasswordTheKeyringCannotGiveSendsNothingAndSaysWhere) {
    struct Case {
        const char* what;
        Keyring keyring;
        const char* bus;  // over the session's own, when set
        std::string why;
    };
    const Case cases[] = {
        {"locked", Keyring::Locked, nullptr, "связка ключей заперта"},
        {"a bus without a Secret Service", Keyring::NoService, nullptr,
         "службы связки ключей нет: "},
        {"no session bus", Keyring::NoService, "unix:path=/nonexistent/textrel-test-bus",
         "службы связки ключей нет: "},
    };
    saveProxySettings(m_dir / "proxy.ini", proxy(""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SecretServiceSession keyring(c.keyring == Keyring::Locked ? Keyring::Unlocked : c.keyring);
        if (!keyring.unavailable().empty())
            GTEST_SKIP() << keyring.unavailable();
        if (c.keyring == Keyring::Locked) {
            ASSERT_TRUE(
                keyring.store("127.0.0.1", std::to_string(m_squid.port()), kUser, kPassword));
            ASSERT_TRUE(keyring.lock());
        }
        const ProgramRun run = send(c.bus != nullptr ? c.bus : keyring.address());
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, "outcome: not-delivered\n");
        EXPECT_TRUE(run.err.starts_with(kInTheKeyring)) << run.err;
        EXPECT_TRUE(holds(run.err,
                          "textrel-send: Прошла сетевая ошибка, проверьте соединение (HTTP/1.1 407 "
                          "Proxy Authentication Required; пароль прокси не получен: в proxy.ini "
                          "его нет, а " +
                              c.why))
            << run.err;
        EXPECT_EQ(m_gateway.requests().size(), 0u);
    }
}

}  // namespace
}  // namespace textrel
