/*
 * Checks the reading of HTTP answers, from the head to the verdict on a whole exchange. The
 * parsers take text in pieces, report through `used` how much they consumed, and return NeedMore,
 * Done or Malformed. The tests go up in layers: AnswerHeadParser reads the head, planBody() picks
 * the framing from it, BodyReader applies that framing, and AnswerReader joins these steps and
 * skips interim answers. Many inputs are fed again in other pieces, because a connection may break
 * the bytes anywhere and the result must not depend on it. The last test looks for a Basic
 * challenge from a proxy.
 */
#include "core/net/http_answer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace textrel {
namespace {

// Feeds the whole text at once; returns the result and how much was used.
ParseResult feedHead(AnswerHeadParser& parser, std::string_view text, std::size_t* used = nullptr) {
    // The parser always needs a place for its count; this local one lets callers leave `used` out.
    std::size_t n = 0;
    ParseResult r = parser.feed(text, n);
    if (used)
        *used = n;
    return r;
}

// Mixes what a head may contain: a folded header, a line ended by a bare LF among CRLF lines, and
// a body right behind the empty line.
const std::string kAnswer =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html\r\n"
    "X-Folded: one\r\n"
    " \ttwo\r\n"
    "Set-Cookie: a=1; Path=/\n"
    "Content-Length: 5\r\n"
    "\r\n"
    "hello";
// Leaves out the five bytes of "hello". It must stay below kAnswer, whose size it reads during
// initialization.
const std::size_t kHeadLength = kAnswer.size() - 5;

TEST(AnswerHeadParser, EveryPrefixNeedsMoreAndTheWholeHeadIsDone) {
    // Runs from the empty text to the head without its last LF, so finishing even one byte early
    // is caught.
    for (std::size_t k = 0; k < kHeadLength; ++k) {
        SCOPED_TRACE(k);
        AnswerHeadParser parser;
        EXPECT_EQ(feedHead(parser, std::string_view(kAnswer).substr(0, k)), ParseResult::NeedMore);
    }
    AnswerHeadParser parser;
    std::size_t used = 0;
    ASSERT_EQ(feedHead(parser, kAnswer, &used), ParseResult::Done);
    // The parser stops right behind the empty line and leaves "hello" for whoever reads the body.
    EXPECT_EQ(used, kHeadLength);
    const AnswerHead& head = parser.head();
    EXPECT_EQ(head.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(head.status, 200);
    // Four, because the folded line joins X-Folded instead of counting as a header. Its line break
    // and leading blanks shrink to one space.
    ASSERT_EQ(head.headers.size(), 4u);
    EXPECT_EQ(head.header("x-folded"), "one two");
    EXPECT_EQ(head.header("SET-COOKIE"), "a=1; Path=/");
    EXPECT_EQ(head.header("content-length"), "5");
    EXPECT_FALSE(head.header("Location").has_value());
}

TEST(AnswerHeadParser, ByteByByteGivesTheSameHead) {
    AnswerHeadParser parser;
    std::size_t fed = 0;
    ParseResult r = ParseResult::NeedMore;
    // Relies on the parser taking the byte whenever it answers NeedMore, since `fed` moves on only
    // by what was used.
    while (r == ParseResult::NeedMore && fed < kAnswer.size()) {
        std::size_t used = 0;
        r = parser.feed(std::string_view(kAnswer).substr(fed, 1), used);
        fed += used;
    }
    ASSERT_EQ(r, ParseResult::Done);
    EXPECT_EQ(fed, kHeadLength);
    EXPECT_EQ(parser.head().headers.size(), 4u);
    EXPECT_EQ(parser.head().header("X-Folded"), "one two");

    // Once done, nothing more is taken.
    std::size_t used = 99;
    EXPECT_EQ(parser.feed("more", used), ParseResult::Done);
    EXPECT_EQ(used, 0u);
}

TEST(AnswerHeadParser, StatusCodes) {
    struct Case {
        const char* statusLine;
        std::optional<int> status;
    };
    // The status is the second word, and only if it consists of digits: "20x" gives none, and
    // "099" is read as decimal 99. "1234567890" gives none either, although it would fit a 32-bit
    // int. An odd status line is no parse error; the head still ends as Done.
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
        // The header behind the status line shows that an unusable, or even empty, first line does
        // not upset the lines after it.
        ASSERT_EQ(feedHead(parser, std::string(c.statusLine) + "\r\nA: b\r\n\r\n"),
                  ParseResult::Done);
        EXPECT_EQ(parser.head().statusLine, c.statusLine);
        EXPECT_EQ(parser.head().status, c.status);
        EXPECT_EQ(parser.head().header("a"), "b");
    }
}

TEST(AnswerHeadParser, OddLinesAreSkipped) {
    AnswerHeadParser parser;
    // The continuation has no header before it to join, and the next line has no colon, so both
    // are dropped without an error. Blanks go from both sides of the name and of the value.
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
    // The line end does not count toward the limit, so CRLF and bare LF have the same border.
    const Case cases[] = {
        {kAnswerLineLimit, true, ParseResult::Done},
        {kAnswerLineLimit, false, ParseResult::Done},
        {kAnswerLineLimit + 1, true, ParseResult::Malformed},
        {kAnswerLineLimit + 1, false, ParseResult::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.crlf ? " CRLF" : " LF"));
        // The 3 is the length of "X: ", which makes the whole line exactly c.length bytes.
        std::string line = "X: " + std::string(c.length - 3, 'v');
        AnswerHeadParser parser;
        EXPECT_EQ(feedHead(parser, "HTTP/1.0 200 OK\r\n" + line + (c.crlf ? "\r\n\r\n" : "\n\n")),
                  c.result);
    }
    // A line that never ends is refused once it is too long, not kept growing.
    AnswerHeadParser parser;
    // No line end follows, so a parser that waited for one would answer NeedMore here and go on
    // collecting.
    EXPECT_EQ(feedHead(parser, "HTTP/1.0 200 " + std::string(kAnswerLineLimit + 2, 'x')),
              ParseResult::Malformed);
}

