#include "ui/link_service.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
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

namespace {

// The address libdbus takes for the session bus, read here, before Qt's
// threads and before hideSessionBus() changes it: the environment's, else the
// user's bus in the runtime folder, else an X11 session's, found through
// autolaunch. dbus_bus_get_private() would find it too, but holds libdbus's
// lock of the standard buses while it waits for the bus, and keeps the
// address it read for the run: a hung bus would hold Qt's connection, and
// the hidden address would never be seen.
std::string sessionBusAddress() {
    const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (set != nullptr && *set != '\0') {
        return set;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
        const std::string path = std::string(runtime) + "/bus";
        struct stat socket {};
        if (::lstat(path.c_str(), &socket) == 0 && socket.st_uid == ::getuid() &&
            S_ISSOCK(socket.st_mode)) {
            char* escaped = dbus_address_escape_value(path.c_str());
            if (escaped != nullptr) {
                std::string address = std::string("unix:path=") + escaped;
                dbus_free(escaped);
                return address;
            }
        }
    }
    return "autolaunch:";
}

// Whether a bus at `address` greets this process: connected, it answers
// Hello. The Hello is sent by hand, not through dbus_bus_register(), which
// holds a lock of libdbus's own for as long as the bus keeps it waiting, one
// that Qt takes for every later connection to a bus. Of the environment,
// autolaunch reads DISPLAY as it begins, long before the address is hidden.
void askBus(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (bus != nullptr) {
        DBusMessage* hello = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                          DBUS_INTERFACE_DBUS, "Hello");
        if (hello != nullptr) {
            DBusMessage* reply = dbus_connection_send_with_reply_and_block(
                bus, hello, DBUS_TIMEOUT_USE_DEFAULT, &error);
            if (reply != nullptr) {
                dbus_message_unref(reply);
            }
            dbus_message_unref(hello);
        }
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
    dbus_error_free(&error);
}

}  // namespace

// What the asking thread tells; the thread holds its own share, so that a
// thread let go after the wait finds it whole whenever the bus answers.
struct SessionBusProbe::Answer {
    std::mutex mutex;
    std::condition_variable told;
    bool answered = false;
};

SessionBusProbe::SessionBusProbe() : m_started(std::chrono::steady_clock::now()) {
    std::string address = sessionBusAddress();
    // Without an address, a bus of the user's or an X display to autolaunch
    // one on, there is no bus to wait for; a thread would cost the start more
    // than the question (the C library's single-thread paths end with it).
    const char* display = std::getenv("DISPLAY");
    if (address == "autolaunch:" && (display == nullptr || *display == '\0')) {
        return;
    }
    if (dbus_threads_init_default() == 0) {
        return;
    }
    auto answer = std::make_shared<Answer>();
    try {
        std::thread([answer, address = std::move(address)] {
            askBus(address);
            const std::lock_guard<std::mutex> lock(answer->mutex);
            answer->answered = true;
            answer->told.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the bus goes unasked, as it would without D-Bus.
        return;
    }
    m_answer = std::move(answer);
}

SessionBusProbe::~SessionBusProbe() = default;

bool SessionBusProbe::hangs() {
    if (m_answer == nullptr) {
        return m_hangs;
    }
    {
        std::unique_lock<std::mutex> lock(m_answer->mutex);
        // Any answer, a refusal or no bus at all among them, says that the
        // bus did not hold it.
        m_hangs = !m_answer->told.wait_until(lock, m_started + kBusWait,
                                             [this] { return m_answer->answered; });
    }
    m_answer.reset();
    return m_hangs;
}

void hideSessionBus() {
    // An address that fails at once: without one, D-Bus would look for a bus
    // through the display, and might find the same.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-bus");
}

}  // namespace textrel::ui
