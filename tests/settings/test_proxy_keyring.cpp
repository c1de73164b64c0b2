// The proxy password in the desktop keyring: saved and read through the
// program's plugin against a real gnome-keyring on a private bus, and the
// record beside it, whose format stays the one record of 64 bytes.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "core/settings/proxy_settings.h"
#include "core/settings/secret_store.h"
#include "core/text/cp1251.h"
#include "tests/support/file_support.h"
#include "tests/support/secret_service.h"

namespace textrel {
namespace {

using test::lengthPrefixed;
using test::readBytes;
using test::SecretServiceSession;
using test::TempDir;
using Keyring = SecretServiceSession::Keyring;

std::string recordBytes(std::string_view server, std::string_view port, std::string_view user,
                        std::string_view password) {
    return lengthPrefixed(server, 15) + lengthPrefixed(port, 5) + lengthPrefixed(user, 20) +
           lengthPrefixed(password, 20);
}

const std::string kUser = "юзер";
const std::string kPassword = "пароль прокси";
const ProxySettings kSettings{"10.0.0.1", "3128", utf8ToCp1251(kUser), utf8ToCp1251(kPassword)};

// What the record's lookup finds when the proxy asks.
LookedUpPassword lookUp(const ProxyFileRead& read) {
    EXPECT_TRUE(read.config.passwordLookup) << "the record leaves no password to the keyring";
    return read.config.passwordLookup ? read.config.passwordLookup() : LookedUpPassword{};
}

TEST(ProxyKeyring, SavedInTheKeyringWithTheRecordsFieldEmptyAndReadBackWhenAsked) {
    SecretServiceSession keyring;
    if (!keyring.unavailable().empty())
        GTEST_SKIP() << keyring.unavailable();
    TempDir dir;
    const auto path = dir / "proxy.ini";

    const ProxySaved saved = saveProxy(path, kSettings, desktopKeyring());
    EXPECT_EQ(saved.place, PasswordPlace::Keyring);
    EXPECT_EQ(saved.reason, "");
    // The record's format as always, its password field empty.
    EXPECT_EQ(readBytes(path), recordBytes("10.0.0.1", "3128", kSettings.username, ""));
    const auto item = keyring.item("10.0.0.1", "3128", kUser);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->password, kPassword);
    EXPECT_EQ(item->label, "Textrel: пароль прокси юзер@10.0.0.1:3128");
    EXPECT_EQ(item->attributes.at("xdg:schema"), "org.textrel.Textrel.Proxy");

    const ProxyFileRead read = readProxyFile(path, &desktopKeyring());
    ASSERT_EQ(read.status, ProxyFileStatus::Ready);
    EXPECT_EQ(read.place, PasswordPlace::Keyring);
    EXPECT_EQ(read.config.ProxyUsername, kSettings.username);
    EXPECT_EQ(read.config.ProxyPassword, "");  // not looked up before the proxy asks
    const LookedUpPassword found = lookUp(read);
    EXPECT_TRUE(found.known) << found.reason;
    EXPECT_EQ(found.password, kSettings.password);

    // A new password replaces the item; the keyring keeps one per proxy, cut
    // as the record would cut it.
    ProxySettings longer = kSettings;
    longer.password = std::string(25, 'p');
    EXPECT_EQ(saveProxy(path, longer, desktopKeyring()).place, PasswordPlace::Keyring);
    EXPECT_EQ(keyring.item("10.0.0.1", "3128", kUser)->password, std::string(20, 'p'));
    EXPECT_EQ(lookUp(readProxyFile(path, &desktopKeyring())).password, std::string(20, 'p'));