TEST(AnswerHeadParser, HeaderBlockLimit) {
    // A head of exactly `size` bytes, the final empty line included.
    auto headOf = [](std::size_t size) {
        std::string head = "HTTP/1.0 200 OK\r\n";
        // Each turn adds 1009 bytes and stops with at most 2000 left to fill. The total thus grows
        // by many short lines, and the line limit cannot be what refuses the head.
        while (head.size() + 2000 < size)
            head += "X-Pad: " + std::string(1000, 'p') + "\r\n";
        // The 12 is made up of "X-Last: " with 8 bytes and the closing "\r\n\r\n" with 4, so the
        // head comes out at exactly `size`.
        head += "X-Last: " + std::string(size - head.size() - 12, 'p') + "\r\n\r\n";
        return head;
    };
    AnswerHeadParser fits;
    EXPECT_EQ(feedHead(fits, headOf(kAnswerHeadLimit)), ParseResult::Done);
    AnswerHeadParser over;
    EXPECT_EQ(feedHead(over, headOf(kAnswerHeadLimit + 1)), ParseResult::Malformed);
    EXPECT_FALSE(over.fault().empty());
}

// Builds a head without the parser. The status line stays empty, so the tests using it show that
// the status and the headers are enough for the decision.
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
    // The rows fix the order of the rules. A 204 has no body whatever its headers say, and a
    // usable Content-Length wins over chunked even when it comes second. A length that is not a
    // plain number, such as "12abc" or "-1", counts as missing, so the body runs until the close.
    // Length 0 becomes None, which leaves nothing to wait for.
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

