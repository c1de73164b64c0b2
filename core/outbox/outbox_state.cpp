/*
 * Rebuilds the outbox by replaying events: apply() folds each one into maps of messages, parts and
 * last post times, and the queries read only those maps. A Queue event creates a message's parts
 * and State events then overwrite them, so a part's Queue event must come before its State events.
 * snapshot() goes the other way, turning the maps back into a shorter run of events that apply()
 * accepts.
 */
#include "core/outbox/outbox_state.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text/translate.h"

namespace textrel {
namespace {

// Read in both directions, so each state needs one row with a word of its own. A state without a
// row would be written as "unknown" and read back as Unknown.
constexpr std::array<std::pair<PartState, std::string_view>, 7> kWords = {{
    {PartState::Queued, "queued"},
    {PartState::Posting, "posting"},
    {PartState::Delivered, "delivered"},
    {PartState::DeliveredNotRecorded, "delivered-not-recorded"},
    {PartState::NotSent, "not-sent"},
    {PartState::Unknown, "unknown"},
    {PartState::Dropped, "dropped"},
}};

// Times only move forward here, so an older event applied late cannot shorten the pause counted
// from the last post.
void keepLatest(std::map<std::string, OutboxTime, std::less<>>& kept, std::string_view gateway,
                OutboxTime time) {
    const auto found = kept.find(gateway);
    if (found == kept.end()) {
        kept.emplace(gateway, time);
    } else if (found->second < time) {
        found->second = time;
    }
}

}  // namespace

// Anything finer than a millisecond is cut off, so a time taken through systemTime() and back may
// differ slightly from the original.
OutboxTime outboxTime(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

std::chrono::system_clock::time_point systemTime(OutboxTime when) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::milliseconds(when)));
}

std::string_view stateWord(PartState state) {
    for (const auto& [each, word] : kWords) {
        if (each == state) {
            return word;
        }
    }
    return "unknown";
}

std::optional<PartState> stateOfWord(std::string_view word) {
    for (const auto& [state, each] : kWords) {
        if (each == word) {
            return state;
        }
    }
    return std::nullopt;
}

// NotSent and Unknown are not final: such a part holds back the later parts to its recipient.
bool finished(PartState state) {
    return state == PartState::Delivered || state == PartState::DeliveredNotRecorded ||
           state == PartState::Dropped;
}

OutboxEvent OutboxEvent::queue(OutboxMessage message, std::uint64_t firstPart, OutboxTime at) {
    OutboxEvent event;
    event.kind = Kind::Queue;
    event.at = at;
    event.message = std::move(message);
    event.firstPart = firstPart;
    return event;
}

// The new state comes from the argument and part.state is ignored. Tries, retry time and reason
// are copied as they stand, so the caller sets them in the part first.
OutboxEvent OutboxEvent::change(const OutboxPart& part, PartState state, OutboxTime at) {
    OutboxEvent event;
    event.kind = Kind::State;
    event.at = at;
    event.part = part.id;
    event.state = state;
    event.notSent = part.kind;
    event.tries = part.tries;
    event.retryAt = part.retryAt;
    event.reason = part.reason;
    // Only a delivered part not yet recorded is being recorded.
    event.recording = part.recording && state == PartState::DeliveredNotRecorded;
    return event;
}

// Both throws come before their event has changed anything, so a refused event leaves the state as
// it was.
void OutboxState::apply(const OutboxEvent& event) {
    switch (event.kind) {
        case OutboxEvent::Kind::Header:
            m_nextMessage = std::max(m_nextMessage, event.nextMessage);
            m_nextPart = std::max(m_nextPart, event.nextPart);
            for (const auto& [gateway, time] : event.lastPosts) {
                keepLatest(m_lastPosts, gateway, time);
            }
            return;
        case OutboxEvent::Kind::Queue: {
            const OutboxMessage& message = event.message;
            const std::size_t count = message.texts.size() * message.recipients.size();
            // The two bounds are equal only when no part has an id in the new range. With parts 5
            // to 8 present, a first part of 7 and a count of 2 give part 7 and the end, so the
            // event is refused; a first part of 9 gives the end twice and passes.
            if (count == 0 || m_messages.contains(message.id) ||
                m_parts.lower_bound(event.firstPart) !=
                    m_parts.lower_bound(event.firstPart + count)) {
                throw OutboxCorrupt(
                    fill(_("сообщение %1 поставлено в очередь дважды или без частей"),
                         {std::to_string(message.id)}));
            }
            std::uint64_t id = event.firstPart;
            // With first part 10, two recipients and three texts, the first recipient gets ids 10
            // to 12 and the second 13 to 15. earlierPartsDone() counts back through this
            // numbering.
            for (std::size_t r = 0; r < message.recipients.size(); ++r) {
                for (std::size_t k = 0; k < message.texts.size(); ++k, ++id) {
                    OutboxPart part;
                    part.id = id;
                    part.message = message.id;
                    part.recipient = r;
                    part.part = k;
                    part.changed = event.at;
                    m_parts.emplace(id, std::move(part));
                }
            }
            // The maximum keeps a header's higher counters when the older messages after it are
            // replayed, so ids of messages left out are not given again.
            m_nextMessage = std::max(m_nextMessage, message.id + 1);
            m_nextPart = std::max(m_nextPart, event.firstPart + count);
            m_messages.emplace(message.id, message);
            return;
        }
        case OutboxEvent::Kind::State: {
            const auto found = m_parts.find(event.part);
            if (found == m_parts.end()) {
                throw OutboxCorrupt(fill(_("нет части %1"), {std::to_string(event.part)}));
            }
            OutboxPart& part = found->second;
            // Every field is replaced, not merged: an event without a retry time or reason clears
            // the old one.
            part.state = event.state;
            part.kind = event.notSent;
            part.tries = event.tries;
            part.retryAt = event.retryAt;
            part.reason = event.reason;
            part.recording = event.recording && event.state == PartState::DeliveredNotRecorded;
            part.changed = event.at;
            // The pause between posts counts from the start of a post; the verdict that follows
            // does not move it.
            if (event.state == PartState::Posting) {
                keepLatest(m_lastPosts, recipientOf(part).gateway.row().key, event.at);
            }
            return;
        }
    }
}

