// Renders each window to a PNG, for the README: screenshots <folder>.
// Offscreen (the default) it draws the windows' insides; on a real X server
// with a window manager (QT_QPA_PLATFORM=xcb) it takes them from the screen
// with the frames the manager draws, and a message box as well.

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <string>

#include "core/contacts/address_book.h"
#include "core/files/history_file.h"
#include "core/send/send_input.h"
#include "core/send/send_outcome.h"
#include "core/system/translations.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/contacts_window.h"
#include "ui/message_box.h"
#include "ui/message_field.h"
#include "ui/number_completion.h"
#include "ui/program_icon.h"
#include "ui/qt_text.h"
#include "ui/qt_translation.h"

namespace {

bool onScreen() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Lets the window manager frame and the window paint, for at most a second.
void settle(const QWidget& window) {
    const QDeadlineTimer deadline(1000);
    while (!deadline.hasExpired() && window.frameGeometry() == window.geometry()) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

QPixmap picture(QWidget& window) {
    if (!onScreen()) {
        return window.grab();
    }
    settle(window);
    const QRect frame = window.frameGeometry();
    return window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
}

bool write(const QPixmap& pixmap, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!pixmap.save(path, "PNG")) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << path << '\n';
    return true;
}

bool save(QWidget& window, const QDir& folder, const QString& name) {
    window.show();
    QApplication::processEvents();
    const bool written = write(picture(window), folder, name);
    window.hide();  // the next window opens where this one was
    return written;
}

// The main window with the list of numbers its FONEX field offers open.
bool saveNumbers(TForm1& form, const QDir& folder, const QString& name) {
    const QString number = form.Edit1->text();
    form.show();
    form.activateWindow();
    form.Edit1->setFocus();
    form.Edit1->setText(QStringLiteral("12"));
    form.numbers(textrel::GatewayKind::Fonex)->setCompletionPrefix(form.Edit1->text());
    form.numbers(textrel::GatewayKind::Fonex)->complete();
    QApplication::processEvents();
    QPixmap shot = picture(form);
    QWidget* list = form.numbers(textrel::GatewayKind::Fonex)->popup();
    if (!onScreen()) {
        // Offscreen, each window is drawn alone: the list goes over the window.
        QPainter painter(&shot);
        painter.drawPixmap(list->mapToGlobal(QPoint()) - form.mapToGlobal(QPoint()), list->grab());
    }
    list->hide();
    form.Edit1->setText(number);
    const bool written = write(shot, folder, name);
    form.hide();
    return written;
}

// A message box as the commands show it, taken once it is up.
bool saveMessageBox(QWidget* parent, const QDir& folder, const QString& name) {
    bool written = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            return;
        }
        written = write(picture(*box), folder, name);
        box->close();
    });
    const textrel::OutcomeView sent =
        textrel::outcomeView(textrel::GatewayKind::Fonex, textrel::SendOutcome::Delivered);
    textrel::ui::showMessage(parent, textrel::ui::fromUtf8(sent.windowText));
    return written;
}

void appendSample(textrel::HistoryFile& history, const QString& prefix, const QString& number,
                  const QString& message, const QString& date, const QString& time) {
    using textrel::ui::toCp1251;
    const QByteArray typed = message.toUtf8();
    history.Append(toCp1251(prefix), toCp1251(number),
                   textrel::recordedText(std::string_view(typed.constData(), typed.size())),
                   toCp1251(date), toCp1251(time));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The pictures show the windows in Russian, whatever the caller's language.
    qputenv("LANGUAGE", "ru");
    QApplication app(argc, argv);
    textrel::startTranslations();
    QApplication::setApplicationName(textrel::ui::applicationTitle());
    // As the program sets it, for every window's frame.
    QApplication::setWindowIcon(textrel::ui::programIcon());
    textrel::ui::installTranslations(app);
    if (argc != 2) {
        QTextStream(stderr) << "usage: screenshots <folder>\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));

    // The windows' files go to a scratch folder, never to the current one.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        QTextStream(stderr) << "cannot make a temporary folder\n";
        return 1;
    }
    const std::filesystem::path dir = scratch.path().toStdString();

    textrel::ui::MainWindowOptions options;
    options.paths = textrel::DataPaths::in(dir);

    textrel::HistoryFile history(options.paths.history);
    appendSample(history, QStringLiteral("0543"), QStringLiteral("123456"),
                 QStringLiteral("Привет! Буду в семь."), QStringLiteral("19.06.2009"),
                 QStringLiteral("21:05:07"));
    appendSample(history, QStringLiteral("0555"), QStringLiteral("654321"),
                 QStringLiteral("Позвони мне"), QStringLiteral("19.06.2009"),
                 QStringLiteral("21:10:42"));
    appendSample(history, QStringLiteral("0543"), QStringLiteral("123456"),
                 QStringLiteral("Опаздываю\nна полчаса"), QStringLiteral("19.06.2009"),
                 QStringLiteral("18:47:13"));
    // More numbers that begin alike, for the list the number field offers.
    appendSample(history, QStringLiteral("0543"), QStringLiteral("120456"),
                 QStringLiteral("Встречаемся у входа"), QStringLiteral("19.06.2009"),
                 QStringLiteral("17:30:00"));
    appendSample(history, QStringLiteral("0543"), QStringLiteral("127001"),
                 QStringLiteral("Спасибо!"), QStringLiteral("19.06.2009"),
                 QStringLiteral("20:15:00"));
    appendSample(history, QStringLiteral("0550"), QStringLiteral("111222"),
                 QStringLiteral("С днём рождения!"), QStringLiteral("20.06.2009"),
                 QStringLiteral("09:00:00"));
    // A small address book: both operators, and a number of another country.
    textrel::AddressBook book(options.paths.contacts);
    book.add(textrel::makeContact("Алёна Ким", "+996 543 123456"));
    book.add(textrel::makeContact("Бабушка", "0555 654321"));
    book.add(textrel::makeContact("Иван Петров", "+996 550 111222"));
    book.add(textrel::makeContact("Дядя Ваня", "+7 495 123-45-67"));
    book.add(textrel::makeContact("Лена с работы", "0543 120456"));
    textrel::ui::ContactsWindow contacts(book);

    TForm1 form1(options);
    form1.Edit1->setText(QStringLiteral("123456"));
    // Digits, a line break and hyphens, which the preview marks as not sent.
    form1.Memo1->setPlainText(QStringLiteral("Буду в 5, позвони:\n8-900-555"));
    form1.Memo1KeyUp();

    TForm2 form2(nullptr, options.paths.proxy);
    form2.Edit1->setText(QStringLiteral("192.168.0.10"));
    form2.Edit2->setText(QStringLiteral("43391"));
    form2.Edit3->setText(QStringLiteral("user"));
    form2.Edit4->setText(QStringLiteral("secret"));

    TForm3 form3;

    TForm4 form4(history);
    form4.N1Click();
    form4.ListBox1->setCurrentRow(0);

    const bool saved = save(form1, folder, QStringLiteral("main-window.png")) &&
                       saveNumbers(form1, folder, QStringLiteral("main-window-numbers.png")) &&
                       save(form2, folder, QStringLiteral("proxy-dialog.png")) &&
                       save(form3, folder, QStringLiteral("about-window.png")) &&
                       save(form4, folder, QStringLiteral("history-window.png")) &&
                       save(contacts, folder, QStringLiteral("contacts-window.png"));
    // A box's size and caption are the window manager's to show.
    const bool boxSaved =
        !onScreen() || saveMessageBox(nullptr, folder, QStringLiteral("message-box.png"));
    return saved && boxSaved ? 0 : 1;
}
