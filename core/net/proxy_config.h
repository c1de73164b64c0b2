#pragma once

#include <functional>
#include <string>

namespace textrel {

// What a lookup of the proxy password found: the password, or why it cannot
// be had now. An empty password when none is kept anywhere.
struct LookedUpPassword {
    bool known = false;
    std::string password;  // Windows-1251
    std::string reason;    // when not known
};

// The HTTP client's proxy settings, as the proxy record hands them over:
// texts in Windows-1251. An empty ProxyServer means no proxy.
struct ProxyConfig {
    std::string ProxyServer;
    int ProxyPort = 0;
    std::string ProxyUsername;
    std::string ProxyPassword;
    // Where an empty ProxyPassword is looked up (the desktop keyring) once the
    // credentials are to go out, so that a proxy that never asks costs no
    // lookup. Empty when the password is what ProxyPassword says.
    std::function<LookedUpPassword()> passwordLookup = {};
};

}  // namespace textrel
