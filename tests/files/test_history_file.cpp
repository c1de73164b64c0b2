#include "core/files/history_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/system/posix_file.h"
#include "tests/support/file_support.h"

#if defined(__SANITIZE_ADDRESS__)
// Memory comes from the allocator filled rather than zero, however large, so
// that a byte of a record that a read did not write shows.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "max_malloc_fill_size=4194304";
}
#endif

namespace textrel {
namespace {

using test::lengthPrefixed;
using test::readBytes;
using test::runInChild;
using test::TempDir;
using test::writeBytes;

struct Slot {
    std::string message;
    std::string date = "19.06.2009";
    std::string time = "21:05:07";
};

std::string record(std::string_view prefix, std::string_view number,
                   const std::vector<Slot>& filled) {
    std::string messages, dates, times;
    for (std::size_t i = 0; i < kHistorySlotCount; ++i) {
        const Slot slot = i < filled.size() ? filled[i] : Slot{"", "", ""};
        messages += lengthPrefixed(slot.message, 120);
        dates += lengthPrefixed(slot.date, 10);
        times += lengthPrefixed(slot.time, 10);
    }
    std::string bytes =
        lengthPrefixed(prefix, 4) + lengthPrefixed(number, 6) + messages + dates + times;
    EXPECT_EQ(bytes.size(), kHistoryRecordSize);
    return bytes;
}

std::vector<Slot> numberedSlots(int count) {
    std::vector<Slot> slots;
    for (int i = 1; i <= count; ++i) {
        slots.push_back({"m" + std::to_string(i)});
    }
    return slots;
}

// The records first, then zeros up to 100 records.
std::string history(const std::vector<std::string>& records) {
    std::string bytes;
    for (const auto& r : records) {
        bytes += r;
    }
    bytes.resize(kHistoryRecordCount * kHistoryRecordSize, '\0');
    return bytes;
}

std::string hundredNumbers() {
    std::vector<std::string> records;
    for (int k = 0; k < 100; ++k) {
        char number[8];
        std::snprintf(number, sizeof number, "%06d", k);
        records.push_back(record("0543", number, {{"to " + std::string(number)}}));
    }
    return history(records);
}

// "Привет" and "мир" in Windows-1251, a line break between them.
const std::string kGreeting = "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xEC\xE8\xF0";
// Six characters, "Привет": in a record cut 38 bytes in, its text is whole.
const std::string kSix = kGreeting.substr(0, 6);

struct Message {
    std::string prefix = "0543";
    std::string number = "123456";
    std::string text = kGreeting;
    std::string date = "19.06.2009";
    std::string time = "21:05:07";
};

// Compares whole files, telling where they first differ rather than printing
// 716,200 bytes.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    const auto mismatch =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(mismatch.first - actual.begin());
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size()
           << ", first difference at byte " << at << " (record " << at / kHistoryRecordSize
           << ", offset " << at % kHistoryRecordSize << ")";
}

struct AppendCase {
    std::string name;
    std::optional<std::string> before;  // nullopt: no file
    std::vector<Message> appends;
    std::string after;
    bool lastStored = true;  // what the last Append answers
};

std::vector<AppendCase> appendCases() {
    std::string oversized = record("0543", "123456", {{std::string(120, 'a')}});
    oversized[5] = static_cast<char>(200);   // number length
    oversized[12] = static_cast<char>(255);  // slot 1 message length
    std::string oversizedAfter = oversized;
    oversizedAfter.replace(12 + 121, 121, lengthPrefixed("m", 120));
    oversizedAfter.replace(6062 + 11, 11, lengthPrefixed("19.06.2009", 10));
    oversizedAfter.replace(6612 + 11, 11, lengthPrefixed("21:05:07", 10));

    const std::string full = record("0543", "123456", numberedSlots(50));
    const std::string other = record("0555", "654321", {{"x"}});
    // A record that the old rule, by the number alone, filled from two tabs.
    const std::string mixed = record("0555", "654321", {{"x"}, {"fonex"}});
    // Free records, by their empty number, that still hold texts.
    const std::string staleSlots = record("0555", "", {{"stale 1"}, {"stale 2"}});
    const std::string staleFull = record("0555", "", numberedSlots(50));
    return {
        {"new file", std::nullopt, {{}}, history({record("0543", "123456", {{kGreeting}})})},
        {"second message fills slot 2, another number opens record 1",
         std::nullopt,
         {{.text = "one"}, {.text = "two"}, {.number = "654321", .text = "three"}},
         history({record("0543", "123456", {{"one"}, {"two"}}),
                  record("0543", "654321", {{"three"}})})},
        {"the same number under another prefix is another subscriber's record",
         std::nullopt,
         {{.text = "one"},
          {.prefix = "0555", .text = "two"},
          {.text = "three"},
          {.prefix = "0555", .text = "four"}},
         history({record("0543", "123456", {{"one"}, {"three"}}),
                  record("0555", "123456", {{"two"}, {"four"}})})},
        {"FONEX 654321 goes past MEGACOM 555 654321's record with room",
         history({other}),
         {{.number = "654321", .text = "fonex"}},
         history({other, record("0543", "654321", {{"fonex"}})})},
        {"an old record of two prefixes stays as it is; its number's next message goes by "
         "prefix",
         history({mixed}),
         {{.prefix = "0543", .number = "654321", .text = "y"},
          {.prefix = "0555", .number = "654321", .text = "z"}},
         history({record("0555", "654321", {{"x"}, {"fonex"}, {"z"}}),
                  record("0543", "654321", {{"y"}})})},
        {"a prefix longer than its field finds the record it opened",
         std::nullopt,
         {{.prefix = "05430", .text = "one"}, {.prefix = "05430", .text = "two"}},
         history({record("0543", "123456", {{"one"}, {"two"}})})},
        {"a full record of the subscriber opens a new one past another prefix's record",
         history({full, record("0555", "123456", {{"x"}})}),
         {{.text = "m51"}},
         history({full, record("0555", "123456", {{"x"}}), record("0543", "123456", {{"m51"}})})},
        {"51st and 52nd message open and fill a new record",
         history({full, other}),
         {{.text = "m51"}, {.text = "m52"}},
         history({full, other, record("0543", "123456", {{"m51"}, {"m52"}})})},
        {"new number with all 100 records in use changes nothing",
         hundredNumbers(),
         {{.number = "999999"}},
         hundredNumbers(),
         false},
        {"known number with all 100 records in use still gets its slot",
         hundredNumbers(),
         {{.number = "000099", .text = "again"}},
         [] {
             std::string bytes = hundredNumbers();
             bytes.replace(99 * kHistoryRecordSize, kHistoryRecordSize,
                           record("0543", "000099", {{"to 000099"}, {"again"}}));
             return bytes;
         }()},
        {"texts are cut to their capacity",
         std::nullopt,
         {{.prefix = "05430",
           .number = "1234567",
           .text = std::string(130, 'x'),
           .date = "19.06.2009 r.",
           .time = "09:05:07 PM"}},
         history(
             {record("0543", "123456", {{std::string(120, 'x'), "19.06.2009", "09:05:07 P"}})})},
        {"empty number stores nothing", std::nullopt, {{.number = ""}}, history({}), false},
        {"a free record's old texts go when it is opened",
         history({other, staleSlots}),
         {{.text = "new"}},
         history({other, record("0543", "123456", {{"new"}})})},
        {"a free record with 50 old texts still takes the message into slot 1",
         history({staleFull}),
         {{.text = "new"}},
         history({record("0543", "123456", {{"new"}})})},
        {"short file keeps the whole fields of its cut record",
         record("0543", "111111", {{"a"}}) + record("0543", "222222", {{"b"}}).substr(0, 3000),
         {{.number = "333333", .text = "c"}},
         history({record("0543", "111111", {{"a"}}), record("0543", "222222", {{"b", "", ""}}),
                  record("0543", "333333", {{"c"}})})},
        {"a record cut in its prefix is free",
         record("0543", "111111", {{"a"}}) + record("0543", "222222", {{"b"}}).substr(0, 3),
         {{.number = "333333", .text = "c"}},
         history({record("0543", "111111", {{"a"}}), record("0543", "333333", {{"c"}})})},
        {"a record cut in its number is free",
         record("0543", "111111", {{"a"}}) + record("0543", "222222", {{"b"}}).substr(0, 11),
         {{.number = "333333", .text = "c"}},
         history({record("0543", "111111", {{"a"}}), record("0543", "333333", {{"c"}})})},
        {"a record cut after its number keeps it",
         record("0543", "111111", {{"a"}}) + record("0543", "222222", {{"b"}}).substr(0, 12),
         {{.number = "333333", .text = "c"}},
         history({record("0543", "111111", {{"a"}}), record("0543", "222222", {}),
                  record("0543", "333333", {{"c"}})})},
        {"a message cut in its text goes, the whole one before it stays",
         record("0543", "222222", {{"one"}, {"two"}}).substr(0, 12 + 121 + 3),
         {{.number = "333333", .text = "c"}},
         history({record("0543", "222222", {{"one", "", ""}}), record("0543", "333333", {{"c"}})})},
        {"the cut record's number takes its next slot",
         record("0543", "222222", {{"one"}, {"two"}}).substr(0, 12 + 2 * 121 + 5),
         {{.number = "222222", .text = "three"}},
         history({record("0543", "222222", {{"one", "", ""}, {"two", "", ""}, {"three"}})})},
        {"a cut date goes, the dates before it stay",
         record("0543", "222222", {{"one"}, {"two"}}).substr(0, 6062 + 11 + 4),
         {{.number = "333333", .text = "c"}},
         history({record("0543", "222222", {{"one", "19.06.2009", ""}, {"two", "", ""}}),
                  record("0543", "333333", {{"c"}})})},
        // Only the field's unused capacity is gone: its text is whole.
        {"a message whole in its cut field stays",
         record("0543", "111111", {{"a"}}) +
             record("0543", "222222", {{kSix}, {"two"}}).substr(0, 38),
         {{.number = "333333", .text = "c"}},
         history({record("0543", "111111", {{"a"}}), record("0543", "222222", {{kSix, "", ""}}),
                  record("0543", "333333", {{"c"}})})},
        {"a message whole in its cut field takes no new message",
         record("0543", "222222", {{"one"}, {"two"}}).substr(0, 12 + 121 + 4),
         {{.number = "222222", .text = "three"}},
         history({record("0543", "222222", {{"one", "", ""}, {"two", "", ""}, {"three"}})})},
        {"a date whole in its cut field stays",
         record("0543", "222222", {{"one", "1.6.09"}, {"two"}}).substr(0, 6062 + 7),
         {{.number = "333333", .text = "c"}},
         history({record("0543", "222222", {{"one", "1.6.09", ""}, {"two", "", ""}}),
                  record("0543", "333333", {{"c"}})})},
        {"a record short of its last byte keeps all its texts",
         record("0543", "222222", numberedSlots(50)).substr(0, kHistoryRecordSize - 1),
         {{.number = "333333", .text = "c"}},
         history({record("0543", "222222", numberedSlots(50)), record("0543", "333333", {{"c"}})})},
        {"a record cut in its last time's text keeps all but it",
         record("0543", "222222", numberedSlots(50)).substr(0, kHistoryRecordSize - 3),
         {{.number = "333333", .text = "c"}},
         [] {
             std::vector<Slot> slots = numberedSlots(50);
             slots.back().time = "";
             return history({record("0543", "222222", slots), record("0543", "333333", {{"c"}})});
         }()},
        {"long file is read as 100 records",
         history({record("0543", "111111", {{"a"}})}) + record("0543", "333333", {{"x"}}),
         {{.number = "333333", .text = "c"}},
         history({record("0543", "111111", {{"a"}}), record("0543", "333333", {{"c"}})})},
        {"oversized length bytes are read as the capacity",
         history({oversized}),
         {{.text = "m"}},
         history({oversizedAfter})},
    };
}

class HistoryFileTest : public ::testing::Test {
protected:
    TempDir m_dir;
    std::filesystem::path m_path = m_dir / "SmsLog.dat";
    HistoryFile m_history{m_path};

