#pragma once

#include <QCompleter>
#include <QStringList>
#include <string>
#include <vector>

#include "core/files/history_file.h"

class QStringListModel;

namespace textrel::ui {

// The numbers recorded under any of the prefixes, each once, most recently
// used first. A record counts by its last message, the newest, when that
// message's date and time read back in the locale's formats; records whose
// date or time does not read back come after them, in file order.
QStringList recentNumbers(const std::vector<HistoryRecord>& records,
                          const std::vector<std::string>& prefixes);

// Offers numbers from the history as one types; a complete number is offered
// nothing, so the list closes and never stands in the way of a send.
class NumberCompleter : public QCompleter {
    Q_OBJECT
public:
    explicit NumberCompleter(QObject* parent = nullptr);

    void setNumbers(const QStringList& numbers);
    QStringList numbers() const;

    QStringList splitPath(const QString& path) const override;

private:
    QStringListModel* m_model;
};

}  // namespace textrel::ui
