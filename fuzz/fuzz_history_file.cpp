// An arbitrary "SmsLog.dat": Load it, Append a message, Load again. The file
// must come out whole, the message stored exactly when there is room (and
// Append saying so), and no other subscriber's record touched, the same
// number under another prefix included: a whole one
// stays byte for byte, a cut one keeps every text the file held whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/files/history_file.h"
#include "fuzz/fuzz_support.h"

namespace {

using textrel::HistoryRecord;
using textrel::kHistoryRecordCount;
using textrel::kHistoryRecordSize;
using textrel::fuzz::require;

const textrel::fuzz::ScratchDir scratch;
constexpr std::string_view kPrefix = "0543";
constexpr std::string_view kNumber = "123456";
constexpr std::string_view kMessage = "fuzz";

// The subscriber is the prefix and the number together.
bool isSubscriber(const HistoryRecord& r) {
    return r.number() == kNumber && r.prefix() == kPrefix;
}

std::size_t storedCopies(const std::vector<HistoryRecord>& records) {
    std::size_t copies = 0;
    for (const HistoryRecord& r : records)
        for (const auto& slot : r.entries())
            copies += isSubscriber(r) && slot.message == kMessage;
    return copies;
}

// A record the file's end cut, as it must be kept: each field the file held
// whole as it lay, a cut field whose length byte and text are there as that
// text, the rest zero. The fields lie back to back: prefix, number, 50
// messages, 50 dates, 50 times.
std::string keptOf(std::string_view part) {
    std::string kept(kHistoryRecordSize, '\0');
    std::size_t start = 0;
    for (std::size_t f = 0; f < 152 && start < part.size(); ++f) {
        const std::size_t size = f == 0 ? 5 : f == 1 ? 7 : f < 52 ? 121 : 11;
        const std::size_t have = part.size() - start;
        const std::size_t text =
            std::min<std::size_t>(static_cast<unsigned char>(part[start]), size - 1);
        const std::size_t take = have >= size ? size : have >= 1 + text ? 1 + text : 0;
        kept.replace(start, take, part.substr(start, take));
        start += size;
    }
    return kept;
}

// A slot is free when its message is empty, whatever its other fields hold.
bool hasFreeSlot(const HistoryRecord& r) {
    const auto entries = r.entries();
    return std::any_of(entries.begin(), entries.end(),
                       [](const auto& e) { return e.message.empty(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto path = scratch / "SmsLog.dat";
    textrel::fuzz::writeFile(path, input);
    textrel::HistoryFile history(path);
    const std::vector<HistoryRecord> before = history.Load();
    require(before.size() == kHistoryRecordCount, "Load gives 100 records");
    bool room = false;
    for (const HistoryRecord& r : before)
        room = room || r.number().empty() || (isSubscriber(r) && hasFreeSlot(r));

    require(history.Append(kPrefix, kNumber, kMessage, "01.02.2009", "21:05:07") == room,
            "Append tells whether it stored the message");
    const std::string after = textrel::fuzz::readFile(path);
    require(after.size() == kHistoryRecordCount * kHistoryRecordSize, "the file is whole");
    require((storedCopies(history.Load()) > storedCopies(before)) == room,
            "stored exactly when a record has room");
    for (std::size_t k = 0; k < kHistoryRecordCount; ++k) {
        const std::size_t at = k * kHistoryRecordSize;
        if (before[k].number().empty() || isSubscriber(before[k]))
            continue;
        const bool whole = at + kHistoryRecordSize <= input.size();
        const std::string was = whole ? std::string(input.substr(at, kHistoryRecordSize))
                                      : keptOf(input.substr(std::min(at, input.size())));
        require(was == std::string_view(before[k].bytes().data(), kHistoryRecordSize),
                "Load gives a whole record as it lies, a cut one with the texts it holds whole");
        require(was == after.substr(at, kHistoryRecordSize),
                "other subscribers' records stay byte for byte, a cut one with its whole texts");
    }
    return 0;
}
