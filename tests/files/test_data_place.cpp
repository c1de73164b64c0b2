// The one rule by which every data file is found and trusted, through each
// use the programs make of one: a send's record, the history's listing and
// "Очистить", the address book read and changed, the proxy record saved and
// read. Other users are given files and links with chown and lchown, and a
// user other than root is one in a child that gave up root.
#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "core/contacts/address_book.h"
#include "core/files/history_file.h"
#include "core/settings/proxy_settings.h"
#include "tests/support/file_support.h"

namespace textrel {
namespace {

namespace fs = std::filesystem;
using test::kOtherGroup;
using test::kOtherUser;
using test::kThirdGroup;
using test::kThirdUser;
using test::readBytes;
using test::runInChild;
using test::TempDir;
using test::writeBytes;

const std::string kRootsFile = "root's own file, 28 bytes.\n";
const std::string kTheirs = "another user's bytes";

// One use of a data file in a folder; it throws what it reports.
struct Use {
    const char* name;
    const char* file;  // the data file's name in the folder
    std::function<void(const fs::path& folder)> run;
    bool locks = false;  // takes the lock beside the file
};

const std::vector<Use>& uses() {
    static const std::vector<Use> all = {
        {"a send's record", "SmsLog.dat",
         [](const fs::path& folder) {
             HistoryFile(folder / "SmsLog.dat").Append("0543", "123456", "m", "d", "t");
         },
         true},
        {"the history's listing", "SmsLog.dat",
         [](const fs::path& folder) { HistoryFile(folder / "SmsLog.dat").read(); }},
        {"Очистить", "SmsLog.dat",
         [](const fs::path& folder) { HistoryFile(folder / "SmsLog.dat").Clear(); }},
        {"the address book changed", "contacts.vcf",
         [](const fs::path& folder) {
             AddressBook(folder / "contacts.vcf").change([](std::vector<Contact>&) {
                 return true;
             });
         },
         true},
        {"the address book read", "contacts.vcf",
         [](const fs::path& folder) { AddressBook(folder / "contacts.vcf").load(); }},
        {"the proxy saved", "proxy.ini",
         [](const fs::path& folder) {
             saveProxySettings(folder / "proxy.ini", {"10.0.0.1", "3128", "", ""});
         }},
        {"the proxy read", "proxy.ini",
         [](const fs::path& folder) {
             const ProxyFileRead read = readProxyFile(folder / "proxy.ini");
             if (read.status == ProxyFileRead::Status::Unreadable) {
                 throw std::runtime_error(read.error);
             }
         }},
    };
    return all;
}

// The use's refusal, or "" when it went ahead.
std::string refusalOf(const Use& use, const fs::path& folder) {
    try {
        use.run(folder);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Runs the use in a child, as the user unless root: 0 when it was refused
// with the reason, or went ahead for an empty one; else the text is printed.
int runAs(uid_t uid, gid_t gid, const Use& use, const fs::path& folder, const std::string& reason) {
    return runInChild([&] {
        if (uid != 0 && !test::becomeUser(uid, gid)) {
            return 2;
        }
        const std::string refusal = refusalOf(use, folder);
        const bool as = reason.empty() ? refusal.empty()
                                       : refusal.find(reason) != std::string::npos &&
                                             refusal.find(folder.string()) != std::string::npos;
        if (!as) {
            std::fprintf(stderr, "refusal: «%s»\n", refusal.c_str());
        }
        return as ? 0 : 1;
    });
}

std::string listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& name : names) {
        all += all.empty() ? name : " " + name;
    }
    return all;
}

struct stat statOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

void give(const fs::path& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
}

bool skipUnlessRoot() {
    return ::geteuid() != 0;
}

// Root may work in a user's folder on their files, but follows no link
// there: the folder's owner could make one to any file of root's, and a save,
// a dangling link's new file or "Очистить" would then change, make or delete
// it. Root's own link there could have been swapped for another by its owner.
TEST(DataFileRule, RootFollowsNoLinkInAnotherUsersFolder) {
    if (skipUnlessRoot()) {
        GTEST_SKIP() << "another user's folder takes root to make";
    }
    struct Case {
        const char* name;
        uid_t linkOwner;
        bool dangling;  // into root's private folder
    };
    const Case cases[] = {
        {"the folder owner's link to root's file", kOtherUser, false},
        {"the folder owner's dangling link into root's folder", kOtherUser, true},
        {"root's own link in their folder", 0, false},
    };
    for (const Use& use : uses()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(use.name) + ": " + c.name);
            TempDir dir;
            fs::create_directory(dir / "home");
            give(dir / "home", kOtherUser, kOtherGroup);
            fs::create_directory(dir / "private");
            ASSERT_EQ(::chmod((dir / "private").c_str(), 0700), 0);
            const fs::path victim = dir / "private" / "victim";
            if (!c.dangling) {
                writeBytes(victim, kRootsFile);
                ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
            }
            const fs::path link = dir / "home" / use.file;
            fs::create_symlink(c.dangling ? dir / "private" / "new" : victim, link);
            give(link, c.linkOwner, c.linkOwner == 0 ? 0 : kOtherGroup);

            const std::string refusal = refusalOf(use, dir / "home");

            EXPECT_NE(refusal.find("в чужой папке Textrel не проходит по ссылкам"),
                      std::string::npos)
                << refusal;
            EXPECT_EQ(listing(dir / "private"), c.dangling ? "" : "victim");
            if (!c.dangling) {
                EXPECT_TRUE(readBytes(victim) == kRootsFile);
                EXPECT_EQ(statOf(victim).st_mode & 07777, 0600u);
            }
            EXPECT_TRUE(fs::is_symlink(link));
        }
    }
}

