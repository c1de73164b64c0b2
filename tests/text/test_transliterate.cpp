/*
 * Checks transliteration of Windows-1251 text to lowercase Latin at three levels: whole strings,
 * single bytes through transliterationOf, and Unicode code points through survivesTransliteration.
 * The levels have to agree, so much of the checking compares one function with another.
 * Whole-string results are pinned by a table. The code point test builds UTF-8 itself and follows
 * the same steps as a send: into the code page, then transliterated.
 */
#include "core/text/transliterate.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/cp1251.h"

namespace textrel {
namespace {

struct Case {
    const char* utf8Input;
    const char* expected;
};

TEST(Transliterate, Table) {
    // Both signs of "ъ" and "ь" become an apostrophe, so "Съешь" gives "s'esh'", yet an apostrophe
    // in the input is dropped, as the row of digits and signs shows.
    const Case cases[] = {
        {"", ""},
        {"Привет, Мир!", "privet, mir!"},
        {"ЁЖИК", "ezhik"},
        {"Съешь", "s'esh'"},
        {"Щука", "schuka"},
        {"Юля", "julja"},
        {"в 5 часов", "v  chasov"},
        {"да\r\nнет", "danet"},
        {"Tom & Jerry - 2", "tom  jerry  "},
        {"0123456789-+/'%&*#\t", ""},
        {"Привет, как дела?", "privet, kak dela?"},
        {"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", "abvgdeezhzijklmnoprstufhcchshsch'y'ejuja"},
        {"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "abvgdeezhzijklmnoprstufhcchshsch'y'ejuja"},
        {" !\"(),.:;=?", " !\"(),.:;=?"},
        // Latin "u" and "v" pass like the other Latin letters.
        {"Ultraviolet UV", "ultraviolet uv"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"},
        // Letters of the code page outside Russian are lowercased, then dropped.
        {"Ђђ Її Ґґ Єє Іі Ўў", "     "},
        {"№«»—€", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8Input);
        EXPECT_EQ(Transliterate(utf8ToCp1251(c.utf8Input)), c.expected);
    }
}

TEST(Transliterate, EveryByteLowercasesFirstAndOnlyTheTableSurvives) {
    int kept = 0;
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        SCOPED_TRACE(b);
        EXPECT_EQ(Transliterate(one), Transliterate(toLowerCp1251(one)));
        kept += Transliterate(one).empty() ? 0 : 1;
    }
    // 11 punctuation marks, 26 Latin and 33 Cyrillic letters in both cases.
    EXPECT_EQ(kept, 11 + 2 * 26 + 2 * 33);
}

TEST(Transliterate, LongestMessageTriples) {
    const std::string message(120, '\xF9');  // "щ"
    std::string expected;
    for (int i = 0; i < 120; ++i) {
        expected += "sch";
    }
    EXPECT_EQ(Transliterate(message), expected);
}

TEST(Transliterate, OneCharacterAtATimeAsInTheWholeText) {
    std::string everyByte;
    std::string oneAtATime;
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        SCOPED_TRACE(b);
        // Every byte value is tried, including those that give an empty result. The joined pieces
        // are compared with the whole text afterwards, which shows that no character's form
        // depends on its neighbours.
        EXPECT_EQ(transliterationOf(c), Transliterate(std::string(1, c)));
        everyByte += c;
        oneAtATime += transliterationOf(c);
    }
    EXPECT_EQ(oneAtATime, Transliterate(everyByte));
}

// Encodes one code point as UTF-8 without checking it, so the caller must leave out surrogates and
// values above U+10FFFF. For example U+0451 gives 0xC0 | 0x11 and 0x80 | 0x11, the bytes D1 91.
std::string utf8Of(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// A typed character survives exactly when converting it as a send does
// (outside the code page: dropped) and transliterating leaves something.
TEST(Transliterate, SurvivingCodePointsAreThoseTheSendKeeps) {
    int kept = 0;
    // Every code point of the first plane, a sample of the others.
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 61) {
        // Surrogates are not characters and have no valid UTF-8 form, so utf8Of must not be given
        // one.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        // The empty replacement matters: with "?" an unknown character would turn into a mark that
        // transliteration keeps, and would seem to survive.
        const bool sent = !Transliterate(utf8ToCp1251(utf8Of(cp), "")).empty();
        if (survivesTransliteration(cp) != sent) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
        }
        kept += sent ? 1 : 0;
    }
    // The same 129 as for single bytes: each surviving byte stands for one code point, all in the
    // first plane, and the sampled planes add none.
    EXPECT_EQ(kept, 11 + 2 * 26 + 2 * 33);
    EXPECT_FALSE(survivesTransliteration(0x2029));  // a paragraph separator
    // Unlike the paragraph separator, this one has a byte in the code page, 0xA0, but
    // transliteration drops it.
    EXPECT_FALSE(survivesTransliteration(0x00A0));  // a no-break space
    EXPECT_TRUE(survivesTransliteration(U'ё'));
    EXPECT_TRUE(survivesTransliteration(U'u'));
}

}  // namespace
}  // namespace textrel
