#include "ui/Unit1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <exception>
#include <functional>
#include <span>
#include <stdexcept>
#include <utility>

#include "core/contacts/number_entry.h"
#include "core/contacts/sms_link.h"
#include "core/send/operators.h"
#include "core/send/send_command.h"
#include "core/settings/proxy_settings.h"
#include "core/text/cp1251.h"
#include "core/text/shown_text.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/contacts_window.h"
#include "ui/message_box.h"
#include "ui/message_field.h"
#include "ui/message_preview.h"
#include "ui/number_completion.h"
#include "ui/outbox_window.h"
#include "ui/plain_text.h"
#include "ui/program_icon.h"
#include "ui/qt_text.h"
#include "ui/screen_placement.h"
#include "ui/widgets.h"

using textrel::ui::showMessage;

namespace {

constexpr int kClientWidth = 300;
constexpr int kClientHeight = 279;
constexpr int kStatusBarHeight = 19;

// Told in the descriptions of every field the shortcut works in.
QString sendKeyHint() {
    return TForm1::tr("Ctrl+Enter отправляет сообщение");
}

// Ctrl+Enter, also with the keypad's Enter.
bool isSendKey(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

textrel::ui::MessageField* messageField(QWidget* parent, const char* name,
                                        const QString& accessibleName) {
    auto* memo = new textrel::ui::MessageField(parent, 120);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setAccessibleName(accessibleName);
    memo->setAccessibleDescription(
        TForm1::tr("До 120 символов, перевод строки считается за два; счётчик в строке "
                   "состояния показывает, сколько набрано. %1")
            .arg(sendKeyHint()));
    memo->setGeometry(16, 56, 225, 113);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setTabChangesFocus(true);
    textrel::ui::attachMessagePreview(memo);
    return memo;
}

}  // namespace

// Marks a send as running, its post and its wait for the history's lock: a
// second send is refused meanwhile, and the mouse pointer shows that the
// program is busy.
class TForm1::PostGuard {
public:
    explicit PostGuard(TForm1& form) : m_form(form) {
        m_form.m_posting = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    ~PostGuard() {
        QApplication::restoreOverrideCursor();
        m_form.m_posting = false;
    }
    PostGuard(const PostGuard&) = delete;
    PostGuard& operator=(const PostGuard&) = delete;

private:
    TForm1& m_form;
};

// Marks a send command as running, from its start until it has shown its
// outcome and emptied its field.
class TForm1::SendingGuard {
public:
    explicit SendingGuard(TForm1& form) : m_form(form) { m_form.m_sending = true; }
    ~SendingGuard() { m_form.m_sending = false; }
    SendingGuard(const SendingGuard&) = delete;
    SendingGuard& operator=(const SendingGuard&) = delete;

private:
    TForm1& m_form;
};

TForm1::TForm1(textrel::ui::MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent),
      IdHTTP1(options.limits, options.clock),
      m_gateways(std::move(options.gateways)),
      m_hosts(std::move(options.hosts)),
      m_history(options.paths.history, options.historyLockWait, &IdAntiFreeze1),
      m_proxyFile(options.paths.proxy),
      m_keyring(options.keyring),
      m_clock(std::move(options.clock)),
      m_contacts(options.paths.contacts),
      m_limits(options.limits),
      m_historyLockWait(options.historyLockWait) {
    createControls();
    watchFields();
    FormCreate();
    // Wired after the set-up, so that setting the operator-code box's text is
    // not taken for a change made by the user.
    connectHandlers();
    // A large book is read off the window's thread: the window stays busy,
    // not frozen, until its contacts are offered.
    connect(&m_contacts, &textrel::ui::ContactCache::readingStarted, this,
            [this] { setCursor(Qt::BusyCursor); });
    connect(&m_contacts, &textrel::ui::ContactCache::contactsRead, this, [this] {
        unsetCursor();
        applyContacts();
    });
}

TForm1::~TForm1() = default;

// The two kinds of page: one for an operator with one code, and one for an
// operator whose code is chosen in the operator-code box before the number.
struct TForm1::PageLayout {
    QRect numberGeometry;
    QString numberDescription;
    int buttonTop;
};

const TForm1::PageLayout& TForm1::layoutOf(textrel::GatewayKind gateway) {
    static const PageLayout plain{QRect(16, 16, 129, 21),
                                  TForm1::tr("Шесть цифр номера, номер целиком или имя контакта"),
                                  13};
    static const PageLayout withCode{
        QRect(64, 16, 89, 21),
        TForm1::tr("Шесть цифр номера после кода оператора, номер целиком или имя контакта"), 14};
    return gateway.row().codeChosen ? withCode : plain;
}

void TForm1::createControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Textrel v1.3"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(textrel::ui::programIcon());
    // A narrow sans-serif: the captions were laid out for one.
    const QFont font = textrel::ui::narrowWindowFont();
    setFont(font);

    createMenu();

