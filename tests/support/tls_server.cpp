/*
 * Serves canned answers to clients under test, with chosen faults such as a cut handshake, a
 * corrupted record or a missing close_notify. SerialServer owns a loopback listener and one thread
 * that hands each connection in turn to the derived serve(), which also closes the descriptor.
 * TlsServer answers over TLS or plain HTTP, TunnelProxy relays to a local port, and
 * MemoryTlsServer does the TLS exchange over memory BIOs, without socket or thread. What the
 * thread records is shared with the test under m_mutex.
 */
#include "tests/support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace textrel::test {

namespace {

using Clock = std::chrono::steady_clock;

// 1 MiB; the read loops give up on a request that is still incomplete at this size.
constexpr std::size_t kRequestLimit = 1 << 20;

// 3 s each way, so a silent client cannot hold the only server thread: a timed-out read fails, and
// the loops take that as the end.
void setTimeouts(int fd) {
    timeval limit{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// The header block and its Content-Length body have arrived.
bool requestComplete(const std::string& bytes) {
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    std::size_t length = 0;
    const std::size_t at = bytes.find("Content-Length: ");
    // A match behind the header block belongs to the body and does not count. 16 is the length of
    // "Content-Length: "; without that header the body counts as 0 bytes. With the blank line
    // found at offset 100 and a length of 20, the request is complete at 100 + 4 + 20 = 124 bytes.
    if (at != std::string::npos && at < end)
        length = std::strtoul(bytes.c_str() + at + 16, nullptr, 10);
    return bytes.size() >= end + 4 + length;
}

// Signs with what setup gives, at security level 0.
int refuseOtherNames(SSL* ssl, int* alert, void* onlyName) {
    // A client that sends no name at all is refused like one that sends another name; the fatal
    // result ends the handshake with the alert set here.
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (name != nullptr && *static_cast<const std::string*>(onlyName) == name)
        return SSL_TLSEXT_ERR_OK;
    *alert = SSL_AD_UNRECOGNIZED_NAME;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
}

// The caller owns the context and must keep setup alive as long as it, since the name callback
// holds a pointer to setup.onlyName. That is why the servers pass their own m_setup and not the
// constructor's argument.
SSL_CTX* serverContext(const TlsServerSetup& setup) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr)
        throw std::runtime_error("SSL_CTX_new failed");
    // Level 0 lifts OpenSSL's floor on key sizes and digests, without which weak test
    // certificates, such as a 1024-bit RSA key or a SHA-1 signature, would be turned down here.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    if (setup.maxVersion != 0) {
        // The minimum is lowered as well, because a configured default above maxVersion would
        // leave no version to agree on.
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, setup.maxVersion);
    }
    // The certificate goes in before the key, so OpenSSL checks the key against it and a
    // mismatched pair fails here, not in a later handshake.
    if (setup.leaf == nullptr || SSL_CTX_use_certificate(ctx, setup.leaf->cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, setup.leaf->key.get()) != 1) {
        SSL_CTX_free(ctx);
        throw std::runtime_error("the TLS server's certificate is not usable");
    }
    // add1 takes a reference of its own, so the certificates remain the caller's.
    for (const Cert* cert : setup.chain)
        SSL_CTX_add1_chain_cert(ctx, cert->get());
    if (setup.demandClientCertificate)
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    if (!setup.onlyName.empty()) {
        SSL_CTX_set_tlsext_servername_callback(ctx, refuseOtherNames);
        SSL_CTX_set_tlsext_servername_arg(ctx, const_cast<std::string*>(&setup.onlyName));
    }
    // Two settings because OpenSSL keeps them apart: the cipher list covers TLS 1.2 and below, the
    // cipher suites TLS 1.3. An empty one leaves what was set before.
    if ((!setup.ciphers.empty() && SSL_CTX_set_cipher_list(ctx, setup.ciphers.c_str()) != 1) ||
        (!setup.cipherSuites.empty() &&
         SSL_CTX_set_ciphersuites(ctx, setup.cipherSuites.c_str()) != 1)) {
        SSL_CTX_free(ctx);
        throw std::runtime_error("the TLS server's cipher list is not usable");
    }
    return ctx;
}

