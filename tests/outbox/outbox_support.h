#pragma once

// What the outbox's tests share: a message to queue, and the journal's lines.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/outbox/outbox_file.h"
#include "core/outbox/outbox_state.h"
#include "tests/support/file_support.h"

namespace textrel::test {

inline OutboxRecipient fonexRecipient(std::string number, std::string name = {}) {
    return {GatewayKind::Fonex, {}, std::move(number), std::move(name)};
}

inline OutboxRecipient megacomRecipient(std::string code, std::string number) {
    return {GatewayKind::Megacom, std::move(code), std::move(number), {}};
}

// Queues the texts to the recipients; returns the message's id.
inline std::uint64_t queueMessage(OutboxFile& outbox, std::vector<std::string> texts,
                                  std::vector<OutboxRecipient> recipients, OutboxTime at = 0) {
    std::uint64_t id = 0;
    outbox.change([&](const OutboxState& state) {
        OutboxMessage message;
        id = message.id = state.nextMessage();
        message.queued = at;
        message.texts = texts;
        message.recipients = recipients;
        return std::vector{OutboxEvent::queue(message, state.nextPart(), at)};
    });
    return id;
}

// The part come to a state, written as a runner writes it.
inline void setState(OutboxFile& outbox, std::uint64_t part, PartState state, OutboxTime at = 0) {
    outbox.change([&](const OutboxState& now) {
        return std::vector{OutboxEvent::change(*now.part(part), state, at)};
    });
}

inline std::size_t lineCount(const std::filesystem::path& file) {
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) {
        return 0;
    }
    const std::string text = readBytes(file);
    std::size_t lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

// Each part's state word, in id order, "delivered queued ...".
inline std::string states(const OutboxState& state) {
    std::string words;
    for (const auto& [id, part] : state.parts()) {
        words += (words.empty() ? "" : " ") + std::string(stateWord(part.state));
    }
    return words;
}

}  // namespace textrel::test
