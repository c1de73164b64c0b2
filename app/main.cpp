#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "ui/MessageBox.h"
#include "ui/ProgramIcon.h"
#include "ui/QtTranslation.h"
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

std::string usage(const char* program) {
    return textrel::app::usageText(program, QDir::currentPath().toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    // Our own options come before Qt, which would need a display.
    switch (textrel::app::actionBeforeQt(argc, argv)) {
        case textrel::app::StartAction::PrintHelp:
            std::fputs(usage(argv[0]).c_str(), stdout);
            return 0;
        case textrel::app::StartAction::PrintVersion:
            std::puts(textrel::app::versionText().c_str());
            return 0;
        case textrel::app::StartAction::Run:
            break;
    }
    // A write past a file-size limit then fails with EFBIG, which the commands
    // report, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // Qt has taken its own options; whatever is left is not ours either.
    if (argc > 1) {
        std::fprintf(stderr, "%s: неизвестный аргумент «%s»\n%s", argv[0], argv[1],
                     usage(argv[0]).c_str());
        return 2;
    }
    // The name, not the display name, which Qt would append to every caption.
    QApplication::setApplicationName(textrel::ui::applicationTitle());
    // Wayland compositors match the window to its desktop entry by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral(TEXTREL_APP_ID));
    // Every window and message box carries it.
    QApplication::setWindowIcon(textrel::ui::programIcon());
    textrel::ui::installQtTranslation(app);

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
