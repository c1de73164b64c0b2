// The contacts window and how a contact reaches the main window's tab.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/history_file.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/widget_testing.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "ui/contact_cache.h"
#include "ui/contacts_window.h"
#include "ui/message_field.h"
#include "ui/number_completion.h"
#include "ui/qt_text.h"

namespace {

// Works the contacts window, its dialogs and the main window with key, mouse and focus events, and
// checks the result in the widgets and in contacts.vcf in a temporary folder. A modal window runs
// its own event loop inside the click or trigger that opens it, so a test arms onNextModal() or a
// MessageBoxAnswerer first and looks at the outcome once that call returns. This fixture begins
// without a book, and ContactsWithBook puts three people in it. Tests that send build their own
// window on a loopback server, because the one made here has no gateway to talk to. ItemPerNumber
// is a second, simpler list that the window's sorting and filtering are held against.
class ContactsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        textrel::ui::MainWindowOptions options;
        options.hosts = {{"127.0.0.1", 9}, {"127.0.0.1", 9}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        // Made but not shown: a test that needs focus or key events shows and activates it itself.
        m_form = std::make_unique<TForm1>(std::move(options));
    }

    TForm1& form() { return *m_form; }

    // Declared before the window so that it is destroyed after it; the window's files live in this
    // folder.
    textrel::test::TempDir m_dir;
    std::unique_ptr<TForm1> m_form;
};

