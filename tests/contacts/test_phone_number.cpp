/*
 * Checks how the text of a phone number is read: which gateway's tab a Kyrgyz mobile number
 * belongs to, with what code and digits, or which reason refuses it. Beside that it checks a key
 * that is equal for different spellings of a number, the tests for number-like and whole texts,
 * and the text written for a tab. A reading goes from readNumber into keptReading and comes back
 * through readingFromKept, and recipientOf must answer the same from the stored form as from the
 * text itself.
 */
#include "core/contacts/phone_number.h"

#include <gtest/gtest.h>

namespace textrel {
namespace {

// One text and what recipientOf must make of it. In a refused row the gateway is a filler and is
// not compared; in a sendable row reasonPart is not looked at.
struct NumberCase {
    const char* text;
    bool sendable;
    GatewayKind gateway;
    const char* code;
    const char* number;
    const char* reasonPart;  // for a number not sent to
};

class RecipientOf : public testing::TestWithParam<NumberCase> {};

// A FONEX number leaves the code empty, a MEGACOM one carries it: 0543 123456 gives "" and 123456,
// while 0559 111222 gives 559 and 111222.
TEST_P(RecipientOf, MapsAKyrgyzMobileNumberToItsTab) {
    const NumberCase& c = GetParam();
    const Recipient r = recipientOf(c.text);
    EXPECT_EQ(r.sendable, c.sendable) << c.text << ": " << r.reason;
    if (c.sendable) {
        EXPECT_EQ(r.gateway, c.gateway) << c.text;
        EXPECT_EQ(r.code, c.code) << c.text;
        EXPECT_EQ(r.number, c.number) << c.text;
        EXPECT_TRUE(r.reason.empty());
    } else {
        // Matched by a part, so the wording around it may change. The number must be empty too, so
        // that a refused text leaves nothing to send to.
        EXPECT_NE(r.reason.find(c.reasonPart), std::string::npos) << c.text << ": " << r.reason;
        EXPECT_TRUE(r.number.empty());
    }
}

constexpr GatewayKind F = GatewayKind::Fonex;
constexpr GatewayKind M = GatewayKind::Megacom;

INSTANTIATE_TEST_SUITE_P(
    Numbers, RecipientOf,
    testing::Values(NumberCase{"+996 543 123456", true, F, "", "123456", ""},
                    NumberCase{"0543 123456", true, F, "", "123456", ""},
                    NumberCase{"0543123456", true, F, "", "123456", ""},
                    NumberCase{"+996 (543) 12-34-56", true, F, "", "123456", ""},
                    NumberCase{"00996543123456", true, F, "", "123456", ""},
                    NumberCase{"tel:+996-543-123456", true, F, "", "123456", ""},
                    NumberCase{"+996 555 987654", true, M, "555", "987654", ""},
                    NumberCase{"+996 550 000001", true, M, "550", "000001", ""},
                    NumberCase{"0559 111222", true, M, "559", "111222", ""},
                    NumberCase{"+996556123456", true, M, "556", "123456", ""},
                    // another Kyrgyz operator, a landline, another country
                    NumberCase{"+996 700 123456", false, F, "", "", "другого оператора, код 700"},
                    NumberCase{"+996 312 654321", false, F, "", "", "другого оператора"},
                    NumberCase{"+7 495 123-45-67", false, F, "", "", "другой страны, +7"},
                    // too short or too long, not a number at all
                    NumberCase{"123456", false, F, "", "", "9 цифр"},
                    NumberCase{"+996 543 1234567", false, F, "", "", "9 цифр"},
                    NumberCase{"Иван", false, F, "", "", "не номер"},
                    NumberCase{"", false, F, "", "", "не номер"},
                    NumberCase{"+996 543 123456 ext. 12", false, F, "", "", "добавочный"}));

TEST(NumberKey, OneNumberWrittenThreeWaysIsOneKey) {
    EXPECT_EQ(numberKey("+996 543 123456"), "+996543123456");
    EXPECT_EQ(numberKey("0543 123456"), "+996543123456");
    EXPECT_EQ(numberKey("tel:+996-543-123456"), "+996543123456");
    EXPECT_NE(numberKey("0543 123456"), numberKey("0555 123456"));
    // Without digits the key is empty, which a caller comparing keys must tell from a match.
    EXPECT_EQ(numberKey("no digits"), "");
}

// Digits with the usual separators pass, with or without tel:. A digit beside letters does not,
// nor do separators without a digit.
TEST(IsNumberText, TellsANumberFromAName) {
    EXPECT_TRUE(isNumberText("+996 (543) 12-34-56"));
    EXPECT_TRUE(isNumberText("tel:0543123456"));
    EXPECT_FALSE(isNumberText("Иван 2"));
    EXPECT_FALSE(isNumberText("+ -"));
}

TEST(IsWholeNumber, NineDigitsAfterTheCountryOrAnotherCountrysNumber) {
    for (const char* whole : {"+996 543 123456", "0555123456", "+996 700 123456",
                              "tel:+996-543-123456", "+7 495 123-45-67"}) {
        EXPECT_TRUE(isWholeNumber(whole)) << whole;
    }
    // 054312345 is one digit short, with eight after the leading 0 where nine are needed; 543
    // 1234567 has ten.
    for (const char* part : {"123456", "054312345", "+996 543 1234567", "Иван", ""}) {
        EXPECT_FALSE(isWholeNumber(part)) << part;
    }
}

// What libphonenumber said of a text, as the book keeps it: read back for
// that very text only, and for nothing that is not its own form.
TEST(KeptReading, ReadsBackForTheTextItWasReadFrom) {
    for (const char* text : {"+996 543 123456", "0555 987654", "+7 495 123-45-67", "дом",
                             "+996 543 123456 ext. 12", "a;b:c,\"d^e%f \\g", "tel:+996-543-1"}) {
        SCOPED_TRACE(text);
        const NumberReading reading = readNumber(text);
        // A word such as дом gives a known reading as well: that a text is no number is also an
        // answer that can be kept.
        ASSERT_TRUE(reading.known());
        const std::string kept = keptReading(reading, text);
        // Nothing a parameter's syntax or another program could take for its own.
        EXPECT_EQ(kept.find_first_of("\",;:^\\\t"), std::string::npos) << kept;
        EXPECT_EQ(readingFromKept(kept, text), reading) << kept;
        EXPECT_EQ(recipientOf(*readingFromKept(kept, text)), recipientOf(text));
        // One more digit makes it another text, for which the kept reading must not be used.
        EXPECT_EQ(readingFromKept(kept, std::string(text) + "0"), std::nullopt);
    }
    // Country code and national digits stand before the tilde; after it comes the text, its blanks
    // written as underscores.
    EXPECT_EQ(keptReading(readNumber("+996 543 123456"), "+996 543 123456"),
              "996-543123456~+996_543_123456");
    // A text of 251 digits gets no kept form, and the empty result says so.
    EXPECT_EQ(keptReading(readNumber(std::string(251, '1')), std::string(251, '1')), "");
    // Damaged forms: no tilde, no dash, an empty country or number, a letter among the digits,
    // four digits of country, a dash with nothing after it, too many digits, and broken % escapes.
    for (const char* bad : {"", "996-543123456", "996543123456~x", "-543123456~x", "996-~x",
                            "996-54312345a~x", "9960-543123456~x", "996-543123456y~x", "~%4",
                            "~%G1", "996-543123456-~x", "996-5431234560000000000000~x"}) {
        EXPECT_EQ(readingFromKept(bad, "x"), std::nullopt) << bad;
    }
}

// The tab's 0543 is written although the FONEX code is empty; a MEGACOM number gets its code
// without the 0, and a refused recipient gives an empty text.
TEST(RecipientText, WritesTheTabsPrefix) {
    EXPECT_EQ(recipientText(recipientOf("+996543123456")), "0543 123456");
    EXPECT_EQ(recipientText(recipientOf("+996557123456")), "557 123456");
    EXPECT_EQ(recipientText(recipientOf("+7 495 1234567")), "");
}

}  // namespace
}  // namespace textrel