// A folder of the data path that is another user's link, as --dir shared/sms
// with "sms" theirs, leads root's files wherever they chose.
TEST(DataFileRule, NoPartOfThePathGoesThroughAnotherUsersLink) {
    if (skipUnlessRoot()) {
        GTEST_SKIP() << "a link of another user takes root to make";
    }
    struct Case {
        const char* name;
        uid_t linkOwner;
        const char* reason;  // "": used
    };
    const Case cases[] = {
        {"another user's link to root's private folder", kOtherUser,
         "Textrel проходит только по вашим ссылкам"},
        {"root's own link", 0, ""},
    };
    for (const Use& use : uses()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(use.name) + ": " + c.name);
            TempDir dir;
            fs::create_directory(dir / "shared");
            ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
            fs::create_directory(dir / "private");
            ASSERT_EQ(::chmod((dir / "private").c_str(), 0700), 0);
            fs::create_symlink(dir / "private", dir / "shared" / "sms");
            give(dir / "shared" / "sms", c.linkOwner, c.linkOwner == 0 ? 0 : kOtherGroup);

            const std::string refusal = refusalOf(use, dir / "shared" / "sms");

            if (*c.reason == '\0') {
                EXPECT_EQ(refusal, "");
            } else {
                EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
                EXPECT_NE(refusal.find("/shared/sms"), std::string::npos) << refusal;
                EXPECT_EQ(listing(dir / "private"), "");
            }
        }
    }
}