    // The client area below the menu bar, less the status bar.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    Label1 = textrel::ui::makeLabel(client, "Label1", QString(), QPoint(160, 8));
    QFont labelFont = font;
    labelFont.setPointSize(9);
    Label1->setFont(labelFont);
    QPalette labelPalette = Label1->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::blue);
    Label1->setPalette(labelPalette);

    CheckBox1 = new QCheckBox(TForm1::tr("Использовать Proxy"), client);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(16, 8, 129, 17);

    PageControl1 = new QTabWidget(client);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 32, 281, 217);
    PageControl1->tabBar()->setAccessibleName(TForm1::tr("Оператор"));

    const std::span<const textrel::Operator> rows = textrel::operators();
    m_pages.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m_pages.push_back(createPage(textrel::GatewayKind(i)));
    }
    for (const Page& page : m_pages) {
        if (ComboBox1 == nullptr) {
            ComboBox1 = page.codes;  // the first operator-code box
        }
    }
    const Page& first = m_pages.at(0);
    TabSheet1 = first.sheet;
    Panel1 = first.panel;
    Bevel1 = first.numberBevel;
    Bevel2 = first.messageBevel;
    Edit1 = first.number;
    Button1 = first.button;
    Memo1 = first.memo;
    const Page& second = m_pages.at(1);
    TabSheet2 = second.sheet;
    Panel2 = second.panel;
    Bevel3 = second.numberBevel;
    Bevel4 = second.messageBevel;
    Edit2 = second.number;
    Button2 = second.button;
    Memo2 = second.memo;

    createStatusBar();

    // The pages take focus through their tab bar; ordering the tab widget
    // itself would drop the controls from the focus chain.
    setTabOrder(PageControl1->focusProxy() != nullptr ? PageControl1->focusProxy() : PageControl1,
                CheckBox1);
    // Then each page's controls: the operator-code box, the number, the
    // button, the message.
    QWidget* previous = CheckBox1;
    for (const Page& page : m_pages) {
        for (QWidget* control :
             {static_cast<QWidget*>(page.codes), static_cast<QWidget*>(page.number),
              static_cast<QWidget*>(page.button), static_cast<QWidget*>(page.memo)}) {
            if (control != nullptr) {
                setTabOrder(previous, control);
                previous = control;
            }
        }
    }

    // A fixed border; the menu bar sits above the client area.
    setFixedSize(kClientWidth, MainMenu1->sizeHint().height() + kClientHeight);
    move(419, 232);
    textrel::ui::keepOnScreen(*this);
}

void TForm1::createMenu() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    N1 = MainMenu1->addMenu(TForm1::tr("Файл"));
    N1->setObjectName(QStringLiteral("N1"));
    N1->menuAction()->setObjectName(QStringLiteral("N1"));
    N3 = N1->addAction(TForm1::tr("Прокси.."));
    N3->setObjectName(QStringLiteral("N3"));
    N4 = N1->addAction(TForm1::tr("История"));
    N4->setObjectName(QStringLiteral("N4"));
    N7 = N1->addAction(TForm1::tr("Контакты…"));
    N7->setObjectName(QStringLiteral("N7"));
    N8 = N1->addAction(tr("Рассылка…"));
    N8->setObjectName(QStringLiteral("N8"));
    N5 = N1->addAction(QStringLiteral("-------"));
    N5->setObjectName(QStringLiteral("N5"));
    N5->setEnabled(false);
    N6 = N1->addAction(TForm1::tr("Выход"));
    N6->setObjectName(QStringLiteral("N6"));
    N2 = MainMenu1->addAction(TForm1::tr("О Программе"));
    N2->setObjectName(QStringLiteral("N2"));
    setMenuBar(MainMenu1);
}

