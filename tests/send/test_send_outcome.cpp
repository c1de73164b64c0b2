// The one table of how a send's end is shown: the window's box, textrel-send's
// line and exit status.
#include "core/send/send_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace textrel {
namespace {

const std::string kInput = "Одно из полей незаполнено. Заполните их, и повторите попытку ";
const std::string kNetwork = "Прошла сетевая ошибка, проверьте соединение";
const std::string kNotSent = "Сообщение не отправлено!";
const std::string kWent = "Cообщение отправлено!, но не записано в историю:";

TEST(SendOutcome, EachGatewayAndOutcomeHasItsRow) {
    using enum SendOutcome;
    using enum WindowShows;
    constexpr GatewayKind F = GatewayKind::Fonex;
    constexpr GatewayKind M = GatewayKind::Megacom;
    struct Case {
        GatewayKind gateway;
        SendOutcome outcome;
        WindowShows window;
        std::string windowText;
        bool keepsMessage;
        ExitStatus status;
        std::string line;  // for the reason "why"
    };
    const Case cases[] = {
        {F, InputRefused, FixedText, kInput, false, kUsageError, kInput + "(why)"},
        {M, InputRefused, FixedText, kInput, false, kUsageError, kInput + "(why)"},
        {F, SettingWrong, Reason, "", true, kSettingWrong, "why"},
        {M, SettingWrong, Reason, "", true, kSettingWrong, "why"},
        {F, Delivered, Nothing, "", false, kSucceeded, ""},
        {M, Delivered, Nothing, "", false, kSucceeded, ""},
        {F, NotDelivered, FixedText, kNetwork, false, kNotDelivered, kNetwork + " (why)"},
        {M, NotDelivered, FixedText, kNetwork, false, kNotDelivered, kNetwork + " (why)"},
        {M, NotSent, FixedText, kNotSent, false, kNotDelivered, kNotSent + " (why)"},
        // FONEX's window shows its network text, MEGACOM's the error's own and
        // keeps the message; the line says first that the message went.
        {F, DeliveredNotRecorded, FixedText, kNetwork, false, kNotRecorded, kWent + " why"},
        {M, DeliveredNotRecorded, Reason, "", true, kNotRecorded, kWent + " why"},
        // No room: the windows stay silent, the status tells a script.
        {F, DeliveredNoRoom, Nothing, "", false, kNotRecorded, kWent + " why"},
        {M, DeliveredNoRoom, Nothing, "", false, kNotRecorded, kWent + " why"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(outcomeView(c.gateway, c.outcome).keyword) +
                     (c.gateway == F ? " fonex" : " megacom"));
        const OutcomeView& view = outcomeView(c.gateway, c.outcome);
        EXPECT_EQ(view.window, c.window);
        EXPECT_EQ(view.windowText, c.windowText);
        EXPECT_EQ(view.keepsMessage, c.keepsMessage);
        EXPECT_EQ(view.status, c.status);
        EXPECT_EQ(outcomeLine(view, "why"), c.line);
    }
}

TEST(SendOutcome, TheLineShowsOutsideBytesEscapedAndNoEmptyBrackets) {
    const OutcomeView& network = outcomeView(GatewayKind::Fonex, SendOutcome::NotDelivered);
    EXPECT_EQ(outcomeLine(network, "500 \x1b[2J\xff"), kNetwork + " (500 \\x1B[2J\\xFF)");
    EXPECT_EQ(outcomeLine(network, ""), kNetwork);
    const OutcomeView& input = outcomeView(GatewayKind::Megacom, SendOutcome::InputRefused);
    EXPECT_EQ(outcomeLine(input, ""), kInput);
}

TEST(SendOutcome, OnlyFonexTellsOfADeliveryBeforeRecording) {
    EXPECT_EQ(deliveryNotice(GatewayKind::Fonex), "Cообщение отправлено!");
    EXPECT_EQ(deliveryNotice(GatewayKind::Megacom), "");
}

}  // namespace
}  // namespace textrel
