#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/files/history_file.h"
#include "tests/gui/gui_support.h"
#include "tests/support/file_support.h"
#include "ui/Unit4.h"
#include "ui/contact_cache.h"
#include "ui/qt_text.h"

namespace {

using textrel::ui::toCp1251;

class HistoryWindowTest : public testing::Test {
protected:
    HistoryWindowTest() : m_history(m_dir / "SmsLog.dat"), m_form(m_history) {}

    void append(const QString& prefix, const QString& number, const QString& message,
                const QString& date, const QString& time) {
        m_history.Append(toCp1251(prefix), toCp1251(number), toCp1251(message), toCp1251(date),
                         toCp1251(time));
    }

    QStringList listed() const {
        QStringList entries;
        for (int i = 0; i < m_form.ListBox1->count(); ++i) {
            entries.append(m_form.ListBox1->item(i)->text());
        }
        return entries;
    }

    // An empty pane gives a list of one empty string, not an empty list, so tests for emptiness
    // look at toPlainText() itself. A line break after the last separator would show up here as an
    // extra empty entry.
    QStringList paneLines() const { return m_form.Memo1->toPlainText().split(QLatin1Char('\n')); }

    // The row must exist and the form must have been shown, so that the item has a place on
    // screen. visualItemRect() answers in viewport coordinates, which is why the click goes to the
    // viewport and not to the list widget.
    void clickEntry(int row) {
        QListWidget* list = m_form.ListBox1;
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    // Declaration order matters: the history path is built from m_dir, and the form is constructed
    // with m_history. Destruction runs the other way, so the form goes first and the directory
    // last.
    textrel::test::TempDir m_dir;
    textrel::HistoryFile m_history;
    TForm4 m_form;
};

TEST_F(HistoryWindowTest, LaysOutTheControlsWhereTheFormPutsThem) {
    m_form.show();
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("История переписок"));
    EXPECT_EQ(m_form.pos(), QPoint(410, 422));
    EXPECT_EQ(m_form.font().pointSize(), 8);
    EXPECT_EQ(m_form.minimumSize(), m_form.maximumSize()) << "the border is fixed";
    EXPECT_FALSE(m_form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(m_form.windowFlags() & Qt::WindowMinimizeButtonHint);

    // The client area lies below the menu bar.
    QWidget* client = m_form.GroupBox1->parentWidget();
    EXPECT_EQ(client->size(), QSize(457, 390));
    EXPECT_EQ(client->y(), m_form.MainMenu1->height());
    EXPECT_EQ(m_form.height(), m_form.MainMenu1->height() + 390);

    // Positions are relative to each control's parent, so Bevel1 and Bevel2 can share (8, 16). The
    // numbers interlock: ListBox1 sits 8 pixels inside Bevel1 on every side, as 8 + 8 = 16 and 153
    // - 16 = 137, and the status bar ends at 371 + 19 = 390, the client height.
    const struct {
        const char* name;
        QRect geometry;
    } placed[] = {
        {"GroupBox1", QRect(8, 8, 169, 361)},   {"Bevel1", QRect(8, 16, 153, 337)},
        {"ListBox1", QRect(16, 24, 137, 321)},  {"GroupBox2", QRect(184, 8, 265, 361)},
        {"Bevel2", QRect(8, 16, 249, 337)},     {"Memo1", QRect(16, 24, 233, 321)},
        {"StatusBar1", QRect(0, 371, 457, 19)},
    };
    for (const auto& control : placed) {
        SCOPED_TRACE(control.name);
        auto* widget = m_form.findChild<QWidget*>(QString::fromLatin1(control.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), control.geometry);
    }
    EXPECT_EQ(m_form.GroupBox1->title(), QStringLiteral("Абоненты..."));
    EXPECT_EQ(m_form.GroupBox2->title(), QStringLiteral("Сообщения:"));
    EXPECT_EQ(m_form.ListBox1->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(m_form.Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(m_form.Memo1->isReadOnly());

    EXPECT_EQ(m_form.StatusBar1Panel0->text(), QStringLiteral("История заполнена на:"));
    EXPECT_EQ(m_form.StatusBar1Panel0->width(), 150);
    EXPECT_TRUE(m_form.StatusBar1Panel1->text().isEmpty());
    EXPECT_EQ(m_form.StatusBar1Panel1->width(), 50);
    EXPECT_EQ(m_form.StatusBar1Panel2->text(), QStringLiteral("   --=Quillowind=--"));

    // Both commands sit on the bar itself, not in a drop-down.
    EXPECT_EQ(m_form.MainMenu1->actions(), (QList<QAction*>{m_form.N1, m_form.N2}));
    EXPECT_EQ(m_form.N1->text(), QStringLiteral("Обновить"));
    EXPECT_EQ(m_form.N2->text(), QStringLiteral("Очистить"));
    EXPECT_EQ(m_form.N1->menu(), nullptr);
    EXPECT_EQ(m_form.N2->menu(), nullptr);
}

TEST_F(HistoryWindowTest, ReloadWithoutAFileListsNobody) {
    m_form.N1->trigger();
    EXPECT_EQ(m_form.ListBox1->count(), 0);
    // The panel is blank until the first reload, so 0% shows that the reload ran and found
    // nothing.
    EXPECT_EQ(m_form.StatusBar1Panel1->text(), QStringLiteral("0%"));
}

TEST_F(HistoryWindowTest, ShowsEachMessageOfTheClickedSubscriberInThreeLines) {
    append(QStringLiteral("0543"), QStringLiteral("123456"), QStringLiteral("Привет"),
           QStringLiteral("19.06.2009"), QStringLiteral("21:05:07"));
    append(QStringLiteral("0555"), QStringLiteral("654321"), QStringLiteral("other"),
           QStringLiteral("19.06.2009"), QStringLiteral("21:06:00"));
    append(QStringLiteral("0543"), QStringLiteral("123456"), QStringLiteral("второе"),
           QStringLiteral("20.06.2009"), QStringLiteral("08:00:01"));
    append(QStringLiteral("0543"), QStringLiteral("123456"), QStringLiteral("третье"),
           QStringLiteral("21.06.2009"), QStringLiteral("23:59:59"));

    m_form.show();
    m_form.N1->trigger();
    EXPECT_EQ(listed(),
              (QStringList{QStringLiteral("0543 123456"), QStringLiteral("0555 654321")}));
    // The figure goes with the rows of the list here, not with the messages: four messages from
    // two subscribers give 2%.
    EXPECT_EQ(m_form.StatusBar1Panel1->text(), QStringLiteral("2%"));

    clickEntry(0);
    EXPECT_EQ(paneLines(), (QStringList{
                               QStringLiteral("Дата:19.06.2009 Время:21:05:07"),
                               QStringLiteral("Привет"),
                               QStringLiteral("=================="),
                               QStringLiteral("Дата:20.06.2009 Время:08:00:01"),
                               QStringLiteral("второе"),
                               QStringLiteral("=================="),
                               QStringLiteral("Дата:21.06.2009 Время:23:59:59"),
                               QStringLiteral("третье"),
                               QStringLiteral("=================="),
                           }));

    // Moving the selection with the keyboard shows the other subscriber.
    m_form.ListBox1->setFocus();
    QTest::keyClick(m_form.ListBox1, Qt::Key_Down);
    EXPECT_EQ(paneLines(),
              (QStringList{QStringLiteral("Дата:19.06.2009 Время:21:06:00"),
                           QStringLiteral("other"), QStringLiteral("==================")}));
}

TEST_F(HistoryWindowTest, AStoredLineBreakSpreadsTheMessageOverTwoLines) {
    // The pane shows the stored CR LF as one line break, so the message takes two lines and the
    // whole entry four instead of three.
    append(QStringLiteral("0543"), QStringLiteral("123456"), QStringLiteral("да\r\nнет"),
           QStringLiteral("19.06.2009"), QStringLiteral("21:05:07"));
    m_form.show();
    m_form.N1->trigger();
    clickEntry(0);
    EXPECT_EQ(paneLines(),
              (QStringList{QStringLiteral("Дата:19.06.2009 Время:21:05:07"), QStringLiteral("да"),
                           QStringLiteral("нет"), QStringLiteral("==================")}));
}

// A history cut 38 bytes into record 1 (at 7200 bytes) holds that record's
// first message whole; its date was lost, and the window says so.
TEST_F(HistoryWindowTest, AMessageWhoseDateWasCutOffIsShownWithTheDateUnknown) {
    append(QStringLiteral("0543"), QStringLiteral("123456"), QStringLiteral("один"),
           QStringLiteral("19.06.2009"), QStringLiteral("21:05:07"));
    append(QStringLiteral("0555"), QStringLiteral("654321"), QStringLiteral("привет"),
           QStringLiteral("20.06.2009"), QStringLiteral("08:00:01"));
    std::filesystem::resize_file(m_history.path(), 7200);
    m_form.show();
    m_form.N1->trigger();
    EXPECT_EQ(listed(),
              (QStringList{QStringLiteral("0543 123456"), QStringLiteral("0555 654321")}));
    clickEntry(1);
    EXPECT_EQ(paneLines(),
              (QStringList{QStringLiteral("Дата:дата неизвестна Время:"), QStringLiteral("привет"),
                           QStringLiteral("==================")}));
    clickEntry(0);
    EXPECT_EQ(paneLines(),
              (QStringList{QStringLiteral("Дата:19.06.2009 Время:21:05:07"), QStringLiteral("один"),
                           QStringLiteral("==================")}));
}

// One list row holds 50 messages. The first 50 of the 52 fill row 0; messages 51 and 52 open a new
// row for the same number, which comes after 0555 777777 because that one was added right after
// message 1.
TEST_F(HistoryWindowTest, ANumberThatFilledItsSlotsIsListedTwice) {
    for (int i = 1; i <= 52; ++i) {
        append(QStringLiteral("0543"), QStringLiteral("123456"),
               QStringLiteral("message %1").arg(i), QStringLiteral("01.07.2009"),
               QStringLiteral("10:00:%1").arg(i % 60, 2, 10, QLatin1Char('0')));
        if (i == 1) {
            append(QStringLiteral("0555"), QStringLiteral("777777"), QStringLiteral("between"),
                   QStringLiteral("01.07.2009"), QStringLiteral("10:00:00"));
        }
    }
    m_form.show();
    m_form.N1->trigger();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("0543 123456"), QStringLiteral("0555 777777"),
                                     QStringLiteral("0543 123456")}));
    EXPECT_EQ(m_form.StatusBar1Panel1->text(), QStringLiteral("3%"));

