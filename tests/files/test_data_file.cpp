#include "core/files/data_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <system_error>

#include "tests/support/file_support.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using test::readBytes;
using test::runInChild;
using test::TempDir;
using test::writeBytes;

struct Stat {
    mode_t mode;
    uid_t uid;
};

Stat statOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_mode & 07777, st.st_uid};
}

// A lock taken is held: a second open of the lock file cannot take it.
bool isLocked(const std::filesystem::path& lockPath) {
    const FileDescriptor other(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
    return other && ::flock(other.get(), LOCK_EX | LOCK_NB) != 0;
}

TEST(LockBeside, MakesAUserOnlyLockBesideTheFileAndHoldsIt) {
    TempDir dir;
    const mode_t old = ::umask(0);
    {
        const FileDescriptor lock = lockBeside(DataPlace(dir / "contacts.vcf"), 1s);
        EXPECT_TRUE(isLocked(dir / "contacts.vcf.lock"));
    }
    ::umask(old);
    EXPECT_FALSE(isLocked(dir / "contacts.vcf.lock"));
    EXPECT_EQ(statOf(dir / "contacts.vcf.lock").mode, 0600u);
    EXPECT_EQ(dir.listing(), "contacts.vcf.lock");
}

// A lock made by root beside a user's file in their folder is the user's, who
// can then still take it after root is gone.
TEST(LockBeside, ALockMadeBesideAnotherUsersFileIsTheirs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user takes root";
    }
    TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), test::kOtherUser, test::kOtherGroup), 0);
    writeBytes(dir / "a.dat", "theirs");
    ASSERT_EQ(::chown((dir / "a.dat").c_str(), test::kOtherUser, test::kOtherGroup), 0);
    { const FileDescriptor lock = lockBeside(DataPlace(dir / "a.dat"), 1s); }
    EXPECT_EQ(statOf(dir / "a.dat.lock").uid, test::kOtherUser);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(runInChild([&] {
                  if (!test::becomeOtherUser()) {
                      return 2;
                  }
                  const FileDescriptor lock = lockBeside(DataPlace(dir / "a.dat"), 1s);
                  return lock ? 0 : 3;
              }),
              0);
}

struct OpenCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;  // makes the file
    int error;  // 0: opened, or not open when `opened` is false
    bool opened;
};

// What openDataFile() gives for what lies at a place once it was found: put
// there since, each is judged on the descriptor.
TEST(OpenDataFile, OpensARegularFileAndRefusesTheRest) {
    const OpenCase cases[] = {
        {"a regular file", [](const auto& path) { writeBytes(path, "x"); }, 0, true},
        {"nothing", [](const auto&) {}, 0, false},
        {"a FIFO, without waiting for a writer",
         [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, EINVAL, false},
        {"a device", [](const auto& path) { test::makeDeviceStandIn(path); }, EINVAL, false},
        {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }, EISDIR,
         false},
        {"a link put in the file's place",
         [](const auto& path) {
             writeBytes(path.string() + ".target", "x");
             std::filesystem::create_symlink(path.filename().string() + ".target", path);
         },
         ELOOP, false},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const DataPlace place(dir / "a.dat");
        c.make(dir / "a.dat");
        for (const DataFileUse use : {DataFileUse::Read, DataFileUse::Change}) {
            int error = 0;
            bool opened = false;
            try {
                opened = static_cast<bool>(openDataFile(place, use));
            } catch (const std::system_error& e) {
                error = e.code().value();
            }
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(opened, c.opened);
        }
    }
}

// A change replaces the file, which the kernel would allow in a folder the
// user may write; a write-protected file is the user's word that it stays.
TEST(OpenDataFile, AChangeAsksForTheWriteRight) {
    TempDir dir;
    writeBytes(dir / "a.dat", "x");
    ASSERT_EQ(::chmod((dir / "a.dat").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const int status = runInChild([&] {
        if (!test::becomeOrdinaryUser()) {
            return 77;
        }
        if (!openDataFile(DataPlace(dir / "a.dat"), DataFileUse::Read)) {
            return 2;
        }
        try {
            openDataFile(DataPlace(dir / "a.dat"), DataFileUse::Change);
        } catch (const std::system_error& e) {
            return e.code().value() == EACCES ? 0 : 3;
        }
        return 4;
    });
    if (status == 77) {
        GTEST_SKIP() << "cannot run as an ordinary user";
    }
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace textrel
