// Times programs from fork to exit and takes their peak memory, each started
// under the offscreen platform with TEXTREL_EXIT_AFTER_FIRST_PAINT set, so
// that it quits once its main window has painted. The programs take turns,
// so that a drift of the machine meets them alike.
//
//   startup_harness [--runs N] PROGRAM...
//
// Prints, per program, its median wall time and median peak resident set:
//   startup/NAME  wall_ms  VALUE
//   startup/NAME  peak_rss_kib  VALUE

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

namespace {

struct Run {
    double wallMs = 0;
    long peakRssKib = 0;
};

// Starts the program in the folder with its output discarded and waits for it.
Run runOnce(const std::string& program, const std::string& folder) {
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0 ||
            ::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("TEXTREL_EXIT_AFTER_FIRST_PAINT", "1", 1);
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            std::exit(1);
        }
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup_harness: %s did not exit cleanly (status %d)\n",
                     program.c_str(), status);
        std::exit(1);
    }
    return {std::chrono::duration<double, std::milli>(end - begin).count(), usage.ru_maxrss};
}

// An address book of `count` cards as a phone exports it: vCard 3.0, a
// Cyrillic name and a FONEX number each.
void writeContacts(const std::string& path, int count) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%06d", (i * 7919) % 1000000);
        out << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Абонент " << i << "\r\nN:Абонент;" << i
            << ";;;\r\nTEL;TYPE=CELL:+996543" << number << "\r\nEND:VCARD\r\n";
    }
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 21;
    int contacts = 0;  // cards in the folder's contacts.vcf, which must cost nothing
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (arg == "--contacts" && i + 1 < argc) {
            contacts = std::atoi(argv[++i]);
        } else {
            programs.push_back(std::filesystem::absolute(arg).string());
        }
    }
    if (programs.empty() || runs < 1) {
        std::fprintf(stderr, "usage: startup_harness [--runs N] [--contacts N] PROGRAM...\n");
        return 2;
    }

    // An empty folder, so that the programs find no files of their own.
    std::string folder = (std::filesystem::temp_directory_path() / "startup-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }

    if (contacts > 0) {
        writeContacts(folder + "/contacts.vcf", contacts);
    }

    // One run each first, to warm the caches of the disk and the fonts.
    for (const std::string& program : programs) {
        runOnce(program, folder);
    }
    std::vector<std::vector<Run>> results(programs.size());
    for (int r = 0; r < runs; ++r) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            results[p].push_back(runOnce(programs[p], folder));
        }
    }
    std::filesystem::remove_all(folder);

    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::vector<double> wall;
        std::vector<long> rss;
        for (const Run& run : results[p]) {
            wall.push_back(run.wallMs);
            rss.push_back(run.peakRssKib);
        }
        std::string name = std::filesystem::path(programs[p]).filename().string();
        if (contacts > 0) {
            name += "_contacts";
        }
        std::printf("startup/%s\twall_ms\t%.3f\n", name.c_str(), median(wall));
        std::printf("startup/%s\tpeak_rss_kib\t%ld\n", name.c_str(), median(rss));
    }
    return 0;
}
