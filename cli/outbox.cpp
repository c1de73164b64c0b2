// outbox: the queue of send listed, run from a timer, and its parts sent
// again or dropped; and the runner and part lines that send shares.

#include "cli/outbox.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "cli/formats.h"
#include "core/contacts/phone_number.h"
#include "core/files/data_place.h"
#include "core/files/history_file.h"
#include "core/net/http_client.h"
#include "core/send/send_outcome.h"
#include "core/text/shown_text.h"
#include "core/text/translate.h"

namespace textrel::cli {
namespace {

// The options of the forms that send.
constexpr unsigned kRunOptions = kDirOption | kProxyOption | kVerboseOption;

// Shown as what was expected when resend or drop gets no part numbers, and when the word after
// outbox is none of the known forms.
constexpr std::string_view kSynopsis =
    "outbox [--format text|csv|json] | outbox run | outbox resend ID… | outbox drop ID…";

// Hears the runner: which parts it changed, and whether a signal asks it to stop.
class Progress final : public OutboxProgress {
public:
    // Keeps only a reference, so the SignalHold must outlive this object; runOutboxFor gets it
    // from its caller and holds the Progress as a local.
    explicit Progress(const SignalHold& signals) : m_signals(signals) {}

    // Parts are listed in the order of their first change, each once: changes to 7, 8 and 7 again
    // leave 7, 8. Without the search, reportParts would print a line for the same part twice.
    void partChanged(const OutboxState&, const OutboxPart& part) override {
        if (std::find(changed.begin(), changed.end(), part.id) == changed.end()) {
            changed.push_back(part.id);
        }
    }
    bool stopping() override { return m_signals.count() > 0; }

