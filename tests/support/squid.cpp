/*
 * Runs a real squid for a test: it writes a password file and a configuration into the given
 * folder, spawns squid on them and stops it in the destructor. The constructor neither waits for
 * squid nor reports a failed spawn, so ready() has to be called before the proxy is used. Logs are
 * read from the folder on demand, while squid runs or after it has ended.
 */
#include "tests/support/squid.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/tls_server.h"

extern char** environ;

namespace textrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSquid = "/usr/sbin/squid";
constexpr const char* kNcsaAuth = "/usr/lib/squid/basic_ncsa_auth";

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
    // The line arrives with its newline, which the loop below strips so that the caller can add
    // its own. No output gives an empty hash.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string hash = read ? line : "";
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    return hash;
}

// Lets the kernel pick a port by listening on one, and closes it at once so that squid can bind
// the same number.
std::uint16_t freePort() {
    std::uint16_t port = 0;
    ::close(listenOnLoopback(port));
    return port;
}

// A bare TCP connect, closed without sending a byte, is enough to show that squid listens; it
// needs no credentials.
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

}  // namespace

bool Squid::installed() {
    return fs::exists(kSquid) && fs::exists(kNcsaAuth);
}

Squid::Squid(const fs::path& folder, std::uint16_t tunnelPort, const std::string& user,
             const std::string& password)
    : m_folder(folder), m_port(freePort()) {
    // squid started as root runs as its own user; it must reach the folder.
    ::chmod(folder.c_str(), 0777);
    { std::ofstream(folder / "passwd") << user << ":" << apr1(password) << "\n"; }
    const std::string dir = folder.string();
    std::ofstream conf(folder / "squid.conf");
    // squid applies the first http_access rule that matches: a CONNECT to another port is refused
    // before credentials matter, then an authenticated user passes, and the rest is denied. A
    // shutdown_lifetime of 0 spares the destructor a wait for open connections.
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
         << "acl tls_port port " << tunnelPort << "\n"
         << "acl CONNECT method CONNECT\n"
         << "http_access deny CONNECT !tls_port\n"
         << "http_access allow authed\n"
         << "http_access deny all\n";
    // Closed by hand so that the whole text is in the file before squid is spawned; conf itself
    // lives until the constructor ends.
    conf.close();
    ::chmod((folder / "passwd").c_str(), 0644);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = dir + "/squid.out";
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string confPath = dir + "/squid.conf";
    // With -N squid does not fork into the background, so m_pid is the process that kill and
    // waitpid must reach. posix_spawn wants char* entries, hence the casts.
    std::vector<char*> argv = {const_cast<char*>(kSquid), const_cast<char*>("-N"),
                               const_cast<char*>("-f"), const_cast<char*>(confPath.c_str()),
                               nullptr};
    if (::posix_spawn(&m_pid, kSquid, &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Squid::~Squid() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // Waits about 5 s (100 times 50 ms) for a clean exit before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            return;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

bool Squid::ready() {
    // 300 rounds of 100 ms give the 30 s. After a failed spawn m_pid is -1, so the loop is skipped
    // and the answer is false at once.
    for (int i = 0; i < 300 && m_pid > 0; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            // The child has been reaped, so its pid may be given to another process; -1 keeps the
            // destructor from signalling it.
            m_pid = -1;
            return false;
        }
        if (accepting(m_port))
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// A file that does not exist yet counts as empty, so this also works when squid ended before it
// opened cache.log.
std::string Squid::logs() const {
    return readAll(m_folder / "squid.out") + readAll(m_folder / "cache.log");
}

std::string Squid::accessLog() const {
    return readAll(m_folder / "access.log");
}

}  // namespace textrel::test
