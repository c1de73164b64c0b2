#pragma once

// The runner that sends what the outbox holds, one part at a time: it takes
// the runner lock for each post, writes the part as posting before the
// request's first byte, and its verdict after, and records a delivered part
// in the history as one send is. The caller gives it the poster, the pause
// its waits go through and the clock, and hears of each change through a
// small interface, so that a window can drive it as textrel-send does.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/files/history_file.h"
#include "core/net/http_client.h"
#include "core/outbox/outbox_file.h"
#include "core/outbox/outbox_state.h"
#include "core/send/gateway.h"
#include "core/settings/gateway_settings.h"
#include "core/system/pause.h"
#include "core/system/wall_clock.h"
#include "core/text/translate.h"

namespace textrel {

// What became of one part's post.
struct PartReply {
    Delivery delivery = Delivery::Failed;
    bool requestSent = false;  // its first byte went out: the gateway may have the part
    bool answered = false;     // a status line came back, the gateway's (or proxy's) word
    std::string reason;
};

// Carries one part's post to its gateway.
class PartPoster {
public:
    virtual ~PartPoster() = default;
    // `beforeRequest` runs once, just before the request's first byte goes
    // out; when it throws, nothing goes, and the post ends Failed without
    // the request sent.
    virtual PartReply post(const SendRequest& request,
                           const std::function<void()>& beforeRequest) = 0;
};

// Posts with the HTTP client, as ClientPoster does: a setting error, or a
// gateway left at the build's placeholder, ends the post NotPosted before
// anything goes out.
class ClientPartPoster final : public PartPoster {
public:
    // `alsoBeforeRequest` runs first at that moment (textrel-send holds its
    // signals from there on).
    ClientPartPoster(HttpClient& client, GatewaySettings settings,
                     std::function<void()> alsoBeforeRequest = {});
    PartReply post(const SendRequest& request, const std::function<void()>& beforeRequest) override;

private:
    HttpClient& m_client;
    GatewaySettings m_settings;
    std::function<void()> m_alsoBeforeRequest;
};

struct OutboxTiming {
    // The waits before a part that reached nothing goes again; after the
    // last, it waits for the user.
    std::vector<std::chrono::seconds> backoff = {std::chrono::seconds(30), std::chrono::minutes(2),
                                                 std::chrono::minutes(10)};
    // The least time between two posts to each gateway, by its row's place;
    // kDefaultGatewayDelay for a gateway past them.
    std::vector<std::chrono::milliseconds> delays = {};
    // How long a runner waits for another to finish its post.
    std::chrono::milliseconds runnerLockWait = std::chrono::minutes(5);

    // The settings' pause of every row's gateway.
    static OutboxTiming of(const GatewaySettings& settings);
};

// What the runner tells as it goes.
class OutboxProgress {
public:
    virtual ~OutboxProgress() = default;
    // The part has come to a new state; `state` is the outbox after it.
    virtual void partChanged(const OutboxState& state, const OutboxPart& part) {
        (void)state;
        (void)part;
    }
    // Asked before each part and after each wait: true ends the run there.
    virtual bool stopping() { return false; }
};

struct OutboxRun {
    std::vector<std::uint64_t> messages;  // only these messages' parts; every part when empty
    bool waitForRetries = false;          // wait out the backoff of parts that reached nothing
};

struct OutboxRunEnd {
    enum class How {
        Done,          // nothing more may go now (or, waiting, at all without the user)
        Stopped,       // the progress asked to stop
        SettingWrong,  // a gateway setting stopped a post before it went
        FileRefused,   // the history is another user's (DataPlace): nothing more went
    };
    How how = How::Done;
    std::string reason;
    OutboxState state;  // as the run left it
};

class OutboxRunner {
public:
    // The pause must be the one the outbox file waits for its locks through.
    OutboxRunner(OutboxFile& outbox, PartPoster& poster, HistoryFile& history, Pause& pause,
                 WallClock clock, OutboxTiming timing);

    // Posts every part that may go, in order, until none may go now; with
    // waitForRetries it waits for the retries and the parts behind them.
    // A gateway's delay is always waited out. Throws FileError when the
    // outbox cannot be read or written, OutboxCorrupt.
    OutboxRunEnd run(const OutboxRun& what, OutboxProgress* progress = nullptr);

private:
    struct Choice;
    Choice choose(const OutboxState& state, const OutboxRun& what, OutboxTime now) const;
    // Posts the part and writes its verdict; false when it was changed
    // meanwhile by the user and nothing went. `state` and `part` are read
    // before the first change, which may read the outbox anew.
    bool post(const OutboxState& state, const OutboxPart& part, OutboxRunEnd& end,
              OutboxProgress* progress);
    void write(const OutboxPart& part, PartState state, OutboxProgress* progress);
    std::chrono::milliseconds delayOf(GatewayKind gateway) const;
    OutboxTime now() const;

    OutboxFile& m_outbox;
    PartPoster& m_poster;
    HistoryFile& m_history;
    Pause& m_pause;
    WallClock m_clock;
    OutboxTiming m_timing;
};

// The outbox as it is, what a runner that no longer runs left under way
// settled first (a part posting made unknown, one being recorded delivered
// and not recorded), when no runner holds the lock now: for the listings and
// the user's commands.
OutboxState settledOutbox(OutboxFile& outbox, const WallClock& clock);

// The reason an unknown part left by a runner that ended gets.
// Both are marked for the catalogue and written in the user's language.
inline constexpr std::string_view kRunnerEndedReason =
    N_("программа завершилась, не дождавшись ответа шлюза");
// And a delivered part that it had not recorded yet.
inline constexpr std::string_view kRecordingCutReason =
    N_("программа завершилась, не записав часть в историю");

}  // namespace textrel
