#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

#include "core/contacts/address_book.h"
#include "ui/qt_socket_waiter.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace textrel::ui {

// The address book: a filter, the list of names, numbers and operators, and
// the commands that change it. Enter or a double click on a contact that can
// be sent to closes the window with it chosen.
class ContactsWindow : public QDialog {
    Q_OBJECT
public:
    explicit ContactsWindow(AddressBook book, QWidget* parent = nullptr);

    // The recipient chosen when the window closed, if any, and its contact's
    // name as shown.
    const std::optional<Recipient>& chosen() const { return m_chosen; }
    const QString& chosenName() const { return m_chosenName; }

    // Where an import's file comes from; by default a file dialog. An empty
    // path imports nothing.
    void setImportFileChooser(std::function<QString()> chooser);

    // Reads the address book again and lists it under the filter.
    void reload();

    QLineEdit* filter = nullptr;
    QTreeWidget* list = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* editButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* closeButton = nullptr;
    QLabel* countLabel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter();
    // The row's contact and number; null for none.
    QTreeWidgetItem* currentRow() const;
    void choose(QTreeWidgetItem* row);
    void addContact();
    void editContact();
    void removeContact();
    void importContacts();
    // Runs a change of the address book, its wait for the lock in an event
    // loop of its own; false when it failed, which is shown. The list is
    // read again.
    bool changeBook(const std::function<void()>& change);

    // The book's lock is waited for here, so the windows answer meanwhile;
    // declared before the book that waits through it.
    QtSocketWaiter m_pause;
    AddressBook m_book;
    bool m_changing = false;  // a change waits for the lock; the commands do nothing
    std::vector<Contact> m_contacts;
    std::optional<Recipient> m_chosen;
    QString m_chosenName;
    std::function<QString()> m_importFile;
};

// The name and number of a contact being added or edited; OK takes them,
// unless textrel-send's `contacts add` would refuse them (contactEntryFault),
// which a box says. An edit checks only what it changed.
class ContactDialog : public QDialog {
    Q_OBJECT
public:
    enum class Purpose { Add, Edit };
    ContactDialog(const QString& title, const QString& name, const QString& number,
                  QWidget* parent = nullptr, Purpose purpose = Purpose::Add);

    void accept() override;

    QLineEdit* nameEdit = nullptr;
    QLineEdit* numberEdit = nullptr;
    // What the number means for a send, or why it cannot be sent to.
    QLabel* meaning = nullptr;
    QPushButton* okButton = nullptr;

private:
    void update();

    Purpose m_purpose;
    QString m_name;  // as it came
    QString m_number;
};

// The operator's name, or why the number cannot be sent to.
QString recipientDescription(const Recipient& recipient);

}  // namespace textrel::ui
