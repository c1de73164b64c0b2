// Arbitrary bytes as a gateway's answer to a real post over loopback, handed
// to the client in small pieces. The post must end, Completed or Failed, as a
// plain reading of the bytes by the answer parsers says, with a bounded body.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/http_answer.h"
#include "core/http_client.h"
#include "fuzz/fuzz_support.h"

namespace {

using textrel::ParseResult;
using textrel::fuzz::require;

// The gateway's side, played in the client's own thread: each time the client
// waits to read, one more piece of the answer is written, then the close.
class GatewayWaiter final : public textrel::SocketWaiter {
public:
    GatewayWaiter(int listener, std::string_view answer, std::size_t piece)
        : m_listener(listener), m_answer(answer), m_piece(piece) {}
    ~GatewayWaiter() override {
        if (m_peer >= 0)
            ::close(m_peer);
    }

    textrel::WaitResult wait(int fd, textrel::SocketEvent event,
                             std::chrono::steady_clock::time_point) override {
        if (event == textrel::SocketEvent::Readable) {
            if (m_peer < 0)
                m_peer = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK);
            require(m_peer >= 0, "the post reached the gateway");
            char request[4096];
            while (::recv(m_peer, request, sizeof request, 0) > 0) {
            }
            const std::string_view piece = m_answer.substr(0, m_piece);
            const ssize_t sent = ::send(m_peer, piece.data(), piece.size(), MSG_NOSIGNAL);
            m_answer.remove_prefix(sent > 0 ? static_cast<std::size_t>(sent) : 0);
            if (m_answer.empty())
                ::shutdown(m_peer, SHUT_WR);
        }
        pollfd ready{
            fd, static_cast<short>(event == textrel::SocketEvent::Readable ? POLLIN : POLLOUT), 0};
        ::poll(&ready, 1, 1000);
        return textrel::WaitResult::Ready;
    }

private:
    int m_listener;
    int m_peer = -1;
    std::string_view m_answer;
    std::size_t m_piece;
};

int listener(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    require(::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                ::listen(fd, 16) == 0 &&
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "a loopback listener");
    port = ntohs(address.sin_port);
    return fd;
}

// The answer as the parsers read it from the whole of the bytes.
textrel::HttpResult plainReading(std::string_view data) {
    textrel::AnswerHeadParser parser;
    std::size_t used = 0;
    ParseResult head = parser.feed(data, used);
    data.remove_prefix(used);
    while (head == ParseResult::Done && parser.head().status == 100) {
        parser = {};
        head = parser.feed(data, used);
        data.remove_prefix(used);
    }
    const int status = parser.head().status.value_or(0);
    bool located = false;
    for (auto value : parser.head().headerValues("Location"))
        located |= !value.empty();
    if (head != ParseResult::Done || status < 200 || status > 299 || located)
        return {};
    textrel::BodyReader body(textrel::planBody(parser.head()));
    ParseResult read = body.feed(data, used);
    if (read == ParseResult::NeedMore)
        read = body.finish();
    if (read == ParseResult::Malformed)
        return {};
    return {textrel::AnswerVerdict::Completed, true, status, body.body(), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::uint16_t port = 0;
    static const int gateway = listener(port);

    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    // Pieces of 1 to 13 bytes in a short answer, longer in a long one.
    GatewayWaiter waiter(gateway, answer, (1 + size % 13) * (1 + size / 1024));
    textrel::HttpClient client;
    client.setWaiter(&waiter);
    const textrel::HttpResult result =
        client.post({"127.0.0.1", port, "/cgi-bin/sms.pl?sms=send", "dest=1&smsbody=x"});

    const textrel::HttpResult expected = plainReading(answer);
    require(result.completed() == expected.completed(), "the post ends as the bytes say");
    if (result.completed()) {
        require(result.status == expected.status && result.body == expected.body,
                "the status and the kept body are those of the bytes");
        require(result.body.size() <= textrel::kAnswerBodyKeepLimit, "the kept body is capped");
    }
    require(client.cookies().size() <= textrel::CookieStore::kTotalLimit, "cookies are bounded");
    return 0;
}
