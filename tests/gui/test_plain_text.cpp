// Text from outside (a contact's name from an imported card, a web page's
// sms: link, a gateway's answer) shows as it is in every label, box and
// tooltip: markup in it never renders, loads a picture or makes a link.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <memory>
#include <string>

#include "core/contacts/address_book.h"
#include "core/files/history_file.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/widget_testing.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "ui/contacts_window.h"
#include "ui/message_field.h"

namespace {

using textrel::test::LoopbackServer;
using textrel::test::Reply;

// Content-Length must match the body: "ok" is two bytes, so change both together.
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

struct Markup {
    // Serves both as the failure printout and as the suffix of the test's name, so it has to be
    // unique among the values and use only letters, digits or underscores.
    const char* what;
    const char* text;  // "%1" stands for a picture of the test's folder
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Markup.
void PrintTo(const Markup& markup, std::ostream* out) {
    *out << markup.what;
}

// Runs each test once per markup. SetUp makes the picture and the final text; a test then stores
// whatever contact or history it needs before openWindows, so the files exist when the windows are
// built on them.
class OutsideText : public ::testing::TestWithParam<Markup> {
protected:
    void SetUp() override {
        const QString picture = QString::fromStdString((m_dir / "picture.png").string());
        // A real, loadable picture, so that an img tag which did get rendered would have something
        // to show.
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(picture, "PNG"));
        // replace() leaves a text without "%1" as it is, whereas arg() would log a warning for the
        // three markups that have no placeholder.
        m_markup = QString::fromUtf8(GetParam().text).replace(QStringLiteral("%1"), picture);
        m_name = m_markup.toStdString();
    }

    // A main window on the folder, with the history window beside it.
    void openWindows() {
        textrel::ui::MainWindowOptions options;
        // Both hosts are the same loopback server, so whichever one is used, the request stays on
        // this machine.
        options.hosts = {{"127.0.0.1", m_server.port()}, {"127.0.0.1", m_server.port()}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        m_form = std::make_unique<TForm1>(std::move(options));
        m_history = std::make_unique<TForm4>(textrel::HistoryFile(m_dir / "SmsLog.dat"));
        // The form gets a plain pointer; m_history keeps ownership.
        m_form->setWindows(nullptr, nullptr, m_history.get());
        m_form->show();
        QApplication::setActiveWindow(m_form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    }

    // The markup as a contact's name, on FONEX's 123456.
    void addContact() {
        textrel::AddressBook(m_dir / "contacts.vcf")
            .add(textrel::makeContact(m_name, "+996543123456"));
    }

    // Declared first and so destroyed last, after the server and the windows that work on this
    // folder.
    textrel::test::TempDir m_dir;
    LoopbackServer m_server{Reply::answer(kOk)};
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TForm4> m_history;
    QString m_markup;
    std::string m_name;
};

TEST_P(OutsideText, TheSendBoxSaysToWhomAsTheNameIs) {
    addContact();
    openWindows();
    m_form->Edit1->setFocus();
    // These are the last six digits of the stored +996543123456, and the field has to resolve them
    // to the contact for the name to appear.
    typeText(m_form->Edit1, QStringLiteral("123456"));
    typeText(m_form->Memo1, QStringLiteral("hi"));
    // Has to exist before the click, which brings up the box it reads.
    MessageBoxAnswerer boxes;
    m_form->Button1->click();
    ASSERT_EQ(boxes.details(), QStringList{QStringLiteral("Кому: ") + m_markup});
    EXPECT_EQ(boxes.shownDetails(), boxes.details());
}

TEST_P(OutsideText, TheNumberFieldsTooltipNamesTheContactAsTheNameIs) {
    addContact();
    openWindows();
    m_form->Edit1->setFocus();
    typeText(m_form->Edit1, QStringLiteral("123456"));
    const QString shown = shownToolTip(m_form->Edit1, m_form->Edit1->rect().center());
    // The line break after the name proves that nothing was cut from or added to it; the rest of
    // the tooltip is left unchecked.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Контакт: ") + m_markup + QLatin1Char('\n')))
        << shown.toStdString();
}

TEST_P(OutsideText, TheHistorysTooltipIsTheNameAsItIs) {
    addContact();
    // The code 0543 and the number 123456 together match the contact's +996 543 123456, which ties
    // this row to the name.
    textrel::HistoryFile(m_dir / "SmsLog.dat").Append("0543", "123456", "x", "01.01.2020", "10:00");
    openWindows();
    m_history->show();
    m_history->N1Click();
    // Guards the lookup below, since item(0) is null on an empty list.
    ASSERT_EQ(m_history->ListBox1->count(), 1);
    QListWidget* list = m_history->ListBox1;
    // visualItemRect gives viewport coordinates, so the tooltip is asked of the viewport and not
    // of the list itself.
    EXPECT_EQ(shownToolTip(list->viewport(), list->visualItemRect(list->item(0)).center()),
              m_markup);
}

TEST_P(OutsideText, TheRemoveQuestionNamesTheContactAsTheNameIs) {
    addContact();
    textrel::ui::ContactsWindow window(textrel::AddressBook(m_dir / "contacts.vcf"));
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(window.list->model()->rowCount(), 1);
    QString text;
    QString shown;
    QTimer answer;
    answer.setInterval(5);
    // The click on removeButton does not return while the modal question is open, so this timer
    // answers from inside the box's own event loop. Ticks that find no visible message box do
    // nothing and wait for the next.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* ask = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (ask == nullptr || !ask->isVisible()) {
            return;
        }
        // Both texts are taken before the No click, which closes the box.
        text = ask->text();
        shown = shownInBox(*ask, text);
        ask->button(QMessageBox::No)->click();
    });
    answer.start();
    window.removeButton->click();
    answer.stop();
    ASSERT_EQ(text, QStringLiteral("Удалить контакт «") + m_markup + QStringLiteral("»?"));
    EXPECT_EQ(shown, text);
    // Answering No must leave the contact in the file.
    EXPECT_EQ(textrel::AddressBook(m_dir / "contacts.vcf").load().size(), 1u);
}

