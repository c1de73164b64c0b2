#include "core/net/proxy_tunnel.h"

#include <string_view>
#include <utility>

#include "core/net/request_text.h"
#include "core/text/translate.h"

namespace textrel {

namespace {

constexpr const char* kEarlyBytes = N_("прокси прислал данные до начала защищённого соединения");

// An open tunnel: bytes pass unchanged. The gateway speaks only after the
// client's first bytes, and only TLS, so what breaks that is told as the
// proxy's, not as the gateway's.
class Tunnel final : public Transport {
public:
    explicit Tunnel(std::unique_ptr<Transport> link) : m_link(std::move(link)) {}

    void writeAll(std::string_view bytes, Deadline deadline) override {
        if (!m_written) {
            m_written = true;
            if (m_link->pending()) {
                char byte = 0;
                const ReadOutcome early = m_link->readSome(&byte, 1);
                if (early.status == ReadStatus::Data)
                    throw TransportError(_(kEarlyBytes));
                m_ended = early.status == ReadStatus::Closed;
            }
        }
        m_link->writeAll(bytes, deadline);
    }

    ReadOutcome readSome(char* buffer, std::size_t size) override {
        if (m_ended)
            return ReadOutcome::only(ReadStatus::Closed);
        const ReadOutcome got = m_link->readSome(buffer, size);
        if (got.status == ReadStatus::Data && !m_checked) {
            m_checked = true;
            // A TLS record begins with its type: handshake, alert, and the
            // two that never come first but are still TLS.
            const auto type = static_cast<unsigned char>(buffer[0]);
            if (type < 0x14 || type > 0x17)
                return ReadOutcome::broken(
                    _("прокси прислал после согласия на туннель данные не по TLS (или сервер за "
                      "ним отвечает по обычному HTTP)"));
        }
        return got;
    }

    bool pending() const override { return m_ended || m_link->pending(); }

    WaitResult wait(SocketEvent event, Deadline deadline) override {
        if (m_ended && event == SocketEvent::Readable)
            return WaitResult::Ready;
        return m_link->wait(event, deadline);
    }

private:
    std::unique_ptr<Transport> m_link;
    bool m_written = false;  // the first bytes have gone through
    bool m_checked = false;  // the first bytes from the far end were looked at
    bool m_ended = false;    // the proxy closed before the first bytes went
};

}  // namespace

std::string connectRequest(const std::string& host, std::uint16_t port,
                           const std::string& proxyAuthorization) {
    const std::string authority = hostForUrl(host) + ":" + std::to_string(port);
    std::string out = "CONNECT " + authority + " HTTP/1.0\r\n";
    out += "Host: " + authority + "\r\n";
    out.append("User-Agent: ").append(kUserAgent).append("\r\n");
    if (!proxyAuthorization.empty())
        out += "Proxy-Authorization: " + proxyAuthorization + "\r\n";
    out += "\r\n";
    return out;
}

TunnelAnswer openTunnel(std::unique_ptr<Transport> link, const std::string& host,
                        std::uint16_t port, const std::string& proxyAuthorization,
                        Transport::Deadline deadline) {
    link->writeAll(connectRequest(host, port, proxyAuthorization), deadline);

    AnswerHeadParser parser;
    char buffer[4096];
    for (;;) {
        const ReadOutcome got = readWithin(*link, buffer, sizeof buffer, deadline);
        switch (got.status) {
            case ReadStatus::Data:
            case ReadStatus::Nothing:
                break;
            case ReadStatus::Closed:
                throw TransportError(_("прокси закрыл соединение, не ответив на запрос туннеля"));
            case ReadStatus::TimedOut:
                throw TransportError(_("прокси не ответил на запрос туннеля вовремя"));
            case ReadStatus::Cancelled:
                throw TransportError(_(kCancelledText));
            case ReadStatus::Broken:
                throw TransportError(got.error);
        }
        std::string_view data(buffer, got.size);
        while (!data.empty()) {
            std::size_t used = 0;
            const ParseResult parsed = parser.feed(data, used);
            data.remove_prefix(used);
            if (parsed == ParseResult::Malformed)
                throw TransportError(
                    fill(_("прокси ответил на запрос туннеля непонятно: %1"), {parser.fault()}));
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
                    throw TransportError(_(kEarlyBytes));
                answer.tunnel = std::make_unique<Tunnel>(std::move(link));
                return answer;
            }
            answer.reason = fill(_("прокси отказал в туннеле: %1"), {answer.head.statusLine});
            answer.basicOffered = offersBasic(answer.head);
            return answer;
        }
    }
}

}  // namespace textrel
