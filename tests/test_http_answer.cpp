/*
 * Tests the reading of an HTTP answer in the order a client does it: AnswerHeadParser takes the
 * head, planBody() picks the body's framing from it, and BodyReader consumes the body. Both
 * parsers are incremental: feed() reports how many bytes it took and whether it needs more, is
 * done or found a fault. The tests therefore cut the same input at different places and expect the
 * same outcome, and they check the used count so that bytes after a head or body stay with the
 * caller.
 */
#include "core/http_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace textrel {
namespace {

// Feeds the whole text at once; returns the result and how much was used.
ParseResult feedHead(AnswerHeadParser& parser, std::string_view text, std::size_t* used = nullptr) {
    std::size_t n = 0;
    ParseResult r = parser.feed(text, n);
    if (used)
        *used = n;
    return r;
}

// Mixes CRLF with a bare LF and has a header folded over two lines, so one sample covers these
// line forms.
const std::string kAnswer =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html\r\n"
    "X-Folded: one\r\n"
    " \ttwo\r\n"
    "Set-Cookie: a=1; Path=/\n"
    "Content-Length: 5\r\n"
    "\r\n"
    "hello";
// Leaves out the 5 bytes of "hello", which belong to the body.
const std::size_t kHeadLength = kAnswer.size() - 5;

TEST(AnswerHeadParser, EveryPrefixNeedsMoreAndTheWholeHeadIsDone) {
    // Stops one byte short of the full head, so even a missing final LF must give NeedMore.
    for (std::size_t k = 0; k < kHeadLength; ++k) {
        SCOPED_TRACE(k);
        AnswerHeadParser parser;
        EXPECT_EQ(feedHead(parser, std::string_view(kAnswer).substr(0, k)), ParseResult::NeedMore);
    }
    AnswerHeadParser parser;
    std::size_t used = 0;
    ASSERT_EQ(feedHead(parser, kAnswer, &used), ParseResult::Done);
    EXPECT_EQ(used, kHeadLength);
    const AnswerHead& head = parser.head();
    EXPECT_EQ(head.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(head.status, 200);
    ASSERT_EQ(head.headers.size(), 4u);
    // The line break and the " \t" that follows it fold into a single space. Names are looked up
    // without regard to case.
    EXPECT_EQ(head.header("x-folded"), "one two");
    EXPECT_EQ(head.header("SET-COOKIE"), "a=1; Path=/");
    EXPECT_EQ(head.header("content-length"), "5");
    EXPECT_FALSE(head.header("Location").has_value());
}

TEST(AnswerHeadParser, ByteByByteGivesTheSameHead) {
    AnswerHeadParser parser;
    std::size_t fed = 0;
    ParseResult r = ParseResult::NeedMore;
    while (r == ParseResult::NeedMore && fed < kAnswer.size()) {
        std::size_t used = 0;
        r = parser.feed(std::string_view(kAnswer).substr(fed, 1), used);
        // Advances by what the parser took, so the loop ends right after the head with the body
        // unread.
        fed += used;
    }
    ASSERT_EQ(r, ParseResult::Done);
    EXPECT_EQ(fed, kHeadLength);
    EXPECT_EQ(parser.head().headers.size(), 4u);
    EXPECT_EQ(parser.head().header("X-Folded"), "one two");

    // Once done, nothing more is taken.
    std::size_t used = 99;
    // Starting from 99 shows that feed() sets the count to 0 itself.
    EXPECT_EQ(parser.feed("more", used), ParseResult::Done);
    EXPECT_EQ(used, 0u);
}

TEST(AnswerHeadParser, StatusCodes) {
    struct Case {
        const char* statusLine;
        std::optional<int> status;
    };
    // A status that cannot be read is not a fault: the head is still Done and its other headers
    // are kept, but status is empty. Leading zeros are accepted, so 099 gives 99, whereas
    // 1234567890 is refused although it would fit a 32-bit int.
    const Case cases[] = {
        {"HTTP/1.0 200 OK", 200},
        {"HTTP/1.1 404", 404},
        {"HTTP/1.0 302 Found here", 302},
        {"HTTP/1.0 099 Odd", 99},
        {"HTTP/1.0 OK", std::nullopt},
        {"HTTP/1.0 20x OK", std::nullopt},
        {"HTTP/1.0  200 OK", std::nullopt},  // the word after the first space is empty
        {"HTTP/1.0", std::nullopt},
        {"", std::nullopt},
        {"HTTP/1.0 1234567890 Long", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine);
        AnswerHeadParser parser;
        ASSERT_EQ(feedHead(parser, std::string(c.statusLine) + "\r\nA: b\r\n\r\n"),
                  ParseResult::Done);
        EXPECT_EQ(parser.head().statusLine, c.statusLine);
        EXPECT_EQ(parser.head().status, c.status);
        EXPECT_EQ(parser.head().header("a"), "b");
    }
}

TEST(AnswerHeadParser, OddLinesAreSkipped) {
    AnswerHeadParser parser;
    // Dropped are a continuation with no header before it and a line without a colon. Blanks
    // around the name and the value are trimmed.
    ASSERT_EQ(feedHead(parser,
                       "HTTP/1.0 200 OK\n  lonely continuation\nno colon here\n"
                       "Name :  spaced value \t\n\n"),
              ParseResult::Done);
    ASSERT_EQ(parser.head().headers.size(), 1u);
    EXPECT_EQ(parser.head().headers[0].name, "Name");
    EXPECT_EQ(parser.head().headers[0].value, "spaced value");
}

TEST(AnswerHeadParser, LineLimit) {
    struct Case {
        std::size_t length;  // of the header line, without its line end
        bool crlf;
        ParseResult result;
    };
    const Case cases[] = {
        {kAnswerLineLimit, true, ParseResult::Done},
        {kAnswerLineLimit, false, ParseResult::Done},
        {kAnswerLineLimit + 1, true, ParseResult::Malformed},
        {kAnswerLineLimit + 1, false, ParseResult::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.crlf ? " CRLF" : " LF"));
        // "X: " takes 3 characters, so the line is exactly c.length long. The cases show that
        // neither CR nor LF counts towards the limit.
        std::string line = "X: " + std::string(c.length - 3, 'v');
        AnswerHeadParser parser;
        EXPECT_EQ(feedHead(parser, "HTTP/1.0 200 OK\r\n" + line + (c.crlf ? "\r\n\r\n" : "\n\n")),
                  c.result);
    }
    // A line that never ends is refused once it is too long, not kept growing.
    AnswerHeadParser parser;
    EXPECT_EQ(feedHead(parser, "HTTP/1.0 200 " + std::string(kAnswerLineLimit + 2, 'x')),
              ParseResult::Malformed);
}

TEST(AnswerHeadParser, HeaderBlockLimit) {
    // A head of exactly `size` bytes, the final empty line included.
    auto headOf = [](std::size_t size) {
        std::string head = "HTTP/1.0 200 OK\r\n";
        while (head.size() + 2000 < size)
            head += "X-Pad: " + std::string(1000, 'p') + "\r\n";
        // 12 is "X-Last: " (8) plus the two line ends (4). For size 5000, three pad lines of 1009
        // bytes bring the 17-byte start to 3044, and 1944 filler bytes complete it. Padding in
        // short lines keeps the line limit from being hit before the block limit, provided that
        // limit is not under 2000.
        head += "X-Last: " + std::string(size - head.size() - 12, 'p') + "\r\n\r\n";
        return head;
    };
    AnswerHeadParser fits;
    EXPECT_EQ(feedHead(fits, headOf(kAnswerHeadLimit)), ParseResult::Done);
    AnswerHeadParser over;
    EXPECT_EQ(feedHead(over, headOf(kAnswerHeadLimit + 1)), ParseResult::Malformed);
    EXPECT_FALSE(over.fault().empty());
}

// Fills in just the fields these tests need; statusLine stays empty.
AnswerHead headWith(std::optional<int> status, std::vector<HttpHeader> headers) {
    AnswerHead head;
    head.status = status;
    head.headers = std::move(headers);
    return head;
}

TEST(PlanBody, FramingByHeaders) {
    struct Case {
        const char* what;
        AnswerHead head;
        BodyFraming framing;
        std::uint64_t length;
    };
    // A valid Content-Length wins even over chunked, and a length of 0 is planned as no body. A
    // 204 has no body whatever its length says. A length that is not a plain number is ignored,
    // which leaves reading until the connection closes.
    const Case cases[] = {
        {"length", headWith(200, {{"Content-Length", "12"}}), BodyFraming::Length, 12},
        {"zero length", headWith(200, {{"content-length", "0"}}), BodyFraming::None, 0},
        {"204 with a length", headWith(204, {{"Content-Length", "5"}}), BodyFraming::None, 0},
        {"204", headWith(204, {}), BodyFraming::None, 0},
        {"chunked", headWith(200, {{"Transfer-Encoding", "gzip, Chunked"}}), BodyFraming::Chunked,
         0},
        {"length before chunked",
         headWith(200, {{"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}}),
         BodyFraming::Length, 3},
        {"bad length", headWith(200, {{"Content-Length", "12abc"}}), BodyFraming::UntilClose, 0},
        {"negative length", headWith(200, {{"Content-Length", "-1"}}), BodyFraming::UntilClose, 0},
        {"nothing said", headWith(200, {}), BodyFraming::UntilClose, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyPlan plan = planBody(c.head);
        EXPECT_EQ(plan.framing, c.framing);
        EXPECT_EQ(plan.length, c.length);
    }
}

TEST(WantsKeepAlive, ConnectionHeaders) {
    // The token may stand anywhere in the list and in any case, and Proxy-Connection counts too. A
    // Keep-Alive header by itself does not, nor does the absence of headers.
    EXPECT_TRUE(wantsKeepAlive(headWith(200, {{"Connection", "Keep-Alive"}})));
    EXPECT_TRUE(wantsKeepAlive(headWith(200, {{"proxy-connection", "keep-alive"}})));
    EXPECT_TRUE(wantsKeepAlive(headWith(200, {{"Connection", "Upgrade, keep-alive"}})));
    EXPECT_FALSE(wantsKeepAlive(headWith(200, {{"Connection", "close"}})));
    EXPECT_FALSE(wantsKeepAlive(headWith(200, {{"Keep-Alive", "timeout=5"}})));
    EXPECT_FALSE(wantsKeepAlive(headWith(200, {})));
}

// Feeds in pieces of `step` bytes; returns the result and the bytes used.
ParseResult feedBody(BodyReader& reader, std::string_view data, std::size_t step,
                     std::size_t& usedAll) {
    usedAll = 0;
    ParseResult r = ParseResult::NeedMore;
    // Stops at the first result other than NeedMore. It relies on feed() taking at least one byte
    // whenever it asks for more, or it would not end; step must be above 0 for the same reason.
    while (r == ParseResult::NeedMore && usedAll < data.size()) {
        std::size_t used = 0;
        r = reader.feed(data.substr(usedAll, step), used);
        usedAll += used;
    }
    return r;
}

TEST(BodyReader, Framings) {
    struct Case {
        const char* what;
        BodyPlan plan;
        std::string input;
        ParseResult result;
        std::string body;
        std::size_t used;
    };
    const Case cases[] = {
        {"length", {BodyFraming::Length, 5}, "helloEXTRA", ParseResult::Done, "hello", 5},
        {"none", {BodyFraming::None, 0}, "ignored", ParseResult::Done, "", 0},
        {"until close",
         {BodyFraming::UntilClose, 0},
         "all of it",
         ParseResult::NeedMore,
         "all of it",
         9},
        {"chunked",
         {BodyFraming::Chunked, 0},
         "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\nTrailer: x\r\n\r\nNEXT",
         ParseResult::Done,
         "hello, world",
         45},
        {"chunked, bare LF and upper hex",
         {BodyFraming::Chunked, 0},
         "A\nabcdefghij\n0\n\n",
         ParseResult::Done,
         "abcdefghij",
         16},
        {"chunk size not hex", {BodyFraming::Chunked, 0}, "zz\r\n", ParseResult::Malformed, "", 4},
        {"chunk without size", {BodyFraming::Chunked, 0}, "\r\n", ParseResult::Malformed, "", 2},
        {"chunk data overruns",
         {BodyFraming::Chunked, 0},
         "2\r\nabc\r\n",
         ParseResult::Malformed,
         "ab",
         8},
        {"chunk size overflows",
         {BodyFraming::Chunked, 0},
         "11111111111111111\r\n",
         ParseResult::Malformed,
         "",
         19},
    };
    for (const Case& c : cases) {
        // Single bytes split each CRLF and size line, 3 cuts at shifting places, and the last
        // feeds all at once. Results and used counts must not depend on it.
        for (std::size_t step : {std::size_t{1}, std::size_t{3}, c.input.size()}) {
            SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << step);
            BodyReader reader(c.plan);
            std::size_t used = 0;
            EXPECT_EQ(feedBody(reader, c.input, step, used), c.result);
            EXPECT_EQ(reader.body(), c.body);
            EXPECT_EQ(used, c.used);
        }
    }
}

TEST(BodyReader, EveryPrefixOfAChunkedBodyNeedsMore) {
    const std::string body = "4\r\nWiki\r\n5;x\r\npedia\r\n0\r\nA: b\r\n\r\n";
    for (std::size_t k = 0; k < body.size(); ++k) {
        SCOPED_TRACE(k);
        BodyReader reader({BodyFraming::Chunked, 0});
        std::size_t used = 0;
        // The cuts fall inside sizes, extensions, data and the trailer. All k bytes must be taken
        // each time, so the caller has nothing to feed again.
        EXPECT_EQ(reader.feed(std::string_view(body).substr(0, k), used), ParseResult::NeedMore);
        EXPECT_EQ(used, k);
    }
}

TEST(BodyReader, CloseEndsABodyCutShortButNotAFault) {
    BodyReader cut({BodyFraming::Length, 100});
    std::size_t used = 0;
    EXPECT_EQ(cut.feed("only this", used), ParseResult::NeedMore);
    // A close before the announced 100 bytes still counts as the end, and the part received is
    // kept.
    EXPECT_EQ(cut.finish(), ParseResult::Done);
    EXPECT_EQ(cut.body(), "only this");

    BodyReader untilClose({BodyFraming::UntilClose, 0});
    EXPECT_EQ(untilClose.finish(), ParseResult::Done);

    BodyReader bad({BodyFraming::Chunked, 0});
    EXPECT_EQ(bad.feed("g\r\n", used), ParseResult::Malformed);
    // finish() must not turn an earlier fault into success.
    EXPECT_EQ(bad.finish(), ParseResult::Malformed);
}

TEST(BodyReader, KeepsAtMostTheLimitButReadsEverything) {
    // Three times the limit, so two thirds must be read and thrown away. Reading on matters for
    // the Length plan, where the body's end is found by counting; cut() tells that body() is not
    // the whole.
    const std::string big(3 * kAnswerBodyKeepLimit, 'b');
    for (BodyPlan plan :
         {BodyPlan{BodyFraming::Length, big.size()}, BodyPlan{BodyFraming::UntilClose, 0}}) {
        BodyReader reader(plan);
        std::size_t used = 0;
        reader.feed(big, used);
        EXPECT_EQ(used, big.size());
        EXPECT_EQ(reader.body().size(), kAnswerBodyKeepLimit);
        EXPECT_TRUE(reader.cut());
    }
}

}  // namespace
}  // namespace textrel
