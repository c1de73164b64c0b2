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
#include <unordered_map>

#include "core/send/send_command.h"
#include "core/text/shown_text.h"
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
constexpr int kNameRole = Qt::UserRole + 3;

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

// An entry: a history's number, a contact's offer, or both (the history's
// number named by its contact); its texts are made when asked for.
struct Entry {
    qint32 number = -1;  // among the history's
    qint32 offer = -1;   // among the row's offers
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

QString shownEntry(const QString& number, const QString& code, const QString& name) {
    QString text = code.isEmpty() ? number : code + QLatin1Char(' ') + number;
    if (!name.isEmpty()) {
        text += QStringLiteral("  ") + name;
    }
    return text;
}

// Six digits as a number, or nothing for a text that is not.
std::optional<std::uint32_t> sixDigits(QStringView text) {
    if (text.size() != static_cast<qsizetype>(kNumberLength)) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c.unicode() - '0');
    }
    return value;
}

}  // namespace

OfferedContacts::OfferedContacts(std::shared_ptr<const ContactList> contacts)
    : m_contacts(std::move(contacts)), m_offers(operators().size()) {
    const ContactList& list = *m_contacts;
    m_foldedAt.reserve(list.size() + 1);
    for (std::size_t k = 0; k < list.size(); ++k) {
        m_foldedAt.push_back(static_cast<std::uint32_t>(m_folded.size()));
        bool folded = false;
        for (const ContactList::Number& n : list.numbers(k)) {
            const Recipient recipient = list.recipient(n);
            if (!recipient.sendable || recipient.gateway.index() >= m_offers.size()) {
                continue;
            }
            if (!folded) {
                fold(fromUtf8(shownName(list.name(k))));
                folded = true;
            }
            m_offers[recipient.gateway.index()].push_back(
                {static_cast<std::uint32_t>(k),
                 static_cast<std::uint32_t>(std::stoul(recipient.number)),
                 recipient.code.empty() ? std::uint16_t{0} : codeOf(fromUtf8(recipient.code))});
        }
    }
    m_foldedAt.push_back(static_cast<std::uint32_t>(m_folded.size()));
}

OfferedContacts::OfferedContacts(const std::vector<OfferedContact>& contacts, std::size_t row)
    : m_offers(row + 1) {
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        const std::optional<std::uint32_t> number = sixDigits(contacts[k].number);
        m_foldedAt.push_back(static_cast<std::uint32_t>(m_folded.size()));
        m_names.push_back(contacts[k].name);
        fold(contacts[k].name);
        if (number) {
            m_offers[row].push_back(
                {static_cast<std::uint32_t>(k), *number,
                 contacts[k].code.isEmpty() ? std::uint16_t{0} : codeOf(contacts[k].code)});
        }
    }
    m_foldedAt.push_back(static_cast<std::uint32_t>(m_folded.size()));
}

std::uint16_t OfferedContacts::codeOf(const QString& code) {
    const auto it = std::find(m_codes.begin(), m_codes.end(), code);
    if (it != m_codes.end()) {
        return static_cast<std::uint16_t>(it - m_codes.begin() + 1);
    }
    m_codes.push_back(code);
    return static_cast<std::uint16_t>(m_codes.size());
}

void OfferedContacts::fold(const QString& name) {
    m_folded += folded(name);
}

const std::vector<OfferedContacts::Offer>& OfferedContacts::of(std::size_t row) const {
    static const std::vector<Offer> kNone;
    return row < m_offers.size() ? m_offers[row] : kNone;
}

QString OfferedContacts::name(const Offer& offer) const {
    if (m_contacts) {
        return fromUtf8(shownName(m_contacts->name(offer.contact)));
    }
    return m_names.at(offer.contact);
}

QString OfferedContacts::number(const Offer& offer) const {
    return QStringLiteral("%1").arg(offer.number, static_cast<int>(kNumberLength), 10,
                                    QLatin1Char('0'));
}

QString OfferedContacts::code(const Offer& offer) const {
    return offer.code == 0 ? QString() : m_codes.at(offer.code - 1u);
}

