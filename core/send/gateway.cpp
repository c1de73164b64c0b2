#include "core/send/gateway.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/text/ascii.h"
#include "core/text/transliterate.h"

namespace textrel {
namespace {

constexpr std::string_view kFonexTarget = "/cgi-bin/sms.pl?sms=send";
constexpr std::string_view kMegacomTarget = "/our_services/send_sms";

// A plain post sent to "https://" elsewhere: the gateway moved to HTTPS, and
// whatever the redirect would say of the message, nothing was delivered.
bool asksForHttps(const HttpResult& answer) {
    constexpr std::string_view scheme = "https://";
    return !answer.tls && answer.verdict == AnswerVerdict::Redirect &&
           answer.location.size() >= scheme.size() &&
           ascii::equalsNoCase(std::string_view(answer.location).substr(0, scheme.size()), scheme);
}

// Where to say that a gateway takes HTTPS.
std::string writeHttps(GatewayKind gateway) {
    const char* variable =
        gateway == GatewayKind::Fonex ? "TEXTREL_FONEX_HOST" : "TEXTREL_MEGACOM_HOST";
    return std::string("укажите https:// в адресе шлюза, например ") + variable +
           "=https://имя-сервера или в gateways.conf";
}

std::string httpsReason(GatewayKind gateway, const HttpResult& answer) {
    constexpr std::size_t kShownLimit = 200;
    std::string shown = answer.location.substr(0, kShownLimit);
    if (answer.location.size() > kShownLimit)
        shown += "…";
    return "шлюз требует HTTPS (перенаправляет на «" + shown + "»): " + writeHttps(gateway);
}

// A failed plain post's reason with what says that the gateway speaks HTTPS
// there: a TLS answer, the server's own words, a reset before any answer
// (OpenSSL's servers), or the port of HTTPS written for plain HTTP. Only the
// reason changes: what the answer meant for the message stays.
std::string withHttpsHint(GatewayKind gateway, std::uint16_t port, const HttpResult& answer) {
    switch (answer.httpsSign) {
        case HttpsSign::TlsRecord:
            return "шлюз отвечает по TLS: " + writeHttps(gateway);
        case HttpsSign::ServerSaysSo:
            return answer.reason +
                   "; шлюз ответил, что на этом порту ждёт HTTPS: " + writeHttps(gateway);
        case HttpsSign::ResetUnanswered:
            return answer.reason +
                   "; так сервер HTTPS обрывает обычный запрос: если шлюз ждёт HTTPS, " +
                   writeHttps(gateway);
        case HttpsSign::None:
            break;
    }
    if (port == 443)
        return answer.reason + "; порт 443 — порт HTTPS: если шлюз ждёт HTTPS, " +
               writeHttps(gateway);
    return answer.reason;
}

}  // namespace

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
            add("ii", time.size() > 3 ? time.substr(3, 2) : std::string());
            return fields;
        }
    }
    throw std::invalid_argument("unknown gateway");
}

Delivery deliveryOf(GatewayKind gateway, const HttpResult& answer) {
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

GatewayReply submitGatewayForm(HttpClient& client, const GatewayHosts& hosts,
                               const SendRequest& request) {
    HttpResult answer;
    const bool fonex = request.gateway == GatewayKind::Fonex;
    const GatewayHost& gateway = fonex ? hosts.fonex : hosts.megacom;
    try {
        HttpPost post;
        post.body = encodeFormBody(gatewayForm(request));
        post.host = gateway.host;
        post.shownHost = gateway.shown;
        post.port = gateway.port;
        post.tls = gateway.https;
        post.target = std::string(fonex ? kFonexTarget : kMegacomTarget);
        answer = client.post(post);
    } catch (const std::exception& e) {
        answer.reason = e.what();
    } catch (...) {
        answer.reason = "неизвестная ошибка";
    }
    GatewayReply reply;
    reply.delivery = deliveryOf(request.gateway, answer);
    reply.answered = answer.answered;
    if (asksForHttps(answer))
        answer.reason = httpsReason(request.gateway, answer);
    else if (!gateway.https && !answer.tls && reply.delivery == Delivery::Failed)
        answer.reason = withHttpsHint(request.gateway, gateway.port, answer);
    reply.result = answer.completed() ? PostResult::Completed(std::move(answer.body))
                                      : PostResult::Failed(std::move(answer.reason));
    return reply;
}

PostResult PostGatewayForm(HttpClient& client, const GatewayHosts& hosts,
                           const SendRequest& request) {
    return submitGatewayForm(client, hosts, request).result;
}

}  // namespace textrel
