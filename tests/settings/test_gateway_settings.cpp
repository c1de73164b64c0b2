#include "core/settings/gateway_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/file_support.h"

namespace textrel {
namespace {

using Variables = std::map<std::string, std::string>;
using Files = std::map<std::string, std::string>;  // path -> text; Read files only

// The two gateways as the operator table names them, with defaults of their own.
constexpr std::size_t kFonex = 0;
constexpr std::size_t kMegacom = 1;
constexpr GatewaySource kBuiltIn[] = {
    {"FONEX", "fonex", "TEXTREL_FONEX_HOST", "fonex.built.in"},
    {"MEGACOM", "megacom", "TEXTREL_MEGACOM_HOST", "megacom.built.in"},
};

// The user file that follows from HOME=/home/u when XDG_CONFIG_HOME gives no other folder.
const std::string kUserFile = "/home/u/.config/textrel/gateways.conf";
// The one system file when XDG_CONFIG_DIRS is unset or empty.
const std::string kSystemFile = "/etc/xdg/textrel/gateways.conf";

// The ending of each message about a bad address; kExpectedLine ends those about a line that is
// not a setting for a known gateway.
const std::string kExpectedAddress =
    "; ожидается https://узел[:порт], http://узел[:порт] или узел[:порт]";
const std::string kExpectedLine = "; ожидается fonex = АДРЕС или megacom = АДРЕС";

EnvironmentLookup lookupIn(const Variables& variables) {
    // Captures the map by value, so the lookup stays valid after a temporary map passed by the
    // caller is gone.
    return [variables](std::string_view name) -> std::optional<std::string> {
        // The key is turned into a string because this map cannot be searched by a string_view.
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) {
            // A variable that is missing gives nullopt, one that is set but empty gives "". The
            // tests need both, since the code under test has to treat them alike.
            return std::nullopt;
        }
        return found->second;
    };
}

// Reads from the map and keeps the order in which paths were asked for.
struct FakeDisk {
    Files files;
    std::map<std::string, std::string> unreadable;  // path -> reason
    std::vector<std::string> asked;

