/*
 * Makes outside text display literally, by escaping markup-like tooltips and switching a message
 * box's labels to plain text.
 */
#include "ui/plain_text.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace textrel::ui {

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    // "pre": a plain tooltip neither wraps nor folds spaces.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

void showTextsPlain(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    // The search covers nested labels too, but only those that exist at this call.
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
}

}  // namespace textrel::ui
