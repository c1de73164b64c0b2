// Odd text in the main window's fields and misbehaving gateways, through the
// real send commands: the right bytes on the wire, the right history record
// or the right message, and a window that goes on working.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/files/history_file.h"
#include "core/text/form_encoding.h"
#include "core/text/transliterate.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/widget_testing.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "ui/Unit1.h"
#include "ui/message_field.h"
#include "ui/qt_text.h"

namespace {

using namespace std::chrono_literals;
using textrel::test::LoopbackServer;
using textrel::test::Reply;
using textrel::ui::fromCp1251;
using textrel::ui::toCp1251;

// Drives a real TForm1 whose two gateways are the same loopback server, then compares three
// things: the boxes shown, the request bodies the server took, and the history file on disk. A
// test calls open() first; sendFonex() and sendMegacom() then fill a tab, paste the message, click
// the button and hand back the box texts. body(i) and history() are read after the send. Server,
// folder and window are new for each test, so requests, records and entries count from zero and
// line up with the order of the sends.
constexpr std::time_t kNow = 1245445507;  // 19 June 2009, 21:05:07 UTC

// The space at the end belongs to the text: the tests compare the whole string.
const QString kInput =
    QStringLiteral("Одно из полей незаполнено. Заполните их, и повторите попытку ");
const QString kSent = QStringLiteral("Cообщение отправлено!");
const QString kNetwork = QStringLiteral("Прошла сетевая ошибка, проверьте соединение");

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
// A complete reply with an empty body. The MEGACOM send takes it as delivered without following it
// to /sent, so one send stays one request in the server's list.
const std::string kRedirect = "HTTP/1.0 302 Found\r\nLocation: /sent\r\nContent-Length: 0\r\n\r\n";

class BadInput : public ::testing::Test {
protected:
    // Builds the window with both gateways at one port, so requests of either tab land in one list
    // in the order sent. The clock stands still at kNow, so nothing the window takes from it
    // varies between runs. Call it before form(), which dereferences m_form.
    void open(textrel::HttpLimits limits = {1000ms, 2000ms}) {
        textrel::ui::MainWindowOptions options;
        options.hosts = {{"127.0.0.1", m_server.port()}, {"127.0.0.1", m_server.port()}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        options.limits = limits;
        options.clock = textrel::WallClock::fixedAt(kNow);
        m_form = std::make_unique<TForm1>(std::move(options));
        m_form->show();
    }
    TForm1& form() { return *m_form; }

    // Pasted as a user pastes, through the clipboard.
    static void paste(textrel::ui::MessageField* memo, const QString& text) {
        // Goes through paste() because the field does its work on pasted text there: line breaks
        // become two characters and the excess is cut.
        QApplication::clipboard()->setText(text);
        memo->paste();
    }

    // Sends from the FONEX tab; returns the texts of the boxes shown.
    QStringList sendFonex(const QString& number, const QString& pasted) {
        form().PageControl1->setCurrentIndex(0);
        form().Edit1->setText(number);
        paste(form().Memo1, pasted);
        // Must exist before the click: the send shows its box from inside the click, and nobody
        // else is there to close it.
        MessageBoxAnswerer boxes;
        QTest::mouseClick(form().Button1, Qt::LeftButton);
        return boxes.texts();
    }

    // The same path over the second tab. The first entry of the combo box gives destCode=1 in the
    // request and prefix 0555 in the history.
    QStringList sendMegacom(const QString& number, const QString& pasted) {
        form().PageControl1->setCurrentIndex(1);
        form().ComboBox1->setCurrentIndex(0);  // 555: code number 1
        form().Edit2->setText(number);
        paste(form().Memo2, pasted);
        MessageBoxAnswerer boxes;
        QTest::mouseClick(form().Button2, Qt::LeftButton);
        return boxes.texts();
    }

    // The part of request i after the blank line that ends the headers; the 4 skips the CR LF CR
    // LF itself. The request must have arrived, headers and all.
    std::string body(std::size_t i) const {
        const std::string request = m_server.request(i);
        return request.substr(request.find("\r\n\r\n") + 4);
    }

    // Reads the file anew at each call, so the tests see what the window has put on disk and not
    // what it holds in memory.
    std::vector<textrel::HistoryRecord> history() const {
        return textrel::HistoryFile(m_dir / "SmsLog.dat").Load();
    }

    // The window is ready for the next send.
    void expectIdle() {
        EXPECT_FALSE(form().posting());
        // A null override cursor means that whatever the send pushed was popped again; one left
        // behind would stay over the whole application.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(form().Button1->isEnabled());
        // The message field is empty after a failed send as well as after a delivered one, as the
        // gateway test below also expects.
        EXPECT_TRUE(form().Memo1->toPlainText().isEmpty());
    }

    // Order matters: members are destroyed from the last to the first, so the window goes before
    // the server it talks to and the folder it writes in.
    textrel::test::TempDir m_dir;
    LoopbackServer m_server{Reply::answer(kOk)};
    std::unique_ptr<TForm1> m_form;
};

// The Windows-1251 bytes 0x01 to 0xFF, a line break as CR LF.
std::string everyWindows1251Byte() {
    std::string bytes;
    for (int b = 1; b <= 0xFF; ++b) {
        // Both LF and CR become a pair, so the 255 values give 253 + 2 * 2 = 257 bytes.
        if (b == '\n' || b == '\r') {
            bytes += "\r\n";
        } else {
            bytes += static_cast<char>(b);
        }
    }
    return bytes;
}

TEST_F(BadInput, EveryWindows1251CharacterIsStoredAsTypedAndSentTransliterated) {
    open();
    const std::string all = everyWindows1251Byte();
    std::vector<std::string> messages;
    // Pieces of 100 stay below the field's limit of 120, so nothing is cut. The 257 bytes make
    // pieces of 100, 100 and 57.
    for (std::size_t at = 0; at < all.size(); at += 100) {
        std::string part = all.substr(at, 100);
        if (part.back() == '\r') {  // keep CR LF together
            part += all[at + 100];
            ++at;
        }
        messages.push_back(part);
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        // 0x98 has no character; it arrives as U+FFFD, outside the code page.
        std::string stored = messages[i];
        // The two expectations part here: the history keeps a '?' in the place of the character,
        // while the request leaves it out altogether.
        std::replace(stored.begin(), stored.end(), '\x98', '?');
        std::string sent = messages[i];
        std::erase(sent, '\x98');

        // The expected body is made with the program's own Transliterate and encodeFormValue, so
        // this checks that the send applies them, in that order. The next test has literal bytes
        // for the result.
        EXPECT_EQ(sendFonex(QStringLiteral("123456"), fromCp1251(messages[i])), QStringList{kSent});
        EXPECT_EQ(body(i),
                  "dest=123456&smsbody=" + textrel::encodeFormValue(textrel::Transliterate(sent)));
        // The number is the same each time, so the messages gather in the first record as entries
        // 0, 1 and 2.
        EXPECT_EQ(history()[0].entry(i).message, stored);
        expectIdle();
    }
}

TEST_F(BadInput, TextOutsideWindows1251ControlsAndLineBreaks) {
    struct Case {
        const char* what;
        QString pasted;
        std::string stored;   // in the history, Windows-1251
        std::string smsbody;  // on the wire
    };
    const Case cases[] = {
        {"an emoji and CJK are stored as '?' and dropped on the wire",
         QStringLiteral("Да \U0001F600 \u4E2D\u6587!"),
         "\xC4\xE0 ? ?"
         "?!",
         "da%20%20!"},
        {"a line break only", QStringLiteral("\n"), "\r\n", ""},
        {"CR LF, a lone CR and Unicode line breaks", QStringLiteral("a\r\nb\rc\u2028d\u2029e"),
         "a\r\nb\r\nc\r\nd\r\ne", "abcde"},
        {"control characters", QStringLiteral("x\x01\x07\x1B[0m\x7Fy"), "x\x01\x07\x1B[0m\x7Fy",
         "xmy"},
        {"a tab", QStringLiteral("a\tb"), "a\tb", "ab"},
        {"a no-break space stays one", QStringLiteral("a\u00A0b"),
         "a\xA0"
         "b",
         "ab"},
        {"form delimiters in the message", QStringLiteral("a&b=c+d;e%f"), "a&b=c+d;e%f",
         "ab=cd%3Bef"},
    };
    open();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sendFonex(QStringLiteral("123456"), c.pasted), QStringList{kSent});
        EXPECT_EQ(body(i), "dest=123456&smsbody=" + c.smsbody);
        EXPECT_EQ(history()[0].entry(i).message, c.stored);
        expectIdle();
    }
}

