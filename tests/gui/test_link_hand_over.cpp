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
#include <iostream>
#include <memory>

#include "tests/gui/gui_support.h"
#include "tests/gui/x_session.h"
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
    // The suite's bus becomes this process's session bus; another is only started.
    explicit PrivateBus(bool session = true) {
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
        if (session) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
        }
    }
    ~PrivateBus() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGCONT);
            ::kill(m_pid, SIGTERM);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return m_pid > 0; }
    const QByteArray& address() const { return m_address; }
    // The daemon stops answering, as a hung one does, its sockets still open.
    void freeze() const { ::kill(m_pid, SIGSTOP); }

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
        run(program, QStringLiteral(TEXTREL_PROGRAM), arguments, busAddress, exitAfterPaint);
    }

    // The program given one argument of raw bytes, as a browser may pass a
    // link, made by printf in the shell: QProcess's arguments are text.
    void startWithBytes(QProcess& program, const char* printfFormat) {
        run(program, QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec \"$0\" \"$(printf '%1')\"")
                 .arg(QString::fromLatin1(printfFormat)),
             QStringLiteral(TEXTREL_PROGRAM)},
            s_bus->address(), false);
    }

    void run(QProcess& program, const QString& executable, const QStringList& arguments,
             const QByteArray& busAddress, bool exitAfterPaint) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (m_display.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), m_display);
        }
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
        program.start(executable, arguments);
        ASSERT_TRUE(program.waitForStarted(kWaitMs));
    }

    // Whether the program's name is held on the bus at `address`.
    static bool nameHeldOn(const QByteArray& address) {
        const QString connection = QStringLiteral("probe");
        bool held = false;
        {
            QDBusConnection bus =
                QDBusConnection::connectToBus(QString::fromLatin1(address), connection);
            held = bus.isConnected() && bus.interface() != nullptr &&
                   bus.interface()->isServiceRegistered(QStringLiteral(TEXTREL_APP_ID)).value();
        }
        QDBusConnection::disconnectFromBus(connection);
        return held;
    }

    // A main window taking links on the suite's bus, as the program's does.
    struct RunningWindow {
        explicit RunningWindow(LinkHandOver& test) {
            textrel::ui::MainWindowOptions options;
            options.hosts = {{"127.0.0.1", test.m_server.port()},
                             {"127.0.0.1", test.m_server.port()}};
            options.paths = textrel::DataPaths::in(test.m_dir.path());
            form = std::make_unique<TForm1>(std::move(options));
            form->show();
            service = std::make_unique<textrel::ui::LinkService>(
                [this](const QByteArray& link) { form->openLink(link); });
            service->serve();
        }
        std::unique_ptr<TForm1> form;
        std::unique_ptr<textrel::ui::LinkService> service;
    };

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

    // An X server for the starts that run on one, made at the first need.
    static XSession& xSession() {
        static XSession session;
        return session;
    }

    static PrivateBus* s_bus;
    textrel::test::TempDir m_dir;
    LoopbackServer m_server;
    QString m_display;  // the X display the program runs on; offscreen when empty
};

PrivateBus* LinkHandOver::s_bus = nullptr;

TEST_F(LinkHandOver, ASecondStartHandsItsLinkToTheRunningWindowAndEnds) {
    RunningWindow running(*this);
    ASSERT_TRUE(waitFor([&] { return running.service->serving(); }));
    TForm1& form = *running.form;
    form.PageControl1->setCurrentIndex(1);

    QProcess second;
    start(second, {QStringLiteral("sms:+996551654321?body=%D0%95%D0%B4%D1%83")}, s_bus->address());
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return !form.Memo2->toPlainText().isEmpty(); }));
    EXPECT_EQ(form.Memo2->toPlainText(), QStringLiteral("Еду"));
    EXPECT_EQ(form.PageControl1->currentIndex(), 1);
    EXPECT_EQ(form.Edit2->text(), QStringLiteral("654321"));
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("551"));
    // The link fills; it never sends.
    QTest::qWait(200);
    EXPECT_EQ(m_server.connectionCount(), 0u);
}

