#include "core/http_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "core/charset.h"
#include "core/cp1251.h"
#include "core/http_answer.h"
#include "core/posix_file.h"

namespace textrel {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

constexpr std::size_t kReadChunk = 16 * 1024;

// A socket is a descriptor like a file's.
using Socket = FileDescriptor;

// A post that ended early; the text becomes the Failed reason.
struct PostFailure {
    std::string reason;
};

// The system's words in the user's language, as UTF-8 like every reason.
std::string inUtf8(const char* systemText) {
    return systemTextToUtf8(systemText);
}

std::string errorText(const char* what, int error) {
    return std::string(what) + ": " + inUtf8(std::strerror(error));
}

// Opens a non-blocking, close-on-exec socket.
Socket openSocket(const addrinfo& address) {
#if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
    // Atomically, so a child started meanwhile never inherits it.
    Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           address.ai_protocol));
    if (socket.get() < 0)
        return socket;
#else
    Socket socket(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    if (socket.get() < 0)
        return socket;
    int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(socket.get(), F_SETFD, FD_CLOEXEC) != 0)
        return Socket();
#endif
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return socket;
}

void failOnWait(WaitResult result, const char* timeoutText) {
    if (result == WaitResult::Cancelled)
        throw PostFailure{"отменено"};
    if (result == WaitResult::TimedOut)
        throw PostFailure{timeoutText};
}

// Waits for a connect in progress; false with the error when it failed.
bool waitConnected(int fd, SocketWaiter& waiter, Clock::time_point deadline, int& error) {
    for (;;) {
        failOnWait(waiter.wait(fd, SocketEvent::Writable, deadline),
                   "соединение не установлено вовремя");
        error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0)
            return false;
        // A waiter may wake early; only a peer address proves the connection.
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0)
            return true;
        if (errno != ENOTCONN) {
            error = errno;
            return false;
        }
        if (Clock::now() >= deadline)
            throw PostFailure{"соединение не установлено вовремя"};
    }
}

// Connects to the first address of host that accepts, within the deadline.
// The name lookup itself may block.
Socket connectTo(const std::string& host, std::uint16_t port, SocketWaiter& waiter,
                 Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // An address literal is taken as it is: with AI_ADDRCONFIG the lookup
    // would ask the kernel for every interface's addresses on each post.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc == EAI_NONAME) {
        hints.ai_flags = AI_ADDRCONFIG;
        rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    }
    if (rc != 0) {
        throw PostFailure{"не удалось найти адрес «" + host + "»: " +
                          inUtf8(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc))};
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    int lastError = ECONNREFUSED;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        Socket socket = openSocket(*a);
        if (socket.get() < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(socket.get(), a->ai_addr, a->ai_addrlen) == 0)
            return socket;
        if (errno != EINPROGRESS && errno != EINTR) {
            lastError = errno;
            continue;
        }
        if (waitConnected(socket.get(), waiter, deadline, lastError))
            return socket;
    }
    throw PostFailure{errorText("не удалось соединиться", lastError)};
}

void sendAll(int fd, std::string_view bytes, SocketWaiter& waiter, Clock::time_point deadline) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), kSendFlags);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            failOnWait(waiter.wait(fd, SocketEvent::Writable, deadline), "ответ не пришёл вовремя");
        } else {
            throw PostFailure{errorText("не удалось отправить запрос", n < 0 ? errno : EPIPE)};
        }
    }
}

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

