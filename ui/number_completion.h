#pragma once

#include <QCompleter>
#include <QStringList>
#include <string>
#include <vector>

#include "core/files/history_file.h"

namespace textrel::ui {

class CompletionModel;

// A contact a number field offers: its name, the six digits and, where the
// code is chosen, the code the operator-code box takes when it is picked.
struct OfferedContact {
    QString name;
    QString number;
    QString code;
};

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

    // What each entry shows, in order.
    QStringList entries() const;
    // The code an entry puts in the operator-code box; empty for none.
    static QString codeOf(const QModelIndex& index);

    QStringList splitPath(const QString& path) const override;
    QString pathFromIndex(const QModelIndex& index) const override;

private:
    void rebuild();

    CompletionModel* m_model;
    QStringList m_numbers;
    std::vector<OfferedContact> m_contacts;
};

}  // namespace textrel::ui
