#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/tls/tls_boundary.h"

struct ssl_ctx_st;
struct ssl_st;

// The plugin's TLS, in C++: what tls_plugin.cpp offers through the boundary.
namespace textrel {

// A session or a context that cannot go on; what() is the reason, in Russian.
class TlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The client's TLS settings, made once and shared by its sessions: TLS 1.2
// or newer, the system's security level, the system's trusted certificates
// (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR apply).
class OpensslContext {
public:
    OpensslContext();  // throws TlsError
    ~OpensslContext();
    OpensslContext(const OpensslContext&) = delete;
    OpensslContext& operator=(const OpensslContext&) = delete;

    ssl_ctx_st* get() const { return m_ctx; }

private:
    ssl_ctx_st* m_ctx = nullptr;
};

// A TLS session whose records go through the link below, by a BIO whose
// reads and writes call it. The link never throws into OpenSSL: its failure
// is kept and told once OpenSSL returns.
class OpensslSession {
public:
    // Returns once the handshake is done and the server's certificate holds
    // for host (a final dot left out). Throws TlsError with what was wrong:
    // the certificate, the protocol, or the link; the reasons name the host
    // as shown.
    static std::unique_ptr<OpensslSession> open(const OpensslContext& context,
                                                const textrel_tls_link& link,
                                                const std::string& host, const std::string& shown,
                                                BoundaryDeadline deadline);
    ~OpensslSession();
    OpensslSession(const OpensslSession&) = delete;
    OpensslSession& operator=(const OpensslSession&) = delete;

    void writeAll(std::string_view bytes, BoundaryDeadline deadline);  // throws TlsError
    // A count of bytes, or TEXTREL_TLS_CLOSED, _NOTHING or _BROKEN with why.
    long readSome(char* buffer, std::size_t size, std::string& error);
    bool pending() const;
    int wait(int event, BoundaryDeadline deadline);

    // The BIO's side.
    int linkWrite(std::string_view bytes, std::size_t& written);
    int linkRead(char* data, std::size_t size, std::size_t& read, bool& retry);
    bool linkEnded() const { return m_linkEnded; }

private:
    OpensslSession(const textrel_tls_link& link, ssl_st* ssl) : m_link(link), m_ssl(ssl) {}
    void handshake(const std::string& shown, bool nameSent, BoundaryDeadline deadline);
    int waitBelow(int event, BoundaryDeadline deadline) const;
    // Waits as OpenSSL asks after SSL_ERROR_WANT_READ or _WRITE, throwing at
    // a cancel or the deadline; false for any other error.
    bool waitAsAsked(int sslError, BoundaryDeadline deadline, const char* timeoutText) const;

    textrel_tls_link m_link;
    ssl_st* m_ssl;
    // The limit of a write OpenSSL makes on its own: the caller's last.
    BoundaryDeadline m_deadline = std::chrono::steady_clock::now();
    std::string m_linkError;  // why the link failed, once it has
    bool m_linkEnded = false;
};

}  // namespace textrel
