// textrel-send with its plugins in a tree of its own: the folder, the file
// and the bytes each case lays there, and what `contacts`, `to`, an HTTPS
// send and a send whose proxy asks for the keyring's password then say. A
// plugin that may not or cannot be loaded is a reason and an exit status,
// never a signal and never its code run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/settings/proxy_settings.h"
#include "tests/cli/program_runner.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"

namespace textrel {
namespace {

namespace fs = std::filesystem;
using test::ProgramCall;
using test::ProgramRun;
using test::TempDir;

// The build supplies this tree, which also holds the program run by the first test. Only lib below
// it is removed and laid again. The paths appear in the expected messages, so they must be spelled
// as the program prints them.
const fs::path kTree = TEXTREL_PLUGIN_TREE;
const fs::path kLib = kTree / "lib";
const fs::path kFolder = kLib / "textrel";
const fs::path kTls = kFolder / "textrel-tls.so";
const fs::path kPhone = kFolder / "textrel-phonenumber.so";
const fs::path kSecret = kFolder / "textrel-secret.so";
constexpr uid_t kSpareUid = 4242;  // no account's

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
// The number belongs to FONEX, so with the phone plugin loaded it is listed as "FONEX 123456".
const std::string kCard =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Иван\r\nTEL:0543 123456\r\nEND:VCARD\r\n";
// The end of each refusal of a plugin, with its own separator in front.
const std::string kReinstall = "; установите программу заново";
// Asks for Basic credentials, which is what makes the program look for the proxy's password.
const std::string kChallenge =
    "HTTP/1.0 407 Proxy Authentication Required\r\n"
    "Proxy-Authenticate: Basic realm=\"proxy\"\r\n\r\n";

// The tree as an installation leaves it: folders 0755, the plugins as built.
void layWholeTree() {
    // Needed before the copies below: copy_file throws when its target exists, and a link or a
    // changed mode from the last case would otherwise remain.
    fs::remove_all(kLib);
    fs::create_directories(kFolder);
    for (const fs::path& folder : {kLib, kFolder}) {
        // Set outright, because the mode of a newly created folder depends on the umask of whoever
        // runs the tests.
        fs::permissions(folder, fs::perms(0755));
    }
    fs::copy_file(TEXTREL_BUILT_TLS_PLUGIN, kTls);
    fs::copy_file(TEXTREL_BUILT_PHONE_PLUGIN, kPhone);
    fs::copy_file(TEXTREL_BUILT_SECRET_PLUGIN, kSecret);
}

// Hands over both the laid path and the file it was copied from, for changes that need the
// original, such as a link to it.
void forEachPlugin(const std::function<void(const fs::path& laid, const char* built)>& change) {
    change(kTls, TEXTREL_BUILT_TLS_PLUGIN);
    change(kPhone, TEXTREL_BUILT_PHONE_PLUGIN);
    change(kSecret, TEXTREL_BUILT_SECRET_PLUGIN);
}

// Gives away the entry itself, not what a link points to. Changing an owner takes root, so the
// cases that call this are marked rootOnly. A failed assertion leaves only this function; the test
// is marked as failed and goes on.
void giveAway(const fs::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), kSpareUid, kSpareUid), 0) << path;
}

// One way to spoil the tree and what each plugin's message must then say. An empty why means the
// plugins load and the runs succeed, apart from the proxied send, which has no password to give.
struct Case {
    const char* what;
    std::function<void()> lay;  // run on the whole tree
    // What follows "не загружен: " in the reason, or the whole tail from
    // the file's name on; empty for the plugins that load.
    std::function<std::string(const fs::path& laid, const char* built)> why;
    // For cases that change owners, or that need the folder to be root's, which it is only when
    // root laid it.
    bool rootOnly = false;
};

// The spaces on both sides let it stand between the module's name and the reason without further
// joining.
std::string named(const fs::path& plugin) {
    return " («" + plugin.string() + "») ";
}

// With a why of "X" this gives " («path») не загружен: X; установите программу заново".
std::string refusedBecause(const fs::path& plugin, const std::string& why) {
    return named(plugin) + "не загружен: " + why + kReinstall;
}

