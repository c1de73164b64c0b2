/*
 * Shows a text in a modal box captioned with the application's title.
 */
#include "ui/MessageBox.h"

#include <QMessageBox>

namespace textrel::ui {

QString applicationTitle() {
    return QStringLiteral("Quillowind's Textrel");
}

void showMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    // Blocks until the box closes; its nested event loop still runs timers and slots.
    box.exec();
}

}  // namespace textrel::ui
