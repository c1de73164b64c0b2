// Times a program against its baseline from fork to exit and takes their peak
// memory, each started under the offscreen platform with
// TEXTREL_EXIT_AFTER_FIRST_PAINT set, so that it quits once its main window
// has painted. The two run in pairs, the program then the baseline, and each
// pair gives a ratio: a drift of the machine meets both halves of a pair
// alike. Both are also counted in instructions under callgrind, which does not
// drift at all.
//
//   startup_harness [--pairs N] [--warm-up N] [--callgrind N] PROGRAM BASELINE
//   startup_harness --make-folder FOLDER    only writes the files, for profiling
//
// The folder they start in holds a full history (100 records of 50 messages)
// and an address book of 1,000 cards, as a user's does. Prints, per program,
// the median of each measure, and for the program the median of the pairs'
// ratios with their spread:
//   startup/NAME  wall_ms  VALUE
//   startup/NAME  wall_ms.ratio  VALUE        (and .ratio_min, _q1, _q3, _max, .pairs)
//   startup/NAME  peak_rss_kib  VALUE ...
//   startup/NAME  instructions_m  VALUE ... (millions)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/paired_figures.h"
#include "core/files/history_file.h"
#include "core/send/send_command.h"
#include "core/text/cp1251.h"

namespace {

namespace fs = std::filesystem;

struct Run {
    double wallMs = 0;
    double peakRssKib = 0;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "startup_harness: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// Starts the command in the folder with its output discarded and waits for it.
Run runOnce(const std::vector<std::string>& command, const std::string& folder) {
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0 ||
            ::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("TEXTREL_EXIT_AFTER_FIRST_PAINT", "1", 1);
        std::vector<char*> argv;
        for (const std::string& a : command) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            fail("wait4");
        }
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup_harness: %s did not exit cleanly (status %d)\n",
                     command.front().c_str(), status);
        std::exit(1);
    }
    return {std::chrono::duration<double, std::milli>(end - begin).count(),
            static_cast<double>(usage.ru_maxrss)};
}

// The instructions the program ran, in millions, counted by callgrind: the
// "summary:" line of its output file.
double countInstructions(const std::string& program, const std::string& folder) {
    const std::string out = folder + "/callgrind.out";
    runOnce({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program}, folder);
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("summary:", 0) == 0) {
            fs::remove(out);
            return std::strtod(line.c_str() + 8, nullptr) / 1e6;
        }
    }
    errno = EINVAL;
    fail("no summary in callgrind's output");
}

// The medians of both, and the pairs' ratios under the program's name.
void report(const std::string& program, const std::string& baseline, const char* key,
            const std::vector<double>& values, const std::vector<double>& baselines) {
    textrel::bench::printPairs("startup/" + program, key, "startup/" + baseline, key, values,
                               baselines);
}

// 100 subscribers, half of FONEX and half of MEGACOM, each with 50 messages of
// 120 characters: the file as it is once full.
void writeFullHistory(const fs::path& path) {
    const std::string sentence = textrel::utf8ToCp1251(
        "Привет! Завтра в шесть встречаемся у метро, возьми книгу и зонтик: обещали "
        "дождь. Позвони, если опоздаешь; жду ответа!!!");
    std::vector<textrel::HistoryRecord> records(textrel::kHistoryRecordCount);
    for (std::size_t k = 0; k < records.size(); ++k) {
        char number[8];
        std::snprintf(number, sizeof number, "%06zu", 100000 + 7919 * k % 900000);
        records[k].open(k % 2 == 0 ? textrel::historyPrefix(textrel::GatewayKind::Fonex)
                                   : textrel::historyPrefix(textrel::GatewayKind::Megacom, "555"),
                        number);
        for (std::size_t slot = 0; slot < textrel::kHistorySlotCount; ++slot) {
            char date[16];
            std::snprintf(date, sizeof date, "%02zu.12.2026", 1 + (k + slot) % 28);
            records[k].store(sentence, date, "12:34:56");
        }
    }
    std::ofstream out(path, std::ios::binary);
    for (const textrel::HistoryRecord& record : records) {
        out.write(record.bytes().data(), static_cast<std::streamsize>(record.bytes().size()));
    }
    if (!out) {
        fail("cannot write the history");
    }
}

