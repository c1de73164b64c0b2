// The outbox window, opened from the main window's menu and driven as a user
// drives it: recipients from the address book, a group and typed numbers, a
// long message in parts, the run to a loopback gateway with its pause,
// resume and cancel, a part of unknown fate sent again or removed, and the
// question when the program closes with parts still queued.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/contacts/phone_number.h"
#include "core/files/history_file.h"
#include "core/outbox/message_split.h"
#include "core/outbox/outbox_file.h"
#include "tests/gui/widget_testing.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "ui/Unit1.h"
#include "ui/close_signals.h"
#include "ui/contact_cache.h"
#include "ui/message_field.h"
#include "ui/outbox_window.h"
#include "ui/qt_text.h"

namespace {

using namespace std::chrono_literals;
using textrel::PartState;
using textrel::test::LoopbackServer;
using textrel::test::Reply;

// 19 June 2009, 21:05:07 UTC.
constexpr std::time_t kNow = 1245445507;

// The body is the two bytes "ok", matching Content-Length: 2, so the reply is complete. Tests use
// it where a part should end as delivered.
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
// Also counts as delivered: the run to MEGACOM gets this 302 and its parts still end as
// "отправлена". The redirect is not followed, or that test would see more than its four requests.
const std::string kRedirect =
    "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/sent\r\nContent-Length: 0\r\n\r\n";

// Иван and Ольга are FONEX's, Мария MEGACOM's, Пётр's number is Russian;
// Иван, Ольга and Пётр are friends.
constexpr const char* kBook =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Иван Петров\r\nTEL:+996543111111\r\n"
    "CATEGORIES:Друзья\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Мария\r\nTEL:+996555222222\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ольга\r\nTEL:0543 333333\r\n"
    "CATEGORIES:Работа,Друзья\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Пётр\r\nTEL:+79161234567\r\n"
    "CATEGORIES:друзья\r\nEND:VCARD\r\n";

// 30 words of five letters: 179 characters, two parts of 18 and 12 words.
QString twoPartMessage() {
    // The length comes from 30 words of 5 letters and 29 spaces: 150 + 29 = 179. One SMS holds 120
    // characters, so the text has to be split, and it breaks between words: 18 words take 107
    // characters and leave room for the "(i iz ii) " prefix, while 19 would take 113 and not fit
    // with it.
    QStringList words;
    for (int k = 0; k < 30; ++k) {
        words.append(QStringLiteral("абвгд"));
    }
    return words.join(QLatin1Char(' '));
}

// Answers each box that opens while it lives: with `answer` where the box
// has that button, else with its OK; keeps what each box said.
class BoxAnswerer {
public:
    // Must be built before the click or close that opens the box. A modal box runs its own event
    // loop inside that call, so the test's next line is reached only after the box is answered;
    // the timer goes on firing in that inner loop and gives the answer.
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : m_answer(answer) {
        m_timer.setInterval(5);
        // The lambda holds `this`, which is sound because the timer is a member: it stops with the
        // object, and QTimer cannot be copied, so neither can the answerer.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Most ticks find no modal box, or one already hidden after its answer; both are
            // passed over, so a box is neither recorded nor clicked a second time.
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            // Everything is read from the box before the click, since the click ends the box and
            // it may be gone afterwards.
            names.append(box->objectName());
            texts.append(box->text());
            details.append(box->informativeText());
            // QMessageBox::button() gives null for a button the box lacks. An answerer set to Yes
            // can therefore still dismiss a plain notice through its OK.
            QAbstractButton* button = box->button(m_answer);
            (button != nullptr ? button : box->button(QMessageBox::Ok))->click();
        });
        m_timer.start();
    }

    QStringList names;
    QStringList texts;
    QStringList details;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

// The runner lock held through a descriptor of its own, as textrel-send
// holds it while it posts.
class HeldRunnerLock {
public:
    // flock() locks belong to the open file description, not to the process. Opening the file anew
    // here makes this lock conflict with the one the window takes, though both are in one process.
    // LOCK_NB makes a lock that is already held an error at once instead of a hang, and O_CLOEXEC
    // keeps a child process from inheriting the descriptor and with it the lock.
    explicit HeldRunnerLock(const std::filesystem::path& lock) {
        m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            throw std::system_error(errno, std::generic_category(), "flock");
        }
    }
    ~HeldRunnerLock() { release(); }
    // Two copies would hold one descriptor number and close it twice, so copying is ruled out.
    HeldRunnerLock(const HeldRunnerLock&) = delete;
    HeldRunnerLock& operator=(const HeldRunnerLock&) = delete;
    // Closing the sole descriptor of the description drops the lock. Setting m_fd to -1 lets a
    // test release early and the destructor call this again without closing a number that may
    // since belong to another file.
    void release() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

// Each test gets a fresh directory, server and main window. The usual path is to set the server's
// replies, call open(), fill in recipients and message, press a button, then wait on running() and
// compare three views of the result: the window's lists, the journal on disk and the requests the
// server got.
class OutboxWindowTest : public ::testing::Test {
protected:
    // Written before open(), because the window reads the book when it opens. A test that wants
    // another book overwrites the file before its own open(). The temporary stream closes, and so
    // flushes, at the end of the statement.
    void SetUp() override { std::ofstream(m_dir / "contacts.vcf", std::ios::binary) << kBook; }