// Keep-alive has to be asked for by a word in Connection or Proxy-Connection, in any case and
// anywhere in the list. A Keep-Alive header alone does not ask for it, and silence means no.
TEST(WantsKeepAlive, ConnectionHeaders) {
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
    // Ends at the first final result, so bytes behind the body stay unread and uncounted.
    while (r == ParseResult::NeedMore && usedAll < data.size()) {
        std::size_t used = 0;
        // substr() shortens the last piece by itself. The next piece starts where the reader
        // stopped, not `step` bytes further, so bytes it left are offered again.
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
    // `used` shows where reading stopped. In the chunked row 10 bytes carry "hello", 18 carry ",
    // world", and 17 the last chunk, its trailer and the empty line: 45, with NEXT untouched. In
    // the overrun row "ab" fills the chunk of 2, and "c\r\n" stands where an empty line must be,
    // so all 8 bytes are read before the refusal. Seventeen hex digits starting with 1 need 65
    // bits, one more than a 64-bit size holds.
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
        // Pieces of one and of three bytes cut sizes, line ends and data in different places.
        // Body, result and count must equal those of the whole input.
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
    // Stops one byte short of the full body, so even a missing final LF must still count as
    // unfinished.
    for (std::size_t k = 0; k < body.size(); ++k) {
        SCOPED_TRACE(k);
        BodyReader reader({BodyFraming::Chunked, 0});
        std::size_t used = 0;
        EXPECT_EQ(reader.feed(std::string_view(body).substr(0, k), used), ParseResult::NeedMore);
        // Everything is consumed even in the middle of a line: the reader keeps the unfinished
        // part itself, and the caller need not offer it again.
        EXPECT_EQ(used, k);
    }
}

TEST(BodyReader, CloseEndsABodyCutShortButNotAFault) {
    // A hundred bytes are promised and nine come. The close turns this into Done, with the part
    // that arrived kept as the body.
    BodyReader cut({BodyFraming::Length, 100});
    std::size_t used = 0;
    EXPECT_EQ(cut.feed("only this", used), ParseResult::NeedMore);
    EXPECT_EQ(cut.finish(), ParseResult::Done);
    EXPECT_EQ(cut.body(), "only this");

    BodyReader untilClose({BodyFraming::UntilClose, 0});
    // No bytes at all is a valid body when the close is what ends it.
    EXPECT_EQ(untilClose.finish(), ParseResult::Done);

    BodyReader bad({BodyFraming::Chunked, 0});
    // "g" is no hex digit. A fault once found is final: finish() must not turn it into Done.
    EXPECT_EQ(bad.feed("g\r\n", used), ParseResult::Malformed);
    EXPECT_EQ(bad.finish(), ParseResult::Malformed);
}

TEST(BodyReader, KeepsAtMostTheLimitButReadsEverything) {
    const std::string big(3 * kAnswerBodyKeepLimit, 'b');
    // Both framings have to go on consuming beyond what they keep. With a length the reader must
    // also count the dropped bytes, or it would miss the end of the body.
    for (BodyPlan plan :
         {BodyPlan{BodyFraming::Length, big.size()}, BodyPlan{BodyFraming::UntilClose, 0}}) {
        BodyReader reader(plan);
        std::size_t used = 0;
        // The result is not compared, because it differs by design: the body with a length is
        // complete, the other still waits for the close.
        reader.feed(big, used);
        EXPECT_EQ(used, big.size());
        EXPECT_EQ(reader.body().size(), kAnswerBodyKeepLimit);
        EXPECT_TRUE(reader.cut());
    }
}

// One answer and what AnswerReader must make of it. `keepAlive` comes last with a default, so only
// rows about it need to name it. `status` is 0 when no code could be read.
struct ReaderCase {
    const char* what;
    std::string answer;
    AnswerVerdict verdict;
    bool answered;  // a status line of the final answer arrived
    int status;
    std::string body;
    bool keepAlive = false;

    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.what; }
};

// Gathers what a reader reports into one value, so that two ways of feeding the same bytes can be
// compared at once.
struct ReaderOutcome {
    ParseResult state;
    AnswerVerdict verdict;
    bool answered;
    int status;
    std::string body;
    bool keepAlive;
    std::string fault;

    // Defaulted, so a field added later takes part in the comparison without further work.
    bool operator==(const ReaderOutcome&) const = default;
};

// Feeds the answer split at `at` (the whole of it when past the end), then
// stops the reader as the server's close would.
ReaderOutcome readSplit(const std::string& answer, std::size_t at) {
    AnswerReader reader;
    std::size_t used = 0;
    const std::string_view bytes(answer);
    const std::string_view first = bytes.substr(0, std::min(at, bytes.size()));
    // The second piece starts right behind the first, which supposes that a reader asking for more
    // has used all it was given. After a final result the rest is not fed.
    if (reader.feed(first, used) == ParseResult::NeedMore && first.size() < bytes.size())
        reader.feed(bytes.substr(first.size()), used);
    // Also called when the answer was already complete; it must then leave the result as it is.
    // The rows that expect a Completed answer without a fault depend on that.
    reader.stop("closed");
    return {reader.state(),          reader.verdict(),
            reader.statusLineSeen(), reader.head().status.value_or(0),
            reader.body(),           reader.keepAlive(),
            reader.fault()};
}

