#pragma once

#include <QDialog>

#include "core/history_file.h"

// The history window: browses the history file.
class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(textrel::HistoryFile history = textrel::HistoryFile(),
                    QWidget* parent = nullptr);

private:
    textrel::HistoryFile m_history;
};