// Built once, at the first call. The order of the cases carries no meaning, since the test lays
// the whole tree again before each of them.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"the plugins as installed", [] {}, nullptr},
        {"a folder above them writable by everyone", [] { fs::permissions(kLib, fs::perms(0777)); },
         [](const fs::path& p, const char*) {
             // The fault lies two levels above the file: whoever can write to lib could put
             // another folder in place of the plugins' own. The message therefore names the
             // folder.
             return refusedBecause(
                 p, "папку «" + kLib.string() + "» могут менять другие пользователи (права 0777)");
         }},
        // As /tmp: no one may rename or remove another's entry there.
        {"a folder above them root's and sticky", [] { fs::permissions(kLib, fs::perms(01777)); },
         nullptr, true},
        {"their folder writable by its group", [] { fs::permissions(kFolder, fs::perms(0775)); },
         [](const fs::path& p, const char*) {
             // Write permission for the group is enough to refuse; it need not be open to
             // everyone.
             return refusedBecause(p, "папку «" + kFolder.string() +
                                          "» могут менять другие пользователи (права 0775)");
         }},
        {"their folder another user's", [] { giveAway(kFolder); },
         [](const fs::path& p, const char*) {
             return refusedBecause(
                 p, "папка «" + kFolder.string() + "» принадлежит другому пользователю (uid 4242)");
         },
         true},
        {"the plugins another user's",
         [] { forEachPlugin([](auto& laid, auto) { giveAway(laid); }); },
         [](const fs::path& p, const char*) {
             return refusedBecause(p, "файл принадлежит другому пользователю (uid 4242)");
         },
         true},
        {"the plugins writable by everyone",
         [] { forEachPlugin([](auto& laid, auto) { fs::permissions(laid, fs::perms(0666)); }); },
         [](const fs::path& p, const char*) {
             return refusedBecause(p, "файл могут менять другие пользователи (права 0666)");
         }},
        {"links to the built plugins",
         [] {
             forEachPlugin([](const fs::path& laid, const char* built) {
                 // create_symlink fails on an existing name, so the copy has to go first. The link
                 // leads to a good plugin and is refused all the same.
                 fs::remove(laid);
                 fs::create_symlink(built, laid);
             });
         },
         [](const fs::path& p, const char*) {
             return refusedBecause(p, "это символическая ссылка, а не сам файл модуля");
         }},
        {"the plugins cut to 4096 bytes",
         [] { forEachPlugin([](auto& laid, auto) { fs::resize_file(laid, 4096); }); },
         // The table of sections, at the file's end, is the first thing found missing.
         [](const fs::path& p, const char* built) {
             // The size needed equals the built file's full size, because the table that is missed
             // first ends where the file ends.
             return refusedBecause(p, "файл обрезан: в нём 4096 байт, а нужно не меньше " +
                                          std::to_string(fs::file_size(built)));
         }},
        {"a foreign shared object in their place",
         [] {
             forEachPlugin([](const fs::path& laid, auto) {
                 // Without overwrite_existing the copy would throw, as the whole tree is already
                 // laid.
                 fs::copy_file(TEXTREL_FOREIGN_PLUGIN, laid, fs::copy_options::overwrite_existing);
             });
         },
         [](const fs::path& p, const char*) {
             // Built from named() and not refusedBecause(), since this message does not have the
             // words "не загружен: ".
             return named(p) + "от другой её версии" + kReinstall;
         }},
    };
    return all;
}

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CliPlugins : public ::testing::Test {
protected:
    // Runs once, before the first test starts a program, so that the HTTPS sends can accept the
    // test server's certificate.
    static void SetUpTestSuite() { pki().trust(); }
    // One authority for the whole suite: the trusted root and the server's leaf must come from the
    // same object, or the handshakes would fail.
    static const test::TestPki& pki() {
        static const test::TestPki made;
        return made;
    }

    // An empty fonex stands for the plain loopback server; the HTTPS cases pass an address of
    // their own. MEGACOM points at the plain server either way, so no send leaves the machine.
    ProgramRun run(const fs::path& program, std::vector<std::string> arguments,
                   const std::string& fonex) {
        ProgramCall call;
        call.arguments = std::move(arguments);
        call.directory = m_dir.path();
        const std::string plain = "127.0.0.1:" + std::to_string(m_plain.port());
        call.environment = {{"TEXTREL_FONEX_HOST", fonex.empty() ? plain : fonex},
                            {"TEXTREL_MEGACOM_HOST", plain},
                            {"TEXTREL_TEST_FOREIGN_MARK", (m_dir / "mark").string()}};
        return test::runTextrelSend(call, program);
    }

    std::string https() const { return "https://127.0.0.1:" + std::to_string(m_tls.port()); }

    // A send through a proxy that asks for the password proxy.ini leaves to
    // the keyring: the keyring's plugin is loaded then. The tests' environment
    // has no session bus.
    ProgramRun proxiedSend(const fs::path& program) {
        // The password is left empty, which makes the program turn to the keyring once the proxy
        // asks.
        saveProxySettings(m_dir / "proxy.ini",
                          {"127.0.0.1", std::to_string(m_asking.port()), "user", ""});
        // Only the first request is challenged; a second one would get the default 200. A password
        // found by mistake would thus turn the send into a success and fail the status check.
        m_asking.setReplies({test::Reply::answer(kChallenge)});
        return run(program, {"--proxy", "fonex", "123456", "privet"}, "");
    }

    TempDir m_dir;
    test::LoopbackServer m_plain{test::Reply::answer(kOk)};
    test::LoopbackServer m_asking{test::Reply::answer(kOk)};
    // Declared before m_tls because the server's setup points at it. Members are built in this
    // order and destroyed in reverse, so the certificate outlasts the server.
    const test::Credential m_leaf = pki().loopbackLeaf();
    // The intermediate is sent along with the leaf, so that a client trusting just the root can
    // complete the chain.
    test::TlsServer m_tls{[this] {
        test::TlsServerSetup setup;
        setup.leaf = &m_leaf;
        setup.chain = {&pki().intermediate.cert};
        return setup;
    }()};
};

