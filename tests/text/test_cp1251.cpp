/*
 * Checks conversion between Windows-1251 and UTF-8 in both directions, and lowercasing within the
 * code page. The system's iconv serves as an independent reference for the table, and where it is
 * missing that one test is skipped. The other tests state their expectations directly: single code
 * points, the undefined byte 0x98, appending to existing text, malformed UTF-8 and letter pairs.
 * Most comparisons go through a hex dump, so that a failure shows bytes instead of unreadable
 * text.
 */
#include "core/text/cp1251.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace textrel {
namespace {

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE0 is negative, and shifting it would give a
        // negative index into digits.
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// Splits UTF-8 text into its characters (the input is known to be well formed).
std::vector<std::string> utf8Characters(const std::string& text) {
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte alone decides the length. This holds only for well-formed text: a stray
        // continuation byte, 0x80 to 0xBF, would be taken for the start of a two-byte character.
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        chars.push_back(text.substr(i, len));
        i += len;
    }
    return chars;
}

// Runs iconv over a file holding the given bytes. Returns false when iconv is
// not installed.
bool iconvToUtf8(const std::string& bytes, std::string& utf8) {
    std::string pathText =
        (std::filesystem::temp_directory_path() / "textrel-cp1251-XXXXXX").string();
    char* path = pathText.data();
    // mkstemp writes the final name over the X characters in place, so path must point into a
    // modifiable string, and the same pointer then names the created file.
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "mkstemp failed";
        return true;
    }
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    const std::string command = std::string("iconv -f CP1251 -t UTF-8 < ") + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        unlink(path);
        ADD_FAILURE() << "popen failed";
        return true;
    }
    char buf[4096];
    std::size_t got = 0;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) {
        utf8.append(buf, got);
    }
    // The file is removed only after pclose() has waited for the command, because the shell opens
    // it by name and may not have done so earlier.
    const int status = pclose(pipe);
    unlink(path);
    // popen() runs the command through the shell, which exits with 127 when it cannot find the
    // program.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "iconv status " << status;
    return true;
}

TEST(Cp1251, TableMatchesIconvForEveryByte) {
    // glibc rejects 0x98, which the code page leaves undefined; it is checked
    // on its own below.
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        if (b != 0x98) {
            bytes += static_cast<char>(b);
        }
    }
    std::string expected;
    if (!iconvToUtf8(bytes, expected)) {
        GTEST_SKIP() << "iconv is not installed";
    }
    const std::vector<std::string> chars = utf8Characters(expected);
    // Has to stop the test on a mismatch, since the loop pairs bytes[i] with chars[i]. Both hold
    // 255 entries when iconv gives one character for each byte.
    ASSERT_EQ(chars.size(), bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::string byte(1, bytes[i]);
        SCOPED_TRACE("byte " + hex(byte));
        EXPECT_EQ(hex(cp1251ToUtf8(byte)), hex(chars[i]));
        EXPECT_EQ(hex(utf8ToCp1251(chars[i])), hex(byte));
    }
    EXPECT_EQ(cp1251ToUtf8(bytes), expected);
    EXPECT_EQ(utf8ToCp1251(expected), bytes);
}

TEST(Cp1251, EveryCharacterOfTheCodePageFromItsCodePoint) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = cp1251ToUtf8(byte);
        // Decodes the character by hand, so that codePointToCp1251 is checked against a code point
        // worked out independently. A single byte is its own code point. Two bytes D0 B3 give
        // (0x10 << 6) | 0x33 = 0x433, and three bytes E2 82 AC give 0x2000 + 0x80 + 0x2C = 0x20AC,
        // the euro sign.
        char32_t cp = static_cast<unsigned char>(utf8[0]);
        if (utf8.size() == 2) {
            cp = ((cp & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[1]) & 0x3Fu);
        } else if (utf8.size() == 3) {
            cp = ((cp & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(utf8[2]) & 0x3Fu);
        }
        SCOPED_TRACE("byte " + hex(byte));
        // Byte 0x98 was decoded to U+FFFD, so cp holds the replacement character here, which has
        // no byte in the code page.
        if (b == 0x98) {
            EXPECT_EQ(codePointToCp1251(cp), std::nullopt);
        } else {
            EXPECT_EQ(codePointToCp1251(cp), std::optional<char>(byte[0]));
        }
    }
    EXPECT_EQ(codePointToCp1251(U'ä'), std::nullopt);
    EXPECT_EQ(codePointToCp1251(0x1F600), std::nullopt);
}

TEST(Cp1251, UndefinedByteDecodesToReplacementCharacter) {
    EXPECT_EQ(cp1251ToUtf8("a\x98z"), "a\xEF\xBF\xBDz");
    // U+FFFD is not in the code page, so nothing encodes back to 0x98.
    EXPECT_EQ(utf8ToCp1251("\xEF\xBF\xBD"), "?");
    EXPECT_EQ(utf8ToCp1251("\xC2\x98"), "?");  // U+0098
}

