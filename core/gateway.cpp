/*
 * Turns a send request into one HTTP form post and reads the answer as both a post result and a
 * delivery verdict. SubmitGatewayForm() has gatewayForm() build the fields, encodes them, picks
 * the host and path, posts, and passes the answer to deliveryOf(), which judges by gateway because
 * the two signal success differently. Host settings go through one constexpr parser, so the
 * built-in ones are checked during the build and the environment's at run time.
 */
#include "core/gateway.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/ascii.h"
#include "core/transliterate.h"

#if !defined(TEXTREL_DEFAULT_FONEX_HOST) || !defined(TEXTREL_DEFAULT_MEGACOM_HOST)
#error "The build must define TEXTREL_DEFAULT_FONEX_HOST and TEXTREL_DEFAULT_MEGACOM_HOST"
#endif

namespace textrel {
namespace {

constexpr std::string_view kFonexTarget = "/cgi-bin/sms.pl?sms=send";
constexpr std::string_view kMegacomTarget = "/our_services/send_sms";

// The host is a view into the setting that was parsed, so callers copy it into a std::string
// before that text can go away.
struct HostSetting {
    std::string_view host;
    std::uint16_t port = 80;
};

// A colon needs no test here, since splitHostSetting() has already cut the host at the first one.
// Bytes from 0x80 up pass.
constexpr bool isHostByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) {
        return false;
    }
    return std::string_view("/?#@[]\\").find(c) == std::string_view::npos;
}

// "host" or "host:port", port 1 to 65535 in decimal digits only.
constexpr std::optional<HostSetting> splitHostSetting(std::string_view setting) {
    // Only the first colon splits: "a:b:80" gives the port text "b:80", which the digit check
    // refuses.
    const std::size_t colon = setting.find(':');
    HostSetting result;
    result.host = setting.substr(0, colon);
    if (result.host.empty()) {
        return std::nullopt;
    }
    for (const char c : result.host) {
        if (!isHostByte(c)) {
            return std::nullopt;
        }
    }
    if (colon == std::string_view::npos) {
        return result;
    }
    const std::string_view portText = setting.substr(colon + 1);
    // Five digits at most keep the sum below within 99999, so it cannot overflow; "70000" gets
    // through here and is refused by the range check.
    if (portText.empty() || portText.size() > 5) {
        return std::nullopt;
    }
    unsigned port = 0;
    for (const char c : portText) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    result.port = static_cast<std::uint16_t>(port);
    return result;
}

// With both defaults proven valid here, the fallback in hostFromEnvironment() cannot throw for a
// malformed setting.
static_assert(splitHostSetting(TEXTREL_DEFAULT_FONEX_HOST).has_value(),
              "TEXTREL_FONEX_HOST must be host or host:port");
static_assert(splitHostSetting(TEXTREL_DEFAULT_MEGACOM_HOST).has_value(),
              "TEXTREL_MEGACOM_HOST must be host or host:port");

GatewayHost hostFromEnvironment(const char* variable, std::string_view builtIn) {
    if (const char* value = std::getenv(variable)) {
        if (const auto setting = splitHostSetting(value)) {
            return {std::string(setting->host), setting->port};
        }
    }
    return parseGatewayHost(builtIn);
}

// A plain post sent to "https://" elsewhere: the gateway moved to HTTPS, and
// whatever the redirect would say of the message, nothing was delivered.
bool asksForHttps(const HttpResult& answer) {
    constexpr std::string_view scheme = "https://";
    return !answer.tls && answer.verdict == AnswerVerdict::Redirect &&
           answer.location.size() >= scheme.size() &&
           ascii::equalsNoCase(std::string_view(answer.location).substr(0, scheme.size()), scheme);
}

std::string httpsReason(GatewayKind gateway, const HttpResult& answer) {
    constexpr std::size_t kShownLimit = 200;
    // The cut bounds a text chosen by the server: of a 250-byte location the first 200 bytes are
    // shown, then an ellipsis.
    std::string shown = answer.location.substr(0, kShownLimit);
    if (answer.location.size() > kShownLimit)
        shown += "…";
    const char* variable =
        gateway == GatewayKind::Fonex ? "TEXTREL_FONEX_HOST" : "TEXTREL_MEGACOM_HOST";
    return "шлюз требует HTTPS (перенаправляет на «" + shown +
           "»): укажите https:// в адресе шлюза, например " + variable +
           "=https://имя-сервера или в gateways.conf";
}

}  // namespace

