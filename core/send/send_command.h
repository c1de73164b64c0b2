#pragma once

#include <string>

#include "core/files/history_file.h"
#include "core/send/gateway.h"
#include "core/send/send_input.h"
#include "core/send/send_outcome.h"
#include "core/settings/gateway_settings.h"
#include "core/system/wall_clock.h"

namespace textrel {

// What became of one post, as the send reads it.
struct PostReply {
    Delivery delivery = Delivery::Failed;
    std::string reason;  // why it was not delivered or not posted
};

// Carries one send's post to its gateway. The windows keep their events
// flowing meanwhile; the command-line program just waits.
class GatewayPoster {
public:
    virtual ~GatewayPoster() = default;
    virtual PostReply post(const SendRequest& request) = 0;
};

// Posts with the HTTP client to the gateways' addresses. A setting error
// (a gateway address set wrong) stops every post before anything goes out.
class ClientPoster final : public GatewayPoster {
public:
    ClientPoster(HttpClient& client, GatewayHosts hosts, std::string settingError = {});
    // The hosts as the settings give them: their error, and a gateway left
    // at the build's placeholder, stop a send before anything goes out.
    ClientPoster(HttpClient& client, GatewaySettings settings);
    PostReply post(const SendRequest& request) override;

private:
    HttpClient& m_client;
    GatewaySettings m_settings;
};

struct SendResult {
    SendOutcome outcome = SendOutcome::InputRefused;
    // Which input is wrong, why the message was not delivered, which setting
    // is wrong, or why it was not recorded; empty otherwise.
    std::string reason;
};

// The send command of every gateway: validate, post, read the answer by the
// gateway's rule, and record a delivered message in the history under its
// operator's prefix.
class SendCommand {
public:
    SendCommand(GatewayPoster& poster, HistoryFile& history, WallClock clock = {})
        : m_poster(poster), m_history(history), m_clock(std::move(clock)) {}

    // A delivered message is recorded before this returns, so that nothing
    // the caller shows afterwards can cost the record.
    SendResult run(const SendInput& input);

private:
    SendResult record(const std::string& prefix, const SendInput& input);

    GatewayPoster& m_poster;
    HistoryFile& m_history;
    WallClock m_clock;
};

}  // namespace textrel
