#include "core/net/http_client.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "core/net/http_answer.h"
#include "core/net/proxy_tunnel.h"
#include "core/net/request_text.h"
#include "core/net/tls_transport.h"
#include "core/text/ascii.h"
#include "core/text/cp1251.h"
#include "core/text/translate.h"

namespace textrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 16 * 1024;

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool safeOnTheWire(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
}

// In UTF-8, whatever charset the challenge names: the record is
// Windows-1251, and proxies check the bytes of a UTF-8 password file.
std::string basicCredentials(const ProxyConfig& proxy) {
    return "Basic " +
           base64(cp1251ToUtf8(proxy.ProxyUsername) + ":" + cp1251ToUtf8(proxy.ProxyPassword));
}

// A TLS record's type (handshake, alert and the rest) and its version's
// first byte: what a TLS server sends to a plain request, if anything.
bool startsAsTlsRecord(std::string_view bytes) {
    if (bytes.empty())
        return false;
    const auto type = static_cast<unsigned char>(bytes[0]);
    return type >= 0x14 && type <= 0x17 && (bytes.size() < 2 || bytes[1] == '\x03');
}

// What servers answer, in a 400, to a plain request on their HTTPS port:
// nginx, Apache httpd, Go's net/http.
bool saysHttpsPort(std::string_view body) {
    constexpr std::string_view kWords[] = {
        "The plain HTTP request was sent to HTTPS port",
        "speaking plain HTTP to an SSL-enabled server port",
        "Client sent an HTTP request to an HTTPS server",
    };
    return std::any_of(std::begin(kWords), std::end(kWords), [body](std::string_view words) {
        return ascii::containsNoCase(body, words);
    });
}

