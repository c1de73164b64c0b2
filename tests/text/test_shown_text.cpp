/*
 * Checks how text from outside is made visible before it is shown. By default control characters,
 * malformed bytes and backslashes are escaped; the options add quotes and invisible characters,
 * keep the layout of a listing, or limit the length. escapedText returns a new string, and
 * appendEscaped adds to an existing one.
 */
#include "core/text/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace textrel {
namespace {

TEST(EscapedText, EachKindOfCharacterOneWay) {
    struct Case {
        const char* name;
        std::string text;
        Escaping how;
        std::string shown;
    };
    const Escaping invisibles{.invisibles = true};
    const Case cases[] = {
        {"plain text and Cyrillic stay", "ok, привет 😀", {}, "ok, привет 😀"},
        {"C0, DEL and C1 as upper-case hex",
         "a\x1b[2J\x7f\xc2\x9b",
         {},
         "a\\x1B[2J\\x7F\\xC2\\x9B"},
        {"bytes that are not UTF-8", "\xff\xc3(\xed\xa0\x80", {}, "\\xFF\\xC3(\\xED\\xA0\\x80"},
        {"tab and line breaks as in C", "a\tb\r\nc", {}, "a\\tb\\r\\nc"},
        {"a backslash, so an escape is told from the text", "\\x1b", {}, "\\\\x1b"},
        {"a quote only when asked", "say \"hi\"", {}, "say \"hi\""},
        {"a quote between quotes", "say \"hi\"", {.quotes = true}, "say \\\"hi\\\""},
        {"invisibles stay unless asked",
         "a\xc2\xa0"
         "b",
         {},
         "a\xc2\xa0"
         "b"},
        {"no-break space",
         "a\xc2\xa0"
         "b",
         invisibles, "a\\u00A0b"},
        {"byte order mark", "\xef\xbb\xbfhost", invisibles, "\\uFEFFhost"},
        {"right-to-left override", "moc.\xe2\x80\xae", invisibles, "moc.\\u202E"},
        {"zero-width space", "ho\xe2\x80\x8bst", invisibles, "ho\\u200Bst"},
        {"soft hyphen and ideographic space", "\xc2\xad\xe3\x80\x80", invisibles, "\\u00AD\\u3000"},
        {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", invisibles, "\\u2028\\u2029"},
        {"a tag character beyond the BMP", "\xf3\xa0\x80\x81", invisibles, "\\U000E0001"},
        {"the plain space and visible neighbours stay", " \xe2\x80\x90\xe2\x81\xb0", invisibles,
         " \xe2\x80\x90\xe2\x81\xb0"},
        {"a listing keeps tab, line feed and backslash",
         "a\tb\nc\\d\r\x1b",
         {.listing = true},
         "a\tb\nc\\d\\r\\x1B"},
        {"cut after the limit", "abcdef", {.limit = 4}, "abcd…"},
        {"the limit counts characters, not bytes", "ёжик-ёжик", {.limit = 4}, "ёжик…"},
        {"an escape is never cut through", "\x1b\x1b\x1b", {.limit = 2}, "\\x1B\\x1B…"},
        {"nothing cut at the limit", "abcd", {.limit = 4}, "abcd"},
        {"empty", "", {.limit = 4}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapedText(c.text, c.how), c.shown);
    }
}

TEST(EscapedText, AppendsToWhatIsThere) {
    std::string out = "reason: ";
    // Called without options, so the defaults apply. The text already in the string is neither
    // escaped again nor replaced.
    appendEscaped(out, "\x07");
    EXPECT_EQ(out, "reason: \\x07");
}

}  // namespace
}  // namespace textrel
