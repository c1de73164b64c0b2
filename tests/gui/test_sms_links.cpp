// sms: links handed to the main window: what they fill, that they never
// send, and why a link that cannot be taken whole fills nothing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>

#include "tests/gui/gui_support.h"
#include "tests/gui/widget_testing.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "ui/Unit1.h"
#include "ui/message_field.h"

namespace {

using textrel::test::LoopbackServer;

// Text of the box shown when a link is refused as a whole; the particular reason is expected in
// the box's details, so the tests check the two apart.
const QString kRefused = QStringLiteral("Ссылка sms: не принята, ничего не заполнено");
// Unlike a refusal, this box goes with a link that is still filled in; its details list what was
// taken out.
const QString kDropped = QStringLiteral("Из текста ссылки убраны управляющие символы");

// Each test gets a fresh window whose two host entries both point at one loopback server, so a
// send through either would show up in the same connection count. Tests hand links over with
// open() and then read the window's fields.
class SmsLinks : public ::testing::Test {
protected:
    void SetUp() override {
        textrel::ui::MainWindowOptions options;
        options.hosts = {{"127.0.0.1", m_server.port()}, {"127.0.0.1", m_server.port()}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        m_form = std::make_unique<TForm1>(std::move(options));
        m_form->show();
        QApplication::setActiveWindow(m_form.get());
        // The tests read QApplication::focusWidget(), which is null while no window of the
        // application is active. A failed ASSERT here also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    }

    TForm1& form() { return *m_form; }

    // Opens the link as the window takes one handed over, the boxes answered.
    QStringList open(const char* link, QStringList* details = nullptr) {
        // Has to exist before openLink() runs, since a box may come up inside that call.
        MessageBoxAnswerer boxes;
        form().openLink(QString::fromUtf8(link));
        if (details != nullptr) {
            *details = boxes.details();
        }
        // One entry for each box, so an empty list means the link was taken without a word to the
        // user.
        return boxes.texts();
    }

    textrel::test::TempDir m_dir;
    LoopbackServer m_server;
    // Declared last and so destroyed first: the window goes while the server and the data
    // directory it was given still exist.
    std::unique_ptr<TForm1> m_form;
};

TEST_F(SmsLinks, ALinkWithoutANumberFillsTheMessageOfTheTabShownAndNeverSends) {
    // The second tab is chosen so that a fill that ignored the current tab would land in Memo1 and
    // be noticed.
    form().PageControl1->setCurrentIndex(1);
    EXPECT_TRUE(
        open("sms:?body=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%0A%D0%BA%D0%B0%D0%BA").empty());
    EXPECT_EQ(form().PageControl1->currentIndex(), 1);
    EXPECT_EQ(form().Memo2->toPlainText(), QStringLiteral("Привет\nкак"));
    // The text holds 6 letters, a line break and 3 letters, which is 10 characters; length() gives
    // 11 because the break counts as two.
    EXPECT_EQ(form().Memo2->length(), 11);
    EXPECT_TRUE(form().Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(form().Edit2->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), form().Memo2);
    // Runs the event loop for a while, so that a connection started late would still be counted
    // before the check for none.
    QTest::qWait(200);
    EXPECT_EQ(m_server.connectionCount(), 0u);
}

TEST_F(SmsLinks, TheNumberPicksItsTabAndTheCodeAndTheLinkNeverSends) {
    // The number splits into 996, the code 551 and the subscriber's 654321; the code selects the
    // second tab and its entry in ComboBox1.
    EXPECT_TRUE(open("sms:+996551654321?body=%D0%95%D0%B4%D1%83").empty());
    EXPECT_EQ(form().PageControl1->currentIndex(), 1);
    EXPECT_EQ(form().Edit2->text(), QStringLiteral("654321"));
    EXPECT_EQ(form().ComboBox1->currentText(), QStringLiteral("551"));
    EXPECT_EQ(form().codeNumber(), "3");
    EXPECT_EQ(form().Memo2->toPlainText(), QStringLiteral("Еду"));
    EXPECT_EQ(QApplication::focusWidget(), form().Memo2);

    // The national form splits into 0, 543 and 123456. It is opened with the second tab still
    // showing, so the number has to switch the tab back.
    EXPECT_TRUE(open("sms:0543123456?body=hi").empty());
    EXPECT_EQ(form().PageControl1->currentIndex(), 0);
    EXPECT_EQ(form().Edit1->text(), QStringLiteral("123456"));
    EXPECT_EQ(form().Memo1->toPlainText(), QStringLiteral("hi"));
    QTest::qWait(200);
    EXPECT_EQ(m_server.connectionCount(), 0u);
}

// The send empties its field when it ends; a link that came meanwhile is
// filled after that, not emptied with it.
TEST_F(SmsLinks, ALinkThatComesDuringASendIsFilledAfterIt) {
    // The reply takes 300 ms and the timer below fires at 100 ms, which puts the link in the
    // middle of the send.
    m_server.setReply(textrel::test::Reply::delayed(
        "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", std::chrono::milliseconds(300)));
    form().Edit1->setText(QStringLiteral("123456"));
    typeText(form().Memo1, QStringLiteral("первое"));
    MessageBoxAnswerer boxes;
    QTimer::singleShot(100, &form(), [this] {
        // A failed ASSERT leaves only this lambda; the link would then not be opened and the
        // checks after the click would fail too.
        ASSERT_TRUE(form().posting());
        form().openLink(QStringLiteral("sms:0543654321?body=second"));
        EXPECT_EQ(form().Edit1->text(), QStringLiteral("123456"));  // not yet
    });
    // The checks follow with no wait, so they rely on the click returning only after the send has
    // ended and the held link is filled. The timer fires within this call.
    QTest::mouseClick(form().Button1, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Cообщение отправлено!")});
    EXPECT_EQ(form().Edit1->text(), QStringLiteral("654321"));
    EXPECT_EQ(form().Memo1->toPlainText(), QStringLiteral("second"));
    // The one request is the clicked send; filling the held link added none.
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(SmsLinks, TheTypedMessageComesBackWithUndo) {
    typeText(form().Memo1, QStringLiteral("черновик"));
    open("sms:?body=hi");
    EXPECT_EQ(form().Memo1->toPlainText(), QStringLiteral("hi"));
    // A single undo must be enough, so the fill has to be one step in the field's undo history.
    // Replacing the text in a way that clears that history would lose the draft.
    form().Memo1->undo();
    EXPECT_EQ(form().Memo1->toPlainText(), QStringLiteral("черновик"));
}

TEST_F(SmsLinks, TheTypedNumberComesBackWithUndo) {
    struct Case {
        const char* name;
        int tab;
        QLineEdit* TForm1::*field;
        const char* link;
        QString filled;
    };
    const Case cases[] = {
        {"FONEX", 0, &TForm1::Edit1, "sms:0543123456?body=hi", QStringLiteral("123456")},
        {"MEGACOM", 1, &TForm1::Edit2, "sms:+996551654321", QStringLiteral("654321")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form().PageControl1->setCurrentIndex(c.tab);
        QLineEdit* field = form().*c.field;
        field->setFocus();
        typeText(field, QStringLiteral("111111"));
        EXPECT_TRUE(open(c.link).empty());
        EXPECT_EQ(field->text(), c.filled);
        field->undo();
        EXPECT_EQ(field->text(), QStringLiteral("111111"));
    }
}

// U+2028 and U+2029 break the line in the field, which counts them two: the
// link's check counts them so, and no letter is cut without a box.
TEST_F(SmsLinks, ALineSeparatorCountsTwoAsTheFieldCountsIt) {
    struct Case {
        const char* name;
        std::string link;
        bool taken;
    };
    const Case cases[] = {
        {"118 and U+2028", "sms:?body=" + std::string(118, 'a') + "%E2%80%A8", true},
        {"118 and U+2029", "sms:?body=" + std::string(118, 'a') + "%E2%80%A9", true},
        {"119 and U+2028", "sms:?body=" + std::string(119, 'a') + "%E2%80%A8", false},
        {"119 and U+2029", "sms:?body=" + std::string(119, 'a') + "%E2%80%A9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form().Memo1->clear();
        QStringList details;
        const QStringList boxes = open(c.link.c_str(), &details);
        if (c.taken) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(form().Memo1->toPlainText(),
                      QString(118, QLatin1Char('a')) + QLatin1Char('\n'));
            EXPECT_EQ(form().Memo1->length(), 120);
        } else {
            ASSERT_EQ(boxes, QStringList{kRefused});
            EXPECT_TRUE(details.at(0).contains(QStringLiteral("(121,")))
                << details.at(0).toStdString();
            EXPECT_TRUE(form().Memo1->toPlainText().isEmpty());
        }
    }
}

TEST_F(SmsLinks, TheCounterShowsTheFilledMessage) {
    typeText(form().Memo2, QStringLiteral("abc"));
    ASSERT_EQ(form().StatusBar1Panel1->text(), QStringLiteral("3"));
    EXPECT_TRUE(open("sms:?body=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%0A").empty());
    EXPECT_EQ(form().StatusBar1Panel1->text(), QStringLiteral("8"));
    // A link with a number alone counts the message its tab holds.
    EXPECT_TRUE(open("sms:+996551654321").empty());
    EXPECT_EQ(form().StatusBar1Panel1->text(), QStringLiteral("3"));
}

TEST_F(SmsLinks, AnEmptyBodyLeavesTheMessageAsItIs) {
    typeText(form().Memo1, QStringLiteral("черновик"));
    open("sms:?body=");
    EXPECT_EQ(form().Memo1->toPlainText(), QStringLiteral("черновик"));
}

TEST_F(SmsLinks, WhatCannotBeTakenWholeFillsNothingAndSaysWhy) {
    struct Case {
        const char* name;
        std::string link;
        const char* says;  // part of the reason below the box's text
    };
    // The first body is one character past the limit of 120. The last link is 3007 characters long
    // and carries no body, so its total length is what gets it refused.
    const Case cases[] = {
        {"too long a body", "sms:?body=" + std::string(121, 'a'), "длиннее 120"},
        {"several recipients", "sms:0543123456,0543654321?body=hi", "несколько получателей"},
        {"a number of no operator here", "sms:+74951234567?body=hi", "не FONEX и не MEGACOM"},
        {"a bad escape", "sms:?body=%zz", "%"},
        {"past the bound", "sms:?x=" + std::string(3000, 'x'), "длиннее 2048"},
    };
    // All cases share one window, so anything a refused link left behind would also fail the cases
    // after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList details;
        const QStringList boxes = open(c.link.c_str(), &details);
        // Must stop on failure, because details.at(0) below needs a box to have been shown.
        ASSERT_EQ(boxes, QStringList{kRefused});
        EXPECT_TRUE(details.at(0).contains(QString::fromUtf8(c.says)))
            << details.at(0).toStdString();
        EXPECT_TRUE(form().Memo1->toPlainText().isEmpty());
        EXPECT_TRUE(form().Memo2->toPlainText().isEmpty());
        EXPECT_TRUE(form().Edit1->text().isEmpty());
        EXPECT_TRUE(form().Edit2->text().isEmpty());
    }
}

TEST_F(SmsLinks, DroppedControlsAreToldEscaped) {
    QStringList details;
    // %1B and %07 are control characters and are dropped, while %5B decodes to a printable
    // bracket, so "[2J" stays in the message as plain text.
    EXPECT_EQ(open("sms:?body=a%1B%5B2Jb%07", &details), QStringList{kDropped});
    EXPECT_EQ(details, QStringList{QStringLiteral("\\x1B\\x07")});
    EXPECT_EQ(form().Memo1->toPlainText(), QStringLiteral("a[2Jb"));
}

TEST_F(SmsLinks, AHostileNumberIsShownEscaped) {
    QStringList details;
    open("sms:%1B%5D0;x%07?body=hi", &details);
    ASSERT_EQ(details.size(), 1);
    // The doubled backslashes stand for a literal \x1B and \x07: the details spell the control
    // characters out, and the check below makes sure the raw escape character is not there as
    // well.
    EXPECT_TRUE(details.at(0).contains(QStringLiteral("\\x1B]0;x\\x07")))
        << details.at(0).toStdString();
    EXPECT_FALSE(details.at(0).contains(QChar(0x1b)));
}

}  // namespace
