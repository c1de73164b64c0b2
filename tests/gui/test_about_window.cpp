/*
 * Drives the real about window with simulated keys and clicks and compares its layout, texts,
 * picture and focus order with fixed values. The fixture builds a new window for each test, so
 * edits to the notice in one test do not reach the next. Keys that change the notice open a modal
 * warning, which would block the simulated key press; those tests therefore keep a
 * MessageBoxAnswerer alive around the key and read the recorded texts afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "tests/gui/gui_support.h"
#include "ui/Unit3.h"

namespace {

class AboutWindowTest : public testing::Test {
protected:
    void SetUp() override {
        m_form.show();
        m_form.activateWindow();
        // Keyboard focus needs an active window. A fatal failure here makes the framework skip the
        // test body, so focus and key checks do not run against an inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_form));
    }

    TForm3 m_form;
};

TEST_F(AboutWindowTest, LaysOutTheControlsWhereTheFormPutsThem) {
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("О Программе"));
    EXPECT_EQ(m_form.pos(), QPoint(519, 345));
    EXPECT_EQ(m_form.size(), QSize(337, 305)) << "354 x 347 with the frame";
    EXPECT_EQ(m_form.font().pointSize(), 8);

    const struct {
        const char* name;
        QRect geometry;
    } placed[] = {
        {"GroupBox1", QRect(8, 8, 321, 289)},
        {"Image1", QRect(192, 16, 105, 81)},
        {"Button1", QRect(48, 80, 75, 25)},
        {"Memo1", QRect(8, 120, 297, 153)},
    };
    for (const auto& control : placed) {
        SCOPED_TRACE(control.name);
        // The lookup goes by Qt object name, so renaming a control's object breaks it even if the
        // member keeps its name. The geometry is relative to the control's parent, not to the
        // window as a whole.
        auto* widget = m_form.findChild<QWidget*>(QString::fromLatin1(control.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), control.geometry);
    }
    EXPECT_EQ(m_form.GroupBox1->title(), QStringLiteral("О нем родимом, Об Авторе"));
    EXPECT_EQ(m_form.Label1->pos(), QPoint(16, 24));
    EXPECT_EQ(m_form.Label2->pos(), QPoint(16, 48));
    EXPECT_EQ(m_form.Button1->text(), QStringLiteral("Закрыть"));
    EXPECT_EQ(m_form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(AboutWindowTest, ShowsTheAuthorTheAddressAndTheNotice) {
    EXPECT_TRUE(m_form.Label1->text().startsWith(QStringLiteral("Автор: ")));
    EXPECT_TRUE(m_form.Label2->text().startsWith(QStringLiteral("E-Mail: ")));
    EXPECT_TRUE(m_form.Label2->text().endsWith(QStringLiteral("@example.org")));
    EXPECT_TRUE(m_form.Label2->font().underline());
    EXPECT_EQ(m_form.Label2->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(m_form.Label2->textFormat(), Qt::PlainText);
    EXPECT_EQ(m_form.Memo1->toPlainText().split(QLatin1Char('\n')).size(), 12);
}

TEST_F(AboutWindowTest, ShowsThePictureFromTheResources) {
    const QPixmap picture = m_form.Image1->pixmap();
    ASSERT_FALSE(picture.isNull()) << "the JPEG resource or Qt's JPEG plugin is missing";
    EXPECT_EQ(picture.size(), QSize(105, 81));
}

TEST_F(AboutWindowTest, TabMovesFromTheNoticeToTheButton) {
    m_form.Memo1->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), m_form.Memo1);
    // By default a QPlainTextEdit takes Tab as text, so this holds only while the notice is set up
    // to pass Tab on as a focus change.
    QTest::keyClick(m_form.Memo1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), m_form.Button1);
}

TEST_F(AboutWindowTest, ATypedKeyWarnsOnceAndThenGoesIn) {
    const QString notice = m_form.Memo1->toPlainText();
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool warns;
        QString textAfter;  // the notice once the key went in at its very start
    } cases[] = {
        {"letter", Qt::Key_X, Qt::NoModifier, true, QStringLiteral("x") + notice},
        {"digit", Qt::Key_7, Qt::NoModifier, true, QStringLiteral("7") + notice},
        {"Enter", Qt::Key_Return, Qt::NoModifier, true, QStringLiteral("\n") + notice},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, true, notice.mid(1)},
        {"arrow", Qt::Key_Right, Qt::NoModifier, false, notice},
        {"copy", Qt::Key_C, Qt::ControlModifier, false, notice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the text and the cursor makes the cases independent: Delete at the very start
        // must remove the first character, which is what notice.mid(1) expects.
        m_form.Memo1->setPlainText(notice);
        m_form.Memo1->moveCursor(QTextCursor::Start);
        m_form.Memo1->setFocus();

        // A new answerer per case starts with an empty list, so one warning gives exactly one text
        // and the arrow and copy cases give none.
        MessageBoxAnswerer answerer;
        QTest::keyClick(m_form.Memo1, c.key, c.modifiers);

        EXPECT_EQ(answerer.texts(),
                  c.warns ? QStringList{QStringLiteral("Не пиши сюда!!!!")} : QStringList{});
        EXPECT_EQ(m_form.Memo1->toPlainText(), c.textAfter);
    }
}

TEST_F(AboutWindowTest, BackspaceWarnsAndThenDeletes) {
    // Backspace needs a character before the cursor; at the end it takes the last one, as
    // chopped(1) expects.
    m_form.Memo1->moveCursor(QTextCursor::End);
    const QString notice = m_form.Memo1->toPlainText();

    MessageBoxAnswerer answerer;
    QTest::keyClick(m_form.Memo1, Qt::Key_Backspace);

    EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("Не пиши сюда!!!!")});
    EXPECT_EQ(m_form.Memo1->toPlainText(), notice.chopped(1));
}

TEST_F(AboutWindowTest, CloseHidesAndTheChangedNoticeStays) {
    {
        MessageBoxAnswerer answerer;
        m_form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClick(m_form.Memo1, Qt::Key_Q);
    }
    const QString changed = m_form.Memo1->toPlainText();
    ASSERT_TRUE(changed.endsWith(QLatin1Char('q')));

    QTest::mouseClick(m_form.Button1, Qt::LeftButton);
    EXPECT_FALSE(m_form.isVisible());

    // The same window object is shown again, so the added q survives only if closing hides the
    // window without resetting the notice.
    m_form.show();
    EXPECT_EQ(m_form.Memo1->toPlainText(), changed);
}

}  // namespace
