/*
 * Gathers recipients, splits a message into parts, queues them in the outbox and shows what
 * becomes of them. Recipients are kept in m_taken and the outbox as last seen in m_state;
 * showState() turns that state into rows, progress and buttons, whether it came from a change, a
 * reading or the runner. The user's edits of the queue go through changeOutbox(), which sets
 * m_changing to keep the buttons from starting a second one. startRun() hands the posting to the
 * runner's thread, whose signals come back on the window's. A filter on the program's window lets
 * its close ask about the queue.
 */
#include "ui/outbox_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "core/contacts/address_book.h"
#include "core/contacts/contact_groups.h"
#include "core/contacts/contact_list.h"
#include "core/contacts/number_entry.h"
#include "core/contacts/phone_number.h"
#include "core/files/data_place.h"
#include "core/outbox/message_split.h"
#include "core/outbox/outbox_runner.h"
#include "core/send/send_input.h"
#include "core/text/shown_text.h"
#include "core/text/transliterate.h"
#include "ui/close_signals.h"
#include "ui/contact_cache.h"
#include "ui/message_box.h"
#include "ui/message_field.h"
#include "ui/message_preview.h"
#include "ui/plain_text.h"
#include "ui/qt_text.h"
#include "ui/widgets.h"

namespace textrel::ui {

namespace {

// The role under which column 0 of a row in partList holds its part's id: showState() writes it
// and selectedWaiting() reads it back, so a row is matched to its part by id and not by its place
// in the list.
constexpr int kPartRole = Qt::UserRole;

// Names and reasons from outside, what hides or turns text escaped.
QString shown(std::string_view utf8) {
    return fromUtf8(shownName(utf8));
}

// For texts that may hold anything, such as an error's what(), a typed number or a gateway's
// reason; shown() is the counterpart for names.
QString escaped(std::string_view utf8) {
    return fromUtf8(escapedText(utf8));
}

// The core's functions take UTF-8 in a std::string, while Qt's widgets give UTF-16; user text
// crosses over here.
std::string utf8Of(const QString& text) {
    return text.toUtf8().toStdString();
}

// One integer for a contact's number, so that picks can be kept in a hash set: the contact's place
// fills the upper 32 bits, the number's place the lower. Contact 2, number 1 gives 2 * 4294967296
// + 1 = 8589934593. Two places differ in their keys as long as the number's place fits 32 bits.
std::uint64_t key(ContactsModel::Place place) {
    return (std::uint64_t{place.contact} << 32) | place.number;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text,
                    const QString& description) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // A screen reader would otherwise be given the mnemonic's mark too: "&Пауза" becomes "Пауза".
    b->setAccessibleName(QString(text).remove(QLatin1Char('&')));
    b->setAccessibleDescription(description);
    b->setAutoDefault(false);
    return b;
}

QTreeWidget* list(QWidget* parent, const char* name, const QStringList& headers) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QString::fromLatin1(name));
    tree->setColumnCount(static_cast<int>(headers.size()));
    tree->setHeaderLabels(headers);
    // The rows have no children, so the space for the expanding arrows is given up. Equal heights
    // let the view lay out a long list without measuring each row.
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return tree;
}

QLabel* buddyLabel(QWidget* parent, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    // The letter marked with & in the label's text moves the focus to the buddy, which has no
    // caption of its own to carry one.
    label->setBuddy(buddy);
    return label;
}

// Whether the part goes by itself: queued, or not sent for want of a
// connection and waiting for its retry.
bool goesByItself(const OutboxPart& part) {
    // An unsent part needs both the Unreached kind and a retry time: one the gateway refused, or
    // one whose retries have run out, stays until the user decides.
    return part.state == PartState::Queued ||
           (part.state == PartState::NotSent && part.kind == NotSentKind::Unreached &&
            part.retryAt.has_value());
}

// Whether the user may send the part again or remove it.
bool waitsForUser(const OutboxPart& part) {
    // This overlaps goesByItself(): an unsent part with a retry ahead passes both, as the user may
    // hurry or remove it before its time. Code that wants the parts that are truly stuck asks for
    // waitsForUser() and not goesByItself().
    return part.state == PartState::Unknown || part.state == PartState::NotSent;
}

// Whether the part goes once the runner runs: it goes by itself, and no part
// before it to its recipient waits for the user.
bool runnable(const OutboxState& state, const OutboxPart& part) {
    // A part that does not go by itself is not runnable, whatever stands before it.
    if (!goesByItself(part)) {
        return false;
    }
    // part.part counts from zero within the message for one recipient, and the ids of those parts
    // follow one another. For id 17 with part.part 2 the loop looks at ids 16 and 15; for a first
    // part it does not run at all.
    for (std::size_t back = 1; back <= part.part; ++back) {
        const OutboxPart* earlier = state.part(part.id - back);
        // An earlier part the state no longer holds blocks nothing. One that waits for its own
        // retry does not block either, since the runner will come to it without the user.
        if (earlier != nullptr && waitsForUser(*earlier) && !goesByItself(*earlier)) {
            return false;
        }
    }
    return true;
}

// Tells whether starting a run would have anything to do; stricter than a non-empty queuedParts(),
// which also counts parts held up behind one that waits for the user.
bool anyRunnable(const OutboxState& state) {
    const auto& parts = state.parts();
    return std::any_of(parts.begin(), parts.end(),
                       [&state](const auto& each) { return runnable(state, each.second); });
}

// Whether the run is done with the part, for the progress.
bool doneWith(const OutboxPart& part) {
    // Unknown counts as done, since the run will not touch the part again by itself. An unsent
    // part with a retry ahead does not, so the bar does not count it before its last try.
    return finished(part.state) || part.state == PartState::Unknown ||
           (part.state == PartState::NotSent && !goesByItself(part));
}

// What the gateway's message field gets for the part: as the runner posts it.
QString wireShown(const std::string& part) {
    // Latin-1 turns each byte of the transliterated text into one character, so the length of the
    // result is the length of what is posted; updateParts() counts on this for its tool tip.
    const std::string sent = Transliterate(textrel::wireText(part));
    return QString::fromLatin1(sent.data(), static_cast<qsizetype>(sent.size()));
}

