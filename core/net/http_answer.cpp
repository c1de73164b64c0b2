#include "core/net/http_answer.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/text/ascii.h"
#include "core/text/translate.h"

namespace textrel {

namespace {

using ascii::containsNoCase;
using ascii::equalsNoCase;
using ascii::isBlank;
using ascii::isDigit;
using ascii::trimBlanks;

// Takes the word between the first and second space: "HTTP/1.1 200 OK" gives 200. Two spaces
// before the code leave an empty word and so no code.
std::optional<int> parseStatusCode(std::string_view line) {
    auto space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    std::string_view word = line.substr(space + 1);
    word = word.substr(0, word.find(' '));
    // Nine digits cannot overflow an int; a longer "code" is no code.
    if (word.empty() || word.size() > 9 || !std::all_of(word.begin(), word.end(), isDigit))
        return std::nullopt;
    int code = 0;
    for (char c : word)
        code = code * 10 + (c - '0');
    return code;
}

// A line that may arrive in pieces: appends up to the next LF of data and
// says whether the line is complete. Fails once it outgrows the line limit,
// so a server cannot make it grow without end.
enum class LineState { Partial, Complete, TooLong };

// taken counts the LF as well, so the caller resumes just past it. The CR is stripped from the
// gathered line, not from the piece, because the two may arrive apart: "ab\r" gives Partial with 3
// taken, then "\ncd" gives Complete with "ab" and 1 taken. The caller must clear line after
// Complete, or the next line is appended to it.
LineState gatherLine(std::string& line, std::string_view data, std::size_t& taken) {
    auto lf = data.find('\n');
    std::string_view piece = data.substr(0, lf);
    taken = (lf == std::string_view::npos) ? data.size() : lf + 1;
    // One byte more than the limit may be a CR that the LF will drop.
    if (line.size() + piece.size() > kAnswerLineLimit + 1)
        return LineState::TooLong;
    line.append(piece);
    if (lf == std::string_view::npos)
        return LineState::Partial;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.size() > kAnswerLineLimit ? LineState::TooLong : LineState::Complete;
}

}  // namespace

// The first header of that name wins. The view points into this head's own strings, so it must not
// outlive or survive a change of them.
std::optional<std::string_view> AnswerHead::header(std::string_view name) const {
    for (const auto& h : headers)
        if (equalsNoCase(h.name, name))
            return std::string_view(h.value);
    return std::nullopt;
}

std::vector<std::string_view> AnswerHead::headerValues(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const auto& h : headers)
        if (equalsNoCase(h.name, name))
            values.emplace_back(h.value);
    return values;
}

ParseResult AnswerHeadParser::fail(std::string why) {
    m_fault = std::move(why);
    m_line.clear();
    return m_state = ParseResult::Malformed;
}

ParseResult AnswerHeadParser::feed(std::string_view data, std::size_t& used) {
    used = 0;
    while (m_state == ParseResult::NeedMore && used < data.size()) {
        std::size_t taken = 0;
        LineState line = gatherLine(m_line, data.substr(used), taken);
        used += taken;
        m_headBytes += taken;
        if (line == LineState::TooLong)
            return fail(_("строка заголовка длиннее 16384 байт"));
        if (m_headBytes > kAnswerHeadLimit)
            return fail(_("заголовки длиннее 64 КиБ"));
        if (line == LineState::Partial)
            break;
        m_state = takeLine(m_line);
        m_line.clear();
    }
    return m_state;
}

