#pragma once

// Where the proxy password is kept when not in proxy.ini: the desktop's
// keyring (the Secret Service, as NetworkManager, Evolution and KeePassXC
// keep theirs), one item for each proxy's server, port and user name.

#include <string>

namespace textrel {

// Whose password: the proxy record's server, port and user name, in
// Windows-1251 as the record holds them.
struct SecretKey {
    std::string server;
    std::string port;
    std::string username;
};

enum class SecretStatus {
    Done,       // stored, or found
    None,       // the keyring holds no password for the proxy
    NoService,  // no keyring to be had: no session bus, no Secret Service, no default keyring
    Locked,     // the keyring is locked (it is never unlocked from here)
    Failed,     // the keyring, or its plugin, refused; `reason` says why
};

struct SecretAnswer {
    SecretStatus status = SecretStatus::Failed;
    std::string password;  // when found, in Windows-1251
    std::string reason;    // in Russian, unless Done or None
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretAnswer lookup(const SecretKey& key) = 0;
    // Replaces the password kept for the key; the password in Windows-1251.
    virtual SecretAnswer store(const SecretKey& key, const std::string& password) = 0;
};

// The desktop keyring, through the plugin textrel-secret.so, loaded at the
// first call and kept: a start or a send that needs no password loads
// neither the plugin nor libsecret. A plugin that cannot be loaded is
// Failed with the loader's reason, tried again at the next call.
SecretStore& desktopKeyring();

}  // namespace textrel