// Each laying is tried with four runs, as the plugins serve different commands: contacts and to
// need the phone numbers, the HTTPS send needs TLS, and the proxied send needs the keyring.
TEST_F(CliPlugins, EachLayingOfThePluginsThroughContactsToAndAnHttpsSend) {
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        if (c.rootOnly && !root) {
            // Said aloud and not failed, so that a run without root shows which layings it did not
            // try.
            std::printf("skipped without root: %s\n", c.what);
            continue;
        }
        layWholeTree();
        c.lay();
        test::writeBytes(m_dir / "contacts.vcf", kCard);
        // The servers live through all the cases, so the checks compare with the counts taken
        // before this case's runs.
        const std::size_t handshakes = m_tls.handshakeCount();
        const std::size_t posts = m_plain.requests().size();

        const ProgramRun contacts = run(TEXTREL_PLUGIN_TREE_SEND, {"contacts"}, "");
        const ProgramRun to = run(TEXTREL_PLUGIN_TREE_SEND, {"to", "Иван", "privet"}, "");
        const ProgramRun send =
            run(TEXTREL_PLUGIN_TREE_SEND, {"fonex", "123456", "privet"}, https());
        const ProgramRun proxied = proxiedSend(TEXTREL_PLUGIN_TREE_SEND);
        const std::string noPassword =
            "(HTTP/1.0 407 Proxy Authentication Required; пароль прокси не получен: в proxy.ini "
            "его нет, а ";
        // The send fails whether or not the plugin loads, so the status proves little and the
        // message has to tell the two apart.
        EXPECT_EQ(proxied.status, 1) << proxied.err;
        if (!c.why) {
            // Here the plugin was loaded and looked for the keyring service, which is not there
            // without a session bus.
            EXPECT_TRUE(holds(proxied.err, noPassword + "службы связки ключей нет: "))
                << proxied.err;
        } else {
            EXPECT_TRUE(holds(proxied.err, noPassword +
                                               "связка ключей недоступна: модуль связки ключей "
                                               "программы" +
                                               c.why(kSecret, TEXTREL_BUILT_SECRET_PLUGIN)))
                << proxied.err;
        }
        if (!c.why) {
            EXPECT_EQ(contacts.status, 0) << contacts.err;
            EXPECT_EQ(contacts.out, "Иван\t0543 123456\tFONEX 123456\n");
            EXPECT_EQ(to.status, 0) << to.err;
            // One post, from the to command. The HTTPS send goes to the TLS server and the proxied
            // one to the asking server.
            EXPECT_EQ(m_plain.requests().size(), posts + 1);
            EXPECT_EQ(send.status, 0) << send.err;
            EXPECT_EQ(m_tls.handshakeCount(), handshakes + 1);
            continue;
        }
        const std::string phone = "номера не прочитать: модуль номеров программы" +
                                  c.why(kPhone, TEXTREL_BUILT_PHONE_PLUGIN);
        // Listing the contacts still succeeds: the reason takes the place of the number on the
        // contact's own line.
        EXPECT_EQ(contacts.status, 0) << contacts.err;
        EXPECT_TRUE(holds(contacts.out, "Иван\t0543 123456\tне отправить: " + phone))
            << contacts.out;
        EXPECT_EQ(to.status, 2) << to.err;
        EXPECT_TRUE(holds(to.err, "контакту «Иван» Textrel не отправляет (0543 123456: " + phone))
            << to.err;
        // A number that cannot be read is not guessed at, so nothing was posted.
        EXPECT_EQ(m_plain.requests().size(), posts);
        EXPECT_EQ(send.status, 1) << send.err;
        EXPECT_TRUE(holds(send.err, "(HTTPS недоступен: модуль TLS программы" +
                                        c.why(kTls, TEXTREL_BUILT_TLS_PLUGIN)))
            << send.err;
        // No handshake, so the send did not fall back on another way of reaching the HTTPS
        // gateway.
        EXPECT_EQ(m_tls.handshakeCount(), handshakes);
    }
    // Clears away the last case's foreign plugins, so they do not stay in the tree after the test.
    fs::remove_all(kLib);
}

