#pragma once

#include <QString>

class QWidget;

namespace textrel::ui {

// The application title, which captions every message box.
QString applicationTitle();

// The width a window needs for its caption to show whole in a window
// manager's title bar.
int captionRoom(const QString& caption);

// A modal box with the text and an OK button; returns once the user closed it.
// A detail, such as why a post failed, stands below the text.
void showMessage(QWidget* parent, const QString& text, const QString& detail = QString());

}  // namespace textrel::ui
