// The message fields show what the gateway will not receive: the marks taken
// from the documents' formats, the tooltip as it is shown, and the bytes that
// a send puts on the wire.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolTip>
#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "core/text/form_encoding.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/widget_testing.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "ui/Unit1.h"
#include "ui/message_field.h"
#include "ui/message_preview.h"
#include "ui/qt_text.h"

namespace {

using namespace std::chrono_literals;
using textrel::test::LoopbackServer;
using textrel::test::Reply;
using textrel::ui::MessageField;

constexpr std::time_t kNow = 1245445507;  // 19 June 2009, 21:05:07 UTC

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
// Answers the second page's send, while the first page's gets kOk. Content-Length: 0 tells the
// client that no body follows the headers.
const std::string kRedirect = "HTTP/1.0 302 Found\r\nLocation: /sent\r\nContent-Length: 0\r\n\r\n";

// Document positions under a wavy underline, from the blocks' formats.
std::set<int> markedPositions(const MessageField* memo) {
    std::set<int> marked;
    const QTextDocument* document = memo->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // These are the layout's additional formats, laid over the text when it is painted; the
        // characters' own formats in the document are not looked at.
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            if (range.format.underlineStyle() != QTextCharFormat::WaveUnderline) {
                continue;
            }
            for (int i = range.start; i < range.start + range.length; ++i) {
                // A range counts from the start of its block, so the block's position is added. In
                // "Буду в 5,\n8-9" the second block begins at 10, and its offsets 0 to 2 come out
                // as 10, 11 and 12.
                marked.insert(block.position() + i);
            }
        }
    }
    return marked;
}

// Computed from the document, not read from the screen; whether a mark is really drawn is checked
// by pixels in the last test. As a set the positions compare without regard to order.
std::set<int> lineBreakMarks(const MessageField* memo) {
    const QList<int> positions = textrel::ui::lineBreakPositions(*memo->document());
    return {positions.begin(), positions.end()};
}

