#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "ui/message_box.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt warns at every start without a private runtime folder.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(textrel::ui::applicationTitle());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
