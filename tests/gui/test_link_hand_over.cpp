// A second start with an sms: link hands it to the running window over
// D-Bus and ends; with nobody running, or without a session bus, it opens a
// window of its own. Each test runs its own bus daemon.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <memory>

#include "tests/gui/gui_support.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "ui/Unit1.h"
#include "ui/link_service.h"
#include "ui/message_field.h"

namespace {

using textrel::test::LoopbackServer;

// An upper bound, not a delay: the waits below end as soon as their condition holds.
constexpr int kWaitMs = 30000;  // the program under the sanitizers starts slowly

// dbus-daemon --session on an address of its own; its address is set before
// anything in this process opens the session bus.
class PrivateBus {
public:
    // With --fork the started process exits once the daemon is in the background, so
    // waitForFinished() returns while the bus lives on, and the daemon's pid has to be read from
    // the output. A failure returns early with m_pid at 0, which running() reports.
    PrivateBus() {
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--fork"),
                      QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
            return;
        }
        const QList<QByteArray> lines = daemon.readAllStandardOutput().trimmed().split('\n');
        if (lines.size() != 2) {
            return;
        }
        m_address = lines.at(0).trimmed();
        m_pid = lines.at(1).trimmed().toInt();
        // Qt opens the shared session bus once and keeps it, so a later change of the address
        // would not reach QDBusConnection::sessionBus(). Child processes get theirs from start().
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
    }
    ~PrivateBus() {
        // kill() with pid 0 would signal this process's whole group, so a bus that never started
        // must not get that far.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return m_pid > 0; }
    const QByteArray& address() const { return m_address; }

private:
    QByteArray m_address;
    pid_t m_pid = 0;
};

class LinkHandOver : public ::testing::Test {
protected:
    // Runs before the first test of this fixture in a process, so one bus serves the tests that
    // are run together.
    static void SetUpTestSuite() { s_bus = new PrivateBus; }
    static void TearDownTestSuite() {
        delete s_bus;
        s_bus = nullptr;
    }
    // A fatal failure in SetUp() keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(s_bus->running()) << "dbus-daemon did not start"; }

    // The real program, offscreen, in a folder of its own.
    void start(QProcess& program, const QStringList& arguments, const QByteArray& busAddress,
               bool exitAfterPaint = false) {
        // Starts from the inherited environment, so that the program keeps settings such as
        // library paths, then overrides what would reach outside: both gateways point at m_server,
        // and the bus address is the caller's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QString::fromLatin1(busAddress));
        if (exitAfterPaint) {
            environment.insert(QStringLiteral("TEXTREL_EXIT_AFTER_FIRST_PAINT"),
                               QStringLiteral("1"));
        }
        const std::string gateway = "127.0.0.1:" + std::to_string(m_server.port());
        environment.insert(QStringLiteral("TEXTREL_FONEX_HOST"), QString::fromStdString(gateway));
        environment.insert(QStringLiteral("TEXTREL_MEGACOM_HOST"), QString::fromStdString(gateway));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(QString::fromStdString(m_dir.path().string()));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(TEXTREL_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForStarted(kWaitMs));
    }

    // Lets this process's windows and bus handle their events meanwhile.
    template <typename Done>
    static bool waitFor(Done done) {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested first, so one that already holds costs no wait. Events must keep
        // running here because LinkService answers the second program from this process; a
        // blocking wait would leave its call unanswered.
        while (!done()) {
            if (timer.elapsed() > kWaitMs) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return true;
    }

    static PrivateBus* s_bus;
    textrel::test::TempDir m_dir;
    LoopbackServer m_server;
};

PrivateBus* LinkHandOver::s_bus = nullptr;

TEST_F(LinkHandOver, ASecondStartHandsItsLinkToTheRunningWindowAndEnds) {
    textrel::ui::MainWindowOptions options;
    options.hosts = {{"127.0.0.1", m_server.port()}, {"127.0.0.1", m_server.port()}};
    options.paths = textrel::DataPaths::in(m_dir.path());
    TForm1 form(std::move(options));
    form.show();
    textrel::ui::LinkService service([&form](const QString& link) { form.openLink(link); });
    ASSERT_TRUE(service.serve());
    form.PageControl1->setCurrentIndex(1);

    QProcess second;
    // The number splits into +996, the code 551 for ComboBox1 and 654321 for Edit2. The body is
    // percent-encoded UTF-8, in which %D0%95, %D0%B4 and %D1%83 spell Е, д and у.
    start(second, {QStringLiteral("sms:+996551654321?body=%D0%95%D0%B4%D1%83")}, s_bus->address());
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The program's end does not prove that the form has handled the link, so the text gets a wait
    // of its own.
    ASSERT_TRUE(waitFor([&] { return !form.Memo2->toPlainText().isEmpty(); }));
    EXPECT_EQ(form.Memo2->toPlainText(), QStringLiteral("Еду"));
    EXPECT_EQ(form.PageControl1->currentIndex(), 1);
    EXPECT_EQ(form.Edit2->text(), QStringLiteral("654321"));
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("551"));
    // The link fills; it never sends.
    QTest::qWait(200);
    // m_server stands behind the hosts of both the form and the second program, so a send by
    // either would be counted.
    EXPECT_EQ(m_server.connectionCount(), 0u);
}

TEST_F(LinkHandOver, WithNobodyRunningTheStartOpensItsWindowAndTakesLaterLinks) {
    QProcess first;
    start(first, {QStringLiteral("sms:?body=hi")}, s_bus->address());
    QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
    ASSERT_NE(daemon, nullptr);
    // Also ends when the program dies, so a crash is reported soon and not after 30 seconds; the
    // state check below tells the two cases apart.
    const bool serving = waitFor([&] {
        return daemon->isServiceRegistered(QStringLiteral(TEXTREL_APP_ID)).value() ||
               first.state() == QProcess::NotRunning;
    });
    EXPECT_TRUE(serving);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(textrel::ui::handOverLink(QStringLiteral("sms:?body=again")));
    // The program would keep its window open, so it is ended by force and waited for before its
    // QProcess is destroyed.
    first.kill();
    first.waitForFinished(kWaitMs);
}

TEST_F(LinkHandOver, WithoutASessionBusTheStartOpensAWindowOfItsOwn) {
    // No daemon listens at this path, so connecting fails. The program is told to end after its
    // first paint, and a plain waitForFinished() is enough since it needs no answer from this
    // process.
    const QByteArray nowhere =
        "unix:path=" + QByteArray::fromStdString((m_dir / "no-bus").string());
    QProcess alone;
    start(alone, {QStringLiteral("sms:?body=hi")}, nowhere, true);
    ASSERT_TRUE(alone.waitForFinished(kWaitMs));
    EXPECT_EQ(alone.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(alone.exitCode(), 0);  // after its first paint
}

}  // namespace