// In a sticky world-writable folder such as /tmp anyone may put a file under
// a data file's name: their history would take the user's messages, their
// book choose whom a name sends to, their proxy record carry the posts. A file
// of another user's in a folder that is not theirs is used by no one, root
// or not; nothing is made beside it. The user's own file there is used.
TEST(DataFileRule, AFilePlantedInASharedFolderIsNotUsed) {
    if (skipUnlessRoot()) {
        GTEST_SKIP() << "another user's file takes root to make";
    }
    struct Runner {
        const char* name;
        uid_t uid;
        gid_t gid;
    };
    const Runner runners[] = {{"root", 0, 0}, {"a user", kThirdUser, kThirdGroup}};
    struct Case {
        const char* name;
        std::string suffix;  // of the planted file's name after the data file's
        bool own;            // the runner's own file, not another user's
        bool lockOnly;       // only for the uses that lock
    };
    const Case cases[] = {
        {"another user's data file", "", false, false},
        {"another user's lock", ".lock", false, true},
        {"the user's own data file", "", true, false},
    };
    for (const Runner& runner : runners) {
        for (const Use& use : uses()) {
            for (const Case& c : cases) {
                if (c.lockOnly && !use.locks) {
                    continue;
                }
                SCOPED_TRACE(std::string(runner.name) + ", " + use.name + ": " + c.name);
                TempDir dir;
                ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
                const fs::path shared = dir / "shared";
                fs::create_directory(shared);
                ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
                const fs::path planted = shared / (use.file + c.suffix);
                writeBytes(planted, kTheirs);
                ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
                const uid_t owner = c.own ? runner.uid : kOtherUser;
                give(planted, owner, c.own ? runner.gid : kOtherGroup);

                EXPECT_EQ(runAs(runner.uid, runner.gid, use, shared,
                                c.own ? "" : "такой файл мог подложить кто угодно"),
                          0);

                if (!c.own) {
                    EXPECT_TRUE(readBytes(planted) == kTheirs);
                    EXPECT_EQ(statOf(planted).st_uid, kOtherUser);
                    EXPECT_EQ(listing(shared), planted.filename().string());
                }
            }
        }
    }
}

// A user other than root keeps nothing in another user's folder, as git uses
// no repository of another user's: its owner may read, swap or link anything
// there.
TEST(DataFileRule, AUserKeepsNothingInAnotherUsersFolder) {
    if (skipUnlessRoot()) {
        GTEST_SKIP() << "another user's folder takes root to make";
    }
    for (const Use& use : uses()) {
        SCOPED_TRACE(use.name);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const fs::path home = dir / "home";
        fs::create_directory(home);
        give(home, kOtherUser, kOtherGroup);
        ASSERT_EQ(::chmod(home.c_str(), 0777), 0);

        EXPECT_EQ(runAs(kThirdUser, kThirdGroup, use, home,
                        "в чужой папке Textrel ваших данных не держит"),
                  0);
        EXPECT_EQ(listing(home), "");
    }
}

// A hard link gives a file a second name that may lie anywhere: a lock
// narrowed to 0600 would narrow the other name's file, and a history replaced
// outside the user's own folder would be written where another user chose.
TEST(DataFileRule, AFileWithOtherHardLinksIsNeitherNarrowedNorUsedOutsideTheUsersFolder) {
    struct Case {
        const char* name;
        bool needsRoot;
        // Makes the files under the test's folder; returns the folder of the
        // history and the user's other file, which must stay as it was.
        std::function<std::pair<fs::path, fs::path>(const TempDir&)> make;
        uid_t runAs;         // 0: the test's user
        const char* reason;  // "": the record goes ahead
    };
    const Case cases[] = {
        {"the lock is a hard link to the user's 0644 file", false,
         [](const TempDir& dir) {
             writeBytes(dir / "notes", kRootsFile);
             ::chmod((dir / "notes").c_str(), 0644);
             fs::create_hard_link(dir / "notes", dir / "SmsLog.dat.lock");
             return std::pair{dir.path(), dir / "notes"};
         },
         0, ""},
        {"the lock in a shared folder is a hard link to the user's 0644 file", true,
         [](const TempDir& dir) {
             fs::create_directory(dir / "home");
             writeBytes(dir / "home" / "notes", kRootsFile);
             ::chmod((dir / "home" / "notes").c_str(), 0644);
             ::chown((dir / "home").c_str(), kThirdUser, kThirdGroup);
             ::chown((dir / "home" / "notes").c_str(), kThirdUser, kThirdGroup);
             fs::create_directory(dir / "shared");
             ::chmod((dir / "shared").c_str(), 01777);
             fs::create_hard_link(dir / "home" / "notes", dir / "shared" / "SmsLog.dat.lock");
             return std::pair{dir / "shared", dir / "home" / "notes"};
         },
         kThirdUser, "у него есть другие жёсткие ссылки"},
        {"root in a user's folder, whose history has another name", true,
         [](const TempDir& dir) {
             fs::create_directory(dir / "home");
             writeBytes(dir / "home" / "SmsLog.dat", kTheirs);
             ::chown((dir / "home").c_str(), kOtherUser, kOtherGroup);
             ::chown((dir / "home" / "SmsLog.dat").c_str(), kOtherUser, kOtherGroup);
             fs::create_hard_link(dir / "home" / "SmsLog.dat", dir / "home" / "copy");
             return std::pair{dir / "home", dir / "home" / "SmsLog.dat"};
         },
         0, "у него есть другие жёсткие ссылки"},
    };
    const Use& record = uses().front();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped: " << c.name << ": another user's files take root\n";
            continue;
        }
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const auto [folder, kept] = c.make(dir);
        const std::string before = readBytes(kept);
        const struct stat was = statOf(kept);

        EXPECT_EQ(runAs(c.runAs, kThirdGroup, record, folder, c.reason), 0);

        EXPECT_TRUE(readBytes(kept) == before);  // a history would not print
        EXPECT_EQ(statOf(kept).st_mode, was.st_mode);
        EXPECT_EQ(statOf(kept).st_uid, was.st_uid);
    }
}

