#include "ui/contacts_window.h"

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
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <optional>
#include <utility>

#include "core/text/shown_text.h"
#include "ui/message_box.h"
#include "ui/plain_text.h"
#include "ui/qt_text.h"
#include "ui/widgets.h"

namespace textrel::ui {

namespace {

constexpr int kContactRole = Qt::UserRole;
constexpr int kNumberRole = Qt::UserRole + 1;
// Skipped cards and lines told one by one in the import's box; the rest are counted.
constexpr std::size_t kSkippedShown = 10;

QString shown(std::string_view utf8) {
    return fromUtf8(escapedText(utf8));
}

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QPushButton* button(QWidget* parent, const char* name, const QString& text,
                    const QString& description) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(QString(text).remove(QLatin1Char('&')).remove(QStringLiteral("…")));
    b->setAccessibleDescription(description);
    b->setAutoDefault(false);
    return b;
}

QString importReport(const ImportReport& report) {
    QString text = QStringLiteral("Добавлено: %1, объединено: %2, без изменений: %3, пропущено: %4")
                       .arg(report.added)
                       .arg(report.merged)
                       .arg(report.unchanged)
                       .arg(report.skipped.size());
    // The cards skipped, then the lines left out of cards taken.
    QStringList told;
    for (const SkippedCard& card : report.skipped) {
        QString entry = QStringLiteral("карточка %1").arg(card.card);
        if (!card.name.empty()) {
            entry += QStringLiteral(" (") + shown(card.name) + QStringLiteral(")");
        }
        told.append(entry + QStringLiteral(": ") + shown(card.reason));
    }
    for (const SkippedLine& line : report.skippedLines) {
        told.append(QStringLiteral("карточка %1 (").arg(line.card) + shown(line.name) +
                    QStringLiteral("), строка %1 «").arg(line.line) + shown(line.text) +
                    (line.kept ? QStringLiteral("» не прочитана, сохранена как есть: ")
                               : QStringLiteral("» пропущена: ")) +
                    shown(line.reason));
    }
    for (qsizetype k = 0; k < told.size(); ++k) {
        if (static_cast<std::size_t>(k) == kSkippedShown) {
            text += QStringLiteral("\n…и ещё %1").arg(told.size() - k);
            break;
        }
        text += QLatin1Char('\n') + told[k];
    }
    return text;
}

}  // namespace

QString recipientDescription(const Recipient& recipient) {
    if (!recipient.sendable) {
        const QString reason = shown(recipient.reason);
        return reason.isEmpty() ? QStringLiteral("на этот номер отправить нельзя")
                                : QStringLiteral("нельзя отправить: ") + reason;
    }
    return fromUtf8(recipient.gateway.row().name);
}

ContactsWindow::ContactsWindow(AddressBook book, QWidget* parent)
    : QDialog(parent), m_book(std::move(book)) {
    setObjectName(QStringLiteral("ContactsWindow"));
    setWindowTitle(QStringLiteral("Контакты"));
    setFont(windowFont());
    resize(480, 360);

    filter = new QLineEdit(this);
    filter->setObjectName(QStringLiteral("ContactsFilter"));
    filter->setPlaceholderText(QStringLiteral("Имя или цифры номера"));
    filter->setAccessibleName(QStringLiteral("Поиск контакта"));
    filter->setAccessibleDescription(
        QStringLiteral("Оставляет контакты, в имени которых есть слово, начинающееся так, или "
                       "номер с этими цифрами. Стрелка вниз переходит к списку, Enter выбирает "
                       "первый контакт"));
    filter->setClearButtonEnabled(true);

    list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("ContactsList"));
    list->setAccessibleName(QStringLiteral("Контакты"));
    list->setAccessibleDescription(
        QStringLiteral("Enter или двойной щелчок заполняет номер на вкладке оператора"));
    list->setColumnCount(3);
    list->setHeaderLabels(
        {QStringLiteral("Имя"), QStringLiteral("Номер"), QStringLiteral("Оператор")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The number and operator columns as wide as their longest usual texts,
    // measured once rather than over thousands of rows.
    const QFontMetrics metrics(font());
    const int margin = 2 * metrics.averageCharWidth() + 8;
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    list->header()->setSectionResizeMode(2, QHeaderView::Interactive);
    list->setColumnWidth(1,
                         metrics.horizontalAdvance(QStringLiteral("+996 555 123-45-67")) + margin);
    list->setColumnWidth(2, metrics.horizontalAdvance(QStringLiteral("нельзя отправить")) + margin);

    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("ContactsCount"));

    addButton = button(this, "ContactsAdd", QStringLiteral("&Добавить…"),
                       QStringLiteral("Новый контакт: имя и номер"));
    editButton = button(this, "ContactsEdit", QStringLiteral("&Изменить…"),
                        QStringLiteral("Изменить имя и номер выбранного контакта"));
    removeButton = button(this, "ContactsRemove", QStringLiteral("&Удалить"),
                          QStringLiteral("Удалить выбранный контакт; также клавиша Delete"));
    importButton = button(this, "ContactsImport", QStringLiteral("И&мпорт…"),
                          QStringLiteral("Добавить контакты из файла vCard"));
    closeButton = button(this, "ContactsClose", QStringLiteral("Закрыть"),
                         QStringLiteral("Закрыть окно контактов"));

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

    setTabOrder(filter, list);
    setTabOrder(list, addButton);
    setTabOrder(addButton, editButton);
    setTabOrder(editButton, removeButton);
    setTabOrder(removeButton, importButton);
    setTabOrder(importButton, closeButton);

    filter->installEventFilter(this);
    list->installEventFilter(this);
    connect(filter, &QLineEdit::textChanged, this, &ContactsWindow::applyFilter);
    connect(list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* row) { choose(row); });
    connect(addButton, &QPushButton::clicked, this, &ContactsWindow::addContact);
    connect(editButton, &QPushButton::clicked, this, &ContactsWindow::editContact);
    connect(removeButton, &QPushButton::clicked, this, &ContactsWindow::removeContact);
    connect(importButton, &QPushButton::clicked, this, &ContactsWindow::importContacts);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    m_importFile = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Импорт контактов"), QString(),
                                            QStringLiteral("vCard (*.vcf *.vcard);;Все файлы (*)"));
    };
}