// line is a view of m_line, which feed clears afterwards; whatever is kept has to be copied here.
ParseResult AnswerHeadParser::takeLine(std::string_view line) {
    if (!m_statusSeen) {
        m_statusSeen = true;
        // A status line without a readable code does not stop the parse: status stays empty and
        // the headers are still gathered.
        m_head.statusLine = line;
        m_head.status = parseStatusCode(line);
        return ParseResult::NeedMore;
    }
    if (line.empty())
        return ParseResult::Done;
    // Tested after the empty line, so a line of blanks alone continues the last header rather than
    // ending the head. A value "a" followed by the line "  b " becomes "a b".
    if (isBlank(line.front())) {
        // A continuation with nothing before it to continue is dropped.
        if (!m_head.headers.empty()) {
            std::string& value = m_head.headers.back().value;
            std::string_view more = trimBlanks(line);
            if (!value.empty() && !more.empty())
                value += ' ';
            value += more;
        }
        return ParseResult::NeedMore;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return ParseResult::NeedMore;  // not a header; skipped
    m_head.headers.push_back(HttpHeader{std::string(trimBlanks(line.substr(0, colon))),
                                        std::string(trimBlanks(line.substr(colon + 1)))});
    return ParseResult::NeedMore;
}

BodyPlan planBody(const AnswerHead& head) {
    // A 204 never has a body, whatever its Content-Length claims.
    if (head.status == 204)
        return {BodyFraming::None, 0};
    if (auto length = head.header("Content-Length")) {
        std::string_view digits = *length;
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        // An empty value or one with other characters, such as "12x" or "-5", counts as no length
        // at all, and the later rules decide.
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), isDigit)) {
            std::uint64_t n = 0;
            // Since n never exceeds kMax, n * 10 + 9 still fits in 64 bits. A length with too many
            // digits therefore settles at kMax instead of wrapping round to a small number.
            constexpr auto kMax = std::numeric_limits<std::uint64_t>::max() / 10 - 10;
            for (char c : digits)
                n = std::min<std::uint64_t>(n * 10 + (c - '0'), kMax);
            // A reader with a Length plan finishes only while handling a byte, so a length of 0
            // would wait for one that may never come. None is finished from the start.
            if (n == 0)
                return {BodyFraming::None, 0};
            return {BodyFraming::Length, n};
        }
    }
    if (auto coding = head.header("Transfer-Encoding");
        coding && containsNoCase(*coding, "chunked"))
        return {BodyFraming::Chunked, 0};
    return {BodyFraming::UntilClose, 0};
}

// True only when the answer says so: without the token the result is false, whatever the HTTP
// version. Whole list elements are compared, so "TE, Keep-Alive" matches on its second element.
bool wantsKeepAlive(const AnswerHead& head) {
    for (const auto& h : head.headers) {
        if (!equalsNoCase(h.name, "Connection") && !equalsNoCase(h.name, "Proxy-Connection"))
            continue;
        std::string_view rest = h.value;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            if (equalsNoCase(trimBlanks(rest.substr(0, comma)), "keep-alive"))
                return true;
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

BodyReader::BodyReader(BodyPlan plan, std::size_t keepLimit)
    : m_plan(plan), m_keepLimit(keepLimit), m_step(Step::Data), m_left(plan.length) {
    switch (plan.framing) {
        case BodyFraming::None:
            m_step = Step::Finished;
            m_state = ParseResult::Done;
            break;
        case BodyFraming::Chunked:
            m_step = Step::ChunkSize;
            break;
        case BodyFraming::Length:
        case BodyFraming::UntilClose:
            break;
    }
}

ParseResult BodyReader::fail(std::string why) {
    m_fault = std::move(why);
    m_line.clear();
    m_step = Step::Finished;
    return m_state = ParseResult::Malformed;
}

// m_body never grows past m_keepLimit, which is why the subtraction cannot wrap. Bytes over the
// limit are dropped and noted in m_cut, but feed still counts them as consumed, so the framing
// stays in step.
void BodyReader::keep(std::string_view bytes) {
    std::size_t room = m_keepLimit - m_body.size();
    if (bytes.size() > room)
        m_cut = true;
    m_body.append(bytes.substr(0, room));
}

// Chunked data goes round ChunkSize, Data and ChunkDataEnd until a size of 0 leads to Trailer.
// "5\r\nhello\r\n0\r\n\r\n" keeps "hello" and ends in Done at the last LF.
ParseResult BodyReader::feed(std::string_view data, std::size_t& used) {
    used = 0;
    while (m_state == ParseResult::NeedMore && used < data.size()) {
        std::string_view rest = data.substr(used);
        if (m_step == Step::Data) {
            // No byte can end this kind of body, so the state stays NeedMore here.
            if (m_plan.framing == BodyFraming::UntilClose) {
                keep(rest);
                used += rest.size();
                break;
            }
            // The minimum is taken in 64 bits and is at most rest.size(), so the cast loses
            // nothing even where size_t is narrower.
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), m_left));
            keep(rest.substr(0, n));
            used += n;
            m_left -= n;
            if (m_left == 0) {
                if (m_plan.framing == BodyFraming::Length) {
                    m_step = Step::Finished;
                    m_state = ParseResult::Done;
                } else {
                    m_step = Step::ChunkDataEnd;
                }
            }
            continue;
        }
        std::size_t taken = 0;
        LineState line = gatherLine(m_line, rest, taken);
        used += taken;
        if (line == LineState::TooLong)
            return fail("chunk line too long");
        if (line == LineState::Partial)
            break;
        m_state = takeChunkLine(m_line);
        m_line.clear();
    }
    return m_state;
}

