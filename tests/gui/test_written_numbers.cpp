// Numbers as people write them in the main window's number fields: pasted in
// any form, typed in full, or a contact's name, on both tabs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "core/files/history_file.h"
#include "core/send/operators.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/widget_testing.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "ui/Unit1.h"
#include "ui/message_field.h"

namespace {

using textrel::test::Reply;

const QString kInput =
    QStringLiteral("Одно из полей незаполнено. Заполните их, и повторите попытку ");
const QString kSent = QStringLiteral("Cообщение отправлено!");
const QString kNoCode = QStringLiteral("Код");  // the operator-code box with none chosen
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kRedirect =
    "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/sent\r\nContent-Length: 0\r\n\r\n";

std::string card(const char* name, const char* number) {
    return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:") + name + "\r\nTEL:" + number +
           "\r\nEND:VCARD\r\n";
}

class WrittenNumbers : public ::testing::Test {
protected:
    void SetUp() override {
        // Two of one name, one on each tab; two whose names share a word.
        textrel::test::writeBytes(m_dir / "contacts.vcf", card("Азамат", "0543 111111") +
                                                              card("Азамат", "+996 555 222222") +
                                                              card("Иван Петров", "0543 123456") +
                                                              card("Иван Сидоров", "0543 654321") +
                                                              card("Руслан", "0559 777777"));
        textrel::ui::MainWindowOptions options;
        options.hosts = {{"127.0.0.1", m_server.port()}, {"127.0.0.1", m_server.port()}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        options.clock = textrel::WallClock::fixedAt(1245445507);
        m_form = std::make_unique<TForm1>(std::move(options));
        m_form->show();
    }

    TForm1& form() { return *m_form; }
    QLineEdit* field(bool megacom) { return megacom ? form().Edit2 : form().Edit1; }

    // Shows the tab, empty or with the text in its number field, and the code
    // chosen in the box (none: the box as it starts, "Код").
    void prepare(bool megacom, const QString& code, const QString& number = QString()) {
        form().PageControl1->setCurrentIndex(megacom ? 1 : 0);
        form().ComboBox1->setCurrentIndex(code.isEmpty() ? -1 : form().ComboBox1->findText(code));
        if (code.isEmpty()) {
            form().ComboBox1->setEditText(QStringLiteral("Код"));
        }
        field(megacom)->setText(number);
        field(megacom)->end(false);
    }

    // Pastes with Ctrl+V, as the user does, and lets the window read it.
    void paste(bool megacom, const QString& text) {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(field(megacom), Qt::Key_V, Qt::ControlModifier);
        QApplication::processEvents();
    }

    // Types the message and presses "Отправить".
    void send(bool megacom) {
        typeText(megacom ? static_cast<QWidget*>(form().Memo2) : form().Memo1,
                 QStringLiteral("hi"));
        QTest::mouseClick(megacom ? form().Button2 : form().Button1, Qt::LeftButton);
    }

    std::string body(std::size_t i) const {
        const std::string request = m_server.request(i);
        return request.substr(request.find("\r\n\r\n") + 4);
    }

    textrel::HistoryRecord record() const {
        return textrel::HistoryFile(m_dir / "SmsLog.dat").Load().at(0);
    }

    textrel::test::TempDir m_dir;
    textrel::test::LoopbackServer m_server;
    std::unique_ptr<TForm1> m_form;
};

TEST_F(WrittenNumbers, APastedNumberFillsTheTabsSixDigitsOrSaysWhoseItIs) {
    struct Case {
        bool megacom;
        QString code;    // chosen before the paste
        QString before;  // in the field before the paste, the cursor at its end
        QString pasted;
        QString after;      // the field
        QString codeAfter;  // the box, on MEGACOM
        QString detail;     // of the box; empty: none
    };
    const QString none;
    const Case cases[] = {
        {false, none, none, QStringLiteral("+996 543 123456"), QStringLiteral("123456"), none,
         none},
        {false, none, none, QStringLiteral("0543123456"), QStringLiteral("123456"), none, none},
        {false, none, QStringLiteral("05"), QStringLiteral("43 123456"), QStringLiteral("123456"),
         none, none},
        {true, none, none, QStringLiteral("+996 557 987654"), QStringLiteral("987654"),
         QStringLiteral("557"), none},
        {true, QStringLiteral("555"), none, QStringLiteral("0550 000001"), QStringLiteral("000001"),
         QStringLiteral("550"), none},
        {false, none, none, QStringLiteral("0555123456"), QStringLiteral("0555123456"), none,
         QStringLiteral("это номер MEGACOM 555 123456, а не FONEX")},
        {true, QStringLiteral("555"), none, QStringLiteral("+996 543 123456"),
         QStringLiteral("+996 543 123456"), QStringLiteral("555"),
         QStringLiteral("это номер FONEX 123456, а не MEGACOM")},
        {false, none, none, QStringLiteral("+996 700 123456"), QStringLiteral("+996 700 123456"),
         none,
         QStringLiteral(
             "номер другого оператора, код 700: Textrel пишет только абонентам FONEX и MEGACOM")},
        // Not a whole number, or a name: left as pasted, for the send to judge.
        {false, none, none, QStringLiteral("1234567"), QStringLiteral("1234567"), none, none},
        {false, none, none, QStringLiteral("Иван Петров"), QStringLiteral("Иван Петров"), none,
         none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.megacom ? "MEGACOM " : "FONEX ") + c.pasted.toStdString());
        prepare(c.megacom, c.code, c.before);
        MessageBoxAnswerer boxes;
        paste(c.megacom, c.pasted);
        EXPECT_EQ(field(c.megacom)->text(), c.after);
        if (c.megacom) {
            EXPECT_EQ(form().ComboBox1->currentText(),
                      c.codeAfter.isEmpty() ? kNoCode : c.codeAfter);
            // Through the box's own change: the code number follows.
            EXPECT_EQ(form().codeNumber(),
                      textrel::codeNumber(textrel::GatewayKind::Megacom,
                                          form().ComboBox1->currentText().toStdString()));
        }
        if (c.detail.isEmpty()) {
            EXPECT_EQ(boxes.texts(), QStringList{});
        } else {
            EXPECT_EQ(
                boxes.texts(),
                QStringList{QStringLiteral("Этот номер не отправить со вкладки ") +
                            (c.megacom ? QStringLiteral("MEGACOM") : QStringLiteral("FONEX"))});
            EXPECT_EQ(boxes.details(), QStringList{c.detail});
        }
    }
    // Paste in the context menu, without a key.
    prepare(false, none);
    QApplication::clipboard()->setText(QStringLiteral("+996 543 654321"));
    form().Edit1->paste();
    QApplication::processEvents();
    EXPECT_EQ(form().Edit1->text(), QStringLiteral("654321"));

