// The contacts window and how a contact reaches the main window's tab.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "tests/gui/gui_support.h"
#include "tests/gui/widget_testing.h"
#include "tests/support/file_support.h"
#include "ui/Unit1.h"
#include "ui/contacts_window.h"
#include "ui/message_field.h"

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

}  // namespace
