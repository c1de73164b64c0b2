#include "core/files/history_view.h"

#include <algorithm>

#include "core/text/ascii.h"
#include "core/text/cp1251.h"
#include "core/text/shown_text.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

constexpr std::string_view kSeparator = "==================";

// Appends the text, with what could steer a terminal escaped when asked; a
// tab and a line break only lay the text out.
void appendText(std::string& utf8, std::string_view cp1251, Controls controls) {
    // Windows-1251 has no C1 controls: only C0 and DEL are ever escaped, and
    // most texts have none.
    const auto escaped = [](char c) { return ascii::isControl(c) && c != '\t' && c != '\n'; };
    if (controls == Controls::AsTheyAre || std::none_of(cp1251.begin(), cp1251.end(), escaped)) {
        appendCp1251AsUtf8(utf8, cp1251);
        return;
    }
    std::string text;
    appendCp1251AsUtf8(text, cp1251);
    appendEscaped(utf8, text, {.listing = true});
}

}  // namespace

bool isListed(const HistoryRecord& record) {
    return !record.number().empty();
}

std::vector<std::size_t> listedRecords(const std::vector<HistoryRecord>& records) {
    std::vector<std::size_t> listed;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (isListed(records[k])) {
            listed.push_back(k);
        }
    }
    return listed;
}

std::string listEntry(const HistoryRecord& record) {
    std::string entry(record.prefix());
    entry += ' ';
    entry += record.number();
    return entry;
}

std::vector<ShownEntry> shownEntries(const HistoryRecord& record, std::size_t held) {
    std::vector<ShownEntry> shown;
    for (std::size_t i = 0; i < kHistorySlotCount; ++i) {
        const HistoryEntry entry = record.entry(i);
        if (!entry.date.empty()) {
            shown.push_back({i + 1, entry});
        } else if (!entry.message.empty() && !holdsDateField(i, held)) {
            shown.push_back({i + 1, entry, true});
        }
    }
    return shown;
}

void appendEntryLines(std::string& utf8, const ShownEntry& shown, Controls controls) {
    const HistoryEntry& entry = shown.entry;
    std::string date;
    if (shown.dateLost) {
        date = _("дата неизвестна");
    } else {
        appendText(date, entry.date, controls);
    }
    std::string time;
    appendText(time, entry.time, controls);
    // TRANSLATORS: the first line of a message in the history: its date and time.
    utf8 += fill(_("Дата:%1 Время:%2"), {date, time});
    utf8 += '\n';
    // A line break as the reader's: CR LF and a lone CR as '\n'.
    std::string_view message = entry.message;
    std::string lines;
    lines.reserve(message.size());
    for (std::size_t k = 0; k < message.size(); ++k) {
        if (message[k] != '\r') {
            lines += message[k];
        } else if (k + 1 == message.size() || message[k + 1] != '\n') {
            lines += '\n';
        }
    }
    appendText(utf8, lines, controls);
    utf8 += '\n';
    utf8 += kSeparator;
    utf8 += '\n';
}

}  // namespace textrel
