// Gateways that misbehave: each post ends as the answer's classification
// says, in bounded time and memory, and the same client posts again after it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/net/http_answer.h"
#include "core/net/http_client.h"
#include "core/send/gateway.h"
#include "tests/support/loopback_server.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::Reply;

SendRequest fonexRequest() {
    SendRequest r;
    r.gateway = GatewayKind::Fonex;
    r.number = "123456";
    // One byte per letter, written as escapes, so the value does not depend on the encoding of
    // this source file; the same word in UTF-8 would take twelve bytes.
    r.message = "\xCF\xF0\xE8\xE2\xE5\xF2";  // «Привет»
    return r;
}

// The FONEX post of fonexRequest(), as PostGatewayForm builds it.
HttpPost fonexPost(const LoopbackServer& server) {
    return {"127.0.0.1", server.port(), "/cgi-bin/sms.pl?sms=send",
            encodeFormBody(gatewayForm(fonexRequest()))};
}

// 40 bytes in all, and `Content-Length: 2` matches "ok". It serves both as the healthy answer to
// the second post and, sent a byte at a time, as a fault: at 100 ms a byte the status line alone
// takes about 1.7 s, well past the 500 ms limit.
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

Reply heldAfter(std::string bytes, std::size_t filler = 0) {
    Reply r = Reply::answer(std::move(bytes));
    r.filler = filler;
    r.keepOpen = true;  // so that only the client's own limits can end the post
    return r;
}

// Unlike heldAfter(), the end of the connection is part of the answer here: it ends a body without
// a length and cuts short one that declared more than it sends.
Reply closedAfter(std::string bytes, std::size_t filler = 0) {
    Reply r = Reply::answer(std::move(bytes));
    r.filler = filler;
    return r;
}

// The head arrives, then the connection is reset while the body is on its way.
Reply resetAfterHead(const std::string& head, const std::string& body) {
    // The piece size is the head's own length, so the first piece is exactly the head and the 200
    // ms pause gives the client time to read it before the reset. Sent together, the reset could
    // discard the head unread. Whether "lost" arrives is left open, so its row gives no body size.
    Reply r = Reply::slowly(head + body, head.size(), 200ms);
    r.resetAfter = true;
    return r;
}

std::string headerLinesWithoutEnd() {
    std::string head = "HTTP/1.0 200 OK\r\n";
    // Goes on to at least twice the limit in lines of 109 bytes, and never adds the empty line
    // that would complete the head.
    while (head.size() < 2 * kAnswerHeadLimit)
        head += "X-Pad: " + std::string(100, 'p') + "\r\n";
    return head;
}

std::string continuesWithoutEnd() {
    std::string answers;
    // Each 25-byte answer is a complete head, far below the limit by itself; only their sum
    // exceeds it. An interim answer is not the answer to the post, so the row expects `answered`
    // false and status 0.
    while (answers.size() < 2 * kAnswerHeadLimit)
        answers += "HTTP/1.1 100 Continue\r\n\r\n";
    return answers;
}

