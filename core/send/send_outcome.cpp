#include "core/send/send_outcome.h"

#include <array>
#include <string>

#include "core/text/shown_text.h"
#include "core/text/translate.h"

namespace textrel {
namespace {

constexpr std::string_view kInputText =
    N_("Одно из полей незаполнено. Заполните их, и повторите попытку ");
// TRANSLATORS: the first letter is a Latin C, as the program has always shown it.
constexpr std::string_view kSentText = N_("Cообщение отправлено!");
constexpr std::string_view kNetworkText = N_("Прошла сетевая ошибка, проверьте соединение");
constexpr std::string_view kNotSentText = N_("Сообщение не отправлено!");
// Starts as a delivery does and says not to send again, so that nobody
// delivers the message twice.
constexpr std::string_view kNotRecordedText =
    N_("Cообщение отправлено!, но не записано в историю; не отправляйте его снова:");

using enum SendOutcome;
using enum WindowShows;
using enum LineShows;

struct Row {
    SendOutcome outcome;
    OutcomeView view;
};

// One row per outcome, in the enum's order. A message that went is told so
// before anything else, also when it was not recorded, so that nobody sends
// it again; its field is emptied as after any delivery. Only a wrong setting
// keeps the message: nothing went, and the user sends again once it is mended;
// so does a data file that is another user's, whose text names it and says
// what to do, shown escaped as any path.
constexpr std::array<Row, 7> kRows = {{
    {InputRefused,
     {FixedText, kInputText, false, kUsageError, TextAndBracketedReason, kInputText,
      "input-refused"}},
    {SettingWrong, {Reason, {}, true, kSettingWrong, TextThenReason, {}, "setting-wrong", true}},
    {Delivered, {FixedText, kSentText, false, kSucceeded, NoLine, {}, "delivered"}},
    {NotDelivered,
     {FixedText, kNetworkText, false, kNotDelivered, TextAndBracketedReason, kNetworkText,
      "not-delivered"}},
    {NotSent,
     {FixedText, kNotSentText, false, kNotDelivered, TextAndBracketedReason, kNotSentText,
      "not-sent"}},
    {DeliveredNotRecorded,
     {FixedText, kNotRecordedText, false, kNotRecorded, TextThenReason, kNotRecordedText,
      "delivered-not-recorded"}},
    {FileRefused, {Reason, {}, true, kSettingWrong, TextThenReason, {}, "file-refused"}},
}};

constexpr bool inEnumOrder() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<std::size_t>(kRows[i].outcome) != i) {
            return false;
        }
    }
    return kRows.size() == static_cast<std::size_t>(FileRefused) + 1;
}
static_assert(inEnumOrder(), "one row for each outcome, in the enum's order");

}  // namespace

OutcomeView outcomeView(SendOutcome outcome) {
    OutcomeView view = kRows.at(static_cast<std::size_t>(outcome)).view;
    view.windowText = _(view.windowText);
    view.lineText = _(view.lineText);
    return view;
}

OutcomeView outcomeView(GatewayKind gateway, SendOutcome outcome) {
    OutcomeView view = outcomeView(outcome);
    // An operator's one difference, by its row: the window records a
    // delivered message without a word.
    if (gateway.row().silentDelivery && outcome == Delivered) {
        view.window = Nothing;
        view.windowText = {};
    }
    return view;
}

std::string shownReason(const OutcomeView& view, std::string_view reason) {
    return view.reasonShown ? std::string(reason) : escapedText(reason);
}

std::string outcomeLine(const OutcomeView& view, std::string_view reason) {
    const std::string shown = shownReason(view, reason);
    const std::string_view text = view.lineText;
    std::string line;
    switch (view.line) {
        case LineShows::NoLine:
            return {};
        case LineShows::TextAndBracketedReason:
            line = text;
            if (!shown.empty()) {
                // The input text ends in a space of its own.
                if (!line.empty() && !line.ends_with(' ')) {
                    line += ' ';
                }
                line += '(' + shown + ')';
            }
            return line;
        case LineShows::TextThenReason:
            line = text;
            if (!line.empty() && !shown.empty()) {
                line += ' ';
            }
            return line + shown;
    }
    return line;
}

ProxyFileView proxyFileView(ProxyFileRead::Status status) {
    using Status = ProxyFileRead::Status;
    switch (status) {
        case Status::Missing:
            return {_("Прокси не существуют"), {}};
        case Status::Unreadable:
            return {_("Прокси существуют"), _(kReadErrorText)};
        case Status::Invalid:
            return {_("Прокси существуют"), _("Проверьте правильность данных прокси")};
        case Status::Ready:
            break;
    }
    return {_("Прокси существуют"), {}};
}

}  // namespace textrel