// line is a view of m_line, and fail clears m_line, so nothing may read line once fail has been
// called.
ParseResult BodyReader::takeChunkLine(std::string_view line) {
    switch (m_step) {
        case Step::ChunkSize: {
            // Anything after ";" is an extension and is ignored: "1A;x=y" gives 1 * 16 + 10 = 26.
            std::string_view digits = trimBlanks(line.substr(0, line.find(';')));
            if (digits.empty())
                return fail("chunk without a size");
            std::uint64_t size = 0;
            for (char c : digits) {
                const char l = ascii::lower(c);
                const int v = isDigit(c) ? c - '0' : (l >= 'a' && l <= 'f') ? l - 'a' + 10 : -1;
                if (v < 0)
                    return fail("bad chunk size");
                // Checked before multiplying: a size that passes has its top four bits clear, so
                // there is room for one more hex digit.
                if (size > (std::numeric_limits<std::uint64_t>::max() >> 4))
                    return fail("chunk size too large");
                size = size * 16 + static_cast<std::uint64_t>(v);
            }
            if (size == 0) {
                m_step = Step::Trailer;
            } else {
                m_left = size;
                m_step = Step::Data;
            }
            return ParseResult::NeedMore;
        }
        case Step::ChunkDataEnd:
            if (!line.empty())
                return fail("chunk not followed by a line end");
            m_step = Step::ChunkSize;
            return ParseResult::NeedMore;
        case Step::Trailer:
            if (line.empty()) {
                m_step = Step::Finished;
                return ParseResult::Done;
            }
            // Trailer lines are only counted, never stored; the total is bounded so that the
            // trailer cannot go on without end.
            m_trailerBytes += line.size() + 1;
            if (m_trailerBytes > kAnswerHeadLimit)
                return fail("trailer too long");
            return ParseResult::NeedMore;
        case Step::Data:
        case Step::Finished:
            break;
    }
    return m_state;
}

// Accepts whatever has arrived as the body, also when a length or a chunk is incomplete. An
// earlier Malformed stays.
ParseResult BodyReader::finish() {
    if (m_state == ParseResult::NeedMore) {
        m_step = Step::Finished;
        m_state = ParseResult::Done;
    }
    return m_state;
}

bool offersBasic(const AnswerHead& head) {
    for (std::string_view value : head.headerValues("Proxy-Authenticate")) {
        // Challenges and their parameters are both separated by commas; an
        // element that starts a challenge is a scheme not followed by "=".
        bool quoted = false;
        std::size_t start = 0;
        // i runs one past the end so that the last element is handled like one before a comma. In
        // 'Digest realm="a, Basic", Basic realm="x"' the quoted comma does not split, and the
        // second element is the match.
        for (std::size_t i = 0; i <= value.size(); ++i) {
            if (i < value.size() && value[i] == '"')
                quoted = !quoted;
            if (i < value.size() && (quoted || value[i] != ','))
                continue;
            std::string_view element = trimBlanks(value.substr(start, i - start));
            start = i + 1;
            const std::size_t end = element.find_first_of(" \t=");
            const std::string_view scheme = element.substr(0, end);
            const bool isParameter = end != std::string_view::npos && element[end] == '=';
            if (!isParameter && equalsNoCase(scheme, "Basic"))
                return true;
        }
    }
    return false;
}