TEST_F(LinkHandOver, WithNobodyRunningTheStartOpensItsWindowAndTakesLaterLinks) {
    QProcess first;
    start(first, {QStringLiteral("sms:?body=hi")}, s_bus->address());
    QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
    ASSERT_NE(daemon, nullptr);
    const bool serving = waitFor([&] {
        return daemon->isServiceRegistered(QStringLiteral(TEXTREL_APP_ID)).value() ||
               first.state() == QProcess::NotRunning;
    });
    EXPECT_TRUE(serving);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(textrel::ui::handOverLink("sms:?body=again"));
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

// A window that answers late, busy or stopped, finds that the start which
// waited for it has opened its own window with the link: the late window
// fills nothing, and the link is in exactly one window.
TEST_F(LinkHandOver, AStartThatGaveUpOnASlowWindowLeavesItNothingToFill) {
    RunningWindow running(*this);
    ASSERT_TRUE(waitFor([&] { return running.service->serving(); }));
    TForm1& form = *running.form;

    QProcess second;
    start(second, {QStringLiteral("sms:+996551654321?body=late")}, s_bus->address(), true);
    // This process takes no events meanwhile, as a window stuck in a long
    // task: the start gives up on it, opens its own window and paints it.
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    EXPECT_EQ(second.exitCode(), 0);

    // The window takes calls again: the start's late call, then a new start's.
    QProcess third;
    start(third, {QStringLiteral("sms:0543123456?body=next")}, s_bus->address());
    ASSERT_TRUE(waitFor([&] { return !form.Memo1->toPlainText().isEmpty(); }));
    EXPECT_EQ(form.Memo1->toPlainText(), QStringLiteral("next"));
    ASSERT_TRUE(waitFor([&] { return third.state() == QProcess::NotRunning; }));
    EXPECT_EQ(third.exitCode(), 0);
    QTest::qWait(200);
    EXPECT_TRUE(form.Memo2->toPlainText().isEmpty());
    EXPECT_TRUE(form.Edit2->text().isEmpty());
}

// Bytes that are not UTF-8 are refused as their %-escaped form is, not filled
// with replacement characters on their way through the command line and the bus.
TEST_F(LinkHandOver, ALinkThatIsNotUtf8IsRefusedNotFilledWithReplacements) {
    RunningWindow running(*this);
    ASSERT_TRUE(waitFor([&] { return running.service->serving(); }));
    TForm1& form = *running.form;
    MessageBoxAnswerer boxes;

    QProcess second;
    startWithBytes(second, "sms:0543123456?body=a\\377\\376b");
    ASSERT_TRUE(waitFor([&] { return !boxes.texts().isEmpty(); }));
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("Ссылка sms: не принята, ничего не заполнено")});
    EXPECT_EQ(boxes.details(), QStringList{QStringLiteral("текст ссылки не в UTF-8")});
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(form.Edit1->text().isEmpty());
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 0);
}

// A bus that never answers, its daemon stopped or the name's owner stuck, and
// the start still opens its window, in a bounded time. On X11 Qt itself asks
// the bus (for a global menu bar, for the accessibility bridge), with or
// without a link.
TEST_F(LinkHandOver, ABusThatNeverAnswersStillOpensAWindow) {
    struct Case {
        const char* name;
        bool daemonStopped;  // else the window holding the name is
        bool onX11;
        QStringList arguments;
    };
    const QStringList link = {QStringLiteral("sms:?body=hi")};
    const Case cases[] = {
        {"the bus daemon stopped", true, false, link},
        {"the name's owner stopped", false, false, link},
        {"on X11, the bus daemon stopped", true, true, link},
        {"on X11, the bus daemon stopped, a start without a link", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_display.clear();
        if (c.onX11) {
            if (!xSession().running()) {
                std::cout << "skipped \"" << c.name << "\": no X server: " << xSession().why()
                          << '\n';
                continue;
            }
            m_display = QString::fromStdString(xSession().display());
        }
        PrivateBus bus(false);
        ASSERT_TRUE(bus.running());
        QProcess owner;
        if (!c.daemonStopped) {
            start(owner, {}, bus.address());
            ASSERT_TRUE(waitFor([&] { return nameHeldOn(bus.address()); }));
            ::kill(static_cast<pid_t>(owner.processId()), SIGSTOP);
        } else {
            bus.freeze();
        }
        QProcess started;
        start(started, c.arguments, bus.address(), true);
        const bool ended = started.waitForFinished(kWaitMs);
        if (!ended) {
            started.kill();
            started.waitForFinished(kWaitMs);
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(started.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(started.exitCode(), 0);  // after its own window's first paint
        if (owner.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(owner.processId()), SIGCONT);
            owner.kill();
            owner.waitForFinished(kWaitMs);
        }
    }
}

}  // namespace
