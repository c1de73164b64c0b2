#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/net/cookie_store.h"
#include "core/net/http_answer.h"
#include "core/net/proxy_config.h"
#include "core/net/socket_waiter.h"
#include "core/net/transport.h"
#include "core/system/wall_clock.h"

namespace textrel {

struct HttpLimits {
    std::chrono::milliseconds connectTimeout{120'000};
    // From the request going out to the whole answer having arrived.
    // Also the limit of a TLS handshake and of a proxy's answer to CONNECT.
    std::chrono::milliseconds answerTimeout{60'000};
    // Silence that ends the body of an answer whose head has completed the post.
    std::chrono::milliseconds bodyStallTimeout{10'000};
};

// One form post, as the gateway sees it.
struct HttpPost {
    std::string host;  // as it goes on the wire: a name's ASCII form, or an address
    std::uint16_t port = 80;
    std::string target;  // path, then '?' and the query when there is one
    std::string body;
    // HTTPS: the same request inside TLS, through a CONNECT tunnel when a
    // proxy is set. Nothing is written before the certificate holds.
    bool tls = false;
    // The host as the user wrote it (a name in Cyrillic, say), for the
    // reasons; the host itself when empty.
    std::string shownHost = {};
};

// What showed that a plain post went to a port where the server speaks TLS.
enum class HttpsSign {
    None,
    TlsRecord,        // the answer began as a TLS record
    ServerSaysSo,     // a 400 in the words of nginx, Apache httpd or Go
    ResetUnanswered,  // a reset after the request, before any byte of answer (OpenSSL's servers)
};

// How one post ended, as HTTP tells it.
struct HttpResult {
    AnswerVerdict verdict = AnswerVerdict::Failed;
    bool answered = false;  // a status line arrived
    int status = 0;         // its code, when answered
    std::string body;       // Completed: the answer's body, capped
    std::string reason;     // otherwise: the status line or the network error's text
    std::string location;   // the answer's "Location", when it had one
    bool tls = false;       // the post went over TLS
    HttpsSign httpsSign = HttpsSign::None;  // a plain post's only

    bool completed() const { return verdict == AnswerVerdict::Completed; }
};

// An HTTP/1.0 form-posting client with a cookie store kept in memory for the
// run. It serves one post at a time.
class TlsContext;

class HttpClient {
public:
    // The clock is the cookies' (their expiry); time limits run on steady_clock.
    explicit HttpClient(HttpLimits limits = {}, WallClock clock = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // nullptr restores the poll() waiter. The waiter must outlive every post.
    void setWaiter(SocketWaiter* waiter);
    // Looks up the names of gateways and proxies; empty restores the system's resolver.
    void setNameLookup(NameLookup lookup);

    // Called just before a request's first byte is written, once per request
    // (a proxy's 407 makes a second): from then on the gateway may have the
    // message. Never for a CONNECT or a handshake. Empty for none.
    void setBeforeRequest(std::function<void()> hook) { m_beforeRequest = std::move(hook); }

    void setProxy(ProxyConfig proxy);
    const ProxyConfig& proxy() const { return m_proxy; }

    CookieStore& cookies() { return m_cookies; }
    const CookieStore& cookies() const { return m_cookies; }

    // Blocks until the post ends, waiting through the waiter. Never throws:
    // every failure is a Failed result. The proxy credentials go out only
    // after that proxy has answered 407 with a Basic challenge: the post is
    // then sent once more with them, and later posts to the same proxy carry
    // them from the start. A password left to the proxy's lookup is looked
    // up then, once, and kept for the run. They never go to a gateway
    // directly and never appear in a result. A post started while another one waits fails at once.
    // A TLS post through a proxy asks it for a tunnel first, under the same
    // credentials rule; the request inside carries no proxy header.
    HttpResult post(const HttpPost& request);

    bool busy() const { return m_busy; }

private:
    using Clock = std::chrono::steady_clock;
    struct Exchange {
        HttpResult result;
        bool basicOffered = false;  // a proxy's answer offered Basic credentials
    };

    HttpResult exchange(const HttpPost& request);
    // Fills in the password the proxy's lookup keeps, once the credentials
    // are to go out; false with why when it cannot be had.
    bool takePassword(ProxyConfig& proxy, std::string& why);
    Exchange send(const HttpPost& request, const ProxyConfig& proxy, bool withCredentials);
    std::unique_ptr<Transport> open(const HttpPost& request, const ProxyConfig& proxy,
                                    bool withCredentials, Exchange& refused);
    // Returns what of the answer's start tells of a TLS server: its first
    // bytes a TLS record, or a reset before any byte.
    HttpsSign readAnswer(Transport& link, AnswerReader& reader, Clock::time_point deadline);
    std::string requestBytes(const HttpPost& request, const ProxyConfig& proxy,
                             bool withCredentials);
    void closeKeptConnection();

    HttpLimits m_limits;
    PollWaiter m_pollWaiter;
    SocketWaiter* m_waiter = &m_pollWaiter;
    NameLookup m_lookup;
    ProxyConfig m_proxy;
    CookieStore m_cookies;
    std::unique_ptr<Transport> m_keptConnection;  // a keep-alive one, closed at the next post
    std::unique_ptr<TlsContext> m_tls;            // made at the first TLS post
    bool m_postedDirectly = false;
    // The proxy (server and port) that asked for credentials in this run.
    std::optional<std::pair<std::string, int>> m_challengingProxy;
    bool m_busy = false;
    std::function<void()> m_beforeRequest;
};

}  // namespace textrel
