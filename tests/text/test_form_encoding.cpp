/*
 * Checks how form fields become a request body. encodeFormValue decides byte by byte whether to
 * copy or to write a percent escape, and encodeFormBody joins name=value pairs with "&", encoding
 * the values but not the names. Values are raw bytes, so a Cyrillic letter in Windows-1251 takes
 * one escape. Complete gateway bodies are compared together with their lengths.
 */
#include "core/text/form_encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace textrel {
namespace {

TEST(FormEncoding, ValueTable) {
    struct Case {
        const char* name;
        std::string value;
        std::string encoded;
    };
    // A space becomes %20, and a real plus becomes %2B, since form decoding reads a bare plus as a
    // space. Escaping "&" keeps a value from starting a field of its own. On the upper side the
    // boundary lies between 0x80, which is copied, and 0x81, which is escaped. The control bytes
    // need an explicit length because the first of them is NUL.
    const Case cases[] = {
        {"empty", "", ""},
        {"plain", "privet,kak", "privet,kak"},
        {"space is never a plus", "a b", "a%20b"},
        {"cyrillic a, uppercase hex", "\xE0", "%E0"},
        {"cyrillic number", "\xE0\xE1\xE2", "%E0%E1%E2"},
        {"the eight listed characters", " #%*<>[]", "%20%23%25%2A%3C%3E%5B%5D"},
        {"separators inside a value", "+12345", "%2B12345"},
        {"field injection", "12&a=b", "12%26a=b"},
        {"semicolon", "a;b", "a%3Bb"},
        {"passed unchanged", "=?/:,!\"'()", "=?/:,!\"'()"},
        {"controls", std::string("\0\t\r\n\x1F", 5), "%00%09%0D%0A%1F"},
        {"0x7F and 0x80 are copied", "\x7F\x80", "\x7F\x80"},
        {"above 0x80", "\x81\xA8\xFF", "%81%A8%FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeFormValue(c.value), c.encoded);
    }
}

TEST(FormEncoding, EveryByteIsCopiedOrEscapedInUppercaseHex) {
    int escaped = 0;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string encoded = encodeFormValue(std::string(1, static_cast<char>(b)));
        // The result's length tells the two outcomes apart: one byte for a copy, three for an
        // escape. The copied byte must be the input itself.
        if (encoded.size() == 1) {
            EXPECT_EQ(encoded[0], static_cast<char>(b));
            continue;
        }
        ++escaped;
        // Room for the percent sign, two hex digits and the closing NUL.
        char expected[4];
        std::snprintf(expected, sizeof expected, "%%%02X", static_cast<unsigned>(b));
        EXPECT_EQ(encoded, expected);
    }
    // 0x00-0x20, 0x81-0xFF, "#%*<>[]" and "&+;".
    EXPECT_EQ(escaped, 33 + 127 + 7 + 3);
}

TEST(FormEncoding, GatewayBodies) {
    const std::vector<FormField> fonex = {{"dest", "123456"}, {"smsbody", "privet, kak dela?"}};
    const std::string fonexBody = encodeFormBody(fonex);
    EXPECT_EQ(fonexBody, "dest=123456&smsbody=privet,%20kak%20dela?");
    // 11 bytes for the first field, one for "&", 8 for "smsbody=" and 21 for the text, whose 17
    // characters grow by two for each of its two spaces.
    EXPECT_EQ(fonexBody.size(), 41u);

    const std::vector<FormField> megacom = {
        {"destCode", "1"}, {"dest", "123456"}, {"smska", "privet, kak dela?"},
        {"trans", "1"},    {"time", "0"},      {"hh", "14"},
        {"ii", "05"},
    };
    const std::string megacomBody = encodeFormBody(megacom);
    EXPECT_EQ(megacomBody,
              "destCode=1&dest=123456&smska=privet,%20kak%20dela?&trans=1&time=0&hh=14&ii=05");
    EXPECT_EQ(megacomBody.size(), 77u);
}

TEST(FormEncoding, BodyCases) {
    struct Case {
        const char* name;
        std::vector<FormField> fields;
        std::string body;
    };
    // Blanks before the first name disappear, while blanks in a value survive as %20 even at its
    // ends. Since names go in unencoded, one that contains "&" would split the field for the
    // receiver.
    const Case cases[] = {
        {"no fields", {}, ""},
        {"empty values stay empty", {{"dest", ""}, {"smsbody", ""}}, "dest=&smsbody="},
        {"empty last value", {{"dest", "123456"}, {"smsbody", ""}}, "dest=123456&smsbody="},
        {"names are not encoded", {{"a b&c", "x y"}}, "a b&c=x%20y"},
        {"blank ends are stripped", {{" \t\r\nhh", "9:"}, {"ii", "5:"}}, "hh=9:&ii=5:"},
        {"a value's blanks are escaped, not stripped", {{"dest", " 1 "}}, "dest=%201%20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeFormBody(c.fields), c.body);
    }
}

}  // namespace
}  // namespace textrel
