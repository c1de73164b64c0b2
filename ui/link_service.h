#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace textrel::ui {

// The running window takes sms: links on the session bus under the app id,
// so that a second start hands its link over instead of opening a window.
//
// A hand-over is two calls. Ready() is answered only by a window that is
// taking calls; then OpenLink() carries the link, and the window fills it. A
// start that had no answer to Ready() in time has sent no link, so it can
// open its own window without the link ever being filled twice; once it has
// sent the link, the link is the running window's, whenever that gets to it.
class LinkService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.textrel.Textrel")
public:
    // `open` is called with each link handed over, from the event loop, after
    // the caller has had its answer: a box it opens cannot hold the caller.
    explicit LinkService(std::function<void(const QByteArray&)> open, QObject* parent = nullptr);
    // Gives the name back, so that the next start can take it.
    ~LinkService() override;
    LinkService(const LinkService&) = delete;
    LinkService& operator=(const LinkService&) = delete;

    // Asks for the name and goes on; serving() tells once the bus has
    // answered. Never served without a session bus, or when another process
    // holds the name (a second copy started without a link runs on its own).
    void serve();
    // Whether the name is ours.
    bool serving() const { return m_serving; }

public Q_SLOTS:
    Q_SCRIPTABLE void Ready();
    // The link's bytes as the start got them, whether UTF-8 or not.
    Q_SCRIPTABLE void OpenLink(const QByteArray& link);

private:
    std::function<void(const QByteArray&)> m_open;
    bool m_asked = false;  // the name has been asked for
    bool m_serving = false;
};

// Hands the link to the process that holds the name; false when there is no
// session bus, nobody took it, or the window did not answer in time, and the
// caller opens a window of its own. Each call waits a bounded time.
bool handOverLink(const QByteArray& link);

// Whether the session bus answers, asked on a thread of its own with libdbus
// alone: Qt's D-Bus waits for a bus's greeting without a bound, and once one
// use in a process waits, every later one waits behind it, Qt's own too (the
// menu bar and the accessibility bridge ask the bus on X11). Made before Qt
// starts; the answer is waited for, at most 5 s from then, when first asked.
// A thread left waiting on a bus that hangs is let go and holds nothing that
// Qt or the program uses.
class SessionBusProbe {
public:
    SessionBusProbe();
    ~SessionBusProbe();
    SessionBusProbe(const SessionBusProbe&) = delete;
    SessionBusProbe& operator=(const SessionBusProbe&) = delete;

    // True when the bus did not answer in time.
    bool hangs();

private:
    struct Answer;
    std::shared_ptr<Answer> m_answer;  // shared with the asking thread
    std::chrono::steady_clock::time_point m_started;
    bool m_hangs = false;
};

// Gives Qt, and this program, an address that fails at once instead of the
// session bus's, for the rest of the run: before anything has used the bus.
void hideSessionBus();

}  // namespace textrel::ui
