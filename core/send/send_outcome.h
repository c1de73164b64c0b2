#pragma once

// How a send ends, and how each program shows it: one table that both the
// window (its boxes) and textrel-send (its stderr line and exit status) read,
// so that every fixed text stands here once.

#include <string_view>

#include "core/send/gateway.h"
#include "core/settings/proxy_settings.h"
#include "core/text/translate.h"

namespace textrel {

enum class SendOutcome {
    InputRefused,          // a number or message that cannot go (missing, too long); not posted
    SettingWrong,          // a gateway address or the proxy is set wrong; not posted
    Delivered,             // the gateway took the message, and it is recorded
    NotDelivered,          // no connection, or an answer that fails the post; not recorded
    NotSent,               // the gateway answered that it did not send the message
    DeliveredNotRecorded,  // taken, but the history could not be written or had no room
    FileRefused,           // the history or its lock is another user's (DataPlace); not posted
};

// textrel-send's exit statuses, which scripts rely on.
enum ExitStatus : int {
    kSucceeded = 0,     // delivered and recorded; or listed, previewed
    kNotDelivered = 1,  // not delivered, or a file could not be read or written
    kUsageError = 2,    // a wrong command line or input; nothing was sent
    kNotRecorded = 3,   // delivered, but not recorded in the history
    kSettingWrong = 4,  // a setting is wrong (proxy.ini, a gateway address), or a data file is
                        // another user's; nothing was sent
};

// What the window does at the end of a send.
enum class WindowShows {
    Nothing,
    FixedText,  // a box with `text`; the reason, when there is one, beside it
    Reason,     // the standard error box with the reason as its text
};

// What textrel-send says on stderr: nothing, `text` with the reason in
// brackets, or `text` followed by the reason.
enum class LineShows { NoLine, TextAndBracketedReason, TextThenReason };

struct OutcomeView {
    WindowShows window = WindowShows::Nothing;
    std::string_view windowText;  // FixedText: the box's text, in the user's language
    bool keepsMessage = false;    // the message field keeps its text
    ExitStatus status = kSucceeded;
    LineShows line = LineShows::NoLine;
    std::string_view lineText;
    std::string_view keyword;  // textrel-send --verbose: "outcome: <keyword>"
    // The reason is a settings line, its every byte of a setting already
    // shown escaped: escaped again, a "\u00A0" would read "\\u00A0".
    bool reasonShown = false;
};

// The outcome's row, as the gateway's window shows it: the rows are the same
// for every gateway but for the window of one whose row asks for silence
// (Operator::silentDelivery), which says nothing of a delivered message.
OutcomeView outcomeView(GatewayKind gateway, SendOutcome outcome);
// The row as every gateway has it: for what is told before any gateway is
// chosen, and by textrel-send, which has no windows.
OutcomeView outcomeView(SendOutcome outcome);

// The reason as both shells show it: escaped, unless the row says it is.
std::string shownReason(const OutcomeView& view, std::string_view reason);

// The one line textrel-send prints on stderr for the outcome, without the
// program's name; empty for none. The reason is shown by shownReason().
std::string outcomeLine(const OutcomeView& view, std::string_view reason);

// textrel-send's line for a message delivered and recorded although a signal
// came after its request had gone out: too late to stop it, so the user is
// told that it went.
// Shown through _(), as kReadErrorText.
inline constexpr std::string_view kPastStoppingText =
    N_("Cообщение отправлено! и записано в историю; остановить его было уже нельзя");

// A data file that cannot be read.
inline constexpr std::string_view kReadErrorText = N_("Ошибка при чтении данных");

// The proxy file, as the main window's label and box and textrel-send's
// --proxy tell it: the label's text, and the box's (empty for none).
struct ProxyFileView {
    std::string_view label;
    std::string_view text;
};
ProxyFileView proxyFileView(ProxyFileRead::Status status);

}  // namespace textrel