TForm1::Page TForm1::createPage(textrel::GatewayKind gateway) {
    using namespace textrel::ui;
    // The controls are named by the page's number: TabSheet1, Panel1, Bevel1
    // and Bevel2, Edit1, Button1, Memo1 on the first page, Bevel3 and Bevel4
    // on the second; the operator-code boxes by their own count.
    const int number = static_cast<int>(gateway.index()) + 1;
    const auto name = [](const char* kind, int count) {
        return QByteArray(kind) + QByteArray::number(count);
    };
    const textrel::Operator& row = gateway.row();
    const QString operatorName = fromUtf8(row.name);
    const PageLayout& layout = layoutOf(gateway);
    Page page;
    page.gateway = gateway;
    page.sheet = new QWidget;
    page.sheet->setObjectName(QString::fromLatin1(name("TabSheet", number)));
    PageControl1->addTab(page.sheet, operatorName);
    page.panel = makePanel(page.sheet, name("Panel", number).constData(), QRect(8, 8, 257, 177));
    page.numberBevel =
        makeBevel(page.panel, name("Bevel", 2 * number - 1).constData(), QRect(8, 8, 241, 33));
    page.messageBevel =
        makeBevel(page.panel, name("Bevel", 2 * number).constData(), QRect(8, 48, 241, 121));
    if (row.codeChosen) {
        const auto boxes = std::count_if(m_pages.begin(), m_pages.end(),
                                         [](const Page& other) { return other.codes != nullptr; });
        page.codes = new QComboBox(page.panel);
        page.codes->setObjectName(
            QString::fromLatin1(name("ComboBox", static_cast<int>(boxes) + 1)));
        page.codes->setEditable(true);
        page.codes->setInsertPolicy(QComboBox::NoInsert);
        for (const std::string_view code : row.codes) {
            page.codes->addItem(fromUtf8(code));
        }
        page.codes->setGeometry(16, 16, 49, 21);
        page.codes->setAccessibleName(TForm1::tr("Код оператора %1").arg(operatorName));
        page.codes->setAccessibleDescription(sendKeyHint());
    }
    page.number = makeEdit(page.panel, name("Edit", number).constData(), layout.numberGeometry,
                           TForm1::tr("Номер абонента %1").arg(operatorName));
    page.number->setAccessibleDescription(layout.numberDescription + QStringLiteral(". ") +
                                          sendKeyHint());
    page.number->setToolTip(page.number->accessibleDescription());
    page.button = makeButton(page.panel, name("Button", number).constData(),
                             TForm1::tr("Отправить"), QRect(160, layout.buttonTop, 75, 25));
    page.button->setAccessibleDescription(
        TForm1::tr("Отправить сообщение абоненту %1").arg(operatorName));
    page.memo = messageField(page.panel, name("Memo", number).constData(),
                             TForm1::tr("Текст сообщения %1").arg(operatorName));
    return page;
}

void TForm1::createStatusBar() {
    using textrel::ui::makeStatusPanel;
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(kStatusBarHeight);
    StatusBar1Panel0 = makeStatusPanel(StatusBar1, "StatusBar1Panel0", QString(), 100, false);
    StatusBar1Panel1 = makeStatusPanel(StatusBar1, "StatusBar1Panel1", QString(), 50, false);
    StatusBar1Panel2 = makeStatusPanel(StatusBar1, "StatusBar1Panel2",
                                       QStringLiteral("--=Quillowind=--"), 50, true);
    setStatusBar(StatusBar1);
}

void TForm1::watchFields() {
    for (const Page& page : m_pages) {
        for (QObject* field : {static_cast<QObject*>(page.number), static_cast<QObject*>(page.memo),
                               static_cast<QObject*>(page.codes)}) {
            if (field != nullptr) {
                field->installEventFilter(this);
            }
        }
    }
}

void TForm1::createNumberCompletion() {
    if (numbersMade()) {
        return;
    }
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        Page& page = m_pages[i];
        page.numbers = new textrel::ui::NumberCompleter(this);
        page.number->setCompleter(page.numbers);
        // The lists are windows of their own; they are set in the window's font.
        page.numbers->popup()->setFont(font());
        // A contact picked there is the one named, and brings its code into
        // the operator-code box.
        connect(page.numbers, qOverload<const QModelIndex&>(&QCompleter::activated), this,
                [this, i](const QModelIndex& index) {
                    Page& picked = m_pages[i];
                    const QString code = textrel::ui::NumberCompleter::codeOf(index);
                    if (picked.codes != nullptr && !code.isEmpty()) {
                        picked.codes->setCurrentIndex(picked.codes->findText(code));
                    }
                    pick(picked.gateway, picked.numbers->pathFromIndex(index),
                         picked.codes != nullptr ? code : QString(),
                         textrel::ui::NumberCompleter::nameOf(index));
                });
    }
    // What the lists offer is read here, on first use, not at start-up.
    refreshNumberCompletion();
    if (m_contacts.loaded()) {
        applyContacts();  // read already, for a tooltip or the history window
    }
    offerContacts();
    // While a list shows, keys go to it, and it hands them straight to the
    // field past the field's filters; so the lists are watched as well. The
    // completer watches its list from the start, so ours comes before it.
    for (const Page& page : m_pages) {
        page.numbers->popup()->installEventFilter(this);
    }
}

textrel::ui::NumberCompleter* TForm1::numbers(textrel::GatewayKind gateway) {
    createNumberCompletion();
    return pageOf(gateway).numbers;
}

void TForm1::refreshNumberCompletion() {
    if (!numbersMade()) {
        return;  // the lists read the history when they are made
    }
    const std::vector<textrel::HistoryRecord> records = m_history.Load();
    // A chosen code's numbers are offered as the six digits alone: the
    // operator code stays the user's to pick.
    for (const Page& page : m_pages) {
        page.numbers->setNumbers(
            textrel::ui::recentNumbers(records, textrel::historyPrefixes(page.gateway)));
    }
}

void TForm1::offerContacts() {
    if (!numbersMade()) {
        // The lists take the contacts when they are made.
        for (const Page& page : m_pages) {
            updateNumberToolTip(page.gateway);
        }
        return;
    }
    m_contacts.refresh();
}