void ContactsWindow::setImportFileChooser(std::function<QString()> chooser) {
    m_importFile = std::move(chooser);
}

void ContactsWindow::showEvent(QShowEvent* event) {
    // Read at each opening: textrel-send may have changed the file meanwhile.
    m_chosen.reset();
    reload();
    filter->setFocus(Qt::OtherFocusReason);
    filter->selectAll();
    QDialog::showEvent(event);
}

void ContactsWindow::reload() {
    try {
        m_contacts = m_book.load();
    } catch (const std::exception& error) {
        m_contacts.clear();
        showMessage(this, QStringLiteral("Контакты не прочитаны"), shown(error.what()));
    }
    list->setSortingEnabled(false);
    list->clear();
    QList<QTreeWidgetItem*> rows;
    for (std::size_t c = 0; c < m_contacts.size(); ++c) {
        const Contact& contact = m_contacts[c];
        for (std::size_t n = 0; n < contact.numbers.size(); ++n) {
            const Recipient recipient = contact.numbers[n].recipient();
            const std::string text =
                recipient.sendable ? recipientText(recipient) : contact.numbers[n].text;
            auto* row =
                new QTreeWidgetItem({shown(contact.name), shown(text),
                                     recipient.sendable ? recipientDescription(recipient)
                                                        : QStringLiteral("нельзя отправить")});
            row->setData(0, kContactRole, static_cast<qulonglong>(c));
            row->setData(0, kNumberRole, static_cast<qulonglong>(n));
            if (!recipient.sendable) {
                const QString why = recipientDescription(recipient);
                for (int column = 0; column < 3; ++column) {
                    row->setToolTip(column, why);
                }
                row->setForeground(2, palette().brush(QPalette::Disabled, QPalette::Text));
            }
            rows.append(row);
        }
    }
    list->addTopLevelItems(rows);
    list->setSortingEnabled(true);
    applyFilter();
}

void ContactsWindow::applyFilter() {
    const QByteArray typed = utf8(filter->text());
    int shownRows = 0;
    QTreeWidgetItem* first = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        const auto c = row->data(0, kContactRole).toULongLong();
        const bool matches = contactMatches(m_contacts[c], view(typed));
        row->setHidden(!matches);
        if (matches) {
            ++shownRows;
            if (first == nullptr) {
                first = row;
            }
        }
    }
    QTreeWidgetItem* current = list->currentItem();
    if (current == nullptr || current->isHidden()) {
        list->setCurrentItem(first);
    }
    countLabel->setText(
        QStringLiteral("Показано %1 из %2").arg(shownRows).arg(list->topLevelItemCount()));
    editButton->setEnabled(first != nullptr);
    removeButton->setEnabled(first != nullptr);
}

