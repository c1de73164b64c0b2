#pragma once

#include <QCompleter>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/contacts/contact_list.h"
#include "core/files/history_file.h"

namespace textrel::ui {

class CompletionModel;

// A contact a number field offers: its name, the six digits and, where the
// code is chosen, the code the operator-code box takes when it is picked.
struct OfferedContact {
    QString name;  // as shown (shownName)
    QString number;
    QString code;
};

// The contacts the number fields offer, made once for each reading of the
// book and shared by the window's lists: for each operator row, its offers,
// each a contact's number. What a list matches by, the folded names, is made
// at once; what it shows, when it is drawn, from the book.
class OfferedContacts {
public:
    struct Offer {
        std::uint32_t contact = 0;  // its place among the contacts
        std::uint32_t number = 0;   // the six digits
        std::uint16_t code = 0;     // 1 + its code's place among the codes, 0 for none
    };

    // From the book as read: on any thread, so that a large book's are made
    // with its reading, off the window's.
    explicit OfferedContacts(std::shared_ptr<const ContactList> contacts);
    // From the texts given, for the list of operator row `row`.
    OfferedContacts(const std::vector<OfferedContact>& contacts, std::size_t row);

    // The offers of operator row `row`, in the book's order.
    const std::vector<Offer>& of(std::size_t row) const;
    QString name(const Offer& offer) const;
    QString number(const Offer& offer) const;
    QString code(const Offer& offer) const;
    // What the list matches it by: the number and the name's folded words.
    QString key(const Offer& offer) const;

private:
    std::uint16_t codeOf(const QString& code);
    void fold(const QString& name);

    std::shared_ptr<const ContactList> m_contacts;
    std::vector<QString> m_names;  // the texts given, without a book
    std::vector<std::vector<Offer>> m_offers;
    QString m_folded;  // each contact's folded name, one after another
    std::vector<std::uint32_t> m_foldedAt;
    std::vector<QString> m_codes;
};
using SharedOffers = std::shared_ptr<const OfferedContacts>;

// The numbers recorded under any of the prefixes, each once, most recently
// used first. A record counts by its last message, the newest, when that
// message's date and time read back in the locale's formats; records whose
// date or time does not read back come after them, in file order.
QStringList recentNumbers(const std::vector<HistoryRecord>& records,
                          const std::vector<std::string>& prefixes);

// Offers numbers from the history and contacts of the field's operator as
// one types: by the digits a number starts with, or, once letters are typed,
// by the words of a contact's name. Each entry shows the number and, for a
// contact, the name; picking it puts the six digits in the field. A complete
// number is offered nothing, so the list closes and never stands in the way
// of a send.
class NumberCompleter : public QCompleter {
    Q_OBJECT
public:
    explicit NumberCompleter(QObject* parent = nullptr);

    // The history's numbers, most recently used first; they come first.
    void setNumbers(const QStringList& numbers);
    QStringList numbers() const;
    // The contacts, after the history's numbers; a number the history holds
    // shows there with the contact's name.
    void setContacts(std::vector<OfferedContact> contacts);
    // The same, of operator row `row` among offers shared with whoever made
    // them: a large book's are not copied.
    void setContacts(SharedOffers offers, std::size_t row);

    // What each entry shows, in order.
    QStringList entries() const;
    // The code an entry puts in the operator-code box; empty for none.
    static QString codeOf(const QModelIndex& index);
    // The name of the entry's contact, as shown; empty for a bare number.
    static QString nameOf(const QModelIndex& index);

    QStringList splitPath(const QString& path) const override;
    QString pathFromIndex(const QModelIndex& index) const override;

private:
    void rebuild();

    CompletionModel* m_model;
    QStringList m_numbers;
    SharedOffers m_offers;
    std::size_t m_row = 0;
};

}  // namespace textrel::ui