void TForm1::applyContacts() {
    if (numbersMade()) {
        for (std::size_t i = 0; i < m_pages.size(); ++i) {
            Page& page = m_pages[i];
            page.numbers->setContacts(m_contacts.offered(), i);
            // Read while one typed: the list shows what the text now matches.
            if (page.number->hasFocus() && !page.number->text().isEmpty()) {
                page.numbers->setCompletionPrefix(page.number->text());
                page.numbers->complete();
            }
        }
    }
    for (const Page& page : m_pages) {
        updateNumberToolTip(page.gateway);
    }
}

void TForm1::readContactsNow() {
    m_contacts.refresh();
    if (m_contacts.reading()) {
        // Events flow while a large book is read; a second send waits.
        const PostGuard busy(*this);
        m_contacts.readNow();
    }
}

void TForm1::updateNumberToolTip(textrel::GatewayKind gateway) {
    Page& page = pageOf(gateway);
    QLineEdit* field = page.number;
    if (page.numberDescription.isEmpty()) {
        page.numberDescription = field->toolTip();
    }
    QString tip = page.numberDescription;
    // A pick holds only as long as the field keeps its number.
    if (!page.picked.number.isEmpty() && field->text() != page.picked.number) {
        page.picked = {};
    }
    // Only a number typed whole asks for the address book; a large one names
    // it once it is read.
    if (field->text().size() == static_cast<qsizetype>(textrel::kNumberLength)) {
        m_contacts.refresh();
        const QByteArray number = field->text().toUtf8();
        const QByteArray code =
            page.codes != nullptr ? page.codes->currentText().toUtf8() : QByteArray();
        const QString name = namesFor(gateway, std::string_view(code.constData(), code.size()),
                                      std::string_view(number.constData(), number.size()));
        if (!name.isEmpty()) {
            tip = TForm1::tr("Контакт: %1").arg(name) + QLatin1Char('\n') + page.numberDescription;
        }
    }
    field->setToolTip(textrel::ui::plainToolTip(tip));
}

void TForm1::numberEdited(textrel::GatewayKind gateway, const QString& text) {
    const QString& before = pageOf(gateway).numberText;
    // What the edit brought in: the text less what it shares with the text
    // before at either end. A key brings one character; a paste, a drop or a
    // middle click bring what they carry.
    qsizetype same = 0;
    while (same < before.size() && same < text.size() && before[same] == text[same]) {
        ++same;
    }
    qsizetype tail = 0;
    while (tail < before.size() - same && tail < text.size() - same &&
           before[before.size() - 1 - tail] == text[text.size() - 1 - tail]) {
        ++tail;
    }
    if (text.size() - same - tail <= 1) {
        return;
    }
    // Once the field has finished its edit: a box or a new text in the middle
    // of it would run inside the paste.
    QMetaObject::invokeMethod(
        this,
        [this, gateway, text] {
            try {
                readPastedNumber(gateway, text);
            } catch (const std::exception& error) {
                showMessage(this, textrel::ui::fromUtf8(textrel::escapedText(error.what())));
            }
        },
        Qt::QueuedConnection);
}

void TForm1::readPastedNumber(textrel::GatewayKind gateway, const QString& pasted) {
    if (pageOf(gateway).number->text() != pasted) {
        return;  // edited again meanwhile
    }
    const QByteArray utf8 = pasted.toUtf8();
    // The pasted number brings its own code.
    const textrel::NumberEntry entry =
        textrel::numberEntryOf(gateway, std::string_view(utf8.constData(), utf8.size()));
    if (entry.kind == textrel::NumberEntry::Kind::Number) {
        fillNumber(gateway, entry.recipient);
    } else if (entry.kind == textrel::NumberEntry::Kind::Refused) {
        showMessage(this,
                    TForm1::tr("Этот номер не отправить со вкладки %1")
                        .arg(textrel::ui::fromUtf8(gateway.row().name)),
                    textrel::ui::fromUtf8(textrel::escapedText(entry.reason)));
    }
}

std::string TForm1::takeRecipient(textrel::GatewayKind gateway) {
    const Page& page = pageOf(gateway);
    const QByteArray text = page.number->text().toUtf8();
    const std::string_view written(text.constData(), text.size());
    // A code chosen in the box must be the number's own.
    const QByteArray chosen =
        page.codes != nullptr && !page.codeNumber.empty() && page.codeNumber != "0"
            ? page.codes->currentText().toUtf8()
            : QByteArray();
    const textrel::NumberEntry entry = textrel::numberEntryOf(
        gateway, written, std::string_view(chosen.constData(), chosen.size()));
    switch (entry.kind) {
        case textrel::NumberEntry::Kind::Refused:
            return entry.reason;
        case textrel::NumberEntry::Kind::Number:
            fillNumber(gateway, entry.recipient);
            return {};
        case textrel::NumberEntry::Kind::AsWritten:
            break;
    }
    // Nothing, or digits that are no whole number: the send's own rule.
    if (written.empty() || textrel::isNumberText(written)) {
        return {};
    }
    // Anything else is a name when a contact has it: "Азамат" is six
    // characters too. Six that no contact has are the number as written.
    readContactsNow();
    const textrel::NamedRecipient named =
        textrel::recipientNamed(m_contacts.contacts(), gateway, written);
    if (named.recipient) {
        fillNumber(gateway, *named.recipient);
        return {};
    }
    if (named.named == 0 && textrel::utf8ToCp1251(written).size() == textrel::kNumberLength) {
        return {};
    }
    return named.refusal;
}

