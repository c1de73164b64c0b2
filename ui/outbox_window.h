#pragma once

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/contacts/contact.h"
#include "core/files/data_paths.h"
#include "core/files/history_file.h"
#include "core/net/http_client.h"
#include "core/net/proxy_config.h"
#include "core/outbox/outbox_file.h"
#include "core/outbox/outbox_state.h"
#include "core/settings/gateway_settings.h"
#include "core/system/wall_clock.h"
#include "ui/background_work.h"
#include "ui/contacts_model.h"
#include "ui/outbox_runner_thread.h"
#include "ui/qt_socket_waiter.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace textrel::ui {

class MessageField;

// What the outbox window works with; the main window gives its own.
struct OutboxWindowOptions {
    DataPaths paths;
    // Where the gateways are, read at each "Отправить" and each run.
    std::function<GatewaySettings()> gateways;
    // The proxy the main window's posts go through, taken at each run.
    std::function<ProxyConfig()> proxy;
    HttpLimits limits;
    WallClock clock;
    std::chrono::milliseconds historyLockWait = kHistoryLockWait;
    std::chrono::milliseconds outboxLockWait = kOutboxLockWait;
};

// "Рассылка": one message to several recipients and in several parts,
// through the outbox, as textrel-send's send takes it. Recipients come from
// the address book (picked under a filter, or a group), or as numbers; the
// message shows its parts as the gateway gets them; the run goes on a thread
// of its own, its parts listed with their states, and goes on while the
// window is closed, until the program ends. Closing the program with parts
// still queued asks whether to leave them in the outbox. A large book is
// read off the window's thread: the window stays busy, not frozen, and its
// contacts and groups are added once they are read.
class OutboxWindow : public QWidget {
    Q_OBJECT
public:
    // A parent's window is the program's: its close is watched.
    explicit OutboxWindow(OutboxWindowOptions options, QWidget* parent = nullptr);
    ~OutboxWindow() override;

    // Shows the window in front, the address book and the outbox read again.
    void open();
    // Whether the runner runs.
    bool running() const;
    // Whether the address book is being read.
    bool readingBook() const { return m_reading.running(); }

    QLineEdit* contactFilter = nullptr;
    QTreeView* contactList = nullptr;
    ContactsModel* contactRows = nullptr;
    QLabel* bookState = nullptr;  // while the book is read
    QPushButton* addContactsButton = nullptr;
    QComboBox* groupBox = nullptr;
    QPushButton* addGroupButton = nullptr;
    QLineEdit* numberEdit = nullptr;
    QPushButton* addNumberButton = nullptr;
    QTreeWidget* recipientList = nullptr;
    QPushButton* removeRecipientsButton = nullptr;
    QLabel* refusalLabel = nullptr;  // why the last ones given were not taken
    MessageField* messageEdit = nullptr;
    QLabel* countLabel = nullptr;
    QListWidget* partPreview = nullptr;  // each part as the gateway gets it
    QPushButton* sendButton = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* resumeButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* statusLabel = nullptr;
    QTreeWidget* partList = nullptr;  // a row per recipient and part
    QPushButton* resendButton = nullptr;
    QPushButton* dropButton = nullptr;
    QPushButton* closeButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    // The program's window closing.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Taken {
        OutboxRecipient recipient;
        QString name;  // as shown
    };

    void createControls();
    void connectControls();
    struct BookRead;
    void readBook();
    void takeBook(BookRead read);
    void applyFilter();
    // The cursor busy while the book is read or the runner runs.
    void showBusy();
    void addContacts();
    void addGroup();
    void addNumber();
    void removeRecipients();
    // False when the recipient is taken already.
    bool take(const OutboxRecipient& recipient, const QString& name);
    void showRefusals(const QStringList& refusals);
    void updateParts();
    QString countText(const std::vector<std::string>& parts, const std::string& fault) const;
    QString charactersLeft(qsizetype left) const;

    void send();
    void startRun();
    void pause();
    void resume();
    void cancelQueued();
    void resend();
    void drop();
    // Runs a change of the outbox on this thread, its wait for the lock in an
    // event loop of its own, the commands idle meanwhile; false when it
    // failed, which a box says under `title`.
    bool changeOutbox(const QString& title,
                      const std::function<std::vector<OutboxEvent>(const OutboxState&)>& change);
    void readOutbox();

    void showState(const OutboxState& state);
    // `made`: the row is new, and gets every text.
    void updateRow(QTreeWidgetItem* row, const OutboxState& state, const OutboxPart& part,
                   bool made) const;
    QString recipientShown(const OutboxRecipient& to) const;
    QString stateText(const OutboxState& state, const OutboxPart& part) const;
    // The parts the selected rows name that may be sent again or removed.
    std::vector<std::uint64_t> selectedWaiting() const;
    // The parts that would go by themselves: queued, or waiting for a retry.
    std::vector<std::uint64_t> queuedParts(const OutboxState& state) const;
    void updateButtons();
    void runFinished(const OutboxRunOutcome& outcome);
    // Whether the program may close now; asks about queued parts first.
    bool programMayClose();

    OutboxWindowOptions m_options;
    // The outbox's lock is waited for here, so the windows answer
    // meanwhile; declared before the outbox that waits through it.
    QtSocketWaiter m_lockPause;
    OutboxFile m_outbox;
    OutboxRunnerThread* m_runner = nullptr;
    QWidget* m_program = nullptr;  // the window whose close ends the program

    // Picked rows that the filter hides, picked again once they show.
    std::unordered_set<std::uint64_t> m_pickedHidden;
    bool m_readAgain = false;  // opened again while the book was read
    std::vector<Taken> m_taken;
    OutboxState m_state;
    std::set<std::uint64_t> m_shown;  // the messages listed: unfinished when first seen
    std::map<std::uint64_t, QTreeWidgetItem*> m_rows;  // by part
    bool m_changing = false;                           // a change waits for the outbox's lock
    bool m_paused = false;                             // the user paused the run
    bool m_waitingOther = false;                       // another program holds the runner lock
    bool m_asking = false;                             // the close question shows
    bool m_closeApproved = false;
    // Declared last: the reading is waited for before the rest goes.
    BackgroundWork m_reading;
};

}  // namespace textrel::ui
