#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>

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

private:
    QTimer m_timer;
    QStringList m_texts;
    QStringList m_details;
};
