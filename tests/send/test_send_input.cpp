#include "core/send/send_input.h"

#include <gtest/gtest.h>

#include <string>

namespace textrel {
namespace {

struct TypedCase {
    const char* name;
    std::string typedUtf8;
    std::string recorded;  // Windows-1251
    std::string wire;      // Windows-1251
};

class TypedMessage : public testing::TestWithParam<TypedCase> {};

TEST_P(TypedMessage, RecordedAndPostedText) {
    const TypedCase& c = GetParam();
    EXPECT_EQ(recordedText(c.typedUtf8), c.recorded);
    EXPECT_EQ(wireText(c.typedUtf8), c.wire);
}

INSTANTIATE_TEST_SUITE_P(
    SendInput, TypedMessage,
    testing::Values(TypedCase{"Cyrillic", "Ёжик", "\xa8\xe6\xe8\xea", "\xa8\xe6\xe8\xea"},
                    TypedCase{"EveryLineBreakAsCrLf", "a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd",
                              "a\r\nb\r\nc\r\nd"},
                    TypedCase{"TwoBreaksStayTwo", "a\n\nb", "a\r\n\r\nb", "a\r\n\r\nb"},
                    // Recorded as "?" so the history shows something stood there; left out
                    // of the post, since the transliteration has nothing for it.
                    TypedCase{"OutsideWindows1251",
                              "a\xe2\x98\x83"
                              "b",
                              "a?b", "ab"}),
    [](const testing::TestParamInfo<TypedCase>& row) { return row.param.name; });

TEST(MakeSendInput, NumberAndBothTextsForTheGateway) {
    const SendInput input = makeSendInput(GatewayKind::Megacom, "654321", "да\nнет");
    EXPECT_EQ(input.gateway, GatewayKind::Megacom);
    EXPECT_EQ(input.number, "654321");
    EXPECT_EQ(input.message, "\xe4\xe0\r\n\xed\xe5\xf2");
    EXPECT_EQ(input.wireMessage, input.message);
    // The code is the caller's to add.
    EXPECT_TRUE(input.codeNumber.empty());
    EXPECT_TRUE(input.codeText.empty());
}

}  // namespace
}  // namespace textrel
