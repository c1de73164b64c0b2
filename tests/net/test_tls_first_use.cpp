// The client's TLS in a process where nothing else has started libssl: the
// server is `openssl s_server` in a process of its own. In the other TLS
// tests the in-process server and the certificates made in-process start
// OpenSSL first, with their own settings, and would hide a fault here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/net/tls_transport.h"
#include "core/net/transport.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"

extern char** environ;

namespace textrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kOpenSsl = "/usr/bin/openssl";

// Runs an openssl command in dir; true when it succeeded.
bool openssl(const fs::path& dir, const std::string& arguments) {
    const std::string command =
        "cd '" + dir.string() + "' && " + kOpenSsl + " " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(TlsFirstUse, TheClientStartsOpenSslAndVerifiesTheServer) {
    if (!fs::exists(kOpenSsl))
        GTEST_SKIP() << "the openssl program is not installed";
    // Made by the openssl program too, so this process uses OpenSSL only
    // through the client.
    test::TempFolder folder;
    const fs::path dir = folder.path();
    ASSERT_TRUE(openssl(dir,
                        "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                        "-keyout root.key -out root.pem -subj /CN=root -days 2 "
                        "-addext basicConstraints=critical,CA:TRUE "
                        "-addext keyUsage=critical,keyCertSign"));
    ASSERT_TRUE(openssl(dir,
                        "req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key "
                        "-out leaf.csr -subj /CN=127.0.0.1"));
    std::ofstream(dir / "leaf.ext") << "subjectAltName=IP:127.0.0.1\n";
    ASSERT_TRUE(openssl(dir,
                        "x509 -req -in leaf.csr -CA root.pem -CAkey root.key -CAcreateserial "
                        "-out leaf.pem -days 1 -extfile leaf.ext"));
    fs::create_directory(dir / "no-certs");
    ::setenv("SSL_CERT_FILE", (dir / "root.pem").c_str(), 1);
    ::setenv("SSL_CERT_DIR", (dir / "no-certs").c_str(), 1);

    std::uint16_t port = 0;
    ::close(test::listenOnLoopback(port));
    const std::string accept = "127.0.0.1:" + std::to_string(port);
    const std::string cert = (dir / "leaf.pem").string();
    const std::string key = (dir / "leaf.key").string();
    std::vector<const char*> argv = {kOpenSsl,     "s_server", "-quiet",       "-naccept",
                                     "1",          "-accept",  accept.c_str(), "-cert",
                                     cert.c_str(), "-key",     key.c_str(),    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t server = -1;
    ASSERT_EQ(::posix_spawn(&server, kOpenSsl, &actions, nullptr, const_cast<char**>(argv.data()),
                            environ),
              0);
    posix_spawn_file_actions_destroy(&actions);

    PollWaiter waiter;
    std::string reason = "the server never listened";
    for (int i = 0; i < 100 && !reason.empty(); ++i) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        try {
            auto socket = SocketTransport::connect("127.0.0.1", port, waiter, deadline);
            TlsContext context;
            openTls(context, std::move(socket), "127.0.0.1", deadline);
            reason.clear();
        } catch (const TransportError& e) {
            reason = e.what();
            if (reason.rfind("не удалось соединиться", 0) != 0)
                break;  // the server answered: this is the client's verdict
            std::this_thread::sleep_for(50ms);
        }
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    EXPECT_EQ(reason, "");
}

}  // namespace
}  // namespace textrel