    // The main window with both gateways at the loopback server and no
    // pause between posts; "Рассылка…" opens the window. Not `exposed`, no
    // event has been handled since it opened.
    void open(textrel::HttpLimits limits = {1000ms, 2000ms}, bool exposed = true) {
        textrel::ui::MainWindowOptions options;
        const std::uint16_t port = m_server.port();
        // The settings come from a callable, so the port is captured by value: the lambda outlives
        // this function's locals. Both gateways point at the one server, which tells them apart by
        // nothing but the request. Zero delays keep a run of several parts from waiting between
        // posts.
        options.gateways = [port] {
            textrel::GatewaySettings settings{{{"127.0.0.1", port}, {"127.0.0.1", port}}, {}};
            settings.delays = {0s, 0s};
            return settings;
        };
        options.paths = textrel::DataPaths::in(m_dir.path());
        options.limits = limits;
        options.clock = textrel::WallClock::fixedAt(kNow);
        m_form = std::make_unique<TForm1>(std::move(options));
        m_form->show();
        m_form->N8->trigger();
        // Borrowed from the main window: the pointer is good only while m_form lives, and each
        // open() replaces it.
        m_window = m_form->outboxWindow();
        // A failed ASSERT in a helper returns from the helper alone, not from the test that called
        // it.
        ASSERT_NE(m_window, nullptr);
        if (exposed) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        }
    }

    textrel::ui::OutboxWindow& window() { return *m_window; }

    // The recipients typed as numbers, one after another.
    void typeNumbers(const QStringList& numbers) {
        // Return adds the number. A refused one stays in the field, so it belongs at the end of a
        // list of numbers.
        for (const QString& number : numbers) {
            window().numberEdit->setFocus();
            typeText(window().numberEdit, number);
            QTest::keyClick(window().numberEdit, Qt::Key_Return);
        }
    }
    void typeMessage(const QString& text) {
        window().messageEdit->setFocus();
        typeText(window().messageEdit, text);
    }
    void click(QAbstractButton* button) {
        // A mouse click on a disabled button does nothing and reports nothing. Checking first
        // makes the failure name the button, rather than show up later as a wait that runs out.
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Clicks the list's rows, the first plainly and the others with Ctrl.
    static void selectRows(QTreeWidget* list, const std::vector<QTreeWidgetItem*>& rows) {
        // The plain click replaces whatever was selected before; the Ctrl clicks then add to it.
        // With Ctrl from the start, an earlier selection would stay and its rows would be acted on
        // too.
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        for (QTreeWidgetItem* row : rows) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                              list->visualItemRect(row).center());
            modifiers = Qt::ControlModifier;
        }
    }
    // The same in a view of a model: its rows are the ones shown.
    static void selectRows(QTreeView* list, const std::vector<QModelIndex>& rows) {
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        for (const QModelIndex& row : rows) {
            ASSERT_TRUE(row.isValid());
            // visualRect() is in viewport coordinates, so a row scrolled out of sight has its
            // centre outside the viewport and the click would miss it. In the book of 3,000 cards
            // that is a real case.
            list->scrollTo(row);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                              list->visualRect(row).center());
            modifiers = Qt::ControlModifier;
        }
    }
    static QStringList column(const QTreeView* list, int c) {
        QStringList texts;
        const QAbstractItemModel* model = list->model();
        // The view's model is the filtered one, so its row count already leaves out contacts the
        // filter hides.
        for (int i = 0; i < model->rowCount(); ++i) {
            texts.append(model->index(i, c).data().toString());
        }
        return texts;
    }
    static QStringList column(const QTreeWidget* list, int c) {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            // A tree widget keeps hidden items in its count, unlike a filtered model, so they are
            // skipped here to give what the user sees.
            if (!list->topLevelItem(i)->isHidden()) {
                texts.append(list->topLevelItem(i)->text(c));
            }
        }
        return texts;
    }
    QStringList states() const { return column(m_window->partList, 2); }
    bool allStatesAre(const QString& state) {
        // std::all_of is true for an empty range; without the check for empty, a wait on this
        // would succeed before the list had a single part.
        const QStringList shown = states();
        return !shown.isEmpty() && std::all_of(shown.begin(), shown.end(),
                                               [&](const QString& s) { return s == state; });
    }
    QModelIndex contactRow(const QString& name) const {
        // Looks in column 0 of the rows now shown, so a contact the filter hides gives an invalid
        // index, which selectRows() reports. The index is meant for use at once: a change of
        // filter can make it stale.
        const QAbstractItemModel* model = m_window->contactList->model();
        const QModelIndexList found =
            model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
        return found.isEmpty() ? QModelIndex() : found.front();
    }

    // Reads the journal afresh from disk, so it checks what was saved and not what the window
    // believes. Removed parts stay in it as "dropped" although they leave the window's list: after
    // a cancel the list shows one part, while this gives "delivered dropped dropped".
    std::string journalStates() const {
        std::string words;
        const textrel::OutboxState state = textrel::OutboxFile(m_dir / "outbox.log").read();
        for (const auto& [id, part] : state.parts()) {
            words += (words.empty() ? "" : " ") + std::string(textrel::stateWord(part.state));
        }
        return words;
    }

    textrel::test::TempDir m_dir;
    LoopbackServer m_server;
    std::unique_ptr<TForm1> m_form;
    textrel::ui::OutboxWindow* m_window = nullptr;
};

