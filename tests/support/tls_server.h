#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_pki.h"

struct ssl_ctx_st;

namespace textrel::test {

// What a TLS server on 127.0.0.1 presents and how it answers.
struct TlsServerSetup {
    const Credential* leaf = nullptr;
    std::vector<const Cert*> chain;  // sent after the leaf
    // Highest protocol version offered, as OpenSSL's TLS1_1_VERSION and
    // so on; 0 for OpenSSL's highest.
    int maxVersion = 0;
    std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    std::chrono::milliseconds answerDelay{0};  // after the request has arrived
    std::size_t recordSize = 0;                // > 0: the answer in records of this size
    bool closeNotify = true;                   // false: close the socket without TLS close_notify
    // No TLS at all: write `answer` as it is once the first bytes (the
    // client's hello) arrive, then close; an empty answer closes at once.
    bool plainHttp = false;
};

// A scripted HTTPS server on its own thread, one connection at a time. It
// records the decrypted request bytes of each connection whose handshake
// completed (a request: the header block and its Content-Length body), then
// answers and closes. It signs with what it is given at security level 0,
// so that weak certificates and old protocols can be served; the client's
// checks are what the tests look at. Every read and write is bounded.
class TlsServer {
public:
    explicit TlsServer(TlsServerSetup setup);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::uint16_t port() const { return m_port; }

    // Connections accepted, and those whose handshake completed.
    std::size_t connectionCount() const;
    std::size_t handshakeCount() const;
    std::vector<std::string> requests() const;
    bool waitForConnections(std::size_t n,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    void acceptLoop();
    void serve(int fd);
    void servePlain(int fd);

    TlsServerSetup m_setup;
    ssl_ctx_st* m_ctx = nullptr;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_activeFd{-1};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_connections = 0;
    std::size_t m_handshakes = 0;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// An HTTP proxy on 127.0.0.1 that only tunnels: it records each CONNECT
// request's head, answers with the next scripted answer (a 407 challenge,
// say), and on a 2xx relays bytes both ways to 127.0.0.1:targetPort,
// whatever host and port the CONNECT named. One connection at a time.
class TunnelProxy {
public:
    TunnelProxy(std::uint16_t targetPort, std::vector<std::string> answers);
    ~TunnelProxy();
    TunnelProxy(const TunnelProxy&) = delete;
    TunnelProxy& operator=(const TunnelProxy&) = delete;

    std::uint16_t port() const { return m_port; }
    std::vector<std::string> requests() const;
    std::size_t connectionCount() const;

private:
    void acceptLoop();
    void serve(int fd);

    std::uint16_t m_targetPort;
    std::vector<std::string> m_answers;  // then "200 Connection established" for the rest
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_activeFd{-1};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::size_t m_connections = 0;
    std::thread m_thread;
};

// Binds a listening socket on 127.0.0.1 to a free port.
int listenOnLoopback(std::uint16_t& port);

}  // namespace textrel::test
