#pragma once

// The outbox on disk: "outbox.log" beside the history, an append-only
// journal of JSON lines, one event a line. Every change takes the journal's
// lock (lockBeside), reads what other programs appended since its last
// change, and appends its events in one write flushed to the disk, so that a
// killed writer leaves the journal before or after its change, at most with
// a torn last line, which the next change cuts off. Past a bound the journal
// is compacted by one atomic rewrite (replaceFileUnderLock) to what its
// unfinished messages need.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/files/data_paths.h"
#include "core/outbox/outbox_state.h"
#include "core/system/pause.h"
#include "core/system/posix_file.h"

namespace textrel {

inline constexpr std::chrono::milliseconds kOutboxLockWait{10'000};
// Far more than any unfinished outbox needs.
inline constexpr std::size_t kOutboxCompactBound = 256 * 1024;
// The most of a journal that is read: a larger one is not ours.
inline constexpr std::size_t kOutboxReadLimit = 64 * 1024 * 1024;

// The outbox beside the history.
std::filesystem::path outboxBeside(const std::filesystem::path& history);

class OutboxFile {
public:
    // The lock is waited for through `pause` (the windows' keeps their
    // events flowing), else the waits sleep.
    explicit OutboxFile(std::filesystem::path path = outboxBeside(DataPaths().history),
                        std::chrono::milliseconds lockWait = kOutboxLockWait,
                        Pause* pause = nullptr, std::size_t compactBound = kOutboxCompactBound);

    const std::filesystem::path& path() const { return m_path; }

    // The outbox as the journal holds it, read without the lock; a missing
    // journal is an empty outbox, a torn last line is left out. Throws
    // FileError (UntrustedFileError for a journal DataPlace's rule refuses),
    // OutboxCorrupt for a line that is not one of its events.
    OutboxState read() const;

    // Under the lock: the journal brought up to date (a torn last line cut
    // off), and the events `change` returns for it applied and appended in
    // one write, flushed to the disk before this returns; then compacted
    // when past the bound. Returns the state after them, valid until the
    // next change. A throw from `change` writes nothing; a write that fails
    // leaves the journal as it was and throws FileError. A new journal is
    // made 0600.
    //
    // The journal is read whole at the first change, and after another
    // program has replaced it (a compaction) or cut it short; otherwise only
    // the lines appended since this object's last change are read, so that a
    // change costs the same however long the journal is.
    const OutboxState& change(
        const std::function<std::vector<OutboxEvent>(const OutboxState&)>& change);

    // The lock that one runner at a time holds while it posts from this
    // outbox ("outbox.log.run.lock"), waited for at most `wait` through the
    // pause; throws FileError as lockBeside() does (EWOULDBLOCK: another
    // runner holds it).
    FileDescriptor lockRunner(std::chrono::milliseconds wait) const;

    // Throws UntrustedFileError when DataPlace's rule refuses the journal or
    // its locks, before anything is queued or sent.
    void requireTrusted() const;

private:
    // The journal as this object's last change left it: the file, held open
    // so that its inode cannot come to another file; how far its whole lines
    // go and how many there are; the bytes that end them, which must still
    // be there for the lines after them to be read alone; what they make.
    struct Known {
        FileDescriptor file;
        std::size_t whole = 0;
        std::size_t lines = 0;
        std::string tail;
        OutboxState state;
    };

    // Brings m_known up to the journal open in `fd`, which it then holds.
    void catchUp(FileDescriptor fd);

    std::filesystem::path m_path;
    std::chrono::milliseconds m_lockWait;
    Pause* m_pause;
    std::size_t m_compactBound;
    Known m_known;
    // The size below which no compaction is tried again, since the last one
    // tried would not have saved enough.
    std::size_t m_compactAgainAt = 0;
};

}  // namespace textrel