void TForm1::fillNumber(textrel::GatewayKind gateway, const textrel::Recipient& recipient) {
    const Page& page = pageOf(gateway);
    page.number->setText(textrel::ui::fromUtf8(recipient.number));
    if (page.codes != nullptr) {
        // Through the box's own change, so the code number follows.
        page.codes->setCurrentIndex(page.codes->findText(textrel::ui::fromUtf8(recipient.code)));
    }
}

QString TForm1::recipientLine(const textrel::SendInput& input) {
    const std::string code = input.gateway.row().codeChosen
                                 ? textrel::ui::fromCp1251(input.codeText).toStdString()
                                 : std::string();
    const std::string number = textrel::ui::fromCp1251(input.number).toStdString();
    const QString name = namesFor(input.gateway, code, number);
    return name.isEmpty() ? QString() : TForm1::tr("Кому: %1").arg(name);
}

bool TForm1::numbersMade() const {
    return !m_pages.empty() && m_pages.front().numbers != nullptr;
}

TForm1::Page& TForm1::pageOf(textrel::GatewayKind gateway) {
    return m_pages.at(gateway.index());
}

const TForm1::Page& TForm1::codePage() const {
    for (const Page& page : m_pages) {
        if (page.codes == ComboBox1) {
            return page;
        }
    }
    throw std::logic_error("no operator-code box");
}

QString TForm1::namesFor(textrel::GatewayKind gateway, std::string_view code,
                         std::string_view number) {
    const QString names = m_contacts.namesOf(gateway, code, number);
    const Picked& picked = pageOf(gateway).picked;
    // Picked, the name is known, as long as the number is still its.
    if (!names.isEmpty() && !picked.name.isEmpty() &&
        picked.number == textrel::ui::fromUtf8(number) &&
        (picked.code.isEmpty() || picked.code == textrel::ui::fromUtf8(code))) {
        return picked.name;
    }
    return names;
}

void TForm1::pick(textrel::GatewayKind gateway, const QString& number, const QString& code,
                  const QString& name) {
    pageOf(gateway).picked = {number, code, name};
    updateNumberToolTip(gateway);
}

bool TForm1::isNumberList(const QObject* watched) const {
    return numbersMade() &&
           std::any_of(m_pages.begin(), m_pages.end(),
                       [watched](const Page& page) { return watched == page.numbers->popup(); });
}

QPushButton* TForm1::sendButtonFor(const QObject* watched) const {
    const bool lists = numbersMade();
    for (const Page& page : m_pages) {
        if (watched == page.number || watched == page.memo ||
            (page.codes != nullptr &&
             (watched == page.codes || watched == page.codes->lineEdit())) ||
            (lists && watched == page.numbers->popup())) {
            return page.button;
        }
    }
    return nullptr;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    const bool numberField =
        std::any_of(m_pages.begin(), m_pages.end(),
                    [watched](const Page& page) { return watched == page.number; });
    if (numberField && (event->type() == QEvent::FocusIn || event->type() == QEvent::KeyPress)) {
        createNumberCompletion();  // before the field handles the event, so that it offers
        if (event->type() == QEvent::FocusIn) {
            offerContacts();
        }
    }
    QPushButton* button = sendButtonFor(watched);
    if (button == nullptr || event->type() != QEvent::KeyPress ||
        !isSendKey(*static_cast<QKeyEvent*>(event))) {
        // A click on the send button while a list shows closes the list and,
        // handed on by the list (ui/number_completion), presses the button.
        return QMainWindow::eventFilter(watched, event);
    }
    if (isNumberList(watched)) {
        static_cast<QWidget*>(watched)->hide();
    }
    button->click();
    return true;
}

