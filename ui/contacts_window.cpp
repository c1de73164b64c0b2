/*
 * Lists the contacts of an address book under a filter and lets the user choose a recipient or
 * add, edit, remove and import contacts. Rows come from reload(), directly or through a worker,
 * and pass through takeRows() and applyFilter() to the list. The commands go through changeBook(),
 * which works on a copy of the book object off the window's thread and then reloads, so the list
 * follows the file and not the change in memory. busy() keeps commands from overlapping and is
 * asked again once a dialog has returned. ContactDialog collects a name and a number and checks
 * them before a command saves them.
 */
#include "ui/contacts_window.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "core/text/shown_text.h"
#include "ui/contact_cache.h"
#include "ui/message_box.h"
#include "ui/plain_text.h"
#include "ui/qt_text.h"
#include "ui/widgets.h"

namespace textrel::ui {

namespace {

// Skipped cards and lines told one by one in the import's box; the rest are counted.
constexpr std::size_t kSkippedShown = 10;

// Names and reasons from outside, the characters that hide or turn text
// escaped as well.
QString shown(std::string_view utf8) {
    return fromUtf8(shownName(utf8));
}

// «Иван», «Мария»
QString quotedNames(const std::vector<std::string>& names) {
    // Each name is formatted by itself and then appended, so a name that contains "%1" is never
    // taken for a placeholder of the next one.
    QString text;
    for (const std::string& name : names) {
        if (!text.isEmpty()) {
            text += QStringLiteral(", ");
        }
        text += ContactsWindow::tr("«%1»").arg(shown(name));
    }
    return text;
}

// One name takes the singular wording, any other count the plural. Callers ask only when the list
// has names, since an empty one would leave a sentence about nobody.
QString sharingText(const std::vector<std::string>& names) {
    return (names.size() == 1
                ? ContactsWindow::tr("этот номер есть и у контакта %1; сохранены все")
                : ContactsWindow::tr("этот номер есть и у контактов %1; сохранены все"))
        .arg(quotedNames(names));
}

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

// Borrows the bytes and does not copy them, so the QByteArray must outlive the view. A temporary,
// as in view(utf8(text)), lasts only to the end of the full expression; whatever needs the view
// longer must keep the array in a variable.
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QPushButton* button(QWidget* parent, const char* name, const QString& text,
                    const QString& description) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Screen readers get the name without the mnemonic sign and the ellipsis: "И&мпорт…" is read
    // as "Импорт". The text is copied first because remove() changes the string it is called on.
    b->setAccessibleName(QString(text).remove(QLatin1Char('&')).remove(QStringLiteral("…")));
    b->setAccessibleDescription(description);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
    // of them instead of choosing a contact.
    b->setAutoDefault(false);
    return b;
}

QString importReport(const ImportReport& report) {
    QString text =
        ContactsWindow::tr("Добавлено: %1, объединено: %2, без изменений: %3, пропущено: %4")
            .arg(report.added)
            .arg(report.merged)
            .arg(report.unchanged)
            .arg(report.skipped.size());
    // The cards skipped, then the lines left out of cards taken.
    QStringList told;
    for (const SkippedCard& card : report.skipped) {
        const QString number = QString::number(card.card);
        // The texts go into one arg() call, which fills all the places in a single pass. With
        // chained calls a "%2" inside a contact's name would be replaced by the next argument.
        told.append(card.name.empty()
                        ? ContactsWindow::tr("карточка %1: %2").arg(number, shown(card.reason))
                        : ContactsWindow::tr("карточка %1 (%2): %3")
                              .arg(number, shown(card.name), shown(card.reason)));
    }
    for (const SkippedLine& line : report.skippedLines) {
        told.append((line.kept
                         ? ContactsWindow::tr("карточка %1 (%2), строка %3 «%4» не прочитана, "
                                              "сохранена как есть: %5")
                         : ContactsWindow::tr("карточка %1 (%2), строка %3 «%4» пропущена: %5"))
                        .arg(QString::number(line.card), shown(line.name),
                             QString::number(line.line), shown(line.text), shown(line.reason)));
    }
    // At most kSkippedShown entries are written out, and cards come before lines. With 13 entries,
    // k stops at 10 and the tail counts 13 - 10 = 3 more; with exactly 10 the loop ends first and
    // no tail is added.
    for (qsizetype k = 0; k < told.size(); ++k) {
        if (static_cast<std::size_t>(k) == kSkippedShown) {
            text += QLatin1Char('\n') + ContactsWindow::tr("…и ещё %1").arg(told.size() - k);
            break;
        }
        text += QLatin1Char('\n') + told[k];
    }
    return text;
}

}  // namespace

