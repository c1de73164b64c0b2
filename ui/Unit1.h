#pragma once

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/files/data_paths.h"
#include "core/files/history_file.h"
#include "core/net/http_client.h"
#include "core/send/gateway.h"
#include "core/send/send_command.h"
#include "core/settings/gateway_settings.h"
#include "core/settings/secret_store.h"
#include "core/system/wall_clock.h"
#include "ui/contact_cache.h"
#include "ui/qt_socket_waiter.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class TForm2;
class TForm3;
class TForm4;

namespace textrel::ui {

class ContactsWindow;
class MessageField;
class OutboxWindow;
class NumberCompleter;

// What the main window works with; the defaults are the program's own.
struct MainWindowOptions {
    // Where the gateways are: read at each send when set (the program reads
    // its settings so), else the hosts given.
    std::function<GatewaySettings()> gateways;
    GatewayHosts hosts = builtInGatewayHosts();
    DataPaths paths;
    // How long a send waits for another copy of the program to let go of the history.
    std::chrono::milliseconds historyLockWait = kHistoryLockWait;
    HttpLimits limits;
    textrel::WallClock clock;
    // Where a proxy password that proxy.ini leaves out is looked up, at the
    // proxy's first 407.
    SecretStore* keyring = &desktopKeyring();
};

}  // namespace textrel::ui