TEST_F(OutboxWindowTest, TheMenuItemOpensAWindowBesideTheMainOneWhoseControlsAreNamed) {
    open();
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Рассылка"));
    // Beside the main window, which still takes input.
    EXPECT_FALSE(window().isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Nothing listed yet: the bar says so, rather than look busy.
    EXPECT_GT(window().progressBar->maximum(), 0);
    // The text cannot come from the range, whose maximum is above zero even with no parts; Qt
    // draws a bar with both ends at zero as a moving busy one.
    EXPECT_EQ(window().progressBar->text(), QStringLiteral("0 из 0"));

    // Every control a user can reach is named for tests and screen readers.
    int controls = 0;
    // findChildren() searches the whole tree, so controls nested in layouts and group boxes are
    // covered, and a control added later is checked without a change here.
    for (QWidget* widget : window().findChildren<QWidget*>()) {
        // A focus proxy's owner is announced in its place; a drop-down list
        // is a window of its own, announced through its box.
        if (widget->focusPolicy() == Qt::NoFocus || widget->focusProxy() != nullptr ||
            widget->window() != &window()) {
            continue;
        }
        SCOPED_TRACE(widget->metaObject()->className());
        EXPECT_TRUE(widget->objectName().startsWith(QStringLiteral("Outbox")))
            << widget->objectName().toStdString();
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
        ++controls;
    }
    // Guards against the loop passing for having skipped nearly everything.
    EXPECT_GE(controls, 20);
    // Closing it leaves the program running.
    click(window().closeButton);
    // Closing only hides the window: the main window still owns it, so the same pointer is used to
    // see it shown again by the menu item.
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(m_form->isVisible());
    m_form->N8->trigger();
    EXPECT_TRUE(window().isVisible());
}

TEST_F(OutboxWindowTest, RecipientsComeFromPickedContactsAGroupAndNumbersEachWithItsOperator) {
    open();
    ASSERT_EQ(window().contactList->model()->rowCount(), 4);
    // The filter as the contacts window has it: a word's start.
    typeText(window().contactFilter, QStringLiteral("ива"));
    EXPECT_EQ(column(window().contactList, 0), QStringList{QStringLiteral("Иван Петров")});
    // Return in the filter adds the contact shown; here the filter has left exactly one.
    QTest::keyClick(window().contactFilter, Qt::Key_Return);
    EXPECT_EQ(column(window().recipientList, 0), QStringList{QStringLiteral("Иван Петров")});
    // The card has +996543111111; the list shows the number in the local form of its operator.
    // FONEX numbers are shown with the leading zero, as "0543 111111", and MEGACOM ones without
    // it, as "555 222222" below.
    EXPECT_EQ(column(window().recipientList, 1), QStringList{QStringLiteral("0543 111111")});
    EXPECT_EQ(column(window().recipientList, 2), QStringList{QStringLiteral("FONEX")});

    // Two at once; the one of another country is not taken, and says why.
    window().contactFilter->clear();
    selectRows(window().contactList,
               {contactRow(QStringLiteral("Мария")), contactRow(QStringLiteral("Пётр"))});
    click(window().addContactsButton);
    EXPECT_EQ(column(window().recipientList, 0),
              (QStringList{QStringLiteral("Иван Петров"), QStringLiteral("Мария")}));
    EXPECT_EQ(column(window().recipientList, 1).last(), QStringLiteral("555 222222"));
    EXPECT_EQ(column(window().recipientList, 2).last(), QStringLiteral("MEGACOM"));
    // The expected reason is taken from recipientOf() itself, so rewording it does not break this
    // test. It must not be empty, or the comparison below would pass for a message that gives no
    // reason.
    const QString russian = textrel::ui::fromUtf8(textrel::recipientOf("+79161234567").reason);
    ASSERT_FALSE(russian.isEmpty());
    EXPECT_EQ(window().refusalLabel->text(),
              QStringLiteral("«Пётр» не добавлен: +79161234567: ") + russian);

    // A group, named in any case: Иван is there once.
    const int friends = window().groupBox->findText(QStringLiteral("Друзья"));
    ASSERT_GE(friends, 0);
    // The book names three spellings, "Друзья", "Работа" and "друзья", which make two groups.
    EXPECT_EQ(window().groupBox->count(), 2);  // "друзья" is the same group
    window().groupBox->setCurrentIndex(friends);
    // The group holds Иван, Ольга and Пётр. Иван is already listed and Пётр is refused, so Ольга
    // alone is new and goes to the end.
    click(window().addGroupButton);
    EXPECT_EQ(column(window().recipientList, 0),
              (QStringList{QStringLiteral("Иван Петров"), QStringLiteral("Мария"),
                           QStringLiteral("Ольга")}));
    EXPECT_EQ(window().refusalLabel->text(),
              QStringLiteral("«Пётр» из группы «Друзья» не добавлен: +79161234567: ") + russian);

    // Numbers in any form: a new one, one already there, one that is none.
    typeNumbers({QStringLiteral("+996 555 444444"), QStringLiteral("0543 111111")});
    // Of the two typed numbers, +996 555 444444 is new and 0543 111111 is Иван's, recognised by
    // the number although it was typed and not picked. The list grows from three to four.
    EXPECT_EQ(column(window().recipientList, 1),
              (QStringList{QStringLiteral("0543 111111"), QStringLiteral("555 222222"),
                           QStringLiteral("0543 333333"), QStringLiteral("555 444444")}));
    EXPECT_EQ(column(window().recipientList, 2).last(), QStringLiteral("MEGACOM"));
    typeNumbers({QStringLiteral("12345")});
    EXPECT_EQ(window().recipientList->topLevelItemCount(), 4);
    EXPECT_TRUE(
        window().refusalLabel->text().startsWith(QStringLiteral("Номер «12345» не добавлен: ")))
        << window().refusalLabel->text().toStdString();
    EXPECT_EQ(window().numberEdit->text(), QStringLiteral("12345"));  // left to be mended

    // Delete takes the chosen one away.
    selectRows(window().recipientList, {window().recipientList->topLevelItem(1)});
    QTest::keyClick(window().recipientList, Qt::Key_Delete);
    // Row 1 was Мария. The last name is empty because that recipient was typed as a number and has
    // no contact behind it.
    EXPECT_EQ(column(window().recipientList, 0),
              (QStringList{QStringLiteral("Иван Петров"), QStringLiteral("Ольга"), QString()}));
}

// A book of 3,000 cards: Абонент 3, 13, 23… are in «Клуб», and Абонент 7,
// 1007 and 2007 in «клуб» and «Дача».
TEST_F(OutboxWindowTest, ALargeBookIsReadWhileTheWindowGoesOnThenItsContactsAndGroupsAreAdded) {
    std::string text;
    // The two tests on i never meet: i % 10 == 3 takes 300 numbers ending in 3, and i % 1000 == 7
    // takes 7, 1007 and 2007. Adding i to 300000 keeps each phone number six digits long and
    // different from the others.
    for (int i = 0; i < 3000; ++i) {
        text += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Абонент " + std::to_string(i) + "\r\nTEL:0543 " +
                std::to_string(300000 + i) + "\r\n" +
                (i % 10 == 3     ? "CATEGORIES:Клуб\r\n"
                 : i % 1000 == 7 ? "CATEGORIES:клуб,Дача\r\n"
                                 : "") +
                "END:VCARD\r\n";
    }
    // A book up to this size is read on the spot, and the busy state checked below would never be
    // seen.
    ASSERT_GT(text.size(), textrel::ui::ContactCache::kReadHereUpTo);
    textrel::test::writeBytes(m_dir / "contacts.vcf", text);
    // Waiting for exposure would handle events, and the result of the reading could arrive with
    // them before the checks on the busy state.
    open({1000ms, 2000ms}, false);
    // What the reading gives needs an event to come: until then the window
    // is busy, takes keys and numbers, and adds no contact.
    ASSERT_TRUE(window().readingBook());
    EXPECT_EQ(window().cursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(window().bookState->text(), QStringLiteral("Контакты читаются…"));
    EXPECT_FALSE(window().addContactsButton->isEnabled());
    EXPECT_FALSE(window().addGroupButton->isEnabled());
    typeNumbers({QStringLiteral("0543 123456")});
    // The filter takes the text while there is nothing to filter yet, and Return adds no one. The
    // text is kept and takes effect once the book is there.
    typeText(window().contactFilter, QStringLiteral("абонент 12"));
    QTest::keyClick(window().contactFilter, Qt::Key_Return);
    EXPECT_EQ(column(window().recipientList, 1), QStringList{QStringLiteral("0543 123456")});
    // Still reading after the typing, so the checks above did see the busy state and not a book
    // that had just come in.
    ASSERT_TRUE(window().readingBook());

    // The macro handles events between its checks, which lets the result of the reading be
    // delivered.
    QTRY_VERIFY_WITH_TIMEOUT(!window().readingBook(), 60000);
    EXPECT_EQ(window().cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(window().bookState->text().isEmpty());
    EXPECT_EQ(window().contactFilter->text(), QStringLiteral("абонент 12"));
    const QStringList shown = column(window().contactList, 0);
    // The three ranges give 1 + 10 + 100 = 111. The filter was typed in lower case, so it matches
    // without regard to case.
    ASSERT_EQ(shown.size(), 111);  // 12, 120…129, 1200…1299
    EXPECT_EQ(shown.first(), QStringLiteral("Абонент 12"));
    EXPECT_EQ(column(window().contactList, 1).first(), QStringLiteral("0543 300012"));
    ASSERT_EQ(window().groupBox->count(), 2);  // «клуб» is «Клуб»
    EXPECT_EQ(window().groupBox->itemText(0), QStringLiteral("Дача"));
    EXPECT_EQ(window().groupBox->itemText(1), QStringLiteral("Клуб"));

    // Two picked; a filter that hides one adds the other alone, and once
    // it shows again, it is still picked.
    selectRows(window().contactList, {contactRow(QStringLiteral("Абонент 127")),
                                      contactRow(QStringLiteral("Абонент 123"))});
    // Typed onto what is there, making "абонент 123": that fits 123 and 1230 to 1239, eleven rows.
    // 127 is selected but now hidden, so the button must pass it over.
    typeText(window().contactFilter, QStringLiteral("3"));
    EXPECT_EQ(column(window().contactList, 0).size(), 11);
    click(window().addContactsButton);
    EXPECT_EQ(column(window().recipientList, 0),
              (QStringList{QString(), QStringLiteral("Абонент 123")}));
    QTest::keyClick(window().contactFilter, Qt::Key_Backspace);
    // The selection has outlived the narrower filter. Pressing the button again adds 127, while
    // 123, already a recipient, is not listed twice.
    EXPECT_EQ(window().contactList->selectionModel()->selectedRows().size(), 2);
    click(window().addContactsButton);
    EXPECT_EQ(
        column(window().recipientList, 0),
        (QStringList{QString(), QStringLiteral("Абонент 123"), QStringLiteral("Абонент 127")}));
    EXPECT_EQ(column(window().recipientList, 1).last(), QStringLiteral("0543 300127"));

    // A group of any case, in the book's order, each recipient once.
    window().groupBox->setCurrentIndex(1);
    click(window().addGroupButton);
    const QStringList recipients = column(window().recipientList, 0);
    // Three were there: the typed number, 123 and 127. The group brings 300 + 3 contacts, less
    // 123, which ends in 3 and so is a member already listed: 305 in all. 127 is not in the group,
    // since 127 % 1000 is not 7.
    ASSERT_EQ(recipients.size(), 3 + 300 + 3 - 1);
    EXPECT_EQ(recipients.mid(3, 4),
              (QStringList{QStringLiteral("Абонент 3"), QStringLiteral("Абонент 7"),
                           QStringLiteral("Абонент 13"), QStringLiteral("Абонент 23")}));
    EXPECT_EQ(recipients.count(QStringLiteral("Абонент 123")), 1);
    EXPECT_EQ(recipients.last(), QStringLiteral("Абонент 2993"));
    EXPECT_TRUE(window().refusalLabel->text().isEmpty());
}

TEST_F(OutboxWindowTest, TheMessageShowsItsCountAndEachPartAsTheGatewayGetsIt) {
    QStringList first;
    QStringList second;
    // The same 18 and 12 words as in twoPartMessage(), as the gateway gets them: transliterated to
    // Latin letters.
    for (int k = 0; k < 18; ++k) {
        first.append(QStringLiteral("abvgd"));
    }
    for (int k = 0; k < 12; ++k) {
        second.append(QStringLiteral("abvgd"));
    }
    QStringList overParts;
    // 100 words make 599 characters, which would just fit five parts of 20 words (119 characters
    // each) if numbering cost nothing. With even a nine-character prefix a part holds 18 words, so
    // five hold 90 and the text is refused.
    for (int k = 0; k < 100; ++k) {
        overParts.append(QStringLiteral("ааааа"));
    }
    struct Case {
        const char* what;
        QString typed;
        bool pasted;
        QString count;
        QStringList parts;
    };
    // The counts follow from 120 characters to an SMS: "Привет" leaves 120 - 6 = 114, and
    // "да\nнет" leaves 120 - 5 - 2 = 113. 119, 99 and 98 characters leave 1, 21 and 22, which need
    // three different Russian endings: "знак" goes with 1 and 21, "знака" with 22.
    const Case cases[] = {
        {"empty", QString(), false, QStringLiteral("Сообщение пусто"), {}},
        {"one word",
         QStringLiteral("Привет"),
         false,
         QStringLiteral("1 SMS, осталось 114 знаков"),
         {QStringLiteral("privet")}},
        {"a line break counts two and is dropped",
         QStringLiteral("да\nнет"),
         false,
         QStringLiteral("1 SMS, осталось 113 знаков"),
         {QStringLiteral("danet")}},
        {"one character left",
         QString(119, QLatin1Char('x')),
         true,
         QStringLiteral("1 SMS, остался 1 знак"),
         {QString(119, QLatin1Char('x'))}},
        {"twenty-one characters left",
         QString(99, QLatin1Char('x')),
         true,
         QStringLiteral("1 SMS, остался 21 знак"),
         {QString(99, QLatin1Char('x'))}},
        {"twenty-two characters left",
         QString(98, QLatin1Char('x')),
         true,
         QStringLiteral("1 SMS, осталось 22 знака"),
         {QString(98, QLatin1Char('x'))}},
        {"two parts, numbered",
         twoPartMessage(),
         true,
         QStringLiteral("2 SMS, осталось 36 знаков"),
         {QStringLiteral("(i iz ii) ") + first.join(QLatin1Char(' ')),
          QStringLiteral("(ii iz ii) ") + second.join(QLatin1Char(' '))}},
        {"over five parts",
         overParts.join(QLatin1Char(' ')),
         true,
         textrel::ui::fromUtf8(textrel::kMessageOverParts),
         {}},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The field is shared by the cases, so each starts from empty; the first case relies on
        // this clear alone.
        window().messageEdit->clear();
        if (c.pasted) {
            window().messageEdit->insertPlainText(c.typed);
        } else {
            typeMessage(c.typed);
        }
        // Read right after the edit with no wait: the count and the preview have to follow the
        // text at once.
        EXPECT_EQ(window().countLabel->text(), c.count);
        QStringList parts;
        for (int i = 0; i < window().partPreview->count(); ++i) {
            parts.append(window().partPreview->item(i)->text());
        }
        EXPECT_EQ(parts, c.parts);
    }
    // What does not fit is refused at "Отправить", and nothing is queued.
    typeNumbers({QStringLiteral("0543 123456")});
    BoxAnswerer boxes;
    click(window().sendButton);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Рассылка не поставлена в очередь")});
    EXPECT_EQ(boxes.details, QStringList{textrel::ui::fromUtf8(textrel::kMessageOverParts)});
    // The refusal comes before anything is written, so not even an empty journal is made.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "outbox.log"));
    EXPECT_FALSE(window().running());
}

TEST_F(OutboxWindowTest, EveryPartGoesToEveryRecipientAndTheProgressAndStatesShowIt) {
    // Queued recipient by recipient, each one's parts in order.
    m_server.setReplies({Reply::answer(kOk), Reply::answer(kOk), Reply::answer(kRedirect),
                         Reply::answer(kRedirect)});
    open();
    // Иван is FONEX's and Мария MEGACOM's, so with two parts each the first two replies, the 200s,
    // go to FONEX and the two redirects to MEGACOM.
    selectRows(window().contactList,
               {contactRow(QStringLiteral("Иван Петров")), contactRow(QStringLiteral("Мария"))});
    click(window().addContactsButton);
    window().messageEdit->insertPlainText(twoPartMessage());
    click(window().sendButton);
    // Emptied, so that a second press cannot queue it twice.
    EXPECT_TRUE(window().messageEdit->toPlainText().isEmpty());
    // Two recipients by two parts. The total is known as soon as the button returns, before the
    // run has ended.
    EXPECT_EQ(window().progressBar->maximum(), 4);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().running(); }, 10000));
    EXPECT_EQ(states(), QStringList(4, QStringLiteral("отправлена")));
    EXPECT_EQ(column(window().partList, 0),
              (QStringList{QStringLiteral("Иван Петров — FONEX 0543 111111"),
                           QStringLiteral("Иван Петров — FONEX 0543 111111"),
                           QStringLiteral("Мария — MEGACOM 555 222222"),
                           QStringLiteral("Мария — MEGACOM 555 222222")}));
    EXPECT_EQ(column(window().partList, 1),
              (QStringList{QStringLiteral("1 из 2"), QStringLiteral("2 из 2"),
                           QStringLiteral("1 из 2"), QStringLiteral("2 из 2")}));
    // Built from the fixed clock in the machine's own time zone, so the test holds wherever it
    // runs.
    const QString at = QDateTime::fromSecsSinceEpoch(kNow).toString(QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(column(window().partList, 3), QStringList(4, at));
    EXPECT_EQ(window().progressBar->value(), 4);
    EXPECT_EQ(window().progressBar->maximum(), 4);
    EXPECT_EQ(window().progressBar->text(), QStringLiteral("4 из 4"));
    EXPECT_EQ(window().statusLabel->text(), QStringLiteral("Отправка закончена"));

    ASSERT_EQ(m_server.requests().size(), 4u);
    // The gateway gets the number without its prefix, and the spaces of the text as %20. Checking
    // the start of each part shows the order in which they were posted.
    EXPECT_NE(m_server.request(0).find("dest=111111&smsbody=(i%20iz%20ii)%20abvgd"),
              std::string::npos);
    EXPECT_NE(m_server.request(1).find("dest=111111&smsbody=(ii%20iz%20ii)%20abvgd"),
              std::string::npos);
    EXPECT_NE(m_server.request(2).find("dest=222222"), std::string::npos);
    const auto records = textrel::HistoryFile(m_dir / "SmsLog.dat").Load();
    // Two parts went to Иван, yet the second record is already Мария's: the history is not kept
    // part by part. Its prefix is "0555", although the window shows that number without the zero.
    EXPECT_EQ(records[0].number(), "111111");
    EXPECT_EQ(records[1].prefix(), "0555");
    EXPECT_EQ(records[1].number(), "222222");
    EXPECT_EQ(journalStates(), "delivered delivered delivered delivered");
}

TEST_F(OutboxWindowTest, PauseLetsThePartUnderWayEndAndResumeSendsTheRest) {
    // The delay keeps the first request open long enough for "Пауза" to be pressed while the
    // gateway has yet to answer.
    m_server.setReply(Reply::delayed(kOk, 300ms));
    open();
    typeNumbers({QStringLiteral("0543 100001"), QStringLiteral("0543 100002"),
                 QStringLiteral("0543 100003")});
    typeMessage(QStringLiteral("Привет"));
    click(window().sendButton);
    ASSERT_TRUE(m_server.waitForRequests(1));
    click(window().pauseButton);
    // Busy, never frozen, while the part under way waits for its answer.
    EXPECT_TRUE(window().running());
    // The pause is already asked for, so it cannot be pressed again while the part ends.
    EXPECT_FALSE(window().pauseButton->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().running(); }, 10000));
    EXPECT_EQ(states(), (QStringList{QStringLiteral("отправлена"), QStringLiteral("в очереди"),
                                     QStringLiteral("в очереди")}));
    EXPECT_EQ(window().statusLabel->text(), QStringLiteral("Пауза"));
    EXPECT_EQ(window().progressBar->value(), 1);
    // Gives a post that should not happen time to happen; without it the count could be right
    // merely for being read too soon.
    QTest::qWait(100);
    EXPECT_EQ(m_server.requests().size(), 1u);

    click(window().resumeButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().running(); }, 10000));
    EXPECT_TRUE(allStatesAre(QStringLiteral("отправлена")));
    // Three requests for three parts: resuming did not post the first one again.
    EXPECT_EQ(m_server.requests().size(), 3u);
}