AnswerReader::AnswerReader(std::size_t keepLimit) : m_keepLimit(keepLimit) {}

ParseResult AnswerReader::end(ParseResult state, std::string fault) {
    m_fault = std::move(fault);
    return m_state = state;
}

ParseResult AnswerReader::feed(std::string_view data, std::size_t& used) {
    used = 0;
    while (m_state == ParseResult::NeedMore && !m_body) {
        std::size_t taken = 0;
        const ParseResult r = m_head.feed(data.substr(used), taken);
        used += taken;
        if (r == ParseResult::NeedMore)
            return m_state;
        if (r == ParseResult::Malformed)
            return end(ParseResult::Malformed, m_head.fault());
        // An interim 100 answer is skipped; the real one follows it.
        if (m_head.head().status == 100) {
            m_interimBytes += m_head.size();
            m_head = AnswerHeadParser();
            if (m_interimBytes > kAnswerInterimLimit)
                return end(ParseResult::Malformed, _("промежуточные ответы длиннее 1 МиБ"));
            continue;
        }
        takeHead();
    }
    if (m_state != ParseResult::NeedMore)
        return m_state;

    std::size_t taken = 0;
    const ParseResult r = m_body->feed(data.substr(used), taken);
    used += taken;
    if (r == ParseResult::Done)
        return endBody();
    if (r == ParseResult::Malformed)
        return end(ParseResult::Done, headFault());  // the head has told: what arrived is the body
    // A refusal's words are read no further than its limit.
    if (m_verdict != AnswerVerdict::Completed && m_body->body().size() >= m_bodyKeepLimit)
        return end(ParseResult::Done, headFault());
    return m_state;
}

std::string AnswerReader::headFault() const {
    return m_verdict == AnswerVerdict::Completed ? std::string() : head().statusLine;
}

ParseResult AnswerReader::endBody() {
    m_bodyWhole = true;
    return end(ParseResult::Done, headFault());
}

void AnswerReader::startBody(std::size_t keepLimit) {
    m_bodyKeepLimit = keepLimit;
    m_body.emplace(planBody(head()), keepLimit);
    std::size_t none = 0;
    if (m_body->feed({}, none) == ParseResult::Done)
        endBody();
}

void AnswerReader::takeHead() {
    m_headArrived = true;
    const AnswerHead& head = m_head.head();
    const int status = head.status.value_or(0);
    bool located = false;
    for (auto value : head.headerValues("Location"))
        located |= !value.empty();
    if (located || (status >= 300 && status <= 399)) {
        m_verdict = AnswerVerdict::Redirect;
    } else if (status >= 200 && status <= 299) {
        m_verdict = AnswerVerdict::Completed;
        startBody(m_keepLimit);
        return;
    } else if (status == 400) {
        // nginx, Apache httpd and Go say in a 400's body that a plain
        // request came to their HTTPS port; the post fails all the same.
        startBody(std::min(m_keepLimit, kRefusalBodyKeepLimit));
        return;
    }
    // The answer's own words say why it failed; its body is not read.
    end(ParseResult::Done, head.statusLine);
}

ParseResult AnswerReader::stop(std::string why) {
    if (m_state != ParseResult::NeedMore)
        return m_state;
    // A 2xx head has arrived: delivered; a 400's head: failed, as it says.
    if (m_body)
        return end(ParseResult::Done, headFault());
    return end(ParseResult::Malformed, std::move(why));
}

bool AnswerReader::bodyFull() const {
    return m_body && m_body->body().size() >= m_bodyKeepLimit;
}

// The whole body must have been read, or its remaining bytes would be taken for the start of the
// next answer. A body that runs until close never counts as whole.
bool AnswerReader::keepAlive() const {
    return m_verdict == AnswerVerdict::Completed && m_bodyWhole && wantsKeepAlive(head());
}

const std::string& AnswerReader::body() const {
    // Static, so that the returned reference stays valid when there is no body.
    static const std::string kNone;
    return m_body ? m_body->body() : kNone;
}

}  // namespace textrel
