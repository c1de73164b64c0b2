#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/net/http_answer.h"
#include "core/net/transport.h"

namespace textrel {

// The proxy's answer to a CONNECT.
struct TunnelAnswer {
    bool open = false;          // a 2xx: the connection now carries bytes to the gateway
    AnswerHead head;            // the proxy's status line and headers
    std::string reason;         // not open: what the proxy said
    bool basicOffered = false;  // a 407 that offers Basic credentials
    // open: the tunnel, over the link it was asked on
    std::unique_ptr<Transport> tunnel;
};

// The CONNECT request for host:port; proxyAuthorization, when not empty, is
// the value of a "Proxy-Authorization" line.
std::string connectRequest(const std::string& host, std::uint16_t port,
                           const std::string& proxyAuthorization);

// Asks the proxy on link for a tunnel to host:port and reads its answer's
// head by the deadline. On a 2xx the answer holds the tunnel, a layer over
// link: bytes the proxy sends of its own through it (before the client's
// first ones, or no TLS record) break it with a reason that names the
// proxy. Throws TransportError when the proxy sends no readable answer in
// time, or sends bytes with its 2xx head.
TunnelAnswer openTunnel(std::unique_ptr<Transport> link, const std::string& host,
                        std::uint16_t port, const std::string& proxyAuthorization,
                        Transport::Deadline deadline);

}  // namespace textrel
