// An HTTPS post through a real squid on 127.0.0.1 that demands Basic
// credentials: the tunnel, the answer to the challenge with a Cyrillic
// password in UTF-8, and the gateway's TLS server behind it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/net/http_client.h"
#include "core/text/cp1251.h"
#include "tests/support/expected_request.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"

extern char** environ;

namespace textrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSquid = "/usr/sbin/squid";
constexpr const char* kNcsaAuth = "/usr/lib/squid/basic_ncsa_auth";
const std::string kUser = "юзер";
const std::string kPassword = "пароль сквида";

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The apr1 hash of the password, as htpasswd writes it.
std::string apr1(const std::string& password) {
    const std::string command = "openssl passwd -apr1 '" + password + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string hash = read ? line : "";
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    return hash;
}

std::uint16_t freePort() {
    std::uint16_t port = 0;
    ::close(test::listenOnLoopback(port));
    return port;
}

bool accepting(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// squid in the foreground with a configuration of the test's own, its pid
// file and logs in a folder the test removes.
class Squid {
public:
    Squid(const fs::path& folder, std::uint16_t allowedPort)
        : m_folder(folder), m_port(freePort()) {
        // squid started as root runs as its own user; it must reach the folder.
        ::chmod(folder.c_str(), 0777);
        { std::ofstream(folder / "passwd") << kUser << ":" << apr1(kPassword) << "\n"; }
        const std::string dir = folder.string();
        std::ofstream conf(folder / "squid.conf");
        conf << "http_port 127.0.0.1:" << m_port << "\n"
             << "pid_filename " << dir << "/squid.pid\n"
             << "cache_log " << dir << "/cache.log\n"
             << "access_log " << dir << "/access.log\n"
             << "cache_store_log none\n"
             << "coredump_dir " << dir << "\n"
             << "netdb_filename none\n"
             << "pinger_enable off\n"
             << "visible_hostname textrel-test\n"
             << "shutdown_lifetime 0 seconds\n"
             << "cache deny all\n"
             << "auth_param basic program " << kNcsaAuth << " " << dir << "/passwd\n"
             << "auth_param basic children 1\n"
             << "auth_param basic realm textrel\n"
             << "acl authed proxy_auth REQUIRED\n"
             << "acl tls_port port " << allowedPort << "\n"
             << "acl CONNECT method CONNECT\n"
             << "http_access deny CONNECT !tls_port\n"
             << "http_access allow authed\n"
             << "http_access deny all\n";
        conf.close();
        ::chmod((folder / "passwd").c_str(), 0644);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = dir + "/squid.out";
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string confPath = dir + "/squid.conf";
        std::vector<char*> argv = {const_cast<char*>(kSquid), const_cast<char*>("-N"),
                                   const_cast<char*>("-f"), const_cast<char*>(confPath.c_str()),
                                   nullptr};
        if (::posix_spawn(&m_pid, kSquid, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~Squid() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(50ms);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

    // Waits (at most 30 s) until squid accepts connections; false when it
    // ended or never did.
    bool ready() {
        for (int i = 0; i < 300 && m_pid > 0; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            if (accepting(m_port))
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::uint16_t port() const { return m_port; }
    std::string logs() const {
        return readAll(m_folder / "squid.out") + readAll(m_folder / "cache.log");
    }
    std::string accessLog() const { return readAll(m_folder / "access.log"); }

private:
    fs::path m_folder;
    std::uint16_t m_port;
    pid_t m_pid = -1;
};

TEST(SquidTunnel, CarriesAnHttpsPostAfterItsChallenge) {
    if (!fs::exists(kSquid) || !fs::exists(kNcsaAuth))
        GTEST_SKIP() << "squid is not installed";
    test::TestPki pki;
    pki.trust();
    const test::Credential leaf = pki.loopbackLeaf();
    test::TlsServerSetup setup;
    setup.leaf = &leaf;
    setup.chain = {&pki.intermediate.cert};
    test::TlsServer gateway(std::move(setup));

    test::TempFolder folder;
    Squid squid(folder.path(), gateway.port());
    ASSERT_TRUE(squid.ready()) << squid.logs();

    HttpClient client(HttpLimits{5000ms, 10'000ms});
    client.setProxy({"127.0.0.1", squid.port(), utf8ToCp1251(kUser), utf8ToCp1251(kPassword)});
    HttpPost post{"127.0.0.1", gateway.port(), "/cgi-bin/sms.pl?sms=send", "a=1"};
    post.tls = true;
    const HttpResult result = client.post(post);
    ASSERT_TRUE(result.completed()) << result.reason << "\n" << squid.logs();

    const std::vector<std::string> requests = gateway.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              test::expectedRequest(
                  {.host = "127.0.0.1:" + std::to_string(gateway.port()), .body = "a=1"}));
    // squid writes its access log as each request ends; give it a moment.
    std::string log;
    for (int i = 0; i < 50 && log.find("TCP_TUNNEL/200") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        log = squid.accessLog();
    }
    EXPECT_NE(log.find("TCP_DENIED/407"), std::string::npos) << log;
    EXPECT_NE(log.find("TCP_TUNNEL/200"), std::string::npos) << log;
}

}  // namespace
}  // namespace textrel
