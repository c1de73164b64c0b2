#pragma once

#include <QAbstractTableModel>
#include <QBrush>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/contacts/contact_list.h"

namespace textrel::ui {

// The contacts window's list: a row for each number of each contact, with
// the name, the number as a send takes it and its operator; sorted by a
// column's texts in the locale's collation, stable, as a tree widget sorted
// its items; cut to the filter (ContactFilter). The texts are made as the
// rows are drawn; what sorting and filtering a large book needs is made
// once, off the window's thread (prepare()).
class ContactsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name = 0, Number = 1, Operator = 2, Columns = 3 };
    // A row's contact and number, by their places in the list.
    struct Place {
        std::uint32_t contact = 0;
        std::uint32_t number = 0;
        bool operator==(const Place&) const = default;
    };
    // What the rows are made of: the list, the folded names and digits the
    // filter reads, the names' order in the collation.
    struct Rows;

    explicit ContactsModel(QObject* parent = nullptr);
    ~ContactsModel() override;

    // On any thread.
    static std::shared_ptr<const Rows> prepare(ContactList contacts);
    // The rows, sorted as the model is and under its filter.
    void setRows(std::shared_ptr<const Rows> rows);
    const ContactList& contacts() const;
    // Shows only the rows whose contact the filter (UTF-8) matches.
    void setFilter(std::string_view filter);
    // The rows in all, under the filter or not.
    std::size_t allRows() const;

    Place place(int row) const;
    // The shown row of the place, or -1.
    int rowOf(Place place) const;

    // How a number that cannot be sent to is drawn in the operator column.
    void setDisabledBrush(QBrush brush) { m_disabled = std::move(brush); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    QString text(Place place, int column) const;
    // Each row's rank in the column's collation, made once per column.
    const std::vector<std::uint32_t>& ranks(int column);
    void applyFilter();

    std::shared_ptr<const Rows> m_rows;
    std::array<std::vector<std::uint32_t>, Columns> m_ranks;  // by row, of book order
    std::vector<std::uint32_t> m_order;                       // every row, sorted
    std::vector<std::uint32_t> m_shown;                       // the rows the filter leaves
    std::string m_filter;
    int m_sortColumn = Name;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QBrush m_disabled;
};

// The operator's name, or why the number cannot be sent to.
QString recipientDescription(const Recipient& recipient);

}  // namespace textrel::ui
