// The real program, offscreen: once its window runs it takes SIGTERM and
// SIGHUP itself, and with no send under way it still ends by the signal, as a
// session or a script that sent it expects.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <string>

#include "tests/support/file_support.h"

namespace {

constexpr int kWaitMs = 30000;  // the program under the sanitizers starts slowly

// Whether the process has a handler of its own for the signal, as
// /proc/<pid>/status tells it in the mask of caught signals.
bool catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask >> (signal - 1) & 1U) != 0;
        }
    }
    return false;
}

TEST(ProgramSignals, WithNoSendUnderWayTheProgramEndsByTheSignal) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        const textrel::test::TempDir dir;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No session bus: the window serves no links, and nothing else waits for one.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") +
                               QString::fromStdString((dir.path() / "no-bus").string()));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(TEXTREL_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(kWaitMs));

        QElapsedTimer timer;
        timer.start();
        bool caught = false;
        while (!caught && timer.elapsed() < kWaitMs && program.state() == QProcess::Running) {
            caught = catches(program.processId(), SIGTERM) && catches(program.processId(), SIGHUP);
            if (!caught) {
                QThread::msleep(10);
            }
        }
        EXPECT_TRUE(caught) << "the program left the signals to their default action";
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(kWaitMs));
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(program.exitCode(), signal);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "SmsLog.dat"));
    }
}

}  // namespace
