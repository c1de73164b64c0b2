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
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include "core/files/history_file.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/widget_testing.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "ui/contacts_window.h"
#include "ui/message_field.h"
#include "ui/number_completion.h"

namespace {

class ContactsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        textrel::ui::MainWindowOptions options;
        options.hosts = {{"127.0.0.1", 9}, {"127.0.0.1", 9}};
        options.paths = textrel::DataPaths::in(m_dir.path());
        m_form = std::make_unique<TForm1>(std::move(options));
    }

    TForm1& form() { return *m_form; }

    textrel::test::TempDir m_dir;
    std::unique_ptr<TForm1> m_form;
};

TEST_F(ContactsWindowTest, EveryControlHasANameAndTabReachesItInOrder) {
    textrel::ui::ContactsWindow window(textrel::AddressBook(m_dir / "contacts.vcf"));
    window.show();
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
    for (int i = 1; i < order.size(); ++i) {
        QWidget* next = order[i];
        // Disabled buttons (nothing to edit or remove) are passed over.
        if (!next->isEnabled()) {
            continue;
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // An empty book lists nothing and says so.
    EXPECT_EQ(window.list->topLevelItemCount(), 0);
    EXPECT_EQ(window.countLabel->text(), QStringLiteral("Показано 0 из 0"));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ContactsWindowTest, AContactsNumberFillsItsTabAndTheCursorGoesToTheMessage) {
    form().show();
    QApplication::setActiveWindow(&form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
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
    QApplication::processEvents();
    EXPECT_FALSE(form().contactsRead());
    QApplication::setActiveWindow(&form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    form().Edit1->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(form().contactsRead());
}

// Runs `act` on the next modal window other than `shown` to open, from
// inside its event loop.
void onNextModal(QWidget* shown, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, shown, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == shown || !modal->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

// The list sorts by the collation of the locale the tests run in: a Russian
// one puts Cyrillic names before Latin ones, C and English the other way.
QStringList inCollationOrder(QStringList names) {
    const QCollator collator;
    std::sort(names.begin(), names.end(), collator);
    return names;
}

QStringList shownNames(const textrel::ui::ContactsWindow& window) {
    QStringList names;
    for (int i = 0; i < window.list->topLevelItemCount(); ++i) {
        if (!window.list->topLevelItem(i)->isHidden()) {
            names.append(window.list->topLevelItem(i)->text(0));
        }
    }
    return names;
}

class ContactsWithBook : public ContactsWindowTest {
protected:
    void SetUp() override {
        ContactsWindowTest::SetUp();
        textrel::AddressBook book(m_dir / "contacts.vcf");
        book.add(textrel::makeContact("Иван Петров", "+996543123456"));
        book.add(textrel::makeContact("Алёна Ким", "0555 987654"));
        book.add(textrel::makeContact("John Smith", "+7 495 1234567"));
    }
    textrel::AddressBook book() const { return textrel::AddressBook(m_dir / "contacts.vcf"); }
};

TEST_F(ContactsWithBook, TheFilterTakesAnyWordOfTheNameOrDigits) {
    textrel::ui::ContactsWindow window(book());
    window.show();
    ASSERT_EQ(window.list->topLevelItemCount(), 3);
    // Sorted by name; the number and operator columns say what a send gets.
    const QStringList sorted = inCollationOrder(
        {QStringLiteral("John Smith"), QStringLiteral("Алёна Ким"), QStringLiteral("Иван Петров")});
    EXPECT_EQ(shownNames(window), sorted);
    const auto row = [&](const QString& name) {
        return window.list->topLevelItem(static_cast<int>(sorted.indexOf(name)));
    };
    EXPECT_EQ(row(QStringLiteral("John Smith"))->text(2), QStringLiteral("нельзя отправить"));
    EXPECT_TRUE(
        row(QStringLiteral("John Smith"))->toolTip(0).contains(QStringLiteral("другой страны")));
    EXPECT_EQ(row(QStringLiteral("Алёна Ким"))->text(1), QStringLiteral("555 987654"));
    EXPECT_EQ(row(QStringLiteral("Алёна Ким"))->text(2), QStringLiteral("MEGACOM"));
    EXPECT_EQ(row(QStringLiteral("Иван Петров"))->text(1), QStringLiteral("0543 123456"));
    struct Case {
        const char* filter;
        QStringList shown;
    };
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
    window.list->sortByColumn(1, Qt::AscendingOrder);
    window.filter->clear();
    EXPECT_EQ(shownNames(window).first(), QStringLiteral("John Smith"));  // "+7 495…"
}

TEST_F(ContactsWithBook, EnterInTheFilterFillsTheTabOfTheContact) {
    form().show();
    QApplication::setActiveWindow(&form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    onNextModal(&form(), [](QWidget* modal) {
        auto* window = qobject_cast<textrel::ui::ContactsWindow*>(modal);
        ASSERT_NE(window, nullptr);
        typeText(window->filter, QStringLiteral("ален"));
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
    QTreeWidgetItem* row = window.list->currentItem();
    ASSERT_NE(row, nullptr);
    const QPoint at = window.list->visualItemRect(row).center();
    // As a mouse sends it: a click, then the second press as a double click.
    QTest::mouseClick(window.list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(window.list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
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
    QTest::keyClick(window.filter, Qt::Key_Down);
    QTest::keyClick(window.list, Qt::Key_Return);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().at(0).contains(QStringLiteral("отправить нельзя")));
    EXPECT_TRUE(boxes.details().at(0).contains(QStringLiteral("другой страны")));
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
    onNextModal(&window, [&meaning](QWidget* modal) {
        auto* dialog = qobject_cast<textrel::ui::ContactDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->nameEdit->text().isEmpty());
        EXPECT_EQ(dialog->numberEdit->text(), QStringLiteral("0543 111"));
        EXPECT_FALSE(dialog->okButton->isEnabled());
        dialog->nameEdit->setText(QStringLiteral("Бабушка"));
        typeText(dialog->numberEdit, QStringLiteral("222"));
        meaning = dialog->meaning->text();
        dialog->okButton->click();
    });
    window.addButton->click();
    EXPECT_EQ(meaning, QStringLiteral("FONEX 0543 111222"));
    ASSERT_EQ(book().load().size(), 4u);
    EXPECT_EQ(book().load().back().name, "Бабушка");
    EXPECT_EQ(window.list->topLevelItemCount(), 4);

    window.filter->setText(QStringLiteral("баб"));
    window.list->setFocus();
    onNextModal(&window, [](QWidget* modal) {
        auto* ask = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(ask, nullptr);
        EXPECT_TRUE(ask->text().contains(QStringLiteral("Бабушка")));
        ask->button(QMessageBox::Yes)->click();
    });
    QTest::keyClick(window.list, Qt::Key_Delete);
    EXPECT_EQ(book().load().size(), 3u);

    const std::filesystem::path cards = m_dir / "export.vcf";
    std::ofstream(cards) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Дядя Ваня\r\nTEL:+996559111222\r\n"
                            "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Без номера\r\n"
                            "END:VCARD\r\n";
    window.setImportFileChooser([&cards] { return QString::fromStdString(cards.string()); });
    MessageBoxAnswerer boxes;
    window.importButton->click();
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Импорт контактов закончен")});
    EXPECT_TRUE(boxes.details().at(0).startsWith(
        QStringLiteral("Добавлено: 1, объединено: 0, без изменений: 0, пропущено: 1\nкарточка 2")))
        << boxes.details().at(0).toStdString();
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
        textrel::test::writeBytes(cards, c.bytes);
        MessageBoxAnswerer boxes;
        window.importButton->click();
        ASSERT_EQ(boxes.texts(), QStringList{c.text});
        EXPECT_EQ(boxes.details().at(0), c.detail);
    }
    EXPECT_EQ(book().load().size(), 4u);
}

TEST_F(ContactsWindowTest, AnImportIntoABookThatCannotBeWrittenReportsNoImport) {
    std::filesystem::create_directory(m_dir / "contacts.vcf");
    MessageBoxAnswerer boxes;
    textrel::ui::ContactsWindow window(textrel::AddressBook(m_dir / "contacts.vcf"));
    window.show();
    const std::filesystem::path cards = m_dir / "export.vcf";
    textrel::test::writeBytes(cards, "BEGIN:VCARD\r\nFN:Иван\r\nTEL:0543 123456\r\nEND:VCARD\r\n");
    window.setImportFileChooser([&cards] { return QString::fromStdString(cards.string()); });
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
    ASSERT_TRUE(form().contactsRead());
    // As textrel-send contacts add would, while the window runs.
    book().add(textrel::makeContact("Соседка Маша", "0543 777888"));
    form().Memo1->setFocus();
    form().Edit1->setFocus();
    QApplication::processEvents();
    typeText(form().Edit1, QStringLiteral("маш"));
    QApplication::processEvents();
    QAbstractItemView* list = form().numbers(textrel::GatewayKind::Fonex)->popup();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("777888  Соседка Маша"));
}

TEST_F(ContactsWithBook, NamesShowBesideTheNumbers) {
    textrel::test::LoopbackServer server(
        textrel::test::Reply::answer("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    textrel::ui::MainWindowOptions options;
    options.hosts = {{"127.0.0.1", server.port()}, {"127.0.0.1", server.port()}};
    options.paths = textrel::DataPaths::in(m_dir.path());
    TForm1 window(std::move(options));
    TForm4 history(textrel::HistoryFile(m_dir / "SmsLog.dat"));
    window.setWindows(nullptr, nullptr, &history);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The number field's tooltip.
    window.Edit1->setFocus();
    typeText(window.Edit1, QStringLiteral("123456"));
    EXPECT_TRUE(window.Edit1->toolTip().startsWith(QStringLiteral("Контакт: Иван Петров\n")))
        << window.Edit1->toolTip().toStdString();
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

}  // namespace
