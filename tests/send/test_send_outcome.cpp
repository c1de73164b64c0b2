// textrel-send's line for an outcome's row. What each program shows for each
// outcome is tested through the programs themselves (tests/gui, tests/cli).
#include "core/send/send_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace textrel {
namespace {

const std::string kInput = "Одно из полей незаполнено. Заполните их, и повторите попытку ";
const std::string kNetwork = "Прошла сетевая ошибка, проверьте соединение";

TEST(SendOutcome, TheLineShowsOutsideBytesEscapedAndNoEmptyBrackets) {
    const OutcomeView& network = outcomeView(GatewayKind::Fonex, SendOutcome::NotDelivered);
    EXPECT_EQ(outcomeLine(network, "500 \x1b[2J\xff"), kNetwork + " (500 \\x1B[2J\\xFF)");
    EXPECT_EQ(outcomeLine(network, ""), kNetwork);
    const OutcomeView& input = outcomeView(GatewayKind::Megacom, SendOutcome::InputRefused);
    EXPECT_EQ(outcomeLine(input, ""), kInput);
    // The input text ends in a space of its own.
    EXPECT_EQ(outcomeLine(input, "why"), kInput + "(why)");
}

}  // namespace
}  // namespace textrel
