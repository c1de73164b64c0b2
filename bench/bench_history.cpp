// The history file's Append and Load, beside the raw file work they are made
// of: reading the 716,200 bytes, and replacing them the way Append does (a new
// file beside the old one, written, flushed, renamed over it, the folder
// flushed). Both work in a fresh folder under TEXTREL_BENCH_DIR (default: the
// current folder), so that they meet the same file system.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/files/data_file.h"
#include "core/files/data_place.h"
#include "core/files/history_file.h"
#include "core/files/length_prefixed.h"
#include "core/text/cp1251.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileSize = textrel::kHistoryRecordCount * textrel::kHistoryRecordSize;
constexpr std::size_t kNumbersInUse = 50;
constexpr std::size_t kMessagesPerNumber = 25;  // half of each record's slots

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_history: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

std::string number(std::size_t i) {
    char text[8];
    std::snprintf(text, sizeof text, "%06zu", 100000 + i * 7);
    return text;
}

// 50 subscribers with 25 messages each, laid out as the history file does;
// the messages are 40, 80 or 120 characters long.
std::string seedHistory() {
    const std::string sentence = textrel::utf8ToCp1251(
        "Привет! Завтра в шесть встречаемся у метро, возьми книгу и зонтик: "
        "обещали дождь. Позвони, если опоздаешь; жду ответа!!!");
    std::string file(kFileSize, '\0');
    auto field = [&file](std::size_t offset, std::size_t size, std::string_view text) {
        textrel::writeLengthPrefixed(std::span<char>(file.data() + offset, size), text);
    };
    for (std::size_t k = 0; k < kNumbersInUse; ++k) {
        const std::size_t record = k * textrel::kHistoryRecordSize;
        field(record + 0, 5, "0543");
        field(record + 5, 7, number(k));
        for (std::size_t slot = 0; slot < kMessagesPerNumber; ++slot) {
            const std::size_t length = 40 * (1 + (k + slot) % 3);
            field(record + 12 + slot * 121, 121, std::string_view(sentence).substr(0, length));
            field(record + 6062 + slot * 11, 11, "21.12.2026");
            field(record + 6612 + slot * 11, 11, "23:45:12");
        }
    }
    return file;
}

// A fresh folder holding "SmsLog.dat" with the seed history, removed at the end.
class HistoryFolder {
public:
    HistoryFolder() {
        const char* base = std::getenv("TEXTREL_BENCH_DIR");
        std::string pattern = (fs::path(base && *base ? base : ".") / "history-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("cannot make a folder");
        }
        m_folder = pattern;
        reset();
    }
    ~HistoryFolder() {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    HistoryFolder(const HistoryFolder&) = delete;
    HistoryFolder& operator=(const HistoryFolder&) = delete;

    const fs::path& folder() const { return m_folder; }
    fs::path history() const { return m_folder / "SmsLog.dat"; }

    // Puts the seed history back, flushed, so that no write is left pending
    // for the timed part.
    void reset() const {
        static const std::string seed = seedHistory();
        const int fd = ::open(history().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, seed.data(), seed.size()) != static_cast<ssize_t>(seed.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0) {
            fail("cannot write the seed history");
        }
    }

private:
    fs::path m_folder;
};

// Appends per run: each goes into a free slot of one of the 50 records, and
// fewer than 50 x 25 of them leave the history as it was shaped.
constexpr benchmark::IterationCount kAppends = 200;

void BM_HistoryAppend(benchmark::State& state) {
    HistoryFolder folder;
    textrel::HistoryFile history(folder.history());
    const std::string message = textrel::utf8ToCp1251("Буду в восемь, не жди с ужином.");
    std::size_t next = 0;
    for (auto _ : state) {
        history.Append("0543", number(next++ % kNumbersInUse), message, "22.12.2026", "08:15:00");
    }
}
BENCHMARK(BM_HistoryAppend)->Iterations(kAppends)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Read whole into a fresh buffer, as both Append and Load do.
std::unique_ptr<char[]> readWhole(const fs::path& path) {
    auto bytes = std::make_unique_for_overwrite<char[]>(kFileSize);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot open the history");
    }
    std::size_t done = 0;
    while (done < kFileSize) {
        const ssize_t n = ::read(fd, bytes.get() + done, kFileSize - done);
        if (n <= 0) {
            fail("cannot read the history");
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

// The same bytes replaced the same way, without the history's logic and lock.
void BM_RawReplace(benchmark::State& state) {
    HistoryFolder folder;
    const fs::path path = folder.history();
    const std::string temporary = "SmsLog.dat.tmp";
    for (auto _ : state) {
        const std::unique_ptr<char[]> bytes = readWhole(path);
        bytes[100] ^= 1;  // a change, as an append makes
        const int dir = ::open(folder.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int fd =
            ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (dir < 0 || fd < 0) {
            fail("cannot create the new file");
        }
        std::size_t done = 0;
        while (done < kFileSize) {
            const ssize_t n = ::write(fd, bytes.get() + done, kFileSize - done);
            if (n <= 0) {
                fail("cannot write the new file");
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd) != 0 || ::close(fd) != 0 ||
            ::renameat(dir, temporary.c_str(), dir, "SmsLog.dat") != 0 || ::fsync(dir) != 0) {
            fail("cannot replace the file");
        }
        ::close(dir);
    }
}
BENCHMARK(BM_RawReplace)->Iterations(kAppends)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_HistoryLoad(benchmark::State& state) {
    HistoryFolder folder;
    const textrel::HistoryFile history(folder.history());
    for (auto _ : state) {
        std::vector<textrel::HistoryRecord> records = history.Load();
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_HistoryLoad)->UseRealTime()->Unit(benchmark::kMicrosecond);

// What Load returns before it has read a byte: 100 records of 152 texts each.
void BM_EmptyHistoryRecords(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<textrel::HistoryRecord> records(textrel::kHistoryRecordCount);
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_EmptyHistoryRecords)->UseRealTime()->Unit(benchmark::kMicrosecond);

// What Load does before its read: the history found and opened by the data
// files' rule, each folder of its path walked from the root, then closed.
void BM_OpenHistoryByTheRule(benchmark::State& state) {
    HistoryFolder folder;
    const fs::path path = folder.history();
    for (auto _ : state) {
        const textrel::FileDescriptor in =
            textrel::openDataFile(textrel::DataPlace(path), textrel::DataFileUse::Read);
        benchmark::DoNotOptimize(in.get());
    }
}
BENCHMARK(BM_OpenHistoryByTheRule)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RawRead(benchmark::State& state) {
    HistoryFolder folder;
    const fs::path path = folder.history();
    for (auto _ : state) {
        const std::unique_ptr<char[]> bytes = readWhole(path);
        benchmark::DoNotOptimize(bytes.get());
    }
}
BENCHMARK(BM_RawRead)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
