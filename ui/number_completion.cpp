#include "ui/number_completion.h"

#include <langinfo.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QHash>
#include <QListView>
#include <QMouseEvent>
#include <QWindow>
#include <algorithm>
#include <ctime>
#include <optional>
#include <set>
#include <string>

#include "core/send/send_command.h"
#include "ui/qt_text.h"

namespace textrel::ui {

namespace {

bool readsWhole(const std::string& text, const char* format, std::tm& when) {
    const char* rest = ::strptime(text.c_str(), format, &when);
    return rest != nullptr && *rest == '\0';
}

// A field keeps ten characters, and a twelve-hour time ("09:05:07 PM", as
// en_US writes it) is eleven: what is left of its marker tells AM from PM.
bool readsTime(const std::string& time, std::tm& when) {
    const char* format = ::nl_langinfo(T_FMT);
    if (readsWhole(time, format, when)) {
        return true;
    }
    for (const nl_item item : {AM_STR, PM_STR}) {
        const std::string marker = ::nl_langinfo(item);
        for (std::size_t kept = marker.empty() ? 0 : marker.size() - 1; kept > 0; --kept) {
            if (time.ends_with(std::string_view(marker).substr(0, kept)) &&
                readsWhole(time + marker.substr(kept), format, when)) {
                return true;
            }
        }
    }
    return false;
}

// The moment a message was recorded, read back with the formats it was
// written in; nothing when the texts do not read whole (another locale, or a
// date cut to the field's ten characters).
std::optional<std::time_t> recordedAt(const HistoryEntry& entry) {
    std::tm when{};
    if (!readsWhole(std::string(entry.date), ::nl_langinfo(D_FMT), when) ||
        !readsTime(std::string(entry.time), when)) {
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

namespace {

constexpr int kKeyRole = Qt::UserRole;
constexpr int kNumberRole = Qt::UserRole + 1;
constexpr int kCodeRole = Qt::UserRole + 2;

// Keys are matched as "contains": a number's key starts with kNumberMark, each
// word of a name with kWordMark, so a typed text matches the start of the
// number or of a word, and a contact is offered once however many of its
// words match.
constexpr QChar kNumberMark(0x02);
constexpr QChar kWordMark(0x01);

// Lower case, "ё" as "е", each run of blanks as one word mark.
QString folded(const QString& text) {
    QString out;
    out.reserve(text.size() + 1);
    bool blank = true;
    for (QChar c : text.toLower()) {
        if (c.isSpace()) {
            blank = true;
            continue;
        }
        if (blank) {
            out += kWordMark;
            blank = false;
        }
        out += c == QChar(0x451) ? QChar(0x435) : c;
    }
    return out;
}

bool hasLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

struct Entry {
    QString shown;
    QString key;
    QString number;
    QString code;
};

// While the list shows it holds the pointer's grab, so a press anywhere goes
// to it first. Qt closes the list then, but hands the press on only where the
// platform says so, and X11's does not: a click on "Отправить" or in the
// message only closed the list, and the next keys still went to the number.
// Here the press closes the list and goes on to the widget under the pointer,
// through its window, as if the list had never been there.
class PressThrough final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress &&
            event->type() != QEvent::MouseButtonDblClick) {
            return false;
        }
        auto* list = static_cast<QWidget*>(watched);
        const auto* press = static_cast<QMouseEvent*>(event);
        const QPointF global = press->globalPosition();
        if (list->rect().contains(list->mapFromGlobal(global).toPoint())) {
            return false;  // a pick in the list
        }
        list->hide();
        QWidget* under = QApplication::widgetAt(global.toPoint());
        QWindow* window = under != nullptr ? under->window()->windowHandle() : nullptr;
        QWidget* modal = QApplication::activeModalWidget();
        if (window == nullptr || (modal != nullptr && !modal->isAncestorOf(under))) {
            return true;
        }
        const QPointF local = window->mapFromGlobal(global);
        QMouseEvent replay(QEvent::MouseButtonPress, local, local, global, press->button(),
                           press->buttons(), press->modifiers(), press->pointingDevice());
        QCoreApplication::sendEvent(window, &replay);
        return true;
    }
};

}  // namespace

// A flat list read by the completer; built whole, as the numbers change only
// after a recorded send or a change of the address book.
class CompletionModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(std::vector<Entry> entries) {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) {
            return {};
        }
        const Entry& entry = m_entries[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return entry.shown;
            case kKeyRole:
                return entry.key;
            case kNumberRole:
                return entry.number;
            case kCodeRole:
                return entry.code;
            default:
                return {};
        }
    }

