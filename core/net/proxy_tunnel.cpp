#include "core/net/proxy_tunnel.h"

#include <string_view>

namespace textrel {

namespace {

// An address literal takes brackets in a host and port.
std::string hostAndPort(const std::string& host, std::uint16_t port) {
    const std::string name = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return name + ":" + std::to_string(port);
}

}  // namespace

std::string connectRequest(const std::string& host, std::uint16_t port,
                           const std::string& proxyAuthorization) {
    const std::string authority = hostAndPort(host, port);
    std::string out = "CONNECT " + authority + " HTTP/1.0\r\n";
    out += "Host: " + authority + "\r\n";
    out += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!proxyAuthorization.empty())
        out += "Proxy-Authorization: " + proxyAuthorization + "\r\n";
    out += "\r\n";
    return out;
}

TunnelAnswer openTunnel(Transport& link, const std::string& host, std::uint16_t port,
                        const std::string& proxyAuthorization, Transport::Deadline deadline) {
    link.writeAll(connectRequest(host, port, proxyAuthorization), deadline);

    AnswerHeadParser parser;
    char buffer[4096];
    for (;;) {
        const ReadOutcome got = link.readSome(buffer, sizeof buffer, deadline);
        switch (got.status) {
            case ReadStatus::Data:
                break;
            case ReadStatus::Closed:
                throw TransportError("прокси закрыл соединение, не ответив на запрос туннеля");
            case ReadStatus::TimedOut:
                throw TransportError("прокси не ответил на запрос туннеля вовремя");
            case ReadStatus::Cancelled:
                throw TransportError("отменено");
            case ReadStatus::Broken:
                throw TransportError(got.error);
        }
        std::string_view data(buffer, got.size);
        while (!data.empty()) {
            std::size_t used = 0;
            const ParseResult parsed = parser.feed(data, used);
            data.remove_prefix(used);
            if (parsed == ParseResult::Malformed)
                throw TransportError("прокси ответил на запрос туннеля непонятно: " +
                                     parser.fault());
            if (parsed == ParseResult::NeedMore)
                continue;
            // An interim 100 is skipped like in any answer.
            if (parser.head().status == 100) {
                parser = AnswerHeadParser();
                continue;
            }
            TunnelAnswer answer;
            answer.head = parser.head();
            const int status = answer.head.status.value_or(0);
            answer.open = status >= 200 && status <= 299;
            if (answer.open) {
                // The gateway speaks only after the client's first TLS bytes.
                if (!data.empty())
                    throw TransportError("прокси прислал данные до начала защищённого соединения");
                return answer;
            }
            answer.reason = "прокси отказал в туннеле: " + answer.head.statusLine;
            answer.basicOffered = offersBasic(answer.head);
            return answer;
        }
    }
}

}  // namespace textrel