TEST_F(OutboxWindowTest, CancelTakesWhatIsStillQueuedOutOfTheOutbox) {
    m_server.setReply(Reply::delayed(kOk, 300ms));
    open();
    typeNumbers({QStringLiteral("0543 100001"), QStringLiteral("0543 100002"),
                 QStringLiteral("0543 100003")});
    typeMessage(QStringLiteral("Привет"));
    click(window().sendButton);
    ASSERT_TRUE(m_server.waitForRequests(1));
    // Pausing first makes the numbers certain: one part has been delivered and two are queued when
    // the cancel asks about them.
    click(window().pauseButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().running(); }, 10000));
    {
        BoxAnswerer boxes(QMessageBox::Yes);
        click(window().cancelButton);
        EXPECT_EQ(boxes.names, QStringList{QStringLiteral("OutboxCancelQuestion")});
        EXPECT_EQ(boxes.texts,
                  QStringList{QStringLiteral("Убрать из очереди неотправленные части: 2?")});
    }
    EXPECT_EQ(states(), QStringList{QStringLiteral("отправлена")});
    EXPECT_EQ(journalStates(), "delivered dropped dropped");
    EXPECT_FALSE(window().cancelButton->isEnabled());
    EXPECT_FALSE(window().resumeButton->isEnabled());
    EXPECT_EQ(window().progressBar->value(), 1);
    // Cancelled parts leave the total as well, which falls from 3 to 1, so the bar ends full and
    // not stuck at a third.
    EXPECT_EQ(window().progressBar->maximum(), 1);
    EXPECT_EQ(m_server.requests().size(), 1u);
}