HttpResult failedPost(std::string reason) {
    HttpResult result;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

HttpClient::HttpClient(HttpLimits limits, WallClock clock)
    : m_limits(limits), m_cookies(std::move(clock)) {}

HttpClient::~HttpClient() = default;

void HttpClient::setWaiter(SocketWaiter* waiter) {
    m_waiter = waiter ? waiter : &m_pollWaiter;
}

void HttpClient::setNameLookup(NameLookup lookup) {
    m_lookup = std::move(lookup);
}

void HttpClient::setProxy(ProxyConfig proxy) {
    m_proxy = std::move(proxy);
}

void HttpClient::closeKeptConnection() {
    m_keptConnection.reset();
}

std::string HttpClient::requestBytes(const HttpPost& request, const ProxyConfig& proxy,
                                     bool withCredentials) {
    const bool viaProxy = !proxy.ProxyServer.empty();
    const std::string host = hostForUrl(request.host);
    const std::uint16_t usualPort = request.tls ? 443 : 80;
    const std::string hostAndPort =
        request.port == usualPort ? host : host + ":" + std::to_string(request.port);
    std::string target = request.target.empty() ? "/" : request.target;
    const std::string path = target.substr(0, target.find('?'));
    // The proxy needs the absolute form, with the port always written out.
    if (viaProxy)
        target = "http://" + host + ":" + std::to_string(request.port) + target;
    // Once a post has gone out directly, proxied posts keep "Connection".
    const bool proxyConnection = viaProxy && !m_postedDirectly;

    std::string out = "POST " + target + " HTTP/1.0\r\n";
    auto line = [&out](std::string_view name, std::string_view value) {
        out.append(name).append(": ").append(value).append("\r\n");
    };
    if (!proxyConnection)
        line("Connection", "keep-alive");
    line("Content-Type", "application/x-www-form-urlencoded");
    line("Content-Length", std::to_string(request.body.size()));
    if (proxyConnection)
        line("Proxy-Connection", "keep-alive");
    line("Host", hostAndPort);
    line("Accept", "text/html, */*");
    line("User-Agent", kUserAgent);
    if (viaProxy && withCredentials) {
        line("Proxy-Authorization", basicCredentials(proxy));
    }
    const std::string cookies =
        m_cookies.cookieHeader({request.host, request.port, path, request.tls});
    if (!cookies.empty())
        line("Cookie", cookies);
    out += "\r\n";
    out += request.body;
    return out;
}

HttpResult HttpClient::post(const HttpPost& request) {
    // A post waits in the caller's event loop, which may try to start another.
    if (m_busy)
        return failedPost(_("уже идёт другая отправка"));
    m_busy = true;
    struct NotBusy {
        bool& busy;
        ~NotBusy() { busy = false; }
    } notBusy{m_busy};

    closeKeptConnection();
    try {
        return exchange(request);
    } catch (const TransportError& failure) {
        HttpResult failed = failedPost(failure.what());
        failed.tls = request.tls;
        return failed;
    } catch (const std::exception& e) {
        return failedPost(e.what());
    } catch (...) {
        return failedPost(_("неизвестная ошибка"));
    }
}

HttpResult HttpClient::exchange(const HttpPost& request) {
    if (request.host.empty() || !safeOnTheWire(request.host) || !safeOnTheWire(request.target))
        throw TransportError{_("недопустимый адрес запроса")};
    // The proxy may change while this post waits; it keeps the settings it began with.
    ProxyConfig proxy = m_proxy;
    const bool viaProxy = !proxy.ProxyServer.empty();
    if (viaProxy && (proxy.ProxyPort < 1 || proxy.ProxyPort > 65535))
        throw TransportError{_("недопустимый порт прокси")};

    // Credentials go only to a proxy that has asked for them in this run.
    const bool hasUser = viaProxy && !proxy.ProxyUsername.empty();
    const bool preemptive = hasUser && m_challengingProxy &&
                            m_challengingProxy->first == proxy.ProxyServer &&
                            m_challengingProxy->second == proxy.ProxyPort;
    if (std::string why; preemptive && !takePassword(proxy, why))
        return failedPost(fill(_("пароль прокси не получен: %1"), {why}));
    Exchange first = send(request, proxy, preemptive);
    if (preemptive || !hasUser || first.result.status != 407 || !first.basicOffered)
        return std::move(first.result);
    // Not sent again without the password: the proxy would refuse it.
    if (std::string why; !takePassword(proxy, why)) {
        first.result.reason =
            fill(_("%1; пароль прокси не получен: %2"), {first.result.reason, why});
        return std::move(first.result);
    }
    // The one re-send a post makes: the same request, on a new connection,
    // with the credentials the proxy asked for.
    m_challengingProxy.emplace(proxy.ProxyServer, proxy.ProxyPort);
    closeKeptConnection();
    return std::move(send(request, proxy, true).result);
}

bool HttpClient::takePassword(ProxyConfig& proxy, std::string& why) {
    if (!proxy.ProxyPassword.empty() || !proxy.passwordLookup)
        return true;
    LookedUpPassword found = proxy.passwordLookup();
    if (!found.known) {
        why = std::move(found.reason);
        return false;
    }
    proxy.ProxyPassword = std::move(found.password);
    proxy.passwordLookup = nullptr;
    // Kept for the run, unless the proxy was set anew meanwhile.
    if (m_proxy.passwordLookup && m_proxy.ProxyPassword.empty() &&
        m_proxy.ProxyServer == proxy.ProxyServer && m_proxy.ProxyPort == proxy.ProxyPort &&
        m_proxy.ProxyUsername == proxy.ProxyUsername) {
        m_proxy.ProxyPassword = proxy.ProxyPassword;
        m_proxy.passwordLookup = nullptr;
    }
    return true;
}

// The connection a post's request goes on: to the gateway or the proxy,
// then through a tunnel and TLS for an HTTPS post. A proxy refusing the
// tunnel leaves its answer in `refused` and returns nullptr.
std::unique_ptr<Transport> HttpClient::open(const HttpPost& request, const ProxyConfig& proxy,
                                            bool withCredentials, Exchange& refused) {
    const bool viaProxy = !proxy.ProxyServer.empty();
    const auto connectDeadline = Clock::now() + m_limits.connectTimeout;
    const std::vector<SocketAddress> addresses =
        viaProxy ? resolveHost(proxy.ProxyServer, static_cast<std::uint16_t>(proxy.ProxyPort), {},
                               m_lookup)
                 : resolveHost(request.host, request.port, request.shownHost, m_lookup);
    std::unique_ptr<Transport> link =
        SocketTransport::connect(addresses, *m_waiter, connectDeadline);
    if (!request.tls)
        return link;

    if (viaProxy) {
        TunnelAnswer tunnel = openTunnel(std::move(link), request.host, request.port,
                                         withCredentials ? basicCredentials(proxy) : std::string(),
                                         Clock::now() + m_limits.answerTimeout);
        if (!tunnel.open) {
            HttpResult& result = refused.result;
            result.answered = true;
            result.status = tunnel.head.status.value_or(0);
            result.reason = tunnel.reason;
            result.tls = true;
            refused.basicOffered = tunnel.basicOffered;
            return nullptr;
        }
        link = std::move(tunnel.tunnel);
    }
    if (!m_tls)
        m_tls = std::make_unique<TlsContext>();
    return openTls(*m_tls, std::move(link), request.host,
                   request.shownHost.empty() ? request.host : request.shownHost,
                   Clock::now() + m_limits.answerTimeout);
}

HttpClient::Exchange HttpClient::send(const HttpPost& request, const ProxyConfig& proxy,
                                      bool withCredentials) {
    Exchange exchange;
    std::unique_ptr<Transport> link = open(request, proxy, withCredentials, exchange);
    if (!link)
        return exchange;

    // Inside a tunnel the request is the one a gateway gets directly.
    const bool forwarded = !proxy.ProxyServer.empty() && !request.tls;
    const std::string bytes =
        requestBytes(request, forwarded ? proxy : ProxyConfig{}, forwarded && withCredentials);
    if (proxy.ProxyServer.empty())
        m_postedDirectly = true;
    const auto deadline = Clock::now() + m_limits.answerTimeout;
    if (m_beforeRequest)
        m_beforeRequest();
    link->writeAll(bytes, deadline);

    AnswerReader reader;
    HttpsSign sign = readAnswer(*link, reader, deadline);
    // A proxy's own reset says nothing of the gateway.
    if (sign == HttpsSign::ResetUnanswered && !proxy.ProxyServer.empty())
        sign = HttpsSign::None;
    if (reader.headArrived() && reader.verdict() == AnswerVerdict::Failed &&
        saysHttpsPort(reader.body()))
        sign = HttpsSign::ServerSaysSo;

    HttpResult& result = exchange.result;
    result.tls = request.tls;
    result.httpsSign = request.tls ? HttpsSign::None : sign;
    result.answered = reader.statusLineSeen();
    result.status = reader.head().status.value_or(0);
    if (reader.headArrived()) {
        const CookieOrigin origin{request.host, request.port,
                                  request.target.substr(0, request.target.find('?')), request.tls};
        for (auto value : reader.head().headerValues("Set-Cookie"))
            m_cookies.setCookie(origin, value);
        for (auto value : reader.head().headerValues("Set-Cookie2"))
            m_cookies.setCookie2(origin, value);
        result.verdict = reader.verdict();
        result.location = std::string(reader.head().header("Location").value_or(""));
        exchange.basicOffered = forwarded && offersBasic(reader.head());
    }
    if (result.completed()) {
        result.body = reader.body();
        if (reader.keepAlive())
            m_keptConnection = std::move(link);
    } else {
        result.reason = reader.fault();
    }
    return exchange;
}

HttpsSign HttpClient::readAnswer(Transport& link, AnswerReader& reader,
                                 Clock::time_point deadline) {
    char buffer[kReadChunk];
    bool first = true;
    HttpsSign sign = HttpsSign::None;
    auto lastByte = Clock::now();
    // Past the limit only what has already arrived is read. A modal window
    // runs its own event loop above the waiter's, so a wait can end long
    // after the answer came, and the answer may lie in several pieces (TLS
    // gives one record a read): each is taken without waiting, all of it,
    // since the verdict must not hang on when the wait ended. The answer's
    // own limits bound it, so bytes that keep coming do not stretch the
    // limit: the reader fails interim answers or a head past theirs, and a
    // body read late ends once all that is kept of it is in.
    bool late = false;
    // Given up by the caller, as when the program closes. What has come by
    // then is still read, the same way: the answer may lie there unread (the
    // socket woke the wait, but a modal window's loop or the close itself ran
    // first), and a delivered answer dropped would be a message sent and
    // never told. Once a delivered answer's head is in, the cancel only ends
    // the reading, like a stalled body.
    bool cancelled = false;
    while (reader.state() == ParseResult::NeedMore) {
        if (late && reader.bodyFull()) {
            reader.stop(_("ответ остановился"));
            return sign;
        }
        // Once a delivered answer's head is in, a silent body only ends the reading.
        const auto until = reader.headArrived()
                               ? std::min(deadline, lastByte + m_limits.bodyStallTimeout)
                               : deadline;
        // Marked here, shown through _() when the wait ends.
        const char* timedOut = cancelled              ? kCancelledText
                               : reader.headArrived() ? N_("ответ остановился")
                                                      : N_("ответ не пришёл вовремя");
        if (!link.pending()) {
            if (late) {
                reader.stop(_(timedOut));
                return sign;
            }
            const WaitResult waited = link.wait(SocketEvent::Readable, until);
            if (waited == WaitResult::Cancelled) {
                cancelled = true;
                late = true;
                if (!link.pending()) {
                    reader.stop(_(kCancelledText));
                    return sign;
                }
            } else if (waited == WaitResult::TimedOut && !link.pending()) {
                reader.stop(_(timedOut));
                return sign;
            } else {
                late = Clock::now() >= until;
            }
        }
        const ReadOutcome got = link.readSome(buffer, sizeof buffer);
        switch (got.status) {
            case ReadStatus::Data:
                break;
            case ReadStatus::Nothing:
                continue;
            case ReadStatus::Closed:
                reader.stop(reader.statusLineSeen() ? _("соединение закрыто посреди заголовков")
                                                    : _("соединение закрыто до строки статуса"));
                return sign;
            default:
                reader.stop(got.error.empty() ? _("соединение прервано") : got.error);
                // An OpenSSL server resets a plain request: it reads the
                // first bytes, finds no TLS record, and closes on the rest.
                return first && got.reset ? HttpsSign::ResetUnanswered : sign;
        }
        lastByte = Clock::now();
        if (lastByte >= until)
            late = true;
        if (first) {
            first = false;
            if (startsAsTlsRecord(std::string_view(buffer, got.size)))
                sign = HttpsSign::TlsRecord;
        }
        std::size_t used = 0;
        reader.feed(std::string_view(buffer, got.size), used);
    }
    return sign;
}

}  // namespace textrel
