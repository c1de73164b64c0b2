#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace textrel::test {

// What the server does with one connection once its request has arrived.
struct Reply {
    enum class Action {
        Answer,  // write `bytes` (after `delay`, in pieces when `pieceSize` > 0)
        Hold,    // write nothing; keep the connection until the client or the server ends it
        Close,   // close without writing anything
        Reset,   // close with SO_LINGER 0, so the client sees a reset
    };

    Action action = Action::Answer;
    std::string bytes;  // the raw answer, status line and all
    std::chrono::milliseconds delay{0};
    std::size_t pieceSize = 0;  // 0: the whole answer in one write
    std::chrono::milliseconds pieceGap{0};
    std::size_t filler = 0;   // then this many 'x' bytes, made while writing
    bool keepOpen = false;    // after answering, hold the connection like Hold
    bool resetAfter = false;  // after answering, close with a reset like Reset

    static Reply answer(std::string raw);
    static Reply delayed(std::string raw, std::chrono::milliseconds delay);
    static Reply slowly(std::string raw, std::size_t pieceSize, std::chrono::milliseconds gap);
    static Reply hold();
    static Reply close();
    static Reply reset();
};

// A scripted HTTP server on 127.0.0.1 for tests, running on its own threads
// (one to accept, one per connection), so a test may block in a post or in a
// Qt event loop while it serves.
//
// Each connection: the server reads the request (the header block and, when
// it names a Content-Length, that many body bytes; at most 5 s), records the
// raw bytes, then carries out the connection's Reply. Replies queued with
// setReplies() go to successive connections in order; once the queue is
// empty, every connection gets the default reply (setReply(), initially an
// empty "HTTP/1.0 200 OK" answer). It records whatever request line arrives,
// so it serves as a gateway and as a proxy alike.
//
// The destructor (or stop()) ends every connection and returns promptly,
// also while connections are held.
class LoopbackServer {
public:
    LoopbackServer();
    explicit LoopbackServer(Reply defaultReply);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return m_port; }

    void setReply(Reply reply);
    void setReplies(std::vector<Reply> replies);

    // Waits until at least n requests have been recorded; false on timeout.
    bool waitForRequests(std::size_t n,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Recorded requests in the order they arrived (an incomplete one, cut
    // short by a close or the read limit, is recorded as far as it came).
    std::vector<std::string> requests() const;
    // The i-th request (from 0), or an empty text when there is none yet.
    std::string request(std::size_t i) const;
    std::size_t connectionCount() const;

    // Waits until at least n connections have ended (closed by the server
    // after its reply, or by the client during a Hold or keepOpen).
    bool waitForEnded(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::size_t endedCount() const;

    void stop();

private:
    void acceptLoop();
    void serve(int fd);
    Reply nextReply();
    bool pause(std::chrono::milliseconds span) const;  // false when stopped
    void holdUntilClosed(int fd) const;
    void closeGracefully(int fd) const;

    int m_listenFd = -1;
    int m_wakeRead = -1;  // readable once stop() has begun
    int m_wakeWrite = -1;
    std::uint16_t m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Reply m_default;
    std::deque<Reply> m_queue;
    std::vector<std::string> m_requests;
    std::size_t m_connections = 0;
    std::size_t m_ended = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

// A port on 127.0.0.1 where nothing listens: bound, so no one else takes it,
// but not listening, so a connection is refused.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A listener on 127.0.0.1 that never accepts: once its queue is full, the
// kernel drops further connection attempts, so they hang as they would on a
// lost network.
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::vector<int> m_fillers;
};

}  // namespace textrel::test
