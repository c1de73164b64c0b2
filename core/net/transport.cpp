#include "core/net/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text/charset.h"
#include "core/text/translate.h"

namespace textrel {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
// Without this flag, sending to a connection the peer has closed raises SIGPIPE, which by default
// ends the program; with it send() fails with EPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

// Opens a non-blocking, close-on-exec socket.
FileDescriptor openSocket(int family) {
#if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
    // Atomically, so a child started meanwhile never inherits it.
    FileDescriptor socket(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return socket;
#else
    FileDescriptor socket(::socket(family, SOCK_STREAM, 0));
    if (socket.get() < 0)
        return socket;
    // The present flags are read first so that F_SETFL adds O_NONBLOCK to them instead of
    // replacing them.
    int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(socket.get(), F_SETFD, FD_CLOEXEC) != 0)
        return FileDescriptor();
#endif
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return socket;
}

enum class Attempt { Connected, Failed, TimedOut };

// Waits for a connect in progress until the attempt's deadline; the error
// when it failed. Throws TransportError when the wait was cancelled.
Attempt waitConnected(int fd, SocketWaiter& waiter, Clock::time_point deadline, int& error) {
    for (;;) {
        const WaitResult waited = waiter.wait(fd, SocketEvent::Writable, deadline);
        if (waited == WaitResult::Cancelled)
            throw TransportError(_(kCancelledText));
        if (waited == WaitResult::TimedOut)
            return Attempt::TimedOut;
        error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0)
            return Attempt::Failed;
        // A waiter may wake early; only a peer address proves the connection.
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0)
            return Attempt::Connected;
        if (errno != ENOTCONN) {
            error = errno;
            return Attempt::Failed;
        }
        if (Clock::now() >= deadline)
            return Attempt::TimedOut;
    }
}

}  // namespace

std::string failureText(std::string_view what, int error) {
    return std::string(what) + ": " + systemErrorText(error);
}

SocketTransport::SocketTransport(FileDescriptor socket, SocketWaiter& waiter)
    : m_socket(std::move(socket)), m_waiter(waiter) {}

namespace {

std::vector<SocketAddress> addressesOf(const addrinfo* found) {
    std::vector<SocketAddress> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        SocketAddress address;
        std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        address.family = a->ai_family;
        addresses.push_back(address);
    }
    return addresses;
}

// An address that no server has: a post to it reaches this machine, every
// host of the network or a group. DNS blockers answer 0.0.0.0 or ::.
enum class NoServer { No, Unspecified, Broadcast, Multicast };

NoServer noServer(std::uint32_t ipv4) {
    if (ipv4 == 0)
        return NoServer::Unspecified;
    if (ipv4 == 0xFFFFFFFFu)
        return NoServer::Broadcast;
    if ((ipv4 >> 28) == 0xE)  // 224.0.0.0/4
        return NoServer::Multicast;
    return NoServer::No;
}

NoServer noServer(const SocketAddress& a) {
    if (a.family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a.address);
        return noServer(ntohl(in->sin_addr.s_addr));
    }
    if (a.family == AF_INET6) {
        const in6_addr& in6 = reinterpret_cast<const sockaddr_in6*>(&a.address)->sin6_addr;
        if (IN6_IS_ADDR_UNSPECIFIED(&in6))
            return NoServer::Unspecified;
        if (IN6_IS_ADDR_MULTICAST(&in6))  // ff00::/8
            return NoServer::Multicast;
        if (IN6_IS_ADDR_V4MAPPED(&in6)) {
            std::uint32_t ipv4 = 0;
            std::memcpy(&ipv4, in6.s6_addr + 12, sizeof ipv4);
            return noServer(ntohl(ipv4));
        }
    }
    return NoServer::No;
}