// Writes the answer, in records of recordSize bytes when that is > 0.
void writeAnswer(SSL* ssl, std::string_view answer, std::size_t recordSize) {
    // An answer of 10 bytes with recordSize 4 goes out in pieces of 4, 4 and 2. An empty answer
    // makes the step 0, but then the loop is not entered.
    const std::size_t record = recordSize > 0 ? recordSize : answer.size();
    for (std::size_t at = 0; at < answer.size(); at += record) {
        const std::string_view piece = answer.substr(at, record);
        if (SSL_write(ssl, piece.data(), static_cast<int>(piece.size())) <= 0)
            break;
    }
}

// Waits for a connection on the listener; -1 once stopping.
int acceptOne(int listenFd, const std::atomic<bool>& stopping) {
    while (!stopping) {
        pollfd pfd{listenFd, POLLIN, 0};
        // Polls in steps of 50 ms so that the flag is seen soon after it is set; a blocking accept
        // would not notice it.
        if (::poll(&pfd, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE. A partial send
        // goes on with the remaining bytes.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Ends our side, then waits (bounded) for the client to close first, so no
// reset destroys the answer in flight.
void closeGracefully(int fd) {
    ::shutdown(fd, SHUT_WR);
    char buffer[4096];
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < until) {
        pollfd pfd{fd, POLLIN, 0};
        // What the client still sends is read and dropped, because closing a socket with unread
        // bytes makes the kernel send a reset. recv gives 0 once the client has closed.
        if (::poll(&pfd, 1, 100) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
            break;
    }
    ::close(fd);
}

// Writes the answer as one TLS record with its last byte flipped, so that
// its integrity check fails at the client.
void sendCorrupted(SSL* ssl, int fd, const std::string& answer) {
    BIO* memory = BIO_new(BIO_s_mem());
    // Only the write side moves to memory, so the sealed record can be altered before it reaches
    // the socket. ssl owns the BIO from here on and frees it in SSL_free.
    SSL_set0_wbio(ssl, memory);
    SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory, &data);
    if (size > 0) {
        std::string record(data, static_cast<std::size_t>(size));
        // The record's header and length stay right, so the client takes in a whole record before
        // it rejects it.
        record.back() = static_cast<char>(record.back() ^ 0x01);
        sendAll(fd, record);
    }
}

}  // namespace

// port is only written: the zeroed address asks the kernel for a free port, and getsockname tells
// which one it gave. The caller must close the returned descriptor.
int listenOnLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int on = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

SerialServer::SerialServer() {
    m_listenFd = listenOnLoopback(m_port);
}

// The derived destructor must have called stop() by now, since the thread polls this listener and
// calls the derived serve().
SerialServer::~SerialServer() {
    ::close(m_listenFd);
}

// Derived constructors call this as their last step, because the thread may enter serve() at once
// and needs their members ready.
void SerialServer::start() {
    m_thread = std::thread([this] {
        // OpenSSL writes with write(): a client that hangs up mid-handshake
        // (a chain too long for it, say) must cost this thread an EPIPE, not
        // the test process a SIGPIPE. The client's own writes stay unguarded.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        acceptLoop();
    });
}

// The flag comes first, so that nothing more is accepted; the shutdown then wakes a thread blocked
// in a read on the current connection. It does not close the descriptor, which is left to serve().
void SerialServer::stop() {
    m_stopping = true;
    const int active = m_activeFd.load();
    if (active >= 0)
        ::shutdown(active, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
}

std::size_t SerialServer::connectionCount() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

bool SerialServer::waitForConnections(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The condition is tested before the first wait, so connections made earlier count too. False
    // means the timeout passed first.
    return m_changed.wait_for(lock, timeout, [&] { return m_connections >= n; });
}

void SerialServer::acceptLoop() {
    for (;;) {
        const int fd = acceptOne(m_listenFd, m_stopping);
        if (fd < 0)
            return;
        setTimeouts(fd);
        // Published before serve() so that stop() can interrupt it, and reset afterwards, when the
        // descriptor is closed and its number may be reused.
        m_activeFd = fd;
        {
            std::lock_guard lock(m_mutex);
            // Counted on accept, so connections whose handshake fails are included here but not in
            // handshakeCount().
            ++m_connections;
        }
        m_changed.notify_all();
        serve(fd);
        m_activeFd = -1;
    }
}

TlsServer::TlsServer(TlsServerSetup setup) : m_setup(std::move(setup)) {
    if (!m_setup.plainHttp)
        m_ctx = serverContext(m_setup);
    start();
}

TlsServer::~TlsServer() {
    // The thread has to be joined before the context it uses is freed.
    stop();
    SSL_CTX_free(m_ctx);
}

std::size_t TlsServer::handshakeCount() const {
    std::lock_guard lock(m_mutex);
    return m_handshakes;
}

std::vector<std::string> TlsServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void TlsServer::serve(int fd) {
    if (m_setup.plainHttp)
        servePlain(fd);
    else if (!m_setup.afterServerHello.empty())
        serveCut(fd);
    else
        serveTls(fd);
}

// Runs the handshake in memory until the server's first output exists, then sends only the first
// record of it, the ServerHello, followed by the test's own bytes in place of the rest.
void TlsServer::serveCut(int fd) {
    SSL* ssl = SSL_new(m_ctx);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_accept_state(ssl);
    // The client's hello may come in pieces; the server's flight follows it whole.
    std::string flight;
    char buffer[16384];
    while (flight.empty()) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        BIO_write(in, buffer, static_cast<int>(n));
        SSL_do_handshake(ssl);
        int got = 0;
        while ((got = BIO_read(out, buffer, sizeof buffer)) > 0)
            flight.append(buffer, static_cast<std::size_t>(got));
    }
    ERR_clear_error();
    // Frees both BIOs as well, which SSL_set_bio gave to ssl; flight holds its own copy of the
    // output.
    SSL_free(ssl);
    if (flight.size() >= 5) {
        // A TLS record starts with five bytes, the last two being its length, high byte first.
        // With 0x00 and 0x7A there the length is 122, and the first 127 bytes of the flight are
        // sent.
        const std::size_t length =
            static_cast<unsigned char>(flight[3]) << 8 | static_cast<unsigned char>(flight[4]);
        sendAll(fd, std::string_view(flight).substr(0, 5 + length));
        sendAll(fd, m_setup.afterServerHello);
    }
    closeGracefully(fd);
}

void TlsServer::servePlain(int fd) {
    char buffer[4096];
    // Whatever the first read brings sets off the answer; the request is neither parsed nor
    // recorded, so requests() stays empty in this mode.
    if (::recv(fd, buffer, sizeof buffer, 0) > 0)
        sendAll(fd, m_setup.answer);
    closeGracefully(fd);
}

void TlsServer::serveTls(int fd) {
    SSL* ssl = SSL_new(m_ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        // The error queue belongs to the thread, which goes on to serve other connections, so
        // entries left here would show up in theirs.
        ERR_clear_error();
        SSL_free(ssl);
        if (m_setup.abruptClose) {
            ::close(fd);
            return;
        }
        // The alert, if any, is on its way: no reset may overtake it.
        closeGracefully(fd);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        ++m_handshakes;
    }
    std::string request;
    char buffer[4096];
    // Also ends when the client closes or the 3 s timeout strikes; the partial request is then
    // recorded and answered all the same.
    while (!requestComplete(request) && request.size() < kRequestLimit) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    m_changed.notify_all();
    // Waits in steps of 5 ms so that stop() does not have to sit out a long answerDelay.
    for (auto until = Clock::now() + m_setup.answerDelay; !stopping() && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (m_setup.corruptAnswer)
        sendCorrupted(ssl, fd, m_setup.answer);
    else
        writeAnswer(ssl, m_setup.answer, m_setup.recordSize);
    // After sendCorrupted the writes of ssl go to a memory BIO, so a close_notify would not reach
    // the client anyway.
    if (m_setup.closeNotify && !m_setup.corruptAnswer)
        SSL_shutdown(ssl);
    ERR_clear_error();
    SSL_free(ssl);
    // Without closeNotify the socket is closed at once, and the client sees the stream end with no
    // TLS goodbye.
    if (m_setup.closeNotify)
        closeGracefully(fd);
    else
        ::close(fd);
}

MemoryTlsServer::MemoryTlsServer(TlsServerSetup setup)
    : m_setup(std::move(setup)), m_ctx(serverContext(m_setup)) {
    m_ssl = SSL_new(m_ctx);
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    // ssl takes over both BIOs, so the destructor does not free them separately.
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_accept_state(m_ssl);
}

MemoryTlsServer::~MemoryTlsServer() {
    SSL_free(m_ssl);
    SSL_CTX_free(m_ctx);
}

// Feeds in the client's bytes, goes as far as they allow and returns what is to be sent back,
// possibly nothing. The input may be split anywhere, since an incomplete record waits in m_in for
// the next call.
std::string MemoryTlsServer::receive(std::string_view fromClient) {
    BIO_write(m_in, fromClient.data(), static_cast<int>(fromClient.size()));
    if (!SSL_is_init_finished(m_ssl))
        SSL_do_handshake(m_ssl);
    // Asked again instead of using an else, because the bytes that finish the handshake may
    // already carry the request behind them.
    if (SSL_is_init_finished(m_ssl)) {
        char buffer[4096];
        int n = 0;
        while ((n = SSL_read(m_ssl, buffer, sizeof buffer)) > 0)
            m_request.append(buffer, static_cast<std::size_t>(n));
        // m_request stays complete once it is, so without m_answered each later call would send
        // the answer again.
        if (!m_answered && requestComplete(m_request)) {
            m_answered = true;
            writeAnswer(m_ssl, m_setup.answer, m_setup.recordSize);
        }
    }
    ERR_clear_error();
    std::string out;
    char buffer[4096];
    int n = 0;
    while ((n = BIO_read(m_out, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

TunnelProxy::TunnelProxy(std::uint16_t targetPort, std::vector<std::string> answers)
    : m_targetPort(targetPort), m_answers(std::move(answers)) {
    start();
}

TunnelProxy::~TunnelProxy() {
    stop();
}

std::vector<std::string> TunnelProxy::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void TunnelProxy::serve(int fd) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kRequestLimit) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    std::string answer = "HTTP/1.0 200 Connection established\r\n\r\n";
    {
        std::lock_guard lock(m_mutex);
        // The count of earlier requests picks the answer; when the list runs out, the 200 above is
        // used. With a single 407 in m_answers, the first connection is refused and the second
        // gets its tunnel.
        const std::size_t index = m_requests.size();
        m_requests.push_back(head);
        if (index < m_answers.size())
            answer = m_answers[index];
    }
    sendAll(fd, answer);
    // Only a 2xx status opens the tunnel. rfind with position 0 tests just the start of the
    // answer.
    if (answer.rfind("HTTP/1.0 2", 0) != 0 && answer.rfind("HTTP/1.1 2", 0) != 0) {
        closeGracefully(fd);
        return;
    }

    const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_targetPort);
    if (target < 0 ||
        ::connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (target >= 0)
            ::close(target);
        ::close(fd);
        return;
    }
    // Relays until either side closes, the relay idles for 5 s, or the proxy stops.
    pollfd both[2] = {{fd, POLLIN, 0}, {target, POLLIN, 0}};
    auto lastByte = Clock::now();
    while (!stopping() && Clock::now() - lastByte < std::chrono::seconds(5)) {
        if (::poll(both, 2, 100) <= 0)
            continue;
        bool ended = false;
        for (int i = 0; i < 2 && !ended; ++i) {
            // Any event counts, not only POLLIN: on a hangup or an error recv returns 0 or -1,
            // which ends the relay.
            if (both[i].revents == 0)
                continue;
            const ssize_t n = ::recv(both[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ended = true;
                break;
            }
            // 1 - i is the other side: what comes from the client (0) goes to the target (1), and
            // the reverse.
            sendAll(both[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)));
            lastByte = Clock::now();
        }
        if (ended)
            break;
    }
    ::close(target);
    ::close(fd);
}

}  // namespace textrel::test
