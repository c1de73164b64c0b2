/*
 * Sends an outbox's parts one at a time and writes each step to the journal, so that a later run
 * can pick up after one that was killed. Each round takes the runner lock, settles what an ended
 * runner left under way, then posts the first part that may go, or releases the lock and sleeps
 * until one may. The poster calls back just before the request leaves, and only then does the part
 * become posting. A state returned by the outbox file's change is good only until its next change,
 * so whatever must outlive one is copied.
 */
#include "core/outbox/outbox_runner.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

#include "core/files/data_place.h"
#include "core/send/operators.h"
#include "core/send/send_command.h"
#include "core/send/send_input.h"
#include "core/system/local_time.h"
#include "core/text/cp1251.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

// A part the user dropped or sent again after the runner chose it.
struct Withdrawn {};

// Stands as the reason only while the recording runs: success clears it, a failure replaces it,
// and settleLeftovers replaces it when the run ended in between.
constexpr std::string_view kRecordingReason = N_("запись в историю не завершена");

// What a runner that ended left under way: a part posting is unknown, one
// being recorded delivered and not recorded.
std::vector<OutboxEvent> settleLeftovers(const OutboxState& state, OutboxTime at) {
    std::vector<OutboxEvent> events;
    for (const auto& [id, part] : state.parts()) {
        if (part.state == PartState::Posting) {
            OutboxPart unknown = part;
            unknown.reason = std::string(_(kRunnerEndedReason));
            events.push_back(OutboxEvent::change(unknown, PartState::Unknown, at));
        } else if (part.recording) {
            OutboxPart cut = part;
            cut.recording = false;
            cut.reason = std::string(_(kRecordingCutReason));
            events.push_back(OutboxEvent::change(cut, PartState::DeliveredNotRecorded, at));
        }
    }
    return events;
}

// Must match the two cases of settleLeftovers: settledOutbox returns early when this finds
// nothing, and a case missing here would stay unsettled there.
bool leftover(const OutboxPart& part) {
    return part.state == PartState::Posting || part.recording;
}

}  // namespace

ClientPartPoster::ClientPartPoster(HttpClient& client, GatewaySettings settings,
                                   std::function<void()> alsoBeforeRequest)
    : m_client(client),
      m_settings(std::move(settings)),
      m_alsoBeforeRequest(std::move(alsoBeforeRequest)) {}

// Settings that cannot post are answered with NotPosted before the callback is installed, so
// beforeRequest is not called for them and the part's journal entry is untouched.
PartReply ClientPartPoster::post(const SendRequest& request,
                                 const std::function<void()>& beforeRequest) {
    PartReply reply;
    if (!m_settings.error.empty()) {
        reply.delivery = Delivery::NotPosted;
        reply.reason = m_settings.error;
        return reply;
    }
    if (const std::string_view unset = m_settings.unsetOf(request.gateway.index());
        !unset.empty()) {
        reply.delivery = Delivery::NotPosted;
        reply.reason = std::string(unset);
        return reply;
    }
    // The order matters: a throw from either callback leaves requestSent false, and the runner
    // relies on that flag to tell a part that may be retried from one whose fate is unknown.
    m_client.setBeforeRequest([this, &beforeRequest, &reply] {
        if (m_alsoBeforeRequest) {
            m_alsoBeforeRequest();
        }
        beforeRequest();
        reply.requestSent = true;
    });
    GatewayReply answer = submitGatewayForm(m_client, m_settings.hosts, request);
    // The callback refers to this call's reply and beforeRequest, so it must not stay in the
    // client, which outlives them.
    m_client.setBeforeRequest({});
    reply.delivery = answer.delivery;
    reply.answered = answer.answered;
    reply.reason = std::move(answer.result.reason);
    return reply;
}

OutboxTiming OutboxTiming::of(const GatewaySettings& settings) {
    OutboxTiming timing;
    // The defaults are dropped first so that position k holds the delay of the gateway with index
    // k, as delayOf looks it up.
    timing.delays.clear();
    for (std::size_t gateway = 0; gateway < operators().size(); ++gateway) {
        timing.delays.emplace_back(settings.delayOf(gateway));
    }
    return timing;
}

struct OutboxRunner::Choice {
    // Points into the state given to choose, so it is good only until the outbox's next change.
    const OutboxPart* part = nullptr;  // goes now
    std::optional<OutboxTime> wakeAt;  // else: when one may go
};

OutboxRunner::OutboxRunner(OutboxFile& outbox, PartPoster& poster, HistoryFile& history,
                           Pause& pause, WallClock clock, OutboxTiming timing)
    : m_outbox(outbox),
      m_poster(poster),
      m_history(history),
      m_pause(pause),
      m_clock(std::move(clock)),
      m_timing(std::move(timing)) {}

OutboxTime OutboxRunner::now() const {
    return outboxTime(m_clock.now());
}

std::chrono::milliseconds OutboxRunner::delayOf(GatewayKind gateway) const {
    const std::size_t k = gateway.index();
    return k < m_timing.delays.size() ? m_timing.delays[k] : kDefaultGatewayDelay;
}

