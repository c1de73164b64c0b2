#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace textrel {

inline constexpr std::size_t kHistoryRecordCount = 100;
inline constexpr std::size_t kHistoryRecordSize = 7162;
inline constexpr std::size_t kHistorySlotCount = 50;

struct HistorySlot {
    std::string message;  // as typed, line breaks as CR LF
    std::string date;
    std::string time;
};

// One subscriber's record; every text is Windows-1251. An empty number marks
// a free record, an empty message a free slot.
struct HistoryRecord {
    std::string prefix;
    std::string number;
    std::array<HistorySlot, kHistorySlotCount> entries;  // slots 1 to 50 ("slots" is a Qt keyword)
};

// The history file: 100 fixed-size records, rewritten whole on every change.
class HistoryFile {
public:
    explicit HistoryFile(std::filesystem::path path = "SmsLog.dat");

    const std::filesystem::path& path() const { return m_path; }

    // Records one message under the number. Throws std::system_error when the
    // file cannot be read, written or replaced; the old file then stays as it was.
    // Copies of the program running at once take turns by a lock on the file
    // "<path>.lock" beside it, which is left in place.
    void Append(std::string_view prefix, std::string_view number, std::string_view message,
                std::string_view date, std::string_view time);

    // Always 100 records; a missing or unreadable file gives empty ones. The
    // file is only read, so a history without the write right still loads.
    std::vector<HistoryRecord> Load() const;

    // Deletes the file; a failure to delete is ignored.
    void Clear();

private:
    std::filesystem::path m_path;
};

}  // namespace textrel
