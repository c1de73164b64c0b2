#include "ui/number_completion.h"

#include <langinfo.h>

#include <QStringListModel>
#include <algorithm>
#include <ctime>
#include <optional>
#include <set>
#include <string>

#include "core/send/send_command.h"
#include "ui/qt_text.h"

namespace textrel::ui {

namespace {

// The moment a message was recorded, read back with the formats it was
// written in; nothing when the texts do not read whole (another locale, or a
// date cut to the field's ten characters).
std::optional<std::time_t> recordedAt(const HistoryEntry& entry) {
    const std::string date(entry.date);
    const std::string time(entry.time);
    std::tm when{};
    const char* rest = ::strptime(date.c_str(), ::nl_langinfo(D_FMT), &when);
    if (rest == nullptr || *rest != '\0') {
        return std::nullopt;
    }
    rest = ::strptime(time.c_str(), ::nl_langinfo(T_FMT), &when);
    if (rest == nullptr || *rest != '\0') {
        return std::nullopt;
    }
    when.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&when);
    if (seconds == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return seconds;
}

struct Candidate {
    std::string_view number;
    std::optional<std::time_t> newest;
};

}  // namespace

QStringList recentNumbers(const std::vector<HistoryRecord>& records,
                          const std::vector<std::string>& prefixes) {
    std::vector<Candidate> candidates;
    for (const HistoryRecord& record : records) {
        if (record.number().empty() ||
            std::find(prefixes.begin(), prefixes.end(), record.prefix()) == prefixes.end()) {
            continue;
        }
        // Slots fill in order, so the last one taken holds the newest message.
        Candidate candidate{record.number(), std::nullopt};
        const auto entries = record.entries();
        const auto last = std::find_if(entries.rbegin(), entries.rend(),
                                       [](const HistoryEntry& e) { return !e.message.empty(); });
        if (last != entries.rend()) {
            candidate.newest = recordedAt(*last);
        }
        candidates.push_back(candidate);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         return a.newest.has_value() && (!b.newest || *a.newest > *b.newest);
                     });
    QStringList numbers;
    std::set<std::string_view> seen;
    for (const Candidate& candidate : candidates) {
        if (seen.insert(candidate.number).second) {
            numbers.append(fromCp1251(candidate.number));
        }
    }
    return numbers;
}

NumberCompleter::NumberCompleter(QObject* parent)
    : QCompleter(parent), m_model(new QStringListModel(this)) {
    setModel(m_model);
    setCompletionMode(QCompleter::PopupCompletion);
    setModelSorting(QCompleter::UnsortedModel);  // keeps the newest first
    setCaseSensitivity(Qt::CaseSensitive);
}

void NumberCompleter::setNumbers(const QStringList& numbers) {
    m_model->setStringList(numbers);
}

QStringList NumberCompleter::numbers() const {
    return m_model->stringList();
}

QStringList NumberCompleter::splitPath(const QString& path) const {
    if (path.size() >= static_cast<qsizetype>(kNumberLength)) {
        // No number holds a line break, so nothing matches.
        return {QStringLiteral("\n")};
    }
    return QCompleter::splitPath(path);
}

}  // namespace textrel::ui
