#include "ui/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/charset.h"
#include "core/operator_codes.h"
#include "core/proxy_settings.h"
#include "core/send_command.h"
#include "ui/MessageBox.h"
#include "ui/MessageField.h"
#include "ui/MessagePreview.h"
#include "ui/QtText.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"

using textrel::ui::showMessage;

namespace {

constexpr int kClientWidth = 300;
constexpr int kClientHeight = 279;
constexpr int kStatusBarHeight = 19;

QFrame* bevel(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setGeometry(x, y, w, h);
    return frame;
}

QFrame* panel(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setGeometry(8, 8, 257, 177);
    return frame;
}

textrel::ui::MessageField* messageField(QWidget* parent, const char* name,
                                        const QString& accessibleName) {
    auto* memo = new textrel::ui::MessageField(parent, 120);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setAccessibleName(accessibleName);
    memo->setAccessibleDescription(
        QStringLiteral("До 120 символов, перевод строки считается за два; счётчик в строке "
                       "состояния показывает, сколько набрано"));
    memo->setGeometry(16, 56, 225, 113);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setTabChangesFocus(true);
    textrel::ui::attachMessagePreview(memo);
    return memo;
}

QLabel* statusPanel(QStatusBar* bar, const char* name, int width, int stretch) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString::fromLatin1(name));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMinimumWidth(width);
    if (stretch == 0) {
        label->setMaximumWidth(width);
    }
    bar->addWidget(label, stretch);
    return label;
}

}  // namespace

// Marks a post as running: a second send is refused meanwhile, and the mouse
// pointer shows that the program is busy.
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

TForm1::TForm1(textrel::ui::MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent),
      IdHTTP1(options.limits, options.clock),
      m_gateways(std::move(options.gateways)),
      m_hosts(std::move(options.hosts)),
      m_history(options.paths.history),
      m_proxyFile(options.paths.proxy),
      m_clock(std::move(options.clock)) {
    createControls();
    FormCreate();
    // Wired after the set-up, so that setting the operator-code box's text is
    // not taken for a change made by the user.
    connectHandlers();
}

TForm1::~TForm1() = default;