// Builds the widgets and connects them but does not read the book. The model is filled by
// reload(), which showEvent() calls at each opening.
ContactsWindow::ContactsWindow(AddressBook book, QWidget* parent)
    : QDialog(parent), m_book(std::move(book)) {
    // Its changes are made off the window's thread, where a pause sleeps.
    m_book.waitThrough(nullptr);
    setObjectName(QStringLiteral("ContactsWindow"));
    setWindowTitle(ContactsWindow::tr("Контакты"));
    // Set before the column widths are measured below, because QFontMetrics takes the font the
    // window has at that moment.
    setFont(windowFont());
    resize(480, 360);

    filter = new QLineEdit(this);
    filter->setObjectName(QStringLiteral("ContactsFilter"));
    filter->setPlaceholderText(ContactsWindow::tr("Имя или цифры номера"));
    filter->setAccessibleName(ContactsWindow::tr("Поиск контакта"));
    filter->setAccessibleDescription(
        ContactsWindow::tr("Оставляет контакты, в имени которых есть слово, начинающееся так, или "
                           "номер с этими цифрами. Стрелка вниз переходит к списку, Enter выбирает "
                           "первый контакт"));
    filter->setClearButtonEnabled(true);

    list = new QTreeView(this);
    list->setObjectName(QStringLiteral("ContactsList"));
    list->setAccessibleName(ContactsWindow::tr("Контакты"));
    list->setAccessibleDescription(
        ContactsWindow::tr("Enter или двойной щелчок заполняет номер на вкладке оператора"));
    rows = new ContactsModel(this);
    rows->setDisabledBrush(palette().brush(QPalette::Disabled, QPalette::Text));
    list->setModel(rows);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    // Lets the view measure one row and use its height for all, which keeps a long list quick. It
    // holds only while every row is equally high.
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(true);
    list->sortByColumn(ContactsModel::Name, Qt::AscendingOrder);
    // The number and operator columns as wide as their longest usual texts,
    // measured once rather than over thousands of rows.
    const QFontMetrics metrics(font());
    const int margin = 2 * metrics.averageCharWidth() + 8;
    // The spare width goes to the name column. Left on, stretching the last section would widen
    // the operator column past the width set for it below.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(ContactsModel::Name, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(ContactsModel::Number, QHeaderView::Interactive);
    list->header()->setSectionResizeMode(ContactsModel::Operator, QHeaderView::Interactive);
    list->setColumnWidth(ContactsModel::Number,
                         metrics.horizontalAdvance(QStringLiteral("+996 555 123-45-67")) + margin);
    list->setColumnWidth(
        ContactsModel::Operator,
        metrics.horizontalAdvance(ContactsWindow::tr("нельзя отправить")) + margin);

    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("ContactsCount"));

    addButton = button(this, "ContactsAdd", ContactsWindow::tr("&Добавить…"),
                       ContactsWindow::tr("Новый контакт: имя и номер"));
    editButton = button(this, "ContactsEdit", ContactsWindow::tr("&Изменить…"),
                        ContactsWindow::tr("Изменить имя и номер выбранного контакта"));
    removeButton = button(this, "ContactsRemove", ContactsWindow::tr("&Удалить"),
                          ContactsWindow::tr("Удалить выбранный контакт; также клавиша Delete"));
    importButton = button(this, "ContactsImport", ContactsWindow::tr("И&мпорт…"),
                          ContactsWindow::tr("Добавить контакты из файла vCard"));
    closeButton = button(this, "ContactsClose", ContactsWindow::tr("Закрыть"),
                         ContactsWindow::tr("Закрыть окно контактов"));

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {addButton, editButton, removeButton, importButton}) {
        buttons->addWidget(b);
    }
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(filter);
    layout->addWidget(list);
    layout->addWidget(countLabel);
    layout->addLayout(buttons);

    // Each call places its second widget right after its first, so the pairs have to form a chain
    // in the order the focus should travel.
    setTabOrder(filter, list);
    setTabOrder(list, addButton);
    setTabOrder(addButton, editButton);
    setTabOrder(editButton, removeButton);
    setTabOrder(removeButton, importButton);
    setTabOrder(importButton, closeButton);

    filter->installEventFilter(this);
    list->installEventFilter(this);
    connect(filter, &QLineEdit::textChanged, this, &ContactsWindow::applyFilter);
    // Serves the double click and whatever else the platform counts as activation. Enter in the
    // list does not come this way, because eventFilter() takes the key first.
    connect(list, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            choose(rows->place(index.row()));
        }
    });
    connect(addButton, &QPushButton::clicked, this, &ContactsWindow::addContact);
    connect(editButton, &QPushButton::clicked, this, &ContactsWindow::editContact);
    connect(removeButton, &QPushButton::clicked, this, &ContactsWindow::removeContact);
    connect(importButton, &QPushButton::clicked, this, &ContactsWindow::importContacts);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    // The default goes through the same member that setImportFileChooser() replaces. A cancelled
    // dialog returns an empty string, which importContacts() takes as nothing to do.
    m_importFile = [this] {
        return QFileDialog::getOpenFileName(
            this, ContactsWindow::tr("Импорт контактов"), QString(),
            ContactsWindow::tr("vCard (*.vcf *.vcard);;Все файлы (*)"));
    };
}

