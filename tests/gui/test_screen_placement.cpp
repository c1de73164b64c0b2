#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <algorithm>
#include <functional>
#include <memory>

#include "tests/support/file_support.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"

namespace {

// Run twice: on the tests' 1280 x 1024 screen as it is, and at
// QT_SCALE_FACTOR=2, where it is 640 x 512 and the fixed positions run off it.
TEST(ScreenPlacement, EachWindowStaysAtItsPlaceOrMovesJustOntoTheScreen) {
    textrel::test::TempDir dir;
    struct Case {
        const char* name;
        QPoint fixed;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Case cases[] = {
        {"main window",
         {419, 232},
         [&] {
             textrel::ui::MainWindowOptions options;
             options.paths = textrel::DataPaths::in(dir.path());
             return std::make_unique<TForm1>(std::move(options));
         }},
        {"proxy dialog",
         {552, 429},
         [&] { return std::make_unique<TForm2>(nullptr, dir / "proxy.ini"); }},
        {"about window", {519, 345}, [] { return std::make_unique<TForm3>(); }},
        {"history window",
         {410, 422},
         [&] { return std::make_unique<TForm4>(textrel::HistoryFile(dir / "SmsLog.dat")); }},
    };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const bool scaled = qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("2");
    EXPECT_EQ(area.size(), scaled ? QSize(640, 512) : QSize(1280, 1024));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QWidget> window = c.make();
        window->show();
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(area.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        const bool fits = area.contains(QRect(c.fixed, frame.size()));
        // Each window runs off the scaled screen from its fixed position.
        EXPECT_EQ(fits, !scaled);
        const QPoint expected(
            std::max(area.left(), std::min(c.fixed.x(), area.right() + 1 - frame.width())),
            std::max(area.top(), std::min(c.fixed.y(), area.bottom() + 1 - frame.height())));
        EXPECT_EQ(frame.topLeft(), expected);
        if (fits) {
            EXPECT_EQ(frame.topLeft(), c.fixed);
        }
        // Only the first show places it; a window the user moves stays moved.
        window->hide();
        window->move(area.topLeft() + QPoint(3, 5));
        window->show();
        EXPECT_EQ(window->frameGeometry().topLeft(), area.topLeft() + QPoint(3, 5));
    }
}

}  // namespace
