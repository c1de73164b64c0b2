#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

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
    // Runs while each box shows, before it is answered.
    void whileShown(std::function<void()> look) { m_look = std::move(look); }

private:
    QTimer m_timer;
    std::function<void()> m_look;
    QStringList m_texts;
    QStringList m_details;
};