// The journal's times are milliseconds since the epoch; Qt turns them into the computer's local
// time here.
QString localTime(OutboxTime when) {
    return QDateTime::fromMSecsSinceEpoch(when).toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

OutboxWindow::OutboxWindow(OutboxWindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_options(std::move(options)),
      m_outbox(outboxBeside(m_options.paths.history), m_options.outboxLockWait, &m_lockPause),
      m_runner(new OutboxRunnerThread(this)) {
    // The order matters: connectControls() needs the widgets, and showState() writes into the
    // list, the bar and the buttons. With m_state still empty it sets the bar to 0 of 0 before the
    // first reading.
    createControls();
    connectControls();
    showState(m_state);
    // The program ends with its window: its close asks about what is queued.
    if (parent != nullptr) {
        // The filter sees the program window's Close event before that window does, so
        // eventFilter() can stop it. Without a parent m_program stays unset and no close is
        // watched.
        m_program = parent->window();
        m_program->installEventFilter(this);
    }
    // The message is empty now and no textChanged comes until someone types, so the count is
    // filled in by hand.
    updateParts();
    updateButtons();
}

// The runner is a child and QObject would delete it anyway, but only after this class's own
// members are gone. Deleting it here cancels the post under way and joins the thread, so the
// destructor may block until that thread has finished.
OutboxWindow::~OutboxWindow() {
    // The run ends while the window is whole: a delivered part is recorded.
    delete m_runner;
}

// Stays true after a stop until the runner's thread has been joined; it turns false just before
// finished() is sent, so runFinished() already sees it false.
bool OutboxWindow::running() const {
    return m_runner->running();
}

// Builds the widgets, then the layouts, then the tab order. The object names are fixed Latin-1
// identifiers, while what the user reads or hears goes through tr().
void OutboxWindow::createControls() {
    setObjectName(QStringLiteral("OutboxWindow"));
    setWindowTitle(tr("Рассылка"));
    setFont(windowFont());
    resize(900, 800);

    auto* recipients = new QGroupBox(tr("Получатели"), this);
    recipients->setObjectName(QStringLiteral("OutboxRecipientsGroup"));
    contactFilter = new QLineEdit(recipients);
    contactFilter->setObjectName(QStringLiteral("OutboxContactFilter"));
    contactFilter->setPlaceholderText(tr("Имя или цифры номера"));
    contactFilter->setAccessibleName(tr("Поиск контакта"));
    contactFilter->setAccessibleDescription(
        tr("Оставляет контакты, в имени которых есть слово, начинающееся так, или номер с этими "
           "цифрами"));
    contactFilter->setClearButtonEnabled(true);
    contactList = new QTreeView(recipients);
    contactList->setObjectName(QStringLiteral("OutboxContactList"));
    contactList->setAccessibleName(tr("Контакты адресной книги"));
    contactList->setAccessibleDescription(
        tr("Выберите одного или нескольких; Enter или двойной щелчок добавляет их к получателям"));
    contactRows = new ContactsModel(this);
    // A model has no palette to ask, so the window passes it the brush for disabled text.
    contactRows->setDisabledBrush(palette().brush(QPalette::Disabled, QPalette::Text));
    // The model must be set before the header is configured below: the sections that the resize
    // modes and widths refer to exist only once a model gives the view its columns. The selection
    // model that applyFilter() uses also comes with it.
    contactList->setModel(contactRows);
    contactList->setRootIsDecorated(false);
    contactList->setItemsExpandable(false);
    contactList->setUniformRowHeights(true);
    contactList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Enabling sorting sorts at once by whatever column the header points at, so the wanted column
    // is set right after.
    contactList->setSortingEnabled(true);
    contactList->sortByColumn(ContactsModel::Name, Qt::AscendingOrder);
    {
        // Measured once rather than over thousands of rows.
        const QFontMetrics metrics(font());
        // Room for the cell's padding beside the measured sample: two average characters and 8
        // pixels.
        const int margin = 2 * metrics.averageCharWidth() + 8;
        // Otherwise the last column would take the spare width; the name column is to have it, as
        // names vary most in length.
        contactList->header()->setStretchLastSection(false);
        contactList->header()->setSectionResizeMode(ContactsModel::Name, QHeaderView::Stretch);
        // Wide enough for a number written in full with its country code, so that it is not cut
        // off in the list.
        contactList->setColumnWidth(
            ContactsModel::Number,
            metrics.horizontalAdvance(QStringLiteral("+996 555 123-45-67")) + margin);
        contactList->setColumnWidth(ContactsModel::Operator,
                                    metrics.horizontalAdvance(tr("нельзя отправить")) + margin);
    }
    bookState = new QLabel(recipients);
    bookState->setObjectName(QStringLiteral("OutboxBookState"));
    bookState->setAccessibleName(tr("Чтение адресной книги"));
    bookState->setTextFormat(Qt::PlainText);
    addContactsButton = button(recipients, "OutboxAddContacts", tr("Добавить &выбранных"),
                               tr("Добавить выбранные контакты к получателям"));
    groupBox = new QComboBox(recipients);
    groupBox->setObjectName(QStringLiteral("OutboxGroup"));
    groupBox->setAccessibleName(tr("Группа контактов"));
    groupBox->setAccessibleDescription(tr("Группы адресной книги (CATEGORIES)"));
    // The box keeps room for 12 characters, whatever the groups are called: a long group name from
    // the book cannot widen the window, and its items need not be measured.
    groupBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    groupBox->setMinimumContentsLength(12);
    addGroupButton = button(recipients, "OutboxAddGroup", tr("Добавить &группу"),
                            tr("Добавить к получателям всех контактов группы"));
    numberEdit = new QLineEdit(recipients);
    numberEdit->setObjectName(QStringLiteral("OutboxNumber"));
    numberEdit->setPlaceholderText(tr("+996 543 123456"));
    numberEdit->setAccessibleName(tr("Номер получателя"));
    numberEdit->setAccessibleDescription(
        tr("Номер целиком в любой записи: +996 543 123456, 0543 123456; Enter добавляет его"));
    addNumberButton = button(recipients, "OutboxAddNumber", tr("Добавить &номер"),
                             tr("Добавить набранный номер к получателям"));
    recipientList =
        list(recipients, "OutboxRecipients", {tr("Получатель"), tr("Номер"), tr("Оператор")});
    recipientList->setAccessibleName(tr("Получатели рассылки"));
    recipientList->setAccessibleDescription(tr("Delete убирает выбранных"));
    recipientList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    recipientList->header()->setStretchLastSection(false);
    removeRecipientsButton = button(recipients, "OutboxRemoveRecipients", tr("&Убрать"),
                                    tr("Убрать выбранных из получателей"));
    refusalLabel = new QLabel(recipients);
    refusalLabel->setObjectName(QStringLiteral("OutboxRefusals"));
    refusalLabel->setAccessibleName(tr("Кто не добавлен и почему"));
    // The refusals carry names from the address book; as plain text, any markup in them shows as
    // typed instead of being rendered.
    refusalLabel->setTextFormat(Qt::PlainText);
    refusalLabel->setWordWrap(true);
    // Lets the user copy a name or number out of a refusal to correct it elsewhere.
    refusalLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(buddyLabel(recipients, tr("Гру&ппа:"), groupBox));
    groupRow->addWidget(groupBox, 1);
    groupRow->addWidget(addGroupButton);
    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(buddyLabel(recipients, tr("Н&омер:"), numberEdit));
    numberRow->addWidget(numberEdit, 1);
    numberRow->addWidget(addNumberButton);
    auto* contactsRow = new QHBoxLayout;
    contactsRow->addWidget(buddyLabel(recipients, tr("&Контакты:"), contactFilter));
    contactsRow->addWidget(contactFilter, 1);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(bookState, 1);
    addRow->addWidget(addContactsButton);
    auto* removeRow = new QHBoxLayout;
    removeRow->addWidget(buddyLabel(recipients, tr("Кому &отправить:"), recipientList));
    removeRow->addStretch();
    removeRow->addWidget(removeRecipientsButton);
    auto* recipientsLayout = new QVBoxLayout(recipients);
    recipientsLayout->addLayout(contactsRow);
    contactList->setMinimumHeight(100);
    recipientsLayout->addWidget(contactList, 3);
    recipientsLayout->addLayout(addRow);
    recipientsLayout->addLayout(groupRow);
    recipientsLayout->addLayout(numberRow);
    recipientsLayout->addLayout(removeRow);
    recipientList->setMinimumHeight(80);
    recipientsLayout->addWidget(recipientList, 2);
    recipientsLayout->addWidget(refusalLabel);

    auto* message = new QGroupBox(tr("Сообщение"), this);
    message->setObjectName(QStringLiteral("OutboxMessageGroup"));
    // By the description below the field takes 5 * 120 = 600 characters. That is only an upper
    // bound: with several parts the numbering takes room from each of them, so splitMessage()
    // decides whether a text really fits.
    messageEdit =
        new MessageField(message, static_cast<qsizetype>(kMaxMessageParts * kMessageLimit));
    messageEdit->setObjectName(QStringLiteral("OutboxMessage"));
    messageEdit->setAccessibleName(tr("Текст рассылки"));
    messageEdit->setAccessibleDescription(
        tr("До пяти частей по 120 символов; длинное сообщение делится по словам, каждая часть "
           "нумеруется"));
    // A multi-line field would otherwise take Tab as a character, and the keyboard could not get
    // past it to the preview and the buttons.
    messageEdit->setTabChangesFocus(true);
    attachMessagePreview(messageEdit);
    countLabel = new QLabel(message);
    countLabel->setObjectName(QStringLiteral("OutboxCount"));
    countLabel->setAccessibleName(tr("Число SMS и сколько знаков осталось"));
    countLabel->setTextFormat(Qt::PlainText);
    partPreview = new QListWidget(message);
    partPreview->setObjectName(QStringLiteral("OutboxPreview"));
    partPreview->setAccessibleName(tr("Части, как их получит шлюз"));
    partPreview->setAccessibleDescription(
        tr("Каждая часть после транслитерации: то, что увидит получатель"));
    partPreview->setWordWrap(true);
    // The preview is only for reading; a highlight would suggest that a part could be chosen by
    // itself.
    partPreview->setSelectionMode(QAbstractItemView::NoSelection);
    // One part a row, told apart.
    partPreview->setAlternatingRowColors(true);
    partPreview->setSpacing(2);
    auto* messageLayout = new QVBoxLayout(message);
    messageLayout->addWidget(buddyLabel(message, tr("&Текст:"), messageEdit));
    messageLayout->addWidget(messageEdit, 3);
    messageLayout->addWidget(countLabel);
    messageLayout->addWidget(buddyLabel(message, tr("Ч&асти, как их получит шлюз:"), partPreview));
    messageLayout->addWidget(partPreview, 2);

    auto* run = new QGroupBox(tr("Отправка"), this);
    run->setObjectName(QStringLiteral("OutboxRunGroup"));
    sendButton = button(run, "OutboxSend", tr("&Отправить"),
                        tr("Поставить сообщение в очередь для всех получателей и начать отправку"));
    pauseButton = button(run, "OutboxPause", tr("&Пауза"),
                         tr("Остановить отправку после части, что уходит сейчас"));
    resumeButton = button(run, "OutboxResume", tr("Продол&жить"),
                          tr("Отправлять дальше то, что ждёт в очереди"));
    cancelButton = button(run, "OutboxCancel", tr("Отменить &оставшиеся"),
                          tr("Убрать из очереди все части, что ещё не отправлены"));
    progressBar = new QProgressBar(run);
    progressBar->setObjectName(QStringLiteral("OutboxProgress"));
    progressBar->setAccessibleName(tr("Отправлено частей"));
    progressBar->setTextVisible(true);
    statusLabel = new QLabel(run);
    statusLabel->setObjectName(QStringLiteral("OutboxStatus"));
    statusLabel->setAccessibleName(tr("Состояние отправки"));
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setWordWrap(true);
    partList =
        list(run, "OutboxParts", {tr("Получатель"), tr("Часть"), tr("Состояние"), tr("Время")});
    partList->setAccessibleName(tr("Части рассылки"));
    partList->setAccessibleDescription(
        tr("Строка на каждого получателя и часть: состояние и время; выбранные части, что не "
           "отправлены, можно отправить ещё раз или удалить"));
    const QFontMetrics metrics(font());
    // A name and a number with its operator; a part's place, as the rows write it.
    partList->setColumnWidth(0, 36 * metrics.averageCharWidth());
    // Measured on the text the rows use, "5 из 5", since five parts are the most a message has,
    // plus 24 pixels for padding.
    partList->setColumnWidth(1, metrics.horizontalAdvance(tr("%1 из %2").arg(5).arg(5)) + 24);
    partList->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    partList->header()->setStretchLastSection(false);
    // The changed time is shown as hours, minutes and seconds, so its width can be measured on a
    // sample of the same shape.
    partList->setColumnWidth(3, metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 16);
    resendButton = button(run, "OutboxResend", tr("Отправить &ещё раз"),
                          tr("Снова поставить в очередь выбранные части, что не отправлены или "
                             "дошли ли, неизвестно"));
    dropButton = button(run, "OutboxDrop", tr("&Удалить"),
                        tr("Убрать из очереди выбранные части, что не отправлены или дошли ли, "
                           "неизвестно"));
    closeButton = button(run, "OutboxClose", tr("&Закрыть"),
                         tr("Закрыть окно; отправка идёт дальше, пока работает программа"));

    auto* runButtons = new QHBoxLayout;
    for (QPushButton* b : {sendButton, pauseButton, resumeButton, cancelButton}) {
        runButtons->addWidget(b);
    }
    runButtons->addWidget(progressBar, 1);
    auto* partButtons = new QHBoxLayout;
    partButtons->addWidget(resendButton);
    partButtons->addWidget(dropButton);
    partButtons->addStretch();
    partButtons->addWidget(closeButton);
    auto* runLayout = new QVBoxLayout(run);
    runLayout->addLayout(runButtons);
    runLayout->addWidget(statusLabel);
    partList->setMinimumHeight(140);
    runLayout->addWidget(partList, 1);
    runLayout->addLayout(partButtons);

    auto* top = new QHBoxLayout;
    top->addWidget(recipients, 1);
    top->addWidget(message, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 3);
    layout->addWidget(run, 2);

    // The order in which Tab walks the window, recipients first, then the message, then the run.
    // By default it would follow the order of creation, in which the buttons of a group do not
    // stand where they do here. A new control has to be put into this array to get its place.
    QWidget* order[] = {contactFilter,   contactList,    addContactsButton,
                        groupBox,        addGroupButton, numberEdit,
                        addNumberButton, recipientList,  removeRecipientsButton,
                        messageEdit,     partPreview,    sendButton,
                        pauseButton,     resumeButton,   cancelButton,
                        partList,        resendButton,   dropButton,
                        closeButton};
    // Links neighbours in pairs, so it starts at the second entry. The widgets already belong to
    // this window by now, which setTabOrder() needs to link them.
    for (std::size_t k = 1; k < std::size(order); ++k) {
        setTabOrder(order[k - 1], order[k]);
    }
    // These three fields handle some keys in eventFilter(); a further field with keys of its own
    // needs its filter installed here as well.
    contactFilter->installEventFilter(this);
    numberEdit->installEventFilter(this);
    recipientList->installEventFilter(this);
}

void OutboxWindow::connectControls() {
    connect(contactFilter, &QLineEdit::textChanged, this, &OutboxWindow::applyFilter);
    // The signal brings just the one row that was activated; addContacts() goes by the selection,
    // so Enter over several picked rows adds them all.
    connect(contactList, &QTreeView::activated, this, [this] { addContacts(); });
    connect(addContactsButton, &QPushButton::clicked, this, &OutboxWindow::addContacts);
    connect(addGroupButton, &QPushButton::clicked, this, &OutboxWindow::addGroup);
    connect(addNumberButton, &QPushButton::clicked, this, &OutboxWindow::addNumber);
    connect(removeRecipientsButton, &QPushButton::clicked, this, &OutboxWindow::removeRecipients);
    connect(messageEdit, &QPlainTextEdit::textChanged, this, &OutboxWindow::updateParts);
    connect(sendButton, &QPushButton::clicked, this, &OutboxWindow::send);
    connect(pauseButton, &QPushButton::clicked, this, &OutboxWindow::pause);
    connect(resumeButton, &QPushButton::clicked, this, &OutboxWindow::resume);
    connect(cancelButton, &QPushButton::clicked, this, &OutboxWindow::cancelQueued);
    connect(resendButton, &QPushButton::clicked, this, &OutboxWindow::resend);
    connect(dropButton, &QPushButton::clicked, this, &OutboxWindow::drop);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(partList, &QTreeWidget::itemSelectionChanged, this, &OutboxWindow::updateButtons);
    // The runner sends its own copy of the state through a queued call, so this runs on the
    // window's thread and the runner may go on changing its state meanwhile.
    connect(m_runner, &OutboxRunnerThread::changed, this,
            [this](const std::shared_ptr<const OutboxState>& state) { showState(*state); });
    connect(m_runner, &OutboxRunnerThread::waitingForRunner, this, [this](bool waiting) {
        // Remembered so that startRun(), called while the run waits for the other program, does
        // not overwrite the explanation with "Отправляется…".
        m_waitingOther = waiting;
        statusLabel->setText(waiting ? tr("Из очереди сейчас отправляет другая программа "
                                          "(textrel-send); окно ждёт, пока она закончит")
                                     : tr("Отправляется…"));
    });
    connect(m_runner, &OutboxRunnerThread::finished, this, &OutboxWindow::runFinished);
}

// Brings the one window back, however it was put away. show() on a hidden window leads to
// showEvent() and so to a fresh reading; a window already showing is just raised.
void OutboxWindow::open() {
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

void OutboxWindow::showEvent(QShowEvent* event) {
    // Read at each opening: textrel-send may have changed both meanwhile.
    readBook();
    // Comes after readBook() and does not depend on it: a large book may still be being read when
    // the queue is shown.
    readOutbox();
    QWidget::showEvent(event);
}

bool OutboxWindow::eventFilter(QObject* watched, QEvent* event) {
    // The parentless window leaves m_program null, and then no Close event is taken for the
    // program's.
    if (watched == m_program && m_program != nullptr && event->type() == QEvent::Close) {
        if (!programMayClose()) {
            // Both steps are needed: ignore() tells Qt that the window is not to close, and
            // returning true keeps the event from the window's own handler, which might accept it.
            event->ignore();
            return true;
        }
        // Agreement here only passes the event on; the program window's own handler still has its
        // say.
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Lets the user go from typing a filter straight into the matches without leaving the
        // keyboard.
        if (watched == contactFilter && key->key() == Qt::Key_Down) {
            contactList->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // After a filter that hides the current row, applyFilter() has picked the first match, so
        // typing part of a name and pressing Enter adds that contact.
        if (watched == contactFilter && enter) {
            addContacts();
            return true;
        }
        if (watched == numberEdit && enter) {
            addNumber();
            return true;
        }
        if (watched == recipientList && key->key() == Qt::Key_Delete) {
            removeRecipients();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Recipients

// What a reading of the book gives the window, made off its thread for a
// large book.
struct OutboxWindow::BookRead {
    // The prepared rows, contacts included. They are const and shared, so handing them from the
    // reading thread to the model copies no contacts.
    std::shared_ptr<const ContactsModel::Rows> rows;
    QStringList groups;  // sorted as shown
    // Why the book could not be read; empty when it was. The rows are then made from an empty
    // list.
    std::string failure;
};

// Reads a small book at once and a large one on another thread; either way the result reaches the
// window through takeBook(), on the window's thread.
void OutboxWindow::readBook() {
    if (m_reading.running()) {
        // A flag and not a count: however many openings come during one reading, a single further
        // reading catches up with them all.
        m_readAgain = true;  // opened again while it was read
        return;
    }
    // The lambda below holds its own copy, since it may run on another thread after this function
    // has returned. It must not touch the window or its widgets.
    const AddressBook book(m_options.paths.contacts);
    const auto read = [book] {
        BookRead out;
        ContactList contacts;
        try {
            // If this throws, contacts stays empty and the steps below still give valid, empty
            // groups and rows, so takeBook() needs no separate path for a failure.
            contacts = book.read();
        } catch (const std::exception& error) {
            out.failure = error.what();
        }
        for (const std::string& group : groupsOf(contacts)) {
            out.groups.append(shown(group));
        }
        // Sorted here, with the reading, so that a large book costs the window's thread nothing
        // for it.
        out.groups.sort(Qt::CaseInsensitive);
        out.rows = ContactsModel::prepare(std::move(contacts));
        return out;
    };
    std::error_code error;
    const std::filesystem::path& file = m_options.paths.contacts;
    // A missing or special file counts as 0 bytes and is read here, where book.read() decides what
    // it means. A file_size() that fails gives the largest value there is, which sends the reading
    // to the other thread.
    const std::uintmax_t size =
        std::filesystem::is_regular_file(file, error) ? std::filesystem::file_size(file, error) : 0;
    if (size <= ContactCache::kReadHereUpTo) {
        takeBook(read());
        return;
    }
    // A large book off the window's thread: it stays busy, not frozen, and
    // adds no contact until the list it would add from is read.
    auto result = std::make_shared<BookRead>();
    // The first function runs off the window's thread and fills the result, the second takes it on
    // the window's. Both hold the shared pointer, as this function's frame is gone by then.
    m_reading.start(
        this, [read, result] { *result = read(); },
        [this, result] {
            bookState->clear();
            showBusy();
            takeBook(std::move(*result));
            // Cleared before the next reading starts, so that an opening during that one can set
            // it again. The call counts on m_reading no longer running at this point: otherwise
            // readBook() would just set the flag again and return.
            if (std::exchange(m_readAgain, false)) {
                readBook();
            }
        });
    // Set after the start, so that showBusy() and updateButtons() see the reading as running: the
    // cursor turns busy, and the buttons that add from the book are disabled.
    bookState->setText(tr("Контакты читаются…"));
    showBusy();
    updateButtons();
}

void OutboxWindow::takeBook(BookRead read) {
    contactRows->setRows(std::move(read.rows));
    // The hidden picks are places within the former book; in the new one the same places may be
    // other contacts.
    m_pickedHidden.clear();
    // Kept as text, because indexes shift when groups come or go. If the group is gone, findText()
    // gives -1 and the box keeps the choice that filling it made.
    const QString chosen = groupBox->currentText();
    groupBox->clear();
    groupBox->addItems(read.groups);
    if (const int again = groupBox->findText(chosen); again >= 0) {
        groupBox->setCurrentIndex(again);
    }
    // The filter's text outlives the reading, so the new rows are narrowed to what the field still
    // says.
    applyFilter();
    updateButtons();
    // Shown last and only on a failure; a good reading leaves the refusals of an earlier addition
    // on the screen.
    if (!read.failure.empty()) {
        showRefusals({tr("Контакты не прочитаны: %1").arg(shown(read.failure))});
    }
}

void OutboxWindow::applyFilter() {
    // The picked rows stay picked under the filter, shown or not, while the
    // current row shows; else the first row is current and alone picked.
    const QModelIndex current = contactList->currentIndex();
    // A place in the book, not a row: setFilter() below changes the rows, while the place still
    // names the same number.
    const std::optional<ContactsModel::Place> currentPlace =
        current.isValid() ? std::optional(contactRows->place(current.row())) : std::nullopt;
    // Starts with what earlier filters had hidden and adds what is selected now, so the set holds
    // every pick so far. The clear() makes the moved-from member surely empty, as it stays when
    // the early return below is taken.
    std::unordered_set<std::uint64_t> picked = std::move(m_pickedHidden);
    m_pickedHidden.clear();
    for (const QModelIndex& index : contactList->selectionModel()->selectedRows()) {
        picked.insert(key(contactRows->place(index.row())));
    }
    contactRows->setFilter(utf8Of(contactFilter->text()));
    // -1 when nothing was current or when the new filter hides it.
    const int row = currentPlace ? contactRows->rowOf(*currentPlace) : -1;
    QItemSelectionModel* selection = contactList->selectionModel();
    if (row < 0) {
        if (contactRows->rowCount() > 0) {
            // Setting the current index this way also replaces the selection by that one row. The
            // earlier picks, hidden ones too, are dropped, so that Enter adds the match and not
            // contacts from a previous search.
            contactList->setCurrentIndex(contactRows->index(0, 0));
        }
        return;
    }
    // Collects the picked rows as ranges. With rows 1, 2, 3 and 5 picked, it selects 1 to 3 and 5
    // to 5, two ranges instead of four, which keeps a selection over thousands of rows quick.
    QItemSelection shownPicked;
    const int rows = contactRows->rowCount();
    for (int r = 0; r < rows;) {
        // erase() asks and removes at once: it gives 1 for a picked row. What is left in the set
        // after the loop is picked but hidden by the filter.
        if (picked.erase(key(contactRows->place(r))) == 0) {
            ++r;
            continue;
        }
        int end = r + 1;  // a run of picked rows, one range
        while (end < rows && picked.erase(key(contactRows->place(end))) != 0) {
            ++end;
        }
        shownPicked.select(contactRows->index(r, 0),
                           contactRows->index(end - 1, ContactsModel::Columns - 1));
        // Row end has already been tried and was not picked, or is past the last; the next pass
        // tries it once more and steps over it.
        r = end;
    }
    m_pickedHidden = std::move(picked);
    // NoUpdate moves the current row without touching the selection, which the next line sets from
    // the picks.
    selection->setCurrentIndex(contactRows->index(row, 0), QItemSelectionModel::NoUpdate);
    selection->select(shownPicked, QItemSelectionModel::Select);
}

// The cursor serves two kinds of work that may overlap, a run and a reading of the book. The end
// of one calls this and keeps the busy cursor while the other goes on.
void OutboxWindow::showBusy() {
    if (running() || m_reading.running()) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

// Adds a recipient unless the same gateway, code and number are already taken. The name is not
// compared: a number listed under two names in the book gets the message once, under the name that
// came first.
bool OutboxWindow::take(const OutboxRecipient& recipient, const QString& name) {
    for (const Taken& each : m_taken) {
        if (each.recipient.gateway == recipient.gateway && each.recipient.code == recipient.code &&
            each.recipient.number == recipient.number) {
            return false;
        }
    }
    // Row n of recipientList stands for m_taken[n]. Both are appended to together here and
    // shortened together in removeRecipients(); sorting the widget would break the match.
    m_taken.push_back({recipient, name});
    Recipient shownAs{true, recipient.gateway, recipient.code, recipient.number, {}};
    auto* row = new QTreeWidgetItem(
        {name, fromUtf8(recipientText(shownAs)), fromUtf8(recipient.gateway.row().name)});
    recipientList->addTopLevelItem(row);
    updateButtons();
    return true;
}

// Each call replaces the whole text, so the label tells of the last action only; an empty list
// hides it and gives its room back.
void OutboxWindow::showRefusals(const QStringList& refusals) {
    refusalLabel->setText(refusals.join(QLatin1Char('\n')));
    refusalLabel->setVisible(!refusals.isEmpty());
}

void OutboxWindow::addContacts() {
    if (m_reading.running()) {
        return;  // the list it would add from is not read yet
    }
    std::vector<ContactsModel::Place> places;
    // Goes by the rows the filter shows: picks in m_pickedHidden are not added until a filter
    // shows them again.
    for (const QModelIndex& index : contactList->selectionModel()->selectedRows()) {
        places.push_back(contactRows->place(index.row()));
    }
    // With nothing selected the current row stands in, as when the user has taken the selection
    // off it but Enter is still pressed there.
    if (places.empty() && contactList->currentIndex().isValid()) {
        places.push_back(contactRows->place(contactList->currentIndex().row()));
    }
    // In the book's order, whatever the list's.
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) {
        // Pairs compare by contact first and then by number, so contact 4's number 0 comes before
        // its number 1, and both before contact 5.
        return std::pair(a.contact, a.number) < std::pair(b.contact, b.number);
    });
    const ContactList& contacts = contactRows->contacts();
    QStringList refusals;
    for (const ContactsModel::Place& place : places) {
        const std::string_view name = contacts.name(place.contact);
        const ContactList::Number& number = contacts.numbers(place.contact)[place.number];
        const Recipient recipient = contacts.recipient(number);
        // A refused number does not stop the others; its reason is collected and shown with the
        // rest after the loop.
        if (!recipient.sendable) {
            refusals.append(
                tr("«%1» не добавлен: %2: %3")
                    .arg(shown(name), shown(contacts.text(number)), shown(recipient.reason)));
            continue;
        }
        // The recipient keeps the name as the book has it, which is what goes into the queue; only
        // the list's copy is made fit for display.
        take({recipient.gateway, recipient.code, recipient.number, std::string(name)}, shown(name));
    }
    showRefusals(refusals);
}

void OutboxWindow::addGroup() {
    const QString group = groupBox->currentText();
    // An empty box means that there are no groups. During a reading the rows are about to be
    // replaced, so nothing is added from them.
    if (group.isEmpty() || m_reading.running()) {
        return;
    }
    const ContactList& contacts = contactRows->contacts();
    const std::vector<std::size_t> members = contactsInGroup(contacts, utf8Of(group));
    QStringList refusals;
    if (members.empty()) {
        refusals.append(tr("В адресной книге нет группы «%1»").arg(group));
    }
    for (const std::size_t k : members) {
        const std::string_view name = contacts.name(k);
        // One number a contact: a member with several is taken with the one chosen here and does
        // not get the message on each. A null pointer means that none can be sent to, and
        // unsendableReason() then says why.
        const ContactList::Number* number = sendableNumber(contacts, k);
        if (number == nullptr) {
            refusals.append(tr("«%1» из группы «%2» не добавлен: %3")
                                .arg(shown(name), group, shown(unsendableReason(contacts, k))));
            continue;
        }
        const Recipient recipient = contacts.recipient(*number);
        take({recipient.gateway, recipient.code, recipient.number, std::string(name)}, shown(name));
    }
    showRefusals(refusals);
}

void OutboxWindow::addNumber() {
    const QString typed = numberEdit->text().trimmed();
    if (typed.isEmpty()) {
        return;
    }
    // The typed text is escaped when shown back but given to recipientOf() as typed, trimmed at
    // its ends.
    const std::string text = utf8Of(typed);
    const Recipient recipient = recipientOf(text);
    if (!recipient.sendable) {
        showRefusals(
            {tr("Номер «%1» не добавлен: %2").arg(escaped(text), shown(recipient.reason))});
        // The field keeps the refused number, so that it can be corrected; it is emptied only
        // after a number is accepted.
        return;
    }
    take({recipient.gateway, recipient.code, recipient.number, {}}, QString());
    numberEdit->clear();
    showRefusals({});
}

void OutboxWindow::removeRecipients() {
    const QList<QTreeWidgetItem*> rows = recipientList->selectedItems();
    // All the places are looked up before a row is deleted, since each deletion shifts the rows
    // below it.
    std::vector<int> places;
    for (QTreeWidgetItem* row : rows) {
        places.push_back(recipientList->indexOfTopLevelItem(row));
    }
    // Sorting through reverse iterators puts the largest place first. With rows 1 and 3 selected,
    // 3 goes and then 1; the other way round, removing 1 would turn 3 into 2 and the wrong
    // recipient would be deleted.
    std::sort(places.rbegin(), places.rend());
    for (const int place : places) {
        delete recipientList->takeTopLevelItem(place);
        // Keeps m_taken in step with the list, place for place.
        m_taken.erase(m_taken.begin() + place);
    }
    updateButtons();
}

// The message

QString OutboxWindow::charactersLeft(qsizetype left) const {
    // The plural forms are the catalogues': textrel_ru.ts holds the Russian ones.
    return tr("осталось %n знаков", nullptr, static_cast<int>(left));
}

QString OutboxWindow::countText(const std::vector<std::string>& parts,
                                const std::string& fault) const {
    if (!fault.empty()) {
        // An empty field is no error to someone who has not begun typing, so it gets a short
        // neutral text in place of the splitter's fault.
        return parts.empty() && messageEdit->document()->isEmpty() ? tr("Сообщение пусто")
                                                                   : fromUtf8(fault);
    }
    std::size_t left = 0;
    if (parts.size() == 1) {
        // The sizes are unsigned, so the used length is capped at the limit before subtracting;
        // otherwise an overlong text would wrap to a huge number. With a limit of 120, a recorded
        // text of 50 leaves 70. A split without a fault must hold at least one part for the code
        // below as well.
        left = kMessageLimit - std::min(kMessageLimit, recordedText(parts.front()).size());
    } else {
        // Every part leaves room for the longest numbering; what is left is
        // the last part's.
        const std::size_t room = kMessageLimit - recordedText(partNumbering(3, 3)).size();
        // The last part begins with its own numbering, such as the one for 3 of 3. It is cut off
        // here because the room has already been reduced by the longest numbering; counting it
        // again would show too little left.
        const std::string numbering = partNumbering(parts.size(), parts.size());
        const std::size_t used = recordedText(parts.back().substr(numbering.size())).size();
        left = room - std::min(room, used);
    }
    return tr("%1 SMS, %2").arg(parts.size()).arg(charactersLeft(static_cast<qsizetype>(left)));
}

void OutboxWindow::updateParts() {
    // Runs at each change of the text and splits it with the same function as send(), so the parts
    // in the preview are those that would be queued.
    const std::string typed = utf8Of(typedText(*messageEdit->document()));
    const MessageSplit split = splitMessage(typed);
    countLabel->setText(countText(split.parts, split.fault));
    partPreview->clear();
    for (std::size_t k = 0; k < split.parts.size(); ++k) {
        auto* item = new QListWidgetItem(wireShown(split.parts[k]), partPreview);
        // The parts count from zero here and from one for the reader. The length is taken from the
        // item's text, which has one character for each byte posted.
        item->setToolTip(tr("Часть %1 из %2, %3 знаков после транслитерации")
                             .arg(k + 1)
                             .arg(split.parts.size())
                             .arg(item->text().size()));
    }
}

// The run

bool OutboxWindow::changeOutbox(
    const QString& title,
    const std::function<std::vector<OutboxEvent>(const OutboxState&)>& change) {
    // Held until the cursor and the flag are restored below, because the message box runs an event
    // loop of its own and must not do so under the busy cursor.
    std::optional<QString> failure;
    OutboxState after;
    // While this is set the buttons that change the queue are disabled and their handlers return
    // at once, so an event handled during the wait for the journal cannot begin a change inside
    // this one.
    m_changing = true;
    updateButtons();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    try {
        // The change function gets the outbox as it is now, which may be ahead of m_state, since
        // the runner and textrel-send write to it too. The functions passed here therefore look
        // their parts up again in the state they are given.
        after = m_outbox.change(change);
    } catch (const std::exception& error) {
        failure = escaped(error.what());
    }
    // Outside the try block, so that a failed change puts the cursor back as well.
    QApplication::restoreOverrideCursor();
    m_changing = false;
    if (failure) {
        updateButtons();
        showMessage(this, title, *failure);
        return false;
    }
    // Makes the new state m_state before returning, so a caller may ask anyRunnable(m_state)
    // straight away.
    showState(after);
    return true;
}

void OutboxWindow::readOutbox() {
    try {
        // What a runner that ended left under way is told as it is.
        showState(settledOutbox(m_outbox, m_options.clock));
    } catch (const std::exception& error) {
        // The rows and m_state stay as they were; only the status line tells of the failure.
        statusLabel->setText(tr("Очередь не прочитана: %1").arg(escaped(error.what())));
        return;
    }
    // During a run the status line tells what the run does, and a hint to press resume would be
    // wrong. Parts that merely wait for the user give no hint, as a run would not send them.
    if (!running() && anyRunnable(m_state)) {
        statusLabel->setText(tr("В очереди есть неотправленные части: «Продолжить» отправит их"));
    }
}

void OutboxWindow::send() {
    if (m_changing) {
        return;
    }
    const QString notQueued = tr("Рассылка не поставлена в очередь");
    if (m_taken.empty()) {
        showMessage(this, notQueued, tr("не выбран ни один получатель"));
        return;
    }
    // Split again from the field rather than taken from the preview, whose texts are already
    // transliterated; the queue gets the parts as typed.
    const MessageSplit split = splitMessage(utf8Of(typedText(*messageEdit->document())));
    if (!split.fault.empty()) {
        showMessage(this, notQueued, fromUtf8(split.fault));
        return;
    }
    // Whatever would stop a post stops the send before anything is queued,
    // as textrel-send's send does.
    const GatewaySettings settings = m_options.gateways ? m_options.gateways() : GatewaySettings{};
    // A fault of the settings as a whole goes first; otherwise the loop keeps the first fault
    // found among the gateways of the recipients. A gateway that no recipient uses may be left
    // unset.
    std::string settingFault = settings.error;
    for (const Taken& each : m_taken) {
        if (settingFault.empty()) {
            settingFault = settings.unsetOf(each.recipient.gateway.index());
        }
    }
    if (!settingFault.empty()) {
        // Its every byte already shown printable.
        showMessage(this, notQueued, fromUtf8(settingFault));
        return;
    }
    try {
        // A temporary object, made just for its check. The history is written only after a
        // delivery, so a refusal found then would be too late: the message would have gone without
        // its record.
        HistoryFile(m_options.paths.history).requireTrusted();
        m_outbox.requireTrusted();
    } catch (const std::exception& refused) {
        showMessage(this, notQueued, escaped(refused.what()));
        return;
    }
    OutboxMessage message;
    message.texts = split.parts;
    for (const Taken& each : m_taken) {
        message.recipients.push_back(each.recipient);
    }
    // Taken before the journal is waited for, so the time is that of the press and not of the
    // moment the lock came free.
    const OutboxTime now = outboxTime(m_options.clock.now());
    const bool queued = changeOutbox(notQueued, [&](const OutboxState& state) {
        // The ids come from the state handed in and not from m_state: another program may have
        // queued a message since the window last looked, and the ids would collide.
        message.id = state.nextMessage();
        message.queued = now;
        // Marks the message as the window's own, so showState() lists it even if it is first seen
        // when all its parts are finished.
        m_shown.insert(message.id);
        return std::vector{OutboxEvent::queue(message, state.nextPart(), now)};
    });
    // The text stays in the field for another try; changeOutbox() has already shown why it failed.
    if (!queued) {
        return;
    }
    // Emptied, so that a second press does not queue the message again;
    // Undo brings it back.
    messageEdit->clearUndoably();
    // Sending ends a pause: the runner then takes the parts queued earlier as well as the new
    // ones. The recipients stay listed for a further message.
    m_paused = false;
    startRun();
}

void OutboxWindow::startRun() {
    OutboxRunSetup setup;
    setup.outbox = m_outbox.path();
    setup.history = m_options.paths.history;
    setup.historyLockWait = m_options.historyLockWait;
    // Read afresh at each start, on the window's thread, so the runner never calls into the window
    // for them. Without the functions the defaults are used.
    if (m_options.gateways) {
        setup.settings = m_options.gateways();
    }
    if (m_options.proxy) {
        setup.proxy = m_options.proxy();
    }
    setup.limits = m_options.limits;
    setup.clock = m_options.clock;
    // If a run is still going, start() only wakes it and leaves this setup unused: changed
    // settings take effect with the next run that gets a new thread.
    m_runner->start(std::move(setup));
    if (!m_waitingOther) {
        statusLabel->setText(tr("Отправляется…"));
    }
    showBusy();
    updateButtons();
}

void OutboxWindow::pause() {
    if (!running()) {
        return;
    }
    // Set before the stop, because runFinished() tells a pause from another stop by it, and
    // updateButtons() offers resume by it while the last part is still going.
    m_paused = true;
    m_runner->stop();
    statusLabel->setText(tr("Пауза: часть, что уходит сейчас, дойдёт до конца"));
    updateButtons();
}

void OutboxWindow::resume() {
    // Works during the pause's last part too: start() then takes back the stop, and the run goes
    // on with no new thread.
    m_paused = false;
    startRun();
}

void OutboxWindow::cancelQueued() {
    if (m_changing) {
        return;
    }
    // Fixed before the question, so the answer covers the parts that were counted in it; a message
    // queued meanwhile is left alone.
    const std::vector<std::uint64_t> parts = queuedParts(m_state);
    if (parts.empty()) {
        return;
    }
    QMessageBox ask(QMessageBox::Question, applicationTitle(),
                    tr("Убрать из очереди неотправленные части: %1?").arg(parts.size()),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("OutboxCancelQuestion"));
    showTextsPlain(ask);
    ask.setDefaultButton(QMessageBox::No);
    // The question runs an event loop, in which another change may have begun, so the flag is
    // looked at again. The default answer is no, as a stray Enter should not empty the queue.
    if (ask.exec() != QMessageBox::Yes || m_changing) {
        return;
    }
    const OutboxTime now = outboxTime(m_options.clock.now());
    changeOutbox(tr("Части не убраны из очереди"), [&](const OutboxState& state) {
        std::vector<OutboxEvent> events;
        for (const std::uint64_t id : parts) {
            // Only what still waits: a part the runner took meanwhile goes on.
            const OutboxPart* part = state.part(id);
            if (part != nullptr && goesByItself(*part)) {
                events.push_back(OutboxEvent::change(*part, PartState::Dropped, now));
            }
        }
        return events;
    });
    updateButtons();
}

void OutboxWindow::resend() {
    if (m_changing) {
        return;
    }
    const std::vector<std::uint64_t> parts = selectedWaiting();
    if (parts.empty()) {
        return;
    }
    // The ids have just been picked out of m_state by selectedWaiting(), so part() finds each of
    // them here; inside the change below that is no longer certain.
    const bool unknown = std::any_of(parts.begin(), parts.end(), [this](std::uint64_t id) {
        return m_state.part(id)->state == PartState::Unknown;
    });
    // Only an unknown part can reach its recipient twice; one known to be unsent goes again
    // without a question. One unknown part in the selection is enough to ask about all of it.
    if (unknown) {
        QMessageBox ask(QMessageBox::Warning, applicationTitle(),
                        tr("Неизвестно, дошла ли часть до получателя. Отправить её ещё раз?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        ask.setObjectName(QStringLiteral("OutboxResendQuestion"));
        ask.setInformativeText(tr("Если она дошла, получатель получит её дважды."));
        showTextsPlain(ask);
        ask.setDefaultButton(QMessageBox::No);
        if (ask.exec() != QMessageBox::Yes || m_changing) {
            return;
        }
    }
    const OutboxTime now = outboxTime(m_options.clock.now());
    const bool queued =
        changeOutbox(tr("Части не поставлены в очередь"), [&](const OutboxState& state) {
            std::vector<OutboxEvent> events;
            for (const std::uint64_t id : parts) {
                const OutboxPart* part = state.part(id);
                if (part == nullptr || !waitsForUser(*part)) {
                    continue;  // changed meanwhile by another program
                }
                // A copy, as the state given is const. With no tries, retry time or reason it
                // stands in the queue like a new part and does not carry over the tries it had
                // used up.
                OutboxPart again = *part;
                again.tries = 0;
                again.retryAt.reset();
                again.reason.clear();
                events.push_back(OutboxEvent::change(again, PartState::Queued, now));
            }
            return events;
        });
    if (queued) {
        // Asking for a part to be sent again ends a pause, as send() does.
        m_paused = false;
        startRun();
    }
}

void OutboxWindow::drop() {
    if (m_changing) {
        return;
    }
    const std::vector<std::uint64_t> parts = selectedWaiting();
    if (parts.empty()) {
        return;
    }
    const OutboxTime now = outboxTime(m_options.clock.now());
    const bool dropped = changeOutbox(tr("Части не удалены"), [&](const OutboxState& state) {
        std::vector<OutboxEvent> events;
        for (const std::uint64_t id : parts) {
            const OutboxPart* part = state.part(id);
            // Checked again in the current state: a part whose retry came meanwhile may be posting
            // or delivered by now, and must not be marked as removed.
            if (part != nullptr && waitsForUser(*part)) {
                events.push_back(OutboxEvent::change(*part, PartState::Dropped, now));
            }
        }
        return events;
    });
    // The parts that waited behind a removed one go now, unless paused.
    if (dropped && !m_paused && anyRunnable(m_state)) {
        startRun();
    }
}

QString OutboxWindow::recipientShown(const OutboxRecipient& to) const {
    const Recipient recipient{true, to.gateway, to.code, to.number, {}};
    // "FONEX 0543 123456", "Иван — FONEX 0543 123456"
    const QString number =
        tr("%1 %2").arg(fromUtf8(to.gateway.row().name), fromUtf8(recipientText(recipient)));
    return to.name.empty() ? number : tr("%1 — %2").arg(shown(to.name), number);
}

QString OutboxWindow::stateText(const OutboxState& state, const OutboxPart& part) const {
    const QString reason = escaped(part.reason);
    switch (part.state) {
        case PartState::Queued:
            // A message's parts go to a recipient in order, so a queued part may be held up by one
            // before it; the text then says what it waits for.
            return state.earlierPartsDone(part) ? tr("в очереди")
                                                : tr("в очереди, ждёт части перед собой");
        case PartState::Posting:
            return tr("отправляется");
        case PartState::Delivered:
            return tr("отправлена");
        case PartState::DeliveredNotRecorded:
            // The short time between the gateway's answer and the history's write. Afterwards the
            // same state means that the record failed, and the text warns against sending again,
            // since the message did arrive.
            if (part.recording) {
                return tr("отправлена, записывается в историю");
            }
            return tr("отправлена, но не записана в историю: %1; не отправляйте её снова")
                .arg(reason);
        case PartState::NotSent:
            // A refusal is the gateway's answer and may come without a reason, hence the fixed
            // text. The other kinds always name their reason and say whether a retry will follow.
            if (part.kind == NotSentKind::Refused) {
                return part.reason.empty() ? tr("не отправлена: шлюз ответил, что не отправил")
                                           : tr("не отправлена: %1").arg(reason);
            }
            if (part.retryAt) {
                return tr("не отправлена: %1; повтор в %2").arg(reason, localTime(*part.retryAt));
            }
            return tr("не отправлена: %1; повторов больше не будет").arg(reason);
        case PartState::Unknown:
            return tr("неизвестно, дошла ли: %1; сама не повторится").arg(reason);
        case PartState::Dropped:
            return tr("убрана из очереди");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that checks enumerations can point out a state added later.
    return {};
}

void OutboxWindow::updateRow(QTreeWidgetItem* row, const OutboxState& state, const OutboxPart& part,
                             bool made) const {
    if (made) {
        // Recipient, text and place within the message do not change in a part's life, so they are
        // written once, when the row is made. Part 0 of 3 shows as "1 из 3".
        const std::size_t count = state.messageOf(part).texts.size();
        row->setText(0, recipientShown(state.recipientOf(part)));
        // Tool tips guess whether a text is markup; the message may contain anything, so it goes
        // through plainToolTip().
        row->setToolTip(0, plainToolTip(escaped(state.textOf(part))));
        row->setText(1, tr("%1 из %2").arg(part.part + 1).arg(count));
    }
    // Only what changed is set: a run tells every part's change, and each
    // text set repaints its row.
    const QString text = stateText(state, part);
    if (made || row->text(2) != text) {
        row->setText(2, text);
        row->setToolTip(2, plainToolTip(text));
    }
    const QString at = localTime(part.changed);
    if (made || row->text(3) != at) {
        row->setText(3, at);
    }
}

// Takes over a new state and brings the rows, the bar and the buttons in line with it. Rows are
// reused by part id, so the selection and the scroll position outlast the many updates of a run.
void OutboxWindow::showState(const OutboxState& state) {
    m_state = state;
    // A message is listed once it is seen unfinished, and from then on.
    for (const auto& [id, part] : m_state.parts()) {
        if (!finished(part.state)) {
            m_shown.insert(part.message);
        }
    }
    int done = 0;
    int listed = 0;
    for (const auto& [id, part] : m_state.parts()) {
        const auto found = m_rows.find(id);
        // Messages already finished when first read are not listed, and a dropped part loses its
        // row. Neither counts for the bar.
        if (!m_shown.contains(part.message) || part.state == PartState::Dropped) {
            if (found != m_rows.end()) {
                // Deleting an item also takes it out of its tree. The entry in m_rows must go with
                // it, or the next update would write through a dangling pointer.
                delete found->second;
                m_rows.erase(found);
            }
            continue;
        }
        QTreeWidgetItem* row = found != m_rows.end() ? found->second : nullptr;
        const bool made = row == nullptr;
        if (made) {
            row = new QTreeWidgetItem;
            // Stored as qulonglong, a type QVariant carries directly; the id ties the row to its
            // part for selectedWaiting().
            row->setData(0, kPartRole, static_cast<qulonglong>(id));
            partList->addTopLevelItem(row);
            m_rows.emplace(id, row);
        }
        updateRow(row, m_state, part, made);
        ++listed;
        // With four listed parts, two delivered, one unknown and one waiting for its retry, the
        // bar stands at 3 of 4.
        done += doneWith(part) ? 1 : 0;
    }
    // Parts a compaction forgot.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        // The loop above visits only parts the state still has, so rows of vanished ones are found
        // by going through m_rows. erase() gives the next entry, as the erased iterator can no
        // longer be advanced.
        if (m_state.part(it->first) == nullptr) {
            delete it->second;
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // A range of nothing would draw the bar as busy.
    progressBar->setRange(0, std::max(listed, 1));
    progressBar->setValue(done);
    progressBar->setFormat(tr("%1 из %2").arg(done).arg(listed));
    updateButtons();
}

// The selected parts the user may resend or remove; other selected rows are passed over, so a
// mixed selection still works.
std::vector<std::uint64_t> OutboxWindow::selectedWaiting() const {
    std::vector<std::uint64_t> parts;
    for (const QTreeWidgetItem* row : partList->selectedItems()) {
        const auto id = static_cast<std::uint64_t>(row->data(0, kPartRole).toULongLong());
        const OutboxPart* part = m_state.part(id);
        if (part != nullptr && waitsForUser(*part)) {
            parts.push_back(id);
        }
    }
    // The selection comes in no promised order. By id, a message's earlier parts are handled
    // before its later ones.
    std::sort(parts.begin(), parts.end());
    return parts;
}

std::vector<std::uint64_t> OutboxWindow::queuedParts(const OutboxState& state) const {
    std::vector<std::uint64_t> parts;
    for (const auto& [id, part] : state.parts()) {
        // Also takes parts that stand behind one waiting for the user: they are not runnable now,
        // but they would go once that one is settled, so cancelling has to cover them.
        if (goesByItself(part)) {
            parts.push_back(id);
        }
    }
    return parts;
}

// Works everything out anew from the current state, so it may be called at any time; what changes
// a run, the selection, the recipients or the reading calls it afterwards.
void OutboxWindow::updateButtons() {
    const bool idle = !m_changing;
    const bool runs = running();
    const bool queued = !queuedParts(m_state).empty();
    const bool goes = anyRunnable(m_state);
    const bool waiting = !selectedWaiting().empty();
    const bool read = !m_reading.running();
    addContactsButton->setEnabled(read && contactRows->allRows() > 0);
    addGroupButton->setEnabled(read && groupBox->count() > 0);
    removeRecipientsButton->setEnabled(!m_taken.empty());
    // Stays enabled without recipients or text: send() then says what is missing, which a greyed
    // button could not.
    sendButton->setEnabled(idle);
    pauseButton->setEnabled(idle && runs && !m_paused);
    // Asks for a runnable part, since a run with none would end at once. While paused it is
    // offered even though the last part is still going.
    resumeButton->setEnabled(idle && goes && (m_paused || !runs));
    cancelButton->setEnabled(idle && queued);
    resendButton->setEnabled(idle && waiting);
    dropButton->setEnabled(idle && waiting);
}

void OutboxWindow::runFinished(const OutboxRunOutcome& outcome) {
    // The runner has already been joined and counts as not running, so the busy cursor goes here
    // unless the book is being read.
    showBusy();
    // A run that fails while it waits for the other program ends without the signal that clears
    // this, and the next start would then keep the old explanation.
    m_waitingOther = false;
    try {
        // Read from the file once more, as another program may have changed the queue since the
        // runner last reported.
        showState(m_outbox.read());
    } catch (const std::exception&) {
        updateButtons();  // the run's last states stay shown
    }
    // Looked at first: with a failure, outcome.how still holds its default, Done, and would report
    // a good end.
    if (!outcome.failure.empty()) {
        statusLabel->setText(tr("Отправка остановлена: %1").arg(escaped(outcome.failure)));
    } else {
        switch (outcome.how) {
            case OutboxRunEnd::How::Done:
                // Looks at the listed rows only, so the hint speaks of parts the user can see and
                // select. Parts with a retry ahead are left out, as they need no decision.
                statusLabel->setText(
                    std::any_of(m_rows.begin(), m_rows.end(),
                                [this](const auto& row) {
                                    const OutboxPart* part = m_state.part(row.first);
                                    return part != nullptr && waitsForUser(*part) &&
                                           !goesByItself(*part);
                                })
                        ? tr("Отправка закончена; части, что не отправлены или дошли ли, "
                             "неизвестно, ждут вашего решения: «Отправить ещё раз» или «Удалить»")
                        : tr("Отправка закончена"));
                break;
            case OutboxRunEnd::How::Stopped:
                // Both a pause and another stop end the run as Stopped; m_paused tells them apart.
                statusLabel->setText(m_paused ? tr("Пауза") : tr("Отправка остановлена"));
                break;
            case OutboxRunEnd::How::SettingWrong:
            case OutboxRunEnd::How::FileRefused:
                // A setting's bytes are shown printable by its own text.
                statusLabel->setText(tr("Отправка остановлена: %1")
                                         .arg(outcome.how == OutboxRunEnd::How::SettingWrong
                                                  ? fromUtf8(outcome.reason)
                                                  : escaped(outcome.reason)));
                break;
        }
    }
}

// Decides whether the program's window may close, and cancels the runner when it may. Returning
// false keeps the program open.
bool OutboxWindow::programMayClose() {
    // A second close while the question shows (a signal rejected it) goes,
    // the parts left queued.
    if (m_closeApproved || m_asking) {
        // Tells the outer call, still inside its question, that the close has been settled without
        // its answer.
        m_closeApproved = true;
        m_runner->cancel();
        return true;
    }
    // A logout's close never waits for an answer: what is queued stays.
    if (CloseSignals::lastReceived() == 0) {
        std::vector<std::uint64_t> parts;
        try {
            // Read fresh, since textrel-send may have sent or queued parts unseen by the window.
            // If that fails, the last known state is better than closing without a question.
            parts = queuedParts(m_outbox.read());
        } catch (const std::exception&) {
            parts = queuedParts(m_state);
        }
        if (!parts.empty()) {
            QMessageBox ask(QMessageBox::Question, applicationTitle(),
                            tr("В очереди рассылки остались неотправленные части: %1. Оставить "
                               "их до следующего запуска?")
                                .arg(parts.size()),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
            ask.setObjectName(QStringLiteral("OutboxCloseQuestion"));
            ask.setInformativeText(
                tr("Да — они останутся в очереди и уйдут, когда в окне «Рассылка» нажмут "
                   "«Продолжить» или запустят textrel-send outbox run. Нет — они будут убраны "
                   "из очереди. Отмена — программа не закроется."));
            showTextsPlain(ask);
            ask.setDefaultButton(QMessageBox::Yes);
            ask.setEscapeButton(QMessageBox::Cancel);
            // Set just for the time of the question, whose event loop can bring a second Close
            // event back into this function.
            m_asking = true;
            const int answer = ask.exec();
            m_asking = false;
            // The close that came meanwhile has already been let through and the runner cancelled,
            // so this older event is not to close the window a second time, and the answer no
            // longer counts.
            if (m_closeApproved) {
                return false;  // closed meanwhile, by the second close
            }
            if (answer == QMessageBox::Cancel) {
                return false;
            }
            if (answer == QMessageBox::No) {
                // The runner stops first, so that it takes none of them meanwhile.
                m_runner->stop();
                const OutboxTime now = outboxTime(m_options.clock.now());
                const bool dropped =
                    changeOutbox(tr("Части не убраны из очереди"), [&](const OutboxState& state) {
                        std::vector<OutboxEvent> events;
                        // Goes through the whole state rather than the ids counted before the
                        // question: parts queued while it was showing are removed too, as the user
                        // wants nothing left behind.
                        for (const auto& [id, part] : state.parts()) {
                            if (goesByItself(part)) {
                                events.push_back(
                                    OutboxEvent::change(part, PartState::Dropped, now));
                            }
                        }
                        return events;
                    });
                // The user asked for an empty queue and it is not empty, so the program stays
                // open; changeOutbox() has already shown the reason.
                if (!dropped) {
                    return false;
                }
            }
        }
    }
    // Remembered, so a repeated close passes at once and does not ask again.
    m_closeApproved = true;
    // A post under way ends as the main window's does at a close: the part
    // whose request went is unknown, a delivered one is still recorded.
    m_runner->cancel();
    return true;
}

}  // namespace textrel::ui