void ContactsWindow::setImportFileChooser(std::function<QString()> chooser) {
    m_importFile = std::move(chooser);
}

// Clears the earlier choice first, so that a window opened again and then closed without choosing
// does not report the previous recipient. The filter's text is kept but selected, so typing
// replaces it.
void ContactsWindow::showEvent(QShowEvent* event) {
    // Read at each opening: textrel-send may have changed the file meanwhile.
    m_chosen.reset();
    m_chosenName.clear();
    reload();
    filter->setFocus(Qt::OtherFocusReason);
    filter->selectAll();
    QDialog::showEvent(event);
}

// Reads a small book at once and a large one on a worker; both ways end in takeRows(). Calls that
// arrive during a background read start no second one: they set a flag, and however many there
// were, one more read follows.
void ContactsWindow::reload() {
    if (m_reading.running()) {
        m_readAgain = true;  // changed while it was read
        return;
    }
    // The lambda holds its own copy of the book, so the worker does not reach into the window's
    // member.
    const AddressBook book = m_book;
    // Turns an exception into a text and an empty set of rows. The caller always has rows to show,
    // and a non-empty failure is the sign that they do not stand for the file.
    const auto read = [book](std::string& failure) {
        try {
            return ContactsModel::prepare(book.read(AddressBook::KeepCards::Yes));
        } catch (const std::exception& error) {
            failure = error.what();
            return ContactsModel::prepare({});
        }
    };
    std::error_code error;
    // A path that is no regular file, a missing one among them, counts as 0 and is read here. If
    // file_size() itself fails, it returns the largest uintmax_t, so the read goes to the worker.
    const std::uintmax_t size = std::filesystem::is_regular_file(m_book.path(), error)
                                    ? std::filesystem::file_size(m_book.path(), error)
                                    : 0;
    if (size <= ContactCache::kReadHereUpTo) {
        std::string failure;
        takeRows(read(failure), failure);
        return;
    }
    // A large book off the window's thread: it stays busy, not frozen.
    setCursor(Qt::BusyCursor);
    countLabel->setText(ContactsWindow::tr("Контакты читаются…"));
    // Both closures share these two boxes: the worker fills them and the finishing step empties
    // them, so neither depends on locals of reload(), which has returned by then.
    auto result = std::make_shared<std::shared_ptr<const ContactsModel::Rows>>();
    auto failure = std::make_shared<std::string>();
    m_reading.start(
        this, [read, result, failure] { *result = read(*failure); },
        [this, result, failure] {
            // The cursor goes back to normal before takeRows(), which may open a message box.
            unsetCursor();
            takeRows(std::move(*result), *failure);
            // The flag is cleared before the new read starts, so a change made during that read
            // can set it again. This step counts on running() being false by now; otherwise
            // reload() would only raise the flag once more.
            if (std::exchange(m_readAgain, false)) {
                reload();
            }
        });
}