TEST_F(ContactsWindowTest, EveryControlHasANameAndTabReachesItInOrder) {
    // No such file exists yet, which counts as an empty book.
    textrel::ui::ContactsWindow window(textrel::AddressBook(m_dir / "contacts.vcf"));
    window.show();
    // Focus and Tab work only in an active window, so the test waits for activation before it asks
    // who has the focus.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QList<QWidget*> order = {window.filter,     window.list,         window.addButton,
                                   window.editButton, window.removeButton, window.importButton,
                                   window.closeButton};
    for (QWidget* control : order) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_FALSE(control->objectName().isEmpty());
        EXPECT_FALSE(control->accessibleName().isEmpty());
    }
    EXPECT_EQ(QApplication::focusWidget(), window.filter);
    // Starts at 1 because the filter, item 0, already has the focus when the window opens.
    for (int i = 1; i < order.size(); ++i) {
        QWidget* next = order[i];
        // Disabled buttons (nothing to edit or remove) are passed over.
        if (!next->isEnabled()) {
            continue;
        }
        // The key goes to whichever control has the focus now, so after a disabled button is
        // passed over the walk goes on from the last one reached.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // An empty book lists nothing and says so.
    EXPECT_EQ(window.list->model()->rowCount(), 0);
    EXPECT_EQ(window.countLabel->text(), QStringLiteral("Показано 0 из 0"));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ContactsWindowTest, AContactsNumberFillsItsTabAndTheCursorGoesToTheMessage) {
    form().show();
    QApplication::setActiveWindow(&form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    // The third argument is the operator code as the combo box shows it. What is sent is the
    // code's own number: 551 gives "3" here, as 555 gives "1" in a later test. FONEX has one
    // prefix and needs no such argument.
    form().fillRecipient(textrel::GatewayKind::Megacom, QStringLiteral("654321"),
                         QStringLiteral("551"));
    form().focusMessage(textrel::GatewayKind::Megacom);
    EXPECT_EQ(form().PageControl1->currentIndex(), 1);
    EXPECT_EQ(form().Edit2->text(), QStringLiteral("654321"));
    EXPECT_EQ(form().ComboBox1->currentText(), QStringLiteral("551"));
    EXPECT_EQ(form().codeNumber(), "3");
    EXPECT_EQ(QApplication::focusWidget(), form().Memo2);

    form().fillRecipient(textrel::GatewayKind::Fonex, QStringLiteral("123456"));
    form().focusMessage(textrel::GatewayKind::Fonex);
    EXPECT_EQ(form().PageControl1->currentIndex(), 0);
    EXPECT_EQ(form().Edit1->text(), QStringLiteral("123456"));
    EXPECT_EQ(QApplication::focusWidget(), form().Memo1);
    // The MEGACOM tab keeps what it had.
    EXPECT_EQ(form().Edit2->text(), QStringLiteral("654321"));
}

TEST_F(ContactsWindowTest, TheAddressBookIsReadOnlyWhenANumberFieldIsUsed) {
    form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    // Lets work queued by showing the window run first; otherwise the check below could pass
    // merely because a read had not begun.
    QApplication::processEvents();
    EXPECT_FALSE(form().contactsRead());
    QApplication::setActiveWindow(&form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    // Focus in the number field is what starts the read, and the events handled next let it
    // finish.
    form().Edit1->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(form().contactsRead());
}

// Runs `act` on the next modal window other than `shown` to open, from
// inside its event loop.
void onNextModal(QWidget* shown, std::function<void(QWidget*)> act) {
    // On the heap because this function returns before the modal window opens. The timer looks
    // every 5 ms and deletes itself after the one window it serves, so a test with two dialogs
    // calls the function twice.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, shown, act] {
        QWidget* modal = QApplication::activeModalWidget();
        // `shown` is passed over because the window under test may itself be modal. A window not
        // yet visible is left for a later tick.
        if (modal == nullptr || modal == shown || !modal->isVisible()) {
            return;
        }
        // Stopped before `act`, which may run event loops of its own in which a live timer would
        // fire again. The deletion is deferred because this code and `act` belong to the timer's
        // connection and are still running.
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

// The list sorts by the collation of the locale the tests run in: a Russian
// one puts Cyrillic names before Latin ones, C and English the other way.
QStringList inCollationOrder(QStringList names) {
    // A default collator follows the default locale, so the expected order moves with the list's.
    const QCollator collator;
    std::sort(names.begin(), names.end(), collator);
    return names;
}

// The names of the rows the filter leaves, as the list shows them.
QStringList shownNames(const textrel::ui::ContactsWindow& window) {
    QStringList names;
    // The model behind the list holds only the rows that pass the filter, so nothing hidden has to
    // be skipped here.
    const QAbstractItemModel* rows = window.list->model();
    for (int i = 0; i < rows->rowCount(); ++i) {
        names.append(rows->index(i, 0).data().toString());
    }
    return names;
}

// Adds one contact of each kind: a FONEX number, a MEGACOM number, and a foreign one that cannot
// be sent to. They are stored in the order Иван, Алёна, John, which is no sorted order, so
// contacts[0] read from the file is Иван wherever the list shows him.
class ContactsWithBook : public ContactsWindowTest {
protected:
    void SetUp() override {
        ContactsWindowTest::SetUp();
        textrel::AddressBook book(m_dir / "contacts.vcf");
        book.add(textrel::makeContact("Иван Петров", "+996543123456"));
        book.add(textrel::makeContact("Алёна Ким", "0555 987654"));
        book.add(textrel::makeContact("John Smith", "+7 495 1234567"));
    }
    // A new object over the same file at each call, so load() tells what is on disk, and a change
    // made through it reaches an open window only by way of the file.
    textrel::AddressBook book() const { return textrel::AddressBook(m_dir / "contacts.vcf"); }
};

TEST_F(ContactsWithBook, TheFilterTakesAnyWordOfTheNameOrDigits) {
    textrel::ui::ContactsWindow window(book());
    window.show();
    ASSERT_EQ(window.list->model()->rowCount(), 3);
    // Sorted by name; the number and operator columns say what a send gets.
    const QStringList sorted = inCollationOrder(
        {QStringLiteral("John Smith"), QStringLiteral("Алёна Ким"), QStringLiteral("Иван Петров")});
    EXPECT_EQ(shownNames(window), sorted);
    // Finds the row by the name's place in `sorted`, so it holds only while the list is unfiltered
    // and sorted by name.
    const auto cell = [&](const QString& name, int column, int role = Qt::DisplayRole) {
        return window.list->model()
            ->index(static_cast<int>(sorted.indexOf(name)), column)
            .data(role)
            .toString();
    };
    EXPECT_EQ(cell(QStringLiteral("John Smith"), 2), QStringLiteral("нельзя отправить"));
    EXPECT_TRUE(cell(QStringLiteral("John Smith"), 0, Qt::ToolTipRole)
                    .contains(QStringLiteral("другой страны")));
    EXPECT_EQ(cell(QStringLiteral("Алёна Ким"), 1), QStringLiteral("555 987654"));
    EXPECT_EQ(cell(QStringLiteral("Алёна Ким"), 2), QStringLiteral("MEGACOM"));
    EXPECT_EQ(cell(QStringLiteral("Иван Петров"), 1), QStringLiteral("0543 123456"));
    struct Case {
        const char* filter;
        QStringList shown;
    };
    // A typed word must begin a word of the name: "иван п" is found, "ван" is not, though it
    // stands inside Иван. Case makes no difference, and neither does е for ё, so "ален" finds
    // Алёна. Digits are looked for in the number.
    const Case cases[] = {
        {"", sorted},
        {"пет", {QStringLiteral("Иван Петров")}},
        {"ПЕТРОВ иВ", {QStringLiteral("Иван Петров")}},  // each word, in any order
        {"иван п", {QStringLiteral("Иван Петров")}},
        {"ален", {QStringLiteral("Алёна Ким")}},
        {"АЛЁ", {QStringLiteral("Алёна Ким")}},
        {"9876", {QStringLiteral("Алёна Ким")}},
        {"smi", {QStringLiteral("John Smith")}},
        {"ван", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        window.filter->setText(QString::fromUtf8(c.filter));
        EXPECT_EQ(shownNames(window), c.shown);
    }
    // Sorted while the last filter, "ван", leaves no rows. Clearing the filter then shows that the
    // new order holds for the rows that come back.
    window.list->sortByColumn(1, Qt::AscendingOrder);
    window.filter->clear();
    EXPECT_EQ(shownNames(window).first(), QStringLiteral("John Smith"));  // "+7 495…"
}

TEST_F(ContactsWithBook, EnterInTheFilterFillsTheTabOfTheContact) {
    form().show();
    QApplication::setActiveWindow(&form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    // Armed before the trigger, which does not return until the contacts window has closed.
    onNextModal(&form(), [](QWidget* modal) {
        auto* window = qobject_cast<textrel::ui::ContactsWindow*>(modal);
        // In a lambda ASSERT leaves only the lambda, so here it guards the lines that use the
        // pointer and does not end the test.
        ASSERT_NE(window, nullptr);
        typeText(window->filter, QStringLiteral("ален"));
        // Return without a selection made by hand takes the contact the filter has left, then
        // closes the window.
        QTest::keyClick(window->filter, Qt::Key_Return);
    });
    form().N7->trigger();
    EXPECT_FALSE(form().contactsWindow()->isVisible());
    EXPECT_EQ(form().PageControl1->currentIndex(), 1);
    EXPECT_EQ(form().Edit2->text(), QStringLiteral("987654"));
    EXPECT_EQ(form().ComboBox1->currentText(), QStringLiteral("555"));
    EXPECT_EQ(form().codeNumber(), "1");
    // The window's focus, which it has again once it is active.
    EXPECT_EQ(form().focusWidget(), form().Memo2);
}

TEST_F(ContactsWithBook, ADoubleClickTakesTheContact) {
    textrel::ui::ContactsWindow window(book());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.filter->setText(QStringLiteral("иван"));
    // The filter makes a matching row the current one by itself; nothing has been clicked yet.
    const QModelIndex row = window.list->currentIndex();
    ASSERT_TRUE(row.isValid());
    // visualRect() gives viewport coordinates, which is why the clicks go to the viewport and not
    // to the list.
    const QPoint at = window.list->visualRect(row).center();
    // As a mouse sends it: a click, then the second press as a double click.
    QTest::mouseClick(window.list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(window.list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // Stops before the optional is read; an empty one has no gateway or number to look at.
    ASSERT_TRUE(window.chosen().has_value());
    EXPECT_EQ(window.chosen()->gateway, textrel::GatewayKind::Fonex);
    EXPECT_EQ(window.chosen()->number, "123456");
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ContactsWithBook, AContactThatCannotBeSentToSaysWhy) {
    textrel::ui::ContactsWindow window(book());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.filter->setText(QStringLiteral("john"));
    MessageBoxAnswerer boxes;
    // Down moves from the filter into the list, so this is the list's own handling of Return and
    // not the filter's, which another test covers.
    QTest::keyClick(window.filter, Qt::Key_Down);
    QTest::keyClick(window.list, Qt::Key_Return);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().at(0).contains(QStringLiteral("отправить нельзя")));
    EXPECT_TRUE(boxes.details().at(0).contains(QStringLiteral("другой страны")));
    // A refusal neither closes the window nor leaves a choice behind, so the user can pick someone
    // else.
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.chosen().has_value());
}

TEST_F(ContactsWithBook, AddRemoveAndImportChangeTheFile) {
    textrel::ui::ContactsWindow window(book());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Digits looked for and not found start the new contact's number.
    window.filter->setText(QStringLiteral("0543 111"));
    QString meaning;
    // `meaning` is filled while the dialog is open and checked after the click, when the dialog
    // can no longer be asked.
    onNextModal(&window, [&meaning](QWidget* modal) {
        auto* dialog = qobject_cast<textrel::ui::ContactDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->nameEdit->text().isEmpty());
        EXPECT_EQ(dialog->numberEdit->text(), QStringLiteral("0543 111"));
        // The number came from the filter but the name is still empty, and without a name there is
        // no OK.
        EXPECT_FALSE(dialog->okButton->isEnabled());
        dialog->nameEdit->setText(QStringLiteral("Бабушка"));
        // Typed at the end of what is there: "0543 111" and "222" make 0543 111222, which the
        // dialog reads as a FONEX number.
        typeText(dialog->numberEdit, QStringLiteral("222"));
        meaning = dialog->meaning->text();
        dialog->okButton->click();
    });
    window.addButton->click();
    EXPECT_EQ(meaning, QStringLiteral("FONEX 0543 111222"));
    ASSERT_EQ(book().load().size(), 4u);
    EXPECT_EQ(book().load().back().name, "Бабушка");
    // All four rows are back, although "0543 111" would match the new contact alone: a successful
    // add clears the filter.
    EXPECT_EQ(window.list->model()->rowCount(), 4);

    window.filter->setText(QStringLiteral("баб"));
    window.list->setFocus();
    // Delete asks before it removes; the name in the question shows that the filtered row is the
    // one meant.
    onNextModal(&window, [](QWidget* modal) {
        auto* ask = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(ask, nullptr);
        EXPECT_TRUE(ask->text().contains(QStringLiteral("Бабушка")));
        ask->button(QMessageBox::Yes)->click();
    });
    QTest::keyClick(window.list, Qt::Key_Delete);
    EXPECT_EQ(book().load().size(), 3u);

    const std::filesystem::path cards = m_dir / "export.vcf";
    // The second card has no number, so it is the one counted as left out, and the report names it
    // by its place in the file, 2.
    std::ofstream(cards) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Дядя Ваня\r\nTEL:+996559111222\r\n"
                            "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Без номера\r\n"
                            "END:VCARD\r\n";
    // Stands in for the file dialog, which a test could not answer.
    window.setImportFileChooser([&cards] { return QString::fromStdString(cards.string()); });
    MessageBoxAnswerer boxes;
    window.importButton->click();
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Импорт контактов закончен")});
    EXPECT_TRUE(boxes.details().at(0).startsWith(
        QStringLiteral("Добавлено: 1, объединено: 0, без изменений: 0, пропущено: 1\nкарточка 2")))
        << boxes.details().at(0).toStdString();
    // Three contacts were left after the removal, and the import adds one.
    EXPECT_EQ(book().load().size(), 4u);
    window.filter->setText(QStringLiteral("дядя"));
    EXPECT_EQ(shownNames(window), QStringList{QStringLiteral("Дядя Ваня")});
}

// A file of cards that gives no contact, or no card at all, says so in a
// box; a good card's unread line is told in the report.
TEST_F(ContactsWithBook, AnImportOfNothingSaysWhyAndALeftOutLineIsTold) {
    textrel::ui::ContactsWindow window(book());
    window.show();
    struct Case {
        std::string bytes;
        QString text;
        QString detail;
    };
    const Case cases[] = {
        {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Без номера\r\nEND:VCARD\r\n",
         QStringLiteral("Контакты не импортированы"),
         QStringLiteral("Не импортировано: в файле нет ни одного контакта (карточка 1 «Без "
                        "номера»: в карточке нет номера телефона); ничего не записано")},
        {"not a card\r\n", QStringLiteral("Контакты не импортированы"),
         QStringLiteral("Не импортировано: в файле нет карточек vCard; ничего не записано")},
        {"BEGIN:VCARD\r\r\nFN:Дядя Ваня\r\r\nTEL:+996559111222\r\r\nFBURL:x\ay\r\r\n"
         "END:VCARD\r\r\n",
         QStringLiteral("Импорт контактов закончен"),
         QStringLiteral("Добавлено: 1, объединено: 0, без изменений: 0, пропущено: 0\nкарточка 1 "
                        "(Дядя Ваня), строка 4 «FBURL:x\\x07y» не прочитана, сохранена как есть: "
                        "управляющий знак в свойстве FBURL")},
    };
    const std::filesystem::path cards = m_dir / "export.vcf";
    window.setImportFileChooser([&cards] { return QString::fromStdString(cards.string()); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The same path is written anew for each case, so the chooser set above serves them all.
        textrel::test::writeBytes(cards, c.bytes);
        MessageBoxAnswerer boxes;
        window.importButton->click();
        ASSERT_EQ(boxes.texts(), QStringList{c.text});
        EXPECT_EQ(boxes.details().at(0), c.detail);
    }
    // Only the third file gives a contact: 3 + 1 = 4, and the two refused ones wrote nothing.
    EXPECT_EQ(book().load().size(), 4u);
}

TEST_F(ContactsWindowTest, AnImportIntoABookThatCannotBeWrittenReportsNoImport) {
    // A folder where the file should be makes the book unwritable whatever rights the tests run
    // with.
    std::filesystem::create_directory(m_dir / "contacts.vcf");
    // In place before the window, since opening such a book may already bring up a box.
    MessageBoxAnswerer boxes;
    textrel::ui::ContactsWindow window(textrel::AddressBook(m_dir / "contacts.vcf"));
    window.show();
    const std::filesystem::path cards = m_dir / "export.vcf";
    textrel::test::writeBytes(cards, "BEGIN:VCARD\r\nFN:Иван\r\nTEL:0543 123456\r\nEND:VCARD\r\n");
    window.setImportFileChooser([&cards] { return QString::fromStdString(cards.string()); });
    // Boxes from before the import are counted here and cut off by mid() below, so that what is
    // judged is what the import said.
    const qsizetype before = boxes.texts().size();
    window.importButton->click();
    const QStringList told = boxes.texts().mid(before);
    EXPECT_TRUE(told.contains(QStringLiteral("Контакты не сохранены")))
        << told.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("Импорт контактов закончен")));
}

TEST_F(ContactsWithBook, EditChangesTheNameAndNumberAndKeepsTheRest) {
    textrel::ui::ContactsWindow window(book());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Leaves Иван as the current row, the one the edit button works on.
    window.filter->setText(QStringLiteral("иван"));
    onNextModal(&window, [](QWidget* modal) {
        auto* dialog = qobject_cast<textrel::ui::ContactDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->nameEdit->text(), QStringLiteral("Иван Петров"));
        EXPECT_EQ(dialog->numberEdit->text(), QStringLiteral("+996543123456"));
        dialog->numberEdit->setText(QStringLiteral("+996 700 123456"));
        // Kept, but said to be of no operator here.
        EXPECT_TRUE(dialog->meaning->text().contains(QStringLiteral("другого оператора")));
        dialog->nameEdit->setText(QStringLiteral("Иван П."));
        dialog->okButton->click();
    });
    window.editButton->click();
    // The edited contact keeps its place in the file, first, and its number is stored as typed,
    // spaces included.
    const std::vector<textrel::Contact> contacts = book().load();
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[0].name, "Иван П.");
    ASSERT_EQ(contacts[0].numbers.size(), 1u);
    EXPECT_EQ(contacts[0].numbers[0].text, "+996 700 123456");
    window.filter->clear();
    EXPECT_EQ(shownNames(window),
              inCollationOrder({QStringLiteral("John Smith"), QStringLiteral("Алёна Ким"),
                                QStringLiteral("Иван П.")}));
}

TEST_F(ContactsWithBook, AContactAddedByAnotherProgramIsOfferedAtTheNextFocus) {
    form().show();
    QApplication::setActiveWindow(&form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    form().Edit1->setFocus();
    QApplication::processEvents();
    // The first read must be over before the file changes; otherwise the new contact could come
    // from that read and prove nothing.
    ASSERT_TRUE(form().contactsRead());
    // As textrel-send contacts add would, while the window runs.
    book().add(textrel::makeContact("Соседка Маша", "0543 777888"));
    // Focus has to leave the field and come back: setting it on a field that already has it gives
    // no focus event, and so no second look at the file.
    form().Memo1->setFocus();
    form().Edit1->setFocus();
    QApplication::processEvents();
    typeText(form().Edit1, QStringLiteral("маш"));
    QApplication::processEvents();
    QAbstractItemView* list = form().numbers(textrel::GatewayKind::Fonex)->popup();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->model()->rowCount(), 1);
    // A row of the completion is the number without its prefix, two spaces, and the name.
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("777888  Соседка Маша"));
}

