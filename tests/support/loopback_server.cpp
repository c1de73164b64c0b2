/*
 * Runs scripted connections for tests. An accept thread starts one worker per connection; the
 * worker reads a request, records it, takes the next reply, plays it out and closes the socket.
 * The script, the recorded requests and the counters are shared under m_mutex, and m_changed wakes
 * tests waiting for them. Socket waits and pauses also poll a stop pipe, so the one byte stop()
 * writes ends them together. Two small classes at the end hold ports that refuse or stall a
 * client.
 */
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace textrel::test {

namespace {

using Clock = std::chrono::steady_clock;

// Covers the whole request, not each read: serve() sets the deadline once, so a client that
// trickles bytes cannot extend it.
constexpr std::chrono::seconds kRequestReadLimit{5};
// Tested before each read, so a recorded request can exceed it by up to 4095 bytes.
constexpr std::size_t kRequestSizeLimit = 1 << 20;

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Never negative, because poll takes a negative timeout as "wait forever". The upper bound keeps
// the cast within int; a caller with a longer span has to loop. Less than a millisecond left gives
// 0.
int msUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

// Polls fd for events together with the stop pipe. Returns the fd's revents,
// or -1 when the server is stopping, 0 on timeout.
int waitFor(int fd, short events, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        // A poll error other than EINTR looks the same as a timeout to the caller.
        if (n <= 0)
            return 0;
        // The stop pipe is tested first, so stopping wins even when the socket is ready too.
        if (fds[1].revents != 0)
            return -1;
        // This may be just POLLHUP or POLLERR, so callers go on to recv or send and learn the real
        // state there.
        return fds[0].revents;
    }
}

// Gives the index just past the blank line, or npos while it has not arrived. Bare "\n" line ends
// are accepted as well as "\r\n". In "GET /\r\n\r\n" the "\n" at index 6 is followed by "\r\n", so
// the result is 9, the full length.
std::size_t headerEnd(std::string_view data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '\n')
            continue;
        if (i + 1 < data.size() && data[i + 1] == '\n')
            return i + 2;
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n')
            return i + 3;
    }
    return std::string_view::npos;
}

std::size_t contentLength(std::string_view head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The leading newline ties the match to the start of a line, so "X-Content-Length:" does not
    // count. No match means no body.
    auto at = lower.find("\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    at += std::strlen("\ncontent-length:");
    while (at < lower.size() && (lower[at] == ' ' || lower[at] == '\t'))
        ++at;
    std::size_t n = 0;
    // Stopping once n reaches the limit keeps the product from overflowing: n can be at most
    // 10,485,759. Without digits the result is 0.
    while (at < lower.size() && std::isdigit(static_cast<unsigned char>(lower[at])) &&
           n < kRequestSizeLimit)
        n = n * 10 + static_cast<std::size_t>(lower[at++] - '0');
    return n;
}

}  // namespace

Reply Reply::answer(std::string raw) {
    Reply r;
    r.bytes = std::move(raw);
    return r;
}

Reply Reply::delayed(std::string raw, std::chrono::milliseconds delay) {
    Reply r = answer(std::move(raw));
    r.delay = delay;
    return r;
}

// Ten bytes with a pieceSize of 4 go out as 4, 4 and 2, with a gap after the first two pieces and
// none after the last.
Reply Reply::slowly(std::string raw, std::size_t pieceSize, std::chrono::milliseconds gap) {
    Reply r = answer(std::move(raw));
    r.pieceSize = pieceSize;
    r.pieceGap = gap;
    return r;
}

Reply Reply::hold() {
    Reply r;
    r.action = Action::Hold;
    return r;
}

Reply Reply::close() {
    Reply r;
    r.action = Action::Close;
    return r;
}

Reply Reply::reset() {
    Reply r;
    r.action = Action::Reset;
    return r;
}

LoopbackServer::LoopbackServer() : LoopbackServer(Reply::answer("HTTP/1.0 200 OK\r\n\r\n")) {}

