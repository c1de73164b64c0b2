/*
 * Checks how proxy settings travel between four texts, a 64-byte record, a file on disk and a
 * checked configuration with a numeric port. Expected bytes are built by a separate helper, so an
 * encoder and decoder that share a mistake cannot agree their way past the tests. File tests each
 * get a fresh temporary folder from the fixture. Steps that lower a limit, drop root or switch the
 * locale run in a forked child, which answers through its exit status: 0 for success, 77 where the
 * machine cannot run the check, other values for failures.
 */
#include "core/settings/proxy_settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>

#include "tests/support/file_support.h"
#include "tests/support/locale_support.h"

namespace textrel {
namespace {

using test::lengthPrefixed;
using test::readBytes;
using test::runInChild;
using test::TempDir;
using test::writeBytes;

// Each field is one length byte plus its capacity, so the record is 16 + 6 + 21 + 21 = 64 bytes,
// with length bytes at offsets 0, 16, 22 and 43. Texts must already fit: a longer one would
// lengthen its field and shift those after it.
std::string recordBytes(std::string_view server, std::string_view port, std::string_view user,
                        std::string_view password) {
    return lengthPrefixed(server, 15) + lengthPrefixed(port, 5) + lengthPrefixed(user, 20) +
           lengthPrefixed(password, 20);
}

// The user name is four Windows-1251 bytes, which are not valid UTF-8, so any conversion on the
// way to the file or back would show as a difference.
const ProxySettings kSettings{"10.0.0.1", "3128", "\xC8\xE2\xE0\xED", "secret"};  // "Иван"

TEST(ProxyRecord, FieldsAreCutToTheirCapacity) {
    // Every field is over its capacity: 17 characters for 15, 6 for 5, and 25 for 20 twice.
    const ProxySettings longer{"proxy.example.org", "312800", std::string(25, 'u'),
                               std::string(25, 'p')};
    const auto record = encodeProxySettings(longer);
    EXPECT_EQ(std::string(record.data(), record.size()),
              recordBytes("proxy.example.o", "31280", std::string(20, 'u'), std::string(20, 'p')));
    EXPECT_EQ(decodeProxySettings(record).server, "proxy.example.o");
}

TEST(ProxyRecord, OversizedLengthBytesAreReadAsTheCapacity) {
    std::string bytes = recordBytes("123456789012345", "80", "user", "pass");
    // As a signed char this is -1, so the length has to be taken as unsigned before it is limited
    // to 15.
    bytes[0] = static_cast<char>(255);
    // Offset 16 is the port's length byte, right after the server's 1 + 15 bytes. A length of 9 is
    // limited to 5, so the user field that follows is not drawn into the port.
    bytes[16] = static_cast<char>(9);
    const ProxySettings s =
        decodeProxySettings(std::span<const char, kProxyRecordSize>(bytes.data(), 64));
    EXPECT_EQ(s.server, "123456789012345");
    // The padding counts as text once the length says 5; the explicit size keeps the literal from
    // ending at its first zero.
    EXPECT_EQ(s.port, std::string("80\0\0\0", 5));
    EXPECT_EQ(s.username, "user");
    EXPECT_EQ(s.password, "pass");
}

class ProxyFileTest : public ::testing::Test {
protected:
    // Must stay declared before m_path, whose initializer uses it: members are initialized in
    // declaration order.
    TempDir m_dir;
    std::filesystem::path m_path = m_dir / "proxy.ini";
};

TEST_F(ProxyFileTest, ReadForUseAllOrNothing) {
    using Status = ProxyFileRead::Status;
    EXPECT_EQ(readProxyFile(m_path).status, Status::Missing);

    writeBytes(m_path, recordBytes("10.0.0.1", "3128", "user", "secret"));
    ProxyFileRead read = readProxyFile(m_path);
    ASSERT_EQ(read.status, Status::Ready);
    EXPECT_EQ(read.config.ProxyServer, "10.0.0.1");
    EXPECT_EQ(read.config.ProxyPort, 3128);

    // The first record has the right size but a port that is no number; the second is one byte
    // short of 64. Both must end in the same status.
    for (const std::string& bad :
         {recordBytes("10.0.0.1", "8o8o", "", ""), std::string(63, '\0')}) {
        writeBytes(m_path, bad);
        read = readProxyFile(m_path);
        EXPECT_EQ(read.status, Status::Invalid);
        EXPECT_TRUE(read.config.ProxyServer.empty());  // nothing half-taken
        EXPECT_FALSE(read.error.empty());
    }

    // A folder takes the file's place under the same name, so the path exists but cannot be read
    // as a file.
    std::filesystem::remove(m_path);
    std::filesystem::create_directory(m_path);
    EXPECT_EQ(readProxyFile(m_path).status, Status::Unreadable);
}

TEST_F(ProxyFileTest, SavedPrivateAndReadBack) {
    writeBytes(m_path, "an old readable file");
    // Saving over a file that others may read must still end in mode 0600, so the old mode may not
    // carry over.
    ASSERT_EQ(::chmod(m_path.c_str(), 0644), 0);
    // With an empty umask no permission bits are masked off, so a 0600 result comes from the
    // saving code and not from the environment. The old mask is put back at once because it
    // belongs to the whole process.
    const mode_t old = ::umask(0);
    saveProxySettings(m_path, kSettings);
    ::umask(old);

    struct stat st {};
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readBytes(m_path), recordBytes("10.0.0.1", "3128", "\xC8\xE2\xE0\xED", "secret"));
    // Nothing but the file itself may remain, such as a temporary file used while saving.
    EXPECT_EQ(m_dir.listing(), "proxy.ini");