    // Typing is left alone: a number typed in full is read at the send.
    prepare(false, none);
    MessageBoxAnswerer boxes;
    typeText(form().Edit1, QStringLiteral("0555123456"));
    QApplication::processEvents();
    EXPECT_EQ(form().Edit1->text(), QStringLiteral("0555123456"));
    EXPECT_EQ(boxes.texts(), QStringList{});
    EXPECT_EQ(m_server.connectionCount(), 0u);
}

TEST_F(WrittenNumbers, ANumberTypedInFullIsSentToItsSixDigits) {
    struct Case {
        bool megacom;
        QString code;  // chosen before; empty: none
        QString number;
        std::string body;  // the post begins so; empty: refused
        QString after;     // the field once sent
        QString codeAfter;
        QString detail;  // refused: the reason
    };
    const QString none;
    const Case cases[] = {
        {false, none, QStringLiteral("+996 543 123456"), "dest=123456&smsbody=hi",
         QStringLiteral("123456"), none, none},
        {true, none, QStringLiteral("0557 987654"), "destCode=8&dest=987654&smska=hi",
         QStringLiteral("987654"), QStringLiteral("557"), none},
        {true, QStringLiteral("557"), QStringLiteral("+996557987654"),
         "destCode=8&dest=987654&smska=hi", QStringLiteral("987654"), QStringLiteral("557"), none},
        {true, QStringLiteral("555"), QStringLiteral("+996550123456"), "",
         QStringLiteral("+996550123456"), QStringLiteral("555"),
         QStringLiteral("это номер MEGACOM 550 123456, а не с кодом 555")},
        {false, none, QStringLiteral("0555123456"), "", QStringLiteral("0555123456"), none,
         QStringLiteral("это номер MEGACOM 555 123456, а не FONEX")},
        {false, none, QStringLiteral("054312345"), "", QStringLiteral("054312345"), none,
         QStringLiteral("номер должен состоять из 6 знаков")},
    };
    std::size_t posts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.megacom ? "MEGACOM " : "FONEX ") + c.number.toStdString());
        std::filesystem::remove(m_dir / "SmsLog.dat");
        m_server.setReply(Reply::answer(c.megacom ? kRedirect : kOk));
        prepare(c.megacom, c.code, c.number);
        MessageBoxAnswerer boxes;
        send(c.megacom);
        EXPECT_EQ(field(c.megacom)->text(), c.after);
        if (c.megacom) {
            EXPECT_EQ(form().ComboBox1->currentText(),
                      c.codeAfter.isEmpty() ? kNoCode : c.codeAfter);
        }
        if (c.body.empty()) {
            EXPECT_EQ(boxes.texts(), QStringList{kInput});
            EXPECT_EQ(boxes.details(), QStringList{c.detail});
            EXPECT_EQ(m_server.requests().size(), posts);
            continue;
        }
        ASSERT_TRUE(m_server.waitForRequests(++posts));
        EXPECT_TRUE(body(posts - 1).starts_with(c.body)) << body(posts - 1);
        EXPECT_EQ(boxes.texts(), c.megacom ? QStringList{} : QStringList{kSent});
        EXPECT_EQ(record().number(), c.after.toStdString());
        EXPECT_EQ(record().prefix(), c.megacom ? "0" + c.codeAfter.toStdString() : "0543");
    }
}

