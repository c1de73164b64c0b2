#include "ui/screen_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace textrel::ui {
namespace {

// Where `start` goes so that a span of `length` lies within [low, high), as
// near to `start` as it can be; the low end wins when it cannot fit.
int nearestFit(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

void fitOnScreen(QWidget& window) {
    const QRect frame = window.frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.topLeft());
    if (screen == nullptr) {
        screen = window.screen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QPoint placed(
        nearestFit(frame.x(), frame.width(), area.left(), area.left() + area.width()),
        nearestFit(frame.y(), frame.height(), area.top(), area.top() + area.height()));
    if (placed != frame.topLeft()) {
        window.move(placed);
    }
}

class FirstShow final : public QObject {
public:
    explicit FirstShow(QWidget& window) : QObject(&window), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Show) {
            m_window.removeEventFilter(this);
            fitOnScreen(m_window);
            deleteLater();
        }
        return false;
    }

private:
    QWidget& m_window;
};

}  // namespace

void keepOnScreen(QWidget& window) {
    window.installEventFilter(new FirstShow(window));
}

}  // namespace textrel::ui
