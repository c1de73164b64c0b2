#include "core/send/send_outcome.h"

#include <array>
#include <string>

#include "core/text/shown_text.h"

namespace textrel {
namespace {

constexpr std::string_view kInputText =
    "Одно из полей незаполнено. Заполните их, и повторите попытку ";
constexpr std::string_view kSentText = "Cообщение отправлено!";  // the first letter is a Latin C
constexpr std::string_view kNetworkText = "Прошла сетевая ошибка, проверьте соединение";
constexpr std::string_view kNotSentText = "Сообщение не отправлено!";
// Starts as a delivery does, so that nobody sends the message again.
constexpr std::string_view kNotRecordedText = "Cообщение отправлено!, но не записано в историю:";

struct Row {
    GatewayKind gateway;
    SendOutcome outcome;
    OutcomeView view;
};

using enum SendOutcome;
using enum WindowShows;
using enum LineShows;
constexpr GatewayKind F = GatewayKind::Fonex;
constexpr GatewayKind M = GatewayKind::Megacom;

// FONEX tells a delivery in a box before recording it, MEGACOM records it
// without a word; a recording error is FONEX's network box, and MEGACOM's
// standard error box, which leaves the message in its field.
constexpr std::array<Row, 14> kRows = {{
    {F,
     InputRefused,
     {FixedText, kInputText, false, kUsageError, TextAndBracketedReason, kInputText,
      "input-refused"}},
    {M,
     InputRefused,
     {FixedText, kInputText, false, kUsageError, TextAndBracketedReason, kInputText,
      "input-refused"}},
    {F, SettingWrong, {Reason, {}, true, kSettingWrong, TextThenReason, {}, "setting-wrong"}},
    {M, SettingWrong, {Reason, {}, true, kSettingWrong, TextThenReason, {}, "setting-wrong"}},
    {F, Delivered, {Nothing, {}, false, kSucceeded, NoLine, {}, "delivered"}},
    {M, Delivered, {Nothing, {}, false, kSucceeded, NoLine, {}, "delivered"}},
    {F,
     NotDelivered,
     {FixedText, kNetworkText, false, kNotDelivered, TextAndBracketedReason, kNetworkText,
      "not-delivered"}},
    {M,
     NotDelivered,
     {FixedText, kNetworkText, false, kNotDelivered, TextAndBracketedReason, kNetworkText,
      "not-delivered"}},
    {F,
     NotSent,
     {FixedText, kNotSentText, false, kNotDelivered, TextAndBracketedReason, kNotSentText,
      "not-sent"}},
    {M,
     NotSent,
     {FixedText, kNotSentText, false, kNotDelivered, TextAndBracketedReason, kNotSentText,
      "not-sent"}},
    {F,
     DeliveredNotRecorded,
     {FixedText, kNetworkText, false, kNotRecorded, TextThenReason, kNotRecordedText,
      "delivered-not-recorded"}},
    {M,
     DeliveredNotRecorded,
     {Reason, {}, true, kNotRecorded, TextThenReason, kNotRecordedText, "delivered-not-recorded"}},
    {F,
     DeliveredNoRoom,
     {Nothing,
      {},
      false,
      kNotRecorded,
      TextThenReason,
      kNotRecordedText,
      "delivered-not-recorded"}},
    {M,
     DeliveredNoRoom,
     {Nothing,
      {},
      false,
      kNotRecorded,
      TextThenReason,
      kNotRecordedText,
      "delivered-not-recorded"}},
}};

constexpr bool everyPairOnce() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        for (std::size_t j = i + 1; j < kRows.size(); ++j) {
            if (kRows[i].gateway == kRows[j].gateway && kRows[i].outcome == kRows[j].outcome) {
                return false;
            }
        }
    }
    return kRows.size() == 2 * (static_cast<std::size_t>(DeliveredNoRoom) + 1);
}
static_assert(everyPairOnce(), "one row for each gateway and outcome");

}  // namespace

const OutcomeView& outcomeView(GatewayKind gateway, SendOutcome outcome) {
    for (const Row& row : kRows) {
        if (row.gateway == gateway && row.outcome == outcome) {
            return row.view;
        }
    }
    return kRows.front().view;  // unreachable: every pair has its row
}

std::string_view deliveryNotice(GatewayKind gateway) {
    return gateway == GatewayKind::Fonex ? kSentText : std::string_view();
}

std::string outcomeLine(const OutcomeView& view, std::string_view reason) {
    const std::string shownReason = escapedText(reason);
    const std::string_view text = view.lineText;
    std::string line;
    switch (view.line) {
        case LineShows::NoLine:
            return {};
        case LineShows::TextAndBracketedReason:
            line = text;
            if (!shownReason.empty()) {
                // The input text ends in a space of its own.
                if (!line.empty() && !line.ends_with(' ')) {
                    line += ' ';
                }
                line += '(' + shownReason + ')';
            }
            return line;
        case LineShows::TextThenReason:
            line = text;
            if (!line.empty() && !shownReason.empty()) {
                line += ' ';
            }
            return line + shownReason;
    }
    return line;
}

ProxyFileView proxyFileView(ProxyFileRead::Status status) {
    using Status = ProxyFileRead::Status;
    switch (status) {
        case Status::Missing:
            return {"Прокси не существуют", {}};
        case Status::Unreadable:
            return {"Прокси существуют", kReadErrorText};
        case Status::Invalid:
            return {"Прокси существуют", "Проверьте правильность данных прокси"};
        case Status::Ready:
            break;
    }
    return {"Прокси существуют", {}};
}

}  // namespace textrel