// The gateway took the request and never answered: the part is unknown.
TEST_F(OutboxWindowTest, APartOfUnknownFateGoesAgainOnlyOnTheUsersWordAfterAWarning) {
    // The first request is held and later ones get the plain reply set next, so the first post
    // runs out of time and the repeat succeeds.
    m_server.setReplies({Reply::hold()});
    m_server.setReply(Reply::answer(kOk));
    // The second limit is how long an answer is waited for. At 300 ms the held request becomes
    // unknown quickly.
    open({1000ms, 300ms});
    typeNumbers({QStringLiteral("0543 123456")});
    typeMessage(QStringLiteral("Привет"));
    click(window().sendButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().running(); }, 10000));
    ASSERT_EQ(states().size(), 1);
    EXPECT_TRUE(states().front().startsWith(QStringLiteral("неизвестно, дошла ли: ")))
        << states().front().toStdString();
    EXPECT_EQ(window().progressBar->value(), 1);       // done with, until the user says otherwise
    EXPECT_FALSE(window().resendButton->isEnabled());  // nothing chosen yet
    selectRows(window().partList, {window().partList->topLevelItem(0)});

    // No comes first because it must change nothing: the part stays unknown and selected, and the
    // same row then serves for Yes.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        BoxAnswerer boxes(answer);
        click(window().resendButton);
        EXPECT_EQ(boxes.names, QStringList{QStringLiteral("OutboxResendQuestion")});
        ASSERT_EQ(boxes.details.size(), 1);
        // The first post may have arrived, so the box has to warn that the message could come
        // twice.
        EXPECT_TRUE(boxes.details.front().contains(QStringLiteral("дважды")));
        if (answer == QMessageBox::No) {
            EXPECT_FALSE(window().running());
            EXPECT_EQ(journalStates(), "unknown");
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return allStatesAre(QStringLiteral("отправлена")); }, 10000));
    // One post at first and one after Yes; the answer No sent nothing.
    EXPECT_EQ(m_server.requests().size(), 2u);
    EXPECT_EQ(journalStates(), "delivered");
}

