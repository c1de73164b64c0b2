#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/net/transport.h"

namespace textrel::test {

// A Transport in memory, for testing a layer without a socket. What the
// layer above writes is kept and handed to `peer`, whose reply can be read at
// once; nothing else ever arrives, so a wait for bytes that are not there
// times out at once.
class MemoryTransport final : public Transport {
public:
    // The far end: given the bytes just written, what it sends back.
    using Peer = std::function<std::string(std::string_view written)>;

    explicit MemoryTransport(Peer peer = {}) : m_peer(std::move(peer)) {}

    // Bytes from the far end, and its close.
    void arrive(std::string_view bytes) { m_incoming.append(bytes); }
    void end() { m_ended = true; }

    const std::string& written() const { return m_written; }
    int readableWaits() const { return m_readableWaits; }
    // Every read returns at most this many bytes, as a socket may.
    void setReadLimit(std::size_t limit) { m_readLimit = limit; }

    void writeAll(std::string_view bytes, Deadline) override {
        m_written.append(bytes);
        if (m_peer)
            arrive(m_peer(bytes));
    }
    ReadOutcome readSome(char* buffer, std::size_t size) override {
        if (m_incoming.empty())
            return ReadOutcome::only(m_ended ? ReadStatus::Closed : ReadStatus::Nothing);
        const std::size_t n = std::min({size, m_incoming.size(), m_readLimit});
        m_incoming.copy(buffer, n);
        m_incoming.erase(0, n);
        return ReadOutcome::data(n);
    }
    bool pending() const override { return !m_incoming.empty() || m_ended; }
    WaitResult wait(SocketEvent event, Deadline) override {
        if (event == SocketEvent::Writable)
            return WaitResult::Ready;
        ++m_readableWaits;
        return pending() ? WaitResult::Ready : WaitResult::TimedOut;
    }

private:
    Peer m_peer;
    std::string m_written;
    std::string m_incoming;
    bool m_ended = false;
    int m_readableWaits = 0;
    std::size_t m_readLimit = static_cast<std::size_t>(-1);
};

}  // namespace textrel::test