const OutboxPart* OutboxState::part(std::uint64_t id) const {
    const auto found = m_parts.find(id);
    return found == m_parts.end() ? nullptr : &found->second;
}

const OutboxMessage& OutboxState::messageOf(const OutboxPart& part) const {
    return m_messages.at(part.message);
}

const OutboxRecipient& OutboxState::recipientOf(const OutboxPart& part) const {
    return messageOf(part).recipients.at(part.recipient);
}

const std::string& OutboxState::textOf(const OutboxPart& part) const {
    return messageOf(part).texts.at(part.part);
}

std::optional<OutboxTime> OutboxState::lastPost(GatewayKind gateway) const {
    const auto found = m_lastPosts.find(gateway.row().key);
    return found == m_lastPosts.end() ? std::nullopt : std::optional(found->second);
}

// For the third part (index 2) with id 12 this looks at 11, then 10. A first part has nothing
// before it and passes at once.
bool OutboxState::earlierPartsDone(const OutboxPart& part) const {
    // A recipient's parts have consecutive ids.
    for (std::size_t back = 1; back <= part.part; ++back) {
        const OutboxPart* earlier = this->part(part.id - back);
        if (earlier == nullptr || !finished(earlier->state)) {
            return false;
        }
    }
    return true;
}

// A time returned may still lie ahead, so the caller compares it with its clock. A refused part,
// or one without a retry time, gives none.
std::optional<OutboxTime> OutboxState::dueAt(const OutboxPart& part) const {
    const bool waits =
        part.state == PartState::Queued ||
        (part.state == PartState::NotSent && part.kind == NotSentKind::Unreached && part.retryAt);
    if (!waits || !earlierPartsDone(part)) {
        return std::nullopt;
    }
    return part.state == PartState::Queued ? part.changed : *part.retryAt;
}

std::vector<OutboxEvent> OutboxState::snapshot(OutboxTime at) const {
    std::vector<OutboxEvent> events;
    OutboxEvent header;
    header.kind = OutboxEvent::Kind::Header;
    header.at = at;
    header.nextMessage = m_nextMessage;
    header.nextPart = m_nextPart;
    // Copied as a range because the two maps have different comparators and cannot be assigned to
    // each other.
    header.lastPosts.insert(m_lastPosts.begin(), m_lastPosts.end());
    events.push_back(std::move(header));
    std::map<std::uint64_t, std::vector<const OutboxPart*>> byMessage;
    for (const auto& [id, part] : m_parts) {
        byMessage[part.message].push_back(&part);
    }
    const OutboxTime keptSince =
        at - std::chrono::duration_cast<std::chrono::milliseconds>(kKeptFinished).count();
    for (const auto& [id, parts] : byMessage) {
        // One unfinished, recording or recent part keeps the whole message, since a Queue event
        // recreates all its parts. The comparison is strict: a part changed exactly 24 hours ago
        // is still kept.
        if (std::all_of(parts.begin(), parts.end(), [keptSince](const OutboxPart* part) {
                return finished(part->state) && !part->recording && part->changed < keptSince;
            })) {
            continue;
        }
        const OutboxMessage& message = m_messages.at(id);
        // Parts were gathered in id order, so the front one has the message's first id.
        events.push_back(OutboxEvent::queue(message, parts.front()->id, message.queued));
        for (const OutboxPart* part : parts) {
            // Replaying the Queue event already yields a queued part changed at the queueing time,
            // so only parts that differ need a State event. It carries the part's own change time,
            // which keeps its age across compactions.
            if (part->state != PartState::Queued || part->changed != message.queued) {
                events.push_back(OutboxEvent::change(*part, part->state, part->changed));
            }
        }
    }
    return events;
}

}  // namespace textrel
