#include "core/files/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <system_error>
#include <vector>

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

// Under the caller's lock the new file has one name, so a leftover of a
// killed save is found by that name, not by a search of the folder; other
// saves' new files are not this save's business.
TEST(ReplaceFile, UnderALockTheNewFileTakesTheLeftoversPlace) {
    TempDir dir;
    writeBytes(dir / "a.dat", "old");
    writeBytes(dir / "a.dat.tmp", std::string(5000, 'x'));
    writeBytes(dir / "a.dat.tmp-4242-0", "unique");
    const std::string data = "new";
    replaceFileUnderLock(DataPlace(dir / "a.dat"), std::as_bytes(std::span(data)), 0600);
    EXPECT_EQ(readBytes(dir / "a.dat"), "new");
    EXPECT_EQ(dir.listing(), "a.dat a.dat.tmp-4242-0");
}

TEST(ReplaceFile, ModeLessUmaskOrExact) {
    TempDir dir;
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
    const int status = runInChild([&] {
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

// Works in the folder by bare names, as the program does in its current
// folder; the old current folder comes back at the end.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder)
        : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(m_old); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path m_old;
};

bool holdsNewFiles(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The save goes through the links to the file at the end; each link keeps
// its place and its text.
TEST(ReplaceFile, ALinkStaysALinkAndItsTargetIsReplaced) {
    struct Link {
        const char* path;
        const char* target;  // "@" stands for the test's folder
    };
    struct Case {
        const char* name;
        std::vector<Link> links;  // the first is the saved path
        const char* file;         // where the data must land
        bool fileExists;
    };
    const Case cases[] = {
        {"to a file beside it", {{"a.dat", "b.dat"}}, "b.dat", true},
        {"into another folder", {{"a.dat", "other/b.dat"}}, "other/b.dat", true},
        {"absolute", {{"a.dat", "@/other/b.dat"}}, "other/b.dat", true},
        {"a chain, each relative to its own folder",
         {{"a.dat", "one/link"}, {"one/link", "../other/b.dat"}},
         "other/b.dat",
         true},
        {"dangling", {{"a.dat", "other/new.dat"}}, "other/new.dat", false},
        {"a dangling chain",
         {{"a.dat", "one/link"}, {"one/link", "new.dat"}},
         "one/new.dat",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const InFolder inside(dir.path());
        std::filesystem::create_directory("one");
        std::filesystem::create_directory("other");
        std::vector<std::string> texts;
        for (const Link& link : c.links) {
            std::string text = link.target;
            if (text.starts_with('@')) {
                text = dir.path().string() + text.substr(1);
            }
            std::filesystem::create_symlink(text, link.path);
            texts.push_back(text);
        }
        if (c.fileExists) {
            writeBytes(c.file, "a much longer old content");
        }

        replaceFile("a.dat", "new", 0600);

        EXPECT_EQ(readBytes(c.file), "new");
        EXPECT_EQ(permissionsOf(c.file), 0600u);
        for (std::size_t k = 0; k < c.links.size(); ++k) {
            ASSERT_TRUE(std::filesystem::is_symlink(c.links[k].path)) << c.links[k].path;
            EXPECT_EQ(std::filesystem::read_symlink(c.links[k].path), texts[k]);
        }
        for (const char* folder : {".", "one", "other"}) {
            EXPECT_FALSE(holdsNewFiles(folder)) << folder;
        }
    }
}

TEST(ReplaceFile, ALoopOfLinksIsRefused) {
    TempDir dir;
    std::filesystem::create_symlink("b.dat", dir / "a.dat");
    std::filesystem::create_symlink("a.dat", dir / "b.dat");
    EXPECT_EQ(errorOf([&] { replaceFile(dir / "a.dat", "x", 0600); }), ELOOP);
    EXPECT_EQ(std::filesystem::read_symlink(dir / "a.dat"), "b.dat");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "b.dat"), "a.dat");
    EXPECT_EQ(dir.listing(), "a.dat b.dat");
}

struct Refusal {
    int error = 0;
    std::string text;
};

Refusal refusalOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::system_error& e) {
        return {e.code().value(), e.what()};
    }
    return {};
}

