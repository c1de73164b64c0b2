#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/form_encoding.h"
#include "core/http_client.h"
#include "core/post_result.h"

namespace textrel {

enum class GatewayKind { Fonex, Megacom };

// The inputs of one post; every text is Windows-1251.
struct SendRequest {
    GatewayKind gateway = GatewayKind::Fonex;
    std::string number;
    std::string message;     // as typed; transliterated on the way out
    std::string codeNumber;  // MEGACOM only
    std::string timeText;    // MEGACOM only: the time of day, long time format
};

struct GatewayHost {
    std::string host;
    std::uint16_t port = 80;
};

struct GatewayHosts {
    GatewayHost fonex;
    GatewayHost megacom;
};

// "host" or "host:port"; throws std::invalid_argument on an empty host or a
// port that is not 1 to 65535.
GatewayHost parseGatewayHost(std::string_view setting);

// The built-in hosts, each overridden by the environment variable
// TEXTREL_FONEX_HOST or TEXTREL_MEGACOM_HOST when that is set and valid.
GatewayHosts gatewayHostsFromEnvironment();

// The gateway's form fields in their order, the message transliterated.
std::vector<FormField> gatewayForm(const SendRequest& request);

// Builds the gateway's post and sends it with the client. Never throws.
PostResult PostGatewayForm(HttpClient& client, const GatewayHosts& hosts,
                           const SendRequest& request);

}  // namespace textrel