    // Public because runOutboxFor moves it into its report once the run is over.
    std::vector<std::uint64_t> changed;

private:
    const SignalHold& m_signals;
};

// TimeOfDay serves the retry time in a part's line, DateAndTime the text list, Iso the csv and
// json lists.
enum class Shown { TimeOfDay, DateAndTime, Iso };

// The local time: "14:05:07", "2024-05-01 14:05:07", or ISO 8601 with the
// offset, "2024-05-01T14:05:07+06:00".
std::string localText(OutboxTime when, Shown shown) {
    // OutboxTime counts milliseconds and time_t seconds; the division drops the fraction, so
    // 1714550707999 becomes 1714550707.
    const std::time_t seconds = static_cast<std::time_t>(when / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // The longest form, the ISO one, takes 24 characters before its colon is added, so 64 bytes
    // leave room to spare. If a text did not fit, strftime would return 0 and the result would be
    // an empty string.
    char text[64];
    std::size_t size = 0;
    switch (shown) {
        case Shown::TimeOfDay:
            size = std::strftime(text, sizeof text, "%H:%M:%S", &local);
            break;
        case Shown::DateAndTime:
            size = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
            break;
        case Shown::Iso:
            size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
            break;
    }
    std::string out(text, size);
    // strftime's %z writes the offset without a colon, as "+0600"; putting one before the last two
    // characters gives "+06:00". The size check keeps size() - 2 from wrapping around when
    // strftime wrote nothing.
    if (shown == Shown::Iso && out.size() > 2) {
        out.insert(out.size() - 2, ":");
    }
    return out;
}

std::string isoTime(OutboxTime when) {
    return localText(when, Shown::Iso);
}

// Builds a Recipient from the outbox's own record so that recipientText can write the number as it
// does elsewhere. The name follows in brackets, escaped, and is left out together with its
// brackets when empty.
std::string recipientShown(const OutboxRecipient& to) {
    Recipient recipient;
    recipient.sendable = true;
    recipient.gateway = to.gateway;
    recipient.code = to.code;
    recipient.number = to.number;
    std::string text = recipientText(recipient);
    if (!to.name.empty()) {
        text += " (" + escapedText(to.name) + ")";
    }
    return text;
}

// part.part counts from zero and the text for people from one: part 0 of a message with three
// texts is "1/3".
std::string partNumber(const OutboxState& state, const OutboxPart& part) {
    return std::to_string(part.part + 1) + "/" + std::to_string(state.messageOf(part).texts.size());
}

std::string rowLine(SendOutcome outcome, std::string_view reason) {
    return outcomeLine(outcomeView(outcome), reason);
}

// What became of the part, as its line says it.
std::string partText(const OutboxState& state, const OutboxPart& part) {
    const std::string id = std::to_string(part.id);
    switch (part.state) {
        case PartState::Queued:
            // The number shown is part.part without the usual + 1, which names the part just
            // before this one: the part shown as 3/3 has part.part 2 and is said to wait for part
            // 2.
            if (!state.earlierPartsDone(part)) {
                return fill(_("в очереди, ждёт части %1 перед собой"), {std::to_string(part.part)});
            }
            return _("в очереди");
        case PartState::Posting:
            return _("отправляется");
        case PartState::Delivered:
            return std::string(outcomeView(SendOutcome::Delivered).windowText);
        case PartState::DeliveredNotRecorded:
            return rowLine(SendOutcome::DeliveredNotRecorded, part.reason);
        case PartState::NotSent:
            // Tested before retryAt, so a refused part is described as one that needs a resend
            // whatever its retry time holds.
            if (part.kind == NotSentKind::Refused) {
                // A page that says it did not send gives no reason; any other refusal has one.
                // TRANSLATORS: %1 is the outcome's line, %2 the part's number.
                return fill(_("%1; шлюз отказал, сама часть не повторится: textrel-send outbox "
                              "resend %2"),
                            {part.reason.empty() ? rowLine(SendOutcome::NotSent, {})
                                                 : rowLine(SendOutcome::NotDelivered, part.reason),
                             id});
            }
            if (part.retryAt) {
                // TRANSLATORS: %2 is the time of the retry.
                return fill(_("%1; повтор в %2"), {rowLine(SendOutcome::NotDelivered, part.reason),
                                                   localText(*part.retryAt, Shown::TimeOfDay)});
            }
            // Neither refused nor given a retry time: the part stays in the outbox, and the line
            // names the command that queues it again.
            return fill(_("%1; повторов больше не будет: textrel-send outbox resend %2"),
                        {rowLine(SendOutcome::NotDelivered, part.reason), id});
        // Worded apart from NotSent because the part may have reached the recipient: a resend can
        // deliver it twice, and the user has to know that before choosing it.
        case PartState::Unknown:
            // TRANSLATORS: %1 is why, %2 the part's number.
            return fill(_("Неизвестно, отправлена ли часть (%1); сама она не повторится: "
                          "textrel-send outbox resend %2 отправит её снова, и получатель может "
                          "получить её дважды"),
                        {escapedText(part.reason), id});
        case PartState::Dropped:
            return _("убрана из очереди");
    }
    // Each case above returns, so this is reached only by a value that has no case here.
    return {};
}

// Gives "12 RECIPIENT 1/3: what became of it"; with verbose the state's word goes in before the
// colon, as in "12 RECIPIENT 1/3 delivered: ...", for scripts that should not depend on the
// translated text.
std::string partLine(const OutboxState& state, const OutboxPart& part, bool verbose) {
    std::string line = std::to_string(part.id) + " " + recipientShown(state.recipientOf(part)) +
                       " " + partNumber(state, part);
    if (verbose) {
        line += " ";
        line += stateWord(part.state);
    }
    return line + ": " + partText(state, part) + "\n";
}

std::vector<std::uint64_t> partIds(const Invocation& invocation) {
    std::vector<std::uint64_t> ids;
    // Starts at 1 because arguments[0] is the form's own name, resend or drop.
    for (std::size_t k = 1; k < invocation.arguments.size(); ++k) {
        const std::string& text = invocation.arguments[k];
        // Eighteen digits always fit in 64 bits, so stoull below cannot throw out_of_range.
        // Allowing digits alone matters too: stoull would accept leading spaces and a sign, and
        // would turn "-1" into a huge number.
        if (text.empty() || text.size() > 18 ||
            text.find_first_not_of("0123456789") != std::string::npos) {
            throw InputError(fill(_("неверный номер части «%1»"), {text}),
                             _("номера частей выводит textrel-send outbox"));
        }
        const std::uint64_t id = std::stoull(text);
        // Compares the numbers and not their texts, so "7 8 007" gives 7, 8. A part named twice
        // would otherwise get two events in one change.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    }
    // A malformed number has already thrown, so the list is empty only when nothing followed the
    // form's name.
    if (ids.empty()) {
        throw InputError(_("не указаны номера частей"), fill(_("ожидается: %1"), {kSynopsis}));
    }
    return ids;
}

// The part a command names, refused when the outbox has it no more.
const OutboxPart& queuedPart(const OutboxState& state, std::uint64_t id) {
    // A dropped part can still be in the state, and is treated as if it were gone. Parts in other
    // states pass, delivered ones included, so resend and drop check the state themselves. The
    // reference returned points into `state` and must not outlive it.
    const OutboxPart* part = state.part(id);
    if (part == nullptr || part->state == PartState::Dropped) {
        throw InputError(fill(_("в очереди нет части %1"), {std::to_string(id)}),
                         _("номера частей выводит textrel-send outbox"));
    }
    return *part;
}

// Refuses an option that this form of outbox does not take.
void expectOptions(const Invocation& invocation, unsigned allowed, std::string_view form) {
    // Both values are bit masks, and ~allowed leaves the bits this form does not take: --proxy
    // given to drop, which allows only kDirOption, is refused. main checks the options for outbox
    // as a whole; this narrows them to one form.
    if ((invocation.given & ~allowed) != 0) {
        throw InputError(form.empty()
                             ? std::string(_("неизвестный параметр для команды outbox"))
                             : fill(_("неизвестный параметр для команды outbox %1"), {form}),
                         _("textrel-send --help перечисляет параметры команд"));
    }
}

// Writes its own leading comma, so it cannot be used for an object's first member. The key goes
// out unescaped and has to be a plain literal; an empty text becomes null, not "".
void appendOptionalJson(std::string& out, std::string_view key, const std::string& text) {
    out += ", \"";
    out += key;
    out += "\": ";
    if (text.empty()) {
        out += "null";
    } else {
        appendJsonText(out, text);
    }
}

// Gathers the whole list in one string and prints it once at the end, so an error thrown while
// reading the outbox leaves no half-written csv or json behind.
int list(const Invocation& invocation) {
    expectOptions(invocation, kDirOption | kFormatOption, "");
    const std::string& format = invocation.format;
    if (format != "text" && format != "csv" && format != "json") {
        throw InputError(fill(_("неизвестный формат «%1»"), {format}), _("text, csv или json"));
    }
    OutboxFile outbox = outboxFile(invocation, nullptr);
    const OutboxState state = settledOutbox(outbox, WallClock{});
    std::string out;
    if (format == "csv") {
        // The eleven names must stay in the order in which the loop writes the fields. The header
        // is written for an empty queue too.
        out += "id,message,recipient,name,part,parts,state,time,retry,reason,text\r\n";
    } else if (format == "json") {
        out += "[";
    }
    // Cleared only after a part is written, not after a dropped one is skipped. The json
    // separators and closing bracket depend on it.
    bool first = true;
    for (const auto& [id, part] : state.parts()) {
        if (part.state == PartState::Dropped) {
            continue;
        }
        const OutboxRecipient& to = state.recipientOf(part);
        // Filled by position, so the order has to match Recipient's fields; recipientShown sets
        // the same ones by name.
        Recipient recipient{true, to.gateway, to.code, to.number, {}};
        const std::string number = recipientText(recipient);
        // Empty when no retry is set, which gives an empty csv field and a null in json.
        const std::string retry = part.retryAt ? isoTime(*part.retryAt) : std::string();
        const std::string& text = state.textOf(part);
        const std::string parts = std::to_string(state.messageOf(part).texts.size());
        if (format == "csv") {
            out += std::to_string(id) + "," + std::to_string(part.message) + "," + number + ",";
            // The name, reason and text are free text that may hold commas, quotes or line breaks,
            // so they go through appendCsvText; the other fields are written as they are.
            appendCsvText(out, to.name);
            out += "," + std::to_string(part.part + 1) + "," + parts + ",";
            out += stateWord(part.state);
            out += "," + isoTime(part.changed) + "," + retry + ",";
            appendCsvText(out, part.reason);
            out += ",";
            appendCsvText(out, text);
            out += "\r\n";
        } else if (format == "json") {
            // The comma goes before each object except the first, since JSON allows none after the
            // last.
            out += first ? "\n  {\"id\": " : ",\n  {\"id\": ";
            out += std::to_string(id) + ", \"message\": " + std::to_string(part.message) +
                   ", \"recipient\": \"" + number + "\"";
            appendOptionalJson(out, "name", to.name);
            out += ", \"part\": " + std::to_string(part.part + 1) + ", \"parts\": " + parts +
                   ", \"state\": \"";
            out += stateWord(part.state);
            out += "\", \"time\": \"" + isoTime(part.changed) + "\"";
            appendOptionalJson(out, "retry", retry);
            appendOptionalJson(out, "reason", part.reason);
            out += ", \"text\": ";
            appendJsonText(out, text);
            out += "}";
        } else {
            // Two lines for a part: its number, recipient, state and times on the first, its text
            // indented on the second.
            out +=
                std::to_string(id) + " " + recipientShown(to) + " " + partNumber(state, part) + " ";
            out += stateWord(part.state);
            out += " " + localText(part.changed, Shown::DateAndTime);
            if (part.retryAt) {
                out += ' ';
                out += fill(_("повтор %1"), {localText(*part.retryAt, Shown::DateAndTime)});
            }
            if (!part.reason.empty()) {
                out += ": " + escapedText(part.reason);
            }
            out += "\n  " + escapedText(text) + "\n";
        }
        first = false;
    }
    if (format == "json") {
        // With no part written the output is "[]"; otherwise the bracket closes on a line of its
        // own.
        out += first ? "]\n" : "\n]\n";
    }
    return printOut(out);
}

// The settings a run posts by; their error is the run's to tell, when it
// comes to a post.
GatewaySettings settingsForRun() {
    return loadGatewayHosts();
}

int run(const Invocation& invocation) {
    expectOptions(invocation, kRunOptions, "run");
    expectArguments(invocation, 1, "outbox run");
    SignalHold signals;
    const RunReport report = runOutboxFor(invocation, signals, settingsForRun(), {});
    // Reports only what this run changed, so a run that found nothing to do prints no part lines.
    return reportParts(invocation, report, report.changed);
}

// Queues all the named parts in one change, then runs the outbox for their messages and reports.
// The signals are declared before the outbox because the outbox is given a pointer to them.
int resend(const Invocation& invocation) {
    expectOptions(invocation, kRunOptions, "resend");
    const std::vector<std::uint64_t> ids = partIds(invocation);
    SignalHold signals;
    OutboxFile outbox = outboxFile(invocation, &signals);
    const WallClock clock;
    settledOutbox(outbox, clock);
    std::vector<std::uint64_t> messages;
    std::vector<std::uint64_t> unknown;
    // The events are returned only after every part has passed its checks. If 5 may be resent but
    // 6 is already delivered, the exception for 6 leaves 5 as it was too.
    outbox.change([&](const OutboxState& state) {
        std::vector<OutboxEvent> events;
        for (const std::uint64_t id : ids) {
            const OutboxPart& part = queuedPart(state, id);
            if (part.state != PartState::NotSent && part.state != PartState::Unknown) {
                // TRANSLATORS: the reason's %1 is the part's state, "delivered".
                throw InputError(fill(_("часть %1 не ждёт повтора"), {std::to_string(id)}),
                                 fill(_("она %1; снова отправляются части not-sent и unknown"),
                                      {stateWord(part.state)}));
            }
            if (part.state == PartState::Unknown) {
                unknown.push_back(id);
            }
            // Two named parts of one message give that message once, because the run below is
            // given messages and not parts.
            if (std::find(messages.begin(), messages.end(), part.message) == messages.end()) {
                messages.push_back(part.message);
            }
            // A copy, since the state is const here. Clearing the tries, the retry time and the
            // reason lets the part start afresh, without the limits or the explanation of its
            // earlier failure.
            OutboxPart again = part;
            again.tries = 0;
            again.retryAt.reset();
            again.reason.clear();
            events.push_back(
                OutboxEvent::change(again, PartState::Queued, outboxTime(clock.now())));
        }
        return events;
    });
    // Said only after the change went through, so a refused resend gives no warning of a second
    // copy.
    for (const std::uint64_t id : unknown) {
        complainLine(fill(_("часть %1 отправляется снова, хотя могла и дойти: получатель может "
                            "получить её дважды"),
                          {std::to_string(id)}));
    }
    RunReport report = runOutboxFor(invocation, signals, settingsForRun(), {messages, false});
    // The named parts come first, in the order given, even if a stopped run never reached them;
    // then the others that changed. Resending 5 when the run changes 5 and 6 shows 5, 6.
    std::vector<std::uint64_t> shown = ids;
    for (const std::uint64_t id : report.changed) {
        if (std::find(shown.begin(), shown.end(), id) == shown.end()) {
            shown.push_back(id);
        }
    }
    return reportParts(invocation, report, shown);
}

// Sends nothing, so it holds no signals and takes only --dir. As in resend, one refused part
// throws before the events are returned, and none of those named is dropped.
int drop(const Invocation& invocation) {
    expectOptions(invocation, kDirOption, "drop");
    const std::vector<std::uint64_t> ids = partIds(invocation);
    OutboxFile outbox = outboxFile(invocation, nullptr);
    const WallClock clock;
    settledOutbox(outbox, clock);
    outbox.change([&](const OutboxState& state) {
        std::vector<OutboxEvent> events;
        for (const std::uint64_t id : ids) {
            const OutboxPart& part = queuedPart(state, id);
            // A request for this part may be under way, and its outcome still has to be recorded.
            if (part.state == PartState::Posting) {
                throw InputError(fill(_("часть %1 отправляется сейчас"), {std::to_string(id)}),
                                 _("её можно будет убрать, когда придёт ответ шлюза"));
            }
            if (finished(part.state)) {
                throw InputError(fill(_("часть %1 уже отправлена"), {std::to_string(id)}),
                                 std::string(stateWord(part.state)));
            }
            // From here on list skips the part and queuedPart refuses its number.
            events.push_back(
                OutboxEvent::change(part, PartState::Dropped, outboxTime(clock.now())));
        }
        return events;
    });
    return kSucceeded;
}

}  // namespace

// Callers that hold signals pass them as `pause`; list and drop pass null.
OutboxFile outboxFile(const Invocation& invocation, Pause* pause) {
    return OutboxFile(outboxBeside(invocation.paths.history), kOutboxLockWait, pause);
}

// The order of the locals matters: the poster uses the client, and the runner uses the outbox, the
// poster and the history, so each is built after what it refers to and destroyed before it.
RunReport runOutboxFor(const Invocation& invocation, SignalHold& signals,
                       const GatewaySettings& settings, const OutboxRun& what) {
    HttpClient client;
    // Set before the poster and the runner exist, so a proxy record that cannot be used throws
    // before anything is posted.
    if (invocation.useProxy) {
        useProxy(client, invocation.paths.proxy, invocation.verbose);
    }
    ClientPartPoster poster(client, settings, [&signals] { signals.hold(); });
    HistoryFile history(invocation.paths.history, kHistoryLockWait, &signals);
    OutboxFile outbox = outboxFile(invocation, &signals);
    OutboxRunner runner(outbox, poster, history, signals, WallClock{}, OutboxTiming::of(settings));
    Progress progress(signals);
    RunReport report;
    report.end = runner.run(what, &progress);
    // The runner is done with progress by now, so its list can be moved out.
    report.changed = std::move(progress.changed);
    return report;
}

int reportParts(const Invocation& invocation, const RunReport& report,
                const std::vector<std::uint64_t>& parts) {
    const OutboxState& state = report.end.state;
    std::string out;
    bool notDelivered = false;
    bool notRecorded = false;
    for (const std::uint64_t id : parts) {
        const OutboxPart* part = state.part(id);
        if (part == nullptr) {
            continue;  // forgotten by a compaction once delivered
        }
        out += partLine(state, *part, invocation.verbose);
        // Anything not finished counts, whether queued, refused or unknown; one such part is
        // enough to rule out status 0.
        notDelivered = notDelivered || !finished(part->state);
        notRecorded = notRecorded || part->state == PartState::DeliveredNotRecorded;
    }
    // Kept rather than returned at once: the run's end still has to be told, and a setting or file
    // that stopped the run takes precedence over a failed print.
    int status = printOut(out);
    switch (report.end.how) {
        case OutboxRunEnd::How::SettingWrong:
            complainLine(outcomeLine(outcomeView(SendOutcome::SettingWrong), report.end.reason));
            return kSettingWrong;
        case OutboxRunEnd::How::FileRefused:
            complainLine(outcomeLine(outcomeView(SendOutcome::FileRefused), report.end.reason));
            return kSettingWrong;
        case OutboxRunEnd::How::Stopped:
            // The text depends on whether the signal held anything back. Either way the status is
            // then settled below as for a finished run, so a signal that came after the last
            // delivery can still end in 0.
            if (notDelivered) {
                complainLine(
                    _("остановлено сигналом: часть, что уже ушла, дошла до конца; остальные ждут "
                      "в очереди (textrel-send outbox run отправит их, outbox drop ID уберёт)"));
            } else if (!notRecorded) {
                // Whoever sent the signal may think it stopped the message.
                complainLine(_(kPastStoppingText));
            }
            break;
        case OutboxRunEnd::How::Done:
            break;
    }
    // A failed print outranks the parts' own statuses, as the caller may not have seen their
    // lines.
    if (status != kSucceeded) {
        return status;
    }
    // Tested before notRecorded: with one part unsent and another delivered but not recorded, the
    // status is kNotDelivered.
    if (notDelivered) {
        complainLine(_("не все части отправлены: textrel-send outbox показывает очередь"));
        return kNotDelivered;
    }
    if (notRecorded) {
        complainLine(_("части отправлены, но не все записаны в историю; не отправляйте их снова"));
        return kNotRecorded;
    }
    return kSucceeded;
}

int runOutbox(const Invocation& invocation) {
    const std::vector<std::string>& arguments = invocation.arguments;
    try {
        if (arguments.empty()) {
            return list(invocation);
        }
        if (arguments[0] == "run") {
            return run(invocation);
        }
        if (arguments[0] == "resend") {
            return resend(invocation);
        }
        if (arguments[0] == "drop") {
            return drop(invocation);
        }
    } catch (const UntrustedFileError&) {
        throw;  // status 4, as every command's
    } catch (const FileError& error) {
        // Ends the command here with status 1, while an InputError passes through to main.
        complain(error.what());
        return kNotDelivered;
    }
    // arguments[0] exists here, because an empty list of arguments has already returned through
    // list.
    throw InputError(fill(_("неизвестная команда «outbox %1»"), {arguments[0]}),
                     fill(_("ожидается: %1"), {kSynopsis}));
}

}  // namespace textrel::cli