TEST_F(BadInput, PastedTenThousandCharactersAreCutTo120) {
    struct Case {
        const char* what;
        QString pasted;
        std::string stored;
    };
    // One byte a letter in Windows-1251, so the first 120 bytes are 120 characters, or the three
    // letters 40 times.
    const std::string letters = "\xF9\xE0\xE1";  // «щаб»
    std::string cyrillic;
    while (cyrillic.size() < 10'000) {
        cyrillic += letters;
    }
    const Case cases[] = {
        {"letters", fromCp1251(cyrillic), cyrillic.substr(0, 120)},
        {"line breaks, two characters each", QString(10'000, QLatin1Char('\n')),
         [] {
             std::string breaks;
             // 60 breaks of two characters fill the limit of 120 exactly.
             for (int i = 0; i < 60; ++i) {
                 breaks += "\r\n";
             }
             return breaks;
         }()},
        {"emoji, one character each", QString(QStringLiteral("\U0001F600")).repeated(10'000),
         std::string(120, '?')},
    };
    open();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        form().Memo1->clear();
        paste(form().Memo1, c.pasted);
        // The length is that of the stored text and not of the QString: a line break counts two,
        // and an emoji counts one although it takes two UTF-16 units.
        EXPECT_EQ(form().Memo1->length(), 120);
        // sendFonex() pastes into what the field holds, so a full field would leave no room for
        // the text under test.
        form().Memo1->clear();
        EXPECT_EQ(sendFonex(QStringLiteral("123456"), c.pasted), QStringList{kSent});
        EXPECT_EQ(history()[0].entry(i).message, c.stored);
    }
    EXPECT_EQ(body(0), "dest=123456&smsbody=" + textrel::encodeFormValue(textrel::Transliterate(
                                                    cyrillic.substr(0, 120))));
}

TEST_F(BadInput, NumbersWithFormDelimitersAndOddCharacters) {
    struct Case {
        QString typed;
        std::string dest;    // on the wire; empty: refused
        std::string stored;  // in the history
    };
    // The accepted numbers have six characters, whatever those are. The emoji cases show how they
    // are counted: "1234" and an emoji are six UTF-16 units but five characters, so that number is
    // refused, while "12345" and an emoji pass.
    const Case cases[] = {
        {QStringLiteral("12&456"), "12%26456", "12&456"},
        {QStringLiteral("+12345"), "%2B12345", "+12345"},
        {QStringLiteral("12;456"), "12%3B456", "12;456"},
        {QStringLiteral("12%456"), "12%25456", "12%456"},
        {QStringLiteral("12=4?6"), "12=4?6", "12=4?6"},
        {QStringLiteral("1 3#56"), "1%203%2356", "1 3#56"},
        {QStringLiteral("абвгде"), "%E0%E1%E2%E3%E4%E5", "\xE0\xE1\xE2\xE3\xE4\xE5"},
        // One character outside the code page is one character, sent as '?'.
        {QStringLiteral("12345\U0001F600"), "12345?", "12345?"},
        {QStringLiteral("1234\U0001F600"), "", ""},
        {QStringLiteral("12&456789"), "", ""},
    };
    open();
    // Both counters move only for accepted numbers. The check after the loop that the server saw
    // just `posts` requests therefore proves that a refused number sends nothing.
    std::size_t posts = 0;
    std::size_t records = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        if (c.dest.empty()) {
            EXPECT_EQ(sendFonex(c.typed, QStringLiteral("hi")), QStringList{kInput});
            EXPECT_EQ(sendMegacom(c.typed, QStringLiteral("hi")), QStringList{kInput});
            continue;
        }
        // Set again for each number, since the MEGACOM send of the round before left the redirect
        // in place.
        m_server.setReply(Reply::answer(kOk));
        EXPECT_EQ(sendFonex(c.typed, QStringLiteral("hi")), QStringList{kSent});
        // MEGACOM counts a redirect as delivered and records it silently.
        m_server.setReply(Reply::answer(kRedirect));
        EXPECT_EQ(sendMegacom(c.typed, QStringLiteral("ho")), QStringList{});
        // Stops the test here if a request is missing, because body() below reads both.
        ASSERT_TRUE(m_server.waitForRequests(posts + 2));
        EXPECT_TRUE(body(posts).starts_with("dest=" + c.dest + "&smsbody=hi")) << body(posts);
        EXPECT_TRUE(body(posts + 1).starts_with("destCode=1&dest=" + c.dest + "&smska=ho&"))
            << body(posts + 1);
        posts += 2;
        // A subscriber is the prefix and the number: each lands in its own record.
        const textrel::HistoryRecord fonex = history()[records++];
        EXPECT_EQ(fonex.prefix(), "0543");
        EXPECT_EQ(fonex.number(), c.stored);
        EXPECT_EQ(fonex.entry(0).message, "hi");
        EXPECT_EQ(fonex.entry(1).message, "");
        const textrel::HistoryRecord megacom = history()[records++];
        EXPECT_EQ(megacom.prefix(), "0555");
        EXPECT_EQ(megacom.number(), c.stored);
        EXPECT_EQ(megacom.entry(0).message, "ho");
    }
    EXPECT_EQ(m_server.requests().size(), posts);
}

