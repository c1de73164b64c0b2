#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QLabel;
class QMessageBox;
class QWidget;

// Answers every modal message box that opens while it lives: records the
// box's text and presses OK, the way a user would.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer();
    ~MessageBoxAnswerer();

    // Texts of the boxes answered so far, oldest first.
    const QStringList& texts() const { return m_texts; }
    // What stood below each text (its informative text), empty for none.
    const QStringList& details() const { return m_details; }
    // The same as the box showed them to the user.
    const QStringList& shownDetails() const { return m_shownDetails; }
    // Runs while each box shows, before it is answered.
    void whileShown(std::function<void()> look) { m_look = std::move(look); }

private:
    QTimer m_timer;
    std::function<void()> m_look;
    QStringList m_texts;
    QStringList m_details;
    QStringList m_shownDetails;
};

// What a label shows the user: its text as it is, or what is left of it when
// Qt takes it for rich text (a picture as U+FFFC).
QString shownText(const QLabel& label);

// What the box's label that holds `text` shows; empty when no label holds it.
QString shownInBox(const QMessageBox& box, const QString& text);

// The tooltip that shows when the mouse rests at `at` in `widget`, as it
// shows; empty when none does.
QString shownToolTip(QWidget* widget, QPoint at);
