/*
 * Shows the message history in two panes, the entries on the left and the messages of the selected
 * one on the right. N1Click reads the file into m_records and m_held and fills the list; the
 * constructor leaves it empty. Row i of the list stands for m_listed[i], which is an index into
 * both m_records and m_held, and ListBox1Click and nameEntries rely on that mapping. N2Click
 * clears the history on disk along with the panes. An optional contact cache supplies the
 * tooltips, and may do so again later through its signal.
 */
#include "ui/Unit4.h"

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <utility>

#include "core/files/data_place.h"
#include "core/files/history_view.h"
#include "core/text/shown_text.h"
#include "ui/contact_cache.h"
#include "ui/group_box.h"
#include "ui/message_box.h"
#include "ui/plain_text.h"
#include "ui/qt_text.h"
#include "ui/screen_placement.h"
#include "ui/widgets.h"

namespace {

// List rows of a fixed 13 pixels, whatever the font asks for.
class FixedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 13);
    }
};

// One of the two panes: a captioned group box, a bevel inside it and, within
// the bevel, the view that shows the history.
template <typename View>
struct Pane {
    // Plain pointers that own nothing: the widgets belong to their Qt parents, so the struct can
    // be dropped once its members are copied out.
    QGroupBox* box;
    QFrame* bevel;
    View* view;
};

// Builds a pane with every inner size derived from the outer rectangle. A 169 x 361 pane gets a
// 153 x 337 bevel at (8, 16) and a 137 x 321 view at (16, 24), which leaves 8 pixels between bevel
// and view on each side. The bevel is made first so that the view lies above it.
template <typename View>
Pane<View> makePane(QWidget* parent, int index, const QString& caption, QRect geometry,
                    const char* viewName, const QString& accessibleName,
                    const QString& description) {
    auto* box = new textrel::ui::GroupBox(caption, parent);
    box->setObjectName(QStringLiteral("GroupBox%1").arg(index));
    box->setGeometry(geometry);
    // Kept in a named variable so that the pointer from constData() stays valid through the call.
    const QByteArray bevelName = "Bevel" + QByteArray::number(index);
    QFrame* bevel = textrel::ui::makeBevel(
        box, bevelName.constData(), QRect(8, 16, geometry.width() - 16, geometry.height() - 24));
    auto* view = new View(box);
    view->setObjectName(QString::fromLatin1(viewName));
    view->setGeometry(16, 24, geometry.width() - 32, geometry.height() - 40);
    view->setAccessibleName(accessibleName);
    view->setAccessibleDescription(description);
    return {box, bevel, view};
}

}  // namespace