// Renaming over the end of such a chain would replace a device or a FIFO
// wherever it lies, and taking its mode would make a 0666 history of a link
// to /dev/null; renaming over the link would drop the user's link. Such a
// file, or a link to one, is refused with the reason, and nothing changes.
TEST(ReplaceFile, WhatIsNotARegularFileIsRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;  // makes a.dat
        int error;
        const char* reason;
    };
    const Case cases[] = {
        {"a link to a device",
         [](const TempDir& dir) {
             test::makeDeviceStandIn(dir / "other" / "null");
             std::filesystem::create_symlink("other/null", dir / "a.dat");
         },
         EINVAL, "она ведёт не на обычный файл"},
        {"a link to a FIFO",
         [](const TempDir& dir) {
             ASSERT_EQ(::mkfifo((dir / "other" / "fifo").c_str(), 0600), 0);
             std::filesystem::create_symlink("other/fifo", dir / "a.dat");
         },
         EINVAL, "она ведёт не на обычный файл"},
        {"a link to a folder",
         [](const TempDir& dir) { std::filesystem::create_symlink("other", dir / "a.dat"); },
         EISDIR, "она ведёт не на обычный файл"},
        {"a chain to a device",
         [](const TempDir& dir) {
             test::makeDeviceStandIn(dir / "other" / "null");
             std::filesystem::create_symlink("null", dir / "other" / "link");
             std::filesystem::create_symlink("other/link", dir / "a.dat");
         },
         EINVAL, "она ведёт не на обычный файл"},
        {"a FIFO itself",
         [](const TempDir& dir) { ASSERT_EQ(::mkfifo((dir / "a.dat").c_str(), 0600), 0); }, EINVAL,
         "это не обычный файл"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir / "other");
        c.make(dir);
        const auto before = std::filesystem::symlink_status(dir / "a.dat").type();
        const std::string listing = dir.listing();

        const Refusal refusal = refusalOf([&] { replaceFile(dir / "a.dat", "new", 0600); });

        EXPECT_EQ(refusal.error, c.error);
        EXPECT_NE(refusal.text.find(c.reason), std::string::npos) << refusal.text;
        EXPECT_EQ(std::filesystem::symlink_status(dir / "a.dat").type(), before);
        EXPECT_EQ(dir.listing(), listing);
        EXPECT_FALSE(holdsNewFiles(dir / "other"));
        if (std::filesystem::exists(dir / "other" / "null")) {
            EXPECT_FALSE(std::filesystem::is_regular_file(dir / "other" / "null"));
            EXPECT_EQ(permissionsOf(dir / "other" / "null"), 0666u);
        }
    }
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