// Bytes of no protocol, line ends among them, the same every run.
std::string binaryGarbage() {
    // The standard fixes the output of mt19937 for a given seed, so a failure repeats on any
    // machine. The row needs a line end in these bytes: with one, the first line counts as an
    // answer with status 0; without one, nothing was answered.
    std::mt19937 random(1251);
    std::string bytes(4096, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

struct NetworkFault {
    const char* what;
    Reply reply;
    bool completed;
    bool answered;  // a status line arrived
    // 0 both when no final status line came and when the first line was not HTTP, so it has to be
    // read together with `answered`.
    int status;
    std::optional<std::size_t> bodySize = std::nullopt;  // checked when given
    // Short, because the held connections may have to wait it out. It bounds the answer as a
    // whole: if each byte restarted it, the row with one byte every 100 ms would complete. The 100
    // MiB rows raise it to leave time for the transfer.
    std::chrono::milliseconds answerLimit = 500ms;
};

std::vector<NetworkFault> networkFaults() {
    constexpr std::size_t k100MiB = 100u << 20;
    // Sizes are of the decoded body that arrived: the cut chunk announces hexadecimal 10, that is
    // 16 bytes, and the 9 of "only part" are kept; the chunk size "zz" yields 0.
    return {
        {"accepts and never answers", Reply::hold(), false, false, 0},
        {"resets the connection after the request", Reply::reset(), false, false, 0},
        {"closes without a word", Reply::close(), false, false, 0},
        {"one byte every 100 ms", Reply::slowly(kOk, 1, 100ms), false, false, 0},
        {"a header line without end", heldAfter("HTTP/1.0 200 OK\r\nX-Pad: ", 1u << 20), false,
         true, 200},
        {"header lines without end", heldAfter(headerLinesWithoutEnd()), false, true, 200},
        {"a status line without end", heldAfter("HTTP/1.0 200 ", 1u << 20), false, false, 0},
        {"100 Continue without end", heldAfter(continuesWithoutEnd()), false, false, 0},
        {"a 100 MiB body by its length",
         closedAfter("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(k100MiB) + "\r\n\r\n",
                     k100MiB),
         true, true, 200, kAnswerBodyKeepLimit, 60'000ms},
        {"a 100 MiB body until the close", closedAfter("HTTP/1.0 200 OK\r\n\r\n", k100MiB), true,
         true, 200, kAnswerBodyKeepLimit, 60'000ms},
        // The head is what counts: once a 2xx head is in, the message was
        // delivered, whatever the body then does.
        {"a body that never ends", heldAfter("HTTP/1.0 200 OK\r\n\r\n", 1u << 20), true, true, 200,
         kAnswerBodyKeepLimit},
        // A server speaking HTTP/1.1 that keeps the connection for more.
        {"a 2xx head, then silence",
         heldAfter("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<p>"), true, true, 200, 3},
        {"a 2xx head, then a reset", resetAfterHead("HTTP/1.0 200 OK\r\n\r\n", "lost"), true, true,
         200},
        {"a 2xx head, then a close before its length",
         closedAfter("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n12345"), true, true, 200, 5},
        {"a head that never completes, then silence", heldAfter("HTTP/1.1 200 OK\r\nServer: x\r\n"),
         false, true, 200},
        {"closes in the middle of a chunk",
         closedAfter("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nonly part"), true,
         true, 200, 9},
        {"closes in the middle of the headers", closedAfter("HTTP/1.0 200 OK\r\nContent-Le"), false,
         true, 200},
        {"a chunk size that is no number",
         closedAfter("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"), true, true,
         200, 0},
        {"binary garbage", closedAfter(binaryGarbage()), false, true, 0},
        {"garbage without a line end", heldAfter("", 1u << 20), false, false, 0},
        {"another protocol", heldAfter("SSH-2.0-OpenSSH_9.2\r\n"), false, true, 0},
    };
}

TEST(NetworkFaults, EachEndsAsClassifiedAndTheNextPostWorks) {
    for (const NetworkFault& f : networkFaults()) {
        SCOPED_TRACE(f.what);
        LoopbackServer server(Reply::answer(kOk));
        // The fault is used up by the first post; the second gets the constructor's answer from
        // the same server, so both posts carry the same port.
        server.setReplies({f.reply});
        HttpClient client(HttpLimits{2000ms, f.answerLimit, 200ms});

        const HttpResult result = client.post(fonexPost(server));
        EXPECT_EQ(result.completed(), f.completed) << result.reason;
        EXPECT_EQ(result.answered, f.answered) << result.reason;
        EXPECT_EQ(result.status, f.status);
        EXPECT_EQ(result.completed(), result.reason.empty());
        if (f.bodySize) {
            EXPECT_EQ(result.body.size(), *f.bodySize);
        }
        EXPECT_FALSE(client.busy());

        const HttpResult next = client.post(fonexPost(server));
        EXPECT_TRUE(next.completed()) << next.reason;
        EXPECT_EQ(next.body, "ok");
        // Must come before request(1) is read: the server records requests on its own time, and
        // the second may not be there yet.
        ASSERT_TRUE(server.waitForRequests(2));
        EXPECT_EQ(server.request(1), server.request(0)) << "the second post differs";
    }
}

}  // namespace
}  // namespace textrel
