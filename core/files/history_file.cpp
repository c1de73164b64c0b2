#include "core/files/history_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <span>
#include <thread>

#include "core/files/atomic_file.h"
#include "core/files/length_prefixed.h"

namespace textrel {

namespace {

constexpr std::size_t kPrefixOffset = 0;
constexpr std::size_t kPrefixSize = 5;
constexpr std::size_t kNumberOffset = 5;
constexpr std::size_t kNumberSize = 7;
constexpr std::size_t kMessagesOffset = 12;
constexpr std::size_t kMessageSize = 121;
constexpr std::size_t kDatesOffset = 6062;
constexpr std::size_t kTimesOffset = 6612;
constexpr std::size_t kDateTimeSize = 11;

static_assert(kMessagesOffset == kNumberOffset + kNumberSize);
static_assert(kDatesOffset == kMessagesOffset + kHistorySlotCount * kMessageSize);
static_assert(kTimesOffset == kDatesOffset + kHistorySlotCount * kDateTimeSize);
static_assert(kHistoryRecordSize == kTimesOffset + kHistorySlotCount * kDateTimeSize);

std::span<char> field(std::span<char, kHistoryRecordSize> bytes, std::size_t offset,
                      std::size_t size) {
    return bytes.subspan(offset, size);
}
std::span<const char> field(std::span<const char, kHistoryRecordSize> bytes, std::size_t offset,
                            std::size_t size) {
    return bytes.subspan(offset, size);
}

std::size_t messageOffset(std::size_t index) {
    return kMessagesOffset + index * kMessageSize;
}
std::size_t dateOffset(std::size_t index) {
    return kDatesOffset + index * kDateTimeSize;
}
std::size_t timeOffset(std::size_t index) {
    return kTimesOffset + index * kDateTimeSize;
}

struct Message {
    std::string_view prefix, number, text, date, time;
};

// Every record of the number takes the message into a free slot; when none
// has, the first free record becomes the number's new record. With all
// records in use the message is dropped. True when it was stored.
bool storeMessage(std::vector<HistoryRecord>& records, const Message& message) {
    bool stored = false;
    for (HistoryRecord& record : records) {
        if (!record.number().empty()) {
            if (record.number() == message.number &&
                record.store(message.text, message.date, message.time)) {
                stored = true;
            }
        } else if (!message.number.empty() && !stored) {
            record.open(message.prefix, message.number);
            return record.store(message.text, message.date, message.time);
        }
    }
    return stored;
}

// The vector's array of records as bytes, which are the file's bytes in the
// same order, a record being exactly its 7162 bytes: one read, one write. A
// pointer from one record's bytes() may not go past that record.
std::span<std::byte> storageOf(std::vector<HistoryRecord>& records) {
    return std::as_writable_bytes(std::span(records));
}

// Tries without blocking, with growing pauses, so that a process that keeps
// the lock (a hung copy of the program, or anyone else who can open the lock
// file) holds up a send only until the wait is over, not for good.
void waitForLock(int fd, const std::filesystem::path& lockPath, std::chrono::milliseconds wait) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause = 1ms;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            throwFileError(errno, "Не удалось заблокировать файл", lockPath);
        }
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= 0ms) {
            throwFileError(EWOULDBLOCK, "Не удалось дождаться блокировки файла", lockPath);
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, left));
        pause = std::min(pause * 2, std::chrono::milliseconds(50ms));
    }
}

