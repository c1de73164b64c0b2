#pragma once

// The history as it is read: which records are listed, which of their slots
// are shown, and the lines of an entry. The history window and
// `textrel-send history` show the same.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/history_file.h"

namespace textrel {

// Whether a record is listed: every one with a number, also after a free one.
bool isListed(const HistoryRecord& record);

// The records listed, in file order.
std::vector<std::size_t> listedRecords(const std::vector<HistoryRecord>& records);

// A record's list entry, "0543 123456": the prefix, a space and the number,
// in Windows-1251.
std::string listEntry(const HistoryRecord& record);

struct ShownEntry {
    std::size_t slot = 0;  // 1 to 50
    HistoryEntry entry;
    bool dateLost = false;  // the file's end cut the record before the date came
};

// The slots shown for a record of which the file held `held` bytes (as in
// HistoryRead): those with a date, and those whose message is there but whose
// date the file's end cut off, in slot order. A message with an empty date in
// a whole record stays unshown.
std::vector<ShownEntry> shownEntries(const HistoryRecord& record,
                                     std::size_t held = kHistoryRecordSize);

// How an entry's control characters are written: as they are (a window shows
// them as it can), or, for a terminal, as "\x1b" (a tab and a line break stay).
enum class Controls { AsTheyAre, Escaped };

// Appends the three lines of an entry to `utf8`, each ending in '\n': "Дата:",
// the date ("дата неизвестна" when it was lost), " Время:" and the time; the
// message, its line breaks (CR LF or a lone CR) as '\n'; eighteen "=".
void appendEntryLines(std::string& utf8, const ShownEntry& shown, Controls controls);

}  // namespace textrel
