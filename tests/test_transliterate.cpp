/*
 * Checks the lowercase Latin form that Transliterate gives to Windows-1251 text. Inputs are
 * written in UTF-8 for legibility and pass through utf8ToCp1251 first, so a fault in that
 * conversion shows up here too. The table fixes chosen texts, and the other two tests cover each
 * single byte and the growth of a long text.
 */
#include "core/transliterate.h"

#include <gtest/gtest.h>

#include "core/cp1251.h"

namespace textrel {
namespace {

struct Case {
    const char* utf8Input;
    const char* expected;
};

TEST(Transliterate, Table) {
    // A dropped character leaves its neighbours alone: "в 5 часов" loses the digit but keeps the
    // spaces on both sides, hence two spaces in the result.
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
        // Counts input bytes that leave something, not output characters, so "щ" counts once
        // although it yields three letters. The total is 129 of 256.
        kept += Transliterate(one).empty() ? 0 : 1;
    }
    // 11 punctuation marks, 26 Latin and 33 Cyrillic letters in both cases.
    EXPECT_EQ(kept, 11 + 2 * 26 + 2 * 33);
}

TEST(Transliterate, LongestMessageTriples) {
    // The message is already in Windows-1251, one byte a letter: 120 bytes become 360.
    const std::string message(120, '\xF9');  // "щ"
    std::string expected;
    for (int i = 0; i < 120; ++i) {
        expected += "sch";
    }
    EXPECT_EQ(Transliterate(message), expected);
}

}  // namespace
}  // namespace textrel
