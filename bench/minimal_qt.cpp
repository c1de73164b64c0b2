// The start-up baseline: a plain Qt Widgets program with the program's four
// windows and their widgets, at their places, and none of their logic. Like
// the program, it quits after the main window's first paint when
// TEXTREL_EXIT_AFTER_FIRST_PAINT is set.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// An event filter with no state of its own. main hangs it on the main window alone, so paints of
// child widgets do not reach it.
class QuitAfterFirstPaint final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // The filter runs before the window handles the paint, so the quit is queued with a
            // zero timer and comes only once this event has been delivered and the event loop is
            // running again.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        // The base class returns false, which lets the event go on to the window. Returning true
        // would swallow the paint that is being measured.
        return QObject::eventFilter(watched, event);
    }
};

// The size is 8 points. The style hint lets Qt pick another sans serif face where the family is
// not installed.
QFont smallFont(const QString& family) {
    QFont font(family, 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The style is a frame shape combined with a shadow. The geometry is in the parent's coordinates,
// and the parent owns the frame.
QFrame* frame(QWidget* parent, int style, QRect geometry) {
    auto* f = new QFrame(parent);
    f->setFrameStyle(style);
    f->setGeometry(geometry);
    return f;
}

// No layout manages the label, so it is sized once to its text in the font it has now. The
// window's font must therefore be set before its labels are made.
QLabel* label(QWidget* parent, const QString& text, int left, int top) {
    auto* l = new QLabel(text, parent);
    l->move(left, top);
    l->adjustSize();
    return l;
}

// Hands back the same pointer with its own type, so a caller can create, place and go on
// configuring a widget in one expression, as the password field does with setEchoMode.
template <typename Widget>
Widget* placed(Widget* widget, QRect geometry) {
    widget->setGeometry(geometry);
    return widget;
}

QPlainTextEdit* memo(QWidget* parent, QRect geometry) {
    auto* m = placed(new QPlainTextEdit(parent), geometry);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return m;
}

// A panel with stretch 0 keeps to its own width, while one with stretch 1 takes what is left of
// the bar.
QLabel* statusPanel(QStatusBar* bar, const QString& text, int width, int stretch) {
    auto* l = new QLabel(text, bar);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(width);
    bar->addWidget(l, stretch);
    return l;
}

void operatorPage(QTabWidget* pages, const QString& caption, bool megacom) {
    auto* page = new QWidget;
    // The page is created without a parent; addTab gives it to the tab widget, which then owns it.
    pages->addTab(page, caption);
    QFrame* panel = frame(page, QFrame::Panel | QFrame::Raised, {8, 8, 257, 177});
    // Siblings made later lie on top, so both boxes come before the controls placed over them.
    frame(panel, QFrame::Box | QFrame::Sunken, {8, 8, 241, 33});
    frame(panel, QFrame::Box | QFrame::Sunken, {8, 48, 241, 121});
    if (megacom) {
        auto* codes = placed(new QComboBox(panel), {16, 16, 49, 21});
        codes->setEditable(true);
        codes->addItems({QStringLiteral("555"), QStringLiteral("550"), QStringLiteral("551"),
                         QStringLiteral("552"), QStringLiteral("553"), QStringLiteral("554"),
                         QStringLiteral("556"), QStringLiteral("557"), QStringLiteral("558"),
                         QStringLiteral("559")});
        // Adding items to an empty combo box selects the first one and would show 555, so the
        // caption is put in afterwards.
        codes->setEditText(QStringLiteral("Код"));
        placed(new QLineEdit(panel), {64, 16, 89, 21});
    } else {
        placed(new QLineEdit(panel), {16, 16, 129, 21});
    }
    placed(new QPushButton(QStringLiteral("Отправить"), panel), {160, 13, 75, 25});
    memo(panel, {16, 56, 225, 113});
}

void mainWindow(QMainWindow& window) {
    window.setWindowTitle(QStringLiteral("Textrel v1.3"));
    window.setFont(smallFont(QStringLiteral("DejaVu Sans Condensed")));
    auto* menu = new QMenuBar(&window);
    QMenu* file = menu->addMenu(QStringLiteral("Файл"));
    file->addAction(QStringLiteral("Прокси.."));
    file->addAction(QStringLiteral("История"));
    file->addAction(QStringLiteral("-------"))->setEnabled(false);
    file->addAction(QStringLiteral("Выход"));
    menu->addAction(QStringLiteral("О Программе"));
    window.setMenuBar(menu);

    auto* client = new QWidget(&window);
    window.setCentralWidget(client);
    label(client, QString(), 160, 8);
    placed(new QCheckBox(QStringLiteral("Использовать Proxy"), client), {16, 8, 129, 17});
    auto* pages = placed(new QTabWidget(client), {8, 32, 281, 217});
    operatorPage(pages, QStringLiteral("FONEX"), false);
    operatorPage(pages, QStringLiteral("MEGACOM"), true);

    auto* status = new QStatusBar(&window);
    status->setSizeGripEnabled(false);
    status->setFixedHeight(19);
    statusPanel(status, QStringLiteral("Кол-во сим."), 100, 0);
    statusPanel(status, QString(), 50, 0);
    statusPanel(status, QStringLiteral("--=Quillowind=--"), 50, 1);
    window.setStatusBar(status);

    // The menu bar's height depends on font and style, so it is asked for once the menu is filled.
    // Below it remain 279 pixels: 19 for the status bar and 260 for the client area, where the
    // tabs end at 32 + 217 = 249.
    window.setFixedSize(300, menu->sizeHint().height() + 279);
    window.move(419, 232);
}

// The caller owns the dialog, and the dialog its widgets. The font is set first, since the labels
// take their size from it.
void proxyDialog(QDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("Параметры PROXY"));
    dialog.setFont(smallFont(QStringLiteral("Sans Serif")));
    dialog.move(552, 429);
    dialog.resize(223, 254);
    auto* box = placed(new QGroupBox(QStringLiteral("PROXY"), &dialog), {8, 8, 193, 201});
    frame(box, QFrame::Box | QFrame::Sunken, {8, 16, 177, 177});
    label(box, QStringLiteral("SERVER IP:"), 24, 32);
    label(box, QStringLiteral("Port"), 152, 32);
    label(box, QStringLiteral("Username:"), 16, 85);
    label(box, QStringLiteral("PassWord:"), 16, 117);
    placed(new QLineEdit(box), {16, 48, 121, 21});
    placed(new QLineEdit(box), {144, 48, 33, 21});
    placed(new QLineEdit(box), {72, 80, 105, 21});
    placed(new QLineEdit(box), {72, 112, 105, 21})->setEchoMode(QLineEdit::Password);
    placed(new QPushButton(QStringLiteral("Да"), box), {16, 152, 75, 25});
    placed(new QPushButton(QStringLiteral("Отмена"), box), {104, 152, 75, 25});
}

void aboutDialog(QDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("О Программе"));
    dialog.setFont(smallFont(QStringLiteral("Sans Serif")));
    dialog.move(519, 345);
    dialog.resize(354, 347);
    auto* box = placed(new QGroupBox(QStringLiteral("О нем родимом, Об Авторе"), &dialog),
                       {8, 8, 321, 289});
    label(box, QStringLiteral("Автор: Quillowind"), 16, 24);
    label(box, QStringLiteral("E-Mail: quillowind@example.org"), 16, 48);
    auto* picture = placed(new QLabel(box), {192, 16, 105, 81});
    // The picture comes from the resources built into the program. If it cannot be loaded the
    // pixmap is null and the label stays blank; it is not scaled to the label.
    picture->setPixmap(QPixmap(QStringLiteral(":/about.jpg")));
    placed(new QPushButton(QStringLiteral("Закрыть"), box), {48, 80, 75, 25});
    memo(box, {8, 120, 297, 153})->setPlainText(QStringLiteral("Программа Textrel"));
}

