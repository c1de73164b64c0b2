#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "core/contacts/phone_number.h"
#include "core/system/translations.h"
#include "ui/message_box.h"
#include "ui/qt_translation.h"

int main(int argc, char** argv) {
    // The numbers' plugin (libphonenumber, with thread-local storage) is
    // loaded before Qt starts its threads: loaded after them, it made
    // LeakSanitizer's walk of the threads at exit crash, depending on the
    // test binary's layout.
    textrel::recipientOf("+996543123456");
    // Qt warns at every start without a private runtime folder.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    // One 1280 x 1024 screen, a desktop on which every fixed position fits,
    // unless the test names a screen of its own.
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QStringLiteral("offscreen:"))) {
        QFile config(runtime.filePath(QStringLiteral("screen.json")));
        if (!runtime.isValid() || !config.open(QIODevice::WriteOnly) ||
            config.write(R"({"screens": [{"name": "test", "width": 1280, "height": 1024}]})") < 0) {
            return 1;
        }
        config.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    }
    // The windows' texts are checked in Russian, their source, whatever the
    // caller's language, with the catalogues the program loads; a test of
    // another language sets its own.
    qputenv("LANGUAGE", "ru");
    QApplication app(argc, argv);
    textrel::startTranslations();
    textrel::ui::installTranslations(app);
    QApplication::setApplicationName(textrel::ui::applicationTitle());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