    // Saved again without a password, the record leaves it to the keyring,
    // which keeps the one it has.
    ProxySettings without = kSettings;
    without.password.clear();
    EXPECT_EQ(saveProxy(path, without, desktopKeyring()).reason, "");
    EXPECT_EQ(readBytes(path), recordBytes("10.0.0.1", "3128", kSettings.username, ""));
    EXPECT_EQ(lookUp(readProxyFile(path, &desktopKeyring())).password, std::string(20, 'p'));
}

// Each way the keyring can be missing: the password stays in the 0600 file,
// with the reason; a record that leaves it to the keyring says why it
// cannot be had, and a keyring without the item gives the user name alone.
TEST(ProxyKeyring, WithoutAKeyringThePasswordStaysInTheFileAndTheReasonSaysWhy) {
    struct Case {
        const char* what;
        Keyring keyring;
        bool noBus;
        std::string reason;       // the start of the save's and the lookup's reasons
        bool lookupFails = true;  // else nothing kept: the user name alone
    };
    const Case cases[] = {
        {"a locked keyring", Keyring::Locked, false, "связка ключей заперта"},
        {"a Secret Service without a keyring to store into", Keyring::NoKeyring, false,
         "в службе связки ключей нет связки по умолчанию", false},
        {"a bus without a Secret Service", Keyring::NoService, false, "службы связки ключей нет: "},
        {"no session bus", Keyring::NoService, true, "службы связки ключей нет: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A locked keyring that holds the password: its item is found, its
        // secret is not.
        SecretServiceSession keyring(c.keyring == Keyring::Locked ? Keyring::Unlocked : c.keyring);
        if (!keyring.unavailable().empty())
            GTEST_SKIP() << keyring.unavailable();
        if (c.keyring == Keyring::Locked) {
            ASSERT_TRUE(keyring.store("10.0.0.1", "3128", kUser, kPassword));
            ASSERT_TRUE(keyring.lock());
        }
        if (c.noBus)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/textrel-test-bus", 1);
        TempDir dir;
        const auto path = dir / "proxy.ini";

        const ProxySaved saved = saveProxy(path, kSettings, desktopKeyring());
        EXPECT_EQ(saved.place, PasswordPlace::File);
        EXPECT_EQ(saved.reason.rfind(c.reason, 0), 0u) << saved.reason;
        EXPECT_EQ(readBytes(path),
                  recordBytes("10.0.0.1", "3128", kSettings.username, kSettings.password));
        const ProxyFileRead inFile = readProxyFile(path, &desktopKeyring());
        EXPECT_EQ(inFile.place, PasswordPlace::File);
        EXPECT_EQ(inFile.config.ProxyPassword, kSettings.password);
        EXPECT_FALSE(inFile.config.passwordLookup);

        ProxySettings without = kSettings;
        without.password.clear();
        saveProxySettings(path, without);
        const LookedUpPassword found = lookUp(readProxyFile(path, &desktopKeyring()));
        EXPECT_EQ(found.known, !c.lookupFails);
        EXPECT_EQ(found.password, "");
        EXPECT_EQ(found.reason, c.lookupFails ? "в proxy.ini его нет, а " + saved.reason : "");
    }

    // Unlocked, without an item for the proxy: the user name alone, as before.
    SecretServiceSession keyring;
    if (!keyring.unavailable().empty())
        GTEST_SKIP() << keyring.unavailable();
    ASSERT_TRUE(keyring.store("10.0.0.2", "3128", kUser, "другого прокси"));
    TempDir dir;
    ProxySettings without = kSettings;
    without.password.clear();
    saveProxySettings(dir / "proxy.ini", without);
    const LookedUpPassword found = lookUp(readProxyFile(dir / "proxy.ini", &desktopKeyring()));
    EXPECT_TRUE(found.known) << found.reason;
    EXPECT_EQ(found.password, "");
}

// A password without a user name is never sent, and a record without one
// asks no keyring: it is saved as typed, and nothing is stored.
TEST(ProxyKeyring, ARecordWithoutAUserNameLeavesTheKeyringAlone) {
    SecretServiceSession keyring;
    if (!keyring.unavailable().empty())
        GTEST_SKIP() << keyring.unavailable();
    TempDir dir;
    const auto path = dir / "proxy.ini";
    const ProxySaved saved = saveProxy(path, {"10.0.0.1", "3128", "", "secret"}, desktopKeyring());
    EXPECT_EQ(saved.place, PasswordPlace::None);
    EXPECT_EQ(readBytes(path), recordBytes("10.0.0.1", "3128", "", "secret"));
    EXPECT_FALSE(keyring.item("10.0.0.1", "3128", ""));
    const ProxyFileRead read = readProxyFile(path, &desktopKeyring());
    EXPECT_EQ(read.place, PasswordPlace::None);
    EXPECT_FALSE(read.config.passwordLookup);
}

// GDBus's session connection raises SIGTERM when its bus closes, unless told
// not to: the plugin's call turns it off, whatever it was, so that the bus
// going away ends neither the window nor a send.
TEST(ProxyKeyring, TheSessionBusEndingNeverEndsTheProgram) {
    {
        SecretServiceSession keyring;
        if (!keyring.unavailable().empty())
            GTEST_SKIP() << keyring.unavailable();
        GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(shared, nullptr);
        g_dbus_connection_set_exit_on_close(shared, TRUE);  // as GDBus makes it
        EXPECT_EQ(desktopKeyring().lookup({"10.0.0.1", "3128", "user"}).status, SecretStatus::None);
        EXPECT_FALSE(g_dbus_connection_get_exit_on_close(shared));
        g_object_unref(shared);
    }  // the keyring and its bus end here, and this process goes on
    const SecretAnswer after = desktopKeyring().lookup({"10.0.0.1", "3128", "user"});
    EXPECT_EQ(after.status, SecretStatus::NoService) << after.reason;
}

}  // namespace
}  // namespace textrel