// The rows are set and filtered before a failure is told, so the list behind the box is already
// the empty one and not the rows of an earlier read.
void ContactsWindow::takeRows(std::shared_ptr<const ContactsModel::Rows> read,
                              const std::string& failure) {
    rows->setRows(std::move(read));
    applyFilter();
    if (!failure.empty()) {
        showMessage(this, ContactsWindow::tr("Контакты не прочитаны"), shown(failure));
    }
}

// Runs at each change of the filter's text and after each read. It also settles which row is
// current and whether editing and removing are possible.
void ContactsWindow::applyFilter() {
    // Taken before the filter changes, since row numbers mean something else afterwards. A contact
    // at row 5 may come back from rowOf() as row 2 and stays current there; if it is filtered out,
    // rowOf() gives a negative number and row 0 is used.
    const std::optional<ContactsModel::Place> current = currentPlace();
    rows->setFilter(view(utf8(filter->text())));
    // The current contact stays current while it shows; else the first.
    const int row = current ? rows->rowOf(*current) : -1;
    const int shownRows = rows->rowCount();
    if (row >= 0 || shownRows > 0) {
        list->setCurrentIndex(rows->index(row >= 0 ? row : 0, 0));
    }
    // During a background read the label keeps saying that contacts are being read; the counts
    // return when takeRows() calls this again.
    if (!m_reading.running()) {
        countLabel->setText(
            ContactsWindow::tr("Показано %1 из %2").arg(shownRows).arg(rows->allRows()));
    }
    editButton->setEnabled(shownRows > 0);
    removeButton->setEnabled(shownRows > 0);
}

// Gives nothing when no row is current or the index lies past the rows now shown. Callers must
// check for that, as with a filter that matches nothing.
std::optional<ContactsModel::Place> ContactsWindow::currentPlace() const {
    const QModelIndex index = list->currentIndex();
    if (!index.isValid() || index.row() >= rows->rowCount()) {
        return std::nullopt;
    }
    return rows->place(index.row());
}

// k is a contact's place in the whole list, not a row of the view: with a filter or another sort
// order the two differ. Pass Place::contact here, never an index's row.
std::optional<Contact> ContactsWindow::contactAt(std::uint32_t k) const {
    return rows->contacts().contact(k);
}