TEST_F(WrittenNumbers, AContactsNameInTheNumberFieldSendsToThatContact) {
    struct Case {
        bool megacom;
        QString code;  // chosen before; empty: none
        QString name;
        std::string body;  // the post begins so; empty: refused
        QString after;     // the field once sent
        QString detail;    // sent on FONEX: "Кому: …"; refused: the reason
    };
    const QString none;
    const Case cases[] = {
        {false, none, QStringLiteral("Иван Петров"), "dest=123456&", QStringLiteral("123456"),
         QStringLiteral("Кому: Иван Петров")},
        {false, none, QStringLiteral("петров"), "dest=123456&", QStringLiteral("123456"),
         QStringLiteral("Кому: Иван Петров")},
        // One of the two of that name is on each tab.
        {false, none, QStringLiteral("Азамат"), "dest=111111&", QStringLiteral("111111"),
         QStringLiteral("Кому: Азамат")},
        {true, none, QStringLiteral("азамат"), "destCode=1&dest=222222&", QStringLiteral("222222"),
         none},
        // The contact's code, not the one chosen before.
        {true, QStringLiteral("551"), QStringLiteral("Азамат"), "destCode=1&dest=222222&",
         QStringLiteral("222222"), none},
        {false, none, QStringLiteral("Иван"), "", QStringLiteral("Иван"),
         QStringLiteral("«Иван» подходит нескольким контактам FONEX: Иван Петров — FONEX 123456; "
                        "Иван Сидоров — FONEX 654321")},
        {true, QStringLiteral("555"), QStringLiteral("Иван Петров"), "",
         QStringLiteral("Иван Петров"),
         QStringLiteral(
             "нет контакта «Иван Петров» с номером MEGACOM: Иван Петров — FONEX 123456")},
        {false, none, QStringLiteral("Пётр"), "", QStringLiteral("Пётр"),
         QStringLiteral("номер должен состоять из 6 знаков, а контакта «Пётр» нет")},
        // Six characters are a name when a contact has it, else the number as written.
        {false, none, QStringLiteral("Руслан"), "", QStringLiteral("Руслан"),
         QStringLiteral("нет контакта «Руслан» с номером FONEX: Руслан — MEGACOM 559 777777")},
        {false, none, QStringLiteral("абвгде"), "dest=%E0%E1%E2%E3%E4%E5&",
         QStringLiteral("абвгде"), none},
    };
    std::size_t posts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.megacom ? "MEGACOM " : "FONEX ") + c.name.toStdString());
        m_server.setReply(Reply::answer(c.megacom ? kRedirect : kOk));
        prepare(c.megacom, c.code, c.name);
        MessageBoxAnswerer boxes;
        send(c.megacom);
        EXPECT_EQ(field(c.megacom)->text(), c.after);
        if (c.body.empty()) {
            EXPECT_EQ(boxes.texts(), QStringList{kInput});
            EXPECT_EQ(boxes.details(), QStringList{c.detail});
            EXPECT_EQ(m_server.requests().size(), posts);
            continue;
        }
        ASSERT_TRUE(m_server.waitForRequests(++posts));
        EXPECT_TRUE(body(posts - 1).starts_with(c.body)) << body(posts - 1);
        if (c.megacom) {
            EXPECT_EQ(boxes.texts(), QStringList{});
            EXPECT_EQ(form().ComboBox1->currentText(), QStringLiteral("555"));
        } else {
            EXPECT_EQ(boxes.texts(), QStringList{kSent});
            EXPECT_EQ(boxes.details(), QStringList{c.detail});
        }
    }
}

}  // namespace