// Holds no state of its own; it ties the rows of ReaderCase to the TEST_P below.
class AnswerReaderTable : public testing::TestWithParam<ReaderCase> {};

TEST_P(AnswerReaderTable, EverySplitReadsTheSame) {
    const ReaderCase& c = GetParam();
    // The undivided answer is checked against the row first, and the splits are then compared with
    // it. A wrong expectation thus shows up once and not at each split.
    const ReaderOutcome whole = readSplit(c.answer, c.answer.size());
    EXPECT_EQ(whole.verdict, c.verdict) << whole.fault;
    EXPECT_EQ(whole.answered, c.answered);
    EXPECT_EQ(whole.status, c.status);
    EXPECT_EQ(whole.body, c.body);
    EXPECT_EQ(whole.keepAlive, c.keepAlive);
    // A redirect carries a fault text as well as a failure; only a completed answer has none.
    EXPECT_EQ(whole.fault.empty(), c.verdict == AnswerVerdict::Completed);
    // Position 0 feeds an empty first piece. The work grows with the square of the length: a row
    // with a 16384-byte line is read over 16,000 times, so long rows are costly. ASSERT ends the
    // row at the first split that differs.
    for (std::size_t at = 0; at < c.answer.size(); ++at)
        ASSERT_EQ(readSplit(c.answer, at), whole) << "split at " << at;
}

// A header line of exactly the 16384 bytes allowed, and one byte more.
const std::string kLineAtLimit = "X-Long: " + std::string(16384 - 8, 'l');
// Built from the line above, so it must stay below it to be initialized after it.
const std::string kLineTooLong = kLineAtLimit + "l";

// Location turns even a 200 into a Redirect, unless its value is empty, and a 304 is one without
// any Location. A 100 is skipped and leaves `answered` false when nothing follows, whereas a 101
// is final and fails. When the head is cut short or a line is too long, the status already read is
// still reported, but the verdict is Failed.
constexpr auto kCompleted = AnswerVerdict::Completed;
constexpr auto kRedirect = AnswerVerdict::Redirect;
constexpr auto kFailed = AnswerVerdict::Failed;