// The tooltip the field shows when the pointer rests over its text; empty when
// none shows.
QString shownToolTip(MessageField* memo) {
    // QToolTip is shared by the whole application, so a tooltip left over from earlier is hidden
    // before the event goes out, and this call's own before it returns.
    QToolTip::hideText();
    const QPoint at(20, 10);
    // The pointer's place is given twice, relative to the viewport and to the screen. The viewport
    // receives the event because a scroll area's contents lie in it, not in the outer widget.
    QHelpEvent help(QEvent::ToolTip, at, memo->viewport()->mapToGlobal(at));
    QApplication::sendEvent(memo->viewport(), &help);
    // Accepted when a widget on the way up showed its tooltip.
    const QString text = help.isAccepted() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

// Pasted as a user pastes, through the clipboard.
void paste(MessageField* memo, const QString& text) {
    QApplication::clipboard()->setText(text);
    memo->paste();
}

class MessagePreview : public ::testing::Test {
protected:
    void SetUp() override {
        textrel::ui::MainWindowOptions options;
        // Both gateways lead to the same loopback server, so the requests of both pages form one
        // list in the order sent: body(0) is the first send, whichever button made it.
        options.hosts = {{"127.0.0.1", m_server.port()}, {"127.0.0.1", m_server.port()}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        options.limits = {1000ms, 2000ms};
        options.clock = textrel::WallClock::fixedAt(kNow);
        m_form = std::make_unique<TForm1>(std::move(options));
        m_form->show();
    }
    TForm1& form() { return *m_form; }

    // Returns what follows the blank line that ends the headers; the 4 skips "\r\n\r\n" itself.
    // Request i must have arrived, so callers assert the number of requests first.
    std::string body(std::size_t i) const {
        const std::string request = m_server.request(i);
        return request.substr(request.find("\r\n\r\n") + 4);
    }

    // Members are destroyed in reverse order: the window first, then the server it sends to, then
    // the directory with its files. The window sits behind a pointer because its options need the
    // server's port and the directory's path, which exist only once these two are constructed.
    textrel::test::TempDir m_dir;
    LoopbackServer m_server{Reply::answer(kOk)};
    std::unique_ptr<TForm1> m_form;
};

struct Case {
    const char* name;
    QString text;
    // Positions count UTF-16 units, so the emoji case has 3 and 4 for one character and 6 for the
    // "ä" after the space. Line breaks are not in this set, though the tooltip counts them among
    // the dropped characters.
    std::set<int> marked;
    std::set<int> lineBreaks;
    QString toolTip;
};

// The tooltip's total counts each dropped character, but its list names a repeated one once:
// "1+1=2 - да" loses five (1, +, 1, 2, -) and lists four. The length is that of the text sent, not
// typed: the eight characters of "Ёлка, ёж" become nine, since "ж" turns into "zh". The noun
// follows the number by Russian rules, so 21 takes the same form as 1.
const Case kCases[] = {
    {"digits",
     QStringLiteral("в 5 часов"),
     {2},
     {},
     QStringLiteral("Получатель увидит:\nv  chasov\nДлина: 9 знаков\nНе уйдёт 1 знак: 5")},
    {"line break",
     QStringLiteral("да\nнет"),
     {},
     {2},
     QStringLiteral("Получатель увидит:\ndanet\nДлина: 5 знаков\nНе уйдёт 1 знак: перевод строки")},
    {"empty line",
     QStringLiteral("да\n\nнет"),
     {},
     {2, 3},
     QStringLiteral(
         "Получатель увидит:\ndanet\nДлина: 5 знаков\nНе уйдут 2 знака: перевод строки")},
    {"minus and plus",
     QStringLiteral("1+1=2 - да"),
     {0, 1, 2, 4, 6},
     {},
     QStringLiteral("Получатель увидит:\n=  da\nДлина: 5 знаков\nНе уйдут 5 знаков: 1, +, 2, -")},
    {"Latin u and v",
     QStringLiteral("Ultraviolet"),
     {},
     {},
     QStringLiteral("Получатель увидит:\nultraviolet\nДлина: 11 знаков")},
    {"yo",
     QStringLiteral("Ёлка, ёж"),
     {},
     {},
     QStringLiteral("Получатель увидит:\nelka, ezh\nДлина: 9 знаков")},
    {"no-break space",
     QStringLiteral("да\u00A0нет"),
     {2},
     {},
     QStringLiteral(
         "Получатель увидит:\ndanet\nДлина: 5 знаков\nНе уйдёт 1 знак: неразрывный пробел")},
    // A character outside Windows-1251 is dropped whole, both halves of a
    // surrogate pair.
    {"outside Windows-1251",
     QStringLiteral("Hi \U0001F600 ä"),
     {3, 4, 6},
     {},
     QStringLiteral("Получатель увидит:\nhi  \nДлина: 4 знака\nНе уйдут 2 знака: \U0001F600, ä")},
    {"nothing left",
     QStringLiteral("12-3"),
     {0, 1, 2, 3},
     {},
     QStringLiteral("Получатель увидит:\n(пусто)\nСообщение будет отправлено пустым.\n"
                    "Не уйдут 4 знака: 1, 2, -, 3")},
    {"twenty-one dropped",
     QStringLiteral("a123456789012345678901"),
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
     {},
     QStringLiteral("Получатель увидит:\na\nДлина: 1 знак\n"
                    "Не уйдёт 21 знак: 1, 2, 3, 4, 5, 6, 7, 8, 9, 0")},
    {"empty", QString(), {}, {}, QString()},
};

TEST_F(MessagePreview, MarksAndToolTipOfEachMessageInBothFields) {
    for (MessageField* memo : {form().Memo1, form().Memo2}) {
        form().PageControl1->setCurrentWidget(memo == form().Memo1 ? form().TabSheet1
                                                                   : form().TabSheet2);
        for (const Case& c : kCases) {
            SCOPED_TRACE(memo->objectName().toStdString() + ": " + c.name);
            // A paste inserts at the cursor, so without this a case would add to the text of the
            // one before. In the last case nothing is typed or pasted in, and no tooltip may
            // remain from its predecessor.
            memo->clear();
            paste(memo, c.text);
            EXPECT_EQ(markedPositions(memo), c.marked);
            EXPECT_EQ(lineBreakMarks(memo), c.lineBreaks);
            EXPECT_EQ(shownToolTip(memo), c.toolTip);
            // These texts are too short to wrap, so the property and the tooltip on the screen
            // hold the same string.
            EXPECT_EQ(memo->toolTip(), c.toolTip);
            // The text itself is left as it was.
            EXPECT_EQ(textrel::ui::typedText(*memo->document()), c.text);
        }
    }
}

TEST_F(MessagePreview, RecipientsTextIsWrappedForTheToolTipOnly) {
    const QString text = QStringLiteral(
        "Привет! Завтра в шесть встречаемся у метро, возьми книгу и зонтик: обещали дождь.");
    paste(form().Memo1, text);
    QStringList lines = shownToolTip(form().Memo1).split(QLatin1Char('\n'));
    // The heading, at least two pieces of the recipient's text, and the length. Nothing in this
    // message is dropped, so the length is the last line.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("Получатель увидит:"));
    EXPECT_EQ(lines.takeLast(), QStringLiteral("Длина: 87 знаков"));
    for (const QString& line : lines) {
        EXPECT_LE(line.size(), 48) << line.toStdString();
    }
    // Joined with nothing between them, the pieces must give the sent text exactly: wrapping may
    // add a line break but not swallow the space where it breaks.
    EXPECT_EQ(lines.join(QString()).toStdString(), textrel::ui::sentText(text));
    EXPECT_GE(lines.size(), 2);
}

TEST_F(MessagePreview, MarksFollowTypingPasteDeletionAndTheCounterStaysTheTypedLength) {
    MessageField* memo = form().Memo1;
    typeText(memo, QStringLiteral("Буду в 5"));
    EXPECT_EQ(markedPositions(memo), (std::set<int>{7}));
    // The counter goes by what was typed, so the "5" counts although it is marked as dropped.
    EXPECT_EQ(form().StatusBar1Panel1->text(), QStringLiteral("8"));

    paste(memo, QStringLiteral(",\n8-9"));
    EXPECT_EQ(markedPositions(memo), (std::set<int>{7, 10, 11, 12}));
    EXPECT_EQ(lineBreakMarks(memo), (std::set<int>{9}));
    // A paste releases no key: the counter waits for the next one.
    EXPECT_EQ(form().StatusBar1Panel1->text(), QStringLiteral("8"));

    QTest::keyClick(memo, Qt::Key_Backspace);  // the "9"
    EXPECT_EQ(markedPositions(memo), (std::set<int>{7, 10, 11}));
    // "Буду в 5,\n8-" has twelve characters, yet the counter shows 13: the line break counts for
    // two. Once it is deleted below, ten characters count as 10.
    EXPECT_EQ(form().StatusBar1Panel1->text(), QStringLiteral("13"));

    // The line break and the "8" after it, selected and deleted.
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(9);
    // With the anchor at 9 the selection covers positions 9 and 10. Deleting them joins the two
    // blocks, and the "-" moves from 11 to 9, where its mark has to follow.
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    QTest::keyClick(memo, Qt::Key_Delete);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Буду в 5,-"));
    EXPECT_EQ(markedPositions(memo), (std::set<int>{7, 9}));
    EXPECT_TRUE(lineBreakMarks(memo).empty());
    EXPECT_EQ(form().StatusBar1Panel1->text(), QStringLiteral("10"));
    EXPECT_EQ(
        shownToolTip(memo),
        QStringLiteral("Получатель увидит:\nbudu v ,\nДлина: 8 знаков\nНе уйдут 2 знака: 5, -"));
}

// The tooltip's text is what goes out, and a send empties the marks with the
// field.
TEST_F(MessagePreview, ToolTipShowsTheSentFieldAndASendClearsTheMarks) {
    const QString message = QStringLiteral("Буду в 5, позвони: 8-900\nЁж\u00A0и \U0001F600");
    const auto recipientText = [](MessageField* memo) {
        const QStringList lines = shownToolTip(memo).split(QLatin1Char('\n'));
        // Drops the heading and the last two lines, the length and the list of dropped characters.
        // It therefore suits only a message that loses something; otherwise a line of the text
        // itself would be cut off.
        return lines.mid(1, lines.size() - 3).join(QString()).toStdString();
    };

    form().Edit1->setText(QStringLiteral("123456"));
    paste(form().Memo1, message);
    const std::string fonexText = recipientText(form().Memo1);
    // The "5", "8-900", the line break, the no-break space and the emoji are gone, while the
    // ordinary spaces beside them stay, the one at the end included.
    EXPECT_EQ(fonexText, "budu v , pozvoni: ezhi ");
    EXPECT_FALSE(markedPositions(form().Memo1).empty());
    {
        // A modal box holds up the click until it is closed, so the answerer has to exist before
        // the button is pressed.
        MessageBoxAnswerer boxes;
        QTest::mouseClick(form().Button1, Qt::LeftButton);
    }
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_EQ(body(0), textrel::encodeFormBody({{"dest", "123456"}, {"smsbody", fonexText}}));
    EXPECT_TRUE(form().Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(markedPositions(form().Memo1).empty());
    EXPECT_TRUE(lineBreakMarks(form().Memo1).empty());
    EXPECT_EQ(shownToolTip(form().Memo1), QString());

    m_server.setReply(Reply::answer(kRedirect));
    form().PageControl1->setCurrentIndex(1);
    form().ComboBox1->setCurrentIndex(0);
    form().Edit2->setText(QStringLiteral("654321"));
    paste(form().Memo2, message);
    const std::string megacomText = recipientText(form().Memo2);
    EXPECT_EQ(megacomText, fonexText);
    QTest::mouseClick(form().Button2, Qt::LeftButton);
    ASSERT_EQ(m_server.requests().size(), 2u);
    // This form carries further fields, so the pair is searched for, not compared with the whole
    // body. The "&" after it makes sure that the value ends there and is not just the beginning of
    // a longer one.
    EXPECT_NE(body(1).find(textrel::encodeFormBody({{"smska", megacomText}}) + "&"),
              std::string::npos);
    EXPECT_TRUE(markedPositions(form().Memo2).empty());
    EXPECT_EQ(shownToolTip(form().Memo2), QString());
}

// Reddish pixels just right of where the first line ends.
int reddishPixelsAtFirstLineEnd(MessageField* memo) {
    QTextCursor cursor(memo->document());
    // Position 2 is just after "да" in both texts of the test below. The cursor's rectangle is in
    // viewport coordinates, which is why the viewport is grabbed and not the whole field.
    cursor.setPosition(2);
    const QRect line = memo->cursorRect(cursor);
    const QImage image = memo->viewport()->grab().toImage();
    int reddish = 0;
    for (int x = line.right() + 1; x < line.right() + 16 && x < image.width(); ++x) {
        for (int y = line.top(); y <= line.bottom() && y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // Red has to lead both other channels by more than 40: (200, 150, 150) counts, (200,
            // 170, 150) does not. Black, white and grey have equal channels and add nothing.
            reddish += c.red() > c.green() + 40 && c.red() > c.blue() + 40 ? 1 : 0;
        }
    }
    return reddish;
}

TEST_F(MessagePreview, LineBreakMarkIsDrawnAtTheLineEnd) {
    MessageField* memo = form().Memo1;
    // The control: the same letters with a space in place of the line break give no red at this
    // spot, so red found in the second half comes from the mark.
    paste(memo, QStringLiteral("да нет"));
    EXPECT_EQ(reddishPixelsAtFirstLineEnd(memo), 0);
    memo->clear();
    paste(memo, QStringLiteral("да\nнет"));
    EXPECT_GT(reddishPixelsAtFirstLineEnd(memo), 0);
}

}  // namespace
