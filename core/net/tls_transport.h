#pragma once

#include <memory>
#include <string>

#include "core/net/transport.h"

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

    struct State;  // OpenSSL's, known only to the TLS layer
    const State& state() const { return *m_state; }

private:
    std::unique_ptr<State> m_state;
};

// A TLS session over link, whatever link is (a socket, a tunnel): it reads,
// writes and waits only through link's Transport. Returns only once the
// handshake is done and the server's certificate holds for the host, so the
// caller writes nothing before that. Throws TransportError with what was
// wrong: the certificate (expired, not yet valid, for another name,
// untrusted, an incomplete chain, a weak key or signature), the protocol, or
// the layer below.
std::unique_ptr<Transport> openTls(const TlsContext& context, std::unique_ptr<Transport> link,
                                   const std::string& host, Transport::Deadline deadline);

}  // namespace textrel
