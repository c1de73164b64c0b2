#pragma once

#include <memory>
#include <string>

#include "core/net/transport.h"

struct ssl_ctx_st;
struct ssl_st;

namespace textrel {

// The client's TLS settings, made once and shared by its sessions: TLS 1.2
// or newer, the system's security level, the system's trusted certificates
// (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR apply).
class TlsContext {
public:
    TlsContext();  // throws TransportError when OpenSSL cannot set it up
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    ssl_ctx_st* get() const { return m_ctx; }

private:
    ssl_ctx_st* m_ctx = nullptr;
};

// A TLS session over a connected socket. open() returns only once the
// handshake is done and the server's certificate holds for the host, so the
// caller writes nothing before that.
class TlsTransport final : public Transport {
public:
    // Throws TransportError with what was wrong: the certificate (expired,
    // not yet valid, for another name, untrusted, an incomplete chain, a weak
    // key or signature), the protocol, or the connection.
    static std::unique_ptr<TlsTransport> open(const TlsContext& context,
                                              std::unique_ptr<SocketTransport> link,
                                              const std::string& host, Deadline deadline);
    ~TlsTransport() override;
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    void writeAll(std::string_view bytes, Deadline deadline) override;
    ReadOutcome readSome(char* buffer, std::size_t size, Deadline deadline) override;

private:
    TlsTransport(std::unique_ptr<SocketTransport> link, ssl_st* ssl);

    std::unique_ptr<SocketTransport> m_link;
    ssl_st* m_ssl;
};

}  // namespace textrel