    bool append(const Message& m) {
        return m_history.Append(m.prefix, m.number, m.text, m.date, m.time);
    }
};

TEST_F(HistoryFileTest, AppendWritesTheRecordsByteForByte) {
    for (const AppendCase& c : appendCases()) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_path);
        if (c.before) {
            writeBytes(m_path, *c.before);
        }
        bool stored = false;
        for (const Message& m : c.appends) {
            stored = append(m);
        }
        EXPECT_TRUE(sameBytes(readBytes(m_path), c.after));
        EXPECT_EQ(stored, c.lastStored);
    }
}

mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Whom the user writes to, and what, is the user's alone, whatever the umask;
// an old history keeps the mode it was given. The lock file is 0600 too, also
// one made open to others before.
TEST_F(HistoryFileTest, ANewHistoryAndItsLockAreTheUsersAloneAnOldHistoryKeepsItsMode) {
    const std::filesystem::path lock = m_dir / "SmsLog.dat.lock";
    const mode_t old = ::umask(022);
    append({});
    EXPECT_EQ(permissionsOf(m_path), 0600u);
    EXPECT_EQ(permissionsOf(lock), 0600u);

    ::chmod(m_path.c_str(), 0644);
    ::chmod(lock.c_str(), 0644);
    append({});
    EXPECT_EQ(permissionsOf(m_path), 0644u);
    EXPECT_EQ(permissionsOf(lock), 0600u);

    std::filesystem::remove(m_path);
    std::filesystem::remove(lock);
    ::umask(0277);  // narrower still is kept
    append({});
    ::umask(old);
    EXPECT_EQ(permissionsOf(m_path), 0400u);
    EXPECT_EQ(permissionsOf(lock), 0400u);
}

