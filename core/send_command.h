#pragma once

#include <functional>
#include <string>

#include "core/gateway.h"
#include "core/history_file.h"
#include "core/wall_clock.h"

namespace textrel {

// Carries one send's post to its gateway. The windows keep their events
// flowing meanwhile; the command-line program just waits.
class GatewayPoster {
public:
    virtual ~GatewayPoster() = default;
    virtual Delivery post(const SendRequest& request) = 0;
};

// Posts through an HTTP client to the configured hosts.
class ClientPoster final : public GatewayPoster {
public:
    ClientPoster(HttpClient& client, GatewayHosts hosts)
        : m_client(client), m_hosts(std::move(hosts)) {}
    Delivery post(const SendRequest& request) override {
        return SubmitGatewayForm(m_client, m_hosts, request).delivery;
    }

private:
    HttpClient& m_client;
    GatewayHosts m_hosts;
};

// What the user typed for one send, as Windows-1251 text.
struct SendInput {
    GatewayKind gateway = GatewayKind::Fonex;
    std::string number;
    // As recorded: line breaks as CR LF, a character without a Windows-1251
    // form as "?".
    std::string message;
    // As posted: the same, with such characters left out, since the
    // transliteration has nothing for them.
    std::string wireMessage;
    // MEGACOM: the chosen code's position ("0" when the box names none, empty
    // before the first choice) and the code the box shows.
    std::string codeNumber;
    std::string codeText;
};

inline constexpr std::size_t kMessageLimit = 120;  // a line break counting two
inline constexpr std::size_t kNumberLength = 6;

enum class SendOutcome {
    InputMissing,      // nothing was posted
    Delivered,         // FONEX: posted and recorded
    NetworkError,      // not delivered, nothing recorded
    NotSent,           // MEGACOM: the gateway answered that it did not send it
    RecordedSilently,  // MEGACOM: delivered and recorded
    RecordingFailed,   // delivered, but the history could not be written
};

struct SendResult {
    SendOutcome outcome = SendOutcome::InputMissing;
    // InputMissing: which input is wrong; RecordingFailed: the file error's text.
    std::string error;
};

// The send commands of both gateways: validate, post, read the answer by the
// gateway's rule, and record a delivered message in the history.
class SendCommand {
public:
    SendCommand(GatewayPoster& poster, HistoryFile& history, WallClock clock = {})
        : m_poster(poster), m_history(history), m_clock(std::move(clock)) {}

    // `beforeRecording` runs once FONEX has taken the message, before it is
    // recorded: the window tells the user there, and records once the box is
    // closed.
    SendResult run(const SendInput& input, const std::function<void()>& beforeRecording = {});

private:
    SendResult record(const std::string& prefix, const SendInput& input, SendOutcome recorded);

    GatewayPoster& m_poster;
    HistoryFile& m_history;
    WallClock m_clock;
};

// The history prefix of a FONEX send, and of a MEGACOM one for the code shown.
inline constexpr const char* kFonexPrefix = "0543";
std::string megacomPrefix(const std::string& codeText);

}  // namespace textrel
