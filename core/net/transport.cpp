/*
 * Carries a post's bytes over a non-blocking TCP socket and provides the reading loop that works
 * on any Transport. A host becomes a list of addresses, connect tries them in order until one is
 * proven connected, and the SocketTransport it returns owns that socket. A write that finds no
 * room waits in the caller's SocketWaiter until the deadline. A read that finds no data returns
 * Nothing, which readWithin turns into a wait and another read.
 */
#include "core/net/transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text/charset.h"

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
            throw TransportError("отменено");
        if (waited == WaitResult::TimedOut)
            return Attempt::TimedOut;
        // SO_ERROR gives the result of the pending connect. Zero is not yet success, since an
        // attempt still under way also reads as zero; hence the peer check below.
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
        // ENOTCONN without a socket error means the attempt is still going on, so the loop waits
        // again.
        if (errno != ENOTCONN) {
            error = errno;
            return Attempt::Failed;
        }
        // Keeps a waiter that wakes early again and again from carrying the loop past the
        // deadline.
        if (Clock::now() >= deadline)
            return Attempt::TimedOut;
    }
}

}  // namespace

void failOnWait(WaitResult result, const char* timeoutText) {
    if (result == WaitResult::Cancelled)
        throw TransportError("отменено");
    if (result == WaitResult::TimedOut)
        throw TransportError(timeoutText);
}

std::string failureText(std::string_view what, int error) {
    return std::string(what) + ": " + systemErrorText(error);
}

SocketTransport::SocketTransport(FileDescriptor socket, SocketWaiter& waiter)
    : m_socket(std::move(socket)), m_waiter(waiter) {}

std::vector<SocketAddress> resolveHost(const std::string& host, std::uint16_t port) {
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
        // For EAI_SYSTEM the cause is in errno; the other codes have their text in gai_strerror.
        throw TransportError(
            "не удалось найти адрес «" + host +
            "»: " + systemTextToUtf8(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)));
    }
    // Frees the resolver's list on every way out, also when push_back throws.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
    std::vector<SocketAddress> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        // A longer address would overrun the sockaddr_storage it is copied into.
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

std::unique_ptr<SocketTransport> SocketTransport::connect(const std::string& host,
                                                          std::uint16_t port, SocketWaiter& waiter,
                                                          Deadline deadline) {
    return connect(resolveHost(host, port), waiter, deadline);
}

std::unique_ptr<SocketTransport> SocketTransport::connect(
    const std::vector<SocketAddress>& addresses, SocketWaiter& waiter, Deadline deadline) {
    // Reported as it stands when the address list is empty and the loop never runs.
    int lastError = ECONNREFUSED;
    bool timedOut = false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const SocketAddress& a = addresses[i];
        // An address that drops the attempt must not use up the limit: each
        // gets its share of what is left, the last one all of it.
        const auto now = Clock::now();
        // A deadline already passed gives a share of zero, not a negative one.
        const auto left = deadline > now ? deadline - now : Clock::duration::zero();
        // With three addresses and 30 s left, the first gets 10 s. If it uses them up, the second
        // gets 20 / 2 = 10 s; if it is refused at once, the second gets 30 / 2 = 15 s.
        const auto until = now + left / static_cast<Clock::rep>(addresses.size() - i);
        FileDescriptor socket = openSocket(a.family);
        if (socket.get() < 0) {
            // lastError and timedOut are set together for each failure, so the throw at the end
            // describes the last address and not an earlier one.
            lastError = errno;
            timedOut = false;
            continue;
        }
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0)
            return std::make_unique<SocketTransport>(std::move(socket), waiter);
        // EINPROGRESS is the usual answer of a non-blocking connect. After EINTR the attempt also
        // goes on by itself, so it is waited for in the same way and not started again.
        if (errno != EINPROGRESS && errno != EINTR) {
            lastError = errno;
            timedOut = false;
            continue;
        }
        // A cancelled wait throws out of here, so the remaining addresses are not tried; the
        // socket is closed by its owner.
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
        throw TransportError("соединение не установлено вовремя");
    throw TransportError(failureText("не удалось соединиться", lastError));
}

void SocketTransport::writeAll(std::string_view bytes, Deadline deadline) {
    while (!bytes.empty()) {
        ssize_t n = ::send(m_socket.get(), bytes.data(), bytes.size(), kSendFlags);
        if (n > 0) {
            // send() may take only part of the bytes; the rest goes round the loop again under the
            // same deadline.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            failOnWait(m_waiter.wait(m_socket.get(), SocketEvent::Writable, deadline),
                       kWriteTimeoutText);
        } else {
            // A result of 0 sets no errno, so EPIPE stands in for it.
            throw TransportError(failureText("не удалось отправить запрос", n < 0 ? errno : EPIPE));
        }
    }
}

ReadOutcome SocketTransport::readSome(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(m_socket.get(), buffer, size, 0);
        if (n > 0)
            return ReadOutcome::data(static_cast<std::size_t>(n));
        // recv() also returns 0 for an empty buffer, so size must not be 0, or an open stream
        // would look closed.
        if (n == 0)
            return ReadOutcome::only(ReadStatus::Closed);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ReadOutcome::only(ReadStatus::Nothing);
        return ReadOutcome::broken(failureText("соединение прервано", errno));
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