TEST_P(OutsideText, ALinksRefusalQuotesItsNumberAsTheLinkHasIt) {
    openWindows();
    MessageBoxAnswerer boxes;
    // Percent encoding carries the markup through the link intact, "<b>" going in as "%3Cb%3E".
    // Its output is plain ASCII, so fromLatin1 loses nothing.
    m_form->openLink(QStringLiteral("sms:") +
                     QString::fromLatin1(QUrl::toPercentEncoding(m_markup)));
    ASSERT_EQ(boxes.details().size(), 1);
    EXPECT_TRUE(boxes.details().at(0).startsWith(QStringLiteral("номер «") + m_markup + u'»'))
        << boxes.details().at(0).toStdString();
    EXPECT_EQ(boxes.shownDetails(), boxes.details());
}

TEST_P(OutsideText, AGatewaysStatusLineShowsAsItCame) {
    // The markup stands as the reason phrase of the status line. It holds no line breaks, so it
    // cannot end that line early.
    m_server.setReply(Reply::answer("HTTP/1.0 500 " + m_name + "\r\n\r\n"));
    openWindows();
    typeText(m_form->Edit1, QStringLiteral("123456"));
    typeText(m_form->Memo1, QStringLiteral("hi"));
    MessageBoxAnswerer boxes;
    m_form->Button1->click();
    ASSERT_EQ(boxes.details().size(), 1);
    EXPECT_TRUE(boxes.details().at(0).contains(m_markup)) << boxes.details().at(0).toStdString();
    EXPECT_EQ(boxes.shownDetails(), boxes.details());
}

// The last argument names each run after its markup, as in
// FourMarkups/OutsideText.AGatewaysStatusLineShowsAsItCame/bold.
INSTANTIATE_TEST_SUITE_P(
    FourMarkups, OutsideText,
    ::testing::Values(Markup{"bold", "<b>Иван</b>"}, Markup{"picture", "<img src=\"%1\">Иван"},
                      Markup{"link", "<a href=\"https://example.org/\">Иван</a>"},
                      Markup{"font", "<font size=7>Иван</font>"}),
    [](const ::testing::TestParamInfo<Markup>& param) { return std::string(param.param.what); });

}  // namespace
