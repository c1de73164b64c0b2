/*
 * Tests replaceFile() against real files: content, permissions, and what is left behind when a
 * step fails. Each test works in its own TempDir and compares the folder's listing, so a leftover
 * temporary file would show up as an extra name.
 */
#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <system_error>

#include "tests/support/file_support.h"

namespace textrel {
namespace {

using test::readBytes;
using test::runInChild;
using test::TempDir;
using test::writeBytes;

mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Gives the system_error's code, or 0 if nothing was thrown; other exceptions pass through.
int errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

TEST(ReplaceFile, CreatesTheFileWithTheData) {
    TempDir dir;
    // The explicit length of 7 keeps the NUL and what follows it, which a plain C string would
    // lose.
    replaceFile(dir / "a.dat", std::string("one\0two", 7), 0600);
    EXPECT_EQ(readBytes(dir / "a.dat"), std::string("one\0two", 7));
    EXPECT_EQ(permissionsOf(dir / "a.dat"), 0600u);
    EXPECT_EQ(dir.listing(), "a.dat");
}

TEST(ReplaceFile, ReplacesTheOldFileAndLeavesNothingBeside) {
    TempDir dir;
    writeBytes(dir / "a.dat", "a much longer old content");
    replaceFile(dir / "a.dat", "new", 0600);
    EXPECT_EQ(readBytes(dir / "a.dat"), "new");
    EXPECT_EQ(dir.listing(), "a.dat");
}

TEST(ReplaceFile, ModeLessUmaskOrExact) {
    TempDir dir;
    // The umask is process-wide, so it is put back before the checks. 0666 without 022 is 0644;
    // 0664 would also drop to 0644 if Exact did not bypass the mask.
    const mode_t old = ::umask(022);
    replaceFile(dir / "umasked", "x", 0666);
    replaceFile(dir / "exact", "x", 0664, FileModeRule::Exact);
    ::umask(old);
    EXPECT_EQ(permissionsOf(dir / "umasked"), 0644u);
    EXPECT_EQ(permissionsOf(dir / "exact"), 0664u);
}

TEST(ReplaceFile, FolderThatIsNotThereOrIsAFile) {
    TempDir dir;
    writeBytes(dir / "plain", "x");
    EXPECT_EQ(errorOf([&] { replaceFile(dir / "missing" / "a.dat", "x", 0600); }), ENOENT);
    EXPECT_EQ(errorOf([&] { replaceFile(dir / "plain" / "a.dat", "x", 0600); }), ENOTDIR);
    EXPECT_EQ(readBytes(dir / "plain"), "x");
    EXPECT_EQ(dir.listing(), "plain");
}

TEST(ReplaceFile, FailedRenameRemovesTheNewFile) {
    TempDir dir;
    // A folder that is not empty cannot be replaced by renaming a file over it.
    std::filesystem::create_directories(dir / "a.dat" / "inside");
    EXPECT_NE(errorOf([&] { replaceFile(dir / "a.dat", "x", 0600); }), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a.dat" / "inside"));
    EXPECT_EQ(dir.listing(), "a.dat");
}

// A file size limit makes the write fail half-way, as a full disk does.
TEST(ReplaceFile, FailedWriteKeepsTheOldFileByteForByte) {
    TempDir dir;
    const std::string old(3000, 'o');
    writeBytes(dir / "a.dat", old);
    // A child takes the limit and the signal setting, which would otherwise affect the tests that
    // follow.
    const int status = runInChild([&] {
        // By default SIGXFSZ kills the process; ignored, it lets the write fail with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 2;
        }
        const int error =
            errorOf([&] { replaceFile(dir / "a.dat", std::string(5000, 'n'), 0600); });
        return error == EFBIG ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readBytes(dir / "a.dat"), old);
    EXPECT_EQ(dir.listing(), "a.dat");
}

}  // namespace
}  // namespace textrel