QTreeWidgetItem* ContactsWindow::currentRow() const {
    QTreeWidgetItem* row = list->currentItem();
    return row != nullptr && !row->isHidden() ? row : nullptr;
}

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
            choose(currentRow());
            return true;
        }
    } else if (watched == list && key->key() == Qt::Key_Delete) {
        removeContact();
        return true;
    } else if (watched == list && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // Without the dialog's default button taking it first.
        choose(currentRow());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ContactsWindow::choose(QTreeWidgetItem* row) {
    if (row == nullptr) {
        return;
    }
    const Contact& contact = m_contacts[row->data(0, kContactRole).toULongLong()];
    const Recipient recipient =
        contact.numbers[row->data(0, kNumberRole).toULongLong()].recipient();
    if (!recipient.sendable) {
        showMessage(
            this,
            QStringLiteral("На номер контакта «%1» отправить нельзя").arg(shown(contact.name)),
            recipientDescription(recipient));
        return;
    }
    m_chosen = recipient;
    accept();
}

void ContactsWindow::changeBook(const std::function<void()>& change) {
    try {
        change();
    } catch (const std::exception& error) {
        showMessage(this, QStringLiteral("Контакты не сохранены"), shown(error.what()));
    }
    reload();
}

void ContactsWindow::addContact() {
    // What was looked for and not found starts the new contact: a name, or
    // the digits of its number.
    const QString typed = filter->text().trimmed();
    const bool digits = isNumberText(view(utf8(typed)));
    ContactDialog dialog(QStringLiteral("Новый контакт"), digits ? QString() : typed,
                         digits ? typed : QString(), this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const QByteArray name = utf8(dialog.nameEdit->text().trimmed());
    const QByteArray number = utf8(dialog.numberEdit->text().trimmed());
    changeBook([&] { m_book.add(makeContact(view(name), view(number))); });
    filter->clear();
}

void ContactsWindow::editContact() {
    QTreeWidgetItem* row = currentRow();
    if (row == nullptr) {
        return;
    }
    const Contact before = m_contacts[row->data(0, kContactRole).toULongLong()];
    const auto n = row->data(0, kNumberRole).toULongLong();
    ContactDialog dialog(QStringLiteral("Изменить контакт"), fromUtf8(before.name),
                         fromUtf8(before.numbers[n].text), this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    Contact after = before;
    after.name = utf8(dialog.nameEdit->text().trimmed()).toStdString();
    after.numbers[n].text = utf8(dialog.numberEdit->text().trimmed()).toStdString();
    changeBook([&] {
        if (!m_book.edit(before, std::move(after))) {
            showMessage(this, QStringLiteral("Контакт не изменён"),
                        QStringLiteral("его изменила другая программа; список прочитан заново"));
        }
    });
}

void ContactsWindow::removeContact() {
    QTreeWidgetItem* row = currentRow();
    if (row == nullptr) {
        return;
    }
    const Contact contact = m_contacts[row->data(0, kContactRole).toULongLong()];
    QMessageBox ask(QMessageBox::Question, applicationTitle(),
                    QStringLiteral("Удалить контакт «%1»?").arg(shown(contact.name)),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("ContactsRemoveQuestion"));
    showTextsPlain(ask);
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes) {
        return;
    }
    changeBook([&] { m_book.remove(contact); });
}

void ContactsWindow::importContacts() {
    const QString file = m_importFile ? m_importFile() : QString();
    if (file.isEmpty()) {
        return;
    }
    std::string bytes;
    try {
        bytes = readImportFile(QFile::encodeName(file).toStdString());
    } catch (const std::exception& error) {
        showMessage(this, QStringLiteral("Контакты не импортированы"), shown(error.what()));
        return;
    }
    // A file that gives nothing to import says why; a book that could not
    // be written has said so, and no report follows.
    std::optional<ImportReport> report;
    std::string refused;
    changeBook([&] {
        try {
            report = m_book.import(bytes);
        } catch (const ImportError& error) {
            refused = error.what();
        }
    });
    if (!refused.empty()) {
        showMessage(this, QStringLiteral("Контакты не импортированы"), shown(refused));
    } else if (report) {
        showMessage(this, QStringLiteral("Импорт контактов закончен"), importReport(*report));
    }
}

ContactDialog::ContactDialog(const QString& title, const QString& name, const QString& number,
                             QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ContactDialog"));
    setWindowTitle(title);
    nameEdit = new QLineEdit(name, this);
    nameEdit->setObjectName(QStringLiteral("ContactName"));
    nameEdit->setAccessibleName(QStringLiteral("Имя"));
    numberEdit = new QLineEdit(number, this);
    numberEdit->setObjectName(QStringLiteral("ContactNumber"));
    numberEdit->setAccessibleName(QStringLiteral("Номер"));
    numberEdit->setAccessibleDescription(
        QStringLiteral("Как +996 543 123456, 0543 123456 или +996 555 123456"));
    meaning = new QLabel(this);
    meaning->setObjectName(QStringLiteral("ContactMeaning"));
    meaning->setAccessibleName(QStringLiteral("Оператор номера"));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = box->button(QDialogButtonBox::Ok);
    okButton->setObjectName(QStringLiteral("ContactOk"));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ContactCancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Имя:"), nameEdit);
    form->addRow(QStringLiteral("&Номер:"), numberEdit);
    form->addRow(QString(), meaning);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);

    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(nameEdit, &QLineEdit::textChanged, this, &ContactDialog::update);
    connect(numberEdit, &QLineEdit::textChanged, this, &ContactDialog::update);
    update();
}

void ContactDialog::update() {
    const QByteArray number = utf8(numberEdit->text().trimmed());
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
