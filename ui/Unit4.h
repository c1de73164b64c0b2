#pragma once

#include <QDialog>
#include <cstddef>
#include <vector>

#include "core/files/history_file.h"
#include "ui/qt_socket_waiter.h"

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenuBar;
class QPlainTextEdit;
class QStatusBar;

namespace textrel::ui {
class ContactCache;
}

// The history window: browses the history file. It reloads only on "Обновить".
class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(textrel::HistoryFile history = textrel::HistoryFile(),
                    QWidget* parent = nullptr);

    QMenuBar* MainMenu1;
    QAction* N1;
    QAction* N2;
    QGroupBox* GroupBox1;
    QFrame* Bevel1;
    QListWidget* ListBox1;
    QGroupBox* GroupBox2;
    QFrame* Bevel2;
    QPlainTextEdit* Memo1;
    QStatusBar* StatusBar1;
    QLabel* StatusBar1Panel0;
    QLabel* StatusBar1Panel1;
    QLabel* StatusBar1Panel2;

    // Where the list's entries take the names of their tooltips from; none
    // without it.
    // The names the listed numbers' tooltips give, once the book is read.
    void setContacts(textrel::ui::ContactCache* contacts);

public Q_SLOTS:
    void N1Click();
    void N2Click();
    void ListBox1Click();

private:
    // Each listed number's tooltip: its contacts' names.
    void nameEntries();
    // "Очистить" waits for the history's lock in an event loop of its own, so
    // the windows answer meanwhile.
    textrel::ui::QtSocketWaiter m_pause;
    textrel::HistoryFile m_history;
    bool m_clearing = false;
    std::vector<textrel::HistoryRecord> m_records;  // of the last load
    std::vector<std::size_t> m_held;                // of each record, the bytes the file held
    std::vector<std::size_t> m_listed;              // the record behind each list entry
    textrel::ui::ContactCache* m_contacts = nullptr;
};