// Any process that can open the lock file can hold it, for good; a send then
// waits no longer than the limit and reports that it could not record.
TEST_F(HistoryFileTest, ALockHeldElsewhereIsWaitedForOnlyUpToTheLimit) {
    using namespace std::chrono_literals;
    append({.text = "kept"});
    const std::string before = readBytes(m_path);
    const std::filesystem::path lockPath = m_dir / "SmsLog.dat.lock";
    // flock() locks belong to the open file, so a second open here competes
    // like another process; a shared lock is enough to keep a writer out.
    const FileDescriptor holder(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(holder);
    ASSERT_EQ(::flock(holder.get(), LOCK_SH), 0);

    HistoryFile waiting(m_path, 200ms);
    const auto started = std::chrono::steady_clock::now();
    try {
        waiting.Append("0543", "123456", "refused", "d", "t");
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code().value(), EWOULDBLOCK);
        EXPECT_TRUE(std::string_view(e.what()).starts_with(
            "Не удалось дождаться блокировки файла «" + lockPath.string() + "»: "))
            << e.what();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_TRUE(sameBytes(readBytes(m_path), before));
    // Clearing goes ahead once the wait is over.
    waiting.Clear();
    EXPECT_FALSE(std::filesystem::exists(m_path));

    // A lock let go during the wait is taken.
    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        ::flock(holder.get(), LOCK_UN);
    });
    EXPECT_TRUE(HistoryFile(m_path, 10s).Append("0543", "123456", "after", "d", "t"));
    release.join();
    EXPECT_EQ(m_history.Load()[0].entry(0).message, "after");
}