void historyDialog(QDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("История переписок"));
    dialog.setFont(smallFont(QStringLiteral("Sans Serif")));
    dialog.move(410, 422);
    auto* client = new QWidget(&dialog);
    client->setFixedSize(457, 390);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dialog takes the layout's size and cannot be resized: the client's 457 by 390 pixels
    // with the menu bar's height added on top.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(client);
    auto* menu = new QMenuBar(&dialog);
    menu->addAction(QStringLiteral("Обновить"));
    menu->addAction(QStringLiteral("Очистить"));
    layout->setMenuBar(menu);

    auto* people = placed(new QGroupBox(QStringLiteral("Абоненты..."), client), {8, 8, 169, 361});
    frame(people, QFrame::Box | QFrame::Sunken, {8, 16, 153, 337});
    placed(new QListWidget(people), {16, 24, 137, 321});
    auto* messages =
        placed(new QGroupBox(QStringLiteral("Сообщения:"), client), {184, 8, 265, 361});
    frame(messages, QFrame::Box | QFrame::Sunken, {8, 16, 249, 337});
    memo(messages, {16, 24, 233, 321});

    // Placed by hand along the client's bottom edge: its top is at 390 - 19 = 371, just below the
    // group boxes, which end at 8 + 361 = 369.
    auto* status = placed(new QStatusBar(client), {0, 390 - 19, 457, 19});
    status->setSizeGripEnabled(false);
    statusPanel(status, QStringLiteral("История заполнена на:"), 150, 0);
    statusPanel(status, QString(), 50, 0);
    statusPanel(status, QStringLiteral("   --=Quillowind=--"), 50, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillowind's Textrel"));

    // All four windows are built before the first is shown, so the dialogs count towards the
    // start-up time although they are never shown.
    QMainWindow form1;
    QDialog form2;
    QDialog form3;
    QDialog form4;
    mainWindow(form1);
    proxyDialog(form2);
    aboutDialog(form3);
    historyDialog(form4);

    QuitAfterFirstPaint quitAfterFirstPaint;
    // Being set is enough, even to an empty value. The filter goes on before show, so that the
    // first paint cannot be missed.
    if (qEnvironmentVariableIsSet("TEXTREL_EXIT_AFTER_FIRST_PAINT")) {
        form1.installEventFilter(&quitAfterFirstPaint);
    }
    form1.show();
    return QApplication::exec();
}
