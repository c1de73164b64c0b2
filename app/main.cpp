#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QEvent>
#include <QTimer>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "core/contacts/sms_link.h"
#include "core/settings/gateway_settings.h"
#include "core/system/translations.h"
#include "core/text/translate.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/close_signals.h"
#include "ui/link_service.h"
#include "ui/message_box.h"
#include "ui/program_icon.h"
#include "ui/qt_translation.h"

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

// Runs a task once, after the watched window's first paint: what the first
// frame does not need waits for it.
class AfterFirstPaint final : public QObject {
public:
    explicit AfterFirstPaint(std::function<void()> task) : m_task(std::move(task)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_task) {
            QTimer::singleShot(0, this, std::exchange(m_task, {}));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_task;
};

std::string usage(const char* program) {
    return textrel::app::usageText(program, QDir::currentPath().toStdString());
}

// An argument that is not ours, and the usage.
std::string refusal(const char* program, const char* argument) {
    // TRANSLATORS: %1 is the program, %2 the argument.
    return textrel::fill(textrel::_("%1: неизвестный аргумент «%2»\n"), {program, argument}) +
           usage(program);
}

// Qt's messages while QApplication opens the display. When that fails, Qt
// ends the program with qFatal(); one line of ours then takes the place of
// its English ones. Otherwise they are passed on as they came.
struct HeldMessage {
    QtMsgType type;
    const char* file;  // the context's texts are Qt's static strings
    int line;
    const char* function;
    const char* category;
    QString text;
};
std::vector<HeldMessage> g_heldMessages;
const char* g_program = "textrel";

void holdStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg && (text.contains(QLatin1String("platform plugin")) ||
                               text.contains(QLatin1String("display")))) {
        const QByteArray fatal = text.toUtf8();
        const std::string line = textrel::app::noDisplayText(
            g_program,
            textrel::app::waylandPluginMissing(std::string_view(fatal.constData(), fatal.size()),
                                               std::getenv("WAYLAND_DISPLAY")));
        std::fputs(line.c_str(), stderr);
        ::_exit(1);
    }
    g_heldMessages.push_back(
        {type, context.file, context.line, context.function, context.category, text});
}

void passOnHeldMessages() {
    for (const HeldMessage& m : g_heldMessages) {
        const QMessageLogger logger(m.file, m.line, m.function, m.category);
        const QByteArray text = m.text.toLocal8Bit();
        switch (m.type) {
            case QtDebugMsg:
                logger.debug("%s", text.constData());
                break;
            case QtInfoMsg:
                logger.info("%s", text.constData());
                break;
            case QtWarningMsg:
                logger.warning("%s", text.constData());
                break;
            case QtCriticalMsg:
            case QtFatalMsg:
                logger.critical("%s", text.constData());
                break;
        }
    }
    g_heldMessages.clear();
}

}  // namespace

int main(int argc, char** argv) {
    // The texts in the user's language, from --help on; Qt sets the same
    // locale again when it starts.
    std::setlocale(LC_ALL, "");
    textrel::startTranslations();
    // Our own options come before Qt, which would need a display.
    switch (textrel::app::actionBeforeQt(argc, argv)) {
        case textrel::app::StartAction::PrintHelp:
            std::fputs(usage(argv[0]).c_str(), stdout);
            return 0;
        case textrel::app::StartAction::PrintVersion:
            std::puts(textrel::app::versionText().c_str());
            return 0;
        case textrel::app::StartAction::RefuseArgument:
            std::fputs(refusal(argv[0], textrel::app::refusedArgument(argc, argv)).c_str(), stderr);
            return 2;
        case textrel::app::StartAction::Run:
            break;
    }
    // Without a display Qt aborts with its own English text.
    if (!textrel::app::displayNamed(argc, argv,
                                    [](const char* name) { return std::getenv(name); })) {
        std::fputs(textrel::app::noDisplayText(argv[0]).c_str(), stderr);
        return 1;
    }
    // A write past a file-size limit then fails with EFBIG, which the commands
    // report, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Asked for, Qt's diagnostics go out as they come.
    const bool diagnostics = qEnvironmentVariableIsSet("QT_DEBUG_PLUGINS") ||
                             qEnvironmentVariableIsSet("QT_LOGGING_RULES");
    g_program = argv[0];
    const QtMessageHandler previous =
        diagnostics ? nullptr : qInstallMessageHandler(holdStartupMessage);
    // Asked meanwhile, before Qt starts: whether the session bus answers.
    textrel::ui::SessionBusProbe busProbe;
    QApplication app(argc, argv);
    if (!diagnostics) {
        qInstallMessageHandler(previous);
        passOnHeldMessages();
    }
    // Qt has taken its own options; whatever is left but one link is not ours.
    const char* link = argc == 2 && textrel::isSmsLink(argv[1]) ? argv[1] : nullptr;
    if (argc > (link != nullptr ? 2 : 1)) {
        std::fputs(refusal(argv[0], argv[1]).c_str(), stderr);
        return 2;
    }
    // A running window takes the link, and this start ends; without a session
    // bus, with nobody holding the name, or with a window or a bus that does
    // not answer in time, this one opens its own. The link goes on as the
    // bytes it came as: one that is not UTF-8 is refused, as its %-escaped
    // form would be, rather than filled with replacement characters.
    const QByteArray linkBytes = link != nullptr ? QByteArray(link) : QByteArray();
    // A bus that does not answer would hold Qt itself (the menu bar, the
    // accessibility bridge) for good: this run goes without one.
    if (busProbe.hangs()) {
        textrel::ui::hideSessionBus();
    }
    if (link != nullptr && textrel::ui::handOverLink(linkBytes)) {
        return 0;
    }
    // The name, not the display name, which Qt would append to every caption.
    QApplication::setApplicationName(textrel::ui::applicationTitle());
    // Wayland compositors match the window to its desktop entry by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral(TEXTREL_APP_ID));
    // Every window and message box carries it.
    QApplication::setWindowIcon(textrel::ui::programIcon());
    textrel::ui::installTranslations(app);

    // Both data files lie in the current directory.
    const textrel::DataPaths paths;
    textrel::ui::MainWindowOptions options;
    options.paths = paths;
    options.gateways = textrel::loadGatewayHosts;

    int status = 0;
    int signalled = 0;
    {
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
        // Later starts hand their links to this window; the bus is joined after
        // the first paint, which it would otherwise delay.
        textrel::ui::LinkService links(
            [&Form1](const QByteArray& handed) { Form1.openLink(handed); });
        AfterFirstPaint serveLinks([&links] { links.serve(); });
        Form1.installEventFilter(&serveLinks);
        // A logout or a kill closes the window as its close button does, so that
        // a send under way is not cut off between the gateway and the history.
        const textrel::ui::CloseSignals closeSignals([&Form1] { Form1.closeOnSignal(); });
        Form1.show();
        if (link != nullptr) {
            QTimer::singleShot(0, &Form1, [&Form1, &linkBytes] { Form1.openLink(linkBytes); });
        }
        status = QApplication::exec();
        signalled = closeSignals.received();
    }
    // Ended by a signal, the program still ends by it, once its windows are
    // gone, as it did before it took them.
    textrel::ui::CloseSignals::endBy(signalled);
    return status;
}
