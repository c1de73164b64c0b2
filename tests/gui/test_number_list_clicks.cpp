// Clicks while a number field's list shows, as an X server delivers them: the
// list holds the pointer's grab, so the press goes to it first. Run on Xvfb
// with openbox; the clicks and keys are the X server's own (XTest), at the
// widgets' places on the screen. Without an X server the tests skip.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/contacts/phone_number.h"
#include "core/files/history_file.h"
#include "core/system/local_time.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/widget_testing.h"
#include "tests/gui/x_session.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "ui/Unit1.h"
#include "ui/message_box.h"
#include "ui/message_field.h"
#include "ui/number_completion.h"

namespace {

using namespace std::chrono_literals;
using textrel::test::LoopbackServer;
using textrel::test::Reply;

XSession* g_session = nullptr;

constexpr std::time_t kNow = 1245445507;
constexpr int kWaitMs = 10000;
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

class NumberListClicks : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_session == nullptr || !g_session->running()) {
            GTEST_SKIP() << "no X server: " << (g_session != nullptr ? g_session->why() : "");
        }
        textrel::HistoryFile history(m_dir / "SmsLog.dat");
        // 124000 the newer, so it comes first.
        for (const auto& [number, at] :
             {std::pair{"123456", kNow - 7200}, {"124000", kNow - 3600}}) {
            history.Append("0543", number, "hi", textrel::dateText(at), textrel::timeText(at));
        }
        textrel::ui::MainWindowOptions options;
        options.hosts = {{"127.0.0.1", m_server.port()}, {"127.0.0.1", m_server.port()}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        options.limits = {1000ms, 2000ms};
        options.clock = textrel::WallClock::fixedAt(kNow);
        m_form = std::make_unique<TForm1>(std::move(options));
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    }

    TForm1& form() { return *m_form; }

    // Lets the window handle what the X server sent until `done`, at most kWaitMs.
    template <typename Done>
    static bool waitFor(Done done) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > kWaitMs) {
                return false;
            }
            QTest::qWait(10);
        }
        return true;
    }

    // Moves the pointer to the middle of `widget` and presses the left
    // button there, then releases it, as a hand does.
    void click(QWidget* widget) {
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        g_session->movePointer(at.x(), at.y());
        waitFor([&] { return QCursor::pos() == at; });
        g_session->pressButton(true);
        QTest::qWait(50);
        g_session->pressButton(false);
        QTest::qWait(50);
    }

    static void key(const char* name) {
        g_session->typeKey(name);
        QTest::qWait(20);
    }

    // Clicks into the FONEX number and types "12": the list shows both numbers.
    QWidget* openTheList() {
        click(form().Edit1);
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == form().Edit1; }));
        key("1");
        key("2");
        QWidget* list = form().numbers(textrel::GatewayKind::Fonex)->popup();
        EXPECT_TRUE(waitFor([&] { return list->isVisible(); }));
        return list;
    }

    textrel::test::TempDir m_dir;
    LoopbackServer m_server{Reply::answer(kOk)};
    std::unique_ptr<TForm1> m_form;
};

TEST_F(NumberListClicks, AClickOnSendWhileTheListShowsSendsAtOnce) {
    typeText(form().Memo1, QStringLiteral("hi"));
    QWidget* list = openTheList();
    ASSERT_TRUE(list->isVisible());
    key("Down");  // the field shows the entry, the list stays
    ASSERT_EQ(form().Edit1->text(), QStringLiteral("124000"));
    ASSERT_TRUE(list->isVisible());

    MessageBoxAnswerer boxes;
    click(form().Button1);
    EXPECT_TRUE(waitFor([&] { return !boxes.texts().isEmpty(); }));
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Cообщение отправлено!")});
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_TRUE(m_server.request(0).ends_with("dest=124000&smsbody=hi"));
    EXPECT_TRUE(form().Memo1->toPlainText().isEmpty());
}

TEST_F(NumberListClicks, AClickInTheMessageWhileTheListShowsTakesTheTypingThere) {
    QWidget* list = openTheList();
    ASSERT_TRUE(list->isVisible());
    click(form().Memo1);
    EXPECT_TRUE(waitFor([&] { return !list->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == form().Memo1; }));
    key("a");
    EXPECT_TRUE(waitFor([&] { return !form().Memo1->toPlainText().isEmpty(); }));
    EXPECT_EQ(form().Memo1->toPlainText(), QStringLiteral("a"));
    EXPECT_EQ(form().Edit1->text(), QStringLiteral("12"));
    EXPECT_TRUE(m_server.requests().empty());
}

}  // namespace

int main(int argc, char** argv) {
    // Before Qt starts its threads, as in the other GUI tests.
    textrel::recipientOf("+996543123456");
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    // No session bus: Qt's accessibility would otherwise look for one.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(runtime.filePath(QStringLiteral("no-bus"))));
    // Listing the tests needs no X server.
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || std::string_view(argv[i]).starts_with("--gtest_list_tests");
    }
    std::unique_ptr<XSession> session = listing ? nullptr : std::make_unique<XSession>();
    g_session = session.get();
    if (session != nullptr && session->running()) {
        qputenv("DISPLAY", QByteArray::fromStdString(session->display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(textrel::ui::applicationTitle());
        testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
