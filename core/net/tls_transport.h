#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/net/transport.h"
#include "core/tls/tls_plugin.h"

namespace textrel {

// The client's TLS settings, made once and shared by its sessions: TLS 1.2
// or newer, the system's security level, the system's trusted certificates
// (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR apply). They
// live in the TLS plugin, which the first context loads.
class TlsContext {
public:
    // Throws TransportError when the plugin is not installed or does not
    // load, or OpenSSL cannot set it up.
    TlsContext();
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    const textrel_tls_api& api() const { return *m_api; }
    textrel_tls_context* get() const { return m_context; }

private:
    const textrel_tls_api* m_api = nullptr;
    textrel_tls_context* m_context = nullptr;
};

// A TLS session over link, whatever link is (a socket, a tunnel): it reads,
// writes and waits only through link's Transport. Returns only once the
// handshake is done and the server's certificate holds for the host (a
// name's ASCII form, without a final dot for SNI and the check), so the
// caller writes nothing before that. Throws TransportError with what was
// wrong: the certificate (expired, not yet valid, for another name,
// untrusted, an issuer not at hand, a weak key or signature), the protocol,
// or the layer below; the reasons name the host as `shown` (host when empty).
std::unique_ptr<Transport> openTls(const TlsContext& context, std::unique_ptr<Transport> link,
                                   const std::string& host, const std::string& shown,
                                   Transport::Deadline deadline);
inline std::unique_ptr<Transport> openTls(const TlsContext& context,
                                          std::unique_ptr<Transport> link, const std::string& host,
                                          Transport::Deadline deadline) {
    return openTls(context, std::move(link), host, host, deadline);
}

}  // namespace textrel