std::string addressText(const SocketAddress& a) {
    char text[INET6_ADDRSTRLEN] = "";
    const void* raw =
        a.family == AF_INET6
            ? static_cast<const void*>(
                  &reinterpret_cast<const sockaddr_in6*>(&a.address)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&a.address)->sin_addr);
    return ::inet_ntop(a.family, raw, text, sizeof text) != nullptr ? text : "?";
}

// Why an address of no server is refused; `name` empty for a literal.
std::string noServerReason(NoServer kind, const std::string& name, const std::string& address) {
    if (name.empty()) {
        switch (kind) {
            case NoServer::Unspecified:
                return fill(_("адрес %1 означает этот компьютер, а не сервер: сообщение ушло бы "
                              "сюда же; укажите адрес сервера"),
                            {address});
            case NoServer::Broadcast:
                return fill(
                    _("адрес %1 — широковещательный, а не адрес сервера; укажите адрес сервера"),
                    {address});
            default:
                return fill(_("адрес %1 — групповой (multicast), а не адрес сервера; укажите адрес "
                              "сервера"),
                            {address});
        }
    }
    switch (kind) {
        case NoServer::Unspecified:
            return fill(_("имя «%1» указывает на адрес %2, то есть на этот компьютер, а не на "
                          "сервер (так отвечают блокировщики рекламы и фильтры DNS): сообщение "
                          "ушло бы сюда же; проверьте DNS и /etc/hosts"),
                        {name, address});
        case NoServer::Broadcast:
            return fill(_("имя «%1» указывает на широковещательный адрес %2, а не на сервер; "
                          "проверьте DNS и /etc/hosts"),
                        {name, address});
        default:
            return fill(_("имя «%1» указывает на групповой (multicast) адрес %2, а не на сервер; "
                          "проверьте DNS и /etc/hosts"),
                        {name, address});
    }
}

std::string lookupFailure(const std::string& shown, int rc) {
    return fill(
        _("не удалось найти адрес «%1»: %2"),
        {shown, systemTextToUtf8(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc))});
}

std::vector<SocketAddress> systemLookup(const std::string& name, std::uint16_t port,
                                        const std::string& shown) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        throw TransportError(lookupFailure(shown, rc));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
    return addressesOf(found);
}

}  // namespace

std::vector<SocketAddress> resolveHost(const std::string& host, std::uint16_t port,
                                       const std::string& shownHost, const NameLookup& lookup) {
    const std::string& shown = shownHost.empty() ? host : shownHost;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // An address literal is taken as it is: with AI_ADDRCONFIG the lookup
    // would ask the kernel for every interface's addresses on each post.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    const bool literal = rc == 0;
    std::vector<SocketAddress> addresses;
    if (literal) {
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
        addresses = addressesOf(found);
    } else if (rc != EAI_NONAME) {
        throw TransportError(lookupFailure(shown, rc));
    } else {
        addresses = lookup ? lookup(host, port) : systemLookup(host, port, shown);
    }
    // A name may stand for a server besides such an address; it is tried alone.
    std::vector<SocketAddress> servers;
    NoServer refused = NoServer::No;
    std::string refusedAddress;
    for (const SocketAddress& a : addresses) {
        const NoServer kind = noServer(a);
        if (kind == NoServer::No) {
            servers.push_back(a);
        } else if (refused == NoServer::No) {
            refused = kind;
            refusedAddress = literal ? host : addressText(a);
        }
    }
    if (servers.empty() && refused != NoServer::No)
        throw TransportError(noServerReason(refused, literal ? "" : shown, refusedAddress));
    if (servers.empty())
        throw TransportError(fill(_("не удалось найти адрес «%1»: у имени нет адресов"), {shown}));
    return servers;
}

std::unique_ptr<SocketTransport> SocketTransport::connect(const std::string& host,
                                                          std::uint16_t port, SocketWaiter& waiter,
                                                          Deadline deadline) {
    return connect(resolveHost(host, port), waiter, deadline);
}