// Lets the keyboard work across the two widgets: Down or Page Down leads from the filter to the
// list, and Enter in either chooses the current row. Returning true stops the key there; other
// keys go on as usual.
bool ContactsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == filter) {
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown) {
            list->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The focus is in the filter, but the list has a current row whenever it has rows,
            // because applyFilter() sets one. With no rows choose() gets an empty place and does
            // nothing.
            choose(currentPlace());
            return true;
        }
    } else if (watched == list && key->key() == Qt::Key_Delete) {
        removeContact();
        return true;
    } else if (watched == list && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // Without the dialog's default button taking it first.
        choose(currentPlace());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Closes the window with a recipient only if the number can be sent to. Otherwise it tells why and
// leaves the window open with no choice made.
void ContactsWindow::choose(std::optional<ContactsModel::Place> place) {
    if (!place || busy()) {
        return;
    }
    const ContactList& contacts = rows->contacts();
    const std::string_view name = contacts.name(place->contact);
    // A place names one contact and one of its numbers, so the recipient is worked out for the
    // number of that row, not for the contact's first.
    const Recipient recipient = contacts.recipient(contacts.numbers(place->contact)[place->number]);
    if (!recipient.sendable) {
        showMessage(this,
                    ContactsWindow::tr("На номер контакта «%1» отправить нельзя").arg(shown(name)),
                    recipientDescription(recipient));
        return;
    }
    // Both members are set before accept(), since whoever is told of the closing may read them at
    // once.
    m_chosen = recipient;
    m_chosenName = shown(name);
    accept();
}

// Starts the change on a worker and returns only when it is done, so callers may capture their
// locals by reference and read the results right after. A std::exception from the change becomes a
// message box and a false result.
bool ContactsWindow::changeBook(const std::function<void(AddressBook&)>& change) {
    std::optional<QString> failure;
    // Set before the wait, which still handles events: a click on a command during it finds busy()
    // true and returns.
    m_changing = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The worker changes this copy, and m_book stays with the window's thread. The copy is dropped
    // at the end, so a change counts only through what it wrote to the file.
    AddressBook book = m_book;
    std::string error;
    bool failed = false;
    // The worker writes to locals of this function by reference, which is sound only because
    // wait() comes before they are read or go out of scope. The finishing step is empty, as the
    // result is handled after the wait.
    m_change.start(
        this,
        [&] {
            try {
                change(book);
            } catch (const std::exception& caught) {
                failed = true;
                error = caught.what();
            }
        },
        [] {});
    m_change.wait();
    if (failed) {
        failure = shown(error);
    }
    // Undoes the override cursor set above; the two calls must stay paired, because Qt keeps these
    // cursors on a stack. It comes before the message box, which would otherwise show the busy
    // cursor.
    QApplication::restoreOverrideCursor();
    m_changing = false;
    if (failure) {
        showMessage(this, ContactsWindow::tr("Контакты не сохранены"), *failure);
    }
    // Done after a failure too, so the list shows what the file holds now.
    reload();
    return !failure;
}

void ContactsWindow::addContact() {
    if (busy()) {
        return;  // a click while a change waits for the lock
    }
    // What was looked for and not found starts the new contact: a name, or
    // the digits of its number.
    const QString typed = filter->text().trimmed();
    const bool digits = isNumberText(view(utf8(typed)));
    ContactDialog dialog(ContactsWindow::tr("Новый контакт"), digits ? QString() : typed,
                         digits ? typed : QString(), this);
    // The dialog runs its own event loop, so a read may have begun while it was open; busy() is
    // therefore asked a second time.
    if (dialog.exec() != QDialog::Accepted || busy()) {
        return;
    }
    // Kept in variables because the change reads them through view() on the worker, after this
    // statement has ended.
    const QByteArray name = utf8(dialog.nameEdit->text().trimmed());
    const QByteArray number = utf8(dialog.numberEdit->text().trimmed());
    ContactSaved saved;
    if (!changeBook(
            [&](AddressBook& book) { saved = book.add(makeContact(view(name), view(number))); })) {
        return;
    }
    // Reached only after a change that went through; a failed one leaves the typed text for
    // another try. Clearing text also runs applyFilter() through textChanged.
    filter->clear();
    // As textrel-send says it: a contact already there, or a number that
    // another contact has too.
    if (saved.result == MergeResult::Unchanged) {
        showMessage(
            this, ContactsWindow::tr("Контакт не добавлен"),
            ContactsWindow::tr("контакт «%1» с этим номером уже есть").arg(shown(saved.sameAs)));
    } else if (saved.result == MergeResult::Merged) {
        showMessage(
            this, ContactsWindow::tr("Контакт добавлен к контакту «%1»").arg(shown(saved.sameAs)));
    } else if (!saved.sharing.empty()) {
        showMessage(this, ContactsWindow::tr("Контакт «%1» добавлен").arg(shown(view(name))),
                    sharingText(saved.sharing));
    }
}

// Edits the one number of the current row together with the contact's name; the contact's other
// numbers are carried over unchanged.
void ContactsWindow::editContact() {
    const std::optional<ContactsModel::Place> place = currentPlace();
    if (!place || busy()) {
        return;
    }
    std::optional<Contact> read = contactAt(place->contact);
    if (!read) {
        return;
    }
    // The contact as it was listed is kept whole, because edit() is given it beside the new one,
    // and saved.found tells whether the book still had it.
    const Contact before = std::move(*read);
    const std::size_t n = place->number;
    ContactDialog dialog(ContactsWindow::tr("Изменить контакт"), fromUtf8(before.name),
                         fromUtf8(before.numbers[n].text), this, ContactDialog::Purpose::Edit);
    if (dialog.exec() != QDialog::Accepted || busy()) {
        return;
    }
    Contact after = before;
    after.name = utf8(dialog.nameEdit->text().trimmed()).toStdString();
    after.numbers[n].text = utf8(dialog.numberEdit->text().trimmed()).toStdString();
    // Copied now because the change moves `after` away, and the message below still needs the new
    // name.
    const std::string name = after.name;
    ContactSaved saved;
    if (!changeBook([&](AddressBook& book) { saved = book.edit(before, std::move(after)); })) {
        return;
    }
    if (!saved.found) {
        showMessage(this, ContactsWindow::tr("Контакт не изменён"),
                    ContactsWindow::tr("его изменила другая программа; список прочитан заново"));
    } else if (saved.result == MergeResult::Merged) {
        showMessage(
            this, ContactsWindow::tr("Контакт объединён с контактом «%1»").arg(shown(saved.sameAs)),
            ContactsWindow::tr("у них теперь одно имя и те же номера"));
    } else if (!saved.sharing.empty()) {
        showMessage(this, ContactsWindow::tr("Контакт «%1» сохранён").arg(shown(name)),
                    sharingText(saved.sharing));
    }
}

void ContactsWindow::removeContact() {
    const std::optional<ContactsModel::Place> place = currentPlace();
    if (!place || busy()) {
        return;
    }
    std::optional<Contact> read = contactAt(place->contact);
    if (!read) {
        return;
    }
    const Contact contact = std::move(*read);
    QMessageBox ask(QMessageBox::Question, applicationTitle(),
                    ContactsWindow::tr("Удалить контакт «%1»?").arg(shown(contact.name)),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("ContactsRemoveQuestion"));
    showTextsPlain(ask);
    // Enter pressed out of habit right after Delete answers No and keeps the contact.
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes || busy()) {
        return;
    }
    bool removed = false;
    // changeBook() has to stand on the left: it sets `removed`, and when it fails it has already
    // shown a box, so the second message is skipped.
    if (changeBook([&](AddressBook& book) { removed = book.remove(contact); }) && !removed) {
        showMessage(this, ContactsWindow::tr("Контакт не удалён"),
                    ContactsWindow::tr("его изменила или удалила другая программа; список прочитан "
                                       "заново"));
    }
}