OutboxRunner::Choice OutboxRunner::choose(const OutboxState& state, const OutboxRun& what,
                                          OutboxTime now) const {
    Choice choice;
    for (const auto& [id, part] : state.parts()) {
        if (!what.messages.empty() && std::find(what.messages.begin(), what.messages.end(),
                                                part.message) == what.messages.end()) {
            continue;
        }
        const std::optional<OutboxTime> due = state.dueAt(part);
        // A part without a due time is skipped. One being retried that is not due yet counts only
        // when the run waits for retries; otherwise it would keep the run from ending.
        if (!due || (part.state != PartState::Queued && !what.waitForRetries && *due > now)) {
            continue;
        }
        const GatewayKind gateway = state.recipientOf(part).gateway;
        // A queued part is due now, whatever the clock said when it was queued.
        OutboxTime start = part.state == PartState::Queued ? now : *due;
        if (const std::optional<OutboxTime> last = state.lastPost(gateway)) {
            // A clock put back does not hold the gateway for longer than its delay.
            start = std::max(start, std::min(*last, now) + delayOf(gateway).count());
        }
        if (start <= now) {
            choice.part = &part;
            return choice;
        }
        if (!choice.wakeAt || start < *choice.wakeAt) {
            choice.wakeAt = start;
        }
    }
    return choice;
}

OutboxRunEnd OutboxRunner::run(const OutboxRun& what, OutboxProgress* progress) {
    OutboxRunEnd end;
    end.state = m_outbox.read();
    if (end.state.parts().empty()) {
        return end;  // nothing to send, and no lock made for it
    }
    for (;;) {
        if (progress != nullptr && progress->stopping()) {
            end.how = OutboxRunEnd::How::Stopped;
            end.state = m_outbox.read();
            return end;
        }
        // Taken anew each round and released at its end, so another runner may step in between
        // parts; the state is therefore brought up to date and chosen from afresh every time.
        FileDescriptor runnerLock = m_outbox.lockRunner(m_timing.runnerLockWait);
        // Under the runner lock, a part still posting is one whose runner ended.
        std::vector<std::uint64_t> settled;
        const OutboxState& state = m_outbox.change([&](const OutboxState& before) {
            std::vector<OutboxEvent> events = settleLeftovers(before, now());
            for (const OutboxEvent& event : events) {
                // Only the ids are kept, because progress is to be told with the state after the
                // change, once the events are in the journal.
                settled.push_back(event.part);
            }
            return events;
        });
        if (progress != nullptr) {
            for (const std::uint64_t id : settled) {
                progress->partChanged(state, *state.part(id));
            }
        }
        const OutboxTime at = now();
        const Choice choice = choose(state, what, at);
        if (choice.part != nullptr) {
            const bool went = post(state, *choice.part, end, progress);
            // A false return means the part was withdrawn, and the next round simply chooses
            // again. A true one ends the run only if post set end.how to a reason to stop.
            if (went && end.how != OutboxRunEnd::How::Done) {
                end.state = m_outbox.read();
                return end;
            }
            continue;
        }
        // Released before the sleep, so that a long wait for a retry does not shut out other
        // runners or settledOutbox.
        runnerLock.close();
        if (!choice.wakeAt) {
            end.state = state;
            return end;
        }
        // The wait is measured on the steady clock, so a change of the wall clock does not stretch
        // it. Waking too early does no harm: the next round works out the time again.
        m_pause.pauseUntil(std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(*choice.wakeAt - at));
    }
}

void OutboxRunner::write(const OutboxPart& part, PartState state, OutboxProgress* progress) {
    const OutboxState& after = m_outbox.change(
        [&](const OutboxState&) { return std::vector{OutboxEvent::change(part, state, now())}; });
    if (progress != nullptr) {
        progress->partChanged(after, *after.part(part.id));
    }
}

