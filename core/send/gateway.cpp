#include "core/send/gateway.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/text/ascii.h"
#include "core/text/translate.h"
#include "core/text/transliterate.h"

namespace textrel {
namespace {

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
    // TRANSLATORS: %1 is the gateway's variable, TEXTREL_FONEX_HOST.
    return fill(_("укажите https:// в адресе шлюза, например %1=https://имя-сервера или в "
                  "gateways.conf"),
                {gateway.row().variable});
}

std::string httpsReason(GatewayKind gateway, const HttpResult& answer) {
    constexpr std::size_t kShownLimit = 200;
    std::string shown = answer.location.substr(0, kShownLimit);
    if (answer.location.size() > kShownLimit)
        shown += "…";
    return fill(_("шлюз требует HTTPS (перенаправляет на «%1»): %2"), {shown, writeHttps(gateway)});
}

// A failed plain post's reason with what says that the gateway speaks HTTPS
// there: a TLS answer, the server's own words, a reset before any answer
// (OpenSSL's servers), or the port of HTTPS written for plain HTTP. Only the
// reason changes: what the answer meant for the message stays.
std::string withHttpsHint(GatewayKind gateway, std::uint16_t port, const HttpResult& answer) {
    switch (answer.httpsSign) {
        case HttpsSign::TlsRecord:
            return fill(_("шлюз отвечает по TLS: %1"), {writeHttps(gateway)});
        case HttpsSign::ServerSaysSo:
            return fill(_("%1; шлюз ответил, что на этом порту ждёт HTTPS: %2"),
                        {answer.reason, writeHttps(gateway)});
        case HttpsSign::ResetUnanswered:
            return fill(_("%1; так сервер HTTPS обрывает обычный запрос: если шлюз ждёт HTTPS, %2"),
                        {answer.reason, writeHttps(gateway)});
        case HttpsSign::None:
            break;
    }
    if (port == 443)
        return fill(_("%1; порт 443 — порт HTTPS: если шлюз ждёт HTTPS, %2"),
                    {answer.reason, writeHttps(gateway)});
    return answer.reason;
}

}  // namespace

std::vector<FormField> gatewayForm(const SendRequest& request) {
    const Operator& row = request.gateway.row();
    // Characters 1-2 and 4-5 of the time text: "14:05:09" gives "14" and
    // "05", a one-digit hour "9:05:09" gives "9:" and "5:".
    const std::string& time = request.timeText;
    // Filled field by field: a braced list would copy every text once more.
    std::vector<FormField> fields;
    fields.reserve(row.form.size());
    for (const FormFieldRule& rule : row.form) {
        std::string value;
        switch (rule.value) {
            case FieldValue::Number:
                value = request.number;
                break;
            case FieldValue::Message:
                value = Transliterate(request.message);
                break;
            case FieldValue::CodeNumber:
                value = request.codeNumber;
                break;
            case FieldValue::Hour:
                value = time.substr(0, 2);
                break;
            case FieldValue::Minutes:
                value = time.size() > 3 ? time.substr(3, 2) : std::string();
                break;
            case FieldValue::Fixed:
                value = rule.text;
                break;
        }
        fields.push_back({std::string(rule.name), std::move(value)});
    }
    return fields;
}

std::string gatewayTarget(GatewayKind gateway) {
    const Operator& row = gateway.row();
    std::string target(row.path);
    if (!row.query.empty()) {
        target += '?';
        target += row.query;
    }
    return target;
}

Delivery deliveryOf(GatewayKind gateway, const HttpResult& answer) {
    if (asksForHttps(answer))
        return Delivery::Failed;
    switch (gateway.row().deliveredBy) {
        case DeliveredBy::Completed:
            return answer.completed() ? Delivery::Delivered : Delivery::Failed;
        case DeliveredBy::Redirect:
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
    static const GatewayHost kNone;
    const std::size_t index = request.gateway.index();
    const GatewayHost& gateway = index < hosts.size() ? hosts[index] : kNone;
    try {
        if (index >= hosts.size())
            throw std::invalid_argument(_("не задан адрес шлюза"));
        HttpPost post;
        post.body = request.gateway.row().encodeBody(gatewayForm(request));
        post.host = gateway.host;
        post.shownHost = gateway.shown;
        post.port = gateway.port;
        post.tls = gateway.https;
        post.target = gatewayTarget(request.gateway);
        answer = client.post(post);
    } catch (const std::exception& e) {
        answer.reason = e.what();
    } catch (...) {
        answer.reason = _("неизвестная ошибка");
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