private:
    std::vector<Entry> m_entries;
};

NumberCompleter::NumberCompleter(QObject* parent)
    : QCompleter(parent), m_model(new CompletionModel(this)) {
    setModel(m_model);
    setCompletionMode(QCompleter::PopupCompletion);
    setModelSorting(QCompleter::UnsortedModel);  // keeps the newest first
    setCaseSensitivity(Qt::CaseSensitive);       // the keys and the typed text are folded
    setFilterMode(Qt::MatchContains);
    setCompletionRole(kKeyRole);
    // A large address book puts thousands of rows in the list: one row's
    // height for all of them, rather than a size asked of each.
    auto* list = new QListView;
    list->setUniformItemSizes(true);
    setPopup(list);
    // Ours hands a press outside the list on everywhere, so Qt's own, where
    // the platform has one, must not hand it on a second time.
    list->setAttribute(Qt::WA_NoMouseReplay);
    list->installEventFilter(new PressThrough(this));
}

void NumberCompleter::setNumbers(const QStringList& numbers) {
    m_numbers = numbers;
    rebuild();
}

QStringList NumberCompleter::numbers() const {
    return m_numbers;
}

void NumberCompleter::setContacts(std::vector<OfferedContact> contacts) {
    m_contacts = std::move(contacts);
    rebuild();
}

void NumberCompleter::rebuild() {
    const auto shown = [](const QString& number, const QString& code, const QString& name) {
        QString text = code.isEmpty() ? number : code + QLatin1Char(' ') + number;
        if (!name.isEmpty()) {
            text += QStringLiteral("  ") + name;
        }
        return text;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(m_numbers.size()) + m_contacts.size());
    std::vector<bool> shownWithNumber(m_contacts.size(), false);
    // A history number names no code (a chosen code's numbers are offered as
    // six digits), so only a contact without one is the same entry.
    QHash<QString, std::size_t> withoutCode;
    for (std::size_t i = m_contacts.size(); i-- > 0;) {
        if (m_contacts[i].code.isEmpty()) {
            withoutCode.insert(m_contacts[i].number, i);
        }
    }
    for (const QString& number : m_numbers) {
        // The history's number keeps its place, named by its contact.
        QString name;
        const auto found = withoutCode.constFind(number);
        if (found != withoutCode.constEnd()) {
            name = m_contacts[*found].name;
            shownWithNumber[*found] = true;
        }
        entries.push_back(
            {shown(number, {}, name), kNumberMark + number + folded(name), number, {}});
    }
    for (std::size_t i = 0; i < m_contacts.size(); ++i) {
        if (shownWithNumber[i]) {
            continue;
        }
        const OfferedContact& contact = m_contacts[i];
        entries.push_back({shown(contact.number, contact.code, contact.name),
                           kNumberMark + contact.number + folded(contact.name), contact.number,
                           contact.code});
    }
    m_model->setEntries(std::move(entries));
}

QStringList NumberCompleter::entries() const {
    QStringList shown;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        shown.append(m_model->index(row).data(Qt::DisplayRole).toString());
    }
    return shown;
}

QString NumberCompleter::codeOf(const QModelIndex& index) {
    return index.data(kCodeRole).toString();
}

QStringList NumberCompleter::splitPath(const QString& path) const {
    if (hasLetter(path)) {
        return {folded(path)};
    }
    if (path.size() >= static_cast<qsizetype>(kNumberLength)) {
        // No key holds a line break, so nothing matches.
        return {QStringLiteral("\n")};
    }
    return {kNumberMark + path};
}

QString NumberCompleter::pathFromIndex(const QModelIndex& index) const {
    return index.data(kNumberRole).toString();
}

}  // namespace textrel::ui