void TForm1::connectHandlers() {
    // The named pages' controls run the named handlers; a page past them, of
    // a row a build adds, runs the same code unnamed.
    const auto send = [this](std::size_t i) -> std::function<void()> {
        if (i == 0) {
            return [this] { Button1Click(); };
        }
        if (i == 1) {
            return [this] { Button2Click(); };
        }
        return [this, i] { sendFrom(m_pages[i]); };
    };
    const auto keyUp = [this](std::size_t i) -> std::function<void()> {
        if (i == 0) {
            return [this] { Memo1KeyUp(); };
        }
        if (i == 1) {
            return [this] { Memo2KeyUp(); };
        }
        return [this, i] { showCount(m_pages[i].gateway); };
    };
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        const Page& page = m_pages[i];
        connect(page.button, &QPushButton::clicked, this,
                [this, handler = send(i)] { guarded(handler); });
        connect(page.memo, &textrel::ui::MessageField::keyReleased, this,
                [this, handler = keyUp(i)] { guarded(handler); });
        if (page.codes != nullptr) {
            const std::function<void()> changed =
                page.codes == ComboBox1 ? std::function<void()>([this] { ComboBox1Change(); })
                                        : [this, i] { codeChanged(m_pages[i]); };
            connect(page.codes, &QComboBox::currentIndexChanged, this,
                    [this, changed] { guarded(changed); });
            connect(page.codes, &QComboBox::editTextChanged, this,
                    [this, changed] { guarded(changed); });
        }
    }
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { guarded(&TForm1::CheckBox1Click); });
    // The counter shows the message of the tab that shows.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < m_pages.size()) {
            showCount(m_pages[static_cast<std::size_t>(index)].gateway);
        }
    });
    connect(N2, &QAction::triggered, this, [this] { guarded(&TForm1::N2Click); });
    connect(N3, &QAction::triggered, this, [this] { guarded(&TForm1::N3Click); });
    connect(N4, &QAction::triggered, this, [this] { guarded(&TForm1::N4Click); });
    connect(N6, &QAction::triggered, this, [this] { guarded(&TForm1::N6Click); });
    connect(N7, &QAction::triggered, this, [this] { guarded(&TForm1::N7Click); });
    connect(N8, &QAction::triggered, this, [this] { guarded(&TForm1::N8Click); });
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        const Page& page = m_pages[i];
        const textrel::GatewayKind gateway = page.gateway;
        // Contacts are read when a number field is first used, never at start.
        connect(page.number, &QLineEdit::textEdited, this, [this] { offerContacts(); });
        connect(page.number, &QLineEdit::textChanged, this,
                [this, gateway] { updateNumberToolTip(gateway); });
        // Qt tells an edit before the change, so the texts kept here are the
        // ones before it when numberEdited() looks.
        connect(page.number, &QLineEdit::textEdited, this,
                [this, gateway](const QString& text) { numberEdited(gateway, text); });
        connect(page.number, &QLineEdit::textChanged, this,
                [this, i](const QString& text) { m_pages[i].numberText = text; });
        if (page.codes != nullptr) {
            connect(page.codes, &QComboBox::currentTextChanged, this,
                    [this, gateway] { updateNumberToolTip(gateway); });
        }
    }
}

void TForm1::setWindows(TForm2* form2, TForm3* form3, TForm4* form4) {
    m_form2 = form2;
    m_form3 = form3;
    m_form4 = form4;
    if (m_form4 != nullptr) {
        m_form4->setContacts(&m_contacts);
    }
}

void TForm1::guarded(void (TForm1::*handler)()) {
    guarded([this, handler] { (this->*handler)(); });
}

void TForm1::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        // The core's error texts are UTF-8 whatever the locale's character
        // set; what came from outside in them is shown escaped.
        showMessage(this, textrel::ui::fromUtf8(textrel::escapedText(error.what())));
    }
    // A close asked for during a send happens once the send is done.
    if (m_closing && !m_sending) {
        close();
        return;
    }
    // Links that came during a send are filled once it has emptied its field.
    if (!m_sending && !m_pendingLinks.isEmpty()) {
        const QList<QByteArray> links = std::exchange(m_pendingLinks, {});
        for (const QByteArray& link : links) {
            openLink(link);
        }
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The window goes once the send has ended: a post the gateway has not
    // answered is cancelled, but a message it took is recorded first, or its
    // box says that it was not.
    if (m_sending) {
        m_closing = true;
        if (m_posting) {
            IdAntiFreeze1.cancel();
        }
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TForm1::closeOnSignal() {
    // Any other window open above this one (what the menu opened, another
    // command's box) would hold up the end, and a send's wait, until the user
    // closed it; it goes as if its close button were pressed. A send's own
    // box stays for the user: it tells what became of the message.
    if (!m_sending || m_posting) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            auto* dialog = qobject_cast<QDialog*>(window);
            if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) {
                dialog->reject();
            }
        }
    }
    close();
}

void TForm1::openLink(const QString& link) {
    openLink(link.toUtf8());
}