// An address literal takes brackets in "Host" and in an absolute target.
std::string hostForUrl(const std::string& host) {
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

bool safeOnTheWire(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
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

void HttpClient::setProxy(ProxyConfig proxy) {
    m_proxy = std::move(proxy);
}

void HttpClient::closeKeptConnection() {
    m_keptSocket = FileDescriptor();
}

std::string HttpClient::requestBytes(const HttpPost& request, const ProxyConfig& proxy,
                                     bool withCredentials) {
    const bool viaProxy = !proxy.ProxyServer.empty();
    const std::string host = hostForUrl(request.host);
    const std::string hostAndPort =
        request.port == 80 ? host : host + ":" + std::to_string(request.port);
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
    line("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    if (viaProxy && withCredentials) {
        // In UTF-8, whatever charset the challenge names: the record is
        // Windows-1251, and proxies check the bytes of a UTF-8 password file.
        line("Proxy-Authorization", "Basic " + base64(cp1251ToUtf8(proxy.ProxyUsername) + ":" +
                                                      cp1251ToUtf8(proxy.ProxyPassword)));
    }
    const std::string cookies = m_cookies.cookieHeader({request.host, request.port, path});
    if (!cookies.empty())
        line("Cookie", cookies);
    out += "\r\n";
    out += request.body;
    return out;
}

HttpResult HttpClient::post(const HttpPost& request) {
    // A post waits in the caller's event loop, which may try to start another.
    if (m_busy)
        return failedPost("уже идёт другая отправка");
    m_busy = true;
    struct NotBusy {
        bool& busy;
        ~NotBusy() { busy = false; }
    } notBusy{m_busy};

    closeKeptConnection();
    try {
        return exchange(request);
    } catch (const PostFailure& failure) {
        return failedPost(failure.reason);
    } catch (const std::exception& e) {
        return failedPost(e.what());
    } catch (...) {
        return failedPost("неизвестная ошибка");
    }
}

HttpResult HttpClient::exchange(const HttpPost& request) {
    if (request.host.empty() || !safeOnTheWire(request.host) || !safeOnTheWire(request.target))
        throw PostFailure{"недопустимый адрес запроса"};
    // The proxy may change while this post waits; it keeps the settings it began with.
    const ProxyConfig proxy = m_proxy;
    const bool viaProxy = !proxy.ProxyServer.empty();
    if (viaProxy && (proxy.ProxyPort < 1 || proxy.ProxyPort > 65535))
        throw PostFailure{"недопустимый порт прокси"};

    // Credentials go only to a proxy that has asked for them in this run.
    const bool hasUser = viaProxy && !proxy.ProxyUsername.empty();
    const bool preemptive = hasUser && m_challengingProxy &&
                            m_challengingProxy->first == proxy.ProxyServer &&
                            m_challengingProxy->second == proxy.ProxyPort;
    Exchange first = send(request, proxy, preemptive);
    if (preemptive || !hasUser || first.result.status != 407 || !first.basicOffered)
        return std::move(first.result);
    // The one re-send a post makes: the same request, on a new connection,
    // with the credentials the proxy asked for.
    m_challengingProxy.emplace(proxy.ProxyServer, proxy.ProxyPort);
    closeKeptConnection();
    return std::move(send(request, proxy, true).result);
}

HttpClient::Exchange HttpClient::send(const HttpPost& request, const ProxyConfig& proxy,
                                      bool withCredentials) {
    const bool viaProxy = !proxy.ProxyServer.empty();
    const auto connectDeadline = Clock::now() + m_limits.connectTimeout;
    Socket socket = viaProxy
                        ? connectTo(proxy.ProxyServer, static_cast<std::uint16_t>(proxy.ProxyPort),
                                    *m_waiter, connectDeadline)
                        : connectTo(request.host, request.port, *m_waiter, connectDeadline);

    const std::string bytes = requestBytes(request, proxy, withCredentials);
    if (!viaProxy)
        m_postedDirectly = true;
    const auto deadline = Clock::now() + m_limits.answerTimeout;
    sendAll(socket.get(), bytes, *m_waiter, deadline);

    AnswerReader reader;
    readAnswer(socket.get(), reader, deadline);

    Exchange exchange;
    HttpResult& result = exchange.result;
    result.answered = reader.statusLineSeen();
    result.status = reader.head().status.value_or(0);
    if (reader.headArrived()) {
        const CookieOrigin origin{request.host, request.port,
                                  request.target.substr(0, request.target.find('?'))};
        for (auto value : reader.head().headerValues("Set-Cookie"))
            m_cookies.setCookie(origin, value);
        for (auto value : reader.head().headerValues("Set-Cookie2"))
            m_cookies.setCookie2(origin, value);
        result.verdict = reader.verdict();
        exchange.basicOffered = viaProxy && offersBasic(reader.head());
    }
    if (result.completed()) {
        result.body = reader.body();
        if (reader.keepAlive())
            m_keptSocket = std::move(socket);
    } else {
        result.reason = reader.fault();
    }
    return exchange;
}

void HttpClient::readAnswer(int fd, AnswerReader& reader, Clock::time_point deadline) {
    char buffer[kReadChunk];
    auto lastByte = Clock::now();
    bool lateRead = false;
    while (reader.state() == ParseResult::NeedMore) {
        // Once a delivered answer's head is in, a silent body only ends the reading.
        const auto until = reader.headArrived()
                               ? std::min(deadline, lastByte + m_limits.bodyStallTimeout)
                               : deadline;
        // Every read goes through the waiter, so the caller's events keep
        // flowing even while data pours in.
        const WaitResult waited = m_waiter->wait(fd, SocketEvent::Readable, until);
        // Given up by the caller, as when the program closes: once a delivered
        // answer's head is in, that only ends the reading, like a stalled body.
        if (waited == WaitResult::Cancelled) {
            reader.stop("отменено");
            return;
        }
        if (waited == WaitResult::TimedOut || lateRead) {
            reader.stop(reader.headArrived() ? "ответ остановился" : "ответ не пришёл вовремя");
            return;
        }
        // A wake-up past the limit is still read, once: a modal window may
        // have held the wait up while the answer lay in the socket. Bytes
        // that keep coming after it do not stretch the limit.
        lateRead = Clock::now() >= until;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            reader.stop(errorText("соединение прервано", errno));
            return;
        }
        if (n == 0) {
            reader.stop(reader.statusLineSeen() ? "соединение закрыто посреди заголовков"
                                                : "соединение закрыто до строки статуса");
            return;
        }
        lastByte = Clock::now();
        std::size_t used = 0;
        reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)), used);
    }
}

}  // namespace textrel
