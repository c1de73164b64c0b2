#pragma once

#include <string>

namespace textrel {

// The HTTP client's proxy settings, as the proxy record hands them over:
// texts in Windows-1251. An empty ProxyServer means no proxy.
struct ProxyConfig {
    std::string ProxyServer;
    int ProxyPort = 0;
    std::string ProxyUsername;
    std::string ProxyPassword;
};

}  // namespace textrel