// The bodies follow the verdict. A redirect's body is not kept, and after a 2xx head a short or
// broken body no longer changes Completed. In "chunk_cut_short" the size 10 is hex for 16 bytes,
// of which nine arrive. A 400's body is kept up to 4096 bytes, so 5000 are cut to that, while a
// 404's is dropped. The `what` texts also become test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AnswerReader, AnswerReaderTable,
    testing::Values(
        ReaderCase{"ok", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", kCompleted, true, 200,
                   "ok"},
        ReaderCase{"no_content", "HTTP/1.0 204 No Content\r\n\r\n", kCompleted, true, 204, ""},
        ReaderCase{"ok_with_location", "HTTP/1.0 200 OK\r\nLocation: /next\r\n\r\nx", kRedirect,
                   true, 200, ""},
        ReaderCase{"ok_with_empty_location", "HTTP/1.0 200 OK\r\nLocation:\r\n\r\nx", kCompleted,
                   true, 200, "x"},
        ReaderCase{"found", "HTTP/1.0 302 Found\r\nLocation: http://elsewhere/\r\n\r\n", kRedirect,
                   true, 302, ""},
        ReaderCase{"not_modified", "HTTP/1.0 304 Not Modified\r\n\r\n", kRedirect, true, 304, ""},
        ReaderCase{"not_found", "HTTP/1.0 404 Not Found\r\n\r\n", kFailed, true, 404, ""},
        ReaderCase{"proxy_auth", "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", kFailed,
                   true, 407, ""},
        ReaderCase{"server_error", "HTTP/1.0 500 Internal Server Error\r\n\r\n", kFailed, true, 500,
                   ""},
        ReaderCase{"continue_then_ok",
                   "HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.0 200 OK\r\n\r\nbody", kCompleted,
                   true, 200, "body"},
        ReaderCase{"continue_only", "HTTP/1.1 100 Continue\r\n\r\n", kFailed, false, 0, ""},
        ReaderCase{"switching", "HTTP/1.1 101 Switching Protocols\r\n\r\n", kFailed, true, 101, ""},
        ReaderCase{"no_code", "HTTP/1.0 OK\r\n\r\n", kFailed, true, 0, ""},
        ReaderCase{"headers_cut_short", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n", kFailed,
                   true, 200, ""},
        ReaderCase{"status_line_cut_short", "HTTP/1.0 20", kFailed, false, 0, ""},
        ReaderCase{"nothing", "", kFailed, false, 0, ""},
        ReaderCase{"line_too_long", "HTTP/1.0 200 OK\r\n" + kLineTooLong + "\r\n\r\n", kFailed,
                   true, 200, ""},
        ReaderCase{"line_at_the_limit", "HTTP/1.0 200 OK\r\n" + kLineAtLimit + "\r\n\r\nfine",
                   kCompleted, true, 200, "fine"},
        // Once a 2xx head is in, the body can only end the reading.
        ReaderCase{"length_cut_short", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort",
                   kCompleted, true, 200, "short"},
        ReaderCase{"length_then_more", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef",
                   kCompleted, true, 200, "abc"},
        ReaderCase{"until_close", "HTTP/1.0 200 OK\r\n\r\nall until close", kCompleted, true, 200,
                   "all until close"},
        ReaderCase{"chunked",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n",
                   kCompleted, true, 200, "hello, world"},
        ReaderCase{"bad_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n",
                   kCompleted, true, 200, ""},
        ReaderCase{"chunk_cut_short",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nonly part",
                   kCompleted, true, 200, "only part"},
        ReaderCase{"continued_location",
                   "HTTP/1.0 200 OK\r\nLocation:\r\n  /next\r\nContent-Length: 0\r\n\r\n",
                   kRedirect, true, 200, ""},
        ReaderCase{"bare_line_feeds", "HTTP/1.0 200 OK\nCONTENT-LENGTH: 2\n\nok", kCompleted, true,
                   200, "ok"},
        // Keep-alive only for an answer read whole that asks for it.
        ReaderCase{"keep_alive",
                   "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok",
                   kCompleted, true, 200, "ok", true},
        ReaderCase{"keep_alive_cut_short",
                   "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 9\r\n\r\nok",
                   kCompleted, true, 200, "ok", false},
        ReaderCase{"keep_alive_redirect",
                   "HTTP/1.0 302 Found\r\nProxy-Connection: keep-alive\r\nLocation: /\r\n\r\n",
                   kRedirect, true, 302, "", false},
        // A 400's words are read, a little, for what they say of HTTPS; it
        // stays a failure, and another refusal's body is not read.
        ReaderCase{"refusal_with_length",
                   "HTTP/1.1 400 Bad Request\r\nConnection: keep-alive\r\nContent-Length: "
                   "5\r\n\r\nwordsMORE",
                   kFailed, true, 400, "words", false},
        ReaderCase{"refusal_until_close",
                   "HTTP/1.0 400 Bad Request\r\n\r\nClient sent an HTTP request to an HTTPS "
                   "server.\n",
                   kFailed, true, 400, "Client sent an HTTP request to an HTTPS server.\n"},
        ReaderCase{
            "refusal_chunked",
            "HTTP/1.1 400 Bad Request\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nbad\r\n0\r\n\r\n",
            kFailed, true, 400, "bad"},
        ReaderCase{"refusal_past_its_limit",
                   "HTTP/1.1 400 Bad Request\r\n\r\n" + std::string(5000, 'w'), kFailed, true, 400,
                   std::string(4096, 'w')},
        ReaderCase{"not_found_with_a_body",
                   "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", kFailed, true, 404,
                   ""}),
    [](const testing::TestParamInfo<ReaderCase>& row) { return std::string(row.param.what); });

