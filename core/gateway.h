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
    bool https = false;
};

struct GatewayHosts {
    GatewayHost fonex;
    GatewayHost megacom;
};

// "host" or "host:port" (port 80 when none is given); throws
// std::invalid_argument on an empty host, a host holding a blank, a control
// byte, a backslash or one of "/?#@[]", or a port that is not 1 to 65535 in
// decimal digits.
GatewayHost parseGatewayHost(std::string_view setting);

// The built-in hosts (the build's TEXTREL_FONEX_HOST and TEXTREL_MEGACOM_HOST),
// each overridden by the environment variable of the same name when that is
// set and valid; an invalid value leaves the built-in host.
GatewayHosts gatewayHostsFromEnvironment();

// The gateway's form fields in their order, the message transliterated.
std::vector<FormField> gatewayForm(const SendRequest& request);

// What a gateway's answer says of the message. FONEX answers a delivered
// message with a 2xx. MEGACOM answers one with a redirect, and its 2xx is the
// page saying that the message was not sent. A plain post redirected to
// https:// is never delivered, for either gateway: the gateway asks for HTTPS.
enum class Delivery { Delivered, NotSent, Failed };

Delivery deliveryOf(GatewayKind gateway, const HttpResult& answer);

struct GatewayReply {
    PostResult result;
    Delivery delivery = Delivery::Failed;
};

// Builds the gateway's post and sends it with the client. Never throws.
GatewayReply SubmitGatewayForm(HttpClient& client, const GatewayHosts& hosts,
                               const SendRequest& request);

// The same post, Completed or Failed as HTTP tells it.
PostResult PostGatewayForm(HttpClient& client, const GatewayHosts& hosts,
                           const SendRequest& request);

}  // namespace textrel