std::string aclText(const fs::path& path) {
    const acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) {
        return "none: " + std::string(std::strerror(errno));
    }
    char* text = acl_to_any_text(acl, nullptr, ',', 0);
    std::string shown = text != nullptr ? text : "";
    acl_free(text);
    acl_free(acl);
    return shown;
}

// With an ACL the mode's group bits are its mask: a replacement given only
// the old mode would drop the ACL's named user and hand the owning group what
// the mask allows. The replacement keeps the ACL, and root keeps it on a
// user's file as it keeps the owner.
TEST(DataFileRule, AReplacedFileKeepsItsAcl) {
    struct Case {
        const char* name;
        const char* file;
        bool othersFolder;  // root in the file's owner's folder
        std::function<void(const fs::path& file)> change;
    };
    const Case cases[] = {
        {"a send's record", "SmsLog.dat", false,
         [](const fs::path& file) { HistoryFile(file).Append("0543", "123456", "m", "d", "t"); }},
        {"the address book changed", "contacts.vcf", false,
         [](const fs::path& file) {
             AddressBook(file).change([](std::vector<Contact>&) { return true; });
         }},
        {"root's record in a user's history", "SmsLog.dat", true,
         [](const fs::path& file) { HistoryFile(file).Append("0543", "123456", "m", "d", "t"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.othersFolder && ::geteuid() != 0) {
            std::cout << "skipped: " << c.name << ": another user's files take root\n";
            continue;
        }
        TempDir dir;
        const fs::path file = dir / c.file;
        writeBytes(file, "");
        if (c.othersFolder) {
            give(dir.path(), kOtherUser, kOtherGroup);
            give(file, kOtherUser, kOtherGroup);
        }
        const std::string acl =
            "u::rw-,u:" + std::to_string(kThirdUser) + ":rw-,g::---,m::rw-,o::---";
        const acl_t made = acl_from_text(acl.c_str());
        ASSERT_NE(made, nullptr);
        const int set = acl_set_file(file.c_str(), ACL_TYPE_ACCESS, made);
        acl_free(made);
        if (set != 0) {
            GTEST_SKIP() << "the file system keeps no ACL: " << std::strerror(errno);
        }
        const std::string before = aclText(file);
        const ino_t replaced = statOf(file).st_ino;

        c.change(file);

        EXPECT_NE(statOf(file).st_ino, replaced);
        EXPECT_EQ(aclText(file), before);
        EXPECT_EQ(statOf(file).st_mode & 07777, 0660u);  // the mask, as before
        EXPECT_EQ(statOf(file).st_uid, c.othersFolder ? kOtherUser : ::geteuid());
    }
}

}  // namespace
}  // namespace textrel
