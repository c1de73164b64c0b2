// A long message as the parts it goes in: where it splits, what each part
// holds, and what cannot go.
#include "core/outbox/message_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/send/send_input.h"
#include "core/text/transliterate.h"

namespace textrel {
namespace {

// Checks splitMessage against a table of typed texts, each with the parts or the fault it must
// give, then looks closer at the largest message that goes and at the numbering. The texts are
// built to exact lengths around two limits: 120 characters for a single send, and the 107 that a
// numbered part has left for text. Parts are compared as UTF-8, while their length is checked on
// what recordedText makes of them.
std::string words(std::size_t count, const std::string& word) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        // The space precedes each word but the first, so 21 words of 5 characters make 21 * 5 + 20
        // = 125 characters, just past one send.
        text += (k == 0 ? "" : " ") + word;
    }
    return text;
}

// The widest numbering, "(III из III) ", takes 13 of the 120 characters, which leaves 107. Shorter
// numberings get no more room: a part after "(I из II) " still stops at 107, though 110 would fit.
const std::string kRoom(107, 'x');  // what a part holds beside its numbering

TEST(MessageSplit, EdgesOfTheSplit) {
    struct Case {
        const char* name;
        std::string typed;
        std::vector<std::string> parts;
        std::string fault;
    };
    const std::string w120(120, 'a');
    // Lengths decide each row. 60 + 2 + 59 is 121 and splits, while 59 + 2 + 59 is 120 and does
    // not. Twenty "слово" make 119 characters and stay whole; of twenty-one, the first part takes
    // 18, as 18 * 5 + 17 is exactly 107.
    const Case cases[] = {
        {"120 characters are one send, as typed", w120, {w120}, ""},
        {"a line break counts two: 118 and one break are one send",
         std::string(59, 'a') + "\n" + std::string(59, 'b'),
         {std::string(59, 'a') + "\n" + std::string(59, 'b')},
         ""},
        {"a line break counts two: 119 and one break are two parts",
         std::string(60, 'a') + "\n" + std::string(59, 'b'),
         {"(I из II) " + std::string(60, 'a'), "(II из II) " + std::string(59, 'b')},
         ""},
        {"121 characters split at the last space that fits",
         std::string(100, 'a') + " " + std::string(20, 'b'),
         {"(I из II) " + std::string(100, 'a'), "(II из II) " + std::string(20, 'b')},
         ""},
        {"a part fills its room exactly, the space after it dropped",
         kRoom + " " + std::string(20, 'b'),
         {"(I из II) " + kRoom, "(II из II) " + std::string(20, 'b')},
         ""},
        {"a word one longer than the room moves whole, the rest fits",
         std::string(10, 'a') + " " + std::string(107, 'b') + " cc",
         {"(I из III) " + std::string(10, 'a'), "(II из III) " + std::string(107, 'b'),
          "(III из III) cc"},
         ""},
        {"a word longer than a part is cut",
         std::string(130, 'w'),
         {"(I из II) " + std::string(107, 'w'), "(II из II) " + std::string(23, 'w')},
         ""},
        {"blanks at a split are dropped, inner ones kept",
         std::string(100, 'a') + "   \n  b  c" + std::string(20, ' ') + "d",
         {"(I из II) " + std::string(100, 'a'), "(II из II) b  c" + std::string(20, ' ') + "d"},
         ""},
        {"a split at a line break drops it",
         std::string(107, 'a') + "\r\n" + std::string(20, 'b'),
         {"(I из II) " + std::string(107, 'a'), "(II из II) " + std::string(20, 'b')},
         ""},
        {"Cyrillic is one send up to 120 characters, as the send counts it",
         words(20, "слово"),
         {words(20, "слово")},
         ""},
        {"Cyrillic counts one a character in the parts too",
         words(21, "слово"),
         {"(I из II) " + words(18, "слово"), "(II из II) " + words(3, "слово")},
         ""},
        {"a character outside Windows-1251 counts one, as its \"?\"",
         std::string(106, 'a') + "\xF0\x9F\x98\x80 " + std::string(20, 'b'),
         {"(I из II) " + std::string(106, 'a') + "\xF0\x9F\x98\x80",
          "(II из II) " + std::string(20, 'b')},
         ""},
        {"five full parts go", words(5, kRoom), {}, ""},
        {"six parts are refused", words(5, kRoom) + " z", {}, std::string(kMessageOverParts)},
        {"only blanks past one send leave one part, unnumbered",
         "word" + std::string(200, ' '),
         {"word"},
         ""},
        {"only blanks are refused as empty", std::string(130, ' '), {}, "сообщение пусто"},
        {"nothing is refused as empty", "", {}, "сообщение пусто"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageSplit split = splitMessage(c.typed);
        EXPECT_EQ(split.fault, c.fault);
        // No listed parts means they are not compared: the refused texts are judged by their
        // fault, and the five full parts are spelled out in the next test.
        if (!c.parts.empty()) {
            EXPECT_EQ(split.parts, c.parts);
        }
        for (const std::string& part : split.parts) {
            // Measured on recordedText, as UTF-8 would overcount: the twenty "слово" are 119
            // characters but 219 bytes.
            EXPECT_LE(recordedText(part).size(), kMessageLimit) << part;
        }
    }
}

TEST(MessageSplit, FivePartsEachFullAndInOrder) {
    const MessageSplit split = splitMessage(words(5, kRoom));
    ASSERT_EQ(split.parts.size(), 5u);
    // Even the longest of these, "(III из V) ", gives 11 + 107 = 118 characters, within the limit.
    const char* numbers[] = {"(I из V) ", "(II из V) ", "(III из V) ", "(IV из V) ", "(V из V) "};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(split.parts[k], numbers[k] + kRoom);
    }
}

// The numbering reaches the phone: digits and "/" would be dropped.
TEST(MessageSplit, TheNumberingSurvivesTheTransliteration) {
    // 209 characters: 15 words take 104, a sixteenth would make 111, so each of the two parts
    // holds 15.
    const MessageSplit split = splitMessage(words(30, "привет"));
    ASSERT_EQ(split.parts.size(), 2u);
    EXPECT_EQ(Transliterate(wireText(split.parts[0])).substr(0, 10), "(i iz ii) ");
    EXPECT_EQ(Transliterate(wireText(split.parts[1])).substr(0, 11), "(ii iz ii) ");
    // Starts at two because a message that fits one part carries no numbering. Comparing lengths
    // over every pair catches a dropped character in any numeral, not just in the two above.
    for (std::size_t n = 2; n <= kMaxMessageParts; ++n) {
        for (std::size_t k = 1; k <= n; ++k) {
            const std::string numbering = partNumbering(k, n);
            EXPECT_EQ(Transliterate(wireText(numbering)).size(), numbering.size() - 2)
                << numbering;  // "из" is two bytes more in UTF-8 than "iz"
        }
    }
}

}  // namespace
}  // namespace textrel