// A save as root, say by textrel-send from a root shell in a user's folder,
// leaves the file the user's: owner, group and mode. A user who may write
// another's file but cannot give it back to them leaves it as it was.
TEST(ReplaceFile, TheReplacementKeepsTheOwnerGroupAndMode) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user takes root";
    }
    struct Case {
        const char* name;
        Owner owner;  // of the old file
        mode_t mode;
        FileModeRule rule;
        bool asOtherUser;  // the save runs as kOtherUser, not as root
        mode_t after;      // 0: refused, the old file kept
    };
    const Owner other{test::kOtherUser, test::kOtherGroup};
    const Owner root{0, 0};
    const Case cases[] = {
        {"another user's 0600 file", other, 0600, FileModeRule::KeepExisting, false, 0600},
        {"another user's 0640 file", other, 0640, FileModeRule::KeepExisting, false, 0640},
        {"a new mode, the owner kept", other, 0644, FileModeRule::LessUmask, false, 0600},
        {"an exact mode, the owner kept", other, 0644, FileModeRule::Exact, false, 0600},
        {"another group of root's",
         {0, test::kOtherGroup},
         0660,
         FileModeRule::KeepExisting,
         false,
         0660},
        {"a user's own file", other, 0644, FileModeRule::KeepExisting, true, 0644},
        {"a user who may write root's file", root, 0666, FileModeRule::KeepExisting, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The file's owner's folder: another user's file elsewhere is not used.
        ASSERT_EQ(::chown(dir.path().c_str(), c.owner.uid, c.owner.gid), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        writeBytes(dir / "a.dat", "old");
        ASSERT_EQ(::chown((dir / "a.dat").c_str(), c.owner.uid, c.owner.gid), 0);
        ASSERT_EQ(::chmod((dir / "a.dat").c_str(), c.mode), 0);

        const int status = runInChild([&] {
            if (c.asOtherUser && !test::becomeOtherUser()) {
                return 2;
            }
            const Refusal refusal =
                refusalOf([&] { replaceFile(dir / "a.dat", "new", 0600, c.rule); });
            if (c.after == 0) {
                const bool says = refusal.text.find("владельца") != std::string::npos;
                return refusal.error == EPERM && says ? 0 : 3;
            }
            return refusal.error == 0 ? 0 : 4;
        });

        EXPECT_EQ(status, 0);
        EXPECT_EQ(readBytes(dir / "a.dat"), c.after == 0 ? "old" : "new");
        EXPECT_EQ(ownerOf(dir / "a.dat"), c.owner);
        EXPECT_EQ(permissionsOf(dir / "a.dat"), c.after == 0 ? c.mode : c.after);
        EXPECT_EQ(dir.listing(), "a.dat");
    }
}

// Stricter than the kernel's protected_symlinks rule, and in every folder: a
// link is followed when the process's user made it, never in another user's
// folder, whose owner could put any link there, and never through a link of
// another user's on the way. Another user cannot so lead a save as root to a
// file of their choice.
TEST(ReplaceFile, FollowsOnlyTheUsersLinksAndNoneInAnotherUsersFolder) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a link of another user takes root to make";
    }
    struct Case {
        const char* name;
        uid_t folderOwner;  // of the folder the first link lies in
        uid_t linkOwner;
        uid_t sharedLinkOwner;  // of a second link in a sticky shared folder; 0: none
        const char* reason;     // "": followed
    };
    const uid_t other = test::kOtherUser;
    const Case cases[] = {
        {"the user's own link", 0, 0, 0, ""},
        {"the folder owner's link", other, other, 0, "в чужой папке Textrel не проходит"},
        {"the user's link in another's folder", other, 0, 0, "в чужой папке Textrel не проходит"},
        {"another user's link in the user's folder", 0, other, 0,
         "Textrel проходит только по вашим ссылкам"},
        {"another user's link in a third user's folder", other + 1, other, 0,
         "в чужой папке Textrel не проходит"},
        {"a chain through another user's link in a shared folder", 0, 0, other,
         "Textrel проходит только по вашим ссылкам"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir / "home");
        std::filesystem::create_directory(dir / "shared");
        std::filesystem::create_directory(dir / "victim");
        ASSERT_EQ(::chown((dir / "home").c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
        writeBytes(dir / "victim" / "b.dat", "old");
        if (c.sharedLinkOwner != 0) {
            std::filesystem::create_symlink(dir / "victim" / "b.dat", dir / "shared" / "b.dat");
            ASSERT_EQ(::lchown((dir / "shared" / "b.dat").c_str(), c.sharedLinkOwner, 0), 0);
            std::filesystem::create_symlink(dir / "shared" / "b.dat", dir / "home" / "a.dat");
        } else {
            std::filesystem::create_symlink(dir / "victim" / "b.dat", dir / "home" / "a.dat");
        }
        ASSERT_EQ(::lchown((dir / "home" / "a.dat").c_str(), c.linkOwner, 0), 0);

        const Refusal refusal =
            refusalOf([&] { replaceFile(dir / "home" / "a.dat", "new", 0600); });

        const bool followed = *c.reason == '\0';
        EXPECT_EQ(refusal.error, followed ? 0 : EACCES) << refusal.text;
        EXPECT_NE(refusal.text.find(c.reason), std::string::npos) << refusal.text;
        EXPECT_EQ(readBytes(dir / "victim" / "b.dat"), followed ? "new" : "old");
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "home" / "a.dat"));
        EXPECT_FALSE(holdsNewFiles(dir / "home"));
        EXPECT_FALSE(holdsNewFiles(dir / "victim"));
    }
}

}  // namespace
}  // namespace textrel