TEST(AnswerReader, AFedHeadIsKnownBeforeTheBodyEnds) {
    AnswerReader reader;
    std::size_t used = 0;
    // No length is given, so the body lasts until the close and the reader has to answer NeedMore
    // after "part".
    EXPECT_EQ(reader.feed("HTTP/1.0 200 OK\r\nSet-Cookie: a=1\r\n\r\npart", used),
              ParseResult::NeedMore);
    // The head and its cookies can be used at this point, while the body is still coming in.
    EXPECT_TRUE(reader.headArrived());
    EXPECT_EQ(reader.verdict(), AnswerVerdict::Completed);
    EXPECT_EQ(reader.head().headerValues("Set-Cookie").size(), 1u);
    // A stall or a reset ends the body; the post stays delivered.
    EXPECT_EQ(reader.stop("the answer stalled"), ParseResult::Done);
    // The body received so far survives the stop, and the reason given to stop() is not recorded
    // as a fault, since the verdict was already settled.
    EXPECT_EQ(reader.body(), "part");
    EXPECT_TRUE(reader.fault().empty());

    // Without a head the same call fails, and its reason becomes the fault text.
    AnswerReader silent;
    EXPECT_EQ(silent.stop("no answer in time"), ParseResult::Malformed);
    EXPECT_EQ(silent.fault(), "no answer in time");
}

// Interim answers are bounded like the head and the body: up to their limit
// they are skipped, past it no verdict can be read.
TEST(AnswerReader, InterimAnswersUpToTheirLimitAreSkipped) {
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // Division rounds down, giving the largest count that stays within the limit. One interim
    // answer has 25 bytes, so for 1 MiB that is 41943 answers with 1048575 bytes.
    const std::size_t fitting = kAnswerInterimLimit / interim.size();
    struct Case {
        const char* what;
        std::size_t count;
        ParseResult state;
        bool answered;
        std::string fault;
    };
    // The fault is compared word for word, so a change to the reader's message must be made here
    // too.
    const Case cases[] = {
        {"up to the limit", fitting, ParseResult::Done, true, ""},
        {"one more", fitting + 1, ParseResult::Malformed, false,
         "промежуточные ответы длиннее 1 МиБ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string answer;
        for (std::size_t i = 0; i < c.count; ++i)
            answer += interim;
        // In both rows a good final answer follows. Past the limit it must not be read, though it
        // arrives in the same call.
        answer += "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
        AnswerReader reader;
        std::size_t used = 0;
        EXPECT_EQ(reader.feed(answer, used), c.state);
        EXPECT_EQ(reader.statusLineSeen(), c.answered);
        EXPECT_EQ(reader.body(), c.answered ? "ok" : "");
        EXPECT_EQ(reader.fault(), c.fault);
    }
}

TEST(OffersBasic, ChallengesAndTheirParameters) {
    struct Case {
        // Each string becomes a Proxy-Authenticate header of its own, and one string may hold
        // several challenges.
        std::vector<std::string> challenges;
        bool basic;
    };
    // Basic counts only as the scheme that opens a challenge, in any case. Commas separate
    // challenges but not inside quotes, so "Basic, sure" is just a realm. In "basic=1" the word is
    // a parameter name, and "Basicx" is another scheme.
    const Case cases[] = {
        {{"Basic realm=\"squid\""}, true},
        {{"basic"}, true},
        {{"Negotiate", "Basic realm=\"a, b\""}, true},
        {{"Digest realm=\"p\", nonce=\"x\", Basic realm=\"q\""}, true},
        {{"Digest realm=\"Basic, sure\", nonce=\"Basic\""}, false},
        {{"Digest realm=\"p\", basic=1"}, false},
        {{"Basicx realm=\"p\""}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        AnswerHead head;
        for (const std::string& value : c.challenges)
            head.headers.push_back({"Proxy-Authenticate", value});
        // Added to every row, also those expecting false: a challenge from the origin server must
        // not count as one from the proxy.
        head.headers.push_back({"WWW-Authenticate", "Basic realm=\"origin\""});
        EXPECT_EQ(offersBasic(head), c.basic)
            << (c.challenges.empty() ? "(none)" : c.challenges.front());
    }
}

}  // namespace
}  // namespace textrel