std::unique_ptr<SocketTransport> SocketTransport::connect(
    const std::vector<SocketAddress>& addresses, SocketWaiter& waiter, Deadline deadline) {
    int lastError = ECONNREFUSED;
    bool timedOut = false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const SocketAddress& a = addresses[i];
        // An address that drops the attempt must not use up the limit: each
        // gets its share of what is left, the last one all of it.
        const auto now = Clock::now();
        const auto left = deadline > now ? deadline - now : Clock::duration::zero();
        const auto until = now + left / static_cast<Clock::rep>(addresses.size() - i);
        FileDescriptor socket = openSocket(a.family);
        if (socket.get() < 0) {
            lastError = errno;
            timedOut = false;
            continue;
        }
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0)
            return std::make_unique<SocketTransport>(std::move(socket), waiter);
        if (errno != EINPROGRESS && errno != EINTR) {
            lastError = errno;
            timedOut = false;
            continue;
        }
        switch (waitConnected(socket.get(), waiter, until, lastError)) {
            case Attempt::Connected:
                return std::make_unique<SocketTransport>(std::move(socket), waiter);
            case Attempt::TimedOut:
                timedOut = true;
                break;
            case Attempt::Failed:
                timedOut = false;
                break;
        }
    }
    if (timedOut)
        throw TransportError(_("соединение не установлено вовремя"));
    throw TransportError(failureText(_("не удалось соединиться"), lastError));
}

void SocketTransport::writeAll(std::string_view bytes, Deadline deadline) {
    while (!bytes.empty()) {
        ssize_t n = ::send(m_socket.get(), bytes.data(), bytes.size(), kSendFlags);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            failOnWait<TransportError>(
                m_waiter.wait(m_socket.get(), SocketEvent::Writable, deadline), kWriteTimeoutText);
        } else {
            throw TransportError(
                failureText(_("не удалось отправить запрос"), n < 0 ? errno : EPIPE));
        }
    }
}

ReadOutcome SocketTransport::readSome(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(m_socket.get(), buffer, size, 0);
        if (n > 0)
            return ReadOutcome::data(static_cast<std::size_t>(n));
        if (n == 0)
            return ReadOutcome::only(ReadStatus::Closed);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ReadOutcome::only(ReadStatus::Nothing);
        const bool reset = errno == ECONNRESET;
        ReadOutcome broken = ReadOutcome::broken(failureText(_("соединение прервано"), errno));
        broken.reset = reset;
        return broken;
    }
}

bool SocketTransport::pending() const {
    // An end or an error pending counts: the read then tells it.
    pollfd p{m_socket.get(), POLLIN, 0};
    // The zero timeout makes this a question, not a wait. poll() reports hang-ups and errors
    // unasked; its own failure, -1, counts as nothing pending.
    return ::poll(&p, 1, 0) > 0;
}

WaitResult SocketTransport::wait(SocketEvent event, Deadline deadline) {
    return m_waiter.wait(m_socket.get(), event, deadline);
}

ReadOutcome readWithin(Transport& link, char* buffer, std::size_t size,
                       Transport::Deadline deadline) {
    for (;;) {
        // Asked before waiting because an upper layer may already hold bytes taken from the
        // socket. The socket could then stay silent, and the wait would run to the deadline with
        // data at hand.
        if (!link.pending()) {
            const WaitResult waited = link.wait(SocketEvent::Readable, deadline);
            if (waited == WaitResult::Cancelled)
                return ReadOutcome::only(ReadStatus::Cancelled);
            if (waited == WaitResult::TimedOut)
                return ReadOutcome::only(ReadStatus::TimedOut);
        }
        const ReadOutcome got = link.readSome(buffer, size);
        // Nothing is possible even after Ready, for instance when only part of a TLS record has
        // come; the loop then waits for more.
        if (got.status != ReadStatus::Nothing)
            return got;
        // A waiter may wake early; the deadline still holds.
        if (Clock::now() >= deadline)
            return ReadOutcome::only(ReadStatus::TimedOut);
    }
}

}  // namespace textrel