void TForm1::openLink(const QByteArray& link) {
    if (m_sending) {
        // The send empties its message field when it ends, which would take
        // the link's text with it.
        m_pendingLinks.append(link);
        return;
    }
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
    // The bytes as they came: what is not UTF-8 is refused, never replaced.
    const textrel::SmsLinkTarget target =
        textrel::smsLinkTarget(std::string_view(link.constData(), link.size()));
    if (!target.refusal.empty()) {
        showMessage(
            this, TForm1::tr("Ссылка sms: не принята, ничего не заполнено"),
            textrel::ui::fromUtf8(textrel::escapedText(target.refusal, {.invisibles = true})));
        return;
    }
    if (!target.dropped.empty()) {
        showMessage(this, TForm1::tr("Из текста ссылки убраны управляющие символы"),
                    textrel::ui::fromUtf8(textrel::escapedText(target.dropped)));
    }
    textrel::GatewayKind gateway;
    for (const Page& page : m_pages) {
        if (page.sheet == PageControl1->currentWidget()) {
            gateway = page.gateway;
        }
    }
    if (target.hasRecipient) {
        gateway = target.gateway;
        fillRecipient(gateway, textrel::ui::fromUtf8(target.number),
                      textrel::ui::fromUtf8(target.code));
    }
    if (!target.message.empty()) {
        fillMessage(gateway, textrel::ui::fromUtf8(target.message));
    }
    focusMessage(gateway);
    showCount(gateway);
}

void TForm1::fillRecipient(textrel::GatewayKind gateway, const QString& number,
                           const QString& code) {
    const Page& page = pageOf(gateway);
    PageControl1->setCurrentWidget(page.sheet);
    // As one edit, which Undo takes back: setText() would forget the number
    // typed before.
    page.number->selectAll();
    page.number->insert(number);
    if (page.codes != nullptr && !code.isEmpty()) {
        // Through the box's own change, so the code number follows.
        page.codes->setCurrentIndex(page.codes->findText(code));
    }
}