TForm4::TForm4(textrel::HistoryFile history, QWidget* parent)
    : QDialog(parent), m_history(std::move(history)) {
    m_history.waitThrough(&m_pause);
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(TForm4::tr("История переписок"));
    // setWindowFlags replaces the whole set, so each wanted hint is listed. The maximize button is
    // left out, in keeping with the fixed size.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(textrel::ui::windowFont());
    move(410, 422);
    textrel::ui::keepOnScreen(*this);

    // The menu bar sits above the 457 x 390 client area; the layout only
    // stacks the two and fixes the window to their size.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(457, 390);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(client);

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    N1 = MainMenu1->addAction(TForm4::tr("Обновить"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = MainMenu1->addAction(TForm4::tr("Очистить"));
    N2->setObjectName(QStringLiteral("N2"));
    // Set as the layout's menu bar, it takes its height above the client area and is counted in
    // the fixed window size.
    layout->setMenuBar(MainMenu1);

    const auto subscribers = makePane<QListWidget>(
        client, 1, TForm4::tr("Абоненты..."), QRect(8, 8, 169, 361), "ListBox1",
        TForm4::tr("Список абонентов"),
        TForm4::tr("Префикс и номер каждого абонента из истории; выбор показывает его "
                   "сообщения"));
    GroupBox1 = subscribers.box;
    Bevel1 = subscribers.bevel;
    ListBox1 = subscribers.view;
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view measure one row for all of them, which holds because the delegate gives each
    // the same height.
    ListBox1->setUniformItemSizes(true);
    // The view does not take ownership of a delegate; the parent passed here is what deletes it.
    ListBox1->setItemDelegate(new FixedRowDelegate(ListBox1));

    const auto messages = makePane<QPlainTextEdit>(
        client, 2, TForm4::tr("Сообщения:"), QRect(184, 8, 265, 361), "Memo1",
        TForm4::tr("Сообщения абонента"),
        TForm4::tr("Дата, время и текст каждого сообщения выбранному абоненту"));
    GroupBox2 = messages.box;
    Bevel2 = messages.bevel;
    Memo1 = messages.view;
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    StatusBar1 = new QStatusBar(client);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Placed by hand at the foot of the client area: 390 - 19 = 371, just under the panes, which
    // end at 8 + 361 = 369.
    StatusBar1->setGeometry(0, 390 - 19, 457, 19);
    StatusBar1Panel0 = textrel::ui::makeStatusPanel(
        StatusBar1, "StatusBar1Panel0", TForm4::tr("История заполнена на:"), 150, false);
    StatusBar1Panel1 =
        textrel::ui::makeStatusPanel(StatusBar1, "StatusBar1Panel1", QString(), 50, false);
    StatusBar1Panel2 = textrel::ui::makeStatusPanel(
        StatusBar1, "StatusBar1Panel2", QStringLiteral("   --=Quillowind=--"), 50, true);

    setTabOrder(ListBox1, Memo1);

    connect(N1, &QAction::triggered, this, &TForm4::N1Click);
    connect(N2, &QAction::triggered, this, &TForm4::N2Click);
    connect(ListBox1, &QListWidget::itemClicked, this, &TForm4::ListBox1Click);
    // Selection changes cover the keyboard, and itemClicked covers a click on the row already
    // selected. A click on a new row can run the slot twice, which does no harm as it rebuilds the
    // text from nothing.
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TForm4::ListBox1Click);
}

void TForm4::N1Click() {
    // This drops the selection as well, so if a row was selected ListBox1Click runs and empties
    // Memo1.
    ListBox1->clear();
    // As LoadHeld(), empty for a history that cannot be read; but one the
    // data files' rule refuses is said, so that another user's is not taken
    // for an empty one.
    textrel::HistoryRead read;
    try {
        read = m_history.readHeld();
    } catch (const textrel::UntrustedFileError& refused) {
        // After a refusal read is still empty, so the code below goes on to show an empty list and
        // "0%".
        textrel::ui::showMessage(this, textrel::ui::fromUtf8(textrel::escapedText(refused.what())));
    } catch (const std::exception&) {
        read = m_history.LoadHeld();
    }
    // The two vectors are read with the same index, so they are replaced together, and m_listed is
    // rebuilt from the new records before any row is added.
    m_records = std::move(read.records);
    m_held = std::move(read.held);
    m_listed = textrel::listedRecords(m_records);
    for (const std::size_t k : m_listed) {
        ListBox1->addItem(textrel::ui::fromCp1251(textrel::listEntry(m_records[k])));
    }
    if (m_contacts != nullptr) {
        m_contacts->refresh();  // a large book names them once it is read
        nameEntries();
    }
    // The figure is the number of listed entries followed by a percent sign: 12 rows show as
    // "12%".
    StatusBar1Panel1->setText(QString::number(m_listed.size()) + QLatin1Char('%'));
}

// Keeps a plain pointer and takes no ownership; null turns naming off. The unique connection keeps
// a repeated call with the same cache from running nameEntries twice per signal.
void TForm4::setContacts(textrel::ui::ContactCache* contacts) {
    m_contacts = contacts;
    if (m_contacts != nullptr) {
        connect(m_contacts, &textrel::ui::ContactCache::contactsRead, this, &TForm4::nameEntries,
                Qt::UniqueConnection);
    }
}

void TForm4::nameEntries() {
    if (m_contacts == nullptr) {
        return;
    }
    // The entry's text stays as it is; the contact's name is its tooltip.
    for (int i = 0; i < ListBox1->count() && static_cast<std::size_t>(i) < m_listed.size(); ++i) {
        // A row's position gives its slot in m_listed, and that gives the record. The loop is
        // bounded by both sizes because the signal may come while the list is already cleared but
        // m_listed is not.
        const textrel::HistoryRecord& record = m_records[m_listed[static_cast<std::size_t>(i)]];
        const std::string prefix = textrel::ui::fromCp1251(record.prefix()).toStdString();
        const std::string number = textrel::ui::fromCp1251(record.number()).toStdString();
        ListBox1->item(i)->setToolTip(
            textrel::ui::plainToolTip(m_contacts->namesOfRecord(prefix, number)));
    }
}

// Empties the panes first, then the file, without asking. If the file is refused the panes stay
// empty, and N1Click has to read it again.
void TForm4::N2Click() {
    if (m_clearing) {
        return;  // a second click while the first waits for the lock
    }
    ListBox1->clear();
    m_listed.clear();
    Memo1->clear();
    m_clearing = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    try {
        m_history.Clear();
        // Override cursors stack, so the one set above needs one restore on either path. On
        // refusal it comes before the message, so that the box does not open under a busy cursor.
        QApplication::restoreOverrideCursor();
    } catch (const textrel::UntrustedFileError& refused) {
        // Another user's history, or a link of theirs: nothing is deleted.
        QApplication::restoreOverrideCursor();
        textrel::ui::showMessage(this, textrel::ui::fromUtf8(textrel::escapedText(refused.what())));
    }
    m_clearing = false;
}

void TForm4::ListBox1Click() {
    // Cleared before the checks, so that each early return leaves an empty pane rather than
    // another entry's messages.
    Memo1->clear();
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    const int p = ListBox1->row(selected.first());
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (p < 0 || static_cast<std::size_t>(p) >= m_listed.size()) {
        return;
    }
    const std::size_t k = m_listed[static_cast<std::size_t>(p)];
    std::string lines;
    for (const textrel::ShownEntry& shown : textrel::shownEntries(m_records[k], m_held[k])) {
        appendEntryLines(lines, shown, textrel::Controls::AsTheyAre);
    }
    // pop_back() on an empty string is undefined, and an entry with nothing to show leaves it
    // empty.
    if (!lines.empty()) {
        lines.pop_back();  // the last line ends the text, as a paragraph does
    }
    Memo1->setPlainText(textrel::ui::fromUtf8(lines));
}
