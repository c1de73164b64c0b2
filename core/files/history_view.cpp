#include "core/files/history_view.h"

#include "core/text/cp1251.h"

namespace textrel {
namespace {

constexpr std::string_view kDateLabel = "Дата:";
constexpr std::string_view kTimeLabel = " Время:";
constexpr std::string_view kSeparator = "==================";

// What a terminal could take for a command; a tab and a line break only lay
// the text out.
bool steersTerminal(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && c != '\t' && c != '\n') || b == 0x7F;
}

// Appends the text, with what could steer a terminal escaped when asked.
void appendText(std::string& utf8, std::string_view cp1251, Controls controls) {
    static constexpr char kHex[] = "0123456789abcdef";
    while (!cp1251.empty()) {
        std::size_t plain = 0;
        if (controls == Controls::Escaped) {
            while (plain < cp1251.size() && !steersTerminal(cp1251[plain])) {
                ++plain;
            }
        } else {
            plain = cp1251.size();
        }
        appendCp1251AsUtf8(utf8, cp1251.substr(0, plain));
        if (plain < cp1251.size()) {
            const auto b = static_cast<unsigned char>(cp1251[plain]);
            utf8 += "\\x";
            utf8 += kHex[b >> 4];
            utf8 += kHex[b & 15];
            ++plain;
        }
        cp1251.remove_prefix(plain);
    }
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

std::vector<ShownEntry> shownEntries(const HistoryRecord& record) {
    std::vector<ShownEntry> shown;
    for (std::size_t i = 0; i < kHistorySlotCount; ++i) {
        const HistoryEntry entry = record.entry(i);
        if (!entry.date.empty()) {
            shown.push_back({i + 1, entry});
        }
    }
    return shown;
}

void appendEntryLines(std::string& utf8, const HistoryEntry& entry, Controls controls) {
    utf8 += kDateLabel;
    appendText(utf8, entry.date, controls);
    utf8 += kTimeLabel;
    appendText(utf8, entry.time, controls);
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
