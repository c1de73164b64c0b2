#include "core/send/gateway.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/settings/gateway_settings.h"
#include "tests/support/file_support.h"

namespace textrel {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields fieldsOf(const std::vector<FormField>& form) {
    Fields fields;
    for (const FormField& f : form) {
        fields.emplace_back(f.name, f.value);
    }
    return fields;
}

// "Привет, как дела?" in Windows-1251.
const std::string kMessage = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEA\xE0\xEA \xE4\xE5\xEB\xE0?";

SendRequest fonexRequest(std::string number, std::string message) {
    SendRequest r;
    r.gateway = GatewayKind::Fonex;
    r.number = std::move(number);
    r.message = std::move(message);
    return r;
}

SendRequest megacomRequest(std::string timeText) {
    SendRequest r;
    r.gateway = GatewayKind::Megacom;
    r.codeNumber = "1";
    r.number = "123456";
    r.message = kMessage;
    r.timeText = std::move(timeText);
    return r;
}

TEST(GatewayForm, Fonex) {
    const auto form = gatewayForm(fonexRequest("123456", kMessage));
    EXPECT_EQ(fieldsOf(form), (Fields{{"dest", "123456"}, {"smsbody", "privet, kak dela?"}}));
    const std::string body = encodeFormBody(form);
    EXPECT_EQ(body, "dest=123456&smsbody=privet,%20kak%20dela?");
    EXPECT_EQ(body.size(), 41u);
}

TEST(GatewayForm, Megacom) {
    const auto form = gatewayForm(megacomRequest("14:05:09"));
    EXPECT_EQ(fieldsOf(form), (Fields{{"destCode", "1"},
                                      {"dest", "123456"},
                                      {"smska", "privet, kak dela?"},
                                      {"trans", "1"},
                                      {"time", "0"},
                                      {"hh", "14"},
                                      {"ii", "05"}}));
    const std::string body = encodeFormBody(form);
    EXPECT_EQ(body,
              "destCode=1&dest=123456&smska=privet,%20kak%20dela?&trans=1&time=0&hh=14&ii=05");
    EXPECT_EQ(body.size(), 77u);
}

TEST(GatewayForm, HourAndMinuteFromTheTimeText) {
    struct Case {
        const char* time;
        const char* hh;
        const char* ii;
    };
    const Case cases[] = {
        {"14:05:09", "14", "05"},
        {"9:05:09", "9:", "5:"},
        {"14:05", "14", "05"},
        {"14:0", "14", "0"},
        {"14:", "14", ""},
        {"1", "1", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const auto form = gatewayForm(megacomRequest(c.time));
        ASSERT_EQ(form.size(), 7u);
        EXPECT_EQ(form[5].name, "hh");
        EXPECT_EQ(form[5].value, c.hh);
        EXPECT_EQ(form[6].name, "ii");
        EXPECT_EQ(form[6].value, c.ii);
    }
}

TEST(GatewayForm, BodyEdges) {
    struct Case {
        const char* name;
        SendRequest request;
        std::string body;
    };
    SendRequest digitsOnly = megacomRequest("14:05:09");
    digitsOnly.message = "12345";
    const Case cases[] = {
        {"digits and a hyphen leave their spaces", fonexRequest("123456", "12345 - 67"),
         "dest=123456&smsbody=%20%20"},
        {"empty FONEX message", fonexRequest("123456", "12345"), "dest=123456&smsbody="},
        {"empty MEGACOM message", digitsOnly,
         "destCode=1&dest=123456&smska=&trans=1&time=0&hh=14&ii=05"},
        {"cyrillic number",
         fonexRequest("\xE0\xE1"
                      "1234",
                      "a"),
         "dest=%E0%E11234&smsbody=a"},
        {"separators in a number", fonexRequest("12&a=b", "a"), "dest=12%26a=b&smsbody=a"},
        {"plus and semicolon in a number", fonexRequest("+1;234", ";"),
         "dest=%2B1%3B234&smsbody=%3B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeFormBody(gatewayForm(c.request)), c.body);
    }
}

TEST(GatewayForm, UnknownGatewayThrows) {
    SendRequest r = fonexRequest("123456", "a");
    r.gateway = static_cast<GatewayKind>(7);
    EXPECT_THROW(gatewayForm(r), std::invalid_argument);
}

TEST(GatewayHostSetting, Parsing) {
    struct Case {
        const char* setting;
        std::optional<GatewayHost> expected;  // nullopt: rejected
    };
    const Case cases[] = {
        {"sms.fonex.example", GatewayHost{"sms.fonex.example", 80, false}},
        {"127.0.0.1:8080", GatewayHost{"127.0.0.1", 8080, false}},
        {"localhost:1", GatewayHost{"localhost", 1, false}},
        {"h:65535", GatewayHost{"h", 65535, false}},
        {"h:080", GatewayHost{"h", 80, false}},
        // A port is its decimal value, whatever its leading zeros.
        {"h:00080", GatewayHost{"h", 80, false}},
        {"h:020001", GatewayHost{"h", 20001, false}},
        {"h:00000000000000000443", GatewayHost{"h", 443, false}},
        {"h:065535", GatewayHost{"h", 65535, false}},
        {"h:065536", std::nullopt},
        {"h:00000", std::nullopt},
        // A number that is not a dotted quad would be read by the resolver
        // in a way of its own (octal, fewer parts, one integer).
        {"127.0.0.010", std::nullopt},
        {"127.1", std::nullopt},
        {"2130706433", std::nullopt},
        {"017700000001", std::nullopt},
        {"0x7f000001", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"127.0.0.0x1", std::nullopt},
        {"127.0.0.1.", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"host.123", std::nullopt},
        {"https://0X7F.1:8443", std::nullopt},
        {"192.0.2.255", GatewayHost{"192.0.2.255", 80, false}},
        {"0.0.0.0", GatewayHost{"0.0.0.0", 80, false}},
        {"123.example", GatewayHost{"123.example", 80, false}},
        {"host.0x", std::nullopt},
        {"host.0xg1", GatewayHost{"host.0xg1", 80, false}},
        {"host.1a", GatewayHost{"host.1a", 80, false}},
        {"my_host-1.example", GatewayHost{"my_host-1.example", 80, false}},
        {"http://host", GatewayHost{"host", 80, false}},
        {"http://host:8080", GatewayHost{"host", 8080, false}},
        {"https://host", GatewayHost{"host", 443, true}},
        {"https://host:8443", GatewayHost{"host", 8443, true}},
        {"https://host:80", GatewayHost{"host", 80, true}},
        {"HTTPS://Host.Example", GatewayHost{"Host.Example", 443, true}},
        {"HtTp://host", GatewayHost{"host", 80, false}},
        {"https://[::1]:8443", GatewayHost{"::1", 8443, true}},
        {"https://[::1]", GatewayHost{"::1", 443, true}},
        {"[2001:db8::7]:8080", GatewayHost{"2001:db8::7", 8080, false}},
        {"http://[::ffff:192.0.2.1]", GatewayHost{"::ffff:192.0.2.1", 80, false}},
        {"", std::nullopt},
        {":80", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:999999999999", std::nullopt},
        {"host:8o", std::nullopt},
        {"host:-1", std::nullopt},
        {"host:+80", std::nullopt},
        {"host: 80", std::nullopt},
        {"host:80:81", std::nullopt},
        {"a b", std::nullopt},
        {" host", std::nullopt},
        {"host ", std::nullopt},
        {"host\n", std::nullopt},
        {"h\xC3\xA9st", GatewayHost{"xn--hst-bma", 80, false}},
        {"host\\x", std::nullopt},
        {"host/path", std::nullopt},
        {"user@host", std::nullopt},
        // A path, however short, a query, a fragment, user info.
        {"http://host/", std::nullopt},
        {"https://host:8443/", std::nullopt},
        {"https://host/sms", std::nullopt},
        {"https://host?x=1", std::nullopt},
        {"https://host:443?x", std::nullopt},
        {"https://host#top", std::nullopt},
        {"https://user@host", std::nullopt},
        {"https://user:secret@host:443", std::nullopt},
        // Schemes: only the two, written out whole.
        {"https://", std::nullopt},
        {"http://", std::nullopt},
        {"https://:443", std::nullopt},
        {"ftp://host", std::nullopt},
        {"https:/host", std::nullopt},
        {"https:host", std::nullopt},
        {"//host", std::nullopt},
        {"https://https://host", std::nullopt},
        {"https:// host", std::nullopt},
        // Brackets hold an IPv6 literal and nothing else.
        {"::1", std::nullopt},
        {"::1:80", std::nullopt},
        {"[::1", std::nullopt},
        {"::1]", std::nullopt},
        {"[]", std::nullopt},
        {"[host]", std::nullopt},
        {"[127.0.0.1]", std::nullopt},
        {"[::1]80", std::nullopt},
        {"[::1]:", std::nullopt},
        {"[::1]:0", std::nullopt},
        {"[::1]/", std::nullopt},
        {"[fe80::1%25eth0]", std::nullopt},
        {"[[::1]]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const std::optional<GatewayHost> parsed = parseGatewayAddress(c.setting);
        if (!c.expected) {
            EXPECT_FALSE(parsed.has_value()) << parsed->host;
            EXPECT_THROW(parseGatewayHost(c.setting), std::invalid_argument);
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->host, c.expected->host);
        EXPECT_EQ(parsed->port, c.expected->port);
        EXPECT_EQ(parsed->https, c.expected->https);
        EXPECT_EQ(parseGatewayHost(c.setting).host, c.expected->host);
    }
}

// A name in another script goes on the wire in its ASCII form, as curl reads
// it (UTS #46 non-transitional, else transitional), and is shown as written.
TEST(GatewayHostSetting, ANameInAnotherScriptGoesInItsAsciiForm) {
    const std::string kCyrillic = "xn--l1ajb.xn--e1afmkfd.xn--c1an";
    const std::string kOutOfNames = "имя узла не переводится в вид для DNS (IDNA): ";
    std::string longLabel;
    for (int i = 0; i < 58; ++i)
        longLabel += "ж";
    struct Case {
        const char* what;
        std::string setting;
        std::string host;   // empty: refused
        std::string shown;  // as the reasons show it
        std::string fault;  // of a refused one
    };
    const Case cases[] = {
        {"Cyrillic", "смс.пример.кг", kCyrillic, "смс.пример.кг", ""},
        {"capitals, a scheme and a port", "https://СМС.Пример.КГ:8443", kCyrillic, "СМС.Пример.КГ",
         ""},
        {"a final dot stays", "смс.пример.кг.", kCyrillic + ".", "смс.пример.кг.", ""},
        {"an ideographic full stop is a dot", "смс\u3002пример.кг",
         "xn--l1ajb.xn--e1afmkfd.xn--c1an", "смс\u3002пример.кг", ""},
        {"non-transitional: ß is kept", "faß.kg", "xn--fa-hia.kg", "faß.kg", ""},
        {"what only the transitional rules take", "a\u200Db.kg", "ab.kg", "a\u200Db.kg", ""},
        {"a label of 58 letters is too long in ASCII", longLabel + ".кг", "", "",
         kOutOfNames + "часть имени в этом виде длиннее 63 знаков"},
        {"a right-to-left override", "смс\u202E.кг", "", "",
         kOutOfNames + "в нём есть знак, которого не бывает в именах узлов"},
        {"bytes that are not UTF-8", "смс.кг\xFF", "", "", kOutOfNames + "оно не в UTF-8"},
        // A full-width colon does not sneak a port in.
        {"a full-width colon", "смс.кг\uFF1A80", "", "", kOutOfNames + "оно не по правилам IDNA"},
        {"a no-break space", "смс.кг\u00A0", "", "", kOutOfNames + "оно не по правилам IDNA"},
        {"an ASCII name after the conversion is checked as any other", "ｓｍｓ．fonex．kg\u00A0",
         "", "", ""},
        {"a path after it", "смс.кг/путь", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string fault = "left as it was";
        const std::optional<GatewayHost> parsed = parseGatewayAddress(c.setting, fault);
        if (c.host.empty()) {
            EXPECT_FALSE(parsed.has_value()) << parsed->host;
            EXPECT_EQ(fault, c.fault);
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->shown, c.shown);
        EXPECT_EQ(fault, "");
    }
    // A name in ASCII is taken as it is, with nothing else to show.
    const std::optional<GatewayHost> ascii = parseGatewayAddress("Sms.Fonex.kg.");
    ASSERT_TRUE(ascii.has_value());
    EXPECT_EQ(ascii->host, "Sms.Fonex.kg.");
    EXPECT_EQ(ascii->shown, "");
}

bool idn2Loaded() {
    void* library = ::dlopen(TEXTREL_IDN2_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    if (library != nullptr) {
        ::dlclose(library);
    }
    return library != nullptr;
}

// libidn2 is no part of a start: an ASCII name needs none, and the first
// name beyond ASCII loads it.
TEST(GatewayHostSetting, LibIdn2IsLoadedAtTheFirstNameBeyondAscii) {
    const int status = test::runInChild([] {
        if (idn2Loaded()) {
            return 1;
        }
        builtInGatewayHosts();
        if (!parseGatewayAddress("https://sms.fonex.kg:8443") || idn2Loaded()) {
            return 2;
        }
        const std::optional<GatewayHost> cyrillic = parseGatewayAddress("смс.пример.кг");
        if (!cyrillic || cyrillic->host != "xn--l1ajb.xn--e1afmkfd.xn--c1an" || !idn2Loaded()) {
            return 3;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "1: loaded at the start, 2: by an ASCII name, 3: not converted";
}

// Between brackets, exactly what the system's own IPv6 parser takes.
TEST(GatewayHostSetting, Ipv6LiteralsAsInetPtonReadsThem) {
    const char* literals[] = {
        "::",
        "::1",
        "1::",
        "1:2:3:4:5:6:7:8",
        "1:2:3:4:5:6:7::",
        "::2:3:4:5:6:7:8",
        "2001:DB8::a:B",
        "::ffff:192.0.2.1",
        "1:2:3:4:5:6:1.2.3.4",
        "1:2:3:4:5:6:7:8:9",
        "1:2:3:4:5:6:7",
        "1:2:3:4:5:6:7:8::",
        "1::2::3",
        ":::",
        ":1::",
        "1::2:",
        "12345::",
        "g::",
        "::1.2.3",
        "::1.2.3.256",
        "::01.2.3.4",
        "::1.2.3.4.5",
        "1.2.3.4::",
        "1:2:3:4:5:6:7:1.2.3.4",
        "::1 ",
    };
    for (const char* literal : literals) {
        SCOPED_TRACE(literal);
        in6_addr address{};
        const bool valid = ::inet_pton(AF_INET6, literal, &address) == 1;
        EXPECT_EQ(parseGatewayAddress("[" + std::string(literal) + "]").has_value(), valid);
    }
}

TEST(GatewayHostSetting, BuiltInHostsAreTheBuildsOwn) {
    const GatewayHosts hosts = builtInGatewayHosts();
    EXPECT_EQ(hosts.at(GatewayKind::Fonex.index()).host,
              parseGatewayHost(TEXTREL_DEFAULT_FONEX_HOST).host);
    EXPECT_EQ(hosts.at(GatewayKind::Megacom.index()).host,
              parseGatewayHost(TEXTREL_DEFAULT_MEGACOM_HOST).host);
}

// Sets the two host variables for one test and puts the old values back; the
// settings files are looked for in a folder of the test's own.
class GatewayHostsEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        setenv("XDG_CONFIG_HOME", (m_dir / "home").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_dir / "etc").c_str(), 1);
    }
    void TearDown() override {
        for (std::size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i]) {
                setenv(kNames[i], m_saved[i]->c_str(), 1);
            } else {
                unsetenv(kNames[i]);
            }
        }
    }

    static constexpr const char* kNames[] = {"TEXTREL_FONEX_HOST", "TEXTREL_MEGACOM_HOST",
                                             "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
    std::vector<std::optional<std::string>> m_saved;
    test::TempDir m_dir;
};

void expectHost(const GatewayHost& actual, const GatewayHost& expected) {
    EXPECT_EQ(actual.host, expected.host);
    EXPECT_EQ(actual.port, expected.port);
    EXPECT_EQ(actual.https, expected.https);
}

TEST_F(GatewayHostsEnvironment, BuiltInHostsWithoutVariables) {
    const GatewaySettings settings = loadGatewayHosts();
    EXPECT_EQ(settings.error, "");
    expectHost(settings.hosts.at(GatewayKind::Fonex.index()),
               parseGatewayHost(TEXTREL_DEFAULT_FONEX_HOST));
    expectHost(settings.hosts.at(GatewayKind::Megacom.index()),
               parseGatewayHost(TEXTREL_DEFAULT_MEGACOM_HOST));
}

TEST_F(GatewayHostsEnvironment, EachVariableOverridesItsGateway) {
    setenv("TEXTREL_FONEX_HOST", "127.0.0.1:8081", 1);
    GatewayHosts hosts = loadGatewayHosts().hosts;
    expectHost(hosts.at(GatewayKind::Fonex.index()), {"127.0.0.1", 8081, false});
    expectHost(hosts.at(GatewayKind::Megacom.index()),
               parseGatewayHost(TEXTREL_DEFAULT_MEGACOM_HOST));

    unsetenv("TEXTREL_FONEX_HOST");
    setenv("TEXTREL_MEGACOM_HOST", "https://megacom.test", 1);
    hosts = loadGatewayHosts().hosts;
    expectHost(hosts.at(GatewayKind::Fonex.index()), parseGatewayHost(TEXTREL_DEFAULT_FONEX_HOST));
    expectHost(hosts.at(GatewayKind::Megacom.index()), {"megacom.test", 443, true});
}

TEST_F(GatewayHostsEnvironment, TheFilesOfTheXdgFoldersAreRead) {
    std::filesystem::create_directories(m_dir / "home/textrel");
    std::filesystem::create_directories(m_dir / "etc/textrel");
    test::writeBytes(m_dir / "home/textrel/gateways.conf", "fonex = https://[::1]:8443\n");
    test::writeBytes(m_dir / "etc/textrel/gateways.conf", "fonex = a\nmegacom = b:81\n");
    const GatewaySettings settings = loadGatewayHosts();
    EXPECT_EQ(settings.error, "");
    expectHost(settings.hosts.at(GatewayKind::Fonex.index()), {"::1", 8443, true});
    expectHost(settings.hosts.at(GatewayKind::Megacom.index()), {"b", 81, false});
}

// A user's gateways.conf that links to nothing is a broken setting, not a
// missing one: the system's file below must not take its place.
TEST_F(GatewayHostsEnvironment, ADanglingLinkStopsTheSend) {
    std::filesystem::create_directories(m_dir / "home/textrel");
    std::filesystem::create_directories(m_dir / "etc/textrel");
    std::filesystem::create_symlink(m_dir / "home/moved.conf",
                                    m_dir / "home/textrel/gateways.conf");
    test::writeBytes(m_dir / "etc/textrel/gateways.conf", "fonex = a\nmegacom = b:81\n");
    const GatewaySettings settings = loadGatewayHosts();
    EXPECT_NE(settings.error.find("Адреса шлюзов не прочитаны"), std::string::npos)
        << settings.error;
    EXPECT_NE(settings.error.find("home/textrel/gateways.conf"), std::string::npos)
        << settings.error;
}

// A bad value stops the caller; it never gives way to the next source.
TEST_F(GatewayHostsEnvironment, InvalidVariablesAreErrors) {
    for (const char* bad : {"host:0", "host:port", ":80", "http://host/"}) {
        SCOPED_TRACE(bad);
        setenv("TEXTREL_MEGACOM_HOST", bad, 1);
        const GatewaySettings settings = loadGatewayHosts();
        EXPECT_EQ(settings.error, "Неверный адрес шлюза в TEXTREL_MEGACOM_HOST: \"" +
                                      std::string(bad) +
                                      "\"; ожидается https://узел[:порт], http://узел[:порт] "
                                      "или узел[:порт]");
    }
}

TEST(Delivery, EachGatewayReadsTheAnswerItsOwnWay) {
    struct Case {
        GatewayKind gateway;
        AnswerVerdict verdict;
        Delivery delivery;
    };
    const Case cases[] = {
        {GatewayKind::Fonex, AnswerVerdict::Completed, Delivery::Delivered},
        {GatewayKind::Fonex, AnswerVerdict::Redirect, Delivery::Failed},
        {GatewayKind::Fonex, AnswerVerdict::Failed, Delivery::Failed},
        {GatewayKind::Megacom, AnswerVerdict::Completed, Delivery::NotSent},
        {GatewayKind::Megacom, AnswerVerdict::Redirect, Delivery::Delivered},
        {GatewayKind::Megacom, AnswerVerdict::Failed, Delivery::Failed},
    };
    for (const Case& c : cases) {
        HttpResult answer;
        answer.verdict = c.verdict;
        EXPECT_EQ(deliveryOf(c.gateway, answer), c.delivery)
            << c.gateway.index() << " " << static_cast<int>(c.verdict);
    }
}

TEST(Delivery, APlainPostSentToHttpsIsNeverDelivered) {
    struct Case {
        const char* what;
        std::string location;
        bool overTls;
        Delivery megacom;  // FONEX never counts a redirect as delivered
    };
    const Case cases[] = {
        {"to https", "https://www.megacom.example/ok", false, Delivery::Failed},
        {"in capitals", "HTTPS://WWW.MEGACOM.EXAMPLE/", false, Delivery::Failed},
        {"to another host", "https://elsewhere.example/", false, Delivery::Failed},
        {"to plain http", "http://www.megacom.example/ok", false, Delivery::Delivered},
        {"a relative place", "/https://x", false, Delivery::Delivered},
        {"an HTTPS post redirected within HTTPS", "https://www.megacom.example/ok", true,
         Delivery::Delivered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpResult answer;
        answer.verdict = AnswerVerdict::Redirect;
        answer.location = c.location;
        answer.tls = c.overTls;
        EXPECT_EQ(deliveryOf(GatewayKind::Megacom, answer), c.megacom);
        EXPECT_EQ(deliveryOf(GatewayKind::Fonex, answer), Delivery::Failed);
    }
}

}  // namespace
}  // namespace textrel