GatewayHost parseGatewayHost(std::string_view setting) {
    const auto parsed = splitHostSetting(setting);
    if (!parsed) {
        throw std::invalid_argument("invalid gateway host setting: " + std::string(setting));
    }
    return {std::string(parsed->host), parsed->port};
}

GatewayHosts gatewayHostsFromEnvironment() {
    return {hostFromEnvironment("TEXTREL_FONEX_HOST", TEXTREL_DEFAULT_FONEX_HOST),
            hostFromEnvironment("TEXTREL_MEGACOM_HOST", TEXTREL_DEFAULT_MEGACOM_HOST)};
}

std::vector<FormField> gatewayForm(const SendRequest& request) {
    // Filled field by field: a braced list would copy every text once more.
    std::vector<FormField> fields;
    auto add = [&fields](const char* name, std::string value) {
        fields.push_back({name, std::move(value)});
    };
    switch (request.gateway) {
        case GatewayKind::Fonex:
            fields.reserve(2);
            add("dest", request.number);
            add("smsbody", Transliterate(request.message));
            return fields;
        case GatewayKind::Megacom: {
            // Characters 1-2 and 4-5 of the time text: "14:05:09" gives "14" and
            // "05", a one-digit hour "9:05:09" gives "9:" and "5:".
            const std::string& time = request.timeText;
            fields.reserve(7);
            add("destCode", request.codeNumber);
            add("dest", request.number);
            add("smska", Transliterate(request.message));
            add("trans", "1");
            add("time", "0");
            add("hh", time.substr(0, 2));
            // substr() throws when its start lies past the end, so a short time text yields an
            // empty minute: "14:" gives "14" and "", while "14:0" gives "14" and "0".
            add("ii", time.size() > 3 ? time.substr(3, 2) : std::string());
            return fields;
        }
    }
    // Reached only by a value outside the enumerators; SubmitGatewayForm() catches the exception
    // and keeps its text as the reason.
    throw std::invalid_argument("unknown gateway");
}

Delivery deliveryOf(GatewayKind gateway, const HttpResult& answer) {
    // This has to come before the switch, where any MEGACOM redirect counts as delivered.
    if (asksForHttps(answer))
        return Delivery::Failed;
    switch (gateway) {
        case GatewayKind::Fonex:
            return answer.completed() ? Delivery::Delivered : Delivery::Failed;
        case GatewayKind::Megacom:
            switch (answer.verdict) {
                case AnswerVerdict::Redirect:
                    return Delivery::Delivered;
                case AnswerVerdict::Completed:
                    return Delivery::NotSent;
                case AnswerVerdict::Failed:
                    return Delivery::Failed;
            }
    }
    return Delivery::Failed;
}

GatewayReply SubmitGatewayForm(HttpClient& client, const GatewayHosts& hosts,
                               const SendRequest& request) {
    // Declared outside the try block so that it outlives a throw: the assignment from post() then
    // never happens, and the answer keeps its default values apart from the reason.
    HttpResult answer;
    try {
        const bool fonex = request.gateway == GatewayKind::Fonex;
        const GatewayHost& gateway = fonex ? hosts.fonex : hosts.megacom;
        HttpPost post;
        post.body = encodeFormBody(gatewayForm(request));
        post.host = gateway.host;
        post.port = gateway.port;
        post.tls = gateway.https;
        post.target = std::string(fonex ? kFonexTarget : kMegacomTarget);
        answer = client.post(post);
    } catch (const std::exception& e) {
        answer.reason = e.what();
    } catch (...) {
        answer.reason = "неизвестная ошибка";
    }
    // Replaces the reason before it is moved into the result below, so the user reads what to
    // change instead of a bare redirect.
    if (asksForHttps(answer))
        answer.reason = httpsReason(request.gateway, answer);
    GatewayReply reply;
    reply.result = answer.completed() ? PostResult::Completed(std::move(answer.body))
                                      : PostResult::Failed(std::move(answer.reason));
    // The moves above take only the body or the reason; the tls flag, verdict and location that
    // decide the delivery are still intact.
    reply.delivery = deliveryOf(request.gateway, answer);
    return reply;
}

PostResult PostGatewayForm(HttpClient& client, const GatewayHosts& hosts,
                           const SendRequest& request) {
    // The result alone does not settle a MEGACOM delivery: a Completed verdict there means
    // NotSent, and a redirect means Delivered unless it asks for HTTPS.
    return SubmitGatewayForm(client, hosts, request).result;
}

}  // namespace textrel
