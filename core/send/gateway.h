#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http_client.h"
#include "core/send/operators.h"
#include "core/send/post_result.h"
#include "core/settings/gateway_address.h"
#include "core/text/form_encoding.h"

namespace textrel {

// The inputs of one post; every text is Windows-1251.
struct SendRequest {
    GatewayKind gateway;
    std::string number;
    std::string message;     // as typed; transliterated on the way out
    std::string codeNumber;  // an operator whose code is chosen: the code's place
    std::string timeText;    // the time of day, long time format, for a form that sends it
};

// The gateway's form fields in their order (its row's form), the message
// transliterated.
std::vector<FormField> gatewayForm(const SendRequest& request);

// The path and query the gateway's form is posted to.
std::string gatewayTarget(GatewayKind gateway);

// What a gateway's answer says of the message, by its row's rule
// (DeliveredBy): a 2xx delivers, or a redirect does and a 2xx is the page
// saying that the message was not sent. A plain post redirected to https://
// is never delivered, for any gateway: the gateway asks for HTTPS.
// NotPosted: a setting stopped the post before anything went out.
enum class Delivery { Delivered, NotSent, Failed, NotPosted };

Delivery deliveryOf(GatewayKind gateway, const HttpResult& answer);

struct GatewayReply {
    PostResult result;
    Delivery delivery = Delivery::Failed;
    bool answered = false;  // a status line came back: the gateway's own word
};

// Builds the gateway's post and sends it with the client to the gateway's
// host (its place in `hosts`). Never throws.
GatewayReply submitGatewayForm(HttpClient& client, const GatewayHosts& hosts,
                               const SendRequest& request);

// The same post, Completed or Failed as HTTP tells it.
PostResult PostGatewayForm(HttpClient& client, const GatewayHosts& hosts,
                           const SendRequest& request);

}  // namespace textrel