// Every wait between the tries goes through the caller's pause, never a
// sleep of its own: the windows run their events there. A pause that ran
// long, as under a modal window, still gets one more try.
TEST_F(HistoryFileTest, TheLockIsWaitedForThroughTheCallersPause) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    const std::filesystem::path lockPath = m_dir / "SmsLog.dat.lock";
    const FileDescriptor holder(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(holder);

    // Lets go of the lock at the pause given, gives the wait up at another;
    // records how long each was asked for.
    class CountingPause final : public Pause {
    public:
        CountingPause(int holderFd, int letGoAt, bool overrun, int givenUpAt)
            : m_holder(holderFd), m_letGoAt(letGoAt), m_overrun(overrun), m_givenUpAt(givenUpAt) {}
        void pauseUntil(Clock::time_point end) override {
            asked.push_back(end - Clock::now());
            if (static_cast<int>(asked.size()) == m_letGoAt) {
                ::flock(m_holder, LOCK_UN);
            }
            // Past the whole wait, as a modal window's loop keeps a pause.
            std::this_thread::sleep_until(m_overrun ? end + 300ms : end);
        }
        bool givenUp() const override {
            return m_givenUpAt > 0 && static_cast<int>(asked.size()) >= m_givenUpAt;
        }
        std::vector<Clock::duration> asked;

    private:
        int m_holder;
        int m_letGoAt;
        bool m_overrun;
        int m_givenUpAt;
    };
    struct Case {
        const char* name;
        int letGoAt;  // the pause during which the lock is let go
        bool overrun;
        int givenUpAt;  // the pause during which the wait is given up; 0 for none
        bool recorded;
        std::size_t pauses;  // 0: as many as the wait takes
        int error;           // when not recorded
        std::string reason;
    };
    const std::string kRanOut =
        "Не удалось дождаться блокировки файла «" + lockPath.string() + "»: ";
    const Case cases[] = {
        {"let go during the fifth pause", 5, false, 0, true, 5, 0, ""},
        {"let go during a pause that ran past the wait", 1, true, 0, true, 1, 0, ""},
        {"never let go", 1000, false, 0, false, 0, EWOULDBLOCK, kRanOut},
        {"given up during the third pause", 1000, false, 3, false, 3, EINTR,
         kRanOut + "ожидание прервано"},
        {"let go during the pause it was given up in", 2, false, 2, true, 2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_path);
        ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
        CountingPause pause(holder.get(), c.letGoAt, c.overrun, c.givenUpAt);
        HistoryFile waiting(m_path, 200ms, &pause);
        bool recorded = false;
        try {
            recorded = waiting.Append("0543", "123456", "hi", "d", "t");
        } catch (const FileError& e) {
            EXPECT_EQ(e.code().value(), c.error);
            EXPECT_TRUE(std::string_view(e.what()).starts_with(c.reason)) << e.what();
        }
        EXPECT_EQ(recorded, c.recorded);
        if (c.pauses != 0) {
            EXPECT_EQ(pause.asked.size(), c.pauses);
        } else {
            EXPECT_GT(pause.asked.size(), 3u);
        }
        for (const Clock::duration asked : pause.asked) {
            EXPECT_LE(asked, 50ms);  // short tries, so that a let-go lock is taken soon
        }
        ::flock(holder.get(), LOCK_UN);
    }
}

TEST_F(HistoryFileTest, LoadReadsTheFieldsAndAnOversizedLengthAsTheCapacity) {
    std::string first = record("0543", "123456", {{kGreeting}, {"two", "20.06.2009", "08:00:00"}});
    first[12] = static_cast<char>(250);  // slot 1 message length
    writeBytes(m_path, history({first, record("0555", "654321", {{"x"}})}));

    const std::vector<HistoryRecord> records = m_history.Load();
    ASSERT_EQ(records.size(), kHistoryRecordCount);
    EXPECT_EQ(records[0].prefix(), "0543");
    EXPECT_EQ(records[0].number(), "123456");
    EXPECT_EQ(records[0].entry(0).message, kGreeting + std::string(120 - kGreeting.size(), '\0'));
    EXPECT_EQ(records[0].entry(1).message, "two");
    EXPECT_EQ(records[0].entry(1).date, "20.06.2009");
    EXPECT_EQ(records[0].entry(1).time, "08:00:00");
    EXPECT_EQ(records[0].entry(2).message, "");
    EXPECT_EQ(records[1].prefix(), "0555");
    EXPECT_EQ(records[1].entry(0).message, "x");
    EXPECT_EQ(records[2].number(), "");
}

TEST_F(HistoryFileTest, LoadOfShortMissingOrUnreadableFileGivesEmptyRecords) {
    writeBytes(m_path, record("0543", "111111", {{"a"}}) +
                           record("0543", "222222", {{"b"}}).substr(0, 7161));
    std::vector<HistoryRecord> records = m_history.Load();
    ASSERT_EQ(records.size(), kHistoryRecordCount);
    EXPECT_EQ(records[0].number(), "111111");
    EXPECT_EQ(records[1].number(), "222222");  // all but its last field is there
    EXPECT_EQ(records[1].entry(0).message, "b");
    EXPECT_EQ(records[2].number(), "");

    // Cut 38 bytes into record 1: its first message is there whole, and what
    // the file held of each record is told.
    writeBytes(m_path, record("0543", "111111", {{"a"}}) +
                           record("0543", "222222", {{kSix}, {"two"}}).substr(0, 38));
    const HistoryRead read = m_history.LoadHeld();
    EXPECT_EQ(read.records[1].entry(0).message, kSix);
    EXPECT_EQ(read.records[1].entry(1).message, "");
    EXPECT_EQ(m_history.Load()[1].entry(0).message, kSix);
    std::vector<std::size_t> held(kHistoryRecordCount, 0);
    held[0] = kHistoryRecordSize;
    held[1] = 38;
    EXPECT_EQ(read.held, held);

    std::filesystem::remove(m_path);
    records = m_history.Load();
    ASSERT_EQ(records.size(), kHistoryRecordCount);
    EXPECT_EQ(records[0].number(), "");

    std::filesystem::create_directory(m_path);
    records = m_history.Load();
    ASSERT_EQ(records.size(), kHistoryRecordCount);
    EXPECT_EQ(records[0].number(), "");
}

