// The socket layer at the bottom of every post: reads that never wait, what
// is pending, and a connect that gives each address of a name its turn.
#include "core/net/transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/loopback_server.h"
#include "tests/support/memory_transport.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Drives SocketTransport over real descriptors and readWithin over an in-memory link. One end of a
// socketpair goes to the transport while the test plays the peer on the other, so arrival, silence
// and closing happen exactly when the test makes them. The connect cases turn loopback ports into
// an address list and judge the attempt by its exception text and elapsed time. Deadlines are
// points on the steady clock, so one at or before now asks what is ready without granting any
// wait.
SocketAddress loopback(std::uint16_t port) {
    SocketAddress a;
    auto* in = reinterpret_cast<sockaddr_in*>(&a.address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in->sin_port = htons(port);
    a.length = sizeof(sockaddr_in);
    a.family = AF_INET;
    return a;
}

TEST(SocketTransport, ReadsWithoutWaitingAndTellsWhatIsPending) {
    int pair[2];
    // Non-blocking, so a read of the still empty pair returns at once instead of hanging the test.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    PollWaiter waiter;
    SocketTransport socket{FileDescriptor(pair[0]), waiter};
    char buffer[16];
    EXPECT_FALSE(socket.pending());
    EXPECT_EQ(socket.readSome(buffer, sizeof buffer).status, ReadStatus::Nothing);
    EXPECT_EQ(socket.wait(SocketEvent::Readable, Clock::now() + 20ms), WaitResult::TimedOut);

    ASSERT_EQ(::write(pair[1], "abc", 3), 3);
    EXPECT_TRUE(socket.pending());
    // The deadline is already here: bytes that have arrived must count as Ready even with no time
    // left.
    EXPECT_EQ(socket.wait(SocketEvent::Readable, Clock::now()), WaitResult::Ready);
    const ReadOutcome got = socket.readSome(buffer, sizeof buffer);
    ASSERT_EQ(got.status, ReadStatus::Data);
    EXPECT_EQ(std::string(buffer, got.size), "abc");

    // The far end's close is pending too: the read tells it.
    ::close(pair[1]);
    EXPECT_TRUE(socket.pending());
    EXPECT_EQ(socket.readSome(buffer, sizeof buffer).status, ReadStatus::Closed);
}

TEST(SocketTransport, AWriteThePeerDoesNotTakeInTimeSaysSo) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    PollWaiter waiter;
    SocketTransport socket{FileDescriptor(pair[0]), waiter};
    // Far more than the socket's buffers hold, to a peer that reads nothing.
    const std::string bytes(16 << 20, 'x');
    try {
        // pair[1] stays open until after the try block; closed earlier, it would fail the write as
        // a broken pipe and the timeout would go untested.
        socket.writeAll(bytes, Clock::now() + 100ms);
        ADD_FAILURE() << "all written";
    } catch (const TransportError& e) {
        EXPECT_STREQ(e.what(), "запрос не удалось отправить вовремя");
    }
    ::close(pair[1]);
}

TEST(SocketTransport, EachAddressGetsItsShareOfTheConnectLimit) {
    test::FullListener dropping;  // takes no more connection attempts
    test::LoopbackServer server;
    test::RefusingPort refusing;
    struct Case {
        const char* what;
        std::vector<std::uint16_t> ports;
        bool connects;
        // The start of the expected error; the refusal's ends in a colon because the detail after
        // it is not fixed here. Empty where the connect succeeds.
        std::string reason;
    };
    const Case cases[] = {
        {"one that drops, then one that answers", {dropping.port(), server.port()}, true, ""},
        {"one that refuses, then one that answers", {refusing.port(), server.port()}, true, ""},
        {"only one that drops: the whole limit",
         {dropping.port()},
         false,
         "соединение не установлено вовремя"},
        {"one that drops, then one that refuses",
         {dropping.port(), refusing.port()},
         false,
         "не удалось соединиться: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SocketAddress> addresses;
        for (std::uint16_t port : c.ports)
            addresses.push_back(loopback(port));
        PollWaiter waiter;
        const auto start = Clock::now();
        std::string reason;
        try {
            // The connection itself is dropped at once; only whether this throws, and when,
            // matters.
            SocketTransport::connect(addresses, waiter, start + 1000ms);
        } catch (const TransportError& e) {
            reason = e.what();
        }
        const auto spent = Clock::now() - start;
        EXPECT_EQ(reason.empty(), c.connects) << reason;
        // With an empty expected reason this compares two empty strings, so for the connecting
        // cases the check above decides.
        EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason);
        // One limit for all the addresses.
        EXPECT_LT(spent, 1500ms);
        // A lone address may use all 1000 ms. With two, a dropping first address must leave time
        // for the second, so no lower bound holds there.
        if (c.ports.size() == 1) {
            EXPECT_GE(spent, 1000ms);
        }
    }
}

TEST(SocketTransport, AResolvedNameIsEveryAddressInOrder) {
    const std::vector<SocketAddress> literal = resolveHost("127.0.0.1", 8080);
    ASSERT_EQ(literal.size(), 1u);
    const auto* in = reinterpret_cast<const sockaddr_in*>(&literal[0].address);
    EXPECT_EQ(in->sin_family, AF_INET);
    EXPECT_EQ(ntohs(in->sin_port), 8080);
    EXPECT_EQ(ntohl(in->sin_addr.s_addr), INADDR_LOOPBACK);
    try {
        // The .invalid domain is reserved and never resolves.
        resolveHost("no-such-gateway.invalid", 80);
        ADD_FAILURE() << "resolved";
    } catch (const TransportError& e) {
        // rfind from position 0 tests for a prefix, leaving the resolver's own wording after it
        // open.
        EXPECT_EQ(
            std::string(e.what()).rfind("не удалось найти адрес «no-such-gateway.invalid»", 0), 0u);
    }
}

TEST(ReadWithin, WaitsOnlyWhenNothingIsPending) {
    test::MemoryTransport link;
    char buffer[8];
    EXPECT_EQ(readWithin(link, buffer, sizeof buffer, Clock::now() + 1s).status,
              ReadStatus::TimedOut);
    // The empty link cost one wait; the same count at the end proves that neither later read
    // waited.
    EXPECT_EQ(link.readableWaits(), 1);
    link.arrive("abc");
    // Ended with the bytes still unread: the data must come out first, and Closed only after it.
    link.end();
    const ReadOutcome got = readWithin(link, buffer, sizeof buffer, Clock::now() - 1s);
    ASSERT_EQ(got.status, ReadStatus::Data);  // there already: read past the deadline too
    EXPECT_EQ(std::string(buffer, got.size), "abc");
    EXPECT_EQ(readWithin(link, buffer, sizeof buffer, Clock::now()).status, ReadStatus::Closed);
    EXPECT_EQ(link.readableWaits(), 1);
}

}  // namespace
}  // namespace textrel