// Returns false only when the part was withdrawn before its request. When the whole run must stop,
// it returns true with the cause in end.
bool OutboxRunner::post(const OutboxState& state, const OutboxPart& chosen, OutboxRunEnd& end,
                        OutboxProgress* progress) {
    // Copied: the state is the outbox file's, which the changes below may read anew.
    const OutboxRecipient to = state.recipientOf(chosen);
    const std::string text = state.textOf(chosen);
    // A history the part could not be recorded in by the rule stops the run
    // before the part goes, as it stops one send.
    try {
        m_history.requireTrusted();
    } catch (const UntrustedFileError& refused) {
        end.how = OutboxRunEnd::How::FileRefused;
        end.reason = refused.what();
        return true;
    }
    SendRequest request;
    request.gateway = to.gateway;
    request.number = utf8ToCp1251(to.number);
    request.message = wireText(text);
    if (to.gateway.row().codeChosen) {
        request.codeNumber = codeNumber(to.gateway, to.code);
    }
    // A form with the time sends the hour and minutes of the part's post.
    request.timeText = timeText(m_clock.nowTime());

    // The working copy: beforeRequest replaces it with the journal's version once the part is
    // posting, and the later writes build on that.
    OutboxPart part = chosen;
    bool posted = false;
    std::exception_ptr failure;
    const auto beforeRequest = [&] {
        if (posted) {
            return;  // the same request again, to a proxy that asked for credentials
        }
        try {
            const OutboxState& after = m_outbox.change([&](const OutboxState& now) {
                const OutboxPart* current = now.part(part.id);
                // Compared under the journal's lock, since the user may have changed the part
                // after it was chosen. The throw makes change write nothing and keeps the request
                // from going.
                if (current == nullptr || current->state != part.state ||
                    current->changed != part.changed) {
                    throw Withdrawn{};
                }
                part.reason.clear();
                return std::vector{OutboxEvent::change(part, PartState::Posting, this->now())};
            });
            // Set only after change has returned, when the posting state is already on the disk. A
            // run killed from here on leaves a part that is settled as unknown rather than sent
            // twice.
            posted = true;
            part = *after.part(part.id);
            if (progress != nullptr) {
                progress->partChanged(after, part);
            }
        } catch (...) {
            // Kept aside because the exception passes through the poster, which may turn it into
            // an ordinary reply.
            failure = std::current_exception();
            throw;
        }
    };
    const PartReply reply = m_poster.post(request, beforeRequest);
    if (failure) {
        try {
            // Anything but Withdrawn, such as a journal that could not be written, goes on to the
            // caller of run.
            std::rethrow_exception(failure);
        } catch (const Withdrawn&) {
            return false;
        }
    }
    if (reply.delivery == Delivery::NotPosted) {
        end.how = OutboxRunEnd::How::SettingWrong;
        end.reason = reply.reason;
        return true;
    }
    part.reason = reply.reason;
    switch (reply.delivery) {
        case Delivery::Delivered:
            break;
        case Delivery::NotSent:
            part.kind = NotSentKind::Refused;
            part.retryAt.reset();
            write(part, PartState::NotSent, progress);
            return true;
        case Delivery::Failed:
        case Delivery::NotPosted:
            if (!reply.requestSent) {
                // Nothing reached the gateway: tried again by itself, a few times.
                part.kind = NotSentKind::Unreached;
                ++part.tries;
                const auto tries = static_cast<std::size_t>(part.tries);
                part.retryAt.reset();
                // With three backoff steps, tries 1 to 3 wait backoff[0] to backoff[2]; the fourth
                // failure finds no step and leaves retryAt empty, so no retry is scheduled.
                if (tries <= m_timing.backoff.size()) {
                    part.retryAt =
                        now() + std::chrono::milliseconds(m_timing.backoff[tries - 1]).count();
                }
                write(part, PartState::NotSent, progress);
            } else if (reply.answered) {
                part.kind = NotSentKind::Refused;
                part.retryAt.reset();
                write(part, PartState::NotSent, progress);
            } else {
                // The request left but no answer came, so the gateway may have taken the message;
                // sending again could deliver it twice.
                write(part, PartState::Unknown, progress);
            }
            return true;
    }
    // Said delivered before the recording, so that a run killed meanwhile
    // leaves the part delivered, never unknown, and so never sent again.
    part.reason = std::string(_(kRecordingReason));
    // This flag lets settleLeftovers recognise a recording that was cut short. It is cleared in
    // the copy right after the write, so the next write ends the mark whichever way the recording
    // goes.
    part.recording = true;
    write(part, PartState::DeliveredNotRecorded, progress);
    part.recording = false;
    const std::string prefix = historyPrefix(to.gateway, utf8ToCp1251(to.code));
    try {
        const std::time_t at = m_clock.nowTime();
        if (m_history.Append(prefix, request.number, recordedText(text), dateText(at),
                             timeText(at))) {
            part.reason.clear();
            write(part, PartState::Delivered, progress);
            return true;
        }
        part.reason = _("в истории нет места для этого сообщения");
    } catch (const std::exception& e) {
        part.reason = e.what();
    }
    write(part, PartState::DeliveredNotRecorded, progress);
    return true;
}

// Settles leftovers without running anything. The first read takes no lock and only decides
// whether locking is worthwhile; the events are made from the state that change reads under the
// lock.
OutboxState settledOutbox(OutboxFile& outbox, const WallClock& clock) {
    OutboxState state = outbox.read();
    const auto& parts = state.parts();
    if (std::none_of(parts.begin(), parts.end(),
                     [](const auto& each) { return leftover(each.second); })) {
        return state;  // nothing to settle, and nothing made for it
    }
    FileDescriptor runnerLock;
    try {
        // A zero wait, since a lock that is held already answers the question: its runner is alive
        // and the part is not a leftover.
        runnerLock = outbox.lockRunner(std::chrono::milliseconds(0));
    } catch (const UntrustedFileError&) {
        throw;
    } catch (const FileError& busy) {
        if (busy.code().value() != EWOULDBLOCK) {
            throw;
        }
        return state;  // a runner posts now: its part is posting
    }
    return outbox.change(
        [&clock](const OutboxState& now) { return settleLeftovers(now, outboxTime(clock.now())); });
}

}  // namespace textrel