// Load reads into records it does not zero first: whatever the file's end
// cuts, each byte of the 100 records is the file's or zero, as a fill before
// the read gave, every text that is whole kept and the rest of the cut one
// zero.
TEST_F(HistoryFileTest, ACutHistoryLoadsAsTheFileThenZeros) {
    const std::string full = record("0543", "111111", {{"a"}, {"b", "01.01.2020", "10:00:00"}});
    const std::string second = record("0555", "222222", {{kSix}, {"two"}});
    struct Case {
        const char* name;
        std::size_t cut;   // bytes of the second record in the file
        std::size_t kept;  // of them, what Load keeps
    };
    const Case cases[] = {
        {"no byte of it", 0, 0},
        {"a part of its prefix", 3, 0},
        {"its prefix and number", 12, 12},
        {"the length of its first message alone", 13, 12},
        {"its first message part-way", 15, 12},
        {"its first message whole", 19, 19},
        {"its first message and the rest of that field", 100, 19},
        {"up to a time field's length byte", 6998, 6998},
        {"all but its last byte", kHistoryRecordSize - 1, kHistoryRecordSize - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(m_path, full + second.substr(0, c.cut));
        std::string expected = full + second.substr(0, c.kept);
        expected.resize(kHistoryRecordCount * kHistoryRecordSize, '\0');
        for (const std::vector<HistoryRecord>& records : {m_history.Load(), m_history.read()}) {
            std::string loaded;
            for (const HistoryRecord& r : records) {
                loaded.append(r.bytes().data(), r.bytes().size());
            }
            EXPECT_TRUE(sameBytes(loaded, expected));
        }
    }
}

bool aclLibraryLoaded() {
    void* library = ::dlopen(TEXTREL_ACL_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    if (library != nullptr) {
        ::dlclose(library);
    }
    return library != nullptr;
}

// libacl is no part of a start, nor of a send's record into a history
// without an ACL of its own: the history keeps its mode, with nothing more
// to read.
TEST_F(HistoryFileTest, AHistoryWithoutAnAclIsRecordedWithoutLibacl) {
    const int status = test::runInChild([this] {
        if (aclLibraryLoaded()) {
            return 1;
        }
        if (!append({}) || !append({.text = "two"}) || aclLibraryLoaded()) {
            return 2;
        }
        return m_history.Load()[0].entry(1).message == "two" ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: loaded at the start, 2: by the record, 3: not recorded";
}

struct OddHistory {
    const char* name;
    // Makes the odd thing in the folder; returns the history's path.
    std::function<std::filesystem::path(const std::filesystem::path&)> make;
    int error;  // of read(); 0: an empty history
};

// read() tells a history that cannot be read from one that is not there, and
// never waits on a FIFO; Load() gives 100 empty records for both.
TEST(HistoryFileRead, ReportsWhatCannotBeReadAndLoadGivesEmptyRecords) {
    namespace fs = std::filesystem;
    const std::vector<OddHistory> cases = {
        {"missing", [](const fs::path& d) { return d / "SmsLog.dat"; }, 0},
        {"dangling link",
         [](const fs::path& d) {
             fs::create_symlink("gone", d / "SmsLog.dat");
             return d / "SmsLog.dat";
         },
         0},
        {"folder",
         [](const fs::path& d) {
             fs::create_directory(d / "SmsLog.dat");
             return d / "SmsLog.dat";
         },
         EISDIR},
        {"fifo without a writer",
         [](const fs::path& d) {
             ::mkfifo((d / "SmsLog.dat").c_str(), 0600);
             return d / "SmsLog.dat";
         },
         EINVAL},
        {"link to a fifo",
         [](const fs::path& d) {
             ::mkfifo((d / "fifo").c_str(), 0600);
             fs::create_symlink("fifo", d / "SmsLog.dat");
             return d / "SmsLog.dat";
         },
         EINVAL},
        {"link to a device",
         [](const fs::path& d) {
             fs::create_symlink("/dev/zero", d / "SmsLog.dat");
             return d / "SmsLog.dat";
         },
         EINVAL},
        {"a file in the folder's place",
         [](const fs::path& d) {
             writeBytes(d / "plain", "x");
             return d / "plain" / "SmsLog.dat";
         },
         ENOTDIR},
    };
    for (const OddHistory& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = c.make(dir.path());
        const HistoryFile history(path);
        int error = 0;
        try {
            EXPECT_EQ(history.read().size(), kHistoryRecordCount);
        } catch (const FileError& e) {
            error = e.code().value();
            const std::string_view text = e.what();
            EXPECT_TRUE(text.starts_with("Не удалось ")) << text;
            EXPECT_NE(text.find("«" + path.string() + "»: "), std::string_view::npos) << text;
        }
        EXPECT_EQ(error, c.error);
        const std::vector<HistoryRecord> records = history.Load();
        ASSERT_EQ(records.size(), kHistoryRecordCount);
        EXPECT_EQ(records[0].number(), "");

        // readEach throws the same, before any record; or visits 100 empty ones.
        std::size_t visits = 0;
        error = 0;
        try {
            history.readEach([&](std::size_t, const HistoryRecord& record, std::size_t held) {
                ++visits;
                EXPECT_EQ(record.number(), "");
                EXPECT_EQ(held, 0u);
            });
        } catch (const FileError& e) {
            error = e.code().value();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(visits, c.error == 0 ? kHistoryRecordCount : 0);
    }
}

// One record at a time, readEach hands on what read() returns, a short or a
// full file alike.
TEST_F(HistoryFileTest, ReadEachVisitsTheRecordsThatReadReturnsInOrder) {
    const std::string full = record("0543", "111111", {{"a"}, {"b", "01.01.2020", "10:00:00"}});
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"two records and a part", full + record("0555", "222222", {{"c"}}) + full.substr(0, 7000)},
        {"a part of one", full.substr(0, 100)},
        {"a part that ends a message's text", full.substr(0, 12 + 121 + 2)},
        {"full", history(std::vector<std::string>(kHistoryRecordCount, full))},
        {"longer than full", history(std::vector<std::string>(kHistoryRecordCount, full)) + full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(m_path, c.bytes);
        const std::vector<HistoryRecord> expected = m_history.read();
        const std::vector<std::size_t> expectedHeld = m_history.LoadHeld().held;
        std::vector<std::size_t> order;
        m_history.readEach([&](std::size_t k, const HistoryRecord& record, std::size_t held) {
            order.push_back(k);
            ASSERT_LT(k, expected.size());
            EXPECT_TRUE(std::ranges::equal(record.bytes(), expected[k].bytes())) << "record " << k;
            EXPECT_EQ(held, expectedHeld[k]) << "record " << k;
        });
        ASSERT_EQ(order.size(), kHistoryRecordCount);
        for (std::size_t k = 0; k < order.size(); ++k) {
            EXPECT_EQ(order[k], k);
        }
    }
}

// Without the read right to the file or the search right to its folder.
TEST_F(HistoryFileTest, ReadReportsAHistoryThatMayNotBeRead) {
    append({.text = "kept"});
    std::filesystem::create_directory(m_dir / "closed");
    HistoryFile(m_dir / "closed" / "SmsLog.dat").Append("0543", "123456", "kept", "d", "t");
    ASSERT_EQ(::chmod(m_path.c_str(), 0200), 0);
    ASSERT_EQ(::chmod((m_dir / "closed").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    const int status = runInChild([&] {
        if (!test::becomeOrdinaryUser()) {
            return 77;
        }
        for (const std::filesystem::path& path : {m_path, m_dir / "closed" / "SmsLog.dat"}) {
            const HistoryFile history(path);
            try {
                history.read();
                return 2;
            } catch (const FileError& e) {
                if (e.code().value() != EACCES) {
                    return 3;
                }
            }
            if (history.Load()[0].number() != "") {
                return 4;
            }
        }
        return 0;
    });
    ::chmod((m_dir / "closed").c_str(), 0755);
    if (status == 77) {
        GTEST_SKIP() << "cannot run as an ordinary user";
    }
    EXPECT_EQ(status, 0);
}

TEST_F(HistoryFileTest, ClearThenAppendStartsFromAnEmptyHistory) {
    append({.number = "111111", .text = "old"});
    m_history.Load();
    m_history.Clear();
    EXPECT_FALSE(std::filesystem::exists(m_path));
    append({.number = "222222", .text = "new"});
    EXPECT_TRUE(sameBytes(readBytes(m_path), history({record("0543", "222222", {{"new"}})})));

    m_history.Clear();
    m_history.Clear();  // nothing to delete: ignored
    EXPECT_FALSE(std::filesystem::exists(m_path));
}

// A file size limit makes the write of the new file fail half-way, as a full
// disk does; the old history must survive whole.
TEST_F(HistoryFileTest, FailedSaveKeepsTheOldFileByteForByte) {
    append({.text = "kept"});
    const std::string before = readBytes(m_path);
    const int status = runInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100'000, 100'000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 2;
        }
        try {
            append({.text = "lost"});
        } catch (const std::system_error& e) {
            return e.code().value() == EFBIG ? 0 : 3;
        }
        return 4;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sameBytes(readBytes(m_path), before));
    EXPECT_EQ(m_dir.listing(), "SmsLog.dat SmsLog.dat.lock");
}

// A writer killed between writing its new file and the rename leaves that
// file behind; the next append takes its place, and touches nothing else.
TEST_F(HistoryFileTest, AppendRemovesNewFilesLeftByADeadWriter) {
    writeBytes(m_dir / "SmsLog.dat.tmp", std::string(716200, 'x'));
    writeBytes(m_dir / "SmsLog.dat.tmp-4242-1", "");
    writeBytes(m_dir / "proxy.ini.tmp-4242-0", "p");
    writeBytes(m_dir / "SmsLog.dat.old", "o");
    append({.text = "after"});
    EXPECT_EQ(m_dir.listing(),
              "SmsLog.dat SmsLog.dat.lock SmsLog.dat.old SmsLog.dat.tmp-4242-1 "
              "proxy.ini.tmp-4242-0");
    EXPECT_EQ(m_history.Load()[0].entry(0).message, "after");
}

TEST_F(HistoryFileTest, AppendReportsAFolderThatIsAFile) {
    writeBytes(m_dir / "plain", "x");
    HistoryFile inFile(m_dir / "plain" / "SmsLog.dat");
    try {
        inFile.Append("0543", "123456", "m", "d", "t");
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOTDIR);
    }
    EXPECT_EQ(readBytes(m_dir / "plain"), "x");
}

TEST_F(HistoryFileTest, TwoProcessesAppendingAtOnceLoseNoMessage) {
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (const std::string number : {"111111", "222222"}) {
        children.push_back(test::startChild([&, number] {
            ::close(start[1]);
            char go;
            if (::read(start[0], &go, 1) != 0) {
                return 2;
            }
            for (int i = 0; i < 100; ++i) {
                append({.number = number, .text = std::to_string(i)});
            }
            return 0;
        }));
    }
    ::close(start[0]);
    ::close(start[1]);  // both children start together
    for (pid_t child : children) {
        EXPECT_EQ(test::waitChild(child), 0);
    }

    std::vector<std::string> stored[2];
    for (const HistoryRecord& r : m_history.Load()) {
        for (const HistoryEntry& slot : r.entries()) {
            if (!slot.message.empty()) {
                stored[r.number() == "111111" ? 0 : 1].emplace_back(slot.message);
            }
        }
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        expected.push_back(std::to_string(i));
    }
    EXPECT_EQ(stored[0], expected);
    EXPECT_EQ(stored[1], expected);
}

// A history that this user may read but not write loads, and an Append to
// it fails without touching it. The lock file beside it is root's, made
// readable to others (a new one is not).
TEST_F(HistoryFileTest, ReadOnlyHistoryLoadsButIsNotWritten) {
    append({.text = "kept"});
    const std::string before = readBytes(m_path);
    ASSERT_EQ(::chmod(m_path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod((m_dir / "SmsLog.dat.lock").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0777), 0);
    const int status = runInChild([&] {
        if (!test::becomeOrdinaryUser()) {
            return 77;
        }
        if (m_history.Load()[0].entry(0).message != "kept") {
            return 2;
        }
        try {
            append({.text = "refused"});
        } catch (const std::system_error& e) {
            // Refused for the history, not for the lock file beside it.
            const bool forHistory = std::string_view(e.what()).starts_with(
                "Не удалось записать файл «" + m_path.string() + "»");
            return e.code().value() == EACCES && forHistory ? 0 : 3;
        }
        return 4;
    });
    if (status == 77) {
        GTEST_SKIP() << "cannot run as an ordinary user";
    }
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sameBytes(readBytes(m_path), before));
}

// Without the write right in the folder no lock file can be made. The error
// says so, not that the lock file is missing.
TEST_F(HistoryFileTest, ALockThatCannotBeMadeNamesTheRealCause) {
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0777), 0);
    const std::filesystem::path folder = m_dir / "mine";
    const int status = runInChild([&] {
        if (!test::becomeOrdinaryUser()) {
            return 77;
        }
        std::filesystem::create_directory(folder);
        HistoryFile history(folder / "SmsLog.dat");
        history.Append("0543", "123456", "kept", "d", "t");
        std::filesystem::remove(folder / "SmsLog.dat.lock");
        ::chmod(folder.c_str(), 0555);
        int result = 4;
        try {
            history.Append("0543", "123456", "refused", "d", "t");
        } catch (const std::system_error& e) {
            const std::string text = e.what();
            const bool named = text.starts_with("Не удалось создать файл блокировки «" +
                                                (folder / "SmsLog.dat.lock").string() + "»: ");
            result = e.code().value() == EACCES && named ? 0 : 3;
            if (result != 0) {
                std::fprintf(stderr, "%s\n", text.c_str());
            }
        }
        ::chmod(folder.c_str(), 0755);  // lets the test's folder be removed
        return result;
    });
    if (status == 77) {
        GTEST_SKIP() << "cannot run as an ordinary user";
    }
    EXPECT_EQ(status, 0);
    const std::vector<HistoryRecord> records = HistoryFile(folder / "SmsLog.dat").Load();
    EXPECT_EQ(records[0].entry(0).message, "kept");
    EXPECT_EQ(records[0].entry(1).message, "");
}

// The link keeps its place and text; the file it leads to is created through
// it while the link dangles, then read, locked and replaced, and Clear
// deletes that file, not the link.
TEST_F(HistoryFileTest, ASymlinkedHistoryStaysALink) {
    std::filesystem::create_directory(m_dir / "data");
    const std::filesystem::path target = m_dir / "data" / "SmsLog.dat";
    std::filesystem::create_symlink("data/SmsLog.dat", m_path);
    append({.text = "one"});
    append({.text = "two"});

    ASSERT_TRUE(std::filesystem::is_symlink(m_path));
    EXPECT_EQ(std::filesystem::read_symlink(m_path), "data/SmsLog.dat");
    EXPECT_TRUE(
        sameBytes(readBytes(target), history({record("0543", "123456", {{"one"}, {"two"}})})));
    EXPECT_EQ(m_history.Load()[0].entry(1).message, "two");
    EXPECT_EQ(m_dir.listing(), "SmsLog.dat data");  // the lock lies beside the target
    EXPECT_TRUE(std::filesystem::exists(m_dir / "data" / "SmsLog.dat.lock"));

    m_history.Clear();
    EXPECT_TRUE(std::filesystem::is_symlink(m_path));
    EXPECT_FALSE(std::filesystem::exists(target));
}

struct Owner {
    uid_t uid;
    gid_t gid;
    bool operator==(const Owner&) const = default;
};

Owner ownerOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_uid, st.st_gid};
}