void TForm1::fillMessage(textrel::GatewayKind gateway, const QString& message) {
    textrel::ui::MessageField* memo = pageOf(gateway).memo;
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor(memo->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
}

void TForm1::focusMessage(textrel::GatewayKind gateway) {
    const Page& page = pageOf(gateway);
    PageControl1->setCurrentWidget(page.sheet);
    page.memo->setFocus(Qt::OtherFocusReason);
    page.memo->moveCursor(QTextCursor::End);
}

void TForm1::FormCreate() {
    IdHTTP1.setWaiter(&IdAntiFreeze1);
    for (const Page& page : m_pages) {
        PageControl1->setTabText(PageControl1->indexOf(page.sheet),
                                 textrel::ui::fromUtf8(page.gateway.row().name));
    }
    for (const Page& page : m_pages) {
        page.number->clear();
        page.memo->clear();
    }
    for (const Page& page : m_pages) {
        page.button->setText(TForm1::tr("Отправить"));
    }
    for (const Page& page : m_pages) {
        if (page.codes != nullptr) {
            page.codes->setCurrentIndex(-1);
            page.codes->setEditText(TForm1::tr("Код"));
        }
    }
    StatusBar1Panel0->setText(TForm1::tr("Кол-во сим."));
}

textrel::SendInput TForm1::sendInput(textrel::GatewayKind gateway, const QLineEdit* number,
                                     const textrel::ui::MessageField* memo) const {
    const QByteArray typed = textrel::ui::typedText(*memo->document()).toUtf8();
    const QByteArray digits = number->text().toUtf8();
    return textrel::makeSendInput(gateway, std::string_view(digits.constData(), digits.size()),
                                  std::string_view(typed.constData(), typed.size()));
}

textrel::SendResult TForm1::runSend(const textrel::SendInput& input) {
    // Read at each send, so that a mended settings file counts at once.
    textrel::GatewaySettings gateways{m_hosts, {}};
    if (m_gateways) {
        gateways = m_gateways();
    }
    textrel::ClientPoster poster(IdHTTP1, std::move(gateways));
    textrel::SendCommand command(poster, m_history, m_clock);
    // The boxes name the contact the number belongs to.
    readContactsNow();
    m_sendRecipient = recipientLine(input);
    // Busy until the message is recorded; closed meanwhile after the gateway
    // took the message, it still records before the program ends, or says in
    // its box that it could not.
    PostGuard guard(*this);
    IdAntiFreeze1.reset();
    return command.run(input);
}

void TForm1::showOutcome(textrel::GatewayKind gateway, const textrel::SendResult& result,
                         textrel::ui::MessageField* memo) {
    const textrel::OutcomeView view = textrel::outcomeView(gateway, result.outcome);
    const QString reason = textrel::ui::fromUtf8(textrel::shownReason(view, result.reason));
    QString detail = reason;
    if (!m_sendRecipient.isEmpty()) {
        detail += (detail.isEmpty() ? QString() : QStringLiteral("\n")) + m_sendRecipient;
    }
    switch (view.window) {
        case textrel::WindowShows::Nothing:
            break;
        case textrel::WindowShows::FixedText:
            showMessage(this, textrel::ui::fromUtf8(view.windowText), detail);
            break;
        case textrel::WindowShows::Reason:
            // The standard error box, with the error's own text.
            showMessage(this, reason);
            break;
    }
    if (result.outcome == textrel::SendOutcome::Delivered) {
        refreshNumberCompletion();
    }
    if (!view.keepsMessage) {
        memo->clearUndoably();
    }
}

bool TForm1::endsQuietly(const textrel::SendResult& result) const {
    return m_closing && result.outcome != textrel::SendOutcome::DeliveredNotRecorded;
}

void TForm1::Button1Click() {
    sendFrom(m_pages.at(0));
}

void TForm1::sendFrom(Page& page) {
    if (m_posting) {
        return;  // one post at a time
    }
    const SendingGuard sending(*this);
    if (std::string refusal = takeRecipient(page.gateway); !refusal.empty()) {
        m_sendRecipient.clear();
        showOutcome(page.gateway, {textrel::SendOutcome::InputRefused, std::move(refusal)},
                    page.memo);
        return;
    }
    textrel::SendInput input = sendInput(page.gateway, page.number, page.memo);
    if (page.codes != nullptr) {
        input.codeNumber = page.codeNumber;
        input.codeText = textrel::ui::toCp1251(page.codes->currentText());
    }
    const textrel::SendResult result = runSend(input);
    if (endsQuietly(result)) {
        return;
    }
    showOutcome(page.gateway, result, page.memo);
}

void TForm1::Button2Click() {
    sendFrom(m_pages.at(1));
}

void TForm1::ComboBox1Change() {
    codeChanged(pageOf(codePage().gateway));
}

void TForm1::codeChanged(Page& page) {
    page.codeNumber = textrel::codeNumber(page.gateway, page.codes->currentText().toStdString());
}

void TForm1::showCount(textrel::GatewayKind gateway) {
    StatusBar1Panel1->setText(QString::number(pageOf(gateway).memo->length()));
}

void TForm1::Memo1KeyUp() {
    StatusBar1Panel1->setText(QString::number(Memo1->length()));
}

void TForm1::Memo2KeyUp() {
    StatusBar1Panel1->setText(QString::number(Memo2->length()));
}

void TForm1::CheckBox1Click() {
    if (!CheckBox1->isChecked()) {
        setLabel1(QString());
        IdHTTP1.setProxy({});  // later posts go directly again
        return;
    }
    textrel::ProxyFileRead read = textrel::readProxyFile(m_proxyFile, m_keyring);
    const textrel::ProxyFileView view = textrel::proxyFileView(read.status);
    setLabel1(textrel::ui::fromUtf8(view.label));
    if (!view.text.empty()) {
        // All or nothing: the client keeps the proxy it had, and the box does
        // not claim a proxy that is not in use. Below the text, what is wrong.
        CheckBox1->setChecked(false);
        showMessage(this, textrel::ui::fromUtf8(view.text),
                    textrel::ui::fromUtf8(textrel::escapedText(read.error)));
        return;
    }
    if (read.status == textrel::ProxyFileRead::Status::Ready) {
        IdHTTP1.setProxy(std::move(read.config));
    }
}

void TForm1::N2Click() {
    if (m_form3 != nullptr) {
        m_form3->exec();
    }
}

void TForm1::N3Click() {
    if (m_form2 != nullptr) {
        m_form2->exec();
    }
}

void TForm1::N4Click() {
    if (m_form4 != nullptr) {
        m_form4->exec();
    }
}

void TForm1::N6Click() {
    close();
}

void TForm1::N7Click() {
    if (m_contactsWindow == nullptr) {
        m_contactsWindow =
            new textrel::ui::ContactsWindow(textrel::AddressBook(m_contacts.file()), this);
    }
    m_contactsWindow->exec();
    // What the window changed is offered at once.
    offerContacts();
    const std::optional<textrel::Recipient>& chosen = m_contactsWindow->chosen();
    if (chosen) {
        fillRecipient(chosen->gateway, textrel::ui::fromUtf8(chosen->number),
                      textrel::ui::fromUtf8(chosen->code));
        pick(chosen->gateway, textrel::ui::fromUtf8(chosen->number),
             textrel::ui::fromUtf8(chosen->code), m_contactsWindow->chosenName());
        focusMessage(chosen->gateway);
    }
}

void TForm1::N8Click() {
    if (m_outboxWindow == nullptr) {
        textrel::ui::OutboxWindowOptions options;
        options.paths = {m_history.path(), m_proxyFile, m_contacts.file()};
        options.gateways = m_gateways ? m_gateways : [hosts = m_hosts] {
            return textrel::GatewaySettings{hosts, {}};
        };
        // The proxy of the box as it is when a run starts.
        options.proxy = [this] { return IdHTTP1.proxy(); };
        options.limits = m_limits;
        options.clock = m_clock;
        options.historyLockWait = m_historyLockWait;
        m_outboxWindow = new textrel::ui::OutboxWindow(std::move(options), this);
    }
    m_outboxWindow->open();
}

void TForm1::setLabel1(const QString& text) {
    Label1->setText(text);
    Label1->adjustSize();
}