// The text is sized for three bytes a byte and cut back: what it held stays,
// and nothing is left past the last character, whichever its length.
TEST(Cp1251, AppendingKeepsWhatWasThereAndEndsAtTheLastCharacter) {
    struct Case {
        const char* name;
        std::string before;
        std::string cp1251;
        std::string expected;
    };
    // The explicit length of 3 keeps the NUL and what follows it, which a plain literal would
    // lose. In the long run, 501 input bytes become 500 letters of two bytes and one sign of
    // three; with the two bytes already there the result is 1005 bytes.
    const Case cases[] = {
        {"nothing to nothing", "", "", ""},
        {"nothing to a text", "abc", "", "abc"},
        {"one byte each", "", "hi!", "hi!"},
        {"two bytes each", "x", "\xCF\xF0\xE8", "xПри"},
        {"three bytes at the end", "", "a\x88", "a€"},
        {"three bytes each", "", "\x88\x85\x99", "€…™"},
        {"a NUL inside", "", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"a long run", "> ", std::string(500, '\xE9') + "\x88", "> " + repeated("й", 500) + "€"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = c.before;
        appendCp1251AsUtf8(out, c.cp1251);
        EXPECT_EQ(hex(out), hex(c.expected));
        EXPECT_EQ(out.size(), c.expected.size());
    }
}

TEST(Cp1251, Utf8ToCp1251Cases) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string cp1251;
    };
    // A well-formed character outside the code page costs one "?", however many bytes it has. In
    // malformed text a cut-off but so far valid sequence also costs one: E2 82 before "x" gives
    // "?x". Bytes that can't begin or continue a valid sequence cost one each, so the surrogate ED
    // A0 80 gives three. A character that follows a broken one is not swallowed, as D0 D0 B0
    // shows.
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii and controls", std::string("a\0\r\n\x7F", 5), std::string("a\0\r\n\x7F", 5)},
        {"russian", "Привет, Ёж!", "\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xE6!"},
        {"symbols of the code page", "€№«»", "\x88\xB9\xAB\xBB"},
        {"outside the code page", "äß中", "???"},
        {"four-byte character", "a\xF0\x9F\x98\x80z", "a?z"},
        {"lone continuation bytes", "\x80\xBF", "??"},
        {"invalid lead bytes", "\xC0\xC1\xF5\xFF", "????"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"overlong three-byte", "\xE0\x80\xAF", "???"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"truncated at the end", "\xD0", "?"},
        {"truncated before ascii", "\xE2\x82x", "?x"},
        {"truncated before a letter", "\xD0\xD0\xB0", "?\xE0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(utf8ToCp1251(c.utf8)), hex(c.cp1251));
    }
}

TEST(Cp1251, EmptyReplacementDropsWhatCannotBeConverted) {
    // The emoji, the invalid byte FF and "ä" all vanish, leaving the two Cyrillic letters and the
    // mark. The replacement may also be longer than one character, as the next check shows.
    EXPECT_EQ(utf8ToCp1251("да\xF0\x9F\x98\x80\xFFä!", ""), "\xE4\xE0!");
    EXPECT_EQ(utf8ToCp1251("\xD0", "<?>"), "<?>");
}

TEST(Cp1251, LowercasesEveryLetterPairAndNothingElse) {
    // These 15 capitals lie outside the run from "А" to "Я", so a fixed distance between the
    // cases, right for that run, can't be assumed for them.
    const std::pair<const char*, const char*> pairs[] = {
        {"Ё", "ё"}, {"Ђ", "ђ"}, {"Ѓ", "ѓ"}, {"Љ", "љ"}, {"Њ", "њ"},
        {"Ќ", "ќ"}, {"Ћ", "ћ"}, {"Џ", "џ"}, {"Ў", "ў"}, {"Ј", "ј"},
        {"Ґ", "ґ"}, {"Є", "є"}, {"Ѕ", "ѕ"}, {"І", "і"}, {"Ї", "ї"},
    };
    std::string upper;
    std::string lower;
    for (const auto& [u, l] : pairs) {
        upper += utf8ToCp1251(u);
        lower += utf8ToCp1251(l);
    }
    upper += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    lower += "abcdefghijklmnopqrstuvwxyz";
    upper += utf8ToCp1251("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    lower += utf8ToCp1251("абвгдежзийклмнопрстуфхцчшщъыьэюя");
    // One byte a letter, 73 in all. Together with the search for "?" this proves that each capital
    // was really encoded; otherwise two replacement marks could match each other and hide a
    // missing letter.
    ASSERT_EQ(upper.size(), 15u + 26u + 32u);
    ASSERT_EQ(upper.find('?'), std::string::npos);

    EXPECT_EQ(hex(toLowerCp1251(upper)), hex(lower));
    EXPECT_EQ(toLowerCp1251(lower), lower);
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // The remaining 183 bytes, lowercase letters and the undefined 0x98 among them, must come
        // back unchanged from the single-character overload.
        if (upper.find(c) == std::string::npos) {
            SCOPED_TRACE("byte " + hex(std::string(1, c)));
            EXPECT_EQ(toLowerCp1251(c), c);
        }
    }
}

}  // namespace
}  // namespace textrel
