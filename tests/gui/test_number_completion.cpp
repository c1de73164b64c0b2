// The numbers the number fields offer from the history: which, in what order,
// and that the list never stands in the way of a send.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/contacts/address_book.h"
#include "core/files/history_file.h"
#include "core/system/local_time.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/widget_testing.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "ui/Unit1.h"
#include "ui/contact_cache.h"
#include "ui/message_field.h"
#include "ui/number_completion.h"

namespace {

using namespace std::chrono_literals;
using textrel::test::LoopbackServer;
using textrel::test::Reply;

// 19 June 2009, 21:05:07 UTC, and moments an hour apart from it.
constexpr std::time_t kNow = 1245445507;
// A larger argument is an older moment: hoursAgo(1) is 1245441907 and newer than hoursAgo(2). None
// of the values used here comes near 0, which Sent keeps for an unreadable date.
constexpr std::time_t hoursAgo(int hours) {
    return kNow - hours * 3600;
}

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

struct Sent {
    const char* prefix;
    const char* number;
    std::time_t at;  // 0: a date and time that do not read back
};

// Writes through HistoryFile, so the tests read the format that the program itself stores. For at
// == 0 words take the place of date and time, which gives a record that is complete but has no
// moment to sort by.
void record(textrel::HistoryFile& history, const Sent& sent) {
    const bool readable = sent.at != 0;
    history.Append(sent.prefix, sent.number, "hi",
                   readable ? textrel::dateText(sent.at) : std::string("someday"),
                   readable ? textrel::timeText(sent.at) : std::string("noon"));
}

QStringList offered(const std::vector<textrel::HistoryRecord>& records,
                    const std::vector<std::string>& prefixes) {
    return textrel::ui::recentNumbers(records, prefixes);
}

const std::vector<std::string> kFonex = {"0543"};
// "0544" is in neither list; a case below uses it to show that a number under an unlisted code is
// offered on neither page.
const std::vector<std::string> kMegacom = {"0555", "0550", "0551", "0552", "0553",
                                           "0554", "0556", "0557", "0558", "0559"};

TEST(RecentNumbers, OperatorsNumbersNewestFirst) {
    struct Case {
        const char* name;
        std::vector<Sent> history;  // in the order sent
        QStringList fonex;
        QStringList megacom;
    };
    // In the third case 111111 was sent 5 hours and 1 hour ago, and 222222 between them, so 111111
    // leads by its newer message. In the fourth, 222222 stands under 0555 and 0550; it appears
    // once, ranked by the send 1 hour ago. In the last, even a message 9 hours old goes ahead of
    // the two without a readable date.
    const Case cases[] = {
        {"no history", {}, {}, {}},
        {"each operator its own prefixes",
         {{"0543", "111111", hoursAgo(3)},
          {"0555", "222222", hoursAgo(2)},
          {"0559", "333333", hoursAgo(1)},
          {"0544", "444444", hoursAgo(1)}},
         {QStringLiteral("111111")},
         {QStringLiteral("333333"), QStringLiteral("222222")}},
        {"a record counts by its newest message",
         {{"0543", "111111", hoursAgo(5)},
          {"0543", "222222", hoursAgo(4)},
          {"0543", "111111", hoursAgo(1)}},
         {QStringLiteral("111111"), QStringLiteral("222222")},
         {}},
        {"a number under two codes is offered once",
         {{"0555", "222222", hoursAgo(3)},
          {"0550", "333333", hoursAgo(2)},
          {"0550", "222222", hoursAgo(1)}},
         {},
         {QStringLiteral("222222"), QStringLiteral("333333")}},
        {"dates that do not read back follow, in file order",
         {{"0543", "111111", 0},
          {"0543", "222222", hoursAgo(9)},
          {"0543", "333333", 0},
          {"0543", "444444", hoursAgo(1)}},
         {QStringLiteral("444444"), QStringLiteral("222222"), QStringLiteral("111111"),
          QStringLiteral("333333")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory for each case, since HistoryFile appends and records of one case would
        // otherwise show up in the next.
        textrel::test::TempDir dir;
        textrel::HistoryFile history(dir / "SmsLog.dat");
        for (const Sent& sent : c.history) {
            record(history, sent);
        }
        const auto records = history.Load();
        EXPECT_EQ(offered(records, kFonex), c.fonex);
        EXPECT_EQ(offered(records, kMegacom), c.megacom);
    }
}

TEST(RecentNumbers, ANumberWhoseSlotsOverflowedIsOfferedOnce) {
    textrel::test::TempDir dir;
    textrel::HistoryFile history(dir / "SmsLog.dat");
    // The 51st opens a second record, whose message is the number's newest.
    for (int i = 0; i < 51; ++i) {
        // i runs from 0 to 50, so the messages go from 60 hours ago to 10, oldest first, and the
        // last one is the one that no longer fits the first record.
        record(history, {"0543", "111111", hoursAgo(60 - i)});
    }
    // At 30 hours ago this falls between the other number's messages; 111111 still comes first by
    // its newest, sent 10 hours ago.
    record(history, {"0543", "222222", hoursAgo(30)});
    const auto records = history.Load();
    // Makes sure the overflow took place: the number really stands in two records, without which
    // the single offer below would prove nothing.
    ASSERT_EQ(records[1].number(), "111111");
    EXPECT_EQ(offered(records, kFonex),
              (QStringList{QStringLiteral("111111"), QStringLiteral("222222")}));
}

class NumberCompletion : public ::testing::Test {
protected:
    // Not SetUp, because each test chooses its history and some open several windows in turn. A
    // further call adds its messages to the same file and replaces the window; the new one is
    // built before the old one is destroyed. form() may be used only after the first call.
    void open(const std::vector<Sent>& sent = {}) {
        textrel::HistoryFile history(m_dir / "SmsLog.dat");
        for (const Sent& s : sent) {
            record(history, s);
        }
        textrel::ui::MainWindowOptions options;
        options.hosts = {{"127.0.0.1", m_server.port()}, {"127.0.0.1", m_server.port()}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        options.limits = {1000ms, 2000ms};
        options.clock = textrel::WallClock::fixedAt(kNow);
        m_form = std::make_unique<TForm1>(std::move(options));
        m_form->show();
        // Keyboard focus belongs to the active window, so without this the setFocus() calls in the
        // tests might not bring the fields their focus events.
        QApplication::setActiveWindow(m_form.get());
    }

    TForm1& form() { return *m_form; }

    // Types into a number field the way a user does, the field focused.
    void typeNumber(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        typeText(edit, text);
        // Lets events still waiting in the queue be handled before a test looks at the list.
        QApplication::processEvents();
    }

    // The entries the open list shows, top first; empty when it is closed.
    static QStringList shown(QCompleter* completer) {
        QStringList entries;
        if (!completer->popup()->isVisible()) {
            return entries;
        }
        // The popup's own model holds the rows left after matching, in the order displayed,
        // whereas numbers() gives the list regardless of what is typed.
        const QAbstractItemModel* model = completer->popup()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            entries.append(model->index(row, 0).data().toString());
        }
        return entries;
    }

    // The directory and the server last for the whole test, so history and requests add up over
    // repeated calls of open(), while the window is new each time.
    textrel::test::TempDir m_dir;
    LoopbackServer m_server{Reply::answer(kOk)};
    std::unique_ptr<TForm1> m_form;
};

// Oldest first, the reverse of the order expected in the lists. 555000 is the newest under 0543
// but does not begin with "12", so it shows whether the typed digits filter the list.
const std::vector<Sent> kHistory = {
    {"0543", "123456", hoursAgo(5)}, {"0555", "123999", hoursAgo(4)},
    {"0543", "124000", hoursAgo(3)}, {"0543", "555000", hoursAgo(2)},
    {"0551", "129000", hoursAgo(1)},
};

TEST_F(NumberCompletion, EachPageOffersItsOperatorsNumbersNewestFirst) {
    open(kHistory);
    typeNumber(form().Edit1, QStringLiteral("12"));
    EXPECT_EQ(shown(form().numbers(textrel::GatewayKind::Fonex)),
              (QStringList{QStringLiteral("124000"), QStringLiteral("123456")}));

    form().PageControl1->setCurrentIndex(1);
    typeNumber(form().Edit2, QStringLiteral("12"));
    EXPECT_EQ(shown(form().numbers(textrel::GatewayKind::Megacom)),
              (QStringList{QStringLiteral("129000"), QStringLiteral("123999")}));
}

// Start-up makes no list and reads no history for them: the first focus or
// key in either number field does, so a history written after the start is
// offered.
TEST_F(NumberCompletion, TheListsAreMadeAtTheFirstFocusOrKeyInANumberField) {
    struct Case {
        const char* name;
        void (*first)(TForm1& form);
    };
    const Case cases[] = {
        {"focus on the FONEX number", [](TForm1& form) { form.Edit1->setFocus(); }},
        {"focus on the MEGACOM number",
         [](TForm1& form) {
             form.PageControl1->setCurrentIndex(1);
             form.Edit2->setFocus();
         }},
        {"a key in the FONEX number", [](TForm1& form) { QTest::keyClick(form.Edit1, '7'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_dir / "SmsLog.dat");
        open();
        form().Memo1->setFocus();
        EXPECT_EQ(form().Edit1->completer(), nullptr);
        EXPECT_EQ(form().Edit2->completer(), nullptr);
        textrel::HistoryFile history(m_dir / "SmsLog.dat");
        for (const Sent& s : kHistory) {
            record(history, s);
        }
        c.first(form());
        QApplication::processEvents();
        ASSERT_NE(form().Edit1->completer(), nullptr);
        ASSERT_NE(form().Edit2->completer(), nullptr);
        EXPECT_EQ(form().Edit1->completer(), form().numbers(textrel::GatewayKind::Fonex));
        EXPECT_EQ(form().numbers(textrel::GatewayKind::Fonex)->numbers(),
                  (QStringList{QStringLiteral("555000"), QStringLiteral("124000"),
                               QStringLiteral("123456")}));
        EXPECT_EQ(form().numbers(textrel::GatewayKind::Megacom)->numbers(),
                  (QStringList{QStringLiteral("129000"), QStringLiteral("123999")}));
    }
}

TEST_F(NumberCompletion, DownAndEnterTakeOneAndACompleteNumberClosesTheList) {
    open(kHistory);
    typeNumber(form().Edit1, QStringLiteral("12"));
    QWidget* list = form().numbers(textrel::GatewayKind::Fonex)->popup();
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(form().Edit1->text(), QStringLiteral("124000"));
    EXPECT_FALSE(list->isVisible());

    // Typed out to six characters, the list closes even on a number it holds.
    form().Edit1->clear();
    typeNumber(form().Edit1, QStringLiteral("12345"));
    EXPECT_TRUE(list->isVisible());
    typeNumber(form().Edit1, QStringLiteral("6"));
    EXPECT_FALSE(list->isVisible());
}

TEST_F(NumberCompletion, NoHistoryOffersNothingSilently) {
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& history);
    };
    const Case cases[] = {
        {"missing", [](const std::filesystem::path&) {}},
        {"a folder in its place",
         [](const std::filesystem::path& history) { std::filesystem::create_directory(history); }},
        {"short", [](const std::filesystem::path& history) {
             textrel::test::writeBytes(history, std::string(100, '\x06'));
         }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_dir / "SmsLog.dat");
        c.make(m_dir / "SmsLog.dat");
        MessageBoxAnswerer boxes;
        open();
        typeNumber(form().Edit1, QStringLiteral("1"));
        EXPECT_TRUE(form().numbers(textrel::GatewayKind::Fonex)->numbers().isEmpty());
        EXPECT_FALSE(form().numbers(textrel::GatewayKind::Fonex)->popup()->isVisible());
        EXPECT_TRUE(boxes.texts().isEmpty());
    }
}

// With the list open, Ctrl+Enter sends at once, once. A click on the button
// goes to the list's grab first, as only a real X server shows: that case is
// in test_number_list_clicks.
TEST_F(NumberCompletion, CtrlEnterWhileTheListShowsSendsAtOnce) {
    open(kHistory);
    typeText(form().Memo1, QStringLiteral("hi"));
    typeNumber(form().Edit1, QStringLiteral("12"));
    QWidget* list = form().numbers(textrel::GatewayKind::Fonex)->popup();
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(list, Qt::Key_Down);  // the field shows the entry, the list stays
    ASSERT_EQ(form().Edit1->text(), QStringLiteral("124000"));
    ASSERT_TRUE(list->isVisible());

    MessageBoxAnswerer boxes;
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Cообщение отправлено!")});
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_TRUE(m_server.request(0).ends_with("dest=124000&smsbody=hi"));
    EXPECT_TRUE(form().Memo1->toPlainText().isEmpty());
}

TEST_F(NumberCompletion, ARecordedSendIsOfferedNext) {
    open(kHistory);
    form().Edit1->setText(QStringLiteral("987654"));
    typeText(form().Memo1, QStringLiteral("hi"));
    MessageBoxAnswerer boxes;
    QTest::mouseClick(form().Button1, Qt::LeftButton);
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Cообщение отправлено!")});
    EXPECT_EQ(form().numbers(textrel::GatewayKind::Fonex)->numbers().value(0),
              QStringLiteral("987654"));
    EXPECT_FALSE(form()
                     .numbers(textrel::GatewayKind::Megacom)
                     ->numbers()
                     .contains(QStringLiteral("987654")));
}

// The contacts of the field's operator come after the history's numbers,
// which keep their order; a contact whose number the history holds names it.
TEST_F(NumberCompletion, ContactsAreOfferedByDigitsAndByAnyWordOfTheName) {
    open(kHistory);
    form().Edit1->setFocus();
    QApplication::processEvents();
    form()
        .numbers(textrel::GatewayKind::Fonex)
        ->setContacts({{QStringLiteral("Иван Петров"), QStringLiteral("123777"), {}},
                       {QStringLiteral("Алёна Ким"), QStringLiteral("124000"), {}},
                       {QStringLiteral("Пётр"), QStringLiteral("555111"), {}}});
    struct Case {
        const char* typed;
        QStringList offered;
    };
    const Case cases[] = {
        {"12",
         {QStringLiteral("124000  Алёна Ким"), QStringLiteral("123456"),
          QStringLiteral("123777  Иван Петров")}},
        {"пе", {QStringLiteral("123777  Иван Петров"), QStringLiteral("555111  Пётр")}},
        {"ПЁ", {QStringLiteral("123777  Иван Петров"), QStringLiteral("555111  Пётр")}},
        {"алена", {QStringLiteral("124000  Алёна Ким")}},
        {"иван п", {QStringLiteral("123777  Иван Петров")}},
        {"ван", {}},  // a word is matched from its start
        {"Александр", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        form().Edit1->clear();
        typeNumber(form().Edit1, QString::fromUtf8(c.typed));
        EXPECT_EQ(shown(form().numbers(textrel::GatewayKind::Fonex)), c.offered);
    }
    // A name goes on past six letters; picking it puts the digits in.
    form().Edit1->clear();
    typeNumber(form().Edit1, QStringLiteral("иван петр"));
    QWidget* list = form().numbers(textrel::GatewayKind::Fonex)->popup();
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(form().Edit1->text(), QStringLiteral("123777"));
}

TEST_F(NumberCompletion, PickingAMegacomContactSetsItsCode) {
    open(kHistory);
    form().PageControl1->setCurrentIndex(1);
    form().Edit2->setFocus();
    QApplication::processEvents();
    form()
        .numbers(textrel::GatewayKind::Megacom)
        ->setContacts({{QStringLiteral("Оля"), QStringLiteral("654321"), QStringLiteral("551")}});
    typeNumber(form().Edit2, QStringLiteral("оля"));
    EXPECT_EQ(shown(form().numbers(textrel::GatewayKind::Megacom)),
              QStringList{QStringLiteral("551 654321  Оля")});
    QWidget* list = form().numbers(textrel::GatewayKind::Megacom)->popup();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(form().Edit2->text(), QStringLiteral("654321"));
    EXPECT_EQ(form().ComboBox1->currentText(), QStringLiteral("551"));
    EXPECT_EQ(form().codeNumber(), "3");
    // The history's six digits still come first, and leave the code alone.
    form().Edit2->clear();
    typeNumber(form().Edit2, QStringLiteral("12"));
    EXPECT_EQ(shown(form().numbers(textrel::GatewayKind::Megacom)),
              (QStringList{QStringLiteral("129000"), QStringLiteral("123999")}));
}

// Two people of one number (an office line): the list offers each of them
// at the history's number, and the one picked is the one the send's box
// names.
TEST_F(NumberCompletion, TwoPeopleOfOneNumberAreBothOfferedAndThePickedOneIsNamed) {
    textrel::AddressBook book(m_dir / "contacts.vcf");
    book.add(textrel::makeContact("Иван Петров", "+996 543 123456"));
    book.add(textrel::makeContact("Мария Петрова", "0543123456"));
    book.add(textrel::makeContact("Мария Петрова", "0543 777000"));
    open(kHistory);
    typeNumber(form().Edit1, QStringLiteral("12"));
    EXPECT_EQ(shown(form().numbers(textrel::GatewayKind::Fonex)),
              (QStringList{QStringLiteral("124000"), QStringLiteral("123456  Иван Петров"),
                           QStringLiteral("123456  Мария Петрова")}));
    form().Edit1->clear();
    typeNumber(form().Edit1, QStringLiteral("мар"));
    EXPECT_EQ(shown(form().numbers(textrel::GatewayKind::Fonex)),
              (QStringList{QStringLiteral("123456  Мария Петрова"),
                           QStringLiteral("777000  Мария Петрова")}));
    QWidget* list = form().numbers(textrel::GatewayKind::Fonex)->popup();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(form().Edit1->text(), QStringLiteral("123456"));
    EXPECT_TRUE(form().Edit1->toolTip().startsWith(QStringLiteral("Контакт: Мария Петрова\n")))
        << form().Edit1->toolTip().toStdString();

    typeText(form().Memo1, QStringLiteral("hi"));
    {
        MessageBoxAnswerer boxes;
        QTest::mouseClick(form().Button1, Qt::LeftButton);
        EXPECT_EQ(boxes.details(), QStringList{QStringLiteral("Кому: Мария Петрова")});
    }
    // Typed again, not picked: the number names both.
    form().Edit1->setText(QStringLiteral("124000"));
    form().Edit1->setText(QStringLiteral("123456"));
    EXPECT_TRUE(
        form().Edit1->toolTip().startsWith(QStringLiteral("Контакт: Иван Петров, Мария Петрова\n")))
        << form().Edit1->toolTip().toStdString();
}

// A book another program wrote, without the readings this program keeps, of
// FONEX numbers 300000 and on, named «Абонент 0», «Абонент 1», ….
std::string bookOfSubscribers(int cards) {
    std::string text;
    for (int i = 0; i < cards; ++i) {
        text += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Абонент " + std::to_string(i) + "\r\nTEL:0543 " +
                std::to_string(300000 + i) + "\r\nEND:VCARD\r\n";
    }
    return text;
}

// A large book is read off the window's thread: from the first focus the
// window is busy, not frozen, and takes keys; a send made meanwhile waits for
// the book and names its contact; once read, the lists offer the book.
TEST_F(NumberCompletion, ALargeBookIsReadWhileTheWindowGoesOn) {
    const std::string book = bookOfSubscribers(3000);
    ASSERT_GT(book.size(), textrel::ui::ContactCache::kReadHereUpTo);
    textrel::test::writeBytes(m_dir / "contacts.vcf", book);
    open(kHistory);
    typeText(form().Memo1, QStringLiteral("hi"));
    form().Edit1->setFocus();
    // Nothing the reading gives can have come yet: that needs an event.
    ASSERT_TRUE(form().contactsBeingRead());
    EXPECT_EQ(form().cursor().shape(), Qt::BusyCursor);
    typeText(form().Edit1, QStringLiteral("абонент 2999"));
    EXPECT_EQ(form().Edit1->text(), QStringLiteral("абонент 2999"));
    ASSERT_TRUE(form().contactsBeingRead());
    {
        MessageBoxAnswerer boxes;
        QTest::mouseClick(form().Button1, Qt::LeftButton);
        EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Cообщение отправлено!")});
        EXPECT_EQ(boxes.details(), QStringList{QStringLiteral("Кому: Абонент 2999")});
    }
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_TRUE(m_server.request(0).ends_with("dest=302999&smsbody=hi"));
    EXPECT_FALSE(form().contactsBeingRead());
    EXPECT_EQ(form().cursor().shape(), Qt::ArrowCursor);

    form().Edit1->clear();
    typeNumber(form().Edit1, QStringLiteral("абонент 1234"));
    EXPECT_EQ(shown(form().numbers(textrel::GatewayKind::Fonex)),
              QStringList{QStringLiteral("301234  Абонент 1234")});
    form().Edit1->clear();
    typeNumber(form().Edit1, QStringLiteral("3029"));
    EXPECT_EQ(shown(form().numbers(textrel::GatewayKind::Fonex)).size(), 100);
}

}  // namespace
