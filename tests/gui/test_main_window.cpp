#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <array>
#include <memory>
#include <string>

#include "core/settings/proxy_settings.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/widget_testing.h"
#include "tests/support/file_support.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/message_field.h"

namespace {

using textrel::ui::MessageField;

class MainWindow : public ::testing::Test {
protected:
    MainWindow() {
        textrel::ui::MainWindowOptions options;
        // Loopback hosts keep a stray send on this machine.
        options.hosts = {{"127.0.0.1", 9}, {"127.0.0.1", 9}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        m_form = std::make_unique<TForm1>(std::move(options));
        m_form->show();
    }

    TForm1& form() { return *m_form; }
    QString panel1() const { return m_form->StatusBar1Panel1->text(); }

    // Declared before m_form so that the directory outlives the form that was given paths in it.
    textrel::test::TempDir m_dir;
    std::unique_ptr<TForm1> m_form;
};

TEST_F(MainWindow, StartsOnTheFirstPageWithEmptyFields) {
    EXPECT_EQ(form().windowTitle(), QStringLiteral("Textrel v1.3"));
    EXPECT_EQ(form().PageControl1->currentIndex(), 0);
    EXPECT_EQ(form().PageControl1->tabText(0), QStringLiteral("FONEX"));
    EXPECT_EQ(form().PageControl1->tabText(1), QStringLiteral("MEGACOM"));
    EXPECT_TRUE(form().Edit1->text().isEmpty());
    EXPECT_TRUE(form().Edit2->text().isEmpty());
    EXPECT_TRUE(form().Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(form().Memo2->toPlainText().isEmpty());
    EXPECT_EQ(form().Button1->text(), QStringLiteral("Отправить"));
    EXPECT_EQ(form().Button2->text(), QStringLiteral("Отправить"));
    // The prompt is bare text in the edit part with no entry chosen, hence index -1. codeNumber()
    // starts out empty, which differs from the "0" that an unknown code gives once something has
    // been typed.
    EXPECT_EQ(form().ComboBox1->currentText(), QStringLiteral("Код"));
    EXPECT_EQ(form().ComboBox1->currentIndex(), -1);
    EXPECT_EQ(form().ComboBox1->count(), 10);
    EXPECT_EQ(form().ComboBox1->itemText(0), QStringLiteral("555"));
    EXPECT_EQ(form().ComboBox1->itemText(9), QStringLiteral("559"));
    EXPECT_TRUE(form().codeNumber().empty());
    EXPECT_EQ(form().StatusBar1Panel0->text(), QStringLiteral("Кол-во сим."));
    EXPECT_TRUE(panel1().isEmpty());
    EXPECT_EQ(form().StatusBar1Panel2->text(), QStringLiteral("--=Quillowind=--"));
    EXPECT_FALSE(form().CheckBox1->isChecked());
    EXPECT_EQ(form().CheckBox1->text(), QStringLiteral("Использовать Proxy"));
    EXPECT_TRUE(form().Label1->text().isEmpty());
    EXPECT_TRUE(form().httpClient().proxy().ProxyServer.empty());
}

TEST_F(MainWindow, ControlsSitWhereTheLayoutPutsThem) {
    struct Place {
        const char* name;
        QRect geometry;
    };
    // Each rectangle is relative to the control's parent, so Edit1 and ComboBox1 share (16, 16) in
    // different panels. The 15 must follow the number of rows: with fewer rows the last entries
    // would have a null name, and findChild() without a name takes the first child of the type it
    // meets.
    const std::array<Place, 15> places{{
        {"CheckBox1", {16, 8, 129, 17}},
        {"PageControl1", {8, 32, 281, 217}},
        {"Panel1", {8, 8, 257, 177}},
        {"Bevel1", {8, 8, 241, 33}},
        {"Bevel2", {8, 48, 241, 121}},
        {"Edit1", {16, 16, 129, 21}},
        {"Button1", {160, 13, 75, 25}},
        {"Memo1", {16, 56, 225, 113}},
        {"Panel2", {8, 8, 257, 177}},
        {"Bevel3", {8, 8, 241, 33}},
        {"Bevel4", {8, 48, 241, 121}},
        {"ComboBox1", {16, 16, 49, 21}},
        {"Edit2", {64, 16, 89, 21}},
        {"Button2", {160, 14, 75, 25}},
        {"Memo2", {16, 56, 225, 113}},
    }};
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        auto* widget = form().findChild<QWidget*>(QString::fromLatin1(place.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), place.geometry);
    }
    EXPECT_EQ(form().Label1->pos(), QPoint(160, 8));
    EXPECT_EQ(form().Label1->font().pointSize(), 9);
    EXPECT_EQ(form().Label1->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(form().font().pointSize(), 8);
    EXPECT_EQ(form().Edit1->parentWidget(), form().Panel1);
    EXPECT_EQ(form().Memo2->parentWidget(), form().Panel2);

    // The client area below the menu bar holds the pages and the status bar.
    const QWidget* client = form().centralWidget();
    EXPECT_EQ(client->width(), 300);
    // 260 for the pages plus 19 for the status bar make 279, and the bar starts 260 below the top
    // of the client area.
    EXPECT_EQ(client->height() + form().StatusBar1->height(), 279);
    EXPECT_EQ(form().StatusBar1->height(), 19);
    EXPECT_EQ(form().StatusBar1->y() - client->y(), 260);
    EXPECT_EQ(client->y(), form().MainMenu1->height());
    EXPECT_EQ(form().StatusBar1Panel0->width(), 100);
    EXPECT_EQ(form().StatusBar1Panel1->width(), 50);
    EXPECT_GE(form().StatusBar1Panel2->width(), 50);
    EXPECT_EQ(form().minimumSize(), form().maximumSize());
    EXPECT_EQ(form().frameGeometry().topLeft(), QPoint(419, 232));

    const Qt::WindowFlags flags = form().windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST_F(MainWindow, MenuHoldsItsItemsInOrder) {
    const QList<QAction*> bar = form().MainMenu1->actions();
    ASSERT_EQ(bar.size(), 2);
    EXPECT_EQ(bar[0]->text(), QStringLiteral("Файл"));
    EXPECT_EQ(bar[0]->menu(), form().N1);
    EXPECT_EQ(bar[1], form().N2);
    EXPECT_EQ(bar[1]->text(), QStringLiteral("О Программе"));

    // "Контакты…" stands after "История", "Рассылка…" after it; the others
    // keep their texts and order.
    const QList<QAction*> file = form().N1->actions();
    ASSERT_EQ(file.size(), 6);
    const std::array<QString, 6> texts{QStringLiteral("Прокси.."),  QStringLiteral("История"),
                                       QStringLiteral("Контакты…"), QStringLiteral("Рассылка…"),
                                       QStringLiteral("-------"),   QStringLiteral("Выход")};
    const std::array<QString, 6> names{QStringLiteral("N3"), QStringLiteral("N4"),
                                       QStringLiteral("N7"), QStringLiteral("N8"),
                                       QStringLiteral("N5"), QStringLiteral("N6")};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file[i]->text(), texts[i]);
        EXPECT_EQ(file[i]->objectName(), names[i]);
        EXPECT_EQ(file[i]->isEnabled(), i != 4);
    }
}

TEST_F(MainWindow, TabMovesFocusInTheLayoutsOrder) {
    // focusWidget() is null while no window of the program is active, so the test cannot start
    // without this.
    QApplication::setActiveWindow(&form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    // Puts the focus on PageControl1, then records where it is before each of six Tabs. Page 0 has
    // five stops, so the sixth entry is PageControl1 again; page 1 has six and ends on Memo2.
    // Leaving Memo1 this way also shows that the field passes Tab on instead of inserting it.
    const auto order = [&](int page) {
        form().PageControl1->setCurrentIndex(page);
        form().PageControl1->setFocus(Qt::TabFocusReason);
        QStringList visited;
        for (int i = 0; i < 6; ++i) {
            QWidget* focus = QApplication::focusWidget();
            // Qt's own parts (the pages' tab bar) stand for their control.
            while (focus != nullptr && (focus->objectName().isEmpty() ||
                                        focus->objectName().startsWith(QStringLiteral("qt_")))) {
                focus = focus->parentWidget();
            }
            visited.append(focus != nullptr ? focus->objectName() : QStringLiteral("none"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return visited.join(QLatin1Char(' '));
    };
    EXPECT_EQ(order(0), QStringLiteral("PageControl1 CheckBox1 Edit1 Button1 Memo1 PageControl1"));
    EXPECT_EQ(order(1), QStringLiteral("PageControl1 CheckBox1 ComboBox1 Edit2 Button2 Memo2"));
}

TEST_F(MainWindow, CounterFollowsTheFieldLastTypedIn) {
    typeText(form().Memo1, QStringLiteral("да\nнет"));
    EXPECT_EQ(form().Memo1->toPlainText(), QStringLiteral("да\nнет"));
    // Two letters, a line break counted as two and three letters: 2 + 2 + 3 = 7.
    EXPECT_EQ(panel1(), QStringLiteral("7"));

    typeText(form().Memo2, QStringLiteral("abc"));
    EXPECT_EQ(panel1(), QStringLiteral("3"));

    // Only a key release updates it.
    form().Memo1->clear();
    EXPECT_EQ(panel1(), QStringLiteral("3"));
    // Shift enters no text, yet its release brings the counter up to date.
    QTest::keyClick(form().Memo1, Qt::Key_Shift);
    EXPECT_EQ(panel1(), QStringLiteral("0"));
}

TEST_F(MainWindow, CounterShowsTheMessageOfTheTabThatShows) {
    typeText(form().Memo1, QStringLiteral("да\nнет"));
    ASSERT_EQ(panel1(), QStringLiteral("7"));
    form().PageControl1->setCurrentIndex(1);
    EXPECT_EQ(panel1(), QStringLiteral("0"));
    typeText(form().Memo2, QStringLiteral("abc"));
    EXPECT_EQ(panel1(), QStringLiteral("3"));
    QTest::keyClick(form().PageControl1->tabBar(), Qt::Key_Left);
    EXPECT_EQ(form().PageControl1->currentIndex(), 0);
    EXPECT_EQ(panel1(), QStringLiteral("7"));
}

TEST_F(MainWindow, MessageFieldRefusesTypingPastItsLimit) {
    struct Case {
        const char* name;
        QString before;
        QString typed;
        QString after;
    };
    const QString a119(119, QLatin1Char('a'));
    const QString a118(118, QLatin1Char('a'));
    // The limit is 120. From 119, b fits and c does not, and a line break would make 121. From
    // 118, a line break makes exactly 120 and leaves no room for x.
    const Case cases[] = {
        {"120th fits, 121st refused", a119, QStringLiteral("bc"), a119 + QLatin1Char('b')},
        {"a line break needs two", a119, QStringLiteral("\n"), a119},
        {"a line break as the last two", a118, QStringLiteral("\nx"), a118 + QLatin1Char('\n')},
        {"Cyrillic counts one each", a118, QStringLiteral("жжж"), a118 + QStringLiteral("жж")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form().Memo1->setPlainText(c.before);
        // setPlainText() leaves the cursor at the start, so it is moved for the typing to continue
        // the text.
        form().Memo1->moveCursor(QTextCursor::End);
        typeText(form().Memo1, c.typed);
        EXPECT_EQ(form().Memo1->toPlainText(), c.after);
        // length() counts a line break as two, so the third case has 119 characters but a length
        // of 120.
        EXPECT_LE(form().Memo1->length(), 120);
    }

    // Replacing a selection makes room.
    form().Memo2->setPlainText(QString(120, QLatin1Char('a')));
    form().Memo2->selectAll();
    typeText(form().Memo2, QStringLiteral("z"));
    EXPECT_EQ(form().Memo2->toPlainText(), QStringLiteral("z"));
}

TEST_F(MainWindow, MessageFieldCutsPastedAndDroppedText) {
    struct Case {
        const char* name;
        QString before;
        QString pasted;
        QString after;
    };
    const QString a100(100, QLatin1Char('a'));
    const QString b30(30, QLatin1Char('b'));
    // The cut stops at the first thing that does not fit and does not go on to smaller ones. After
    // 118 letters, x makes 119 and the CR LF would make 121, so y is dropped too although one
    // place is free. After 117, x and the CR LF make exactly 120.
    const Case cases[] = {
        {"cut to the room left", a100, b30, a100 + QString(20, QLatin1Char('b'))},
        {"nothing when full", QString(120, QLatin1Char('a')), b30, QString(120, QLatin1Char('a'))},
        {"CR LF counts two", QString(118, QLatin1Char('a')), QStringLiteral("x\r\nyz"),
         QString(118, QLatin1Char('a')) + QStringLiteral("x")},
        {"CR LF fits as the last two", QString(117, QLatin1Char('a')), QStringLiteral("x\r\nyz"),
         QString(117, QLatin1Char('a')) + QStringLiteral("x\n")},
        {"whole when it fits", QString(), QStringLiteral("да\nнет"), QStringLiteral("да\nнет")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form().Memo1->setPlainText(c.before);
        form().Memo1->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(form().Memo1, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(form().Memo1->toPlainText(), c.after);
    }

    // A drop takes the same road as a paste.
    form().Memo2->setPlainText(QString(110, QLatin1Char('a')));
    QMimeData mime;
    mime.setText(b30);
    // A scroll area receives its drags through the viewport. Enter and move come before the drop,
    // as in a real drag, so that the field can accept it and set the drop position.
    QWidget* viewport = form().Memo2->viewport();
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    // Where the text lands among the a's depends on the drop point, so the b's are counted: 120 -
    // 110 = 10 of the 30 get in.
    EXPECT_EQ(form().Memo2->toPlainText().count(QLatin1Char('b')), 10);
    EXPECT_EQ(form().Memo2->length(), 120);

    // Text set by other means is held to the limit too.
    form().Memo2->setPlainText(QString(130, QLatin1Char('c')));
    EXPECT_EQ(form().Memo2->toPlainText(), QString(120, QLatin1Char('c')));
}

// The code number is the entry's position counted from 1, as text: 551 is the third entry and
// gives "3", 559 the tenth and gives "10". Text that matches no entry in full, such as 9 or 5510,
// gives "0", and so does an emptied field.
TEST_F(MainWindow, OperatorCodeNumberIsTheEntrysPosition) {
    struct Case {
        QString typed;
        std::string codeNumber;
    };
    const Case cases[] = {
        {QStringLiteral("551"), "3"}, {QStringLiteral("555"), "1"},  {QStringLiteral("559"), "10"},
        {QStringLiteral("9"), "0"},   {QStringLiteral("5510"), "0"}, {QString(), "0"},
    };
    QLineEdit* edit = form().ComboBox1->lineEdit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        typeText(edit, c.typed);
        EXPECT_EQ(form().codeNumber(), c.codeNumber);
    }

    // Choosing from the list.
    form().ComboBox1->setCurrentIndex(5);
    // Index 5 is the sixth entry, so the number is one more than the index.
    EXPECT_EQ(form().codeNumber(), "6");
    EXPECT_EQ(form().ComboBox1->currentText(), QStringLiteral("554"));
    EXPECT_EQ(form().ComboBox1->count(), 10);  // typed texts are not added as entries
}

// The tests write proxy.ini before the click that ticks the box, since ticking is when the form
// reads it.
class ProxyCheckBox : public MainWindow {
protected:
    void writeProxy(const textrel::ProxySettings& settings) {
        textrel::saveProxySettings(m_dir / "proxy.ini", settings);
    }
    void click() { QTest::mouseClick(form().CheckBox1, Qt::LeftButton); }
    const textrel::ProxyConfig& proxy() { return form().httpClient().proxy(); }
};

TEST_F(ProxyCheckBox, TickingWithoutAFileOnlySaysSo) {
    // Placed before the click so that it is ready for a box the click might open; here none may
    // open, as a missing file is told only on Label1.
    MessageBoxAnswerer boxes;
    click();
    EXPECT_TRUE(form().CheckBox1->isChecked());
    EXPECT_EQ(form().Label1->text(), QStringLiteral("Прокси не существуют"));
    EXPECT_TRUE(proxy().ProxyServer.empty());
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(ProxyCheckBox, TickingAppliesTheSavedProxyAndUntickingForgetsIt) {
    writeProxy({"10.0.0.1", "3128", "user", "secret"});
    MessageBoxAnswerer boxes;
    click();
    EXPECT_EQ(form().Label1->text(), QStringLiteral("Прокси существуют"));
    EXPECT_EQ(proxy().ProxyServer, "10.0.0.1");
    EXPECT_EQ(proxy().ProxyPort, 3128);
    EXPECT_EQ(proxy().ProxyUsername, "user");
    EXPECT_EQ(proxy().ProxyPassword, "secret");
    EXPECT_FALSE(form().Label1->text().contains(QStringLiteral("secret")));

    click();
    EXPECT_FALSE(form().CheckBox1->isChecked());
    EXPECT_TRUE(form().Label1->text().isEmpty());
    EXPECT_TRUE(proxy().ProxyServer.empty());
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(ProxyCheckBox, ABadRecordLeavesTheProxyAsItWas) {
    writeProxy({"10.0.0.1", "3128", "", ""});
    click();  // in force: 10.0.0.1:3128
    click();  // unticked: forgotten
    writeProxy({"10.0.0.1", "3128", "", ""});
    click();
    ASSERT_EQ(proxy().ProxyServer, "10.0.0.1");

    // The box says what is wrong below its text, and does not stay ticked:
    // nothing may claim a proxy that is not in use.
    struct Case {
        const char* name;
        std::string bytes;
        QString detail;  // the start of the box's detail
    };
    // The string is built with an explicit length, so zero bytes in the record survive.
    const auto record = [](const textrel::ProxySettings& s) {
        const auto bytes = textrel::encodeProxySettings(s);
        return std::string(bytes.data(), bytes.size());
    };
    const QString range = QStringLiteral("Порт прокси должен быть от 1 до 65535");
    const QString notRecord = QStringLiteral("Файл «");
    // Three records are well formed but carry a bad port: one has letters in it, two exceed 65535.
    // The other two have the wrong size, 10 bytes and one byte too many, and are refused as files
    // that hold no record.
    const Case cases[] = {
        {"port not a number", record({"192.168.1.1", "8o8o", "u", "p"}),
         QStringLiteral("Порт прокси не является числом")},
        {"port out of range", record({"192.168.1.1", "70000", "u", "p"}), range},
        {"port 99999", record({"192.168.1.1", "99999", "u", "p"}), range},
        {"short file", std::string(10, 'x'), notRecord},
        {"long file", record({"192.168.1.1", "80", "", ""}) + "x", notRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        textrel::test::writeBytes(m_dir / "proxy.ini", c.bytes);
        // True only in the first round, where the good proxy from above is still in force; a
        // refused record leaves the box unticked. The untick comes before MessageBoxAnswerer is
        // created, so boxes holds only what the tick causes.
        if (form().CheckBox1->isChecked()) {
            click();  // unticked
        }
        MessageBoxAnswerer boxes;
        click();
        EXPECT_EQ(form().Label1->text(), QStringLiteral("Прокси существуют"));
        EXPECT_EQ(boxes.texts(),
                  QStringList{QStringLiteral("Проверьте правильность данных прокси")});
        ASSERT_EQ(boxes.details().size(), 1);
        EXPECT_TRUE(boxes.details()[0].startsWith(c.detail)) << boxes.details()[0].toStdString();
        EXPECT_FALSE(form().CheckBox1->isChecked());
        EXPECT_TRUE(proxy().ProxyServer.empty());  // forgotten by the untick, nothing new
    }
}

TEST_F(ProxyCheckBox, AFileThatCannotBeOpenedIsAReadError) {
    // A directory of that name exists but cannot be read as a file. Unlike removed permissions,
    // this also works when the tests run as root.
    std::filesystem::create_directory(m_dir / "proxy.ini");
    MessageBoxAnswerer boxes;
    click();
    EXPECT_EQ(form().Label1->text(), QStringLiteral("Прокси существуют"));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Ошибка при чтении данных")});
    // value(0) gives an empty string when no box opened, so the check fails without indexing past
    // the end.
    EXPECT_FALSE(boxes.details().value(0).isEmpty());
    EXPECT_FALSE(form().CheckBox1->isChecked());
    EXPECT_TRUE(proxy().ProxyServer.empty());
}

TEST_F(MainWindow, MenuShowsTheOtherWindowsModally) {
    TForm2 form2;
    TForm3 form3;
    TForm4 form4;
    form().setWindows(&form2, &form3, &form4);
    struct Case {
        QAction* item;
        QDialog* window;
    };
    // The numbers do not pair up: N3 opens form2 and N2 opens form3.
    const Case cases[] = {{form().N3, &form2}, {form().N2, &form3}, {form().N4, &form4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->objectName().toStdString());
        QWidget* shown = nullptr;
        // Set before the trigger, which returns only when the dialog is closed: the timer fires
        // inside the dialog's own event loop, notes which window is modal and ends it.
        QTimer::singleShot(20, [&] {
            shown = QApplication::activeModalWidget();
            c.window->reject();
        });
        c.item->trigger();
        EXPECT_EQ(shown, c.window);
        EXPECT_FALSE(c.window->isVisible());
    }
    EXPECT_TRUE(form().isVisible());
}

TEST_F(MainWindow, ExitClosesTheWindow) {
    form().N6->trigger();
    EXPECT_FALSE(form().isVisible());
}

}  // namespace