    // The returned reader points back to this object, so the disk must outlive it and must not be
    // moved while the reader is in use.
    SettingsFileReader reader() {
        return [this](const std::string& path) {
            // Logged before the lookup, so a path with no file behind it counts as asked for too.
            asked.push_back(path);
            // A path in neither map returns this object unchanged, which stands for a file that
            // does not exist. If a path is in both maps, its text wins.
            SettingsFile file;
            if (const auto text = files.find(path); text != files.end()) {
                file.status = SettingsFile::Status::Read;
                file.text = text->second;
            } else if (const auto reason = unreadable.find(path); reason != unreadable.end()) {
                file.status = SettingsFile::Status::Unreadable;
                file.error = reason->second;
            }
            return file;
        };
    }
};

std::string describe(const GatewayHost& host) {
    return std::string(host.https ? "https://" : "") + host.host + ":" + std::to_string(host.port);
}

// Takes the disk by reference so that the caller can read `asked` afterwards.
GatewaySettings settingsFor(const Variables& variables, FakeDisk& disk) {
    return readGatewaySettings(lookupIn(variables), disk.reader(), kBuiltIn);
}

TEST(GatewaySettingsFiles, FollowTheXdgFolders) {
    struct Case {
        const char* name;
        Variables variables;
        std::vector<std::string> files;
    };
    // The user file comes first, then one file for each config folder. "/b:/a::rel:/c/" splits
    // into five pieces, of which the empty one and "rel" are dropped, leaving /b, /a and /c in
    // that order. An empty XDG_CONFIG_DIRS falls back to /etc/xdg, but ":rel", which is set and
    // holds no absolute folder, gives no system file at all. A slash at the end of a folder is not
    // doubled.
    const Case cases[] = {
        {"defaults", {{"HOME", "/home/u"}}, {kUserFile, kSystemFile}},
        {"empty variables are unset",
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}, {"XDG_CONFIG_DIRS", ""}},
         {kUserFile, kSystemFile}},
        {"a relative config home is ignored",
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "cfg"}},
         {kUserFile, kSystemFile}},
        {"config home, a slash at its end",
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg/"}},
         {"/cfg/textrel/gateways.conf", kSystemFile}},
        {"no home, no user file", {}, {kSystemFile}},
        {"a relative home is no home", {{"HOME", "u"}}, {kSystemFile}},
        {"config dirs in order, relative and empty ones skipped",
         {{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CONFIG_DIRS", "/b:/a::rel:/c/"}},
         {"/cfg/textrel/gateways.conf", "/b/textrel/gateways.conf", "/a/textrel/gateways.conf",
          "/c/textrel/gateways.conf"}},
        {"config dirs with no absolute folder",
         {{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CONFIG_DIRS", ":rel"}},
         {"/cfg/textrel/gateways.conf"}},
        {"the root folder", {{"XDG_CONFIG_DIRS", "/"}}, {"/textrel/gateways.conf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gatewaySettingsFiles(lookupIn(c.variables)), c.files);
    }
}

TEST(GatewaySettings, FirstSourceFoundWinsPerGateway) {
    struct Case {
        const char* name;
        Variables variables;
        Files files;
        std::string fonex;
        std::string megacom;
        std::vector<std::string> asked;  // the files read, in order
    };
    const Variables home{{"HOME", "/home/u"}};
    const Variables dirs{{"HOME", "/home/u"}, {"XDG_CONFIG_DIRS", "/a:/b"}};
    const std::string a = "/a/textrel/gateways.conf";
    const std::string b = "/b/textrel/gateways.conf";
    const Case cases[] = {
        {"nothing set",
         home,
         {},
         "fonex.built.in:80",
         "megacom.built.in:80",
         {kUserFile, kSystemFile}},
        {"variables over every file",
         {{"HOME", "/home/u"},
          {"TEXTREL_FONEX_HOST", "https://f.env"},
          {"TEXTREL_MEGACOM_HOST", "m.env:81"}},
         {{kUserFile, "fonex = f.user\nmegacom = m.user\n"}},
         "https://f.env:443",
         "m.env:81",
         {}},
        {"a variable over the user file, which sets the other",
         {{"HOME", "/home/u"}, {"TEXTREL_FONEX_HOST", "f.env"}},
         {{kUserFile, "fonex = f.user\nmegacom = m.user\n"}, {kSystemFile, "megacom = m.sys\n"}},
         "f.env:80",
         "m.user:80",
         {kUserFile}},
        {"the user file over the system's",
         home,
         {{kUserFile, "fonex = f.user\n"}, {kSystemFile, "fonex = f.sys\nmegacom = m.sys\n"}},
         "f.user:80",
         "m.sys:80",
         {kUserFile, kSystemFile}},
        {"config dirs in their order",
         dirs,
         {{a, "megacom = m.a\n"}, {b, "fonex = f.b\nmegacom = m.b\n"}},
         "f.b:80",
         "m.a:80",
         {kUserFile, a, b}},
        {"a gateway no file sets is the build's",
         dirs,
         {{a, "megacom = https://[::1]:8443\n"}},
         "fonex.built.in:80",
         "https://::1:8443",
         {kUserFile, a, b}},
        // /b would be an error, but it is not read.
        {"no file is read once both are set",
         dirs,
         {{kUserFile, "megacom = m.user\n"}, {a, "fonex = f.a\n"}, {b, "fonex = bad/\n"}},
         "f.a:80",
         "m.user:80",
         {kUserFile, a}},
        {"an empty variable is unset",
         {{"HOME", "/home/u"}, {"TEXTREL_FONEX_HOST", ""}},
         {{kUserFile, "fonex = f.user\n"}},
         "f.user:80",
         "megacom.built.in:80",
         {kUserFile, kSystemFile}},
        {"names in Cyrillic, by a variable and in a file",
         {{"HOME", "/home/u"}, {"TEXTREL_FONEX_HOST", "https://смс.пример.кг"}},
         {{kUserFile, "megacom = СМС.Пример.КГ:8080\n"}},
         "https://xn--l1ajb.xn--e1afmkfd.xn--c1an:443",
         "xn--l1ajb.xn--e1afmkfd.xn--c1an:8080",
         {kUserFile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk disk;
        disk.files = c.files;
        const GatewaySettings settings = settingsFor(c.variables, disk);
        EXPECT_EQ(settings.error, "");
        EXPECT_EQ(describe(settings.hosts.at(kFonex)), c.fonex);
        EXPECT_EQ(describe(settings.hosts.at(kMegacom)), c.megacom);
        EXPECT_EQ(disk.asked, c.asked);
    }
}

TEST(GatewaySettings, BlanksAndCommentsDoNotCount) {
    struct Case {
        const char* name;
        std::string text;
        std::string fonex;
        std::string megacom;
    };
    const Case cases[] = {
        {"an empty file", "", "fonex.built.in:80", "megacom.built.in:80"},
        {"only comments and blanks", "# fonex = f\n\n   \n\t# megacom = bad/\n",
         "fonex.built.in:80", "megacom.built.in:80"},
        {"blanks around the equals sign and at the ends",
         "  fonex\t=\thttps://f:8443  \n\tmegacom=m", "https://f:8443", "m:80"},
        {"CR LF lines", "# comment\r\nfonex = f\r\n\r\nmegacom = m\r\n", "f:80", "m:80"},
        {"a commented line is not a setting", "#fonex = f\nmegacom = m\n", "fonex.built.in:80",
         "m:80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk disk;
        disk.files = {{kUserFile, c.text}};
        const GatewaySettings settings = settingsFor({{"HOME", "/home/u"}}, disk);
        EXPECT_EQ(settings.error, "");
        EXPECT_EQ(describe(settings.hosts.at(kFonex)), c.fonex);
        EXPECT_EQ(describe(settings.hosts.at(kMegacom)), c.megacom);
    }
}

TEST(GatewaySettings, EveryFaultStopsWithItsPlace) {
    struct Case {
        const char* name;
        Variables variables;
        Files files;
        std::string error;
    };
    const Variables home{{"HOME", "/home/u"}};
    const Case cases[] = {
        {"a bad variable",
         {{"TEXTREL_FONEX_HOST", "http://x/y"}},
         {},
         "Неверный адрес шлюза в TEXTREL_FONEX_HOST: \"http://x/y\"" + kExpectedAddress},
        {"a bad variable before any good file",
         {{"HOME", "/home/u"}, {"TEXTREL_MEGACOM_HOST", "m:0"}},
         {{kUserFile, "megacom = m\n"}},
         "Неверный адрес шлюза в TEXTREL_MEGACOM_HOST: \"m:0\"" + kExpectedAddress},
        {"control bytes and invalid UTF-8 are shown escaped",
         {{"TEXTREL_FONEX_HOST", "a\x1B]0;x\x07\n\xFF\xC2\x9B\"\\й"}},
         {},
         "Неверный адрес шлюза в TEXTREL_FONEX_HOST: "
         "\"a\\x1B]0;x\\x07\\n\\xFF\\xC2\\x9B\\\"\\\\й\"" +
             kExpectedAddress},
        // A value that looks right: what hides in it is shown.
        {"a no-break space in a value",
         home,
         {{kUserFile, "fonex = sms.fonex.kg\xC2\xA0\n"}},
         "Неверный адрес шлюза в " + kUserFile + ", строка 1: \"sms.fonex.kg\\u00A0\"" +
             kExpectedAddress},
        {"a byte order mark before the key",
         home,
         {{kUserFile,
           "\xEF\xBB\xBF"
           "fonex = f\n"}},
         "Неизвестный шлюз в " + kUserFile + ", строка 1: \"\\uFEFFfonex\"" + kExpectedLine},
        {"a right-to-left override and a zero-width space",
         {{"TEXTREL_FONEX_HOST",
           "f\xE2\x80\xAE"
           "gk.\xE2\x80\x8B"}},
         {},
         "Неверный адрес шлюза в TEXTREL_FONEX_HOST: \"f\\u202Egk.\\u200B\"; имя узла не "
         "переводится в вид для DNS (IDNA): в нём есть знак, которого не бывает в именах узлов"},
        {"a name in Cyrillic that is no name",
         home,
         {{kUserFile, "fonex = https://смс.пример.кг:443\nmegacom = смс\xE2\x80\xAE.кг\n"}},
         "Неверный адрес шлюза в " + kUserFile +
             ", строка 2: \"смс\\u202E.кг\"; имя узла не "
             "переводится в вид для DNS (IDNA): в нём есть знак, которого не бывает в именах "
             "узлов"},
        {"a runaway value is shown cut",
         {{"TEXTREL_FONEX_HOST", std::string(100 * 1024, 'x') + "/"}},
         {},
         "Неверный адрес шлюза в TEXTREL_FONEX_HOST: \"" + std::string(100, 'x') + "…\"" +
             kExpectedAddress},
        {"a bad value names the file and the line",
         home,
         {{kUserFile, "# gateways\n\nfonex = https://f/\n"}},
         "Неверный адрес шлюза в " + kUserFile + ", строка 3: \"https://f/\"" + kExpectedAddress},
        {"an empty value",
         home,
         {{kUserFile, "megacom =\n"}},
         "Неверный адрес шлюза в " + kUserFile + ", строка 1: \"\"" + kExpectedAddress},
        {"an unknown key",
         home,
         {{kUserFile, "fonex = f\nmegafon = m\n"}},
         "Неизвестный шлюз в " + kUserFile + ", строка 2: \"megafon\"" + kExpectedLine},
        {"keys are lower case",
         home,
         {{kUserFile, "FONEX = f\n"}},
         "Неизвестный шлюз в " + kUserFile + ", строка 1: \"FONEX\"" + kExpectedLine},
        {"no key",
         home,
         {{kUserFile, " = f\n"}},
         "Неизвестный шлюз в " + kUserFile + ", строка 1: \"\"" + kExpectedLine},
        {"a line without an equals sign",
         home,
         {{kUserFile, "\n fonex f.example\t\n"}},
         "Нет знака «=» в " + kUserFile + ", строка 2: \"fonex f.example\"" + kExpectedLine},
        {"a comment after a value is part of it",
         home,
         {{kUserFile, "fonex = f # main\n"}},
         "Неверный адрес шлюза в " + kUserFile + ", строка 1: \"f # main\"" + kExpectedAddress},
        {"a gateway set twice",
         home,
         {{kUserFile, "fonex = f\nmegacom = m\nfonex = g\n"}},
         "Шлюз fonex задан дважды в " + kUserFile + ", строки 1 и 3; оставьте одну из них"},
        // The file is read for MEGACOM, and is checked whole.
        {"a bad line for a gateway a variable has set",
         {{"HOME", "/home/u"}, {"TEXTREL_FONEX_HOST", "f.env"}},
         {{kUserFile, "fonex = f/\nmegacom = m\n"}},
         "Неверный адрес шлюза в " + kUserFile + ", строка 1: \"f/\"" + kExpectedAddress},
        {"a bad later file while a gateway is missing",
         home,
         {{kUserFile, "fonex = f\n"}, {kSystemFile, "megacom = m\nmegacom = n\n"}},
         "Шлюз megacom задан дважды в " + kSystemFile + ", строки 1 и 2; оставьте одну из них"},
        {"a path is shown escaped",
         {{"XDG_CONFIG_HOME", "/c\nfg"}},
         {{"/c\nfg/textrel/gateways.conf", "x\n"}},
         "Нет знака «=» в /c\\nfg/textrel/gateways.conf, строка 1: \"x\"" + kExpectedLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk disk;
        disk.files = c.files;
        const GatewaySettings settings = settingsFor(c.variables, disk);
        EXPECT_EQ(settings.error, c.error);
    }
}

// The outbox's pause between two posts to a gateway: "fonex.delay = N"
// seconds in a file that is read, the first file read that sets it winning,
// as for an address.
TEST(GatewaySettings, APausePerGatewayFromTheFilesRead) {
    struct Case {
        const char* name;
        Variables variables;
        Files files;
        std::string error;
        int fonex;
        int megacom;
    };
    const Variables home{{"HOME", "/home/u"}};
    const Case cases[] = {
        {"none set: the default", home, {{kUserFile, "fonex = f\n"}}, "", 3, 3},
        {"one gateway's", home, {{kUserFile, "fonex = f\nfonex.delay = 0\n"}}, "", 0, 3},
        {"both, blanks around",
         home,
         {{kUserFile, " megacom.delay=3600 \nfonex.delay = 10\n"}},
         "",
         10,
         3600},
        {"the user's file over the system's",
         home,
         {{kUserFile, "fonex = f\nfonex.delay = 5\n"},
          {kSystemFile, "megacom = m\nfonex.delay = 7\nmegacom.delay = 8\n"}},
         "",
         5,
         8},
        {"a file not read for the addresses sets none",
         {{"HOME", "/home/u"}, {"TEXTREL_FONEX_HOST", "f"}, {"TEXTREL_MEGACOM_HOST", "m"}},
         {{kUserFile, "fonex.delay = 9\n"}},
         "",
         3,
         3},
        {"over an hour",
         home,
         {{kUserFile, "fonex.delay = 3601\n"}},
         "Неверная пауза шлюза в " + kUserFile +
             ", строка 1: \"3601\"; ожидается число секунд от 0 до 3600",
         3,
         3},
        {"not whole seconds",
         home,
         {{kUserFile, "megacom.delay = 1.5\n"}},
         "Неверная пауза шлюза в " + kUserFile +
             ", строка 1: \"1.5\"; ожидается число секунд от 0 до 3600",
         3,
         3},
        {"empty",
         home,
         {{kUserFile, "fonex.delay =\n"}},
         "Неверная пауза шлюза в " + kUserFile +
             ", строка 1: \"\"; ожидается число секунд от 0 до 3600",
         3,
         3},
        {"twice",
         home,
         {{kUserFile, "fonex.delay = 1\nfonex.delay = 2\n"}},
         "Пауза шлюза fonex задана дважды в " + kUserFile + ", строки 1 и 2; оставьте одну из них",
         3,
         3},
        {"an unknown gateway's",
         home,
         {{kUserFile, "megafon.delay = 1\n"}},
         "Неизвестный шлюз в " + kUserFile + ", строка 1: \"megafon.delay\"" + kExpectedLine,
         3,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk disk;
        disk.files = c.files;
        const GatewaySettings settings = settingsFor(c.variables, disk);
        EXPECT_EQ(settings.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(settings.delayOf(kFonex).count(), c.fonex);
            EXPECT_EQ(settings.delayOf(kMegacom).count(), c.megacom);
        }
    }
}

// An unreadable file is not skipped like a missing one. The system file here would give a megacom
// address, but falling through to it would silently ignore what the user wrote.
TEST(GatewaySettings, AFileThatCannotBeReadIsAnError) {
    FakeDisk disk;
    disk.files = {{kSystemFile, "megacom = m\n"}};
    // The reason holds a raw escape byte, to show that text from the reader is escaped before it
    // enters the message.
    disk.unreadable = {{kUserFile, "не удалось открыть файл «" + kUserFile + "»: \x1B[1m"}};
    const GatewaySettings settings = settingsFor({{"HOME", "/home/u"}}, disk);
    EXPECT_EQ(settings.error,
              "Адреса шлюзов не прочитаны: не удалось открыть файл «" + kUserFile + "»: \\x1B[1m");
    // The search ended at the first file: the system file was not asked for.
    EXPECT_EQ(disk.asked, std::vector<std::string>{kUserFile});
}

TEST(PlaceholderHost, OnlyTheReservedTopLevelDomain) {
    struct Case {
        const char* host;
        bool placeholder;
    };
    // The last label must be exactly "example", in any case and with or without a closing dot. An
    // ending that merely looks alike, as in "myexample", does not count, nor does the word in
    // another position, as in "sms.example.com".
    const Case cases[] = {
        {"sms.fonex.example", true},
        {"www.megacom.example", true},
        {"EXAMPLE", true},
        {"a.Example.", true},
        {"example.", true},
        {"example.net", false},
        {"sms.example.com", false},
        {"myexample", false},
        {"x.examples", false},
        {"127.0.0.1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(isPlaceholderHost(c.host), c.placeholder);
    }
}

// A fresh install has only the build's placeholders: a gateway left at one is
// a setting that is missing, and the text says where to write it.
TEST(GatewaySettings, AGatewayLeftAtAPlaceholderIsUnset) {
    constexpr GatewaySource placeholders[] = {
        {"FONEX", "fonex", "TEXTREL_FONEX_HOST", "sms.fonex.example"},
        {"MEGACOM", "megacom", "TEXTREL_MEGACOM_HOST", "www.megacom.example"},
    };
    const std::string fonexUnset =
        "Не задан адрес шлюза FONEX (в сборке лишь образец «sms.fonex.example»): впишите его в "
        "FILE строкой «fonex = https://узел[:порт]» или задайте TEXTREL_FONEX_HOST";
    const auto unsetIn = [&fonexUnset](const std::string& file) {
        std::string text = fonexUnset;
        return text.replace(text.find("FILE"), 4, file);
    };
    struct Case {
        const char* name;
        Variables variables;
        Files files;
        std::span<const GatewaySource> builtIn;
        std::string fonex;
        bool megacomUnset;
    };
    const Case cases[] = {
        {"nothing set", {{"HOME", "/home/u"}}, {}, placeholders, unsetIn(kUserFile), true},
        {"the user's config home",
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}},
         {},
         placeholders,
         unsetIn("/cfg/textrel/gateways.conf"),
         true},
        {"no home", {}, {}, placeholders, unsetIn("~/.config/textrel/gateways.conf"), true},
        {"a variable sets one",
         {{"HOME", "/home/u"}, {"TEXTREL_MEGACOM_HOST", "m.env"}},
         {},
         placeholders,
         unsetIn(kUserFile),
         false},
        {"a file sets one",
         {{"HOME", "/home/u"}},
         {{kSystemFile, "fonex = f.sys\n"}},
         placeholders,
         "",
         true},
        {"a file may set a placeholder on purpose",
         {{"HOME", "/home/u"}},
         {{kUserFile, "fonex = sms.fonex.example\nmegacom = m\n"}},
         placeholders,
         "",
         false},
        {"a real default of the build", {{"HOME", "/home/u"}}, {}, kBuiltIn, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk disk;
        disk.files = c.files;
        const GatewaySettings settings =
            readGatewaySettings(lookupIn(c.variables), disk.reader(), c.builtIn);
        EXPECT_EQ(settings.error, "");
        EXPECT_EQ(settings.unset.at(kFonex), c.fonex);
        EXPECT_EQ(settings.unsetOf(kFonex), c.fonex);
        EXPECT_EQ(!settings.unsetOf(kMegacom).empty(), c.megacomUnset);
    }
}

// Works on real files, because links, FIFOs and size limits are beyond what FakeDisk can imitate.
TEST(SettingsFileOnDisk, WhatTheReaderMakesOfEachKindOfPath) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "folder");
    test::writeBytes(dir / "plain", "fonex = f\n");
    // One byte over the limit: 65537 bytes are refused, while the 65536 of "just-fits" are still
    // read.
    test::writeBytes(dir / "big", std::string(64 * 1024 + 1, '#'));
    test::writeBytes(dir / "just-fits", std::string(64 * 1024, '#'));
    // Opening a FIFO normally waits for a writer, and none ever comes here, so a reader that did
    // not guard against this would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The two links point at each other. A link can be made before its target exists, so their
    // order does not matter.
    std::filesystem::create_symlink(dir / "loop-b", dir / "loop-a");
    std::filesystem::create_symlink(dir / "loop-a", dir / "loop-b");
    std::filesystem::create_symlink(dir / "plain", dir / "link");
    // "nowhere" and "no-folder" are never created. The links to them cover a broken target reached
    // directly, through a second link, and as a folder in the middle of a path.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    std::filesystem::create_symlink(dir / "dangling", dir / "to-dangling");
    std::filesystem::create_symlink(dir / "no-folder", dir / "dangling-folder");

    using Status = SettingsFile::Status;
    struct Case {
        const char* name;
        Status status;
        std::string errorPart;  // Unreadable: a part of the reason
    };
    // Missing and Unreadable have to be kept apart, since the search goes on after the first and
    // stops at the second. A path below a plain file counts as missing, just like one in a folder
    // that does not exist. The same file name below a broken link is unreadable instead.
    const Case cases[] = {
        {"plain", Status::Read, ""},
        {"link", Status::Read, ""},
        {"just-fits", Status::Read, ""},
        {"missing", Status::Missing, ""},
        {"plain/under-a-file", Status::Missing, ""},
        {"missing-folder/gateways.conf", Status::Missing, ""},
        {"folder", Status::Unreadable, "не обычный файл"},
        {"fifo", Status::Unreadable, "не обычный файл"},
        {"big", Status::Unreadable, "больше 64 КиБ"},
        {"loop-a", Status::Unreadable, "не удалось открыть файл «"},
        // A link the user made that leads nowhere is a broken setting.
        {"dangling", Status::Unreadable, "ссылка ведёт к тому, чего нет"},
        {"to-dangling", Status::Unreadable, "ссылка ведёт к тому, чего нет"},
        {"dangling-folder/gateways.conf", Status::Unreadable, "ссылка ведёт к тому, чего нет"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        const SettingsFile file = readSettingsFile(path);
        EXPECT_EQ(file.status, c.status);
        if (c.status == Status::Read) {
            // Both sides read the same path, so for "link" this also shows that the text is that
            // of the link's target.
            EXPECT_EQ(file.text, test::readBytes(path));
        }
        if (c.status == Status::Unreadable) {
            // Only a part is compared, as the reason may go on with wording from the system.
            EXPECT_NE(file.error.find(c.errorPart), std::string::npos) << file.error;
            // The path must be in the reason, because the settings code's message for an
            // unreadable file adds none of its own.
            EXPECT_NE(file.error.find(path), std::string::npos) << file.error;
        }
    }
}

// The user's gateways.conf is a data file of the user's: another user's file
// or link in its place would choose where the messages go, and is refused
// with its text. The system's, under XDG_CONFIG_DIRS, is the system's: its
// owner is whoever runs the machine.
TEST(SettingsFileOnDisk, TheUsersFileIsOneTheDataFilesRuleTrusts) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's files take root to make";
    }
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool system;         // the file is the system's, not the user's
        uid_t fileOwner;     // of the file, or of the link in its place
        bool link;           // a link to a file of the test's in its place
        const char* reason;  // "": read, and its address taken
    };
    const uid_t other = test::kOtherUser;
    const Case cases[] = {
        {"the user's own file", false, 0, false, ""},
        {"another user's file in the user's shared folder", false, other, false,
         "такой файл мог подложить кто угодно"},
        {"another user's link in its place", false, other, true,
         "Textrel проходит только по вашим ссылкам"},
        {"the system's file of another owner", true, other, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path folder = dir / (c.system ? "system" : "home") / "textrel";
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        const fs::path file = folder / "gateways.conf";
        if (c.link) {
            test::writeBytes(dir / "theirs.conf", "fonex = 127.0.0.1:1\n");
            fs::create_symlink(dir / "theirs.conf", file);
        } else {
            test::writeBytes(file, "fonex = 127.0.0.1:1\n");
        }
        ASSERT_EQ(::lchown(file.c_str(), c.fileOwner, c.fileOwner), 0);

        const int status = test::runInChild([&] {
            ::unsetenv("TEXTREL_FONEX_HOST");
            ::unsetenv("TEXTREL_MEGACOM_HOST");
            ::setenv("XDG_CONFIG_HOME", (dir / "home").c_str(), 1);
            ::setenv("XDG_CONFIG_DIRS", (dir / "system").c_str(), 1);
            const GatewaySettings settings = loadGatewaySettings(kBuiltIn);
            const bool as =
                *c.reason == '\0'
                    ? settings.error.empty() && settings.hosts.at(kFonex).port == 1
                    : settings.error.find(c.reason) != std::string::npos &&
                          settings.error.starts_with("Адреса шлюзов не прочитаны: не удалось ");
            if (!as) {
                std::fprintf(stderr, "error: «%s»\n", settings.error.c_str());
            }
            return as ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
}  // namespace textrel
