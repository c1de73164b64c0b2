#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/socket_waiter.h"
#include "core/system/posix_file.h"
// The texts a wait ends a post with, and failOnWait, shared with the TLS plugin.
#include "core/tls/tls_boundary.h"

// The byte streams a post travels on. The request writer and the answer
// reader see only Transport; a socket, a CONNECT tunnel and a TLS session
// are its layers, each over the one below, and only the socket at the bottom
// waits, through the caller's SocketWaiter.
namespace textrel {

// A connection that cannot go on; what() is the reason a post fails with,
// in Russian.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ReadStatus { Data, Nothing, Closed, TimedOut, Cancelled, Broken };

struct ReadOutcome {
    ReadStatus status = ReadStatus::Broken;
    std::size_t size = 0;  // Data: bytes placed in the buffer
    std::string error;     // Broken: why
    bool reset = false;    // Broken: the peer reset the connection

    static ReadOutcome data(std::size_t size) { return {ReadStatus::Data, size, {}}; }
    static ReadOutcome only(ReadStatus status) { return {status, 0, {}}; }
    static ReadOutcome broken(std::string why) { return {ReadStatus::Broken, 0, std::move(why)}; }
};

class Transport {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~Transport() = default;

    // Writes every byte by the deadline, waiting as it must. Throws
    // TransportError.
    virtual void writeAll(std::string_view bytes, Deadline deadline) = 0;
    // Reads what has arrived, without waiting: Data, Nothing yet, Closed
    // (the peer ended the stream) or Broken. Never throws.
    virtual ReadOutcome readSome(char* buffer, std::size_t size) = 0;
    // Whether a read now could find bytes or the stream's end, in this layer
    // or one below. A read may still find Nothing: a layer above may need
    // more than has come.
    virtual bool pending() const = 0;
    // Waits until the layer can be read or written, by the deadline: Ready,
    // TimedOut or Cancelled, as the caller's waiter says. Never throws.
    virtual WaitResult wait(SocketEvent event, Deadline deadline) = 0;
};

// Waits for bytes by the deadline, then reads them: Data, Closed, TimedOut,
// Cancelled or Broken, never Nothing.
ReadOutcome readWithin(Transport& link, char* buffer, std::size_t size,
                       Transport::Deadline deadline);

// One address a host name stands for, with the port.
struct SocketAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = 0;
};

// Finds the addresses a name stands for, in order, or throws TransportError;
// never given an address literal. Tests stand one in for DNS and /etc/hosts.
using NameLookup =
    std::function<std::vector<SocketAddress>(const std::string& name, std::uint16_t port)>;

// The addresses of host, in the resolver's order (lookup's, when given). An
// address literal is taken as it is. An address that is no server's (0.0.0.0
// and ::, which reach this machine; broadcast; multicast) is left out, and
// when nothing is left the host is refused with the reason. Reasons name the
// host as `shown` (the host itself when empty). The lookup itself may block.
// Throws TransportError.
std::vector<SocketAddress> resolveHost(const std::string& host, std::uint16_t port,
                                       const std::string& shown = {},
                                       const NameLookup& lookup = {});

// A connected non-blocking TCP socket.
class SocketTransport final : public Transport {
public:
    SocketTransport(FileDescriptor socket, SocketWaiter& waiter);

    // Connects to the first address of host that accepts, within the
    // deadline. Throws TransportError.
    static std::unique_ptr<SocketTransport> connect(const std::string& host, std::uint16_t port,
                                                    SocketWaiter& waiter, Deadline deadline);
    // Tries the addresses in order, each with an equal share of the time
    // left, so that one that drops the connection attempt leaves time for
    // the next. Throws TransportError with the last address's failure.
    static std::unique_ptr<SocketTransport> connect(const std::vector<SocketAddress>& addresses,
                                                    SocketWaiter& waiter, Deadline deadline);

    void writeAll(std::string_view bytes, Deadline deadline) override;
    ReadOutcome readSome(char* buffer, std::size_t size) override;
    bool pending() const override;
    WaitResult wait(SocketEvent event, Deadline deadline) override;

private:
    FileDescriptor m_socket;
    SocketWaiter& m_waiter;
};

// "what: the system's text for error", in UTF-8.
std::string failureText(std::string_view what, int error);

}  // namespace textrel
