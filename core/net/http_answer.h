#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading an HTTP answer from bytes as they arrive. Both readers take any
// split of the input: feed() consumes what it can and says whether the part
// is done, needs more bytes, or is malformed; a reader that is done or has
// found a fault consumes nothing more.
namespace textrel {

enum class ParseResult { Done, NeedMore, Malformed };

// What an answer means for the post: a 2xx without "Location" completes it; a
// redirect (any 3xx, or a non-empty "Location") and everything else fail it.
// Gateways read the two failures differently.
enum class AnswerVerdict { Completed, Redirect, Failed };

struct HttpHeader {
    std::string name;
    std::string value;  // without surrounding blanks; continuation lines joined by a space
};

// The status line and header lines of one answer.
struct AnswerHead {
    std::string statusLine;
    std::optional<int> status;  // empty when the status line holds no readable code
    std::vector<HttpHeader> headers;

    // The first value of the header named so (any case), or nullopt.
    std::optional<std::string_view> header(std::string_view name) const;
    // Every value of the header named so, in order.
    std::vector<std::string_view> headerValues(std::string_view name) const;
};

inline constexpr std::size_t kAnswerLineLimit = 16384;           // bytes before the line end
inline constexpr std::size_t kAnswerHeadLimit = 64 * 1024;       // the whole header block
inline constexpr std::size_t kAnswerBodyKeepLimit = 64 * 1024;   // body bytes kept
inline constexpr std::size_t kAnswerInterimLimit = 1024 * 1024;  // interim answers, all together
inline constexpr std::size_t kRefusalBodyKeepLimit = 4 * 1024;   // of a 400's body

// Status line and headers up to the empty line. Lines end with LF, a CR
// before it dropped; a line that starts with a space or tab continues the
// header before it. The code is the word after the first space as a
// decimal number; a status line without one is still Done (head().status
// is then empty), so the headers of such an answer are read too.
class AnswerHeadParser {
public:
    // Consumes bytes of data up to the end of the header block; `used` tells
    // how many were taken (the rest belongs to the body or the next answer).
    ParseResult feed(std::string_view data, std::size_t& used);

    const AnswerHead& head() const { return m_head; }
    // The bytes taken so far, line ends included.
    std::size_t size() const { return m_headBytes; }
    bool statusLineSeen() const { return m_statusSeen; }
    const std::string& fault() const { return m_fault; }  // set when Malformed

private:
    ParseResult takeLine(std::string_view line);
    ParseResult fail(std::string why);

    AnswerHead m_head;
    std::string m_line;
    std::size_t m_headBytes = 0;
    bool m_statusSeen = false;
    ParseResult m_state = ParseResult::NeedMore;
    std::string m_fault;
};

enum class BodyFraming { None, Length, Chunked, UntilClose };

struct BodyPlan {
    BodyFraming framing = BodyFraming::UntilClose;
    std::uint64_t length = 0;  // for Length
};

// How the body of an answer with this head is delimited: a positive
// Content-Length, then nothing for 0 or status 204, then chunked when
// Transfer-Encoding names it, otherwise until the server closes.
BodyPlan planBody(const AnswerHead& head);

// True when "Connection" or "Proxy-Connection" asks to keep the connection.
bool wantsKeepAlive(const AnswerHead& head);

// Reads a body by its plan and keeps at most `keepLimit` bytes of it; the
// rest is consumed and dropped, so memory stays bounded whatever arrives.
class BodyReader {
public:
    explicit BodyReader(BodyPlan plan, std::size_t keepLimit = kAnswerBodyKeepLimit);

    ParseResult feed(std::string_view data, std::size_t& used);
    // The server closed the connection. Done for a body read until close and
    // for a body cut short (the answer's head is what counts); Malformed only
    // when the reader had already found a fault.
    ParseResult finish();

    const std::string& body() const { return m_body; }
    bool cut() const { return m_cut; }  // bytes beyond keepLimit were dropped
    const std::string& fault() const { return m_fault; }

private:
    enum class Step { Data, ChunkSize, ChunkDataEnd, Trailer, Finished };

    void keep(std::string_view bytes);
    ParseResult takeChunkLine(std::string_view line);
    ParseResult fail(std::string why);

    BodyPlan m_plan;
    std::size_t m_keepLimit;
    Step m_step;
    std::uint64_t m_left = 0;  // data bytes left in the body or the chunk
    std::string m_line;
    std::size_t m_trailerBytes = 0;
    std::string m_body;
    bool m_cut = false;
    ParseResult m_state = ParseResult::NeedMore;
    std::string m_fault;
};

// True when a "Proxy-Authenticate" header offers the Basic scheme.
bool offersBasic(const AnswerHead& head);

// One post's whole answer: interim 100 answers skipped, then the head, then,
// when the head completes the post, the body by its plan. The verdict is the
// head's: once a 2xx head without "Location" has arrived whole, the post is
// delivered whatever the body then does, so a body that stalls, breaks off or
// turns malformed only ends the reading. A 400's body is read too, up to
// kRefusalBodyKeepLimit, since servers say there that a plain request came
// to their HTTPS port; it stays Failed, however its body ends. Other answers
// end at their head. Interim answers past kAnswerInterimLimit make the
// answer Malformed, so every part of it is bounded: they, the head and the
// kept body.
class AnswerReader {
public:
    explicit AnswerReader(std::size_t keepLimit = kAnswerBodyKeepLimit);

    // Done once the verdict is known and a completed answer's body is read;
    // Malformed when no verdict can be read from the bytes.
    ParseResult feed(std::string_view data, std::size_t& used);
    // No more bytes will come: the server closed, the connection broke or
    // went silent, as `why` says. Done or Malformed, never NeedMore.
    ParseResult stop(std::string why);

    ParseResult state() const { return m_state; }
    // A status line of the final answer (not an interim 100) has arrived.
    bool statusLineSeen() const { return m_head.statusLineSeen(); }
    // The final answer's status line and headers have arrived whole.
    bool headArrived() const { return m_headArrived; }
    // A completed answer's body holds all that is kept of it; the rest
    // would be dropped.
    bool bodyFull() const;
    const AnswerHead& head() const { return m_head.head(); }
    // Failed until a head says otherwise.
    AnswerVerdict verdict() const { return m_verdict; }
    // A completed answer's body, or the start of a 400's.
    const std::string& body() const;
    // Why the post failed: the status line, or what went wrong while reading.
    const std::string& fault() const { return m_fault; }
    // The connection may serve another request: a completed answer read
    // whole whose "Connection" or "Proxy-Connection" asks to keep it.
    bool keepAlive() const;

private:
    void takeHead();
    void startBody(std::size_t keepLimit);
    ParseResult end(ParseResult state, std::string fault);
    // Once the head is in: what the post fails with, or "" for a completed one.
    std::string headFault() const;
    ParseResult endBody();

    std::size_t m_keepLimit;
    AnswerHeadParser m_head;
    std::optional<BodyReader> m_body;
    std::size_t m_interimBytes = 0;
    bool m_headArrived = false;
    bool m_bodyWhole = false;
    std::size_t m_bodyKeepLimit = 0;
    AnswerVerdict m_verdict = AnswerVerdict::Failed;
    ParseResult m_state = ParseResult::NeedMore;
    std::string m_fault;
};

}  // namespace textrel