// The main window: one tab per operator (a row of core/send/operators.h),
// the proxy check box, the character counter and the menu that opens the
// other windows.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(textrel::ui::MainWindowOptions options = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // The windows the menu opens; any of them may be null.
    void setWindows(TForm2* form2, TForm3* form3, TForm4* form4);

    textrel::HttpClient& httpClient() { return IdHTTP1; }
    // The code number of the operator-code box (ComboBox1): empty until the
    // box first changes.
    const std::string& codeNumber() const { return codePage().codeNumber; }
    // True while a send command waits for its post or for the history's lock.
    bool posting() const { return m_posting; }

    // An sms: link handed to the window: it comes to the front and fills the
    // link's tab, number and message, or says in a box why it fills nothing.
    // It never sends. The bytes are the link as it came (from the command
    // line or the bus); bytes that are not UTF-8 are refused.
    void openLink(const QByteArray& link);
    void openLink(const QString& link);
    // Shows the operator's tab with the number (and, on a tab with an
    // operator-code box, the code in it); an empty code leaves the box as it is. The
    // number replaces the field's as one edit, which Undo takes back.
    void fillRecipient(textrel::GatewayKind gateway, const QString& number,
                       const QString& code = QString());
    // Replaces the tab's message as one edit, which Undo takes back.
    void fillMessage(textrel::GatewayKind gateway, const QString& message);
    // The tab's message field, with the cursor in it.
    void focusMessage(textrel::GatewayKind gateway);

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void ComboBox1Change();
    void Memo1KeyUp();
    void Memo2KeyUp();
    void CheckBox1Click();
    void N2Click();  // "О Программе"
    void N3Click();  // "Прокси.."
    void N4Click();  // "История"
    void N6Click();  // "Выход"
    void N7Click();  // "Контакты…": a contact chosen there fills its tab
    void N8Click();  // "Рассылка…": the outbox window, which stays open beside this one
    // SIGTERM or SIGHUP: closes the window as its close button does, the
    // windows open above it first; the program then ends, after the send
    // under way, if any, has recorded its message or told that it could not.
    void closeOnSignal();

    QLabel* Label1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Bevel1 = nullptr;
    QFrame* Bevel2 = nullptr;
    QFrame* Bevel3 = nullptr;
    QFrame* Bevel4 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    textrel::ui::MessageField* Memo1 = nullptr;
    textrel::ui::MessageField* Memo2 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusBar1Panel0 = nullptr;  // status panels 0 to 2
    QLabel* StatusBar1Panel1 = nullptr;
    QLabel* StatusBar1Panel2 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QAction* N4 = nullptr;
    QAction* N5 = nullptr;
    QAction* N6 = nullptr;
    QAction* N7 = nullptr;  // "Контакты…", after "История"
    QAction* N8 = nullptr;  // "Рассылка…", after "Контакты…"

    // The numbers the operator's number field offers, most recently used
    // first; the lists are made here if no number field has had the focus yet.
    textrel::ui::NumberCompleter* numbers(textrel::GatewayKind gateway);
    // Whether the address book has been read: only once a number field or
    // the contacts window needs it.
    bool contactsRead() const { return m_contacts.loaded(); }
    // Whether a large book is being read, off the window's thread.
    bool contactsBeingRead() const { return m_contacts.reading(); }
    // Made at the first "Контакты…"; null before.
    textrel::ui::ContactsWindow* contactsWindow() const { return m_contactsWindow; }
    // Made at the first "Рассылка…"; null before.
    textrel::ui::OutboxWindow* outboxWindow() const { return m_outboxWindow; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Ctrl+Enter in a page's fields presses its send button.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PostGuard;
    class SendingGuard;
    struct PageLayout;
    // The contact picked for a page's number: of two people of one number,
    // the one a send then goes to.
    struct Picked {
        QString number;
        QString code;  // when the pick gave one
        QString name;  // as shown
    };
    // One operator's page, its controls and what the window keeps for them.
    struct Page {
        textrel::GatewayKind gateway;
        QWidget* sheet = nullptr;
        QFrame* panel = nullptr;
        QFrame* numberBevel = nullptr;
        QFrame* messageBevel = nullptr;
        QComboBox* codes = nullptr;  // the operator-code box, when the code is chosen
        QLineEdit* number = nullptr;
        QPushButton* button = nullptr;
        textrel::ui::MessageField* memo = nullptr;
        textrel::ui::NumberCompleter* numbers = nullptr;  // made at the first use
        std::string codeNumber;     // of the code box: empty until it first changes
        QString numberText;         // the number field's text before the edit under way
        QString numberDescription;  // its tooltip without a contact's name
        Picked picked;
    };

    void createControls();
    void createMenu();
    // The operator's page, laid out as its row asks: with the operator-code
    // box before the number when the code is chosen.
    Page createPage(textrel::GatewayKind gateway);
    static const PageLayout& layoutOf(textrel::GatewayKind gateway);
    Page& pageOf(textrel::GatewayKind gateway);
    // The page of ComboBox1.
    const Page& codePage() const;
    bool numbersMade() const;
    void createStatusBar();
    // The fields are watched for the send key, the number fields also for
    // their first focus or key.
    void watchFields();
    // Makes the number lists, once: at the first focus or key in a number
    // field, not at start-up.
    void createNumberCompletion();
    // Reads the history again for the numbers the number fields offer, once
    // the lists are made.
    void refreshNumberCompletion();
    // Reads the address book when first needed, and again once it changed,
    // for the contacts the number fields offer and their names; a large
    // book off the window's thread, offered once it is read (applyContacts).
    void offerContacts();
    void applyContacts();
    // What a send needs of the address book: read now if it changed, the
    // window busy meanwhile.
    void readContactsNow();
    // The number field's tooltip names the contact whose number it holds.
    void updateNumberToolTip(textrel::GatewayKind gateway);
    // A number pasted (or dropped) into a number field, in any form, is read
    // at once: the tab's own fills its six digits and any chosen code;
    // another's is told in a box. Typing is left alone until the send.
    void numberEdited(textrel::GatewayKind gateway, const QString& text);
    void readPastedNumber(textrel::GatewayKind gateway, const QString& pasted);
    // Before a send: what the tab's number field holds, a number in any form
    // or a contact's name, as the six digits (and code) in the fields; empty,
    // or why nothing can be sent.
    std::string takeRecipient(textrel::GatewayKind gateway);
    void fillNumber(textrel::GatewayKind gateway, const textrel::Recipient& recipient);
    // "Кому: " and the contact's name for the input's number, or empty.
    QString recipientLine(const textrel::SendInput& input);
    // The names of the contacts with the number, as shown: the one picked
    // for it in a list or the contacts window, else every one with it.
    QString namesFor(textrel::GatewayKind gateway, std::string_view code, std::string_view number);
    void pick(textrel::GatewayKind gateway, const QString& number, const QString& code,
              const QString& name);
    // The send button of the page whose field or list the object is; null if none.
    QPushButton* sendButtonFor(const QObject* watched) const;
    bool isNumberList(const QObject* watched) const;
    void connectHandlers();
    // Runs a handler; an error it does not handle is shown in a box, and the
    // program goes on.
    void guarded(void (TForm1::*handler)());
    void guarded(const std::function<void()>& handler);
    // The send command of the page's operator (Button1Click, Button2Click).
    void sendFrom(Page& page);
    // The code box changed: its code number follows (ComboBox1Change).
    void codeChanged(Page& page);
    textrel::SendInput sendInput(textrel::GatewayKind gateway, const QLineEdit* number,
                                 const textrel::ui::MessageField* memo) const;
    textrel::SendResult runSend(const textrel::SendInput& input);
    // Tells the user the outcome and, as the outcome's row asks, empties the
    // message field so that Undo brings the text back; a recorded send's
    // number is offered from then on.
    void showOutcome(textrel::GatewayKind gateway, const textrel::SendResult& result,
                     textrel::ui::MessageField* memo);
    // Closed during the send, the program is ending: only a message that the
    // gateway took and the history did not get is still told, since sending
    // it again would deliver it twice; the rest ends without a box.
    bool endsQuietly(const textrel::SendResult& result) const;
    void setLabel1(const QString& text);
    // Status panel 1 shows the length of the tab's message.
    void showCount(textrel::GatewayKind gateway);

    // Declared before the client and the history, which wait through it.
    textrel::ui::QtSocketWaiter IdAntiFreeze1;
    textrel::HttpClient IdHTTP1;

    std::function<textrel::GatewaySettings()> m_gateways;
    textrel::GatewayHosts m_hosts;
    textrel::HistoryFile m_history;
    std::filesystem::path m_proxyFile;
    textrel::SecretStore* m_keyring;
    textrel::WallClock m_clock;
    std::vector<Page> m_pages;  // one per operator, in the table's order

    textrel::ui::ContactCache m_contacts;
    textrel::ui::ContactsWindow* m_contactsWindow = nullptr;
    textrel::ui::OutboxWindow* m_outboxWindow = nullptr;
    // What the outbox window's own client and history take.
    textrel::HttpLimits m_limits;
    std::chrono::milliseconds m_historyLockWait;
    QString m_sendRecipient;  // "Кому: …" for the boxes of the send under way
    TForm2* m_form2 = nullptr;
    TForm3* m_form3 = nullptr;
    TForm4* m_form4 = nullptr;

    bool m_posting = false;
    bool m_sending = false;            // a send command runs, its outcome not yet shown
    QList<QByteArray> m_pendingLinks;  // handed over meanwhile, filled after it
    bool m_closing = false;            // the window was closed during a send
};
