#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/net/socket_waiter.h"
#include "core/system/posix_file.h"

// The byte streams a post travels on. The request writer and the answer
// reader see only Transport; a plain socket and a TLS session over it are its
// layers, and every wait goes through the caller's SocketWaiter.
namespace textrel {

// A connection that cannot go on; what() is the reason a post fails with,
// in Russian.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ReadStatus { Data, Closed, TimedOut, Cancelled, Broken };

struct ReadOutcome {
    ReadStatus status = ReadStatus::Broken;
    std::size_t size = 0;  // Data: bytes placed in the buffer
    std::string error;     // Broken: why

    static ReadOutcome data(std::size_t size) { return {ReadStatus::Data, size, {}}; }
    static ReadOutcome only(ReadStatus status) { return {status, 0, {}}; }
    static ReadOutcome broken(std::string why) { return {ReadStatus::Broken, 0, std::move(why)}; }
};

class Transport {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~Transport() = default;

    // Writes every byte by the deadline. Throws TransportError.
    virtual void writeAll(std::string_view bytes, Deadline deadline) = 0;
    // Waits until some bytes have arrived (Data), the peer has ended the
    // stream (Closed), the deadline has passed, the wait was cancelled, or
    // the connection broke. Never throws.
    virtual ReadOutcome readSome(char* buffer, std::size_t size, Deadline deadline) = 0;
};

// A connected non-blocking TCP socket.
class SocketTransport final : public Transport {
public:
    SocketTransport(FileDescriptor socket, SocketWaiter& waiter);

    // Connects to the first address of host that accepts, within the
    // deadline. The name lookup itself may block. Throws TransportError.
    static std::unique_ptr<SocketTransport> connect(const std::string& host, std::uint16_t port,
                                                    SocketWaiter& waiter, Deadline deadline);

    void writeAll(std::string_view bytes, Deadline deadline) override;
    ReadOutcome readSome(char* buffer, std::size_t size, Deadline deadline) override;

    int fd() const { return m_socket.get(); }
    SocketWaiter& waiter() const { return m_waiter; }

private:
    FileDescriptor m_socket;
    SocketWaiter& m_waiter;
};

// Throws TransportError for a cancelled or timed-out wait, with timeoutText.
void failOnWait(WaitResult result, const char* timeoutText);

// "what: the system's text for error", in UTF-8.
std::string failureText(std::string_view what, int error);

}  // namespace textrel
