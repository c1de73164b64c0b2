// sms: links as web pages write them: what each fills, and why a link that
// cannot be taken whole fills nothing.
#include "core/contacts/sms_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace textrel {
namespace {

using Fault = SmsLinkParts::Fault;

// One link and the parts it must be split into. The length counts characters and not bytes, after
// line breaks have become CR LF: Привет is 6, one emoji is 1, and a break is 2. The dropped field
// holds the bytes of the control characters taken out of the body, in the order they stood.
struct LinkCase {
    const char* name;
    std::string link;
    Fault fault;
    std::vector<std::string> recipients;
    std::string body;
    std::string dropped;
    std::size_t length;
};

// The count constructor of std::string repeats a single char, while %D0%AF and the UTF-8 form of Я
// are several bytes each.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(ReadSmsLink, TakesARecipientAndABody) {
    // Rows at the edge count what is left after reading: 118 letters and one %0A make 118 + 2 =
    // 120, and 120 letters with %07 stay at 120, since the control is gone before the count. Of
    // %1B%5B2J only the ESC goes; [2J stays as plain text. A field other than body is passed over
    // without being unescaped, so x-y=%zz is no fault. The dropped bytes that include a zero are
    // given with their length, 5, because a plain literal would end at that zero.
    const LinkCase cases[] = {
        {"number and body",
         "sms:+996543123456?body=hi",
         Fault::None,
         {"+996543123456"},
         "hi",
         "",
         2},
        {"scheme and field in any case",
         "SMS:+996543123456?BODY=hi",
         Fault::None,
         {"+996543123456"},
         "hi",
         "",
         2},
        {"no body", "sms:0543123456", Fault::None, {"0543123456"}, "", "", 0},
        {"an empty body", "sms:0543123456?body=", Fault::None, {"0543123456"}, "", "", 0},
        {"no number", "sms:?body=hi", Fault::None, {}, "hi", "", 2},
        {"Cyrillic as UTF-8",
         "sms:0543123456?body=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82",
         Fault::None,
         {"0543123456"},
         "Привет",
         "",
         6},
        {"a plus stays a plus",
         "sms:0543123456?body=a+b%20c",
         Fault::None,
         {"0543123456"},
         "a+b c",
         "",
         5},
        {"an escaped number", "sms:%2B996543123456", Fault::None, {"+996543123456"}, "", "", 0},
        {"separators are the number's",
         "sms:+996-543-12-34-56",
         Fault::None,
         {"+996-543-12-34-56"},
         "",
         "",
         0},
        {"LF becomes CR LF, counting two",
         "sms:0543123456?body=a%0Ab",
         Fault::None,
         {"0543123456"},
         "a\r\nb",
         "",
         4},
        {"CR LF is one break",
         "sms:0543123456?body=a%0D%0Ab",
         Fault::None,
         {"0543123456"},
         "a\r\nb",
         "",
         4},
        {"a lone CR is a break",
         "sms:0543123456?body=a%0Db",
         Fault::None,
         {"0543123456"},
         "a\r\nb",
         "",
         4},
        {"U+2028 is a break, counting two as in the field",
         "sms:0543123456?body=a%E2%80%A8b",
         Fault::None,
         {"0543123456"},
         "a\r\nb",
         "",
         4},
        {"U+2029 too",
         "sms:0543123456?body=a%E2%80%A9b",
         Fault::None,
         {"0543123456"},
         "a\r\nb",
         "",
         4},
        {"controls dropped",
         "sms:0543123456?body=a%07b%1B%5B2Jc%00%09%7F",
         Fault::None,
         {"0543123456"},
         "ab[2Jc",
         std::string("\x07\x1b\x00\x09\x7f", 5),
         6},
        {"C1 controls dropped",
         "sms:0543123456?body=a%C2%85b%C2%9B",
         Fault::None,
         {"0543123456"},
         "ab",
         "\xC2\x85\xC2\x9B",
         2},
        {"other fields passed over",
         "sms:0543123456?subject=x&&body=hi&x-y=%zz",
         Fault::None,
         {"0543123456"},
         "hi",
         "",
         2},
        {"an emoji is one character",
         "sms:0543123456?body=%F0%9F%98%80",
         Fault::None,
         {"0543123456"},
         "\xF0\x9F\x98\x80",
         "",
         1},
        {"120 characters",
         "sms:0543123456?body=" + std::string(120, 'a'),
         Fault::None,
         {"0543123456"},
         std::string(120, 'a'),
         "",
         120},
        {"118 and a break",
         "sms:0543123456?body=" + std::string(118, 'a') + "%0A",
         Fault::None,
         {"0543123456"},
         std::string(118, 'a') + "\r\n",
         "",
         120},
        {"120 Cyrillic letters",
         "sms:0543123456?body=" + repeated("%D0%AF", 120),
         Fault::None,
         {"0543123456"},
         repeated("Я", 120),
         "",
         120},
        {"controls do not count",
         "sms:0543123456?body=" + std::string(120, 'a') + "%07",
         Fault::None,
         {"0543123456"},
         std::string(120, 'a'),
         "\x07",
         120},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SmsLinkParts parts = readSmsLink(c.link);
        EXPECT_EQ(parts.fault, Fault::None) << smsLinkFaultText(parts);
        EXPECT_EQ(parts.recipients, c.recipients);
        EXPECT_EQ(parts.body, c.body);
        EXPECT_EQ(parts.dropped, c.dropped);
        EXPECT_EQ(parts.bodyLength, c.length);
    }
}

