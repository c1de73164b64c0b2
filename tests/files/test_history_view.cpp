/*
 * Checks how stored history records become what a user sees: which records are listed, which
 * messages of a record are shown, and the text of each message. Records are filled through open
 * and store, then read back by listedRecords, listEntry and shownEntries. appendEntryLines formats
 * the ShownEntry values that shownEntries yields, but its tests build theirs by hand, so a failure
 * there points at the formatting alone.
 */
#include "core/files/history_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace textrel {
namespace {

HistoryRecord recordOf(std::string_view prefix, std::string_view number) {
    HistoryRecord record;
    record.open(prefix, number);
    return record;
}

// The results are zero-based places in the vector. Default records have no number, so 0, 2 and 3
// are skipped without ending the search.
TEST(ListedRecords, EveryRecordWithANumberInFileOrderAlsoAfterAFreeOne) {
    std::vector<HistoryRecord> records(5);
    records[1] = recordOf("0543", "111111");
    records[4] = recordOf("0550", "222222");
    EXPECT_EQ(listedRecords(records), (std::vector<std::size_t>{1, 4}));
    EXPECT_TRUE(listedRecords(std::vector<HistoryRecord>(3)).empty());
}

TEST(ListEntry, PrefixSpaceNumber) {
    EXPECT_EQ(listEntry(recordOf("0543", "123456")), "0543 123456");
    // A record without a prefix still shows the space the window's list shows.
    EXPECT_EQ(listEntry(recordOf("", "123456")), " 123456");
}

// The message without a date still takes slot 2, so the third keeps slot 3: a slot is a place in
// the record, not a row shown.
TEST(ShownEntries, OnlySlotsWithADateCountedFromOne) {
    HistoryRecord record = recordOf("0543", "123456");
    ASSERT_TRUE(record.store("one", "01.02.2026", "10:00:00"));
    ASSERT_TRUE(record.store("two", "", "10:00:01"));  // no date: not shown
    ASSERT_TRUE(record.store("three", "02.02.2026", "11:00:00"));
    const auto shown = shownEntries(record);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].slot, 1u);
    EXPECT_EQ(shown[0].entry.message, "one");
    EXPECT_EQ(shown[1].slot, 3u);
    EXPECT_EQ(shown[1].entry.message, "three");
}

// The byte where slot i's date field ends, as the file lays the record out.
constexpr std::size_t dateFieldEnd(std::size_t slot) {
    // Slot 1 ends at 6073 and slot 2 at 6084; slot 0 gives 6062, where the dates begin.
    return 6062 + slot * 11;
}

// A record the file's end cut shows the messages that are there, their dates
// lost; a message without a date that the file did hold stays unshown.
TEST(ShownEntries, AMessageWhoseDateTheCutTookIsShownWithItLost) {
    // The record in memory keeps the date of slot 1 in every case; only the byte count passed to
    // shownEntries tells where the file ended.
    HistoryRecord record = recordOf("0543", "123456");
    ASSERT_TRUE(record.store("one", "01.02.2026", "10:00:00"));
    ASSERT_TRUE(record.store("two", "", ""));
    ASSERT_TRUE(record.store("three", "", ""));
    struct Case {
        const char* what;
        std::size_t held;
        std::vector<std::size_t> slots;  // shown, in order
        std::vector<bool> lost;
    };
    // At 6076 bytes the date of slot 1 is held and that of slot 2 is cut, so 2 and 3 show as lost.
    // At 6084 the date of slot 2 is held and empty, so 2 is hidden.
    const Case cases[] = {
        {"whole", kHistoryRecordSize, {1}, {false}},
        {"cut in the times", dateFieldEnd(50) + 5, {1}, {false}},
        {"cut in the second date", dateFieldEnd(1) + 3, {1, 2, 3}, {false, true, true}},
        {"cut after the second date", dateFieldEnd(2), {1, 3}, {false, true}},
        {"cut at the dates", dateFieldEnd(0), {1, 2, 3}, {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::size_t> slots;
        std::vector<bool> lost;
        for (const ShownEntry& shown : shownEntries(record, c.held)) {
            slots.push_back(shown.slot);
            lost.push_back(shown.dateLost);
        }
        EXPECT_EQ(slots, c.slots);
        EXPECT_EQ(lost, c.lost);
    }
}

struct EntryLinesCase {
    const char* name;
    std::string message;  // Windows-1251
    Controls controls;
    std::string expectedMessageLines;  // UTF-8, between the date line and the separator
};

class EntryLines : public testing::TestWithParam<EntryLinesCase> {};

TEST_P(EntryLines, DateLineMessageSeparator) {
    const EntryLinesCase& c = GetParam();
    ShownEntry shown;
    shown.slot = 1;
    shown.entry.message = c.message;
    shown.entry.date = "01.02.2026";
    shown.entry.time = "10:00:00";
    // Text already in the string must survive, as the lines are appended to it.
    std::string utf8 = "kept|";
    appendEntryLines(utf8, shown, c.controls);
    EXPECT_EQ(utf8, "kept|Дата:01.02.2026 Время:10:00:00\n" + c.expectedMessageLines +
                        "\n==================\n");
}

TEST(EntryLinesOfALostDate, SayTheDateIsUnknown) {
    for (const Controls controls : {Controls::AsTheyAre, Controls::Escaped}) {
        const ShownEntry shown{2, {"two", "", ""}, true};
        std::string utf8;
        appendEntryLines(utf8, shown, controls);
        EXPECT_EQ(utf8, "Дата:дата неизвестна Время:\ntwo\n==================\n");
    }
}

// CR LF becomes one line break, and so does a lone CR. Escaping writes byte 1B as \x1B but does
// not double a backslash, so typed text that looks like an escape stays as it was. The row names
// become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    HistoryView, EntryLines,
    testing::Values(
        EntryLinesCase{"Cp1251AsUtf8", "\xcf\xf0\xe8\xe2\xe5\xf2", Controls::AsTheyAre, "Привет"},
        EntryLinesCase{"CrLfAndLoneCrAsLf", "a\r\nb\rc\r", Controls::AsTheyAre, "a\nb\nc\n"},
        EntryLinesCase{"ControlsKeptForAWindow", "a\x1b[2Jb", Controls::AsTheyAre, "a\x1b[2Jb"},
        EntryLinesCase{"ControlsEscapedForATerminal", "a\x1b[2J\x7f", Controls::Escaped,
                       "a\\x1B[2J\\x7F"},
        EntryLinesCase{"TabAndLineBreakStayOnATerminal", "a\tb\r\nc", Controls::Escaped, "a\tb\nc"},
        EntryLinesCase{"ABackslashIsTheUsersOwn", "a\\x1b\\", Controls::Escaped, "a\\x1b\\"}),
    [](const testing::TestParamInfo<EntryLinesCase>& row) { return row.param.name; });

}  // namespace
}  // namespace textrel