// 1,000 vCards, names in Cyrillic, a FONEX or MEGACOM number each.
void writeContacts(const fs::path& path) {
    static const char* const first[] = {"Анна", "Борис", "Вера",    "Глеб", "Дарья",
                                        "Егор", "Жанна", "Зиновий", "Инна", "Кирилл"};
    static const char* const last[] = {"Иванова", "Петров",   "Сидорова", "Кузнецов", "Смирнова",
                                       "Попов",   "Лебедева", "Козлов",   "Новикова", "Морозов"};
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 1000; ++i) {
        const char* given = first[i % 10];
        const char* family = last[(i / 10) % 10];
        char number[32];
        if (i % 2 == 0) {
            std::snprintf(number, sizeof number, "+996543%06d", 100000 + i);
        } else {
            std::snprintf(number, sizeof number, "+996555%06d", 200000 + i);
        }
        out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" << family << ';' << given << ";;;\r\nFN:" << given
            << ' ' << family << ' ' << i << "\r\nTEL;TYPE=CELL:" << number << "\r\nEND:VCARD\r\n";
    }
    if (!out) {
        fail("cannot write the contacts");
    }
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = 21;
    int warmUps = 2;
    int callgrindPairs = 0;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--make-folder" && i + 1 < argc) {
            const fs::path made = argv[++i];
            fs::create_directories(made);
            writeFullHistory(made / "SmsLog.dat");
            writeContacts(made / "contacts.vcf");
            return 0;
        }
        if (arg == "--pairs" && i + 1 < argc) {
            pairs = std::atoi(argv[++i]);
        } else if (arg == "--warm-up" && i + 1 < argc) {
            warmUps = std::atoi(argv[++i]);
        } else if (arg == "--callgrind" && i + 1 < argc) {
            callgrindPairs = std::atoi(argv[++i]);
        } else {
            programs.push_back(fs::absolute(arg).string());
        }
    }
    if (programs.size() != 2 || pairs < 1 || warmUps < 0 || callgrindPairs < 0) {
        std::fprintf(stderr,
                     "usage: startup_harness [--pairs N] [--warm-up N] [--callgrind N] PROGRAM "
                     "BASELINE\n");
        return 2;
    }
    const std::string& program = programs[0];
    const std::string& baseline = programs[1];

    std::string folder = (fs::temp_directory_path() / "startup-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        fail("mkdtemp");
    }
    writeFullHistory(fs::path(folder) / "SmsLog.dat");
    writeContacts(fs::path(folder) / "contacts.vcf");

    // The first pairs warm the caches of the disk and the fonts.
    for (int r = 0; r < warmUps; ++r) {
        runOnce({program}, folder);
        runOnce({baseline}, folder);
    }
    std::vector<double> wall[2], rss[2];
    for (int r = 0; r < pairs; ++r) {
        for (int p = 0; p < 2; ++p) {
            const Run run = runOnce({programs[p]}, folder);
            wall[p].push_back(run.wallMs);
            rss[p].push_back(run.peakRssKib);
        }
    }
    std::vector<double> instructions[2];
    for (int r = 0; r < callgrindPairs; ++r) {
        for (int p = 0; p < 2; ++p) {
            instructions[p].push_back(countInstructions(programs[p], folder));
        }
    }
    fs::remove_all(folder);

    const std::string name = fs::path(program).filename().string();
    const std::string baseName = fs::path(baseline).filename().string();
    report(name, baseName, "wall_ms", wall[0], wall[1]);
    report(name, baseName, "peak_rss_kib", rss[0], rss[1]);
    if (callgrindPairs > 0) {
        report(name, baseName, "instructions_m", instructions[0], instructions[1]);
    }
    return 0;
}