// Any of these faults empties both the recipients and the body, however much of the link could be
// read, so that a caller has no half of a message to put into the form.
TEST(ReadSmsLink, RefusesWhatItCannotTakeWhole) {
    struct Case {
        const char* name;
        std::string link;
        Fault fault;
        const char* says;  // part of the box's reason
    };
    // 119 letters and a break are 121, one over, and U+2028 counts two just as CR LF does. A comma
    // with nothing after it still makes a second recipient, and body and Body are the same field
    // given twice. %C0%AF is a two-byte form of the slash and %ED%A0%80 stands for U+D800; neither
    // is valid UTF-8. The last row exceeds both the body's limit and the link's, and the link's
    // must be the one reported.
    const Case cases[] = {
        {"another scheme", "tel:+996543123456", Fault::NotALink, "не ссылка"},
        {"the scheme alone", "sms", Fault::NotALink, "не ссылка"},
        {"121 characters", "sms:0543123456?body=" + std::string(121, 'a'), Fault::BodyTooLong,
         "(121,"},
        {"119 and a break", "sms:0543123456?body=" + std::string(119, 'a') + "%0D%0A",
         Fault::BodyTooLong, "длиннее 120"},
        {"119 and a U+2028", "sms:0543123456?body=" + std::string(119, 'a') + "%E2%80%A8",
         Fault::BodyTooLong, "(121,"},
        {"two recipients", "sms:0543123456,0543654321?body=hi", Fault::SeveralRecipients,
         "несколько"},
        {"an empty second recipient", "sms:0543123456,", Fault::SeveralRecipients, "несколько"},
        {"two bodies", "sms:0543123456?body=a&Body=b", Fault::BodyTwice, "два"},
        {"a bad escape", "sms:0543123456?body=%G1", Fault::BadEscape, "%"},
        {"a cut escape", "sms:0543123456?body=a%4", Fault::BadEscape, "%"},
        {"a last percent", "sms:0543123456?body=a%", Fault::BadEscape, "%"},
        {"a bad escape in the number", "sms:%2?body=a", Fault::BadEscape, "%"},
        {"not UTF-8", "sms:0543123456?body=%FF", Fault::NotUtf8, "UTF-8"},
        {"an overlong form", "sms:0543123456?body=%C0%AF", Fault::NotUtf8, "UTF-8"},
        {"a surrogate", "sms:0543123456?body=%ED%A0%80", Fault::NotUtf8, "UTF-8"},
        {"over the bound", "sms:0543123456?body=a" + std::string(kSmsLinkLimit, ' '),
         Fault::TooLong, "2048"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SmsLinkParts parts = readSmsLink(c.link);
        EXPECT_EQ(parts.fault, c.fault);
        EXPECT_TRUE(parts.recipients.empty());
        EXPECT_TRUE(parts.body.empty());
        // The text shown for a fault is checked by a part of it. "(121," is the counted length,
        // which shows that a break was counted as two there as well.
        EXPECT_NE(smsLinkFaultText(parts).find(c.says), std::string::npos)
            << smsLinkFaultText(parts);
    }
}

TEST(ReadSmsLink, BoundIsInclusive) {
    // The filling goes into the field x, which the reader passes over; in the body it would run
    // into the limit of 120 characters first. The start is 25 bytes long, so kSmsLinkLimit - 25
    // letters bring the link exactly to the bound, and one more is refused.
    std::string link = "sms:0543123456?body=hi&x=";
    link += std::string(kSmsLinkLimit - link.size(), 'x');
    EXPECT_EQ(readSmsLink(link).fault, Fault::None);
    EXPECT_EQ(readSmsLink(link + "x").fault, Fault::TooLong);
}

// The recipient is unescaped before it is read as a number: %2B996551654321 becomes +996551654321,
// which is MEGACOM's, code 551, number 654321.
TEST(SmsLinkTarget, TheNumberChoosesTheTabAndTheCode) {
    struct Case {
        const char* link;
        bool fills;
        GatewayKind gateway;
        const char* code;
        const char* number;
        const char* refusalPart;
    };
    // In the refused rows the gateway is a filler that the loop does not compare.
    const Case cases[] = {
        {"sms:+996543123456?body=hi", true, GatewayKind::Fonex, "", "123456", ""},
        {"sms:0543123456", true, GatewayKind::Fonex, "", "123456", ""},
        {"sms:+996-543-12-34-56", true, GatewayKind::Fonex, "", "123456", ""},
        {"sms:%2B996551654321?body=hi", true, GatewayKind::Megacom, "551", "654321", ""},
        {"sms:0559111222", true, GatewayKind::Megacom, "559", "111222", ""},
        {"sms:+996700123456?body=hi", false, GatewayKind::Fonex, "", "", "другого оператора"},
        {"sms:+74951234567?body=hi", false, GatewayKind::Fonex, "", "", "другой страны"},
        {"sms:123456?body=hi", false, GatewayKind::Fonex, "", "", "не FONEX и не MEGACOM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const SmsLinkTarget target = smsLinkTarget(c.link);
        EXPECT_EQ(target.hasRecipient, c.fills) << target.refusal;
        // Every row here names a number, so either it is taken or there is a refusal. A link
        // without a number has neither, as WithoutANumberOnlyTheMessage shows.
        EXPECT_EQ(target.refusal.empty(), c.fills);
        if (c.fills) {
            EXPECT_EQ(target.gateway, c.gateway);
            EXPECT_EQ(target.code, c.code);
            EXPECT_EQ(target.number, c.number);
        } else {
            EXPECT_NE(target.refusal.find(c.refusalPart), std::string::npos) << target.refusal;
            // The body "hi" could be read, yet a refused number holds the message back too: a link
            // is taken whole or not at all.
            EXPECT_TRUE(target.message.empty());
        }
    }
}

TEST(SmsLinkTarget, AFaultFillsNothing) {
    // The number is good and the body is one character too long. The fault found while splitting
    // the link must come out as a refusal, with the good number not offered either.
    const SmsLinkTarget target = smsLinkTarget("sms:0543123456?body=" + std::string(121, 'a'));
    EXPECT_FALSE(target.refusal.empty());
    EXPECT_FALSE(target.hasRecipient);
    EXPECT_TRUE(target.message.empty());
}

// A missing number is no refusal: the message is filled and the recipient left open. The control
// character is out of the message but still handed over in dropped, so that the caller can tell of
// it.
TEST(SmsLinkTarget, WithoutANumberOnlyTheMessage) {
    const SmsLinkTarget target = smsLinkTarget("sms:?body=a%07b");
    EXPECT_TRUE(target.refusal.empty());
    EXPECT_FALSE(target.hasRecipient);
    EXPECT_EQ(target.message, "ab");
    EXPECT_EQ(target.dropped, "\x07");
}

}  // namespace
}  // namespace textrel