// textrel-send run as root in a user's folder: the history and a lock made
// there stay the user's, so that the user can still read and lock them.
TEST_F(HistoryFileTest, ASendAsRootLeavesAnotherUsersHistoryTheirs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user takes root";
    }
    const Owner other{test::kOtherUser, test::kOtherGroup};
    append({.text = "theirs"});
    std::filesystem::remove(m_dir / "SmsLog.dat.lock");
    ASSERT_EQ(::chown(m_dir.path().c_str(), other.uid, other.gid), 0);
    ASSERT_EQ(::chown(m_path.c_str(), other.uid, other.gid), 0);

    EXPECT_TRUE(append({.text = "root's"}));

    EXPECT_EQ(ownerOf(m_path), other);
    EXPECT_EQ(permissionsOf(m_path), 0600u);
    EXPECT_EQ(ownerOf(m_dir / "SmsLog.dat.lock"), other);
    const int status = runInChild([&] {
        if (!test::becomeOtherUser()) {
            return 2;
        }
        return HistoryFile(m_path).read()[0].entry(1).message == "root's" &&
                       append({.text = "theirs again"})
                   ? 0
                   : 3;
    });
    EXPECT_EQ(status, 0);
}

// What a link in the history's or the lock's place may lead a send to: only
// a regular file, only through the user's own links. A
// refused send says why and changes nothing; the user's own links keep
// working (ASymlinkedHistoryStaysALink).
TEST_F(HistoryFileTest, ALinkToWhatIsNoFileOrOfAnotherUserIsRefused) {
    struct Case {
        const char* name;
        const char* linkName;  // the link in the history's folder
        bool toDevice;         // else to the regular file "victim"
        uid_t linkOwner;       // 0: the test's user
        const char* reason;    // "": the send goes ahead
    };
    const uid_t other = test::kOtherUser;
    const Case cases[] = {
        {"the history is a link to a device", "SmsLog.dat", true, 0, "не на обычный файл"},
        {"the lock is a link to a device", "SmsLog.dat.lock", true, 0, "не на обычный файл"},
        {"the lock is the user's link to a file", "SmsLog.dat.lock", false, 0, ""},
        {"the history is another user's link", "SmsLog.dat", false, other,
         "Textrel проходит только по вашим ссылкам"},
        {"the lock is another user's link", "SmsLog.dat.lock", false, other,
         "Textrel проходит только по вашим ссылкам"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.linkOwner != 0 && ::geteuid() != 0) {
            std::cout << "skipped: " << c.name << ": a link of another user takes root\n";
            continue;
        }
        TempDir dir;
        std::filesystem::create_directory(dir / "other");
        const std::filesystem::path target = dir / "other" / (c.toDevice ? "null" : "victim");
        if (c.toDevice) {
            test::makeDeviceStandIn(target);
        } else {
            writeBytes(target, "victim");
            ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        }
        std::filesystem::create_symlink(target, dir / c.linkName);
        if (c.linkOwner != 0) {
            ASSERT_EQ(::lchown((dir / c.linkName).c_str(), c.linkOwner, 0), 0);
        }

        std::string error;
        try {
            HistoryFile(dir / "SmsLog.dat").Append("0543", "123456", "m", "d", "t");
        } catch (const FileError& e) {
            error = e.what();
        }

        if (*c.reason == '\0') {
            EXPECT_EQ(error, "");
            EXPECT_EQ(HistoryFile(dir / "SmsLog.dat").read()[0].entry(0).message, "m");
        } else {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_FALSE(std::filesystem::is_regular_file(
                std::filesystem::symlink_status(dir / "SmsLog.dat")));
        }
        EXPECT_TRUE(std::filesystem::is_symlink(dir / c.linkName));
        // A lock's target is no file of the history's to narrow or replace.
        EXPECT_EQ(permissionsOf(target), c.toDevice ? 0666u : 0644u);
        if (!c.toDevice) {
            EXPECT_EQ(readBytes(target), "victim");
        }
        // Nothing new beside the link's target.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "other"),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// Clearing through another user's link would delete their choice of file;
// deleting their link would take what is theirs. Both stay, and Clear says
// why, so that the window can tell it.
TEST_F(HistoryFileTest, ClearDeletesNothingThroughAnotherUsersLink) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a link of another user takes root to make";
    }
    std::filesystem::create_directory(m_dir / "other");
    const std::filesystem::path victim = m_dir / "other" / "victim";
    writeBytes(victim, "victim");
    std::filesystem::create_symlink(victim, m_path);
    ASSERT_EQ(::lchown(m_path.c_str(), test::kOtherUser, test::kOtherGroup), 0);

    std::string refusal;
    try {
        m_history.Clear();
    } catch (const std::system_error& e) {
        refusal = e.what();
    }

    EXPECT_NE(refusal.find("Textrel проходит только по вашим ссылкам"), std::string::npos)
        << refusal;
    EXPECT_EQ(readBytes(victim), "victim");
    EXPECT_TRUE(std::filesystem::is_symlink(m_path));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "other" / "victim.lock"));
}

}  // namespace
}  // namespace textrel