void TForm1::createControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Textrel v1.3"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // A narrow sans-serif first: the captions were laid out for one.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    N1 = MainMenu1->addMenu(QStringLiteral("Файл"));
    N1->setObjectName(QStringLiteral("N1"));
    N1->menuAction()->setObjectName(QStringLiteral("N1"));
    N3 = N1->addAction(QStringLiteral("Прокси.."));
    N3->setObjectName(QStringLiteral("N3"));
    N4 = N1->addAction(QStringLiteral("История"));
    N4->setObjectName(QStringLiteral("N4"));
    N5 = N1->addAction(QStringLiteral("-------"));
    N5->setObjectName(QStringLiteral("N5"));
    N5->setEnabled(false);
    N6 = N1->addAction(QStringLiteral("Выход"));
    N6->setObjectName(QStringLiteral("N6"));
    N2 = MainMenu1->addAction(QStringLiteral("О Программе"));
    N2->setObjectName(QStringLiteral("N2"));
    setMenuBar(MainMenu1);

    // The client area below the menu bar, less the status bar.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    Label1 = new QLabel(client);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont labelFont = font;
    labelFont.setPointSize(9);
    Label1->setFont(labelFont);
    QPalette labelPalette = Label1->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::blue);
    Label1->setPalette(labelPalette);
    Label1->move(160, 8);

    CheckBox1 = new QCheckBox(QStringLiteral("Использовать Proxy"), client);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(16, 8, 129, 17);

    PageControl1 = new QTabWidget(client);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 32, 281, 217);
    PageControl1->tabBar()->setAccessibleName(QStringLiteral("Оператор"));

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("FONEX"));
    Panel1 = panel(TabSheet1, "Panel1");
    Bevel1 = bevel(Panel1, "Bevel1", 8, 8, 241, 33);
    Bevel2 = bevel(Panel1, "Bevel2", 8, 48, 241, 121);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(16, 16, 129, 21);
    Edit1->setAccessibleName(QStringLiteral("Номер абонента FONEX"));
    Edit1->setAccessibleDescription(QStringLiteral("Шесть цифр номера"));
    Button1 = new QPushButton(QStringLiteral("Отправить"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(160, 13, 75, 25);
    Memo1 = messageField(Panel1, "Memo1", QStringLiteral("Текст сообщения FONEX"));

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("MEGACOM"));
    Panel2 = panel(TabSheet2, "Panel2");
    Bevel3 = bevel(Panel2, "Bevel3", 8, 8, 241, 33);
    Bevel4 = bevel(Panel2, "Bevel4", 8, 48, 241, 121);
    ComboBox1 = new QComboBox(Panel2);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string_view code : textrel::kMegacomCodes) {
        ComboBox1->addItem(QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size())));
    }
    ComboBox1->setGeometry(16, 16, 49, 21);
    ComboBox1->setAccessibleName(QStringLiteral("Код оператора MEGACOM"));
    Edit2 = new QLineEdit(Panel2);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(64, 16, 89, 21);
    Edit2->setAccessibleName(QStringLiteral("Номер абонента MEGACOM"));
    Edit2->setAccessibleDescription(QStringLiteral("Шесть цифр номера после кода оператора"));
    Button2 = new QPushButton(QStringLiteral("Отправить"), Panel2);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(160, 14, 75, 25);
    Memo2 = messageField(Panel2, "Memo2", QStringLiteral("Текст сообщения MEGACOM"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(kStatusBarHeight);
    StatusBar1Panel0 = statusPanel(StatusBar1, "StatusBar1Panel0", 100, 0);
    StatusBar1Panel1 = statusPanel(StatusBar1, "StatusBar1Panel1", 50, 0);
    // The last panel reaches to the window's edge.
    StatusBar1Panel2 = statusPanel(StatusBar1, "StatusBar1Panel2", 50, 1);
    StatusBar1Panel2->setText(QStringLiteral("--=Quillowind=--"));
    setStatusBar(StatusBar1);

    // The pages take focus through their tab bar; ordering the tab widget
    // itself would drop the controls from the focus chain.
    setTabOrder(PageControl1->focusProxy() != nullptr ? PageControl1->focusProxy() : PageControl1,
                CheckBox1);
    setTabOrder(CheckBox1, Edit1);
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, Memo1);
    setTabOrder(Memo1, ComboBox1);
    setTabOrder(ComboBox1, Edit2);
    setTabOrder(Edit2, Button2);
    setTabOrder(Button2, Memo2);

    // A fixed border; the menu bar sits above the client area.
    setFixedSize(kClientWidth, MainMenu1->sizeHint().height() + kClientHeight);
    move(419, 232);
}

