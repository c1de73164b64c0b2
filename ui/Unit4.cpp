#include "ui/Unit4.h"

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

#include "core/history_view.h"
#include "ui/GroupBox.h"
#include "ui/QtText.h"

namespace {

// List rows of a fixed 13 pixels, whatever the font asks for.
class FixedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 13);
    }
};

QFrame* makeBevel(QWidget* parent, const char* name, QRect geometry) {
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(QString::fromLatin1(name));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(geometry);
    return bevel;
}

// The last panel reaches to the bar's right edge, as status bars do.
QLabel* makePanel(QStatusBar* bar, const char* name, const QString& text, int width, bool last) {
    auto* panel = new QLabel(text, bar);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (last) {
        panel->setMinimumWidth(width);
    } else {
        panel->setFixedWidth(width);
    }
    bar->addWidget(panel, last ? 1 : 0);
    return panel;
}

}  // namespace

TForm4::TForm4(textrel::HistoryFile history, QWidget* parent)
    : QDialog(parent), m_history(std::move(history)) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("История переписок"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QFont windowFont(QStringLiteral("Sans Serif"), 8);
    windowFont.setStyleHint(QFont::SansSerif);
    setFont(windowFont);
    move(410, 422);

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
    N1 = MainMenu1->addAction(QStringLiteral("Обновить"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = MainMenu1->addAction(QStringLiteral("Очистить"));
    N2->setObjectName(QStringLiteral("N2"));
    layout->setMenuBar(MainMenu1);

    GroupBox1 = new textrel::ui::GroupBox(QStringLiteral("Абоненты..."), client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 169, 361);
    Bevel1 = makeBevel(GroupBox1, "Bevel1", QRect(8, 16, 153, 337));
    ListBox1 = new QListWidget(GroupBox1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(16, 24, 137, 321);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(new FixedRowDelegate(ListBox1));
    ListBox1->setAccessibleName(QStringLiteral("Список абонентов"));
    ListBox1->setAccessibleDescription(
        QStringLiteral("Префикс и номер каждого абонента из истории; выбор показывает его "
                       "сообщения"));

    GroupBox2 = new textrel::ui::GroupBox(QStringLiteral("Сообщения:"), client);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(184, 8, 265, 361);
    Bevel2 = makeBevel(GroupBox2, "Bevel2", QRect(8, 16, 249, 337));
    Memo1 = new QPlainTextEdit(GroupBox2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(16, 24, 233, 321);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setAccessibleName(QStringLiteral("Сообщения абонента"));
    Memo1->setAccessibleDescription(
        QStringLiteral("Дата, время и текст каждого сообщения выбранному абоненту"));

    StatusBar1 = new QStatusBar(client);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, 390 - 19, 457, 19);
    StatusBar1Panel0 = makePanel(StatusBar1, "StatusBar1Panel0",
                                 QStringLiteral("История заполнена на:"), 150, false);
    StatusBar1Panel1 = makePanel(StatusBar1, "StatusBar1Panel1", QString(), 50, false);
    StatusBar1Panel2 =
        makePanel(StatusBar1, "StatusBar1Panel2", QStringLiteral("   --=Quillowind=--"), 50, true);

    setTabOrder(ListBox1, Memo1);

    connect(N1, &QAction::triggered, this, &TForm4::N1Click);
    connect(N2, &QAction::triggered, this, &TForm4::N2Click);
    connect(ListBox1, &QListWidget::itemClicked, this, &TForm4::ListBox1Click);
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TForm4::ListBox1Click);
}

void TForm4::N1Click() {
    ListBox1->clear();
    m_records = m_history.Load();
    m_listed = textrel::listedRecords(m_records);
    for (const std::size_t k : m_listed) {
        ListBox1->addItem(textrel::ui::fromCp1251(textrel::listEntry(m_records[k])));
    }
    StatusBar1Panel1->setText(QString::number(m_listed.size()) + QLatin1Char('%'));
}

void TForm4::N2Click() {
    ListBox1->clear();
    m_listed.clear();
    Memo1->clear();
    m_history.Clear();
}

void TForm4::ListBox1Click() {
    Memo1->clear();
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    const int p = ListBox1->row(selected.first());
    if (p < 0 || static_cast<std::size_t>(p) >= m_listed.size()) {
        return;
    }
    const textrel::HistoryRecord& record = m_records[m_listed[static_cast<std::size_t>(p)]];
    std::string lines;
    for (const textrel::ShownEntry& shown : textrel::shownEntries(record)) {
        appendEntryLines(lines, shown.entry, textrel::Controls::AsTheyAre);
    }
    if (!lines.empty()) {
        lines.pop_back();  // the last line ends the text, as a paragraph does
    }
    Memo1->setPlainText(textrel::ui::fromUtf8(lines));
}