void ContactsWindow::importContacts() {
    if (busy()) {
        return;
    }
    // The chooser may be an empty function, which counts as no file chosen; calling it would
    // throw.
    const QString file = m_importFile ? m_importFile() : QString();
    if (file.isEmpty() || busy()) {
        return;
    }
    std::string bytes;
    try {
        // Never waits for a FIFO's writer: the window would hang.
        bytes = readImportFile(QFile::encodeName(file).toStdString(), ImportSource::RegularFile);
    } catch (const std::exception& error) {
        showMessage(this, ContactsWindow::tr("Контакты не импортированы"), shown(error.what()));
        return;
    }
    // A file that gives nothing to import says why; a book that could not
    // be written has said so, and no report follows.
    std::optional<ImportReport> report;
    std::string refused;
    // An ImportError is caught inside the change, so changeBook() sees a success and shows no box
    // about saving; the text goes to `refused` instead. Other exceptions pass through to
    // changeBook(), which tells them itself.
    const bool changed = changeBook([&](AddressBook& book) {
        try {
            report = book.import(bytes);
        } catch (const ImportError& error) {
            refused = error.what();
        }
    });
    if (!refused.empty()) {
        showMessage(this, ContactsWindow::tr("Контакты не импортированы"), shown(refused));
    } else if (changed && report) {
        showMessage(this, ContactsWindow::tr("Импорт контактов закончен"), importReport(*report));
    }
}

