/*
 * Polls from a 5 ms timer for a modal message box, since the timer still fires while the box's own
 * event loop blocks the code that opened it.
 */
#include "tests/gui/gui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

MessageBoxAnswerer::MessageBoxAnswerer() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        m_texts.append(box->text());
        m_details.append(box->informativeText());
        // The hook runs first because the click closes the box.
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
