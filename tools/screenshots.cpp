// Renders each window to a PNG, for the README: screenshots <folder>.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>
#include <filesystem>
#include <string>

#include "core/history_file.h"
#include "ui/MessageBox.h"
#include "ui/MessageField.h"
#include "ui/QtText.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"

namespace {

bool save(QWidget& window, const QDir& folder, const QString& name) {
    window.show();
    QApplication::processEvents();
    const QString path = folder.filePath(name);
    if (!window.grab().save(path, "PNG")) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << path << '\n';
    return true;
}

void appendSample(textrel::HistoryFile& history, const QString& prefix, const QString& number,
                  const QString& message, const QString& date, const QString& time) {
    using textrel::ui::toCp1251;
    history.Append(toCp1251(prefix), toCp1251(number), toCp1251(textrel::ui::withCrLf(message)),
                   toCp1251(date), toCp1251(time));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(textrel::ui::applicationTitle());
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
    options.historyFile = dir / "SmsLog.dat";
    options.proxyFile = dir / "proxy.ini";
    TForm1 form1(options);
    form1.Edit1->setText(QStringLiteral("123456"));
    // Digits, a line break and hyphens, which the preview marks as not sent.
    form1.Memo1->setPlainText(QStringLiteral("Буду в 5, позвони:\n8-900-555"));
    form1.Memo1KeyUp();

    TForm2 form2(nullptr, options.proxyFile);
    form2.Edit1->setText(QStringLiteral("192.168.0.10"));
    form2.Edit2->setText(QStringLiteral("3128"));
    form2.Edit3->setText(QStringLiteral("user"));
    form2.Edit4->setText(QStringLiteral("secret"));

    TForm3 form3;

    textrel::HistoryFile history(options.historyFile);
    appendSample(history, QStringLiteral("0543"), QStringLiteral("123456"),
                 QStringLiteral("Привет! Буду в семь."), QStringLiteral("19.06.2009"),
                 QStringLiteral("21:05:07"));
    appendSample(history, QStringLiteral("0555"), QStringLiteral("654321"),
                 QStringLiteral("Позвони мне"), QStringLiteral("19.06.2009"),
                 QStringLiteral("21:10:42"));
    appendSample(history, QStringLiteral("0543"), QStringLiteral("123456"),
                 QStringLiteral("Опаздываю\nна полчаса"), QStringLiteral("19.06.2009"),
                 QStringLiteral("18:47:13"));
    appendSample(history, QStringLiteral("0550"), QStringLiteral("111222"),
                 QStringLiteral("С днём рождения!"), QStringLiteral("20.06.2009"),
                 QStringLiteral("09:00:00"));
    TForm4 form4(history);
    form4.N1Click();
    form4.ListBox1->setCurrentRow(0);

    const bool saved = save(form1, folder, QStringLiteral("main-window.png")) &&
                       save(form2, folder, QStringLiteral("proxy-dialog.png")) &&
                       save(form3, folder, QStringLiteral("about-window.png")) &&
                       save(form4, folder, QStringLiteral("history-window.png"));
    return saved ? 0 : 1;
}
