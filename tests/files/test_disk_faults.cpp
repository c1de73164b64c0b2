// Saves that fail, writers killed half-way and writers side by side: the
// history and the proxy record are always a whole file, old or new.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/files/history_file.h"
#include "core/settings/proxy_settings.h"
#include "tests/support/file_support.h"

namespace textrel {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

constexpr std::size_t kHistoryBytes = kHistoryRecordCount * kHistoryRecordSize;
constexpr int kSkip = 77;
const ProxySettings kProxy{"10.0.0.1", "3128", "user", "secret"};

std::string listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& name : names) {
        text += name + " ";
    }
    return text;
}

// Checks made in a child report on stderr and end it with a failing status.
int childFailure(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool written =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        ::close(fd);
    }
    return written;
}

// A small tmpfs of the child's own, mounted in a user and mount namespace, so
// that an ordinary user can have a file system to fill or make read-only.
// Empty when the system does not allow it.
std::optional<std::filesystem::path> privateTmpfs(const std::filesystem::path& dir) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
        !writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::nullopt;
    }
    const std::filesystem::path mountPoint = dir / "fs";
    std::filesystem::create_directory(mountPoint);
    if (::mount("textrel-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
        return std::nullopt;
    }
    return mountPoint;
}

// Root writes wherever it likes, so the child becomes an ordinary user first.
std::optional<std::filesystem::path> ownFolderAsOrdinaryUser(const std::filesystem::path& dir) {
    if ((::geteuid() == 0 && ::chmod(dir.c_str(), 0777) != 0) || !test::becomeOrdinaryUser()) {
        return std::nullopt;
    }
    const std::filesystem::path folder = dir / "mine";
    std::filesystem::create_directory(folder);
    return folder;
}

struct SaveFault {
    const char* what;
    int error;  // the errno both saves end with
    // Where the two files are made; empty to skip.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& dir)> place;
    // Brings the fault about once the files are there.
    std::function<void(const std::filesystem::path& folder)> fault;
    const char* saveInto = "";  // the saves' folder within the files' folder
};

std::vector<SaveFault> saveFaults() {
    const auto here = [](const std::filesystem::path& dir) { return std::optional(dir); };
    return {
        {"a file size limit", EFBIG, here,
         [](const std::filesystem::path&) {
             // Smaller than either file, so both writes fail half-way.
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{32, 32};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         }},
        {"a folder that is a file", ENOTDIR, here,
         [](const std::filesystem::path& folder) { writeBytes(folder / "plain", "x"); }, "plain"},
        {"a full file system", ENOSPC, privateTmpfs,
         [](const std::filesystem::path& folder) {
             const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
             const std::string block(4096, 'f');
             while (::write(fd, block.data(), block.size()) > 0) {
             }
             ::close(fd);
         }},
        {"a read-only file system", EROFS, privateTmpfs,
         [](const std::filesystem::path& folder) {
             ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
         }},
        {"a folder without the write right", EACCES, ownFolderAsOrdinaryUser,
         [](const std::filesystem::path& folder) { ::chmod(folder.c_str(), 0555); }},
    };
}

// Runs in a child: makes both files, brings the fault about, saves both
// again and compares them with what was there before.
int saveUnderFault(const SaveFault& f, const std::filesystem::path& dir) {
    const std::optional<std::filesystem::path> folder = f.place(dir);
    if (!folder) {
        return kSkip;
    }
    HistoryFile history(*folder / "SmsLog.dat");
    history.Append("0543", "123456", "kept", "01.02.2009", "21:05:07");
    saveProxySettings(*folder / "proxy.ini", kProxy);
    const std::string historyBefore = readBytes(*folder / "SmsLog.dat");
    const std::string proxyBefore = readBytes(*folder / "proxy.ini");

    f.fault(*folder);
    const std::string listingBefore = listing(*folder);
    const std::filesystem::path target = *folder / f.saveInto;
    const auto failsWith = [&](const char* what, const std::function<void()>& save) {
        try {
            save();
        } catch (const std::system_error& e) {
            if (e.code().value() == f.error) {
                return true;
            }
            childFailure(std::string(what) + ": " + e.what());
            return false;
        }
        childFailure(std::string(what) + " did not fail");
        return false;
    };
    const bool historyFailed = failsWith("the history save", [&] {
        HistoryFile(target / "SmsLog.dat")
            .Append("0543", "123456", "lost", "01.02.2009", "21:05:08");
    });
    const bool proxyFailed = failsWith("the proxy save", [&] {
        saveProxySettings(target / "proxy.ini", {"10.9.9.9", "8080", "other", "changed"});
    });
    ::chmod(folder->c_str(), 0755);  // lets the test's folder be removed
    if (!historyFailed || !proxyFailed) {
        return 1;
    }
    if (readBytes(*folder / "SmsLog.dat") != historyBefore) {
        return childFailure("SmsLog.dat changed");
    }
    if (readBytes(*folder / "proxy.ini") != proxyBefore) {
        return childFailure("proxy.ini changed");
    }
    if (listing(*folder) != listingBefore) {
        return childFailure("files left behind: " + listing(*folder));
    }
    return 0;
}