QString OfferedContacts::key(const Offer& offer) const {
    const std::uint32_t from = m_foldedAt.at(offer.contact);
    const std::uint32_t to = m_foldedAt.at(offer.contact + 1);
    QString key = kNumberMark + number(offer);
    key.append(QStringView(m_folded).mid(from, static_cast<qsizetype>(to - from)));
    return key;
}

// A flat list read by the completer; built whole, as the numbers change only
// after a recorded send or a change of the address book.
class CompletionModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(QStringList numbers, SharedOffers offers, std::size_t row,
                    std::vector<Entry> entries) {
        beginResetModel();
        m_numbers = std::move(numbers);
        m_offers = std::move(offers);
        m_row = row;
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
        const OfferedContacts::Offer* offer =
            entry.offer >= 0 ? &m_offers->of(m_row)[static_cast<std::size_t>(entry.offer)]
                             : nullptr;
        const auto number = [&] {
            return entry.number >= 0 ? m_numbers.at(entry.number) : m_offers->number(*offer);
        };
        // A history's number names no code: a chosen code's numbers are
        // offered as the six digits alone.
        const auto code = [&] {
            return entry.number < 0 && offer != nullptr ? m_offers->code(*offer) : QString();
        };
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return shownEntry(number(), code(),
                                  offer != nullptr ? m_offers->name(*offer) : QString());
            case kKeyRole:
                return offer != nullptr ? m_offers->key(*offer) : kNumberMark + number();
            case kNumberRole:
                return number();
            case kCodeRole:
                return code();
            case kNameRole:
                return offer != nullptr ? m_offers->name(*offer) : QString();
            default:
                return {};
        }
    }

private:
    QStringList m_numbers;
    SharedOffers m_offers;
    std::size_t m_row = 0;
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
    setContacts(std::make_shared<const OfferedContacts>(contacts, 0), 0);
}

void NumberCompleter::setContacts(SharedOffers offers, std::size_t row) {
    m_offers = std::move(offers);
    m_row = row;
    rebuild();
}

void NumberCompleter::rebuild() {
    static const std::vector<OfferedContacts::Offer> kNone;
    const std::vector<OfferedContacts::Offer>& offers = m_offers ? m_offers->of(m_row) : kNone;
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(m_numbers.size()) + offers.size());
    // A history number names no code (a chosen code's numbers are offered as
    // six digits), so only a contact without one is the same entry. The
    // history holds a hundred numbers; a book may hold a hundred thousand.
    std::unordered_map<std::uint32_t, qint32> place;
    for (qsizetype i = 0; i < m_numbers.size(); ++i) {
        if (const std::optional<std::uint32_t> six = sixDigits(m_numbers[i])) {
            place.emplace(*six, static_cast<qint32>(i));
        }
    }
    std::vector<std::vector<qint32>> named(static_cast<std::size_t>(m_numbers.size()));
    std::vector<qint32> rest;
    rest.reserve(offers.size());
    for (std::size_t i = 0; i < offers.size(); ++i) {
        const auto found = offers[i].code == 0 ? place.find(offers[i].number) : place.end();
        if (found != place.end()) {
            named[static_cast<std::size_t>(found->second)].push_back(static_cast<qint32>(i));
        } else {
            rest.push_back(static_cast<qint32>(i));
        }
    }
    for (qsizetype n = 0; n < m_numbers.size(); ++n) {
        // The history's number keeps its place, named by its contact; two
        // people of one number are two entries there, one for each.
        const std::vector<qint32>& its = named[static_cast<std::size_t>(n)];
        if (its.empty()) {
            entries.push_back({static_cast<qint32>(n), -1});
        }
        for (const qint32 i : its) {
            entries.push_back({static_cast<qint32>(n), i});
        }
    }
    for (const qint32 i : rest) {
        entries.push_back({-1, i});
    }
    m_model->setEntries(m_numbers, m_offers, m_row, std::move(entries));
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

QString NumberCompleter::nameOf(const QModelIndex& index) {
    return index.data(kNameRole).toString();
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