TEST_F(OutboxWindowTest, APartOfUnknownFateOrNotSentIsRemovedByDelete) {
    m_server.setReplies(
        {Reply::hold(), Reply::answer("HTTP/1.0 500 Internal Server Error\r\n\r\n")});
    // The two failures end differently. No answer in time leaves it open whether the part arrived,
    // while the 500 is a definite refusal. The recipients differ, so the unknown part does not
    // hold back the second.
    open({1000ms, 300ms});
    typeNumbers({QStringLiteral("0543 100001"), QStringLiteral("0543 100002")});
    typeMessage(QStringLiteral("Привет"));
    click(window().sendButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().running(); }, 10000));
    ASSERT_EQ(states().size(), 2);
    EXPECT_TRUE(states()[0].startsWith(QStringLiteral("неизвестно, дошла ли: ")));
    EXPECT_TRUE(states()[1].startsWith(QStringLiteral("не отправлена: ")));
    selectRows(window().partList,
               {window().partList->topLevelItem(0), window().partList->topLevelItem(1)});
    click(window().dropButton);
    EXPECT_EQ(window().partList->topLevelItemCount(), 0);
    EXPECT_EQ(journalStates(), "dropped dropped");
    EXPECT_EQ(m_server.requests().size(), 2u);
}

TEST_F(OutboxWindowTest, AnotherProgramsRunIsSaidAndWaitedFor) {
    m_server.setReply(Reply::answer(kOk));
    open();
    // Taken before "Отправить" is pressed, so the run finds the lock held from its start. The name
    // is the journal's with ".run.lock" added.
    auto held = std::make_unique<HeldRunnerLock>(m_dir / "outbox.log.run.lock");
    typeNumbers({QStringLiteral("0543 123456")});
    typeMessage(QStringLiteral("Привет"));
    click(window().sendButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window().statusLabel->text().contains(QStringLiteral("другая программа")); },
        10000));
    // The wait has to last: the run must still be going, with its part queued and nothing posted,
    // after some further time.
    QTest::qWait(300);
    EXPECT_TRUE(window().running());
    EXPECT_EQ(states(), QStringList{QStringLiteral("в очереди")});
    EXPECT_EQ(m_server.requests().size(), 0u);
    // No button is pressed after this; the run notices the free lock and goes on by itself.
    held->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().running(); }, 10000));
    EXPECT_EQ(states(), QStringList{QStringLiteral("отправлена")});
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(OutboxWindowTest, ClosingTheWindowLeavesTheRunGoing) {
    m_server.setReply(Reply::delayed(kOk, 200ms));
    open();
    typeNumbers({QStringLiteral("0543 100001"), QStringLiteral("0543 100002")});
    typeMessage(QStringLiteral("Привет"));
    click(window().sendButton);
    // The run belongs to something that outlives the visible window, so hiding it must not stop
    // the posts. The pointer stays usable because the main window is still alive.
    window().close();
    EXPECT_FALSE(window().isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().running(); }, 10000));
    EXPECT_EQ(journalStates(), "delivered delivered");
    EXPECT_EQ(m_server.requests().size(), 2u);
}

