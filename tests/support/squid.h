#pragma once

// squid on 127.0.0.1, on a free port, in the foreground with a configuration
// of the test's own that demands Basic credentials (one user, its password
// checked by squid's basic_ncsa_auth against an apr1 hash); its pid file
// and logs in the given folder. Its service is never started.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace textrel::test {

class Squid {
public:
    // CONNECT is allowed to `tunnelPort` alone; plain requests go anywhere.
    Squid(const std::filesystem::path& folder, std::uint16_t tunnelPort, const std::string& user,
          const std::string& password);
    ~Squid();
    Squid(const Squid&) = delete;
    Squid& operator=(const Squid&) = delete;

    // Whether squid and its Basic authenticator are installed at all.
    static bool installed();

    // Waits (at most 30 s) until squid accepts connections; false when it
    // ended or never did.
    bool ready();

    std::uint16_t port() const { return m_port; }
    std::string logs() const;
    std::string accessLog() const;

private:
    std::filesystem::path m_folder;
    std::uint16_t m_port;
    pid_t m_pid = -1;
};

}  // namespace textrel::test
