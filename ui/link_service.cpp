/*
 * Lets one process own a name on the session bus and receive links from others. serve() exports
 * the object and claims the name; handOverLink(), run in another process, calls OpenLink there and
 * blocks for the reply. The slot only queues the callback, so the reply does not wait for what the
 * callback does.
 */
#include "ui/link_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>
#include <utility>

namespace textrel::ui {

namespace {

QString serviceName() {
    return QStringLiteral(TEXTREL_APP_ID);
}

QString objectPath() {
    return QStringLiteral("/org/textrel/Textrel");
}

// A running window answers at once; a hung one must not keep the browser's
// start waiting for D-Bus's default 25 s.
constexpr int kHandOverTimeoutMs = 5000;

}  // namespace

LinkService::LinkService(std::function<void(const QString&)> open, QObject* parent)
    : QObject(parent), m_open(std::move(open)) {}

LinkService::~LinkService() {
    // Set only once serve() has succeeded, so a copy that never got the name releases nothing.
    if (m_serving) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(serviceName());
        bus.unregisterObject(objectPath());
    }
}

bool LinkService::serve() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    // Exported before the name is claimed, so whoever finds the name also finds the object.
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    QDBusConnectionInterface* daemon = bus.interface();
    if (daemon == nullptr ||
        daemon->registerService(serviceName(), QDBusConnectionInterface::DontQueueService,
                                QDBusConnectionInterface::DontAllowReplacement) !=
            QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(objectPath());
        return false;
    }
    m_serving = true;
    return true;
}

void LinkService::OpenLink(const QString& link) {
    // The link is captured by value because the reference may be gone when the timer fires.
    QTimer::singleShot(0, this, [this, link] { m_open(link); });
}

bool handOverLink(const QString& link) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(), serviceName(),
                                                       QStringLiteral("OpenLink"));
    // Nothing is started to take it: without a running window, ours opens.
    call.setAutoStartService(false);
    call << link;
    // An error or a timeout comes back as another message type, hence false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kHandOverTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace textrel::ui
