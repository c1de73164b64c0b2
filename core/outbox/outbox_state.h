#pragma once

// What the outbox holds: each queued message, its recipients and parts, and
// the state of each part to each recipient; the events that change it, one
// journal line each; and the rules that say which part may go next.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/send/operators.h"

namespace textrel {

// Milliseconds since the epoch, as the journal keeps its times.
using OutboxTime = std::int64_t;
OutboxTime outboxTime(std::chrono::system_clock::time_point when);
std::chrono::system_clock::time_point systemTime(OutboxTime when);

enum class PartState {
    Queued,                // waiting to go
    Posting,               // written before the request's first byte: the gateway may have it
    Delivered,             // the gateway took it, and it is recorded in the history
    DeliveredNotRecorded,  // taken, but not recorded (or the recording did not finish)
    NotSent,               // nothing reached the gateway, or the gateway said it did not send
    Unknown,               // the request went, and no verdict came
    Dropped,               // the user gave it up; listed no more
};

// How a not-sent part failed.
enum class NotSentKind {
    Unreached,  // nothing reached the gateway: retried by itself, with backoff
    Refused,    // the gateway answered, and did not send it: not retried by itself
};

// The word a state is listed and kept by: "queued", "posting", ...
std::string_view stateWord(PartState state);
std::optional<PartState> stateOfWord(std::string_view word);

struct OutboxRecipient {
    GatewayKind gateway;
    std::string code;    // an operator whose code is chosen: "555" and the like; else empty
    std::string number;  // the six digits
    std::string name;    // the contact's, UTF-8; empty for a number given as such

    bool operator==(const OutboxRecipient&) const = default;
};

struct OutboxMessage {
    std::uint64_t id = 0;
    OutboxTime queued = 0;
    // Each part's text as typed (UTF-8), its numbering included.
    std::vector<std::string> texts;
    std::vector<OutboxRecipient> recipients;
};

// One part of a message to one recipient: what has a state.
struct OutboxPart {
    std::uint64_t id = 0;
    std::uint64_t message = 0;
    std::size_t recipient = 0;  // in the message's recipients
    std::size_t part = 0;       // in its texts, from 0
    PartState state = PartState::Queued;
    NotSentKind kind = NotSentKind::Unreached;
    int tries = 0;  // failed tries that reached nothing, since queued or sent again
    // Not sent and unreached: when it is tried again; none when it waits for the user.
    std::optional<OutboxTime> retryAt;
    OutboxTime changed = 0;  // when it came to its state
    std::string reason;      // not sent, unknown, not recorded: why
    // Delivered, and a runner is recording it in the history now.
    bool recording = false;
};

// One change, as one line of the journal.
struct OutboxEvent {
    enum class Kind { Header, Queue, State };
    Kind kind = Kind::State;
    OutboxTime at = 0;
    // Header, a compacted journal's first line: what the messages left out
    // leave behind.
    std::uint64_t nextMessage = 0;
    std::uint64_t nextPart = 0;
    std::map<std::string, OutboxTime> lastPosts;  // by the operator's key
    // Queue: the message, its parts numbered from `firstPart` on, recipient
    // by recipient, each recipient's parts in order.
    OutboxMessage message;
    std::uint64_t firstPart = 0;
    // State: the part and what it comes to.
    std::uint64_t part = 0;
    PartState state = PartState::Queued;
    NotSentKind notSent = NotSentKind::Unreached;
    int tries = 0;
    std::optional<OutboxTime> retryAt;
    std::string reason;
    bool recording = false;

    static OutboxEvent queue(OutboxMessage message, std::uint64_t firstPart, OutboxTime at);
    // The part come to `state`, its other fields as they are in `part`.
    static OutboxEvent change(const OutboxPart& part, PartState state, OutboxTime at);
};

// A journal that does not hold together: an event for a part it lacks, a
// state it does not know. The outbox is then left alone.
class OutboxCorrupt : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutboxState {
public:
    // Applies one event; throws OutboxCorrupt for one that does not fit.
    void apply(const OutboxEvent& event);

    const std::map<std::uint64_t, OutboxMessage>& messages() const { return m_messages; }
    // Every part, dropped ones too, by id (the order they were queued in).
    const std::map<std::uint64_t, OutboxPart>& parts() const { return m_parts; }
    const OutboxPart* part(std::uint64_t id) const;
    const OutboxMessage& messageOf(const OutboxPart& part) const;
    const OutboxRecipient& recipientOf(const OutboxPart& part) const;
    const std::string& textOf(const OutboxPart& part) const;

    std::uint64_t nextMessage() const { return m_nextMessage; }
    std::uint64_t nextPart() const { return m_nextPart; }
    // When a part last began to go to the gateway.
    std::optional<OutboxTime> lastPost(GatewayKind gateway) const;

    // What may go and when: a queued part whose earlier parts to its
    // recipient are delivered or dropped goes now; a part not sent for want
    // of a connection, at its retry time. Others wait for the user, or for
    // the part before them.
    std::optional<OutboxTime> dueAt(const OutboxPart& part) const;
    // Whether every part before it to its recipient is done with.
    bool earlierPartsDone(const OutboxPart& part) const;

    // The events that make this state again, for a compaction: a header, then
    // every message whole but those done with: all of whose parts are
    // delivered or dropped (none being recorded now) for kKeptFinished.
    std::vector<OutboxEvent> snapshot(OutboxTime at) const;

private:
    std::map<std::uint64_t, OutboxMessage> m_messages;
    std::map<std::uint64_t, OutboxPart> m_parts;
    std::uint64_t m_nextMessage = 1;
    std::uint64_t m_nextPart = 1;
    std::map<std::string, OutboxTime, std::less<>> m_lastPosts;  // by the operator's key
};

// Whether the part's state is final: delivered (recorded or not) or dropped.
bool finished(PartState state);

// How long a message done with is still listed, and kept by a compaction.
inline constexpr std::chrono::hours kKeptFinished{24};

}  // namespace textrel