// Serialises the read, change and write of concurrent writers, also across
// processes. The lock is on a file beside the history because the history
// itself is replaced by a rename, and a writer waiting on the old file would
// read the history without the message written meanwhile. A lock on the
// folder would leave nothing behind, but flock() on a folder opened read-only
// fails on NFS, where home folders often lie.
FileDescriptor lockHistory(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    std::filesystem::path lockPath = path;
    lockPath += ".lock";
    // The user's own: whoever can open the lock file can hold it.
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!lock && errno == EEXIST) {
        lock = FileDescriptor(::open(lockPath.c_str(), O_RDWR | O_CLOEXEC));
        if (!lock && errno == EACCES) {
            // Another user's lock file: a read-only descriptor locks as well.
            lock = FileDescriptor(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
        }
        if (!lock) {
            throwFileError(errno, "Не удалось открыть файл блокировки", lockPath);
        }
        // Older lock files took the history's mode, often 0644.
        struct stat st {};
        if (::fstat(lock.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0077) != 0) {
            ::fchmod(lock.get(), st.st_mode & 0700);
        }
    } else if (!lock) {
        // Such as a folder without the write right: EACCES, the real cause.
        throwFileError(errno, "Не удалось создать файл блокировки", lockPath);
    }
    waitForLock(lock.get(), lockPath, wait);
    return lock;
}

FileDescriptor openForReading(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a FIFO in the file's place from hanging the open.
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

// A partial record at the end counts as not read.
void clearAfterWholeRecords(std::vector<HistoryRecord>& records, std::size_t bytesRead) {
    for (std::size_t k = bytesRead / kHistoryRecordSize; k < records.size(); ++k) {
        records[k] = HistoryRecord();
    }
}

// After a read error the records are read one by one, so that a bad record
// costs only itself.
void readRecordByRecord(int fd, std::vector<HistoryRecord>& records) {
    HistoryRecord record;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const off_t offset = static_cast<off_t>(k * kHistoryRecordSize);
        const bool whole = readFullyAt(fd, std::as_writable_bytes(record.bytes()), offset) ==
                           static_cast<ssize_t>(kHistoryRecordSize);
        records[k] = whole ? record : HistoryRecord();
    }
}

}  // namespace

std::string_view HistoryRecord::prefix() const {
    return viewLengthPrefixed(field(bytes(), kPrefixOffset, kPrefixSize));
}

std::string_view HistoryRecord::number() const {
    return viewLengthPrefixed(field(bytes(), kNumberOffset, kNumberSize));
}

HistoryEntry HistoryRecord::entry(std::size_t index) const {
    return {viewLengthPrefixed(field(bytes(), messageOffset(index), kMessageSize)),
            viewLengthPrefixed(field(bytes(), dateOffset(index), kDateTimeSize)),
            viewLengthPrefixed(field(bytes(), timeOffset(index), kDateTimeSize))};
}

std::array<HistoryEntry, kHistorySlotCount> HistoryRecord::entries() const {
    std::array<HistoryEntry, kHistorySlotCount> all;
    for (std::size_t index = 0; index < kHistorySlotCount; ++index) {
        all[index] = entry(index);
    }
    return all;
}

void HistoryRecord::open(std::string_view prefix, std::string_view number) {
    // A free record may still hold the slots of another tool or of a fault;
    // kept, they would become the new subscriber's, and fill its slots.
    m_bytes.fill('\0');
    writeLengthPrefixed(field(bytes(), kPrefixOffset, kPrefixSize), prefix);
    writeLengthPrefixed(field(bytes(), kNumberOffset, kNumberSize), number);
}

bool HistoryRecord::store(std::string_view message, std::string_view date, std::string_view time) {
    for (std::size_t index = 0; index < kHistorySlotCount; ++index) {
        if (isEmptyLengthPrefixed(field(bytes(), messageOffset(index), kMessageSize))) {
            writeLengthPrefixed(field(bytes(), messageOffset(index), kMessageSize), message);
            writeLengthPrefixed(field(bytes(), dateOffset(index), kDateTimeSize), date);
            writeLengthPrefixed(field(bytes(), timeOffset(index), kDateTimeSize), time);
            return true;
        }
    }
    return false;
}

HistoryFile::HistoryFile(std::filesystem::path path, std::chrono::milliseconds lockWait)
    : m_path(std::move(path)), m_lockWait(lockWait) {}

