#pragma once

// What a gateway's address may be: a scheme, a host and a port, nothing more.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace textrel {

struct GatewayHost {
    // As it goes on the wire (DNS, "Host", SNI, the certificate check): a
    // name in its ASCII form ("xn--" labels for another script), or an address.
    std::string host;
    std::uint16_t port = 80;
    bool https = false;
    // The name as written, when that is not the host (a name in Cyrillic):
    // what the reasons show.
    std::string shown = {};
};

// Each gateway's address, in the order the gateways were asked for
// (GatewaySource, gateway_settings.h): the operator table's.
using GatewayHosts = std::vector<GatewayHost>;

// "https://host[:port]", "http://host[:port]" or "host[:port]" (plain HTTP),
// the scheme in any case; without a port 443 for https, 80 otherwise. A host is
// a name of letters, digits, "-", "." and "_", or an IPv6 literal in brackets,
// kept without them. A name in UTF-8 with letters of another script
// ("смс.пример.кг") is taken in its ASCII form, by UTS #46 as curl reads it
// (non-transitional, else transitional), and kept as written in `shown`.
// Nothing may follow the port: no path (not even "/"), query, fragment or
// user info. Nullopt for anything else; `fault` then says why, in Russian,
// when the name alone is what could not be read (else it stays empty).
std::optional<GatewayHost> parseGatewayAddress(std::string_view address, std::string& fault);
std::optional<GatewayHost> parseGatewayAddress(std::string_view address);

// The same; throws std::invalid_argument on a malformed address.
GatewayHost parseGatewayHost(std::string_view setting);

// A host under the reserved top-level domain "example" (RFC 2606), such as
// the build's defaults: a placeholder that no gateway answers at.
bool isPlaceholderHost(std::string_view host);

}  // namespace textrel
