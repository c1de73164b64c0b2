#include "core/net/transport.h"

#include <fcntl.h>
#include <netdb.h>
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
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

// Opens a non-blocking, close-on-exec socket.
FileDescriptor openSocket(const addrinfo& address) {
#if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
    // Atomically, so a child started meanwhile never inherits it.
    FileDescriptor socket(::socket(address.ai_family,
                                   address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                   address.ai_protocol));
    if (socket.get() < 0)
        return socket;
#else
    FileDescriptor socket(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    if (socket.get() < 0)
        return socket;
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
            throw TransportError("соединение не установлено вовремя");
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

std::unique_ptr<SocketTransport> SocketTransport::connect(const std::string& host,
                                                          std::uint16_t port, SocketWaiter& waiter,
                                                          Deadline deadline) {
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
        throw TransportError(
            "не удалось найти адрес «" + host +
            "»: " + systemTextToUtf8(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    int lastError = ECONNREFUSED;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        FileDescriptor socket = openSocket(*a);
        if (socket.get() < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(socket.get(), a->ai_addr, a->ai_addrlen) == 0)
            return std::make_unique<SocketTransport>(std::move(socket), waiter);
        if (errno != EINPROGRESS && errno != EINTR) {
            lastError = errno;
            continue;
        }
        if (waitConnected(socket.get(), waiter, deadline, lastError))
            return std::make_unique<SocketTransport>(std::move(socket), waiter);
    }
    throw TransportError(failureText("не удалось соединиться", lastError));
}

void SocketTransport::writeAll(std::string_view bytes, Deadline deadline) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd(), bytes.data(), bytes.size(), kSendFlags);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            failOnWait(m_waiter.wait(fd(), SocketEvent::Writable, deadline),
                       "ответ не пришёл вовремя");
        } else {
            throw TransportError(failureText("не удалось отправить запрос", n < 0 ? errno : EPIPE));
        }
    }
}

ReadOutcome SocketTransport::readSome(char* buffer, std::size_t size, Deadline deadline) {
    for (;;) {
        // Every read goes through the waiter, so the caller's events keep
        // flowing while the answer is awaited.
        const WaitResult waited = m_waiter.wait(fd(), SocketEvent::Readable, deadline);
        if (waited == WaitResult::Cancelled)
            return ReadOutcome::only(ReadStatus::Cancelled);
        if (waited == WaitResult::TimedOut)
            return ReadOutcome::only(ReadStatus::TimedOut);
        // A wake-up past the deadline is still read, once: a modal window may
        // have held the wait up while the answer lay in the socket.
        const bool late = Clock::now() >= deadline;
        const ssize_t n = ::recv(fd(), buffer, size, 0);
        if (n > 0)
            return ReadOutcome::data(static_cast<std::size_t>(n));
        if (n == 0)
            return ReadOutcome::only(ReadStatus::Closed);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return ReadOutcome::broken(failureText("соединение прервано", errno));
        if (late)
            return ReadOutcome::only(ReadStatus::TimedOut);
    }
}

}  // namespace textrel