// Parts kept from going by another program's run, while the program closes.
TEST_F(OutboxWindowTest, ClosingTheProgramWithPartsQueuedAsksWhetherToLeaveThem) {
    struct Case {
        const char* what;
        QMessageBox::StandardButton answer;
        bool closes;
        std::string left;
    };
    // For each answer, whether the main window goes away and what the journal then holds. Yes and
    // Cancel leave the same journal and differ in whether the program closes.
    const Case cases[] = {
        {"yes: left for the next start", QMessageBox::Yes, true, "queued queued"},
        {"no: dropped", QMessageBox::No, true, "dropped dropped"},
        {"cancel: the program stays", QMessageBox::Cancel, false, "queued queued"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one directory. Parts left queued by the first would otherwise be read by
        // the next window and change the number in the question.
        std::filesystem::remove(m_dir / "outbox.log");
        m_server.setReply(Reply::answer(kOk));
        open();
        HeldRunnerLock held(m_dir / "outbox.log.run.lock");
        typeNumbers({QStringLiteral("0543 100001"), QStringLiteral("0543 100002")});
        typeMessage(QStringLiteral("Привет"));
        click(window().sendButton);
        {
            BoxAnswerer boxes(c.answer);
            // Returns only once the box has been answered, so the checks after it need no wait.
            m_form->close();
            EXPECT_EQ(boxes.names, QStringList{QStringLiteral("OutboxCloseQuestion")});
            EXPECT_EQ(boxes.texts,
                      QStringList{QStringLiteral("В очереди рассылки остались неотправленные "
                                                 "части: 2. Оставить их до следующего запуска?")});
        }
        EXPECT_EQ(m_form->isVisible(), !c.closes);
        EXPECT_EQ(journalStates(), c.left);
        // Closing, the run ends; left open, it still waits for the other program.
        EXPECT_EQ(QTest::qWaitFor([&] { return !window().running(); }, 2000), c.closes);
        // Ends the window while `held` still has the lock. In the cancelled case the run is still
        // waiting, and if the lock were freed first it could post its parts.
        m_form.reset();
    }
    EXPECT_EQ(m_server.requests().size(), 0u);
}

// A part of unknown fate holds the parts behind it to its recipient: once it
// is removed, they go.
TEST_F(OutboxWindowTest, RemovingAPartLetsThePartsBehindItGo) {
    // The first part is held until its wait runs out; the second, once freed, gets the plain reply
    // set next.
    m_server.setReplies({Reply::hold()});
    m_server.setReply(Reply::answer(kOk));
    open({1000ms, 300ms});
    typeNumbers({QStringLiteral("0543 123456")});
    window().messageEdit->insertPlainText(twoPartMessage());
    click(window().sendButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().running(); }, 10000));
    ASSERT_EQ(states().size(), 2);
    // Not plainly "в очереди": both parts go to one recipient, so the second waits on the fate of
    // the first although the run has ended.
    EXPECT_EQ(states()[1], QStringLiteral("в очереди, ждёт части перед собой"));
    // Nothing would go on "Продолжить" until the user decides.
    EXPECT_FALSE(window().resumeButton->isEnabled());
    selectRows(window().partList, {window().partList->topLevelItem(0)});
    click(window().dropButton);
    // Removing the part starts the run again without "Продолжить" being pressed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().running(); }, 10000));
    EXPECT_EQ(states(), QStringList{QStringLiteral("отправлена")});
    // The part keeps its number, matching the "(ii iz ii)" already in its text, although it is now
    // alone in the list.
    EXPECT_EQ(column(window().partList, 1), QStringList{QStringLiteral("2 из 2")});
    EXPECT_EQ(journalStates(), "dropped delivered");
    ASSERT_EQ(m_server.requests().size(), 2u);
    EXPECT_NE(m_server.request(1).find("smsbody=(ii%20iz%20ii)"), std::string::npos);
}

