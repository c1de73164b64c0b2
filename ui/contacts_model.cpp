/*
 * Presents a contact list as a table with one row per number, sorted and filtered through index
 * vectors while the data stays put. prepare() builds the immutable Rows, and setRows() installs
 * them. m_order holds every row in sorted order, and applyFilter() copies from it into m_shown the
 * rows whose contact matches, so m_shown must be rebuilt whenever the order, the filter or the
 * rows change. A view's row number is an index into m_shown; a Place names a number independently
 * of sorting and filtering.
 */
#include "ui/contacts_model.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <algorithm>
#include <numeric>
#include <utility>

#include "core/text/shown_text.h"
#include "ui/qt_text.h"

namespace textrel::ui {

namespace {

// Names and reasons from outside, the characters that hide or turn text
// escaped as well.
QString shown(std::string_view utf8) {
    return fromUtf8(shownName(utf8));
}

// Dense ranks of the texts in the locale's collation: equal texts, equal
// ranks. Sort keys are made once each; comparing them is comparing bytes.
std::vector<std::uint32_t> collationRanks(const std::vector<QString>& texts) {
    const QCollator collator;
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (const QString& text : texts) {
        keys.push_back(collator.sortKey(text));
    }
    std::vector<std::uint32_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return keys[a].compare(keys[b]) < 0;
    });
    std::vector<std::uint32_t> ranks(texts.size());
    std::uint32_t rank = 0;
    // Walks the sorted order and raises the rank only where the key changes. For the texts "b",
    // "a", "b" the order is 1, 0, 2 and the ranks come out as 1, 0, 1.
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[order[i - 1]].compare(keys[order[i]]) != 0) {
            ++rank;
        }
        ranks[order[i]] = rank;
    }
    return ranks;
}

}  // namespace

// The variable-length parts are stored end to end, with a vector of offsets beside them that has
// one entry more than there are items; item k spans offsets k to k + 1. Contacts with 2, 0 and 1
// numbers give firstRow 0, 2, 2, 3, so the second has an empty range. Shared as const once
// prepared.
struct ContactsModel::Rows {
    ContactList contacts;
    std::vector<Place> places;             // every row, in book order
    std::vector<std::uint32_t> firstRow;   // of each contact, and the end
    std::string folded;                    // the names as the filter compares them
    std::vector<std::uint32_t> foldedAt;   // of each contact, and the end
    std::string digits;                    // the digits of each row's number
    std::vector<std::uint32_t> digitsAt;   // of each row, and the end
    std::vector<std::uint32_t> nameRanks;  // of each row
};

QString recipientDescription(const Recipient& recipient) {
    if (!recipient.sendable) {
        const QString reason = shown(recipient.reason);
        return reason.isEmpty() ? ContactsModel::tr("на этот номер отправить нельзя")
                                : ContactsModel::tr("нельзя отправить: %1").arg(reason);
    }
    return fromUtf8(recipient.gateway.row().name);
}

// Starts from the rows of an empty list, so m_rows is never null and the other methods need no
// check.
ContactsModel::ContactsModel(QObject* parent) : QAbstractTableModel(parent), m_rows(prepare({})) {}

ContactsModel::~ContactsModel() = default;

std::shared_ptr<const ContactsModel::Rows> ContactsModel::prepare(ContactList contacts) {
    auto rows = std::make_shared<Rows>();
    rows->contacts = std::move(contacts);
    const ContactList& list = rows->contacts;
    std::vector<QString> names;
    names.reserve(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        rows->firstRow.push_back(static_cast<std::uint32_t>(rows->places.size()));
        rows->foldedAt.push_back(static_cast<std::uint32_t>(rows->folded.size()));
        rows->folded += foldedName(list.name(k));
        names.push_back(shown(list.name(k)));
        const auto numbers = list.numbers(k);
        for (std::uint32_t i = 0; i < numbers.size(); ++i) {
            rows->places.push_back({static_cast<std::uint32_t>(k), i});
            rows->digitsAt.push_back(static_cast<std::uint32_t>(rows->digits.size()));
            rows->digits += digitsOf(list.text(numbers[i]));
        }
    }
    // The closing offsets, which let the last item's end be read like any other's; an empty list
    // still gets them.
    rows->firstRow.push_back(static_cast<std::uint32_t>(rows->places.size()));
    rows->foldedAt.push_back(static_cast<std::uint32_t>(rows->folded.size()));
    rows->digitsAt.push_back(static_cast<std::uint32_t>(rows->digits.size()));
    // Names are ranked once per contact and the rank is then copied to each of its rows, so a
    // contact with five numbers costs one sort key instead of five.
    const std::vector<std::uint32_t> byContact = collationRanks(names);
    rows->nameRanks.reserve(rows->places.size());
    for (const Place& place : rows->places) {
        rows->nameRanks.push_back(byContact[place.contact]);
    }
    return rows;
}

void ContactsModel::setRows(std::shared_ptr<const Rows> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    // These ranks were indexed by the old rows. They must go even when the new book has equally
    // many rows, since ranks() tells a finished column only by its size.
    m_ranks = {};
    m_order.resize(m_rows->places.size());
    std::iota(m_order.begin(), m_order.end(), 0u);
    // As a tree widget given its items in book order sorts them.
    const std::vector<std::uint32_t>& rank = ranks(m_sortColumn);
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
        // Descending order swaps the operands instead of reversing the result, so rows of equal
        // rank keep their relative order both ways.
        return ascending ? rank[a] < rank[b] : rank[b] < rank[a];
    });
    applyFilter();
    endResetModel();
}

const ContactList& ContactsModel::contacts() const {
    return m_rows->contacts;
}

