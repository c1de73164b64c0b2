#include "core/files/history_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>

#include "core/files/atomic_file.h"
#include "core/files/data_file.h"
#include "core/files/length_prefixed.h"
#include "core/text/translate.h"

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

// Every record of the subscriber takes the message into a free slot; when
// none has, the first free record becomes the subscriber's new record. With
// all records in use the message is dropped. True when it was stored.
//
// A subscriber is the prefix and the number together: by the six digits
// alone, a message to 0543 654321 went into the record of 0555 654321 and
// was listed under that number, with that contact's name. A
// record already in the file is left as it is, whatever it holds.
bool storeMessage(std::vector<HistoryRecord>& records, const Message& message) {
    // The record keeps the prefix cut to its capacity, so it is compared cut.
    const std::string_view prefix = message.prefix.substr(0, kPrefixSize - 1);
    bool stored = false;
    for (HistoryRecord& record : records) {
        if (!record.number().empty()) {
            if (record.number() == message.number && record.prefix() == prefix &&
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

struct Field {
    std::size_t start;
    std::size_t size;
};

// The field that holds the record's byte at the offset: the fields lie back
// to back, prefix, number, messages, dates, times.
Field fieldAt(std::size_t offset) {
    if (offset < kNumberOffset) {
        return {kPrefixOffset, kPrefixSize};
    }
    if (offset < kMessagesOffset) {
        return {kNumberOffset, kNumberSize};
    }
    if (offset < kDatesOffset) {
        return {kMessagesOffset + (offset - kMessagesOffset) / kMessageSize * kMessageSize,
                kMessageSize};
    }
    const std::size_t base = offset < kTimesOffset ? kDatesOffset : kTimesOffset;
    return {base + (offset - base) / kDateTimeSize * kDateTimeSize, kDateTimeSize};
}

// The records after the bytes read count as free. A partial record at the
// end keeps every text that is there whole, so that the number and messages
// of a cut file stay and its place is not taken by another number: the whole
// fields, and the cut field when its length byte and that many characters
// came, the rest of its capacity zero. A cut field without its whole text is
// cleared.
void keepWholeTextsOf(HistoryRecord& record, std::size_t kept) {
    const auto bytes = record.bytes();
    std::size_t from = 0;
    if (kept > 0) {
        // The cut field's length byte is looked at only when it was read:
        // the bytes past `kept` may be anything until they are zeroed here.
        const Field cut = fieldAt(kept);
        from = cut.start;
        if (kept > cut.start) {
            const std::size_t text =
                std::min<std::size_t>(static_cast<unsigned char>(bytes[cut.start]), cut.size - 1);
            from = kept >= cut.start + 1 + text ? cut.start + 1 + text : cut.start;
        }
    }
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), '\0');
}

// How many bytes of record k the file held, `bytesRead` of it in all.
std::size_t heldOf(std::size_t k, std::size_t bytesRead) {
    const std::size_t start = k * kHistoryRecordSize;
    return bytesRead <= start ? 0 : std::min(bytesRead - start, kHistoryRecordSize);
}

void keepWholeTexts(std::vector<HistoryRecord>& records, std::size_t bytesRead) {
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (heldOf(k, bytesRead) < kHistoryRecordSize) {
            keepWholeTextsOf(records[k], heldOf(k, bytesRead));
        }
    }
}

// After a read error the records are read one by one, so that a bad record
// costs only itself.
void readRecordByRecord(int fd, HistoryRead& into) {
    for (std::size_t k = 0; k < into.records.size(); ++k) {
        const off_t offset = static_cast<off_t>(k * kHistoryRecordSize);
        HistoryRecord& record = into.records[k];
        const ssize_t got = readFullyAt(fd, std::as_writable_bytes(record.bytes()), offset);
        into.held[k] = got < 0 ? 0 : static_cast<std::size_t>(got);
        if (into.held[k] < kHistoryRecordSize) {
            keepWholeTextsOf(record, into.held[k]);
        }
    }
}

}  // namespace

bool holdsDateField(std::size_t index, std::size_t held) {
    return held >= dateOffset(index) + kDateTimeSize;
}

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

// The 100 records, their bytes left as the allocation has them.
std::vector<HistoryRecord> HistoryFile::unfilledRecords() {
    std::vector<HistoryRecord> records;
    records.reserve(kHistoryRecordCount);
    for (std::size_t k = 0; k < kHistoryRecordCount; ++k) {
        records.emplace_back(HistoryRecord::Unfilled{});
    }
    return records;
}

HistoryFile::HistoryFile(std::filesystem::path path, std::chrono::milliseconds lockWait,
                         Pause* pause)
    : m_path(std::move(path)), m_lockWait(lockWait), m_pause(pause) {}

