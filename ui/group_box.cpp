#include "ui/group_box.h"

#include <qdrawutil.h>
#include <QPainter>
#include <QStyle>

namespace textrel::ui {

namespace {

// The caption starts 8 pixels in, with 2 pixels of gap in the line either side.
constexpr int kCaptionLeft = 6;
constexpr int kCaptionGap = 2;

}  // namespace

GroupBox::GroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

QRect GroupBox::captionRect() const {
    if (title().isEmpty()) {
        return {};
    }
    const QFontMetrics metrics = fontMetrics();
    return {kCaptionLeft, 0, metrics.horizontalAdvance(title()) + 2 * kCaptionGap,
            metrics.height()};
}

int GroupBox::frameTop() const {
    return fontMetrics().height() / 2;
}

// The etched line of the bevels inside, rather than the style's group frame,
// which the style would again put below the caption.
void GroupBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect caption = captionRect();
    painter.save();
    painter.setClipRegion(QRegion(rect()).subtracted(caption));
    qDrawShadeRect(&painter, rect().adjusted(0, frameTop(), 0, 0), palette(), true, 1, 0);
    painter.restore();
    if (!caption.isEmpty()) {
        style()->drawItemText(&painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                              isEnabled(), title(), QPalette::WindowText);
    }
}

}  // namespace textrel::ui