std::size_t ContactsModel::allRows() const {
    return m_rows->places.size();
}

void ContactsModel::setFilter(std::string_view filter) {
    // A reset rather than row removals: views drop their selection and persistent indexes, so
    // whoever wants to keep a row must remember its Place.
    beginResetModel();
    m_filter = std::string(filter);
    applyFilter();
    endResetModel();
}

void ContactsModel::applyFilter() {
    const Rows& rows = *m_rows;
    const ContactFilter filter(m_filter);
    // The decision is made per contact, not per row: one matching number, or the name, shows all
    // of that contact's numbers.
    std::vector<char> matches(rows.contacts.size(), 1);
    if (!filter.matchesEveryone()) {
        for (std::size_t k = 0; k < rows.contacts.size(); ++k) {
            bool match = false;
            // Each number is tested by itself because the digits are stored without separators.
            // Numbers "12" and "34" lie there as "1234" with offsets 0, 2, 4, and a match must not
            // run across the join.
            for (std::uint32_t r = rows.firstRow[k]; r < rows.firstRow[k + 1] && !match; ++r) {
                match = filter.matchesDigits(
                    std::string_view(rows.digits)
                        .substr(rows.digitsAt[r], rows.digitsAt[r + 1] - rows.digitsAt[r]));
            }
            matches[k] = match || filter.matchesFoldedName(
                                      std::string_view(rows.folded)
                                          .substr(rows.foldedAt[k],
                                                  rows.foldedAt[k + 1] - rows.foldedAt[k]));
        }
    }
    m_shown.clear();
    // Going through m_order keeps the shown rows sorted, so a change of filter needs no new sort.
    for (const std::uint32_t row : m_order) {
        if (matches[rows.places[row].contact] != 0) {
            m_shown.push_back(row);
        }
    }
}

ContactsModel::Place ContactsModel::place(int row) const {
    // A row outside the shown ones throws std::out_of_range; a negative one becomes a huge index
    // and throws as well.
    return m_rows->places[m_shown.at(static_cast<std::size_t>(row))];
}

int ContactsModel::rowOf(Place place) const {
    // A linear search through the shown rows; a place that exists but is filtered out also gives
    // -1.
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        if (m_rows->places[m_shown[i]] == place) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QString ContactsModel::text(Place place, int column) const {
    const ContactList& list = m_rows->contacts;
    if (column == Name) {
        return shown(list.name(place.contact));
    }
    const ContactList::Number& number = list.numbers(place.contact)[place.number];
    const Recipient recipient = list.recipient(number);
    if (column == Number) {
        // A number that cannot be sent to has no recipient form to show, so its text from the book
        // appears, escaped.
        return recipient.sendable ? fromUtf8(recipientText(recipient)) : shown(list.text(number));
    }
    return recipient.sendable ? recipientDescription(recipient) : tr("нельзя отправить");
}

const std::vector<std::uint32_t>& ContactsModel::ranks(int column) {
    if (column == Name) {
        return m_rows->nameRanks;
    }
    std::vector<std::uint32_t>& ranked = m_ranks.at(static_cast<std::size_t>(column));
    // Made at the first sort by this column and kept until setRows(). It builds the text of every
    // row, on the thread that asks.
    if (ranked.size() != m_rows->places.size()) {
        std::vector<QString> texts;
        texts.reserve(m_rows->places.size());
        for (const Place& place : m_rows->places) {
            texts.push_back(text(place, column));
        }
        ranked = collationRanks(texts);
    }
    return ranked;
}

int ContactsModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int ContactsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant ContactsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Place at = place(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return text(at, index.column());
        case Qt::ToolTipRole:
        case Qt::ForegroundRole: {
            const ContactList& list = m_rows->contacts;
            const Recipient recipient = list.recipient(list.numbers(at.contact)[at.number]);
            if (recipient.sendable) {
                return {};
            }
            if (role == Qt::ToolTipRole) {
                return recipientDescription(recipient);
            }
            // The brush marks only the operator cell; the tooltip with the reason is given for
            // every column of the row.
            return index.column() == Operator ? QVariant(m_disabled) : QVariant();
        }
        default:
            return {};
    }
}

QVariant ContactsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
        case Name:
            return tr("Имя");
        case Number:
            return tr("Номер");
        case Operator:
            return tr("Оператор");
        default:
            return {};
    }
}

void ContactsModel::sort(int column, Qt::SortOrder order) {
    // Qt's headers use column -1 for "not sorted"; the present order is then kept.
    if (column < 0 || column >= Columns) {
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after layoutAboutToBeChanged, since views and selections may make persistent indexes
    // in answer to it. They are remembered as places because the row numbers are about to change.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::optional<Place>> places;
    for (const QModelIndex& index : before) {
        places.push_back(index.isValid() ? std::optional<Place>(place(index.row())) : std::nullopt);
    }
    m_sortColumn = column;
    m_sortOrder = order;
    // Stable over the order shown, as a tree widget sorts its items again.
    const std::vector<std::uint32_t>& rank = ranks(column);
    const bool ascending = order == Qt::AscendingOrder;
    // Starting from the present order keeps earlier sorts as secondary ones: sorting by name and
    // then by operator leaves the names in order within each operator.
    std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return ascending ? rank[a] < rank[b] : rank[b] < rank[a];
    });
    applyFilter();
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row =
            places[static_cast<std::size_t>(i)] ? rowOf(*places[static_cast<std::size_t>(i)]) : -1;
        // A place without a shown row gets an invalid index, so both lists stay the same length
        // and pair up one to one.
        after.append(row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace textrel::ui
