#include "core/history_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>

#include "core/atomic_file.h"
#include "core/length_prefixed.h"

namespace textrel {

namespace {

constexpr std::size_t kFileSize = kHistoryRecordCount * kHistoryRecordSize;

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

// The fields of one record, in place in the file's bytes.
template <typename Char>
struct RecordView {
    Char* bytes;

    std::span<Char> prefix() const { return {bytes + kPrefixOffset, kPrefixSize}; }
    std::span<Char> number() const { return {bytes + kNumberOffset, kNumberSize}; }
    // Slots are counted from 0 here.
    std::span<Char> message(std::size_t slot) const {
        return {bytes + kMessagesOffset + slot * kMessageSize, kMessageSize};
    }
    std::span<Char> date(std::size_t slot) const {
        return {bytes + kDatesOffset + slot * kDateTimeSize, kDateTimeSize};
    }
    std::span<Char> time(std::size_t slot) const {
        return {bytes + kTimesOffset + slot * kDateTimeSize, kDateTimeSize};
    }
};

RecordView<char> recordAt(char* file, std::size_t k) {
    return {file + k * kHistoryRecordSize};
}

struct Message {
    std::string_view prefix, number, text, date, time;
};

// Writes into the record's first free slot; false when every slot is taken.
bool storeInFreeSlot(RecordView<char> record, const Message& message) {
    for (std::size_t slot = 0; slot < kHistorySlotCount; ++slot) {
        if (isEmptyLengthPrefixed(record.message(slot))) {
            writeLengthPrefixed(record.message(slot), message.text);
            writeLengthPrefixed(record.date(slot), message.date);
            writeLengthPrefixed(record.time(slot), message.time);
            return true;
        }
    }
    return false;
}

// Every record of the number takes the message into a free slot; when none
// has, the first free record becomes the number's new record. With all
// records in use the message is dropped.
void storeMessage(char* file, const Message& message) {
    bool stored = false;
    for (std::size_t k = 0; k < kHistoryRecordCount; ++k) {
        const RecordView<char> record = recordAt(file, k);
        if (!isEmptyLengthPrefixed(record.number())) {
            if (viewLengthPrefixed(record.number()) == message.number &&
                storeInFreeSlot(record, message)) {
                stored = true;
            }
        } else if (!message.number.empty() && !stored) {
            writeLengthPrefixed(record.prefix(), message.prefix);
            writeLengthPrefixed(record.number(), message.number);
            storeInFreeSlot(record, message);
            return;
        }
    }
}

// Serialises the read, change and write of concurrent writers, also across
// processes. The lock is on a file beside the history because the history
// itself is replaced by a rename, and a writer waiting on the old file would
// read the history without the message written meanwhile.
FileDescriptor lockHistory(const std::filesystem::path& path) {
    std::filesystem::path lockPath = path;
    lockPath += ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!lock && errno == EACCES) {
        // Another user's lock file: a read-only descriptor locks as well.
        lock = FileDescriptor(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
    }
    if (!lock) {
        throwFileError(errno, "Cannot open the lock file", lockPath);
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throwFileError(errno, "Cannot lock", lockPath);
        }
    }
    return lock;
}

FileDescriptor openForReading(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a FIFO in the file's place from hanging the open.
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

// A partial record at the end counts as not read.
void clearAfterWholeRecords(char* file, std::size_t bytesRead) {
    const std::size_t whole = bytesRead / kHistoryRecordSize * kHistoryRecordSize;
    std::memset(file + whole, 0, kFileSize - whole);
}

ssize_t preadFully(int fd, char* buffer, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? -1 : static_cast<ssize_t>(done);
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// The record is fresh, so empty fields, most of a history, are left alone.
void assignIfSet(std::string& text, std::span<const char> field) {
    if (!isEmptyLengthPrefixed(field)) {
        text = viewLengthPrefixed(field);
    }
}

void decodeInto(HistoryRecord& record, const char* bytes) {
    const RecordView<const char> view{bytes};
    assignIfSet(record.prefix, view.prefix());
    assignIfSet(record.number, view.number());
    for (std::size_t slot = 0; slot < kHistorySlotCount; ++slot) {
        HistorySlot& entry = record.entries[slot];
        assignIfSet(entry.message, view.message(slot));
        assignIfSet(entry.date, view.date(slot));
        assignIfSet(entry.time, view.time(slot));
    }
}

// After a read error the records are read one by one from the first one not
// yet read, so that a bad record costs only itself.
void decodeRecordByRecord(int fd, std::vector<HistoryRecord>& records, std::size_t first,
                          char* buffer) {
    for (std::size_t k = first; k < kHistoryRecordCount; ++k) {
        const off_t offset = static_cast<off_t>(k * kHistoryRecordSize);
        if (preadFully(fd, buffer, kHistoryRecordSize, offset) ==
            static_cast<ssize_t>(kHistoryRecordSize)) {
            decodeInto(records[k], buffer);
        }
    }
}

}  // namespace

HistoryFile::HistoryFile(std::filesystem::path path) : m_path(std::move(path)) {}

void HistoryFile::Append(std::string_view prefix, std::string_view number, std::string_view message,
                         std::string_view date, std::string_view time) {
    const FileDescriptor lock = lockHistory(m_path);

    const auto file = std::make_unique_for_overwrite<char[]>(kFileSize);
    mode_t mode = 0666;
    FileModeRule modeRule = FileModeRule::LessUmask;
    if (const FileDescriptor in = openForReading(m_path)) {
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) {
            throwFileError(errno, "Cannot read", m_path);
        }
        // The history is replaced, not written in place, so the old file's
        // write right has to be asked for: a write-protected history stays.
        if (::faccessat(AT_FDCWD, m_path.c_str(), W_OK, AT_EACCESS) != 0) {
            throwFileError(errno, "Cannot write", m_path);
        }
        mode = st.st_mode & 07777;
        modeRule = FileModeRule::Exact;
        const ssize_t got = readFully(in.get(), file.get(), kFileSize);
        // Writing back only what was read would drop the records after a bad
        // sector, so a read error fails the whole call.
        if (got < 0) {
            throwFileError(errno, "Cannot read", m_path);
        }
        clearAfterWholeRecords(file.get(), static_cast<std::size_t>(got));
    } else if (errno == ENOENT) {
        std::memset(file.get(), 0, kFileSize);
    } else {
        throwFileError(errno, "Cannot open", m_path);
    }

    storeMessage(file.get(), Message{prefix, number, message, date, time});
    replaceFile(m_path, std::string_view(file.get(), kFileSize), mode, modeRule);
}

std::vector<HistoryRecord> HistoryFile::Load() const {
    std::vector<HistoryRecord> records(kHistoryRecordCount);
    const FileDescriptor in = openForReading(m_path);
    if (!in) {
        return records;
    }
    const auto file = std::make_unique_for_overwrite<char[]>(kFileSize);
    const ssize_t got = readFully(in.get(), file.get(), kFileSize);
    if (got < 0) {
        decodeRecordByRecord(in.get(), records, 0, file.get());
        return records;
    }
    const std::size_t whole = static_cast<std::size_t>(got) / kHistoryRecordSize;
    for (std::size_t k = 0; k < whole; ++k) {
        decodeInto(records[k], file.get() + k * kHistoryRecordSize);
    }
    return records;
}

void HistoryFile::Clear() {
    // Under the lock, so that a writer in another copy of the program does
    // not bring the old history back; deleting goes ahead without it.
    FileDescriptor lock;
    try {
        lock = lockHistory(m_path);
    } catch (const std::system_error&) {
    }
    ::unlink(m_path.c_str());
}

}  // namespace textrel
