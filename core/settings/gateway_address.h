#pragma once

// The two gateways, and what an address of one may be: a scheme, a host and
// a port, nothing more.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textrel {

enum class GatewayKind { Fonex, Megacom };

struct GatewayHost {
    std::string host;
    std::uint16_t port = 80;
    bool https = false;
};

struct GatewayHosts {
    GatewayHost fonex;
    GatewayHost megacom;
};

// "https://host[:port]", "http://host[:port]" or "host[:port]" (plain HTTP),
// the scheme in any case; without a port 443 for https, 80 otherwise. A host is
// a name of letters, digits, "-", "." and "_", or an IPv6 literal in brackets,
// kept without them. Nothing may follow the port: no path (not even "/"),
// query, fragment or user info. Nullopt for anything else.
std::optional<GatewayHost> parseGatewayAddress(std::string_view address);

// The same; throws std::invalid_argument on a malformed address.
GatewayHost parseGatewayHost(std::string_view setting);

// A host under the reserved top-level domain "example" (RFC 2606), such as
// the build's defaults: a placeholder that no gateway answers at.
bool isPlaceholderHost(std::string_view host);

// The build's TEXTREL_FONEX_HOST and TEXTREL_MEGACOM_HOST, checked when it
// was compiled.
GatewayHosts builtInGatewayHosts();

}  // namespace textrel