// The program copied elsewhere, with foreign plugins beside it: they are
// never loaded, since whoever made that folder would choose them.
TEST_F(CliPlugins, ACopyElsewhereNeverLoadsThePluginsBesideIt) {
    // Copies the layout of an installation, bin beside lib/textrel, so a program that looked for
    // plugins relative to itself would find these.
    TempDir copy;
    fs::create_directories(copy / "bin");
    fs::create_directories(copy / "lib/textrel");
    fs::copy_file(TEXTREL_SEND_PROGRAM, copy / "bin/textrel-send");
    for (const char* name : {"textrel-tls.so", "textrel-phonenumber.so", "textrel-secret.so"}) {
        fs::copy_file(TEXTREL_FOREIGN_PLUGIN, copy / "lib/textrel" / name);
    }
    test::writeBytes(m_dir / "contacts.vcf", kCard);
    const ProgramRun contacts = run(copy / "bin/textrel-send", {"contacts"}, "");
    const ProgramRun send = run(copy / "bin/textrel-send", {"fonex", "123456", "privet"}, https());
    const ProgramRun proxied = proxiedSend(copy / "bin/textrel-send");
    // The mark's path is passed in the environment by run(); a file there would mean that code
    // from the foreign plugins had run.
    EXPECT_FALSE(fs::exists(m_dir / "mark"));
    // The message may not even name the copy's folder, which shows that the plugins there were not
    // considered and then refused.
    EXPECT_FALSE(holds(proxied.err, copy.path().string())) << proxied.err;
    // The runner reports a death by signal as 128 or more, so this asks for an ordinary exit
    // without fixing which.
    EXPECT_LT(proxied.status, 128) << proxied.err;
    EXPECT_EQ(contacts.status, 0) << contacts.err;
    EXPECT_FALSE(holds(contacts.out, "000001")) << contacts.out;
    EXPECT_FALSE(holds(contacts.out + send.err, copy.path().string())) << contacts.out << send.err;
    EXPECT_LT(send.status, 128) << send.err;
}

}  // namespace
}  // namespace textrel
