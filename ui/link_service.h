#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace textrel::ui {

// The running window takes sms: links on the session bus under the app id,
// so that a second start hands its link over instead of opening a window.
class LinkService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.textrel.Textrel")
public:
    // `open` is called with each link handed over, from the event loop, after
    // the caller has had its answer: a box it opens cannot hold the caller.
    explicit LinkService(std::function<void(const QString&)> open, QObject* parent = nullptr);
    // Gives the name back, so that the next start can take it.
    ~LinkService() override;
    LinkService(const LinkService&) = delete;
    LinkService& operator=(const LinkService&) = delete;

    // Takes the name; false without a session bus or when another process
    // holds it (a second copy started without a link runs on its own).
    bool serve();

public Q_SLOTS:
    Q_SCRIPTABLE void OpenLink(const QString& link);

private:
    std::function<void(const QString&)> m_open;
    bool m_serving = false;
};

// Hands the link to the process that holds the name; false when there is no
// session bus or nobody took it, and the caller opens a window of its own.
bool handOverLink(const QString& link);

}  // namespace textrel::ui