// The socket is already listening before the acceptor starts, so a client may connect as soon as
// the constructor returns.
LoopbackServer::LoopbackServer(Reply defaultReply) : m_default(std::move(defaultReply)) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("socket failed");
    int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
    addr.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 16) != 0)
        throw std::runtime_error("bind/listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // A client can vanish between poll and accept4. A blocking accept would then hang without
    // watching the stop pipe.
    setNonBlocking(m_listenFd);

    // Started last, since acceptLoop() uses the descriptors set above.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

// The pipe is closed only after stop() has joined the threads that poll it.
LoopbackServer::~LoopbackServer() {
    stop();
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

void LoopbackServer::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    // Never read, so the pipe stays readable for every waiting thread.
    char byte = 1;
    (void)!::write(m_wakeWrite, &byte, 1);
    // Joined without m_mutex held: the acceptor and the workers need that lock to finish, so
    // holding it here would deadlock.
    if (m_acceptor.joinable())
        m_acceptor.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    // The acceptor has ended, so no worker is added any more.
    for (auto& worker : m_workers)
        worker.join();
    m_workers.clear();
}

// Applies to connections that have yet to pick their reply; one already being played is a separate
// object and is unaffected.
void LoopbackServer::setReply(Reply reply) {
    std::lock_guard lock(m_mutex);
    m_default = std::move(reply);
}

// Replaces whatever is still queued rather than adding to it.
void LoopbackServer::setReplies(std::vector<Reply> replies) {
    std::lock_guard lock(m_mutex);
    m_queue.assign(std::make_move_iterator(replies.begin()),
                   std::make_move_iterator(replies.end()));
}

bool LoopbackServer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The condition is tested before waiting, so an already reached count returns at once. The
    // wait releases the mutex, which lets workers record.
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= n; });
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string LoopbackServer::request(std::size_t i) const {
    std::lock_guard lock(m_mutex);
    return i < m_requests.size() ? m_requests[i] : std::string();
}

// Counted at accept, so it can run ahead of the number of recorded requests.
std::size_t LoopbackServer::connectionCount() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

bool LoopbackServer::waitForEnded(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_ended >= n; });
}

std::size_t LoopbackServer::endedCount() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

// With A and B queued, three calls give A, B and a copy of the default. Workers call this after
// reading their request, so among concurrent connections the order is that of finished reads, not
// of accepts.
Reply LoopbackServer::nextReply() {
    std::lock_guard lock(m_mutex);
    if (m_queue.empty())
        return m_default;
    Reply r = std::move(m_queue.front());
    m_queue.pop_front();
    return r;
}