    const ProxySettings loaded = loadProxySettings(m_path).settings;
    EXPECT_EQ(loaded.server, kSettings.server);
    EXPECT_EQ(loaded.port, kSettings.port);
    EXPECT_EQ(loaded.username, kSettings.username);
    EXPECT_EQ(loaded.password, kSettings.password);
}

TEST_F(ProxyFileTest, FailedSaveKeepsTheOldFile) {
    saveProxySettings(m_path, kSettings);
    const int status = runInChild([&] {
        // By default this signal ends the process when a write passes the size limit; ignored, it
        // lets the write fail with EFBIG, which the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is half of the 64-byte record, so the save fails partway. Lowering the hard
        // limit cannot be undone without privilege, one reason for the child.
        const rlimit limit{32, 32};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 2;
        }
        try {
            saveProxySettings(m_path, {"10.9.9.9", "8080", "", ""});
        } catch (const std::system_error& e) {
            // The exit status tells the outcomes apart: 0 for the expected error, 2 when the limit
            // could not be set, 3 for another system error, 4 when the save went through.
            return e.code().value() == EFBIG ? 0 : 3;
        }
        return 4;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(loadProxySettings(m_path).settings.server, "10.0.0.1");
    EXPECT_EQ(m_dir.listing(), "proxy.ini");
}

// A missing file, one that cannot be opened and a record of the wrong size
// each have their status: the window shows a different message for each.
TEST_F(ProxyFileTest, LoadTellsAMissingOrUnopenableFileFromABadRecord) {
    using Status = ProxyFileStatus;
    // UnderAFile asks for a path that runs through a plain file; it counts as missing, although
    // the system reports that differently from an absent name.
    enum class Shape { File, Missing, Folder, UnderAFile };
    struct Case {
        const char* name;
        Shape shape;
        std::string bytes;
        Status status;
    };
    const std::string record = recordBytes("10.0.0.1", "3128", "", "");
    const Case cases[] = {
        {"empty", Shape::File, "", Status::Invalid},
        {"one byte short", Shape::File, record.substr(0, 63), Status::Invalid},
        {"one byte more", Shape::File, record + '\0', Status::Invalid},
        {"a record", Shape::File, record, Status::Ready},
        {"missing", Shape::Missing, "", Status::Missing},
        {"below a plain file", Shape::UnderAFile, "", Status::Missing},
        {"folder", Shape::Folder, "", Status::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a file or a folder here; remove_all takes either and
        // accepts that there is nothing.
        std::filesystem::remove_all(m_path);
        std::filesystem::path path = m_path;
        if (c.shape == Shape::Folder) {
            std::filesystem::create_directory(m_path);
        } else if (c.shape == Shape::File) {
            writeBytes(m_path, c.bytes);
        } else if (c.shape == Shape::UnderAFile) {
            writeBytes(m_path, record);
            path = m_path / "proxy.ini";
        }
        const ProxyRecordRead read = loadProxySettings(path);
        EXPECT_EQ(read.status, c.status);
        // An error text must be there exactly when the status is not Ready.
        EXPECT_EQ(read.error.empty(), c.status == Status::Ready) << read.error;
        EXPECT_EQ(read.settings.server, c.status == Status::Ready ? "10.0.0.1" : "");
    }
}

// A file that this user may read but not write still loads.
TEST_F(ProxyFileTest, ReadOnlyFileLoads) {
    saveProxySettings(m_path, kSettings);
    ASSERT_EQ(::chmod(m_path.c_str(), 0444), 0);
    // mkdtemp makes the folder with mode 0700, so after root is given up the child could not reach
    // the file inside without this.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    const int status = runInChild([&] {
        // Root would pass any permission check. A test already running as an ordinary user stays
        // itself and, though it owns the file, has no write bit on it.
        if (!test::becomeOrdinaryUser()) {
            return 77;
        }
        return loadProxySettings(m_path).settings.server == "10.0.0.1" ? 0 : 2;
    });
    if (status == 77) {
        GTEST_SKIP() << "cannot run as an ordinary user";
    }
    EXPECT_EQ(status, 0);
}

// The link keeps its place and text; the file it leads to gets the record,
// private as a new proxy file is.
TEST_F(ProxyFileTest, ASymlinkedFileStaysALink) {
    struct Case {
        const char* name;
        bool targetExists;
    };
    for (const Case c : {Case{"to a file", true}, Case{"dangling", false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_dir / "kept");
        // Removes the link itself, not the file it leads to.
        std::filesystem::remove(m_path);
        std::filesystem::create_directory(m_dir / "kept");
        const std::filesystem::path target = m_dir / "kept" / "proxy.ini";
        if (c.targetExists) {
            writeBytes(target, "an old readable file");
            ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        }
        // A relative target is resolved from the link's own folder, not the current directory. In
        // the dangling case the folder "kept" exists but the file does not, so the save has to
        // create it there.
        std::filesystem::create_symlink("kept/proxy.ini", m_path);

        saveProxySettings(m_path, kSettings);

        // Renaming a new file onto m_path would replace the link with a plain file, which this
        // catches.
        ASSERT_TRUE(std::filesystem::is_symlink(m_path));
        EXPECT_EQ(std::filesystem::read_symlink(m_path), "kept/proxy.ini");
        EXPECT_EQ(readBytes(target), recordBytes("10.0.0.1", "3128", "\xC8\xE2\xE0\xED", "secret"));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // The listing does not go into "kept"; it shows that nothing extra was left beside the
        // link.
        EXPECT_EQ(m_dir.listing(), "kept proxy.ini");
        EXPECT_EQ(loadProxySettings(m_path).settings.server, "10.0.0.1");
    }
}

// The texts reach the user's error box: Russian, the system's reason in the
// user's language and in UTF-8 whatever the locale's character set, and never
// the password, which the record holds in the clear.
TEST_F(ProxyFileTest, ErrorTextsAreRussianWithTheReasonAndWithoutThePassword) {
    // A plain file, used below as if it were a folder, to make the save fail.
    writeBytes(m_dir / "plain", "x");
    writeBytes(m_dir / "short.ini",
               recordBytes("10.0.0.1", "3128", "user", "secret").substr(0, 63));
    const std::string dir = m_dir.path().string();
    // Each call gives its error text, empty for none.
    struct Failure {
        std::function<std::string()> call;
        std::string text;
    };
    const Failure failures[] = {
        {[&] { return loadProxySettings(m_path).error; },
         "Не удалось открыть файл «" + dir + "/proxy.ini»: Нет такого файла или каталога"},
        {[&] { return loadProxySettings(m_dir.path()).error; },
         "Не удалось открыть файл «" + dir + "»: Это каталог"},
        {[&] { return loadProxySettings(m_dir / "short.ini").error; },
         "Файл «" + dir + "/short.ini» не является записью прокси"},
        {[&] {
             try {
                 saveProxySettings(m_dir / "plain" / "proxy.ini", kSettings);
             } catch (const std::exception& e) {
                 return std::string(e.what());
             }
             // Reached when the save did not throw; the empty text then differs from the expected
             // one and counts as a failure.
             return std::string();
         },
         "Не удалось открыть папку при сохранении файла «" + dir +
             "/plain/proxy.ini»: Это не каталог"},
    };
    int skipped = 0;
    for (const char* locale : {"ru_RU.UTF-8", "ru_RU.KOI8-R"}) {
        SCOPED_TRACE(locale);
        const int status = runInChild([&] {
            const TempDir locales;
            if (!test::useLocale(LC_ALL, locale, locales)) {
                return 77;
            }
            ::unsetenv("LANGUAGE");  // would override the locale's language
            // At most four failures can be counted, so the exit status cannot be mistaken for 77,
            // or for the 99 of a body that throws.
            int failed = 0;
            for (const Failure& f : failures) {
                const std::string text = f.call();
                if (text != f.text || text.find("secret") != std::string::npos) {
                    // A gtest failure recorded in the child would be lost when it exits, so the
                    // texts go to stderr for the parent's message to point at.
                    std::fprintf(stderr, "%s\nnot %s\n", text.c_str(), f.text.c_str());
                    ++failed;
                }
            }
            return failed;
        });
        if (status == 77) {
            std::printf("skipped: the %s locale cannot be had here\n", locale);
            ++skipped;
            continue;
        }
        EXPECT_EQ(status, 0) << "see the texts above";
    }
    // Equals the number of locales in the loop: the test is marked skipped when neither could be
    // had, while one that ran is enough for a result.
    if (skipped == 2) {
        GTEST_SKIP() << "no Russian locale can be had here";
    }
}

TEST(ProxyConfigOf, PortIsDecimalFrom1To65535) {
    // The texts reach the user's box as they are.
    const std::string n = "Порт прокси не является числом";
    const std::string r = "Порт прокси должен быть от 1 до 65535";
    struct Case {
        const char* port;
        int expected;         // 0: refused
        std::string refusal;  // the error's text
    };
    // A sign is accepted, so "-1" and "-0" are numbers out of range, while a lone "+", spaces,
    // hexadecimal and exponents are no numbers. "999999999999" does not fit 32 bits, yet must be
    // refused for its range rather than as text.
    const Case cases[] = {
        {"3128", 3128, ""},   {"+80", 80, ""}, {"00080", 80, ""}, {"1", 1, ""},
        {"65535", 65535, ""}, {"8o8o", 0, n},  {"0", 0, r},       {"-1", 0, r},
        {"-0", 0, r},         {"65536", 0, r}, {"99999", 0, r},   {"", 0, n},
        {"+", 0, n},          {" 80", 0, n},   {"80 ", 0, n},     {"$50", 0, n},
        {"0x50", 0, n},       {"1e3", 0, n},   {"80\t", 0, n},    {"999999999999", 0, r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        ProxySettings settings = kSettings;
        // Set directly, without the record's cut to five characters, so longer ports reach the
        // check whole.
        settings.port = c.port;
        if (c.expected == 0) {
            try {
                toProxyConfig(settings);
                // Reached when a port that should be refused was accepted without an exception.
                ADD_FAILURE() << "taken";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(e.what(), c.refusal);
            }
            continue;
        }
        const ProxyConfig config = toProxyConfig(settings);
        EXPECT_EQ(config.ProxyPort, c.expected);
        EXPECT_EQ(config.ProxyServer, kSettings.server);
        EXPECT_EQ(config.ProxyUsername, kSettings.username);
        EXPECT_EQ(config.ProxyPassword, kSettings.password);
    }
}

}  // namespace
}  // namespace textrel