bool HistoryFile::Append(std::string_view prefix, std::string_view number, std::string_view message,
                         std::string_view date, std::string_view time) {
    // A history that is a link stays one: the file it leads to is locked,
    // read and replaced, and the lock lies beside that file, so that two
    // links to one history share it.
    const std::filesystem::path file = followLinks(m_path);
    const FileDescriptor lock = lockHistory(file, m_lockWait);

    std::vector<HistoryRecord> records(kHistoryRecordCount);
    // Whom the user writes to, and what, is the user's alone.
    mode_t mode = 0600;
    FileModeRule modeRule = FileModeRule::LessUmask;
    if (const FileDescriptor in = openForReading(file)) {
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) {
            throwFileError(errno, "Не удалось прочитать файл", file);
        }
        // The history is replaced, not written in place, so the old file's
        // write right has to be asked for: a write-protected history stays.
        if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
            throwFileError(errno, "Не удалось записать файл", file);
        }
        mode = st.st_mode & 07777;
        modeRule = FileModeRule::Exact;
        const ssize_t got = readFully(in.get(), storageOf(records));
        // Writing back only what was read would drop the records after a bad
        // sector, so a read error fails the whole call.
        if (got < 0) {
            throwFileError(errno, "Не удалось прочитать файл", file);
        }
        clearAfterWholeRecords(records, static_cast<std::size_t>(got));
    } else if (errno != ENOENT) {
        throwFileError(errno, "Не удалось открыть файл", file);
    }

    const bool stored = storeMessage(records, Message{prefix, number, message, date, time});
    replaceFileUnderLock(file, std::as_bytes(std::span(records)), mode, modeRule);
    return stored;
}

std::vector<HistoryRecord> HistoryFile::Load() const {
    try {
        return read();
    } catch (const FileError&) {
        return std::vector<HistoryRecord>(kHistoryRecordCount);
    }
}

namespace {

// The history opened for reading; an empty descriptor when there is none yet.
FileDescriptor openHistory(const std::filesystem::path& path) {
    FileDescriptor in = openForReading(path);
    if (!in) {
        if (errno == ENOENT) {
            return in;  // no history yet
        }
        throwFileError(errno, "Не удалось открыть файл", path);
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        throwFileError(errno, "Не удалось прочитать файл", path);
    }
    if (S_ISDIR(st.st_mode)) {
        throwFileError(EISDIR, "Не удалось прочитать файл", path);
    }
    if (!S_ISREG(st.st_mode)) {
        // A FIFO would block the reading, a device give what it likes.
        throw FileError(EINVAL,
                        "Не удалось прочитать файл «" + path.string() + "»: это не обычный файл");
    }
    return in;
}

}  // namespace

std::vector<HistoryRecord> HistoryFile::read() const {
    std::vector<HistoryRecord> records(kHistoryRecordCount);
    const FileDescriptor in = openHistory(m_path);
    if (!in) {
        return records;
    }
    const ssize_t got = readFully(in.get(), storageOf(records));
    if (got < 0) {
        readRecordByRecord(in.get(), records);
    } else {
        clearAfterWholeRecords(records, static_cast<std::size_t>(got));
    }
    return records;
}

void HistoryFile::readEach(
    const std::function<void(std::size_t, const HistoryRecord&)>& visit) const {
    const FileDescriptor in = openHistory(m_path);
    HistoryRecord record;
    const HistoryRecord empty;
    for (std::size_t k = 0; k < kHistoryRecordCount; ++k) {
        // Each record at its place, so that a read error costs only the
        // records it hits; one past the end is empty.
        const off_t offset = static_cast<off_t>(k * kHistoryRecordSize);
        const bool whole = in && readFullyAt(in.get(), std::as_writable_bytes(record.bytes()),
                                             offset) == static_cast<ssize_t>(kHistoryRecordSize);
        visit(k, whole ? record : empty);
    }
}

void HistoryFile::Clear() {
    // Under the lock, so that a writer in another copy of the program does
    // not bring the old history back; deleting goes ahead without it.
    // A history that is a link stays one: the file it leads to goes.
    std::filesystem::path file = m_path;
    FileDescriptor lock;
    try {
        file = followLinks(m_path);
        lock = lockHistory(file, m_lockWait);
    } catch (const std::system_error&) {
    }
    ::unlink(file.c_str());
}

}  // namespace textrel