TEST_F(BadInput, AMisbehavingGatewayShowsTheNetworkMessageAndTheWindowGoesOn) {
    struct Case {
        const char* what;
        Reply reply;
        bool megacom;
    };
    // The redirect is 58 bytes, so at one byte in 100 ms it needs nearly 6 seconds; a limit that
    // began again with each byte would never end it. The garbage has NUL bytes in it, so its
    // length of 16 is given: without it the string would end after the first 8.
    const Case cases[] = {
        {"FONEX, a gateway that never answers", Reply::hold(), false},
        {"MEGACOM, one byte every 100 ms", Reply::slowly(kRedirect, 1, 100ms), true},
        {"FONEX, garbage", Reply::answer(std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)), false},
    };
    open({1000ms, 500ms});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One reply for the one send of this round. The send after the loop relies on the server
        // giving its ordinary answer again.
        m_server.setReplies({c.reply});
        const QStringList boxes =
            c.megacom ? sendMegacom(QStringLiteral("123456"), QStringLiteral("lost"))
                      : sendFonex(QStringLiteral("123456"), QStringLiteral("lost"));
        EXPECT_EQ(boxes, QStringList{kNetwork});
        // The log gives a first record even when nothing was written, and its empty number shows
        // that the failed send left no trace.
        EXPECT_TRUE(history()[0].number().empty());
        expectIdle();
        EXPECT_TRUE(form().Memo2->toPlainText().isEmpty());
    }
    // The same window and client then send as ever.
    EXPECT_EQ(sendFonex(QStringLiteral("123456"), QStringLiteral("after")), QStringList{kSent});
    // Entry 0, so the failed sends before it took no place in the history.
    EXPECT_EQ(history()[0].entry(0).message, "after");
}

}  // namespace
