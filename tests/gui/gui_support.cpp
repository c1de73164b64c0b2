/*
 * Lets GUI tests read what Qt puts before the user and get past modal boxes that would block them.
 * A timer answers the boxes, while shownText turns label contents into plain text for both the
 * boxes and the tooltips.
 */
#include "tests/gui/gui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QToolTip>

// A modal box runs its own event loop, in which this timer still ticks, so the answerer must exist
// before the box opens.
MessageBoxAnswerer::MessageBoxAnswerer() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        m_texts.append(box->text());
        m_details.append(box->informativeText());
        m_shownDetails.append(shownInBox(*box, box->informativeText()));
        // The box's texts are already recorded here, so the callback finds them last in the lists.
        if (m_look) {
            m_look();
        }
        box->button(QMessageBox::Ok)->click();
    });
    m_timer.start();
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
    m_timer.stop();
}

QString shownText(const QLabel& label) {
    // QLabel's own rule for which of its texts are rich.
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (!rich) {
        return label.text();
    }
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

QString shownInBox(const QMessageBox& box, const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    // The match is on the raw text, markup included.
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return shownText(*label);
        }
    }
    return {};
}

QString shownToolTip(QWidget* widget, QPoint at) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    // sendEvent returns after the widget has handled the event, so no hover delay is waited for.
    QApplication::sendEvent(widget, &help);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* tip = qobject_cast<QLabel*>(top);
        // QTipLabel is private to Qt, so it is recognised by class name.
        if (tip != nullptr && top->inherits("QTipLabel") && tip->isVisible()) {
            return shownText(*tip);
        }
    }
    return {};
}
