#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "core/files/history_file.h"
#include "core/settings/proxy_settings.h"
#include "core/system/local_time.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/widget_testing.h"
#include "tests/support/expected_request.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"
#include "ui/close_signals.h"
#include "ui/message_field.h"
#include "ui/qt_socket_waiter.h"
#include "ui/qt_text.h"

namespace {

using namespace std::chrono_literals;
using textrel::test::LoopbackServer;
using textrel::test::RefusingPort;
using textrel::test::Reply;
using textrel::ui::toCp1251;

// 19 June 2009, 21:05:07 UTC.
constexpr std::time_t kNow = 1245445507;

const QString kInput =
    QStringLiteral("Одно из полей незаполнено. Заполните их, и повторите попытку ");
const QString kSent = QStringLiteral("Cообщение отправлено!");
const QString kNetwork = QStringLiteral("Прошла сетевая ошибка, проверьте соединение");
const QString kNotSent = QStringLiteral("Сообщение не отправлено!");
const QString kNotRecorded =
    QStringLiteral("Cообщение отправлено!, но не записано в историю; не отправляйте его снова:");

// Delivered for FONEX, but "not sent" for MEGACOM, which reports success with the redirect below.
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kRedirect =
    "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/sent\r\nContent-Length: 0\r\n\r\n";

// The history's lock held through a descriptor of its own, as another copy of
// the program holds it.
class HeldLock {
public:
    explicit HeldLock(const std::filesystem::path& history) {
        std::filesystem::path lock = history;
        // += appends to the file name without a separator: SmsLog.dat gives SmsLog.dat.lock. The
        // history code must use the same name for the two to meet.
        lock += ".lock";
        m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // flock belongs to the open file description, so this separate open of the lock file
        // conflicts with the window's lock even inside one process. LOCK_NB makes a lock that is
        // already taken fail at once with an exception, where a blocking call would hang the test.
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            throw std::system_error(errno, std::generic_category(), "flock");
        }
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    // Closing the one descriptor drops the flock. The -1 makes a second call do nothing, so a test
    // may release early and leave the destructor to run after it.
    void release() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

class SendCommands : public ::testing::Test {
protected:
    // Both gateways at the loopback server, unless told otherwise.
    void open(std::uint16_t port = 0, std::filesystem::path history = {},
              textrel::HttpLimits limits = {1000ms, 2000ms}) {
        textrel::ui::MainWindowOptions options;
        // Port 0 stands for "not given" and selects the loopback server; the tests of refused
        // connections pass a RefusingPort's port.
        const std::uint16_t gateway = port != 0 ? port : m_server.port();
        options.hosts = {{"127.0.0.1", gateway}, {"127.0.0.1", gateway}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        // Empty keeps the folder's own SmsLog.dat. history() reads that default file even when
        // another path is given here, so a window sent to a missing folder must leave it without
        // records.
        if (!history.empty())
            options.paths.history = history;
        options.limits = limits;
        // A fixed clock makes the recorded date and time, and the hour and minute in MEGACOM's
        // body, the same on every run.
        options.clock = textrel::WallClock::fixedAt(kNow);
        options.historyLockWait = m_lockWait;
        // The new window is built before the assignment destroys the old one, so a loop may call
        // open() for each case and start with empty fields. Pointers to the old window's controls
        // dangle from here.
        m_form = std::make_unique<TForm1>(std::move(options));
        m_form->show();
    }

    // Dereferences a null pointer until open() or the test itself has set m_form.
    TForm1& form() { return *m_form; }

    // The page is switched first so that the memo is visible when the message goes into it as key
    // presses; the number is set whole.
    void fonex(const QString& number, const QString& message) {
        form().PageControl1->setCurrentIndex(0);
        form().Edit1->setText(number);
        typeText(form().Memo1, message);
    }
    void clickFonex() { QTest::mouseClick(form().Button1, Qt::LeftButton); }

    void megacom(const QString& code, const QString& number, const QString& message) {
        form().PageControl1->setCurrentIndex(1);
        // An empty code leaves the operator box as the new window has it, which is how the "no
        // code chosen" case is made. Otherwise the old text is selected so that typing replaces
        // it.
        if (!code.isEmpty()) {
            form().ComboBox1->lineEdit()->selectAll();
            typeText(form().ComboBox1->lineEdit(), code);
        }
        form().Edit2->setText(number);
        typeText(form().Memo2, message);
    }
    void clickMegacom() { QTest::mouseClick(form().Button2, Qt::LeftButton); }

    // A new window with "hi" to 123456 (MEGACOM: under 555) typed, and a
    // gateway that will take it.
    void openWithADeliverable(bool isMegacom) {
        m_server.setReply(Reply::answer(isMegacom ? kRedirect : kOk));
        open();
        if (isMegacom) {
            megacom(QStringLiteral("555"), QStringLiteral("123456"), QStringLiteral("hi"));
        } else {
            fonex(QStringLiteral("123456"), QStringLiteral("hi"));
        }
    }

    std::vector<textrel::HistoryRecord> history() const {
        return textrel::HistoryFile(m_dir / "SmsLog.dat").Load();
    }
    // A free record has an empty number. Tests call this where no SmsLog.dat was made, so it
    // relies on Load() giving at least one record then; at(0) would throw on an empty vector.
    bool nothingRecorded() const { return history().at(0).number().empty(); }

    std::string gatewayHost() const { return "127.0.0.1:" + std::to_string(m_server.port()); }

    // Every record another number's: the history has no room left.
    void fillHistory() const {
        textrel::HistoryFile full(m_dir / "SmsLog.dat");
        // The 100 numbers 200000 to 200099 are distinct and differ from the 123456 that the test
        // sends to, so a send finds neither a record of its own nor a free one.
        for (int k = 0; k < 100; ++k) {
            full.Append("0543", std::to_string(200000 + k), "m", "d", "t");
        }
    }

    std::chrono::milliseconds m_lockWait = textrel::kHistoryLockWait;
    textrel::test::TempDir m_dir;
    LoopbackServer m_server;
    // Declared last so that it is destroyed first, while the folder and the server it uses still
    // exist.
    std::unique_ptr<TForm1> m_form;
};

TEST_F(SendCommands, FonexDeliveredIsRecordedThenShown) {
    m_server.setReply(Reply::answer(kOk));
    open();
    fonex(QStringLiteral("123456"), QStringLiteral("Привет,\n как дела?"));
    MessageBoxAnswerer boxes;
    // A kill or a logout while the box shows must not lose the record.
    bool recordedWhileShown = false;
    // The callback reads the file while the box is up: a record written after the box closed would
    // leave the flag false.
    boxes.whileShown([&] { recordedWhileShown = history()[0].number() == "123456"; });
    clickFonex();

    EXPECT_EQ(boxes.texts(), QStringList{kSent});
    EXPECT_TRUE(recordedWhileShown);
    ASSERT_EQ(m_server.requests().size(), 1u);
    // The message goes out in lower-case Latin letters, with %20 for a space. The line break is
    // dropped, so the space that followed it is what separates the two words.
    const std::string body = "dest=123456&smsbody=privet,%20kak%20dela?";
    EXPECT_EQ(m_server.request(0),
              textrel::test::expectedRequest({.host = gatewayHost(), .body = body}));

    const auto records = history();
    EXPECT_EQ(records[0].prefix(), "0543");
    EXPECT_EQ(records[0].number(), "123456");
    EXPECT_EQ(records[0].entry(0).message, toCp1251(QStringLiteral("Привет,\r\n как дела?")));
    EXPECT_EQ(records[0].entry(0).date, textrel::dateText(kNow).substr(0, 10));
    EXPECT_EQ(records[0].entry(0).time, textrel::timeText(kNow).substr(0, 10));
    EXPECT_TRUE(records[1].number().empty());

    EXPECT_TRUE(form().Memo1->toPlainText().isEmpty());
    EXPECT_EQ(form().Edit1->text(), QStringLiteral("123456"));
    // The line break counts as two: 7 characters up to the comma, 2 for CR LF and 10 for " как
    // дела?" make 19.
    EXPECT_EQ(form().StatusBar1Panel1->text(), QStringLiteral("19"));  // kept until the next key
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SendCommands, CharactersOutsideWindows1251AreDroppedOnTheWireAndKeptAsQuestionMarks) {
    m_server.setReply(Reply::answer(kOk));
    open();
    fonex(QStringLiteral("123456"), QString());
    // Pasted: an emoji cannot be typed as key presses.
    form().Memo1->insertPlainText(QStringLiteral("Да \U0001F600 \u4E2D?"));
    MessageBoxAnswerer boxes;
    clickFonex();

    EXPECT_EQ(boxes.texts(), QStringList{kSent});
    ASSERT_EQ(m_server.requests().size(), 1u);
    const std::string& request = m_server.request(0);
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), "dest=123456&smsbody=da%20%20?");
    // Each foreign character becomes one question mark, the emoji too although it is two UTF-16
    // units; the last mark is the typed one. The body above has lost both but kept the spaces
    // around them.
    EXPECT_EQ(history()[0].entry(0).message, toCp1251(QStringLiteral("Да ? ??")));
}

TEST_F(SendCommands, FonexUndeliveredIsANetworkErrorAndNotRecorded) {
    struct Case {
        const char* name;
        Reply reply;
        bool refuse;
    };
    const Case cases[] = {
        {"connection refused", Reply::answer(kOk), true},
        {"redirect", Reply::answer(kRedirect), false},
        {"server error", Reply::answer("HTTP/1.0 500 Oops\r\n\r\n"), false},
        {"closed without an answer", Reply::close(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setReply(c.reply);
        RefusingPort refusing;
        open(c.refuse ? refusing.port() : 0);
        // Six characters with a letter among them pass FONEX's input check: the box is the network
        // one, not kInput.
        fonex(QStringLiteral("12345a"), QStringLiteral("hi"));
        MessageBoxAnswerer boxes;
        clickFonex();
        EXPECT_EQ(boxes.texts(), QStringList{kNetwork});
        EXPECT_TRUE(nothingRecorded());
        EXPECT_TRUE(form().Memo1->toPlainText().isEmpty());
    }
}

TEST_F(SendCommands, MegacomRedirectIsRecordedSilently) {
    m_server.setReply(Reply::answer(kRedirect));
    open();
    megacom(QStringLiteral("551"), QStringLiteral("123456"), QStringLiteral("Привет, как дела?"));
    // The code typed as 551 is sent as destCode=3, while the history records it as 0551.
    ASSERT_EQ(form().codeNumber(), "3");
    MessageBoxAnswerer boxes;
    clickMegacom();

    EXPECT_TRUE(boxes.texts().isEmpty());
    ASSERT_EQ(m_server.requests().size(), 1u);
    // hh and ii are cut from the text of kNow: in UTC, 21:05:07 gives 21 and 05. Taking them from
    // timeText rather than writing them out keeps the test independent of the machine's time zone.
    const std::string time = textrel::timeText(kNow);
    const std::string body =
        "destCode=3&dest=123456&smska=privet,%20kak%20dela?&trans=1&time=0&hh=" +
        time.substr(0, 2) + "&ii=" + time.substr(3, 2);
    EXPECT_EQ(m_server.request(0),
              textrel::test::expectedRequest(
                  {.target = "/our_services/send_sms", .host = gatewayHost(), .body = body}));

    const auto records = history();
    EXPECT_EQ(records[0].prefix(), "0551");
    EXPECT_EQ(records[0].number(), "123456");
    EXPECT_EQ(records[0].entry(0).message, toCp1251(QStringLiteral("Привет, как дела?")));
    EXPECT_EQ(records[0].entry(0).date, textrel::dateText(kNow).substr(0, 10));
    EXPECT_TRUE(form().Memo2->toPlainText().isEmpty());
    EXPECT_EQ(form().Edit2->text(), QStringLiteral("123456"));
    EXPECT_EQ(form().ComboBox1->currentText(), QStringLiteral("551"));
}

TEST_F(SendCommands, MegacomOtherOutcomesAreShownAndNotRecorded) {
    struct Case {
        const char* name;
        Reply reply;
        bool refuse;
        QString message;
    };
    const Case cases[] = {
        {"completed", Reply::answer(kOk), false, kNotSent},
        {"connection refused", Reply::answer(kRedirect), true, kNetwork},
        {"not found", Reply::answer("HTTP/1.0 404 Not Found\r\n\r\n"), false, kNetwork},
        {"server error", Reply::answer("HTTP/1.0 500 Oops\r\n\r\n"), false, kNetwork},
        {"reset", Reply::reset(), false, kNetwork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setReply(c.reply);
        RefusingPort refusing;
        open(c.refuse ? refusing.port() : 0);
        megacom(QStringLiteral("555"), QStringLiteral("123456"), QStringLiteral("hi"));
        MessageBoxAnswerer boxes;
        clickMegacom();
        EXPECT_EQ(boxes.texts(), QStringList{c.message});
        EXPECT_TRUE(nothingRecorded());
        EXPECT_TRUE(form().Memo2->toPlainText().isEmpty());
    }
}

// What the window shows for each outcome of each gateway: the boxes, whether
// a reason stands below the text, and whether the message stays.
TEST_F(SendCommands, EachOutcomeAsTheWindowShowsIt) {
    // What is made to go wrong apart from the reply: a refusing port, a history path in a missing
    // folder, or a gateway setting with an error.
    enum class Setup { None, Refusing, NoFolder, WrongSetting };
    struct Case {
        const char* name;
        bool megacom;
        QString number;
        std::string reply;
        Setup setup;
        QStringList boxes;
        bool detail;  // a reason below the box's text
        bool keeps;   // the message stays in its field
        bool recorded;
    };
    const QString six = QStringLiteral("123456");
    const QString five = QStringLiteral("12345");
    const Case cases[] = {
        {"fonex input refused", false, five, kOk, Setup::None, {kInput}, true, false, false},
        {"megacom input refused", true, five, kRedirect, Setup::None, {kInput}, true, false, false},
        {"fonex setting wrong",
         false,
         six,
         kOk,
         Setup::WrongSetting,
         {QStringLiteral("wrong")},
         false,
         true,
         false},
        {"megacom setting wrong",
         true,
         six,
         kRedirect,
         Setup::WrongSetting,
         {QStringLiteral("wrong")},
         false,
         true,
         false},
        {"fonex delivered", false, six, kOk, Setup::None, {kSent}, false, false, true},
        {"megacom delivered", true, six, kRedirect, Setup::None, {}, false, false, true},
        {"fonex not delivered", false, six, kOk, Setup::Refusing, {kNetwork}, true, false, false},
        {"megacom not delivered",
         true,
         six,
         kRedirect,
         Setup::Refusing,
         {kNetwork},
         true,
         false,
         false},
        {"megacom not sent", true, six, kOk, Setup::None, {kNotSent}, false, false, false},
        {"fonex delivered, not recorded",
         false,
         six,
         kOk,
         Setup::NoFolder,
         {kNotRecorded},
         true,
         false,
         false},
        {"megacom delivered, not recorded",
         true,
         six,
         kRedirect,
         Setup::NoFolder,
         {kNotRecorded},
         true,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A record left by an earlier case would make nothingRecorded() false. remove() does not
        // throw when the file is not there.
        std::filesystem::remove(m_dir / "SmsLog.dat");
        m_server.setReply(Reply::answer(c.reply));
        RefusingPort refusing;
        // The error text comes back in place of usable addresses and becomes the box's whole text,
        // without a detail below.
        if (c.setup == Setup::WrongSetting) {
            textrel::ui::MainWindowOptions options;
            options.gateways = [] { return textrel::GatewaySettings{{}, "wrong"}; };
            options.paths = textrel::DataPaths::in(m_dir.path());
            m_form = std::make_unique<TForm1>(std::move(options));
            m_form->show();
        } else {
            open(c.setup == Setup::Refusing ? refusing.port() : 0,
                 c.setup == Setup::NoFolder ? m_dir / "missing" / "SmsLog.dat"
                                            : std::filesystem::path());
        }
        if (c.megacom) {
            megacom(QStringLiteral("551"), c.number, QStringLiteral("hi"));
        } else {
            fonex(c.number, QStringLiteral("hi"));
        }
        MessageBoxAnswerer boxes;
        c.megacom ? clickMegacom() : clickFonex();
        EXPECT_EQ(boxes.texts(), c.boxes);
        if (!c.boxes.isEmpty()) {
            EXPECT_EQ(!boxes.details().value(0).isEmpty(), c.detail)
                << boxes.details().value(0).toStdString();
        }
        const textrel::ui::MessageField* memo = c.megacom ? form().Memo2 : form().Memo1;
        // In this table only a wrong setting keeps the text: the other outcomes, refused input and
        // failed posts included, empty the field.
        EXPECT_EQ(memo->toPlainText(), c.keeps ? QStringLiteral("hi") : QString());
        EXPECT_EQ(!nothingRecorded(), c.recorded);
        EXPECT_FALSE(form().posting());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// A message that went but was not recorded is told once, as delivered and not
// recorded, with the reason below; its field is emptied as after any
// delivery, and Undo brings it back. Sending it again would deliver it twice.
TEST_F(SendCommands, ADeliveredMessageThatIsNotRecordedIsToldOnce) {
    enum class Cause { NoFolder, NoRoom, LockHeld };
    struct Case {
        const char* name;
        bool megacom;
        Cause cause;
        QString reason;  // the start of the box's detail
    };
    const Case cases[] = {
        {"fonex, no folder", false, Cause::NoFolder, QStringLiteral("Не удалось")},
        {"megacom, no folder", true, Cause::NoFolder, QStringLiteral("Не удалось")},
        {"fonex, no room", false, Cause::NoRoom, QStringLiteral("в истории нет места")},
        {"megacom, no room", true, Cause::NoRoom, QStringLiteral("в истории нет места")},
        {"fonex, lock held", false, Cause::LockHeld,
         QStringLiteral("Не удалось дождаться блокировки файла")},
        {"megacom, lock held", true, Cause::LockHeld,
         QStringLiteral("Не удалось дождаться блокировки файла")},
    };
    // Set before open() copies it: the two lock-held cases then give up after 200 ms instead of
    // the default wait.
    m_lockWait = 200ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_dir / "SmsLog.dat");
        if (c.cause == Cause::NoRoom) {
            fillHistory();
        }
        // Held by pointer so that it can stay null in the other cases. It is released at the end
        // of the iteration, after the send has run out of its wait.
        std::unique_ptr<HeldLock> lock;
        if (c.cause == Cause::LockHeld) {
            lock = std::make_unique<HeldLock>(m_dir / "SmsLog.dat");
        }
        m_server.setReply(Reply::answer(c.megacom ? kRedirect : kOk));
        // The server's list grows over the cases, so one send is checked as a difference. A second
        // request would mean that the failed record made the program deliver again.
        const std::size_t before = m_server.requests().size();
        open(0, c.cause == Cause::NoFolder ? m_dir / "missing" / "SmsLog.dat"
                                           : std::filesystem::path());
        if (c.megacom) {
            megacom(QStringLiteral("555"), QStringLiteral("123456"), QStringLiteral("hi"));
        } else {
            fonex(QStringLiteral("123456"), QStringLiteral("hi"));
        }
        MessageBoxAnswerer boxes;
        c.megacom ? clickMegacom() : clickFonex();

        EXPECT_EQ(boxes.texts(), QStringList{kNotRecorded});
        ASSERT_EQ(boxes.details().size(), 1);
        EXPECT_TRUE(boxes.details()[0].startsWith(c.reason)) << boxes.details()[0].toStdString();
        EXPECT_EQ(m_server.requests().size(), before + 1);
        textrel::ui::MessageField* memo = c.megacom ? form().Memo2 : form().Memo1;
        EXPECT_TRUE(memo->toPlainText().isEmpty());
        // Ctrl+Z works only if the text was emptied as an undoable edit; Qt's setPlainText clears
        // the undo history.
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("hi"));
        EXPECT_FALSE(form().posting());
    }
}

// Another copy of the program holds the history's lock while a send waits to
// record: the window goes on handling events, shows that it is busy and takes
// no second send; once the lock is let go the message is recorded.
TEST_F(SendCommands, TheWaitForTheHistorysLockKeepsEventsFlowing) {
    for (const bool isMegacom : {false, true}) {
        SCOPED_TRACE(isMegacom ? "megacom" : "fonex");
        std::filesystem::remove(m_dir / "SmsLog.dat");
        openWithADeliverable(isMegacom);
        const std::size_t before = m_server.requests().size();
        HeldLock lock(m_dir / "SmsLog.dat");
        int ticksWhileHeld = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhileHeld += lock.held() ? 1 : 0; });
        ticker.start(5);
        bool busyWhileHeld = false;
        // Let go from the event loop: a window that waited blocked would
        // never get here before its wait ran out.
        QTimer::singleShot(300, [&] {
            busyWhileHeld = form().posting() && QApplication::overrideCursor() != nullptr &&
                            QApplication::overrideCursor()->shape() == Qt::BusyCursor;
            // A second press while the first waits does nothing.
            (isMegacom ? form().Button2 : form().Button1)->click();
            lock.release();
        });
        MessageBoxAnswerer boxes;
        isMegacom ? clickMegacom() : clickFonex();

        EXPECT_TRUE(busyWhileHeld);
        EXPECT_GT(ticksWhileHeld, 10);
        EXPECT_EQ(boxes.texts(), isMegacom ? QStringList() : QStringList{kSent});
        EXPECT_EQ(history()[0].entry(0).message, "hi");
        EXPECT_TRUE(history()[0].entry(1).message.empty());
        EXPECT_EQ(m_server.requests().size(), before + 1);
        EXPECT_FALSE(form().posting());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(SendCommands, WrongInputIsRefusedAndEmptiesOnlyTheMessage) {
    struct Case {
        const char* name;
        bool megacom;
        QString code;  // typed into the operator-code box; empty: none chosen
        QString number;
        QString message;
    };
    // The rules themselves are the send command's (test_send_command); these
    // rows are what the window reads from its controls.
    const Case cases[] = {
        {"FONEX, 5 characters", false, {}, QStringLiteral("12345"), QStringLiteral("hi")},
        {"MEGACOM, no message", true, QStringLiteral("555"), QStringLiteral("123456"), QString()},
        {"MEGACOM, code 0", true, QStringLiteral("9"), QStringLiteral("123456"),
         QStringLiteral("hi")},
        {"MEGACOM, no code chosen", true, {}, QStringLiteral("123456"), QStringLiteral("hi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        if (c.megacom) {
            megacom(c.code, c.number, c.message);
        } else {
            fonex(c.number, c.message);
        }
        MessageBoxAnswerer boxes;
        c.megacom ? clickMegacom() : clickFonex();
        EXPECT_EQ(boxes.texts(), QStringList{kInput});
        EXPECT_TRUE((c.megacom ? form().Memo2 : form().Memo1)->toPlainText().isEmpty());
        EXPECT_EQ((c.megacom ? form().Edit2 : form().Edit1)->text(), c.number);
    }
    EXPECT_EQ(m_server.connectionCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "SmsLog.dat"));
}

TEST_F(SendCommands, ASecondClickWhileAPostWaitsDoesNothing) {
    // The 500 ms delay keeps the post waiting when the timer fires at 100 ms.
    m_server.setReply(Reply::delayed(kOk, 500ms));
    open();
    fonex(QStringLiteral("123456"), QStringLiteral("one"));
    // The other page is filled in, so that its button has something to send and an emptied Memo2
    // afterwards would give a press away.
    form().Edit2->setText(QStringLiteral("654321"));
    form().Memo2->setPlainText(QStringLiteral("two"));
    form().ComboBox1->setCurrentIndex(0);

    // Proves that the timer ran during the send; without it a post that ended early would let the
    // test pass with nothing checked. A failed ASSERT in the lambda leaves the lambda alone, not
    // the test.
    bool checked = false;
    QTimer::singleShot(100, [&] {
        checked = true;
        EXPECT_TRUE(form().posting());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QTest::mouseClick(form().Button1, Qt::LeftButton);
        form().Button2->click();  // on the hidden page
    });
    MessageBoxAnswerer boxes;
    clickFonex();

    EXPECT_TRUE(checked);
    EXPECT_EQ(boxes.texts(), QStringList{kSent});
    EXPECT_EQ(m_server.connectionCount(), 1u);
    EXPECT_EQ(form().Memo2->toPlainText(), QStringLiteral("two"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(form().posting());
}

TEST_F(SendCommands, ClosingWhileAPostWaitsEndsItQuietly) {
    m_server.setReply(Reply::hold());
    // An answer limit far beyond the watchdog: only the close can end the wait.
    open(0, {}, {1000ms, 60'000ms});
    fonex(QStringLiteral("123456"), QStringLiteral("hi"));
    QTimer::singleShot(100, [&] { form().close(); });
    // The watchdog turns a hang into a failure: if the close has not ended the wait after 10 s,
    // well before the 60 s answer limit, stopping the server does. It can fire because the waiting
    // post runs the event loop.
    bool watchdogFired = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        watchdogFired = true;
        m_server.stop();  // ends the held connection, and with it the post
    });
    watchdog.start(10'000);
    MessageBoxAnswerer boxes;
    clickFonex();

    EXPECT_FALSE(watchdogFired) << "closing did not end the waiting post";

    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(form().isVisible());
    EXPECT_FALSE(form().posting());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "SmsLog.dat"));
}

// The gateway has taken the message once its 2xx head is in; a close while
// the body stalls must not lose the record, and shows no box.
TEST_F(SendCommands, ClosingAfterTheDeliveredHeadStillRecordsQuietly) {
    // The head promises 100 bytes and 4 arrive; keepOpen leaves the client waiting for the other
    // 96 instead of seeing the connection end.
    Reply stalling = Reply::answer("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart");
    stalling.keepOpen = true;
    m_server.setReply(stalling);
    open(0, {}, {1000ms, 60'000ms});  // the body's stall limit is 10 s
    fonex(QStringLiteral("123456"), QStringLiteral("hi"));
    // Late enough for the head to be in over loopback; a close before it would be the undelivered
    // case of the test above.
    QTimer::singleShot(300, [&] { form().close(); });
    MessageBoxAnswerer boxes;
    clickFonex();

    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(form().isVisible());
    EXPECT_FALSE(form().posting());
    const auto records = history();
    EXPECT_EQ(records[0].number(), "123456");
    EXPECT_EQ(records[0].entry(0).message, "hi");
}

// Closed while the send waits for the history's lock: no box, and the
// delivered message is still recorded before the window goes.
TEST_F(SendCommands, ClosingWhileTheLockWaitsStillRecordsQuietly) {
    m_server.setReply(Reply::answer(kOk));
    open();
    fonex(QStringLiteral("123456"), QStringLiteral("hi"));
    HeldLock lock(m_dir / "SmsLog.dat");
    // The close at 100 ms falls into the wait for the lock, which the thread ends at about 400 ms;
    // the record then has to be written by a window that is already closing.
    QTimer::singleShot(100, [&] { form().close(); });
    // From a thread: once closing, the wait no longer runs the event loop.
    std::thread letGo([&] {
        std::this_thread::sleep_for(400ms);
        lock.release();
    });
    MessageBoxAnswerer boxes;
    clickFonex();
    // Joined before the lock goes out of scope, since the thread uses it, and since destroying a
    // joinable std::thread terminates the program.
    letGo.join();

    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(form().isVisible());
    EXPECT_FALSE(form().posting());
    EXPECT_EQ(history()[0].entry(0).message, "hi");
}

// How a close reaches the window: its close button, "Файл" › "Выход", or a
// signal (a logout, a kill) to the process, taken as the program takes them.
enum class CloseBy { Button, Menu, Sigterm, Sighup };

const char* nameOf(CloseBy by) {
    switch (by) {
        case CloseBy::Button:
            return "close button";
        case CloseBy::Menu:
            return "Выход";
        case CloseBy::Sigterm:
            return "SIGTERM";
        case CloseBy::Sighup:
            return "SIGHUP";
    }
    return "";
}

int signalOf(CloseBy by) {
    return by == CloseBy::Sigterm ? SIGTERM : by == CloseBy::Sighup ? SIGHUP : 0;
}

void closeBy(TForm1& form, CloseBy by) {
    switch (by) {
        case CloseBy::Button:
            form.close();
            break;
        case CloseBy::Menu:
            form.N6->trigger();
            break;
        case CloseBy::Sigterm:
        case CloseBy::Sighup:
            ::raise(signalOf(by));
            break;
    }
}

// Closed while a delivered message waits for the history's lock, the window
// stays until the message is recorded, or until the box has said that it was
// not (the lock held past the wait), and closes then; the close never ends
// the send without a word.
TEST_F(SendCommands, ClosedWhileTheLockWaitsTheWindowRecordsOrTellsThenCloses) {
    const textrel::ui::CloseSignals closeSignals([this] { form().closeOnSignal(); });
    m_lockWait = 300ms;
    for (const CloseBy by : {CloseBy::Button, CloseBy::Menu, CloseBy::Sigterm, CloseBy::Sighup}) {
        for (const bool isMegacom : {false, true}) {
            for (const bool released : {true, false}) {
                SCOPED_TRACE(std::string(nameOf(by)) + (isMegacom ? ", megacom" : ", fonex") +
                             (released ? ", lock let go" : ", lock kept"));
                std::filesystem::remove(m_dir / "SmsLog.dat");
                openWithADeliverable(isMegacom);
                auto lock = std::make_unique<HeldLock>(m_dir / "SmsLog.dat");
                std::thread letGo;
                bool closedInTheWait = false;
                // Once the post is over and the send still busy, it waits for the lock.
                QTimer trigger;
                QObject::connect(&trigger, &QTimer::timeout, [&] {
                    if (!form().posting() || form().httpClient().busy()) {
                        return;
                    }
                    trigger.stop();
                    closedInTheWait = nothingRecorded();
                    closeBy(form(), by);
                    if (released) {
                        // From a thread: once closing, the wait no longer runs the event loop.
                        letGo = std::thread([&lock] {
                            std::this_thread::sleep_for(100ms);
                            lock->release();
                        });
                    }
                });
                trigger.start(2);
                MessageBoxAnswerer boxes;
                bool shownOverTheWindow = false;
                boxes.whileShown([&] { shownOverTheWindow = form().isVisible(); });
                isMegacom ? clickMegacom() : clickFonex();
                if (letGo.joinable()) {
                    letGo.join();
                }

                EXPECT_TRUE(closedInTheWait);
                if (released) {
                    EXPECT_TRUE(boxes.texts().isEmpty());
                    EXPECT_EQ(history()[0].prefix(), isMegacom ? "0555" : "0543");
                    EXPECT_EQ(history()[0].entry(0).message, "hi");
                } else {
                    EXPECT_EQ(boxes.texts(), QStringList{kNotRecorded});
                    ASSERT_EQ(boxes.details().size(), 1);
                    EXPECT_TRUE(boxes.details()[0].startsWith(
                        QStringLiteral("Не удалось дождаться блокировки файла")))
                        << boxes.details()[0].toStdString();
                    EXPECT_TRUE(shownOverTheWindow);
                    EXPECT_TRUE(nothingRecorded());
                }
                EXPECT_FALSE(form().isVisible());
                EXPECT_FALSE(form().posting());
                EXPECT_EQ(QApplication::overrideCursor(), nullptr);
                EXPECT_EQ(closeSignals.received(), signalOf(by));
            }
        }
    }
}

// The answer came while the about window was open, so the waiter's loop had
// not returned when the close came. The gateway took the message: it is
// recorded before the window goes. A signal also closes the about window.
TEST_F(SendCommands, ClosedWhileADeliveredAnswerWaitsBehindAModalWindowStillRecords) {
    const textrel::ui::CloseSignals closeSignals([this] { form().closeOnSignal(); });
    for (const CloseBy by : {CloseBy::Button, CloseBy::Sigterm}) {
        for (const bool isMegacom : {false, true}) {
            SCOPED_TRACE(std::string(nameOf(by)) + (isMegacom ? ", megacom" : ", fonex"));
            std::filesystem::remove(m_dir / "SmsLog.dat");
            m_server.setReply(Reply::delayed(isMegacom ? kRedirect : kOk, 50ms));
            open(0, {}, {1000ms, 60'000ms});
            TForm3 about;
            form().setWindows(nullptr, &about, nullptr);
            if (isMegacom) {
                megacom(QStringLiteral("555"), QStringLiteral("123456"), QStringLiteral("hi"));
            } else {
                fonex(QStringLiteral("123456"), QStringLiteral("hi"));
            }
            bool aboutStillOpen = false;
            QTimer::singleShot(20, [&] {
                QTimer::singleShot(300, &about, [&] { closeBy(form(), by); });
                // Let go by the user only long after, unless the close took it.
                QTimer::singleShot(700, &about, [&] {
                    aboutStillOpen = about.isVisible();
                    about.reject();
                });
                form().N2->trigger();  // modal until one of the timers closes it
            });
            MessageBoxAnswerer boxes;
            isMegacom ? clickMegacom() : clickFonex();

            EXPECT_TRUE(boxes.texts().isEmpty());
            EXPECT_EQ(history()[0].entry(0).message, "hi");
            EXPECT_FALSE(form().isVisible());
            EXPECT_EQ(aboutStillOpen, by == CloseBy::Button);
            EXPECT_FALSE(about.isVisible());
        }
    }
}

// A signal while the box of a send shows leaves the box to the user: it says
// what became of a message that went. The window closes once it is answered.
TEST_F(SendCommands, ASignalWhileASendsBoxShowsWaitsForTheUser) {
    const textrel::ui::CloseSignals closeSignals([this] { form().closeOnSignal(); });
    m_lockWait = 100ms;
    for (const bool isMegacom : {false, true}) {
        SCOPED_TRACE(isMegacom ? "megacom" : "fonex");
        openWithADeliverable(isMegacom);
        const HeldLock lock(m_dir / "SmsLog.dat");
        MessageBoxAnswerer boxes;
        bool stayedAfterTheSignal = false;
        boxes.whileShown([&] {
            ::raise(SIGTERM);
            QTest::qWait(100);
            stayedAfterTheSignal = QApplication::activeModalWidget() != nullptr &&
                                   QApplication::activeModalWidget()->isVisible() &&
                                   form().isVisible();
        });
        isMegacom ? clickMegacom() : clickFonex();

        EXPECT_EQ(boxes.texts(), QStringList{kNotRecorded});
        EXPECT_TRUE(stayedAfterTheSignal);
        EXPECT_FALSE(form().isVisible());
    }
}

// With no send under way a signal ends the program as it always did: the
// window closes, and so does any window open above it.
TEST_F(SendCommands, ASignalWithNoSendUnderWayClosesTheWindowAndWhatItOpened) {
    const textrel::ui::CloseSignals closeSignals([this] { form().closeOnSignal(); });
    for (const CloseBy by : {CloseBy::Sigterm, CloseBy::Sighup}) {
        for (const bool aboutOpen : {false, true}) {
            SCOPED_TRACE(std::string(nameOf(by)) + (aboutOpen ? ", about open" : ""));
            open();
            TForm3 about;
            form().setWindows(nullptr, &about, nullptr);
            if (aboutOpen) {
                QTimer::singleShot(50, &about, [&] { closeBy(form(), by); });
                // The user's own close, only long after.
                QTimer::singleShot(3000, &about, [&] { about.reject(); });
                form().N2->trigger();
            } else {
                closeBy(form(), by);
            }
            for (int i = 0; i < 200 && form().isVisible(); ++i) {
                QTest::qWait(5);
            }
            EXPECT_FALSE(form().isVisible());
            EXPECT_FALSE(about.isVisible());
            EXPECT_EQ(closeSignals.received(), signalOf(by));
        }
    }
}

// The about or history window open during a send keeps the waiter's loop from
// returning until it closes, long after the answer came and after the answer
// limit. The answer lying in the socket by then is the one that counts.
TEST_F(SendCommands, AnAnswerThatWaitedBehindAModalWindowCounts) {
    m_server.setReply(Reply::delayed(kOk, 100ms));
    // The answer comes after 100 ms, inside the limit of 300 ms, but the modal window opened at 20
    // ms closes at about 820 ms. Judging by the clock before looking at the socket would then
    // report a timeout for a message the gateway has taken.
    open(0, {}, {1000ms, 300ms});
    TForm3 about;
    form().setWindows(nullptr, &about, nullptr);
    fonex(QStringLiteral("123456"), QStringLiteral("hi"));
    QTimer::singleShot(20, [&] {
        // Started before trigger(), which does not return until the window closes. With about as
        // its context the timer is dropped if the window goes first.
        QTimer::singleShot(800, &about, [&] { about.reject(); });
        form().N2->trigger();  // modal until the timer closes it
    });
    MessageBoxAnswerer boxes;
    clickFonex();

    EXPECT_EQ(boxes.texts(), QStringList{kSent});
    EXPECT_EQ(history()[0].entry(0).message, "hi");
}

// A gateway address set wrong is shown when "Отправить" is pressed, read anew
// each time; nothing goes out, and the message stays for the next try.
TEST_F(SendCommands, AWrongGatewaySettingStopsTheSendAndKeepsTheMessage) {
    const std::string wrong = "Неверный адрес шлюза в TEXTREL_FONEX_HOST: \"x/y\"";
    std::string error = wrong;
    textrel::ui::MainWindowOptions options;
    // Called at each press, and captures error by reference, so clearing the string later lets the
    // next press go out.
    options.gateways = [&] {
        textrel::GatewayHosts hosts{{"127.0.0.1", m_server.port()}, {"127.0.0.1", m_server.port()}};
        return textrel::GatewaySettings{hosts, error};
    };
    options.paths = textrel::DataPaths::in(m_dir.path());
    m_form = std::make_unique<TForm1>(std::move(options));
    m_form->show();
    m_server.setReply(Reply::answer(kOk));
    fonex(QStringLiteral("123456"), QStringLiteral("hi"));
    {
        MessageBoxAnswerer boxes;
        clickFonex();
        EXPECT_EQ(boxes.texts(), QStringList{QString::fromStdString(wrong)});
    }
    EXPECT_EQ(form().Memo1->toPlainText(), QStringLiteral("hi"));
    EXPECT_EQ(m_server.connectionCount(), 0u);
    EXPECT_TRUE(nothingRecorded());

    error.clear();  // mended: the next press reads it again
    MessageBoxAnswerer boxes;
    clickFonex();
    EXPECT_EQ(boxes.texts(), QStringList{kSent});
    EXPECT_EQ(history()[0].entry(0).message, "hi");
}

// A history that another user put in a shared folder would take the message
// for them to read: the send stops before it goes, with a box that names the
// file, and keeps the message.
TEST_F(SendCommands, AnotherUsersHistoryStopsTheSendWithABox) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's file takes root to make";
    }
    const std::filesystem::path planted = m_dir / "SmsLog.dat";
    textrel::HistoryFile(planted).Append("0543", "111111", "theirs", "d", "t");
    std::filesystem::remove(m_dir / "SmsLog.dat.lock");
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 01777), 0);
    ASSERT_EQ(::chown(planted.c_str(), textrel::test::kOtherUser, textrel::test::kOtherGroup), 0);
    ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
    const std::string before = textrel::test::readBytes(planted);
    m_server.setReply(Reply::answer(kOk));
    open();
    fonex(QStringLiteral("123456"), QStringLiteral("hi"));

    MessageBoxAnswerer boxes;
    clickFonex();

    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].contains(QStringLiteral("такой файл мог подложить кто угодно")))
        << boxes.texts()[0].toStdString();
    EXPECT_TRUE(boxes.texts()[0].contains(QString::fromStdString(planted.string())));
    EXPECT_EQ(form().Memo1->toPlainText(), QStringLiteral("hi"));
    EXPECT_EQ(m_server.connectionCount(), 0u);
    EXPECT_TRUE(textrel::test::readBytes(planted) == before);
    EXPECT_EQ(m_dir.listing(), "SmsLog.dat");
}

// A gateway left at the build's placeholder goes through the same box as a
// wrong setting: nothing goes out, and the message stays.
TEST_F(SendCommands, AGatewayLeftAtAPlaceholderIsASettingBox) {
    const std::string unset = "Не задан адрес шлюза FONEX: впишите его в gateways.conf";
    textrel::ui::MainWindowOptions options;
    options.gateways = [&] {
        textrel::GatewayHosts hosts{{"sms.fonex.example", 80}, {"127.0.0.1", m_server.port()}};
        textrel::GatewaySettings settings{hosts, {}};
        settings.unset = {unset, ""};
        return settings;
    };
    options.paths = textrel::DataPaths::in(m_dir.path());
    m_form = std::make_unique<TForm1>(std::move(options));
    m_form->show();
    m_server.setReply(Reply::answer(kOk));
    fonex(QStringLiteral("123456"), QStringLiteral("hi"));
    {
        MessageBoxAnswerer boxes;
        clickFonex();
        EXPECT_EQ(boxes.texts(), QStringList{QString::fromStdString(unset)});
    }
    EXPECT_EQ(form().Memo1->toPlainText(), QStringLiteral("hi"));
    EXPECT_EQ(m_server.connectionCount(), 0u);
    EXPECT_TRUE(nothingRecorded());
}

// The network box keeps its fixed text; why the post failed stands below it,
// with what came from the gateway escaped.
TEST_F(SendCommands, TheNetworkBoxTellsWhy) {
    // The hex escape ends at "[", which is no hex digit, so the reason phrase carries a raw ESC
    // byte followed by "[2J". The detail must show that byte as the four characters \x1B, so that
    // it cannot act as a control sequence where the text is shown.
    m_server.setReply(Reply::answer("HTTP/1.0 503 Busy\x1b[2J\r\n\r\n"));
    open();
    fonex(QStringLiteral("123456"), QStringLiteral("hi"));
    MessageBoxAnswerer boxes;
    clickFonex();
    EXPECT_EQ(boxes.texts(), QStringList{kNetwork});
    ASSERT_EQ(boxes.details().size(), 1);
    EXPECT_TRUE(boxes.details()[0].contains(QStringLiteral("503 Busy\\x1B[2J")))
        << boxes.details()[0].toStdString();
    EXPECT_TRUE(nothingRecorded());
}

TEST_F(SendCommands, TickedProxyCarriesThePost) {
    // The server plays the proxy; the gateway's own host is never looked up.
    textrel::saveProxySettings(m_dir / "proxy.ini",
                               {"127.0.0.1", std::to_string(m_server.port()), "", ""});
    m_server.setReply(Reply::answer(kOk));
    // open() sets numeric addresses for both gateways, so this window is built here with host
    // names; without the proxy the post would need a name lookup.
    textrel::ui::MainWindowOptions options;
    options.hosts = {{"sms.fonex.example", 80}, {"www.megacom.example", 80}};
    options.paths = textrel::DataPaths::in(m_dir.path());
    options.limits = {1000ms, 2000ms};
    m_form = std::make_unique<TForm1>(std::move(options));
    m_form->show();

    QTest::mouseClick(form().CheckBox1, Qt::LeftButton);
    fonex(QStringLiteral("123456"), QStringLiteral("hi"));
    MessageBoxAnswerer boxes;
    clickFonex();
    EXPECT_EQ(boxes.texts(), QStringList{kSent});
    ASSERT_EQ(m_server.requests().size(), 1u);
    // The URL given to the proxy names port 80 outright, while the Host header leaves the default
    // port out.
    EXPECT_TRUE(m_server.request(0).starts_with(
        "POST http://sms.fonex.example:80/cgi-bin/sms.pl?sms=send HTTP/1.0\r\n"));
    EXPECT_NE(m_server.request(0).find("\r\nHost: sms.fonex.example\r\n"), std::string::npos);
}

// Ctrl+Enter in a page's fields sends as that page's button does, byte for byte.
TEST_F(SendCommands, CtrlEnterPostsWhatTheButtonPosts) {
    struct Case {
        const char* name;
        bool megacom;
        // A function rather than a pointer to the control, because each run opens a fresh window
        // and the controls of the earlier one are gone.
        QWidget* (*field)(TForm1&);
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
    };
    const Case cases[] = {
        {"FONEX number", false, [](TForm1& f) -> QWidget* { return f.Edit1; }, Qt::ControlModifier,
         Qt::Key_Return},
        {"FONEX message", false, [](TForm1& f) -> QWidget* { return f.Memo1; }, Qt::ControlModifier,
         Qt::Key_Return},
        {"FONEX message, keypad Enter", false, [](TForm1& f) -> QWidget* { return f.Memo1; },
         Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter},
        {"MEGACOM number, keypad Enter", true, [](TForm1& f) -> QWidget* { return f.Edit2; },
         Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter},
        {"MEGACOM message", true, [](TForm1& f) -> QWidget* { return f.Memo2; },
         Qt::ControlModifier, Qt::Key_Return},
        {"MEGACOM operator code", true, [](TForm1& f) -> QWidget* { return f.ComboBox1; },
         Qt::ControlModifier, Qt::Key_Return},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setReply(Reply::answer(c.megacom ? kRedirect : kOk));
        // Marks where this case begins in the growing list: with before = 4, the button's request
        // is requests[4] and the key's requests[5].
        const std::size_t before = m_server.requests().size();
        std::vector<QStringList> boxes;
        // First by the button, then by the key, each in a fresh window.
        for (const bool byKey : {false, true}) {
            open();
            if (c.megacom) {
                megacom(QStringLiteral("551"), QStringLiteral("123456"), QStringLiteral("Привет"));
            } else {
                fonex(QStringLiteral("123456"), QStringLiteral("Привет"));
            }
            MessageBoxAnswerer answerer;
            if (byKey) {
                QTest::keyClick(c.field(form()), c.key, c.modifiers);
            } else {
                c.megacom ? clickMegacom() : clickFonex();
            }
            boxes.push_back(answerer.texts());
            EXPECT_TRUE((c.megacom ? form().Memo2 : form().Memo1)->toPlainText().isEmpty());
        }
        const auto requests = m_server.requests();
        ASSERT_EQ(requests.size(), before + 2);
        // Equal bytes depend on open()'s fixed clock: MEGACOM's body carries the hour and minute,
        // which could change between two sends in real time.
        EXPECT_EQ(requests[before + 1], requests[before]);
        EXPECT_EQ(boxes[1], boxes[0]);
    }
}

TEST_F(SendCommands, EnterInAMessageStillBreaksTheLine) {
    open();
    fonex(QStringLiteral("123456"), QStringLiteral("да\nнет"));
    // Keypad Enter without Ctrl is an ordinary line break; typing left the cursor at the end, so
    // the break lands after the last word.
    QTest::keyClick(form().Memo1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(form().Memo1->toPlainText(), QStringLiteral("да\nнет\n"));
    EXPECT_EQ(m_server.connectionCount(), 0u);
}

// The emptied message comes back with Undo, exactly as it was typed, after a
// delivered send and after the input message alike.
TEST_F(SendCommands, UndoBringsBackTheEmptiedMessage) {
    struct Case {
        const char* name;
        QString number;
        QStringList boxes;
        bool contextMenu;
    };
    const QString typed = QStringLiteral("Привет,\nкак дела? \U0001F600");
    const Case cases[] = {
        {"delivered, Ctrl+Z", QStringLiteral("123456"), {kSent}, false},
        {"delivered, the menu's Undo", QStringLiteral("123456"), {kSent}, true},
        {"input message, Ctrl+Z", QStringLiteral("12345"), {kInput}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setReply(Reply::answer(kOk));
        open();
        fonex(c.number, QString());
        // Inserted as a whole because of the emoji; the "!" typed after it supplies the key
        // release that brings the character count up to date.
        form().Memo1->insertPlainText(typed);
        typeText(form().Memo1, QStringLiteral("!"));
        const QString before = form().Memo1->toPlainText();
        const QString count = form().StatusBar1Panel1->text();
        MessageBoxAnswerer boxes;
        clickFonex();
        ASSERT_EQ(boxes.texts(), c.boxes);
        ASSERT_TRUE(form().Memo1->toPlainText().isEmpty());
        EXPECT_EQ(form().StatusBar1Panel1->text(), count);  // until the next key release

        if (c.contextMenu) {
            // Qt hands the menu to the caller to delete, hence the unique_ptr. "edit-undo" is the
            // object name Qt gives its standard action, which works whatever the menu's language.
            std::unique_ptr<QMenu> menu(form().Memo1->createStandardContextMenu());
            QAction* undo = menu->findChild<QAction*>(QStringLiteral("edit-undo"));
            ASSERT_NE(undo, nullptr);
            ASSERT_TRUE(undo->isEnabled());
            undo->trigger();
        } else {
            QTest::keyClick(form().Memo1, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(form().StatusBar1Panel1->text(), count);  // counted again on release
        }
        EXPECT_EQ(form().Memo1->toPlainText(), before);
        EXPECT_EQ(form().Memo1->length(), count.toInt());
    }
}

// The waiter on its own: it wakes on readiness and keeps events flowing.
class SocketWaiter : public ::testing::Test {
protected:
    SocketWaiter() {
        // Two connected local sockets: the waiter watches m_pair[0] and the tests write into
        // m_pair[1] to make it readable. If the call fails the constructor throws, so no test
        // waits on -1.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair) != 0) {
            throw std::system_error(errno, std::generic_category(), "socketpair");
        }
    }
    ~SocketWaiter() override {
        ::close(m_pair[0]);
        ::close(m_pair[1]);
    }
    static std::chrono::steady_clock::time_point in(std::chrono::milliseconds span) {
        return std::chrono::steady_clock::now() + span;
    }

    int m_pair[2] = {-1, -1};
    textrel::ui::QtSocketWaiter m_waiter;
};

TEST_F(SocketWaiter, ReadyTimedOutAndCancelled) {
    using textrel::SocketEvent;
    using textrel::WaitResult;
    // A fresh pair has room in its send buffer, so it is writable at once; nothing has been
    // written to it, so waiting to read runs out its 50 ms.
    EXPECT_EQ(m_waiter.wait(m_pair[0], SocketEvent::Writable, in(1s)), WaitResult::Ready);
    EXPECT_EQ(m_waiter.wait(m_pair[0], SocketEvent::Readable, in(50ms)), WaitResult::TimedOut);

    // Data arriving during the wait wakes it; timers keep firing meanwhile.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    QTimer::singleShot(100, [&] { ASSERT_EQ(::write(m_pair[1], "x", 1), 1); });
    EXPECT_EQ(m_waiter.wait(m_pair[0], SocketEvent::Readable, in(5s)), WaitResult::Ready);
    EXPECT_GT(ticks, 0);

    QTimer::singleShot(50, [&] { m_waiter.cancel(); });
    char byte = 0;
    // The byte from the wait before has to be taken out, or the next wait would find the socket
    // readable and end as Ready before the cancel at 50 ms.
    ASSERT_EQ(::read(m_pair[0], &byte, 1), 1);
    EXPECT_EQ(m_waiter.wait(m_pair[0], SocketEvent::Readable, in(5s)), WaitResult::Cancelled);
    // A cancel stays in force: this socket is writable and would be Ready at once, yet the wait is
    // refused until reset().
    EXPECT_EQ(m_waiter.wait(m_pair[0], SocketEvent::Writable, in(5s)), WaitResult::Cancelled);
    m_waiter.reset();
    EXPECT_EQ(m_waiter.wait(m_pair[0], SocketEvent::Writable, in(5s)), WaitResult::Ready);
}

// A modal window opened during the wait runs its own loop above the waiter's:
// the deadline passes in there, and the data comes before the window closes.
// The wait ends timed out all the same and leaves the data where it is: the
// answer reader takes what has come (AnAnswerThatWaitedBehindAModalWindowCounts).
TEST_F(SocketWaiter, AWaitHeldByAModalLoopEndsAtItsDeadline) {
    using textrel::SocketEvent;
    using textrel::WaitResult;
    QTimer::singleShot(10, [&] {
        QEventLoop modal;
        // The deadline at 50 ms passes while the inner loop runs; the byte comes at about 160 ms
        // and the loop quits at about 310 ms. The outer wait cannot return before that and must
        // then report TimedOut although data is there.
        QTimer::singleShot(150, [&] { ASSERT_EQ(::write(m_pair[1], "x", 1), 1); });
        QTimer::singleShot(300, &modal, &QEventLoop::quit);
        modal.exec();
    });
    EXPECT_EQ(m_waiter.wait(m_pair[0], SocketEvent::Readable, in(50ms)), WaitResult::TimedOut);
    char byte = 0;
    EXPECT_EQ(::read(m_pair[0], &byte, 1), 1);
}

}  // namespace
