#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <csignal>

#include "ui/MessageBox.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"

namespace {

// With TEXTREL_EXIT_AFTER_FIRST_PAINT set, the program quits once the main
// window has painted: bench/startup_harness times the start-up with it.
class QuitAfterFirstPaint final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A write past a file-size limit then fails with EFBIG, which the commands
    // report, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // The name, not the display name, which Qt would append to every caption.
    QApplication::setApplicationName(textrel::ui::applicationTitle());

    // Both data files lie in the current directory.
    const textrel::DataPaths paths;
    textrel::ui::MainWindowOptions options;
    options.paths = paths;

    // All four live for the whole run; the menu shows the other three modally.
    TForm1 Form1(options);
    TForm2 Form2(nullptr, paths.proxy);
    TForm3 Form3;
    TForm4 Form4(textrel::HistoryFile(paths.history));
    Form1.setWindows(&Form2, &Form3, &Form4);
    QuitAfterFirstPaint quitAfterFirstPaint;
    if (qEnvironmentVariableIsSet("TEXTREL_EXIT_AFTER_FIRST_PAINT")) {
        Form1.installEventFilter(&quitAfterFirstPaint);
    }
    Form1.show();
    return QApplication::exec();
}
