#include "ui/link_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <utility>

namespace textrel::ui {

namespace {

QString serviceName() {
    return QStringLiteral(TEXTREL_APP_ID);
}

QString objectPath() {
    return QStringLiteral("/org/textrel/Textrel");
}

// A running window answers at once; a hung one, or a bus that does not
// answer, must not keep the browser's start waiting for D-Bus's default
// 25 s, or for good. Each step of a hand-over waits at most this long.
constexpr std::chrono::milliseconds kBusWait{5000};

// RequestName's flag and answer (DBUS_NAME_FLAG_DO_NOT_QUEUE, ..._PRIMARY_OWNER).
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;

// The bus daemon's own name, path and interface.
QString daemonName() {
    return QStringLiteral("org.freedesktop.DBus");
}

QDBusMessage daemonCall(const QString& method) {
    return QDBusMessage::createMethodCall(daemonName(), QStringLiteral("/org/freedesktop/DBus"),
                                          daemonName(), method);
}

// The errors with which the bus says that the call never reached a window
// that takes links; after any other (no answer in time, among them) the
// link may have reached it.
bool neverDelivered(const QDBusMessage& reply) {
    static const QString kNames[] = {
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"),
    };
    return std::find(std::begin(kNames), std::end(kNames), reply.errorName()) != std::end(kNames);
}

QDBusMessage windowCall(const QString& method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName(), objectPath(), serviceName(), method);
    // Nothing is started to take it: without a running window, ours opens.
    call.setAutoStartService(false);
    return call;
}

}  // namespace

LinkService::LinkService(std::function<void(const QByteArray&)> open, QObject* parent)
    : QObject(parent), m_open(std::move(open)) {}

LinkService::~LinkService() {
    if (!m_asked) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath());
    // Sent, not waited for: the bus may have stopped answering, and it
    // gives the name back anyway once the program has gone.
    QDBusMessage release = daemonCall(QStringLiteral("ReleaseName"));
    release << serviceName();
    bus.send(release);
}

void LinkService::serve() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (m_asked || !bus.isConnected() ||
        !bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots)) {
        return;
    }
    m_asked = true;
    // Asked without waiting: the window goes on while the bus answers.
    QDBusMessage request = daemonCall(QStringLiteral("RequestName"));
    request << serviceName() << kDoNotQueue;
    auto* watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(request, static_cast<int>(kBusWait.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, bus](QDBusPendingCallWatcher* answered) mutable {
                const QDBusPendingReply<uint> reply = *answered;
                answered->deleteLater();
                m_serving = reply.isValid() && reply.value() == kPrimaryOwner;
                if (!m_serving) {
                    bus.unregisterObject(objectPath());
                }
            });
}

void LinkService::Ready() {}

void LinkService::OpenLink(const QByteArray& link) {
    QTimer::singleShot(0, this, [this, link] { m_open(link); });
}

bool handOverLink(const QByteArray& link) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    const int wait = static_cast<int>(kBusWait.count());
    // A window that does not answer in time has been sent no link.
    const QDBusMessage ready = bus.call(windowCall(QStringLiteral("Ready")), QDBus::Block, wait);
    if (ready.type() != QDBusMessage::ReplyMessage) {
        return false;
    }
    QDBusMessage open = windowCall(QStringLiteral("OpenLink"));
    open << link;
    const QDBusMessage reply = bus.call(open, QDBus::Block, wait);
    // Sent, the link is the window's unless the bus says it never got there.
    return reply.type() == QDBusMessage::ReplyMessage || !neverDelivered(reply);
}

SessionBusProbe::SessionBusProbe(int argc, char** argv) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return;
    }
    m_child = ::fork();
    if (m_child == 0) {
        ::close(pipe[0]);
        // A process of its own, which may be left waiting: Qt's D-Bus
        // connects without a bound.
        QCoreApplication app(argc, argv);
        const char answer = QDBusConnection::sessionBus().isConnected() ? '1' : '0';
        [[maybe_unused]] const ssize_t written = ::write(pipe[1], &answer, 1);
        ::_exit(0);
    }
    ::close(pipe[1]);
    if (m_child < 0) {
        m_child = 0;
        ::close(pipe[0]);
        return;
    }
    m_answer = pipe[0];
    m_started = std::chrono::steady_clock::now();
}

SessionBusProbe::~SessionBusProbe() {
    hangs();
}

bool SessionBusProbe::hangs() {
    if (m_child == 0) {
        return m_hangs;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_started + kBusWait - std::chrono::steady_clock::now());
    pollfd ready{m_answer, POLLIN, 0};
    // Any answer, or the child's end, says that the bus did not hold it.
    m_hangs = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0;
    if (m_hangs) {
        ::kill(m_child, SIGKILL);
    }
    ::waitpid(m_child, nullptr, 0);
    ::close(m_answer);
    m_child = 0;
    return m_hangs;
}

void hideSessionBus() {
    // An address that fails at once: without one, D-Bus would look for a bus
    // through the display, and might find the same.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-bus");
}

}  // namespace textrel::ui