TEST(DiskFaults, AFailedSaveLeavesBothFilesByteForByte) {
    for (const SaveFault& f : saveFaults()) {
        SCOPED_TRACE(f.what);
        TempDir dir;
        const int status = test::runInChild([&] { return saveUnderFault(f, dir.path()); });
        if (status == kSkip) {
            std::cout << "skipped: " << f.what << " cannot be made here\n";
            continue;
        }
        EXPECT_EQ(status, 0);
    }
}

// What a user's folder may hold under the files' names. Every load and save
// must end (each runs in a child under an alarm), and a save that goes ahead
// leaves an ordinary file of the right size.
TEST(DiskFaults, OddFilesInTheirPlaceNeitherHangNorGrow) {
    struct OddFile {
        const char* what;
        std::function<void(const std::filesystem::path& path)> make;
        bool saves;  // whether a save replaces it: only a regular file's place is taken
    };
    const OddFile odd[] = {
        {"a FIFO without a writer",
         [](const std::filesystem::path& path) { ::mkfifo(path.c_str(), 0600); }, false},
        {"a folder",
         [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }, false},
        {"a link to an endless device",
         [](const std::filesystem::path& path) {
             std::filesystem::create_symlink("/dev/zero", path);
         },
         false},
        {"a loop of links",
         [](const std::filesystem::path& path) {
             std::filesystem::create_symlink(path.filename(), path);
         },
         false},
        {"a sparse 4 GiB file",
         [](const std::filesystem::path& path) {
             writeBytes(path, "");
             std::filesystem::resize_file(path, 4ull << 30);
         },
         true},
    };
    for (const OddFile& o : odd) {
        SCOPED_TRACE(o.what);
        TempDir dir;
        o.make(dir / "SmsLog.dat");
        o.make(dir / "proxy.ini");
        const int status = test::runInChild([&] {
            ::alarm(20);
            HistoryFile history(dir / "SmsLog.dat");
            if (history.Load().size() != kHistoryRecordCount) {
                return childFailure("Load did not give 100 records");
            }
            if (loadProxySettings(dir / "proxy.ini").status == ProxyFileStatus::Ready) {
                return childFailure("a proxy record was read");
            }
            bool saved = true;
            try {
                history.Append("0543", "123456", "m", "01.02.2009", "21:05:07");
                saveProxySettings(dir / "proxy.ini", kProxy);
            } catch (const std::system_error&) {
                saved = false;
            }
            if (saved != o.saves) {
                return childFailure(saved ? "saved" : "not saved");
            }
            if (saved && (!std::filesystem::is_regular_file(dir / "SmsLog.dat") ||
                          std::filesystem::file_size(dir / "SmsLog.dat") != kHistoryBytes ||
                          loadProxySettings(dir / "proxy.ini").settings.server != kProxy.server)) {
                return childFailure("the saved files are not whole");
            }
            return 0;
        });
        EXPECT_EQ(status, 0) << (status == 128 + SIGALRM ? "hung" : "");
    }
}

// The messages of the number in the order the history holds them.
std::vector<std::string> messagesOf(const std::vector<HistoryRecord>& records,
                                    std::string_view number) {
    std::vector<std::string> messages;
    for (const HistoryRecord& r : records) {
        if (r.number() != number) {
            continue;
        }
        for (const HistoryEntry& slot : r.entries()) {
            if (!slot.message.empty()) {
                messages.emplace_back(slot.message);
            }
        }
    }
    return messages;
}

