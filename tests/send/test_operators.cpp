#include "core/send/operators.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace textrel {
namespace {

// Each code, and so each number and each history prefix, is one row's: a
// code two rows shared would send a contact's number to either.
TEST(Operators, EachCodeAndPrefixLeadsBackToItsOneRow) {
    std::set<std::string_view> codes;
    std::set<std::string_view> keys;
    const std::span<const Operator> rows = operators();
    ASSERT_GE(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GatewayKind gateway(i);
        SCOPED_TRACE(rows[i].name);
        EXPECT_TRUE(keys.insert(rows[i].key).second);
        EXPECT_EQ(operatorByKey(rows[i].key), gateway);
        for (const std::string_view code : rows[i].codes) {
            EXPECT_TRUE(codes.insert(code).second) << code;
            EXPECT_EQ(operatorOfCode(code), gateway);
            const std::optional<PrefixOwner> owner = ownerOfPrefix(historyPrefix(gateway, code));
            ASSERT_TRUE(owner.has_value()) << code;
            EXPECT_EQ(owner->gateway, gateway);
            EXPECT_EQ(owner->code, rows[i].codeChosen ? std::string(code) : std::string());
        }
        EXPECT_EQ(historyPrefixes(gateway).size(), rows[i].codes.size());
    }
}

TEST(Operators, PrefixesAndCodeNumbersAsTheHistoryAndTheFormsHaveThem) {
    struct Case {
        const char* prefix;
        std::optional<GatewayKind> gateway;  // nullopt: no operator's
        const char* code;
    };
    const Case cases[] = {
        {"0543", GatewayKind::Fonex, ""},
        {"0555", GatewayKind::Megacom, "555"},
        {"0559", GatewayKind::Megacom, "559"},
        {"0999", std::nullopt, ""},
        {"543", std::nullopt, ""},  // no trunk prefix
        {"05555", std::nullopt, ""},
        {"0", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"0Код", std::nullopt, ""},  // a send before any code was chosen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        const std::optional<PrefixOwner> owner = ownerOfPrefix(c.prefix);
        ASSERT_EQ(owner.has_value(), c.gateway.has_value());
        if (owner) {
            EXPECT_EQ(owner->gateway, *c.gateway);
            EXPECT_EQ(owner->code, c.code);
        }
    }
    EXPECT_EQ(historyPrefix(GatewayKind::Fonex), "0543");
    EXPECT_EQ(historyPrefix(GatewayKind::Megacom, "551"), "0551");
    EXPECT_EQ(codeNumber(GatewayKind::Megacom, "555"), "1");
    EXPECT_EQ(codeNumber(GatewayKind::Megacom, "559"), "10");
    EXPECT_EQ(codeNumber(GatewayKind::Megacom, "Код"), "0");
    EXPECT_EQ(codeList(GatewayKind::Megacom),
              "555, 550, 551, 552, 553, 554, 556, 557, 558 или 559");
    EXPECT_EQ(operatorNames("не "), "не FONEX и не MEGACOM");
    EXPECT_EQ(operatorByKey("FONEX"), std::nullopt);  // keys are lower case, as written
}

}  // namespace
}  // namespace textrel