void LoopbackServer::acceptLoop() {
    for (;;) {
        int ready = waitFor(m_listenFd, POLLIN, m_wakeRead, -1);
        if (ready < 0)
            return;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // The connection may be gone by now; go back to polling.
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        ++m_connections;
        // Finished workers stay in the vector until stop() joins them.
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

bool LoopbackServer::pause(std::chrono::milliseconds span) const {
    auto deadline = Clock::now() + span;
    while (Clock::now() < deadline) {
        pollfd wake{m_wakeRead, POLLIN, 0};
        // At least 1 ms, because msUntil() rounds the last fraction down to 0 and the loop would
        // spin. Looping also covers spans beyond its 60 s cap and interrupted polls.
        int n = ::poll(&wake, 1, std::max(1, msUntil(deadline)));
        if (n > 0)
            return false;
    }
    return true;
}

// Incoming bytes are read and dropped, since only reading reveals that the client has closed (0)
// or reset the connection (an error). The caller still closes fd.
void LoopbackServer::holdUntilClosed(int fd) const {
    char buf[4096];
    for (;;) {
        int ready = waitFor(fd, POLLIN, m_wakeRead, -1);
        if (ready < 0)
            return;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

void LoopbackServer::closeGracefully(int fd) const {
    // Closing with unread bytes pending would send a reset and could destroy
    // the answer in flight; end our side and let the client close first.
    ::shutdown(fd, SHUT_WR);
    // One second in total, so a client that never closes cannot keep the worker here.
    auto deadline = Clock::now() + std::chrono::seconds(1);
    char buf[4096];
    for (;;) {
        int ready = waitFor(fd, POLLIN, m_wakeRead, msUntil(deadline));
        if (ready <= 0)
            return;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

// Owns fd: each path through the switch reaches the close at the end and counts the connection as
// ended.
void LoopbackServer::serve(int fd) {
    // Read the request: the header block, then Content-Length body bytes.
    std::string data;
    auto deadline = Clock::now() + kRequestReadLimit;
    // npos means the header end has not been found, so the size test cannot end the loop yet.
    std::size_t wanted = std::string::npos;
    bool stopped = false;
    while (data.size() < wanted && data.size() < kRequestSizeLimit) {
        int ready = waitFor(fd, POLLIN, m_wakeRead, msUntil(deadline));
        if (ready < 0)
            stopped = true;
        // After a timeout the partial request is still recorded and answered.
        if (ready <= 0)
            break;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
        if (wanted == std::string::npos) {
            std::size_t end = headerEnd(data);
            // For "POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\n" the header block is 38 bytes, so
            // reading goes on until 43 have arrived.
            if (end != std::string::npos)
                wanted = end + contentLength(data.substr(0, end));
        }
    }
    {
        std::lock_guard lock(m_mutex);
        // Each connection adds one entry, possibly empty, so waitForRequests() also counts clients
        // that sent nothing.
        m_requests.push_back(std::move(data));
    }
    m_changed.notify_all();

    Reply reply = nextReply();
    if (stopped)
        reply = Reply::close();

    // The socket is non-blocking, so send may take only part and the rest waits for POLLOUT.
    // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that would end the
    // test process. False means stopped or connection lost.
    auto sendAll = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (waitFor(fd, POLLOUT, m_wakeRead, -1) < 0)
                    return false;
            } else {
                return false;
            }
        }
        return true;
    };

    switch (reply.action) {
        case Reply::Action::Answer: {
            if (!pause(reply.delay))
                break;
            std::string_view rest = reply.bytes;
            bool ok = true;
            while (ok && !rest.empty()) {
                std::size_t piece =
                    reply.pieceSize ? std::min(reply.pieceSize, rest.size()) : rest.size();
                ok = sendAll(rest.substr(0, piece));
                rest.remove_prefix(piece);
                if (ok && !rest.empty() && reply.pieceGap.count() > 0)
                    ok = pause(reply.pieceGap);
            }
            // One block is reused, so a huge body needs little memory. A filler of 150,000 goes
            // out as 65,536, 65,536 and 18,928 bytes.
            const std::string filler(64 * 1024, 'x');
            for (std::size_t left = reply.filler; ok && left > 0;) {
                std::size_t piece = std::min(left, filler.size());
                ok = sendAll(std::string_view(filler).substr(0, piece));
                left -= piece;
            }
            if (ok && reply.keepOpen)
                holdUntilClosed(fd);
            if (ok && reply.resetAfter) {
                // Zero linger makes the close below send a reset and discard data not yet sent.
                linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            } else if (ok) {
                closeGracefully(fd);
            }
            break;
        }
        case Reply::Action::Hold:
            holdUntilClosed(fd);
            break;
        case Reply::Action::Close:
            closeGracefully(fd);
            break;
        case Reply::Action::Reset: {
            linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            break;
        }
    }
    ::close(fd);
    {
        std::lock_guard lock(m_mutex);
        // Counted after the close, so waitForEnded() returns only once the server's side is really
        // closed.
        ++m_ended;
    }
    m_changed.notify_all();
}

RefusingPort::RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The tests short-circuit, so errno still belongs to the call that failed. The zeroed address
    // asks for port 0, a free port.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::system_error(errno, std::generic_category(), "refusing port");
    }
    m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (m_fd >= 0)
        ::close(m_fd);
}

FullListener::FullListener() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_fd, 0) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::system_error(errno, std::generic_category(), "full listener");
    }
    m_port = ntohs(address.sin_port);
    // These connects use up the short queue. They are non-blocking because a blocking one would
    // hang here once the queue is full; their results do not matter.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Kept open until the destructor, so the queue stays full for the object's lifetime.
        m_fillers.push_back(fd);
    }
}

FullListener::~FullListener() {
    for (int fd : m_fillers)
        ::close(fd);
    ::close(m_fd);
}

}  // namespace textrel::test
