#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

#include "core/contacts/address_book.h"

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

    // The recipient chosen when the window closed, if any.
    const std::optional<Recipient>& chosen() const { return m_chosen; }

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
    // Runs a change of the address book; a failure is shown, the list read again.
    void changeBook(const std::function<void()>& change);

    AddressBook m_book;
    std::vector<Contact> m_contacts;
    std::optional<Recipient> m_chosen;
    std::function<QString()> m_importFile;
};

// The name and number of a contact being added or edited; OK takes them.
class ContactDialog : public QDialog {
    Q_OBJECT
public:
    ContactDialog(const QString& title, const QString& name, const QString& number,
                  QWidget* parent = nullptr);

    QLineEdit* nameEdit = nullptr;
    QLineEdit* numberEdit = nullptr;
    // What the number means for a send, or why it cannot be sent to.
    QLabel* meaning = nullptr;
    QPushButton* okButton = nullptr;

private:
    void update();
};

// The operator's name, or why the number cannot be sent to.
QString recipientDescription(const Recipient& recipient);

}  // namespace textrel::ui