    clickEntry(0);
    const QStringList first = paneLines();
    // 50 messages of three lines make 150. The text of message n is at index 3 * (n - 1) + 1,
    // which puts message 50 at 148; the size is asserted first because indexing past the end is
    // not allowed.
    ASSERT_EQ(first.size(), 150);
    EXPECT_EQ(first[1], QStringLiteral("message 1"));
    EXPECT_EQ(first[148], QStringLiteral("message 50"));

    // Rows 0 and 2 carry the same text, so the pane has to go by the row and not look the number
    // up again.
    clickEntry(2);
    EXPECT_EQ(paneLines(),
              (QStringList{QStringLiteral("Дата:01.07.2009 Время:10:00:51"),
                           QStringLiteral("message 51"), QStringLiteral("=================="),
                           QStringLiteral("Дата:01.07.2009 Время:10:00:52"),
                           QStringLiteral("message 52"), QStringLiteral("==================")}));
}

// MEGACOM 555 654321 and FONEX 654321 are two people: each is listed with its
// own messages and its own contact's name.
TEST_F(HistoryWindowTest, TheSameSixDigitsOfTwoOperatorsAreTwoSubscribers) {
    textrel::test::writeBytes(m_dir / "contacts.vcf",
                              "BEGIN:VCARD\r\nFN:Айгуль\r\nTEL:0555 654321\r\nEND:VCARD\r\n"
                              "BEGIN:VCARD\r\nFN:Бакыт\r\nTEL:0543 654321\r\nEND:VCARD\r\n");
    textrel::ui::ContactCache contacts(m_dir / "contacts.vcf");
    m_form.setContacts(&contacts);
    append(QStringLiteral("0555"), QStringLiteral("654321"), QStringLiteral("to megacom"),
           QStringLiteral("01.07.2009"), QStringLiteral("10:00:00"));
    append(QStringLiteral("0543"), QStringLiteral("654321"), QStringLiteral("to fonex"),
           QStringLiteral("01.07.2009"), QStringLiteral("10:00:01"));
    m_form.show();
    m_form.N1->trigger();
    ASSERT_EQ(listed(),
              (QStringList{QStringLiteral("0555 654321"), QStringLiteral("0543 654321")}));
    EXPECT_EQ(m_form.ListBox1->item(0)->toolTip(), QStringLiteral("Айгуль"));
    EXPECT_EQ(m_form.ListBox1->item(1)->toolTip(), QStringLiteral("Бакыт"));
    clickEntry(0);
    EXPECT_EQ(paneLines(),
              (QStringList{QStringLiteral("Дата:01.07.2009 Время:10:00:00"),
                           QStringLiteral("to megacom"), QStringLiteral("==================")}));
    clickEntry(1);
    EXPECT_EQ(paneLines(),
              (QStringList{QStringLiteral("Дата:01.07.2009 Время:10:00:01"),
                           QStringLiteral("to fonex"), QStringLiteral("==================")}));
}

TEST_F(HistoryWindowTest, ClearEmptiesListAndPaneAndKeepsThePercentage) {
    append(QStringLiteral("0543"), QStringLiteral("123456"), QStringLiteral("one"),
           QStringLiteral("19.06.2009"), QStringLiteral("21:05:07"));
    m_form.show();
    m_form.N1->trigger();
    clickEntry(0);
    ASSERT_FALSE(m_form.Memo1->toPlainText().isEmpty());

    m_form.N2->trigger();
    EXPECT_EQ(m_form.ListBox1->count(), 0);
    EXPECT_TRUE(m_form.Memo1->toPlainText().isEmpty());
    // Clearing leaves the old figure standing although the file is gone; the reload below brings
    // it to 0%.
    EXPECT_EQ(m_form.StatusBar1Panel1->text(), QStringLiteral("1%"));
    EXPECT_FALSE(std::filesystem::exists(m_history.path()));

    m_form.N1->trigger();
    EXPECT_EQ(m_form.StatusBar1Panel1->text(), QStringLiteral("0%"));
}

// Another copy of the program holds the lock while "Очистить" waits for it:
// the windows go on handling events, a second click does nothing, and the
// history goes once the lock is let go.
TEST_F(HistoryWindowTest, ClearWaitsForTheLockWithoutFreezing) {
    append(QStringLiteral("0543"), QStringLiteral("123456"), QStringLiteral("one"),
           QStringLiteral("19.06.2009"), QStringLiteral("21:05:07"));
    const std::filesystem::path lockPath = m_dir / "SmsLog.dat.lock";
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // A flock() lock belongs to the open file description, so this separate open() conflicts with
    // any other one of the same file, even inside one process, and can play the other copy.
    // LOCK_NB makes a lock already held fail the test at once instead of hanging it.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    m_form.show();

    int ticksWhileHeld = 0;
    QTimer ticker;
    // Counts only until the lock is let go, when lock becomes -1. At 5 ms a tick, 300 ms leave
    // room for about 60, so asking for more than 10 tolerates a slow machine.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhileHeld += lock >= 0 ? 1 : 0; });
    ticker.start(5);
    bool busyWhileHeld = false;
    bool stillThereWhileHeld = false;
    // Runs from the event loop that turns inside the N2->trigger() below. If the wait blocked that
    // loop, this timer could not fire and the lock would stay held meanwhile.
    QTimer::singleShot(300, [&] {
        busyWhileHeld = QApplication::overrideCursor() != nullptr &&
                        QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        m_form.N2->trigger();  // does nothing while the first waits
        stillThereWhileHeld = std::filesystem::exists(m_history.path());
        ::close(lock);
        lock = -1;
    });
    // Returns only after the wait is over, so the checks that follow see the final state, and the
    // locals captured by reference above are still alive when the timers fire.
    m_form.N2->trigger();

    EXPECT_TRUE(busyWhileHeld);
    EXPECT_TRUE(stillThereWhileHeld);
    EXPECT_GT(ticksWhileHeld, 10);
    EXPECT_FALSE(std::filesystem::exists(m_history.path()));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A history that another user put in a shared folder is neither listed, as
// if it were the user's, nor deleted: each command's box names it and says
// what to do.
TEST_F(HistoryWindowTest, AnotherUsersHistoryIsNeitherListedNorClearedAndABoxSaysWhy) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's file takes root to make";
    }
    append(QStringLiteral("0543"), QStringLiteral("123456"), QStringLiteral("theirs"),
           QStringLiteral("19.06.2009"), QStringLiteral("21:05:07"));
    std::filesystem::remove(m_dir / "SmsLog.dat.lock");
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 01777), 0);
    ASSERT_EQ(
        ::chown(m_history.path().c_str(), textrel::test::kOtherUser, textrel::test::kOtherGroup),
        0);
    ASSERT_EQ(::chmod(m_history.path().c_str(), 0666), 0);
    const std::string before = textrel::test::readBytes(m_history.path());
    m_form.show();

    for (QAction* command : {m_form.N1, m_form.N2}) {
        SCOPED_TRACE(command->text().toStdString());
        MessageBoxAnswerer boxes;
        command->trigger();
        ASSERT_EQ(boxes.texts().size(), 1);
        EXPECT_TRUE(
            boxes.texts()[0].contains(QStringLiteral("такой файл мог подложить кто угодно")))
            << boxes.texts()[0].toStdString();
        EXPECT_TRUE(boxes.texts()[0].contains(QString::fromStdString(m_history.path().string())));
        EXPECT_EQ(m_form.ListBox1->count(), 0);
        EXPECT_TRUE(textrel::test::readBytes(m_history.path()) == before);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(m_dir.listing(), "SmsLog.dat");
}

TEST_F(HistoryWindowTest, KeepsItsListBetweenShowingsUntilReloaded) {
    append(QStringLiteral("0543"), QStringLiteral("123456"), QStringLiteral("one"),
           QStringLiteral("19.06.2009"), QStringLiteral("21:05:07"));
    m_form.show();
    m_form.N1->trigger();
    clickEntry(0);
    const QString pane = m_form.Memo1->toPlainText();
    m_form.close();
    EXPECT_FALSE(m_form.isVisible());

    // Added while the form is hidden, so that a reload on showing it again would be noticed.
    append(QStringLiteral("0555"), QStringLiteral("654321"), QStringLiteral("two"),
           QStringLiteral("19.06.2009"), QStringLiteral("21:06:00"));
    m_form.show();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("0543 123456")});
    EXPECT_EQ(m_form.Memo1->toPlainText(), pane);
    EXPECT_EQ(m_form.StatusBar1Panel1->text(), QStringLiteral("1%"));

    m_form.N1->trigger();
    EXPECT_EQ(listed().size(), 2);
}

}  // namespace