bool HistoryFile::Append(std::string_view prefix, std::string_view number, std::string_view message,
                         std::string_view date, std::string_view time) {
    // A history that is a link stays one: the file it leads to is locked,
    // read and replaced, and the lock lies beside that file, so that two
    // links to one history share it.
    const DataPlace file(m_path);
    const FileDescriptor lock = lockBeside(file, m_lockWait, m_pause);

    // As in readHeld, the read or keepWholeTexts writes every byte; a new
    // history is all zeros.
    std::vector<HistoryRecord> records = unfilledRecords();
    std::size_t got = 0;
    if (const FileDescriptor in = openDataFile(file, DataFileUse::Change)) {
        const ssize_t read = readFully(in.get(), storageOf(records));
        // Writing back only what was read would drop the records after a bad
        // sector, so a read error fails the whole call.
        if (read < 0) {
            throwFileError(errno, _("Не удалось прочитать файл"), file.path());
        }
        got = static_cast<std::size_t>(read);
    }
    keepWholeTexts(records, got);

    const bool stored = storeMessage(records, Message{prefix, number, message, date, time});
    // Whom the user writes to, and what, is the user's alone; an old history
    // keeps its owner and mode.
    replaceFileUnderLock(file, std::as_bytes(std::span(records)), 0600, FileModeRule::KeepExisting);
    return stored;
}

std::vector<HistoryRecord> HistoryFile::Load() const {
    return LoadHeld().records;
}

HistoryRead HistoryFile::LoadHeld() const {
    try {
        return readHeld();
    } catch (const FileError&) {
        return HistoryRead{};
    }
}

std::vector<HistoryRecord> HistoryFile::read() const {
    return readHeld().records;
}

HistoryRead HistoryFile::readHeld() const {
    const FileDescriptor in = openDataFile(DataPlace(m_path), DataFileUse::Read);
    if (!in) {
        return HistoryRead{};  // no history yet
    }
    // The read lands on every byte or keepWholeTexts zeroes it, so the
    // records are not zeroed first: that fill was a third of the read.
    HistoryRead result{unfilledRecords()};
    const ssize_t got = readFully(in.get(), storageOf(result.records));
    if (got < 0) {
        readRecordByRecord(in.get(), result);
    } else {
        keepWholeTexts(result.records, static_cast<std::size_t>(got));
        for (std::size_t k = 0; k < result.held.size(); ++k) {
            result.held[k] = heldOf(k, static_cast<std::size_t>(got));
        }
    }
    return result;
}

void HistoryFile::readEach(
    const std::function<void(std::size_t, const HistoryRecord&, std::size_t)>& visit) const {
    const FileDescriptor in = openDataFile(DataPlace(m_path), DataFileUse::Read);
    HistoryRecord record;
    for (std::size_t k = 0; k < kHistoryRecordCount; ++k) {
        // Each record at its place, so that a read error costs only the
        // records it hits; past the end, or cut, a record keeps its whole
        // texts, as read() has it.
        const off_t offset = static_cast<off_t>(k * kHistoryRecordSize);
        const ssize_t got =
            in ? readFullyAt(in.get(), std::as_writable_bytes(record.bytes()), offset) : 0;
        const std::size_t held = got < 0 ? 0 : static_cast<std::size_t>(got);
        if (held < kHistoryRecordSize) {
            keepWholeTextsOf(record, held);
        }
        visit(k, record, held);
    }
}

void HistoryFile::requireTrusted() const {
    requireTrustedDataFile(m_path);
}

void HistoryFile::Clear() {
    std::optional<DataPlace> file;
    try {
        file.emplace(m_path);
    } catch (const UntrustedFileError&) {
        throw;  // left where it is, and said
    } catch (const std::system_error&) {
        // What is no file (a FIFO, the user's link to a folder or a device)
        // goes itself: the name, in its folder as the rule reaches it.
        try {
            const DataPlace name = DataPlace::itself(m_path);
            if (name.reached()) {
                ::unlinkat(name.folder(), name.name().c_str(), 0);
            }
        } catch (const std::system_error&) {
        }
        return;
    }
    // Under the lock, so that a writer in another copy of the program does
    // not bring the old history back; deleting goes ahead without it, and
    // without a lock the rule refuses. A history that is a link stays one:
    // the file it leads to goes.
    FileDescriptor lock;
    try {
        lock = lockBeside(*file, m_lockWait, m_pause);
    } catch (const std::system_error&) {
    }
    try {
        file->look();  // another user's file put there since is not theirs to lose
    } catch (const UntrustedFileError&) {
        throw;
    } catch (const std::system_error&) {
    }
    if (file->reached()) {
        ::unlinkat(file->folder(), file->name().c_str(), 0);
    }
}

}  // namespace textrel
