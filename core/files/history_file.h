#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/files/data_paths.h"
#include "core/system/pause.h"

namespace textrel {

inline constexpr std::size_t kHistoryRecordCount = 100;
inline constexpr std::size_t kHistoryRecordSize = 7162;
inline constexpr std::size_t kHistorySlotCount = 50;

// A message in one slot of a record; the views point into the record.
struct HistoryEntry {
    std::string_view message;  // as typed, line breaks as CR LF
    std::string_view date;
    std::string_view time;
};

// One subscriber's record, kept as its 7162 bytes in the file: length-prefixed
// Windows-1251 texts. An empty number marks a free record, an empty message a
// free slot; a new record is all zeros, so free.
class HistoryRecord {
public:
    // What only the history file can make: a record whose bytes are left as
    // they are, for a read that overwrites all of them.
    class Unfilled {
        Unfilled() = default;
        friend class HistoryFile;
    };

    HistoryRecord() : m_bytes{} {}
    // The bytes are not zeroed: every one must be written before it is read.
    explicit HistoryRecord(Unfilled) {}

    std::string_view prefix() const;
    std::string_view number() const;
    // Slot 1 to 50 of the record is entry(0) to entry(49).
    HistoryEntry entry(std::size_t index) const;
    // All fifty, in slot order.
    std::array<HistoryEntry, kHistorySlotCount> entries() const;

    // Makes the record the number's, with every slot free, whatever it held
    // before; both texts are cut to their capacity.
    void open(std::string_view prefix, std::string_view number);
    // Stores the message in the first free slot, the texts cut to their
    // capacity; false when every slot is taken.
    bool store(std::string_view message, std::string_view date, std::string_view time);

    std::span<const char, kHistoryRecordSize> bytes() const { return m_bytes; }
    std::span<char, kHistoryRecordSize> bytes() { return m_bytes; }

private:
    std::array<char, kHistoryRecordSize> m_bytes;
};

// Records are read from and written to the file as they lie in memory.
static_assert(sizeof(HistoryRecord) == kHistoryRecordSize);
static_assert(std::is_trivially_copyable_v<HistoryRecord>);

// The records as read, and how many bytes of each the file held: all 7162,
// fewer for the record the file's end cuts (its texts kept as far as they
// are whole), 0 past the end or where a read failed.
struct HistoryRead {
    std::vector<HistoryRecord> records = std::vector<HistoryRecord>(kHistoryRecordCount);
    std::vector<std::size_t> held = std::vector<std::size_t>(kHistoryRecordCount);
};

// Whether a record of which the file held `held` bytes has the date field of
// slot index (0 to 49) whole; one that the file's end cut is lost.
bool holdsDateField(std::size_t index, std::size_t held);

// How long a change of the history waits for another copy of the program to
// let go of the file.
inline constexpr std::chrono::milliseconds kHistoryLockWait{10'000};

// The history file: 100 fixed-size records, rewritten whole on every change.
class HistoryFile {
public:
    // The lock is waited for through `pause` (it must outlive the file), so
    // that the windows keep their events flowing meanwhile; without one the
    // waits sleep.
    explicit HistoryFile(std::filesystem::path path = DataPaths().history,
                         std::chrono::milliseconds lockWait = kHistoryLockWait,
                         Pause* pause = nullptr);

    const std::filesystem::path& path() const { return m_path; }
    // For a file made before its window's waiter: the lock's pauses go
    // through `pause` from now on.
    void waitThrough(Pause* pause) { m_pause = pause; }

    // Records one message under the subscriber, the prefix and the number
    // together (a record of the same number under another prefix is another
    // subscriber's): true when it was stored, false when the history had no
    // room for it (every record in use by other subscribers, or an empty
    // number), the file then rewritten as it was. Throws
    // FileError when the file cannot be read, written or replaced, or another
    // process holds the lock for longer than the lock wait (or until the
    // pause gives the wait up); the old file then stays as it was. A new
    // history is made 0600, an old one keeps its owner, group and mode. A
    // history that is a symbolic link stays a link: the file it leads to is
    // replaced, by DataPlace's rule (the user's links, to a regular file; a
    // history or lock of another user's throws UntrustedFileError). Copies of
    // the program running at once take turns by lockBeside() that file. A cut
    // last record keeps every text that is there whole: its whole fields, and
    // the cut one when its length byte and that many characters are there.
    bool Append(std::string_view prefix, std::string_view number, std::string_view message,
                std::string_view date, std::string_view time);

    // Always 100 records. A missing file gives empty ones; so does one that
    // cannot be read (see read()). The file is only read, so a history without
    // the write right still loads.
    std::vector<HistoryRecord> Load() const;
    // The same, with how much of each record the file held.
    HistoryRead LoadHeld() const;

    // The same, but a history that is there and cannot be read throws
    // FileError: no right to it or its folder, or a folder, FIFO or device in
    // its place. A missing file is an empty history. Never blocks on a FIFO.
    // A read error part-way costs only the records it hits. The file is found
    // by DataPlace's rule; what it refuses throws UntrustedFileError.
    std::vector<HistoryRecord> read() const;
    // The same, with how much of each record the file held.
    HistoryRead readHeld() const;

    // The same records, read one at a time into one buffer and handed to
    // visit(index, record) in file order, for a reader that looks at each
    // once: the 100 records are never held at once. Throws as read() does,
    // before the first visit. `held` is as in HistoryRead.
    void readEach(const std::function<void(std::size_t index, const HistoryRecord& record,
                                           std::size_t held)>& visit) const;

    // Throws UntrustedFileError when DataPlace's rule refuses the history or
    // its lock; a send asks before its post. Other faults are left to
    // Append().
    void requireTrusted() const;

    // Deletes the file, for a link the file it leads to; the user's link to
    // what is no regular file is deleted itself. A failure to delete is
    // ignored; a history the rule refuses is left as it is and throws
    // UntrustedFileError.
    void Clear();

private:
    static std::vector<HistoryRecord> unfilledRecords();

    std::filesystem::path m_path;
    std::chrono::milliseconds m_lockWait;
    Pause* m_pause;
};

}  // namespace textrel