// The gateway has the request and has not answered: the close does not wait
// out the answer's limit, and the part is told unknown.
TEST_F(OutboxWindowTest, ClosingTheProgramDuringAPostEndsItsWait) {
    m_server.setReply(Reply::hold());
    // The limit for an answer is a minute and the wait below is 5 seconds, so the run can end in
    // time only if closing cuts the post short.
    open({1000ms, 60'000ms});
    typeNumbers({QStringLiteral("0543 123456")});
    typeMessage(QStringLiteral("Привет"));
    click(window().sendButton);
    ASSERT_TRUE(m_server.waitForRequests(1));
    // Cancel would keep the program open, so an unexpected question would show both in the names
    // and in the window staying visible.
    BoxAnswerer boxes(QMessageBox::Cancel);
    m_form->close();
    EXPECT_TRUE(boxes.names.isEmpty());  // nothing queued: the part is under way
    EXPECT_FALSE(m_form->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().running(); }, 5000));
    // The request had reached the gateway, so the part may have been sent: it is recorded neither
    // as queued, which would send it again, nor as not sent.
    EXPECT_EQ(journalStates(), "unknown");
}

// A logout closes the program as its close button does, but nobody is there
// to answer: what is queued stays queued.
TEST_F(OutboxWindowTest, ALogoutClosesWithoutAskingAndLeavesThePartsQueued) {
    open();
    // Has to exist before the signal is raised, as SIGTERM by default ends the process, and the
    // whole test run with it.
    const textrel::ui::CloseSignals closeSignals([this] { m_form->closeOnSignal(); });
    // Keeps both parts from being posted, so they are sure to be queued when the signal comes.
    HeldRunnerLock held(m_dir / "outbox.log.run.lock");
    typeNumbers({QStringLiteral("0543 100001"), QStringLiteral("0543 100002")});
    typeMessage(QStringLiteral("Привет"));
    click(window().sendButton);
    BoxAnswerer boxes(QMessageBox::Cancel);
    ::raise(SIGTERM);
    // The close is handled through the event loop, not inside raise(), so the test must let events
    // run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_form->isVisible(); }, 5000));
    EXPECT_TRUE(boxes.names.isEmpty());
    EXPECT_EQ(journalStates(), "queued queued");
}

TEST_F(OutboxWindowTest, ClosingTheProgramWithNothingQueuedAsksNothing) {
    m_server.setReply(Reply::answer(kOk));
    open();
    typeNumbers({QStringLiteral("0543 123456")});
    typeMessage(QStringLiteral("Привет"));
    click(window().sendButton);
    // The part has to be finished before the close; one still queued would rightly bring up the
    // question.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().running(); }, 10000));
    BoxAnswerer boxes(QMessageBox::Cancel);
    m_form->close();
    EXPECT_TRUE(boxes.names.isEmpty());
    EXPECT_FALSE(m_form->isVisible());
}

}  // namespace
