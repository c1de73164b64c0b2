#pragma once

// A Secret Service of the test's own: a private session bus (dbus-daemon
// with a configuration that starts no service on demand) and, on it,
// gnome-keyring-daemon with its keyring files in a scratch folder, its login
// keyring made and unlocked with a password given on its standard input.
// While it lives, DBUS_SESSION_BUS_ADDRESS names its bus, for this process
// and the programs it starts.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

#include "tests/support/file_support.h"

namespace textrel::test {

// One item of the program's schema, as the keyring holds it.
struct KeyringItem {
    std::string password;  // UTF-8
    std::string label;
    std::map<std::string, std::string> attributes;
};

class SecretServiceSession {
public:
    enum class Keyring {
        Unlocked,
        Locked,     // made, then locked
        NoKeyring,  // the Secret Service without a login keyring, as started on demand
        NoService,  // the bus alone: nobody answers for the Secret Service
    };
    explicit SecretServiceSession(Keyring keyring = Keyring::Unlocked);
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    // Why it could not be had (dbus-daemon or gnome-keyring-daemon missing or
    // not starting), for GTEST_SKIP; empty when it runs.
    const std::string& unavailable() const { return m_unavailable; }
    const std::string& address() const { return m_address; }

    // The program's item for the proxy, read past the program; none when the
    // keyring holds none (or is locked).
    std::optional<KeyringItem> item(const std::string& server, const std::string& port,
                                    const std::string& user) const;
    // Puts one there, as another run of the program would have.
    bool store(const std::string& server, const std::string& port, const std::string& user,
               const std::string& password);
    bool lock();

private:
    bool startBus();
    bool startKeyring(bool withLogin);

    TempDir m_home;
    std::string m_unavailable;
    std::string m_address;
    std::optional<std::string> m_addressBefore;
    pid_t m_bus = -1;
    pid_t m_keyring = -1;
};

}  // namespace textrel::test