ContactDialog::ContactDialog(const QString& title, const QString& name, const QString& number,
                             QWidget* parent, Purpose purpose)
    : QDialog(parent), m_purpose(purpose), m_name(name), m_number(number) {
    setObjectName(QStringLiteral("ContactDialog"));
    setWindowTitle(title);
    nameEdit = new QLineEdit(name, this);
    nameEdit->setObjectName(QStringLiteral("ContactName"));
    nameEdit->setAccessibleName(ContactDialog::tr("Имя"));
    numberEdit = new QLineEdit(number, this);
    numberEdit->setObjectName(QStringLiteral("ContactNumber"));
    numberEdit->setAccessibleName(ContactDialog::tr("Номер"));
    numberEdit->setAccessibleDescription(
        ContactDialog::tr("Как +996 543 123456, 0543 123456 или +996 555 123456"));
    meaning = new QLabel(this);
    meaning->setObjectName(QStringLiteral("ContactMeaning"));
    meaning->setAccessibleName(ContactDialog::tr("Оператор номера"));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = box->button(QDialogButtonBox::Ok);
    okButton->setObjectName(QStringLiteral("ContactOk"));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ContactCancel"));

    auto* form = new QFormLayout;
    form->addRow(ContactDialog::tr("&Имя:"), nameEdit);
    form->addRow(ContactDialog::tr("&Номер:"), numberEdit);
    form->addRow(QString(), meaning);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);

    // accept() is virtual, so the connection through QDialog's pointer still runs ContactDialog's
    // check.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(nameEdit, &QLineEdit::textChanged, this, &ContactDialog::update);
    connect(numberEdit, &QLineEdit::textChanged, this, &ContactDialog::update);
    // The fields got their text before the signals were connected, so the OK button and the
    // meaning need this first call.
    update();
}

// Closes the dialog only when no fault is found; otherwise it stays open with what was typed. The
// number is checked only if the name passed, so one fault is told at a time.
void ContactDialog::accept() {
    const QByteArray name = utf8(nameEdit->text().trimmed());
    const QByteArray number = utf8(numberEdit->text().trimmed());
    // An edit is held only to what it changed: a name or number that came
    // from an imported file stays as it was.
    const bool edit = m_purpose == Purpose::Edit;
    std::string fault;
    // Both sides are compared trimmed, so added spaces at the ends are no change. If an edit keeps
    // the name and alters only the number, just numberFault() runs.
    if (!edit || name != utf8(m_name.trimmed())) {
        fault = nameFault(view(name));
    }
    if (fault.empty() && (!edit || number != utf8(m_number.trimmed()))) {
        fault = numberFault(view(number));
    }
    if (!fault.empty()) {
        showMessage(this, ContactDialog::tr("Контакт не сохранён"), shown(fault));
        return;
    }
    QDialog::accept();
}

// Runs on every change of either field. It hides QWidget's own update(), so a repaint must be
// asked for as QWidget::update().
void ContactDialog::update() {
    const QByteArray number = utf8(numberEdit->text().trimmed());
    // OK needs only that both fields hold more than spaces. A number that cannot be sent to does
    // not disable it: such a contact may be saved if accept() finds no fault, and the label tells
    // why sending is impossible.
    okButton->setEnabled(!nameEdit->text().trimmed().isEmpty() && !number.isEmpty());
    if (number.isEmpty()) {
        meaning->clear();
        return;
    }
    const Recipient recipient = recipientOf(view(number));
    meaning->setText(recipient.sendable ? recipientDescription(recipient) + QStringLiteral(" ") +
                                              fromUtf8(recipientText(recipient))
                                        : recipientDescription(recipient));
}

}  // namespace textrel::ui