void TForm1::connectHandlers() {
    connect(Button1, &QPushButton::clicked, this, [this] { guarded(&TForm1::Button1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { guarded(&TForm1::Button2Click); });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this,
            [this] { guarded(&TForm1::ComboBox1Change); });
    connect(ComboBox1, &QComboBox::editTextChanged, this,
            [this] { guarded(&TForm1::ComboBox1Change); });
    connect(Memo1, &textrel::ui::MessageField::keyReleased, this,
            [this] { guarded(&TForm1::Memo1KeyUp); });
    connect(Memo2, &textrel::ui::MessageField::keyReleased, this,
            [this] { guarded(&TForm1::Memo2KeyUp); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { guarded(&TForm1::CheckBox1Click); });
    connect(N2, &QAction::triggered, this, [this] { guarded(&TForm1::N2Click); });
    connect(N3, &QAction::triggered, this, [this] { guarded(&TForm1::N3Click); });
    connect(N4, &QAction::triggered, this, [this] { guarded(&TForm1::N4Click); });
    connect(N6, &QAction::triggered, this, [this] { guarded(&TForm1::N6Click); });
}

void TForm1::setWindows(TForm2* form2, TForm3* form3, TForm4* form4) {
    m_form2 = form2;
    m_form3 = form3;
    m_form4 = form4;
}

void TForm1::guarded(void (TForm1::*handler)()) {
    try {
        (this->*handler)();
    } catch (const std::exception& error) {
        // The core's error texts are UTF-8 whatever the locale's character set.
        showMessage(this, QString::fromUtf8(error.what()));
    }
    // A close asked for while a post waited happens once the command is done.
    if (m_closing && !m_posting) {
        close();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (m_posting) {
        m_closing = true;
        IdAntiFreeze1.cancel();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TForm1::FormCreate() {
    IdHTTP1.setWaiter(&IdAntiFreeze1);
    PageControl1->setTabText(0, QStringLiteral("FONEX"));
    PageControl1->setTabText(1, QStringLiteral("MEGACOM"));
    Edit1->clear();
    Edit2->clear();
    Memo1->clear();
    Memo2->clear();
    Button1->setText(QStringLiteral("Отправить"));
    Button2->setText(QStringLiteral("Отправить"));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QStringLiteral("Код"));
    StatusBar1Panel0->setText(QStringLiteral("Кол-во сим."));
}

// The one poster, marked busy while it waits, with the windows handling
// their events meanwhile.
class TForm1::BusyPoster final : public textrel::GatewayPoster {
public:
    BusyPoster(TForm1& form, textrel::GatewayPoster& poster) : m_form(form), m_poster(poster) {}
    textrel::PostReply post(const textrel::SendRequest& request) override {
        PostGuard guard(m_form);
        m_form.IdAntiFreeze1.reset();
        return m_poster.post(request);
    }

private:
    TForm1& m_form;
    textrel::GatewayPoster& m_poster;
};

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
    textrel::ClientPoster client(IdHTTP1, std::move(gateways.hosts), std::move(gateways.error));
    BusyPoster poster(*this, client);
    textrel::SendCommand command(poster, m_history, m_clock);
    // FONEX tells of the delivery before it records it; closed during the
    // post after the gateway took the message, it still records, without a
    // box, before the program ends.
    const std::string_view notice = textrel::deliveryNotice(input.gateway);
    return command.run(input, [this, notice] {
        if (!notice.empty() && !m_closing) {
            showMessage(this, textrel::ui::fromUtf8(notice));
        }
    });
}

void TForm1::showOutcome(textrel::GatewayKind gateway, const textrel::SendResult& result,
                         textrel::ui::MessageField* memo) {
    const textrel::OutcomeView& view = textrel::outcomeView(gateway, result.outcome);
    const QString reason = textrel::ui::fromUtf8(textrel::printableText(result.reason));
    switch (view.window) {
        case textrel::WindowShows::Nothing:
            break;
        case textrel::WindowShows::FixedText:
            showMessage(this, textrel::ui::fromUtf8(view.windowText),
                        view.status == textrel::kUsageError ? QString() : reason);
            break;
        case textrel::WindowShows::Reason:
            // The standard error box, with the error's own text.
            showMessage(this, reason);
            break;
    }
    if (!view.keepsMessage) {
        memo->clear();
    }
}

void TForm1::Button1Click() {
    if (m_posting) {
        return;  // one post at a time
    }
    const textrel::SendResult result =
        runSend(sendInput(textrel::GatewayKind::Fonex, Edit1, Memo1));
    if (m_closing) {
        return;  // cancelled: the program is ending
    }
    showOutcome(textrel::GatewayKind::Fonex, result, Memo1);
}

void TForm1::Button2Click() {
    if (m_posting) {
        return;  // one post at a time
    }
    textrel::SendInput input = sendInput(textrel::GatewayKind::Megacom, Edit2, Memo2);
    input.codeNumber = m_codeNumber;
    input.codeText = textrel::ui::toCp1251(ComboBox1->currentText());
    const textrel::SendResult result = runSend(input);
    if (m_closing) {
        return;  // cancelled: the program is ending
    }
    showOutcome(textrel::GatewayKind::Megacom, result, Memo2);
}

void TForm1::ComboBox1Change() {
    m_codeNumber = textrel::megacomCodeNumber(ComboBox1->currentText().toStdString());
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
    textrel::ProxyFileRead read = textrel::readProxyFile(m_proxyFile);
    const textrel::ProxyFileView view = textrel::proxyFileView(read.status);
    setLabel1(textrel::ui::fromUtf8(view.label));
    if (!view.text.empty()) {
        // All or nothing: the client keeps the proxy it had.
        showMessage(this, textrel::ui::fromUtf8(view.text));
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

void TForm1::setLabel1(const QString& text) {
    Label1->setText(text);
    Label1->adjustSize();
}