std::string numbered(std::size_t i) {
    return "m" + std::to_string(i);
}

// A child appends m<n+1>, m<n+2>, ... after the n messages already stored
// and is killed at a random moment; each time the history must hold exactly
// m1 to mN, in order, for an N no smaller than before.
TEST(ProcessFaults, AWriterKilledAtAnyMomentLeavesAWholeHistory) {
    TempDir dir;
    const std::filesystem::path path = dir / "SmsLog.dat";
    HistoryFile history(path);
    history.Append("0543", "123456", numbered(1), "01.02.2009", "21:05:07");

    // Kills are spread over about two appends, most of which is inside one.
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 2; i <= 4; ++i) {
        history.Append("0543", "123456", numbered(i), "01.02.2009", "21:05:07");
    }
    const auto appendTime = (std::chrono::steady_clock::now() - started) / 3;
    const auto spread = std::chrono::duration_cast<std::chrono::microseconds>(appendTime * 2);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, std::max<long>(spread.count(), 1000));

    constexpr int kKills = 200;
    std::size_t stored = 4;
    int leftBehind = 0;  // kills that left a half-written new file
    for (int kill = 0; kill < kKills; ++kill) {
        int appending[2];
        ASSERT_EQ(::pipe(appending), 0);
        const pid_t child = test::startChild([&] {
            const std::size_t already = messagesOf(history.Load(), "123456").size();
            ::close(appending[0]);
            if (::write(appending[1], "a", 1) != 1) {
                return 2;
            }
            for (std::size_t i = already + 1; i < kHistorySlotCount * kHistoryRecordCount; ++i) {
                history.Append("0543", "123456", numbered(i), "01.02.2009", "21:05:07");
            }
            return 0;
        });
        ::close(appending[1]);
        char byte;
        // The delay counts from the first append on, not from the fork.
        ASSERT_EQ(::read(appending[0], &byte, 1), 1);
        ::close(appending[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        test::waitChild(child);

        ASSERT_EQ(std::filesystem::file_size(path), kHistoryBytes) << "after kill " << kill;
        const std::vector<std::string> messages = messagesOf(history.Load(), "123456");
        ASSERT_GE(messages.size(), stored) << "after kill " << kill;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            ASSERT_EQ(messages[i], numbered(i + 1)) << "after kill " << kill;
        }
        stored = messages.size();
        // A killed writer leaves its new file, whose place the next append
        // takes; counted here, and removed.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path().filename() == "SmsLog.dat.tmp") {
                std::filesystem::remove(entry.path());
                ++leftBehind;
            }
        }
    }
    std::cout << kKills << " kills, " << stored << " messages stored, " << leftBehind
              << " kills during a save, one append "
              << std::chrono::duration_cast<std::chrono::microseconds>(appendTime).count()
              << " us\n";
}

// Both writers send to the same number, so they share its records and spill
// over into new ones together.
TEST(ProcessFaults, TwoWritersOfOneNumberLoseNoMessage) {
    TempDir dir;
    const std::filesystem::path path = dir / "SmsLog.dat";
    constexpr int kEach = 60;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (const char* writer : {"a", "b"}) {
        children.push_back(test::startChild([&, writer] {
            ::close(start[1]);
            char go;
            if (::read(start[0], &go, 1) != 0) {
                return 2;
            }
            HistoryFile history(path);
            for (int i = 0; i < kEach; ++i) {
                history.Append("0543", "123456", writer + std::to_string(i), "01.02.2009",
                               "21:05:07");
            }
            return 0;
        }));
    }
    ::close(start[0]);
    ::close(start[1]);  // both start together
    for (pid_t child : children) {
        EXPECT_EQ(test::waitChild(child), 0);
    }

    const std::vector<std::string> messages = messagesOf(HistoryFile(path).Load(), "123456");
    ASSERT_EQ(messages.size(), 2u * kEach);
    int next[2] = {0, 0};
    for (const std::string& m : messages) {
        const int writer = m[0] == 'a' ? 0 : 1;
        EXPECT_EQ(m.substr(1), std::to_string(next[writer])) << "out of order";
        ++next[writer];
    }
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
}

}  // namespace
}  // namespace textrel