TEST_F(ContactsWithBook, NamesShowBesideTheNumbers) {
    textrel::test::LoopbackServer server(
        textrel::test::Reply::answer("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    textrel::ui::MainWindowOptions options;
    options.hosts = {{"127.0.0.1", server.port()}, {"127.0.0.1", server.port()}};
    options.paths = textrel::DataPaths::in(m_dir.path());
    // A window of its own, with the fixture's folder but the loopback server's port, because this
    // test really sends.
    TForm1 window(std::move(options));
    TForm4 history(textrel::HistoryFile(m_dir / "SmsLog.dat"));
    // The history window is a local of the test; the main window gets just its address.
    window.setWindows(nullptr, nullptr, &history);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The number field's tooltip.
    window.Edit1->setFocus();
    typeText(window.Edit1, QStringLiteral("123456"));
    EXPECT_TRUE(window.Edit1->toolTip().startsWith(QStringLiteral("Контакт: Иван Петров\n")))
        << window.Edit1->toolTip().toStdString();
    // One digit off, so the name must go: it belongs to the whole number and not to its beginning.
    window.Edit1->setText(QStringLiteral("123457"));
    EXPECT_FALSE(window.Edit1->toolTip().contains(QStringLiteral("Иван")));
    window.Edit1->setText(QStringLiteral("123456"));

    // The outcome box's informative text.
    typeText(window.Memo1, QStringLiteral("hi"));
    MessageBoxAnswerer boxes;
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Cообщение отправлено!")});
    EXPECT_EQ(boxes.details(), QStringList{QStringLiteral("Кому: Иван Петров")});

    // The history list's tooltips; the entries' texts stay as they are.
    textrel::HistoryFile(m_dir / "SmsLog.dat")
        .Append("0555", "987654", "x", "01.01.2020", "10:00:00");
    history.N1Click();
    ASSERT_EQ(history.ListBox1->count(), 2);
    EXPECT_EQ(history.ListBox1->item(0)->text(), QStringLiteral("0543 123456"));
    EXPECT_EQ(history.ListBox1->item(0)->toolTip(), QStringLiteral("Иван Петров"));
    EXPECT_EQ(history.ListBox1->item(1)->text(), QStringLiteral("0555 987654"));
    EXPECT_EQ(history.ListBox1->item(1)->toolTip(), QStringLiteral("Алёна Ким"));
}

// Two people of one number (a family's phone): the window lists both, and
// the one chosen is the one the send's box names; the history names both.
TEST_F(ContactsWindowTest, TwoPeopleOfOneNumberAreBothOfferedAndTheChosenOneIsNamed) {
    textrel::test::LoopbackServer server(
        textrel::test::Reply::answer("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    textrel::AddressBook book(m_dir / "contacts.vcf");
    // Two spellings of one number, in two contacts. Adding the second neither merges it into the
    // first nor replaces it.
    book.add(textrel::makeContact("Иван Петров", "+996543123456"));
    book.add(textrel::makeContact("Мария Петрова", "0543 123456"));
    textrel::ui::MainWindowOptions options;
    options.hosts = {{"127.0.0.1", server.port()}, {"127.0.0.1", server.port()}};
    options.paths = textrel::DataPaths::in(m_dir.path());
    TForm1 window(std::move(options));
    TForm4 history(textrel::HistoryFile(m_dir / "SmsLog.dat"));
    window.setWindows(nullptr, nullptr, &history);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QStringList listed;
    onNextModal(&window, [&listed](QWidget* modal) {
        auto* contacts = qobject_cast<textrel::ui::ContactsWindow*>(modal);
        ASSERT_NE(contacts, nullptr);
        // Taken before the filter is typed, so it has both people.
        listed = shownNames(*contacts);
        typeText(contacts->filter, QStringLiteral("мария"));
        QTest::keyClick(contacts->filter, Qt::Key_Return);
        // If nothing was chosen the window would still be open, and the trigger that opened it
        // would never return.
        if (contacts->isVisible()) {
            contacts->reject();  // nobody of that name
        }
    });
    window.N7->trigger();
    EXPECT_EQ(listed,
              inCollationOrder({QStringLiteral("Иван Петров"), QStringLiteral("Мария Петрова")}));
    EXPECT_EQ(window.Edit1->text(), QStringLiteral("123456"));
    // The number alone fits both people, so the name here can only come from the choice made in
    // the window.
    EXPECT_TRUE(window.Edit1->toolTip().startsWith(QStringLiteral("Контакт: Мария Петрова\n")))
        << window.Edit1->toolTip().toStdString();

    typeText(window.Memo1, QStringLiteral("ужин в семь"));
    MessageBoxAnswerer boxes;
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Cообщение отправлено!")});
    EXPECT_EQ(boxes.details(), QStringList{QStringLiteral("Кому: Мария Петрова")});

    // Typed, the number names both.
    window.Edit1->setText(QStringLiteral("654321"));
    window.Edit1->setText(QStringLiteral("123456"));
    history.N1Click();
    // Both names share one record, since the history goes by prefix and number.
    ASSERT_EQ(history.ListBox1->count(), 1);
    EXPECT_EQ(history.ListBox1->item(0)->toolTip(), QStringLiteral("Иван Петров, Мария Петрова"));
}

// «Добавить…» and «Изменить…» with a number another contact has: both
// contacts stay, and every outcome is said, as textrel-send says it.
TEST_F(ContactsWithBook, AddAndEditWithANumberAnotherContactHasKeepBothAndSaySo) {
    textrel::ui::ContactsWindow window(book());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Fills the dialog and presses OK; the click returns after the dialog and the box about the
    // outcome have closed. The strings are captured by copy because they are used later, from a
    // timer.
    const auto add = [&](const QString& name, const QString& number) {
        onNextModal(&window, [name, number](QWidget* modal) {
            auto* dialog = qobject_cast<textrel::ui::ContactDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->nameEdit->setText(name);
            dialog->numberEdit->setText(number);
            dialog->okButton->click();
        });
        window.addButton->click();
    };

    // Lives to the end of the test, so its texts pile up: the outcome of the first command is at
    // 0, the second at 1, and so on to 3.
    MessageBoxAnswerer boxes;
    add(QStringLiteral("Мария Петрова"), QStringLiteral("0543 123456"));
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Контакт «Мария Петрова» добавлен")});
    EXPECT_EQ(boxes.details().at(0),
              QStringLiteral("этот номер есть и у контакта «Иван Петров»; сохранены все"));
    EXPECT_EQ(book().load().size(), 4u);
    window.filter->setText(QStringLiteral("петров"));
    EXPECT_EQ(shownNames(window),
              inCollationOrder({QStringLiteral("Иван Петров"), QStringLiteral("Мария Петрова")}));

    // The same person in another case and another spelling of the number counts as already
    // present, so the file stays at four. The message gives the name as the book has it.
    add(QStringLiteral("иван петров"), QStringLiteral("+996 543 123456"));
    ASSERT_EQ(boxes.texts().size(), 2);
    EXPECT_EQ(boxes.texts().at(1), QStringLiteral("Контакт не добавлен"));
    EXPECT_EQ(boxes.details().at(1),
              QStringLiteral("контакт «Иван Петров» с этим номером уже есть"));
    EXPECT_EQ(book().load().size(), 4u);

    // Алёна's number made the shared one: three people of one number.
    const auto edit = [&](const QString& filter, const QString& name, const QString& number) {
        window.filter->setText(filter);
        onNextModal(&window, [name, number](QWidget* modal) {
            auto* dialog = qobject_cast<textrel::ui::ContactDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            if (!name.isEmpty()) {
                dialog->nameEdit->setText(name);
            }
            dialog->numberEdit->setText(number);
            dialog->okButton->click();
        });
        window.editButton->click();
    };
    // Matching is by the number's meaning, so 0543123456 without a space is the shared number. The
    // message lists the other two holders and not the contact being edited.
    edit(QStringLiteral("алёна"), {}, QStringLiteral("0543123456"));
    ASSERT_EQ(boxes.texts().size(), 3);
    EXPECT_EQ(boxes.texts().at(2), QStringLiteral("Контакт «Алёна Ким» сохранён"));
    EXPECT_EQ(boxes.details().at(2),
              QStringLiteral("этот номер есть и у контактов «Иван Петров», «Мария Петрова»; "
                             "сохранены все"));
    EXPECT_EQ(book().load().size(), 4u);

    // Made Иван's card, Мария's contact goes into his.
    edit(QStringLiteral("мария"), QStringLiteral("Иван Петров"), QStringLiteral("0543 123456"));
    ASSERT_EQ(boxes.texts().size(), 4);
    EXPECT_EQ(boxes.texts().at(3), QStringLiteral("Контакт объединён с контактом «Иван Петров»"));
    EXPECT_EQ(book().load().size(), 3u);
}

// Removed meanwhile by another program: the window says so, where it said
// nothing.
TEST_F(ContactsWithBook, ARemoveOfAContactGoneMeanwhileIsSaid) {
    textrel::ui::ContactsWindow window(book());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Makes John the current row while he is still in the file.
    window.filter->setText(QStringLiteral("john"));
    window.list->setFocus();
    // Removed through another AddressBook object, so the window's row is out of date when Delete
    // is pressed.
    book().removeNamed("John Smith");
    QStringList said;
    // A repeating timer instead of onNextModal(), which serves one window: here the question and
    // then the notice come up within a single key press.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&said] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        // The Yes button tells the two boxes apart. Only the notice, which has none, is recorded.
        if (box->button(QMessageBox::Yes) != nullptr) {
            box->button(QMessageBox::Yes)->click();  // the question
            return;
        }
        said.append(box->text());
        box->button(QMessageBox::Ok)->click();
    });
    answer.start(5);
    // Returns when both boxes have been closed by the timer.
    QTest::keyClick(window.list, Qt::Key_Delete);
    answer.stop();
    EXPECT_EQ(said, QStringList{QStringLiteral("Контакт не удалён")});
    // Three less the one the other program removed; the window's own attempt took nobody else with
    // it.
    EXPECT_EQ(book().load().size(), 2u);
}

// A name with a control character is refused where it enters, with the
// reason, and the dialog stays for it to be mended: at «Добавить…», at
// «Изменить…», and in an imported card.
TEST_F(ContactsWithBook, ANameWithAControlCharacterIsRefusedAtEachEntry) {
    textrel::ui::ContactsWindow window(book());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    struct Case {
        const char* what;
        QPushButton* button;
        QString name;
        QString number;
        const char* reason;
    };
    // Gives the edit cases their row, Иван. The add cases overwrite whatever the dialog starts
    // with.
    window.filter->setText(QStringLiteral("иван"));
    // An empty number leaves the dialog's own in place, as the edit cases need. The reason is a
    // part of the box's detail: the code point of the refused character, or the words about the
    // number.
    const Case cases[] = {
        {"add, ESC", window.addButton, QStringLiteral("Иван\x1b[2J"), QStringLiteral("0543 111111"),
         "U+001B"},
        {"add, BEL", window.addButton, QStringLiteral("Иван\a"), QStringLiteral("0543 111111"),
         "U+0007"},
        {"add, DEL", window.addButton, QStringLiteral("Иван\x7f"), QStringLiteral("0543 111111"),
         "U+007F"},
        {"add, not a number", window.addButton, QStringLiteral("Иван"), QStringLiteral("дом"),
         "не номер телефона"},
        {"edit, CR", window.editButton, QStringLiteral("Иван\rПётр"), {}, "U+000D"},
        {"edit, CSI",
         window.editButton,
         QStringLiteral("Иван") + QChar(0x9b) + QStringLiteral("2J"),
         {},
         "U+009B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Begins false, so a dialog that never opened fails the case.
        bool stayed = false;
        QStringList said;
        onNextModal(&window, [&](QWidget* modal) {
            auto* dialog = qobject_cast<textrel::ui::ContactDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->nameEdit->setText(c.name);
            if (!c.number.isEmpty()) {
                dialog->numberEdit->setText(c.number);
            }
            // Made inside the dialog's event loop, because the refusal is a second box on top of
            // the dialog. The click below returns once that box is answered.
            MessageBoxAnswerer boxes;
            dialog->okButton->click();
            said = boxes.details();
            // Must be noted before reject(), which closes the dialog in any case and lets the
            // outer click return.
            stayed = dialog->isVisible();
            dialog->reject();
        });
        c.button->click();
        EXPECT_TRUE(stayed);
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said.at(0).contains(QString::fromUtf8(c.reason))) << said.at(0).toStdString();
    }
    // After all the refused entries the file still has its three contacts, and the first one its
    // old name.
    const std::vector<textrel::Contact> contacts = book().load();
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[0].name, "Иван Петров");

    // An edit that leaves the name as it came is not held to it.
    const std::filesystem::path cards = m_dir / "export.vcf";
    // U+009B, bytes C2 9B, is a control character and costs the first card its import. U+202E,
    // bytes E2 80 AE, only turns the writing direction, and the second card is taken. The literal
    // is split after \x9b because the 2 that follows would be read as part of the escape.
    std::ofstream(cards) << "BEGIN:VCARD\r\nFN:Дядя\xc2\x9b"
                            "2J\r\nTEL:+996559111222\r\n"
                            "END:VCARD\r\nBEGIN:VCARD\r\nFN:Анна\xe2\x80\xae"
                            "тевирп\r\n"
                            "TEL:+996559111333\r\nEND:VCARD\r\n";
    window.setImportFileChooser([&cards] { return QString::fromStdString(cards.string()); });
    MessageBoxAnswerer boxes;
    window.importButton->click();
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Импорт контактов закончен")});
    // The report escapes the raw bytes of the name but gives the reason as a code point.
    EXPECT_TRUE(boxes.details().at(0).startsWith(
        QStringLiteral("Добавлено: 1, объединено: 0, без изменений: 0, пропущено: 1\n"
                       "карточка 1 (Дядя\\xC2\\x9B2J): в имени контакта управляющий знак U+009B")))
        << boxes.details().at(0).toStdString();
    // The turn of the line is shown escaped, never applied.
    window.filter->setText(QStringLiteral("анна"));
    EXPECT_EQ(shownNames(window), QStringList{QStringLiteral("Анна\\u202Eтевирп")});
}

// A FIFO given to the import is refused at once: the window never waits for
// a writer that may never come.
TEST_F(ContactsWithBook, ImportingAFifoIsRefusedWithoutWaitingForAWriter) {
    const std::filesystem::path fifo = m_dir / "phone.vcf";
    // Checked before the thread starts, so a failure here leaves no thread to join.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Should the window wait, a writer comes after a while and ends it.
    std::atomic<bool> writerCame = false;
    // Guards `finished`, which the writer waits on for up to three seconds.
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread writer([&] {
        std::unique_lock<std::mutex> held(lock);
        // True as soon as the import is over, even if that was before the wait began, since the
        // condition is tested first. False means that three seconds passed and the window may be
        // stuck.
        if (done.wait_for(held, std::chrono::seconds(3), [&] { return finished; })) {
            return;
        }
        writerCame = true;
        // Without a reader a non-blocking open for writing fails at once, so the thread cannot
        // hang here. If the window is waiting for a writer, the open succeeds, and the close gives
        // it the end of the file.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
    });
    textrel::ui::ContactsWindow window(book());
    window.show();
    window.setImportFileChooser([&fifo] { return QString::fromStdString(fifo.string()); });
    // Begins true so that the test fails if no box is ever shown.
    bool waited = true;
    MessageBoxAnswerer boxes;
    // Sampled while the box is up, the moment the refusal reaches the user, and not later when the
    // thread may have moved on.
    boxes.whileShown([&] { waited = writerCame; });
    window.importButton->click();
    {
        // Set under the lock, so it cannot slip between the writer's test of the condition and its
        // going to sleep and lose the wake-up.
        const std::lock_guard<std::mutex> held(lock);
        finished = true;
    }
    done.notify_all();
    // Comes before the first ASSERT after the start: leaving the test with an unjoined thread
    // would end the whole program.
    writer.join();
    EXPECT_FALSE(waited);
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Контакты не импортированы")});
    EXPECT_TRUE(boxes.details().at(0).contains(QStringLiteral("не обычный файл")))
        << boxes.details().at(0).toStdString();
    EXPECT_EQ(book().load().size(), 3u);
}

// Another program holds the book's lock while «Добавить…» waits for it: the
// windows go on handling events meanwhile, and the contact is added once
// the lock is let go.
TEST_F(ContactsWithBook, TheLockWaitKeepsEventsFlowing) {
    const std::filesystem::path lockPath = m_dir / "contacts.vcf.lock";
    // The descriptor also serves as a flag: it is -1 once the lock is let go.
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // flock() belongs to the open file and not to the process, so this lock shuts out the window
    // although both are in one program. LOCK_NB makes the test fail and not hang if the lock is
    // taken.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    textrel::ui::ContactsWindow window(book());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    int ticksWhileHeld = 0;
    QTimer ticker;
    // Ticks count only while the lock is held, so those that come after the release do not help
    // the test pass.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhileHeld += lock >= 0 ? 1 : 0; });
    bool busyWhileHeld = false;
    bool secondCommandRan = false;
    // Notes that the import got as far as asking for a file; the empty name then gives it nothing
    // to read.
    window.setImportFileChooser([&secondCommandRan] {
        secondCommandRan = true;
        return QString();
    });
    QTimer release;
    release.setSingleShot(true);
    // Runs from the event loop that the waiting add keeps going. It looks at the cursor and tries
    // a second command while the lock is still held, and only then closes the descriptor, which
    // drops the lock.
    QObject::connect(&release, &QTimer::timeout, [&] {
        busyWhileHeld = QApplication::overrideCursor() != nullptr &&
                        QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        window.importButton->click();  // does nothing while the add waits
        ::close(lock);
        lock = -1;
    });
    onNextModal(&window, [&](QWidget* modal) {
        auto* dialog = qobject_cast<textrel::ui::ContactDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->nameEdit->setText(QStringLiteral("Бабушка"));
        dialog->numberEdit->setText(QStringLiteral("0543 111222"));
        // Both timers start right before OK, so the ticks measure the wait and not the filling in
        // of the dialog.
        ticker.start(5);
        release.start(300);
        dialog->okButton->click();
    });
    MessageBoxAnswerer boxes;  // should the wait run out
    window.addButton->click();
    ticker.stop();
    // Needed if the wait gave up before the release timer fired.
    if (lock >= 0) {
        ::close(lock);
    }
    // At 5 ms a tick the 300 ms allow about 60; asking for more than 10 leaves room for a slow
    // machine.
    EXPECT_GT(ticksWhileHeld, 10);
    EXPECT_TRUE(busyWhileHeld);
    EXPECT_FALSE(secondCommandRan);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.details().value(0).toStdString();
    EXPECT_EQ(book().load().size(), 4u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The list as a tree widget with an item per number of each contact showed
// it: items in the book's order, sorted by the header, the contacts the
// filter leaves out hidden.
class ItemPerNumber {
public:
    // Takes the contacts by value and keeps them, since filter() matches against them later. The
    // loop reads m_contacts because the parameter has been moved from.
    explicit ItemPerNumber(std::vector<textrel::Contact> contacts)
        : m_contacts(std::move(contacts)) {
        m_tree.setColumnCount(3);
        QList<QTreeWidgetItem*> items;
        for (std::size_t c = 0; c < m_contacts.size(); ++c) {
            const textrel::Contact& contact = m_contacts[c];
            for (const textrel::ContactNumber& number : contact.numbers) {
                const textrel::Recipient recipient = number.recipient();
                // A number that can be sent to is shown as a send would use it, any other as the
                // card has it.
                const std::string text =
                    recipient.sendable ? textrel::recipientText(recipient) : number.text;
                auto* item = new QTreeWidgetItem(
                    {textrel::ui::fromUtf8(textrel::shownName(contact.name)),
                     textrel::ui::fromUtf8(textrel::shownName(text)),
                     recipient.sendable ? textrel::ui::recipientDescription(recipient)
                                        : QStringLiteral("нельзя отправить")});
                // The contact's index travels with the item, because sorting moves items about and
                // one contact may have several.
                item->setData(0, Qt::UserRole, static_cast<qulonglong>(c));
                items.append(item);
            }
        }
        // Added with sorting still off, so the first sort starts from the book's order, which then
        // decides between equal rows.
        m_tree.addTopLevelItems(items);
        m_tree.setSortingEnabled(true);
        m_tree.sortByColumn(0, Qt::AscendingOrder);
    }
    void sort(int column, Qt::SortOrder order) { m_tree.sortByColumn(column, order); }
    void filter(const QString& typed) {
        const QByteArray utf8 = typed.toUtf8();
        for (int i = 0; i < m_tree.topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_tree.topLevelItem(i);
            const auto c = item->data(0, Qt::UserRole).toULongLong();
            // The match is on the contact as a whole, so the rows of one with two numbers are
            // shown or hidden together, whichever number the digits fit.
            item->setHidden(!textrel::contactMatches(
                m_contacts[c], std::string_view(utf8.constData(), utf8.size())));
        }
    }
    // The shown rows' texts, a line each, its columns between tabs.
    QStringList shown() const {
        QStringList rows;
        for (int i = 0; i < m_tree.topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = m_tree.topLevelItem(i);
            // Hidden items keep their place among the others and take part in sorts, so they have
            // to be skipped here.
            if (!item->isHidden()) {
                rows.append(item->text(0) + QLatin1Char('\t') + item->text(1) + QLatin1Char('\t') +
                            item->text(2));
            }
        }
        return rows;
    }

private:
    std::vector<textrel::Contact> m_contacts;
    QTreeWidget m_tree;
};

// Gives the same text for a row as ItemPerNumber::shown(), so that the two lists can be compared
// directly.
QStringList shownRows(const textrel::ui::ContactsWindow& window) {
    QStringList rows;
    const QAbstractItemModel* model = window.list->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        rows.append(model->index(i, 0).data().toString() + QLatin1Char('\t') +
                    model->index(i, 1).data().toString() + QLatin1Char('\t') +
                    model->index(i, 2).data().toString());
    }
    return rows;
}

// A book with ties in every column: one name in two cards and in two cases,
// ё and е, Latin, digits, a name with a control character, two people of one
// number, numbers that cannot be sent to, three codes of one operator.
const char kBookOfTies[] =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Мария Петрова\r\nTEL:0543 123456\r\nTEL:0555 "
    "100200\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:мария петрова\r\nTEL:0550 100200\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Иван\r\nTEL:0543123456\r\nTEL:+7 495 "
    "1234567\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Алёна Ким\r\nTEL:0555 987654\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Алена Ким\r\nTEL:0551 987654\r\nTEL:12\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Мария Петрова\r\nTEL:+996 543 777000\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:John Smith\r\nTEL:+996555100200\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:john smith\r\nTEL:0559 000001\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:123 Такси\r\nTEL:0543 000123\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Бот\\nВторой\r\nTEL:0543 555555\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ёлкин;Пётр;;;\r\nTEL:0552 333444\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Без номера\r\nEND:VCARD\r\n";

// The model sorts and filters as the tree widget did, one sort after another
// on each column both ways, with the filter set before and after a sort.
TEST_F(ContactsWindowTest, TheListSortsAndFiltersAsATreeOfItemsDid) {
    textrel::test::writeBytes(m_dir / "contacts.vcf", kBookOfTies);
    const textrel::AddressBook book(m_dir / "contacts.vcf");
    textrel::ui::ContactsWindow window(book);
    window.show();
    ItemPerNumber tree(book.load());
    // One row per number: the twelve cards have 14 numbers, Мария, Иван and Алена two each and the
    // last card none.
    ASSERT_EQ(shownRows(window).size(), 14);
    EXPECT_EQ(shownRows(window), tree.shown());
    const char* const filters[] = {"",  "мар",  "МАРИЯ П", "ален", "алё", "ёлк",   "пётр",
                                   "5", "0555", "100200",  "123",  "jo",  "такси", "zz"};
    // The order of this list matters: rows equal in the sorted column keep the places the sort
    // before gave them, so a difference in one step would carry into the next.
    const std::pair<int, Qt::SortOrder> sorts[] = {
        {1, Qt::AscendingOrder}, {2, Qt::DescendingOrder}, {0, Qt::DescendingOrder},
        {2, Qt::AscendingOrder}, {1, Qt::DescendingOrder}, {0, Qt::AscendingOrder},
        {2, Qt::AscendingOrder}, {0, Qt::AscendingOrder}};
    for (const auto& [column, order] : sorts) {
        for (const char* typed : filters) {
            SCOPED_TRACE(std::to_string(column) +
                         (order == Qt::AscendingOrder ? " up " : " down ") + typed);
            window.filter->setText(QString::fromUtf8(typed));
            tree.filter(QString::fromUtf8(typed));
            EXPECT_EQ(shownRows(window), tree.shown());
        }
        // Comes while "zz" still leaves no rows. The empty filter at the start of the next round
        // then shows whether the rows out of sight were sorted too.
        window.list->sortByColumn(column, order);
        tree.sort(column, order);
        EXPECT_EQ(shownRows(window), tree.shown());
    }
    // Read again, the rows are sorted afresh from the book's order.
    window.filter->clear();
    tree.filter({});
    // The last sort was by name, ascending, and a new ItemPerNumber starts with the same one. The
    // two agree only if the reload forgets how earlier sorts had placed the ties.
    window.reload();
    const ItemPerNumber again(book.load());
    EXPECT_EQ(shownRows(window), again.shown());
}

// A large book is read off the window's thread: the window says so and is
// busy, not frozen; a command does nothing meanwhile, a filter typed is
// applied once the rows come.
TEST_F(ContactsWindowTest, ALargeBookIsReadWhileTheWindowGoesOn) {
    std::string text;
    // Numbers run from 300000 to 302999, six digits each, so every card is a proper FONEX number.
    for (int i = 0; i < 3000; ++i) {
        text += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Абонент " + std::to_string(i) + "\r\nTEL:0543 " +
                std::to_string(300000 + i) + "\r\nEND:VCARD\r\n";
    }
    // A smaller file would be read on the spot, and there would be no reading state to look at.
    ASSERT_GT(text.size(), textrel::ui::ContactCache::kReadHereUpTo);
    textrel::test::writeBytes(m_dir / "contacts.vcf", text);
    textrel::ui::ContactsWindow window(textrel::AddressBook(m_dir / "contacts.vcf"));
    bool chooserAsked = false;
    window.setImportFileChooser([&chooserAsked] {
        chooserAsked = true;
        return QString();
    });
    window.show();
    // What the reading gives needs an event to come.
    ASSERT_TRUE(window.reading());
    EXPECT_EQ(window.cursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(window.countLabel->text(), QStringLiteral("Контакты читаются…"));
    typeText(window.filter, QStringLiteral("абонент 123"));
    // Clicked while the book is being read: the command is dropped and not kept for later, as the
    // flag shows.
    window.importButton->click();
    EXPECT_FALSE(chooserAsked);
    EXPECT_EQ(window.filter->text(), QStringLiteral("абонент 123"));
    // Handles events while it waits, which the rows need in order to arrive. The minute is an
    // upper bound for slow machines and not a delay.
    QTRY_VERIFY_WITH_TIMEOUT(!window.reading(), 60000);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    // The filter wants a word that begins with 123: that is 123 itself and 1230 to 1239, eleven in
    // all, while 1123 and 2123 stay out.
    EXPECT_EQ(window.countLabel->text(), QStringLiteral("Показано 11 из 3000"));
    const QStringList rows = shownRows(window);
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows.first(), QStringLiteral("Абонент 123\t0543 300123\tFONEX"));
    // The same click now gets through, so it was the reading that held it back before.
    window.importButton->click();
    EXPECT_TRUE(chooserAsked);
}

}  // namespace
