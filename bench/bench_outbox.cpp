// One state change of the outbox's journal (OutboxFile::change: the lock, the
// journal brought up to date, one line appended and flushed) in an outbox of
// ten parts waiting, beside the same change when 10,000 parts delivered today
// lie in the journal before them. Nothing a change does should grow with
// what the outbox has already sent.
//
//   BM_OutboxStateChange/N  a change by a program that has changed the
//                           outbox before (a runner, a window)
//   BM_OutboxFirstChange/N  the first change of a program, the journal read
//                           whole (context)
//
// N is the number of parts settled before the ten. Each run starts from a
// fresh copy of the journal in a folder under TEXTREL_BENCH_DIR (default: the
// current folder), so that it meets the disk the build lives on.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/outbox/message_split.h"
#include "core/outbox/outbox_file.h"
#include "core/outbox/outbox_state.h"

namespace {

namespace fs = std::filesystem;
using namespace textrel;

constexpr int kRecipients = 100;  // of each settled message, as figure 9a sends them

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_outbox: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

OutboxTime nowTime() {
    return outboxTime(std::chrono::system_clock::now());
}

std::vector<std::string> fiveParts() {
    std::string text;
    for (int k = 0; k < 7; ++k) {
        text += (k == 0 ? "" : " ");
        text += "Привет, завтра в шесть встречаемся у метро, возьми книгу и зонтик.";
    }
    MessageSplit split = splitMessage(text);
    if (split.parts.size() != 5) {
        std::fprintf(stderr, "bench_outbox: the message is not five parts\n");
        std::exit(1);
    }
    return split.parts;
}

std::vector<OutboxRecipient> recipients(int count, int first) {
    std::vector<OutboxRecipient> to;
    for (int k = 0; k < count; ++k) {
        to.push_back({GatewayKind::Fonex, {}, std::to_string(100000 + first + k), {}});
    }
    return to;
}

void queue(OutboxFile& outbox, const std::vector<std::string>& texts,
           std::vector<OutboxRecipient> to) {
    outbox.change([&](const OutboxState& state) {
        OutboxMessage message;
        message.id = state.nextMessage();
        message.queued = nowTime();
        message.texts = texts;
        message.recipients = to;
        return std::vector{OutboxEvent::queue(message, state.nextPart(), message.queued)};
    });
}

// The lines a run writes for each part it delivers and records: posting,
// delivered and being recorded, delivered; one change per message.
void deliverAll(OutboxFile& outbox) {
    outbox.change([](const OutboxState& state) {
        std::vector<OutboxEvent> events;
        const OutboxTime at = nowTime();
        for (const auto& [id, part] : state.parts()) {
            if (part.state != PartState::Queued) {
                continue;
            }
            OutboxPart going = part;
            events.push_back(OutboxEvent::change(going, PartState::Posting, at));
            going.recording = true;
            events.push_back(OutboxEvent::change(going, PartState::DeliveredNotRecorded, at));
            going.recording = false;
            events.push_back(OutboxEvent::change(going, PartState::Delivered, at));
        }
        return events;
    });
}

fs::path benchFolder() {
    static const fs::path folder = [] {
        const char* base = std::getenv("TEXTREL_BENCH_DIR");
        std::string pattern = (fs::path(base && *base ? base : ".") / "outbox-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("cannot make a folder");
        }
        return fs::path(pattern);
    }();
    return folder;
}

// The journal's bytes for an outbox of `settled` parts delivered today, written
// as runs write them, then one message of five parts to two recipients queued.
const std::string& journalWith(int settled) {
    static std::map<int, std::string> made;
    if (const auto found = made.find(settled); found != made.end()) {
        return found->second;
    }
    const fs::path folder = benchFolder() / ("seed-" + std::to_string(settled));
    fs::create_directories(folder);
    OutboxFile outbox(folder / "outbox.log");
    const std::vector<std::string> texts = fiveParts();
    for (int done = 0; done < settled; done += kRecipients * 5) {
        queue(outbox, texts, recipients(kRecipients, 0));
        deliverAll(outbox);
    }
    queue(outbox, texts, recipients(2, 500));
    std::ifstream in(folder / "outbox.log", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(folder);
    return made.emplace(settled, std::move(bytes)).first->second;
}

// A fresh folder holding the journal, flushed, so that a run's first flush
// carries its own line alone.
fs::path freshJournal(int settled) {
    static int runs = 0;
    const fs::path folder = benchFolder() / ("run-" + std::to_string(++runs));
    fs::create_directories(folder);
    const fs::path path = folder / "outbox.log";
    const std::string& bytes = journalWith(settled);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0) {
        fail("cannot write the journal");
    }
    return path;
}

// The first of the ten parts, written posting and then not sent and due
// again in turn: one line each time, as a runner's changes are.
void changeOnce(OutboxFile& outbox, std::uint64_t part, bool& posting) {
    outbox.change([&](const OutboxState& state) {
        OutboxPart now = *state.part(part);
        now.retryAt = posting ? std::optional(nowTime()) : std::nullopt;
        const PartState next = posting ? PartState::NotSent : PartState::Posting;
        return std::vector{OutboxEvent::change(now, next, nowTime())};
    });
    posting = !posting;
}

std::uint64_t firstWaiting(const OutboxState& state) {
    for (const auto& [id, part] : state.parts()) {
        if (part.state == PartState::Queued) {
            return id;
        }
    }
    std::fprintf(stderr, "bench_outbox: no part waits\n");
    std::exit(1);
}

void BM_OutboxStateChange(benchmark::State& state) {
    const fs::path path = freshJournal(static_cast<int>(state.range(0)));
    OutboxFile outbox(path);
    const std::uint64_t part = firstWaiting(outbox.read());
    bool posting = false;
    changeOnce(outbox, part, posting);  // the program's first change, left out
    for (auto _ : state) {
        changeOnce(outbox, part, posting);
    }
    fs::remove_all(path.parent_path());
}

// Each iteration a new OutboxFile, as a new program makes, over the same
// journal: its line is cut off again between the iterations, not timed.
void BM_OutboxFirstChange(benchmark::State& state) {
    const int settled = static_cast<int>(state.range(0));
    const fs::path path = freshJournal(settled);
    const auto size = static_cast<off_t>(journalWith(settled).size());
    const std::uint64_t part = firstWaiting(OutboxFile(path).read());
    bool posting = false;
    for (auto _ : state) {
        OutboxFile outbox(path);
        changeOnce(outbox, part, posting);
        state.PauseTiming();
        if (::truncate(path.c_str(), size) != 0) {
            fail("cannot cut the journal");
        }
        state.ResumeTiming();
    }
    fs::remove_all(path.parent_path());
}

BENCHMARK(BM_OutboxStateChange)->Arg(0)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutboxFirstChange)->Arg(0)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(benchFolder());
    return 0;
}
