#include <gtest/gtest.h>

#include <QApplication>

#include "ui/MessageBox.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(textrel::ui::applicationTitle());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
