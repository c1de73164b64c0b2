// The CONNECT tunnel as a layer over a transport in memory: what it asks the
// proxy, how it reads the proxy's head, and what it makes of bytes the proxy
// sends of its own once it has said yes.
#include "core/net/proxy_tunnel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/expected_request.h"
#include "tests/support/memory_transport.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::MemoryTransport;

const std::string kYes = "HTTP/1.1 200 Connection established\r\n\r\n";
// The first bytes of a TLS alert record.
const std::string kTlsRecord = std::string("\x15\x03\x03\x00\x02\x02\x28", 7);

TEST(ProxyTunnel, AHeadInPiecesAfterAnInterimOneOpensTheTunnel) {
    auto memory = std::make_unique<MemoryTransport>(
        [](std::string_view) { return "HTTP/1.1 100 Continue\r\n\r\n" + kYes; });
    memory->setReadLimit(3);
    MemoryTransport& link = *memory;
    TunnelAnswer answer =
        openTunnel(std::move(memory), "::1", 8443, "Basic dTpw", Clock::now() + 1s);
    ASSERT_TRUE(answer.open);
    ASSERT_NE(answer.tunnel, nullptr);
    EXPECT_EQ(answer.head.status, 200);
    EXPECT_EQ(link.written(), test::expectedConnect("[::1]:8443", "dTpw"));
}

TEST(ProxyTunnel, AProxyThatSaysNothingInTimeFails) {
    try {
        openTunnel(std::make_unique<MemoryTransport>(), "gw.example", 443, "", Clock::now() + 1s);
        ADD_FAILURE() << "the tunnel opened";
    } catch (const TransportError& e) {
        EXPECT_STREQ(e.what(), "прокси не ответил на запрос туннеля вовремя");
    }
}

// Once the proxy has said yes, the gateway speaks only after the client's
// first bytes, and only TLS: anything else is the proxy's doing, and is told
// as the proxy's, not as a gateway that does not speak TLS.
TEST(ProxyTunnel, WhatComesThroughAfterTheProxysYes) {
    const std::string kEarly = "прокси прислал данные до начала защищённого соединения";
    struct Case {
        const char* what;
        std::string withHead;     // in the same piece as the proxy's head
        std::string beforeWrite;  // arrives before the client writes through
        std::string reply;        // the far end's answer to the client's first bytes
        bool endsBefore;          // the proxy closes before the client writes
        std::string openFault;    // openTunnel throws this
        std::string writeFault;   // the first write throws this
        ReadStatus read;          // then the first read
        std::string readFault;
    };
    const Case cases[] = {
        {"bytes with the head", "stray", "", "", false, kEarly, "", ReadStatus::Data, ""},
        {"bytes before the first write", "", "<html>", "", false, "", kEarly, ReadStatus::Data, ""},
        {"an HTTP answer to the first write", "", "", "HTTP/1.1 400 Bad Request\r\n\r\n", false, "",
         "", ReadStatus::Broken,
         "прокси прислал после согласия на туннель данные не по TLS (или сервер за ним отвечает "
         "по обычному HTTP)"},
        {"a TLS record: the gateway's, passed on", "", "", kTlsRecord, false, "", "",
         ReadStatus::Data, ""},
        {"a close before the first write", "", "", "", true, "", "", ReadStatus::Closed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int writes = 0;
        auto memory = std::make_unique<MemoryTransport>(
            [&](std::string_view) { return ++writes == 1 ? kYes + c.withHead : c.reply; });
        MemoryTransport& link = *memory;
        std::unique_ptr<Transport> tunnel;
        try {
            tunnel = openTunnel(std::move(memory), "gw.example", 443, "", Clock::now() + 1s).tunnel;
        } catch (const TransportError& e) {
            EXPECT_EQ(e.what(), c.openFault);
            continue;
        }
        ASSERT_TRUE(c.openFault.empty());
        ASSERT_NE(tunnel, nullptr);
        link.arrive(c.beforeWrite);
        if (c.endsBefore)
            link.end();
        try {
            tunnel->writeAll("hello", Clock::now() + 1s);
            EXPECT_TRUE(c.writeFault.empty());
        } catch (const TransportError& e) {
            EXPECT_EQ(e.what(), c.writeFault);
            continue;
        }
        char buffer[64];
        const ReadOutcome got = tunnel->readSome(buffer, sizeof buffer);
        EXPECT_EQ(got.status, c.read);
        EXPECT_EQ(got.error, c.readFault);
        if (got.status == ReadStatus::Data) {
            EXPECT_EQ(std::string(buffer, got.size), c.reply);
        }
    }
}

}  // namespace
}  // namespace textrel
