#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/contacts/address_book.h"
#include "ui/background_work.h"
#include "ui/contacts_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace textrel::ui {

// The address book: a filter, the list of names, numbers and operators, and
// the commands that change it. Enter or a double click on a contact that can
// be sent to closes the window with it chosen. A large book is read, and
// every change made, off the window's thread: the window stays busy, not
// frozen, meanwhile.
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
    // Whether the book is being read.
    bool reading() const { return m_reading.running(); }

    QLineEdit* filter = nullptr;
    QTreeView* list = nullptr;
    ContactsModel* rows = nullptr;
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
    // The contact and number of the current row, if it shows.
    std::optional<ContactsModel::Place> currentPlace() const;
    void choose(std::optional<ContactsModel::Place> place);
    void addContact();
    void editContact();
    void removeContact();
    void importContacts();
    // Contact k as the book holds it, for an edit or a removal.
    std::optional<Contact> contactAt(std::uint32_t k) const;
    // What the window lists: read, or why it could not be.
    void takeRows(std::shared_ptr<const ContactsModel::Rows> read, const std::string& failure);
    // Whether a reading or a change is under way: the commands do nothing.
    bool busy() const { return m_changing || m_reading.running(); }
    // Runs a change of the address book off the window's thread, its wait
    // for the lock with it, the window's events handled meanwhile; false
    // when it failed, which is shown. The list is read again.
    bool changeBook(const std::function<void(AddressBook&)>& change);

    AddressBook m_book;
    bool m_changing = false;   // a change is under way
    bool m_readAgain = false;  // changed while it was read
    std::optional<Recipient> m_chosen;
    QString m_chosenName;
    std::function<QString()> m_importFile;
    // Declared last: each waits for its work before the rest goes.
    BackgroundWork m_reading;
    BackgroundWork m_change;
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

}  // namespace textrel::ui
