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
struct ssl_st;
struct bio_st;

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
    // Crafted TLS records go out this way too.
    bool plainHttp = false;
    // Hostile or picky servers.
    bool demandClientCertificate = false;  // SSL_VERIFY_PEER | FAIL_IF_NO_PEER_CERT
    std::string onlyName;                  // refuses a hello without SNI, or with another name
    std::string ciphers;                   // TLS 1.2 list, when not empty
    std::string cipherSuites;              // TLS 1.3 list, when not empty
    bool corruptAnswer = false;            // flips the last byte of the answer's record
    // Not empty: the handshake stops after the server's first record (its
    // ServerHello), and these bytes follow it as they are.
    std::string afterServerHello;
    // A failed handshake closes the socket at once, as openssl s_server
    // does: the client's unread bytes then make the close a reset.
    bool abruptClose = false;
};

// A listener on 127.0.0.1 that serves one connection at a time on its own
// thread, every read and write on it bounded: what the TLS server and the
// tunnelling proxy share. A derived server calls start() once it is whole and
// stop() in its destructor, before its own members go.
class SerialServer {
public:
    SerialServer(const SerialServer&) = delete;
    SerialServer& operator=(const SerialServer&) = delete;

    std::uint16_t port() const { return m_port; }
    std::size_t connectionCount() const;
    bool waitForConnections(std::size_t n,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5));

protected:
    SerialServer();
    virtual ~SerialServer();

    void start();
    void stop();
    bool stopping() const { return m_stopping; }
    // Serves one accepted connection and closes it.
    virtual void serve(int fd) = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;

private:
    void acceptLoop();

    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_activeFd{-1};
    std::size_t m_connections = 0;
    std::thread m_thread;
};

// A scripted HTTPS server on its own thread, one connection at a time. It
// records the decrypted request bytes of each connection whose handshake
// completed (a request: the header block and its Content-Length body), then
// answers and closes. It signs with what it is given at security level 0,
// so that weak certificates and old protocols can be served; the client's
// checks are what the tests look at. Every read and write is bounded.
class TlsServer final : public SerialServer {
public:
    explicit TlsServer(TlsServerSetup setup);
    ~TlsServer() override;

    // Connections whose handshake completed (connectionCount() counts all).
    std::size_t handshakeCount() const;
    std::vector<std::string> requests() const;

private:
    void serve(int fd) override;
    void serveTls(int fd);
    void servePlain(int fd);
    void serveCut(int fd);

    TlsServerSetup m_setup;
    ssl_ctx_st* m_ctx = nullptr;
    std::size_t m_handshakes = 0;
    std::vector<std::string> m_requests;
};

// An HTTP proxy on 127.0.0.1 that only tunnels: it records each CONNECT
// request's head, answers with the next scripted answer (a 407 challenge,
// say), and on a 2xx relays bytes both ways to 127.0.0.1:targetPort,
// whatever host and port the CONNECT named. One connection at a time.
class TunnelProxy final : public SerialServer {
public:
    TunnelProxy(std::uint16_t targetPort, std::vector<std::string> answers);
    ~TunnelProxy() override;

    std::vector<std::string> requests() const;

private:
    void serve(int fd) override;

    std::uint16_t m_targetPort;
    std::vector<std::string> m_answers;  // then "200 Connection established" for the rest
    std::vector<std::string> m_requests;
};

// A TLS server in memory, on the caller's thread: fed the client's bytes, it
// returns its own, so that a client layer can be tested over a memory
// transport. It answers the first whole request with `answer`, in records
// of `recordSize` bytes when that is > 0.
class MemoryTlsServer {
public:
    explicit MemoryTlsServer(TlsServerSetup setup);
    ~MemoryTlsServer();
    MemoryTlsServer(const MemoryTlsServer&) = delete;
    MemoryTlsServer& operator=(const MemoryTlsServer&) = delete;

    std::string receive(std::string_view fromClient);
    const std::string& request() const { return m_request; }

private:
    TlsServerSetup m_setup;
    ssl_ctx_st* m_ctx = nullptr;
    ssl_st* m_ssl = nullptr;
    bio_st* m_out = nullptr;  // what the server writes; the SSL owns both BIOs
    bio_st* m_in = nullptr;
    std::string m_request;
    bool m_answered = false;
};

// Binds a listening socket on 127.0.0.1 to a free port.
int listenOnLoopback(std::uint16_t& port);

}  // namespace textrel::test
