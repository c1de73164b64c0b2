// A local stand-in for every operator's gateway (the rows of
// core/send/operators.h): prints every message it receives and answers as the
// row's gateway does when a message is delivered.
//
//   gateway-sim PORT [--port-file FILE]
//
// PORT 0 takes any free port; --port-file writes the port taken to FILE once
// the simulator listens. It serves on 127.0.0.1 until it is killed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/send/operators.h"
#include "core/text/ascii.h"
#include "core/text/cp1251.h"
#include "core/text/shown_text.h"

namespace {

// Serves one connection at a time: main() opens the listening socket and hands each accepted
// descriptor to serve(), which reads one request, answers it and leaves the closing to main().
// readRequest() rebuilds the request from however many reads it takes, and an unusable one becomes
// a 400. answerFor() picks the operator row by method and path, has printMessage() decode the form
// body to stdout, and builds the reply that row's client takes for a delivery. Nothing is kept
// between connections, so requests cannot affect one another.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// Checked against the declared Content-Length before the rest of the body is read.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// Milliseconds for each wait in readMore(), not for the whole request: a client that keeps sending
// small pieces can take longer.
constexpr int kReadTimeoutMs = 5000;

// One parsed request. The target keeps its query and the body is still percent-encoded; pathOf()
// and percentDecoded() work on them later.
struct Request {
    std::string method;
    std::string target;
    std::string headers;  // the header lines, as they came
    std::string body;
};

// Returns the first matching header without its surrounding blanks, or nullopt when none matches.
// Names compare without regard to case, and a line without a colon is skipped.
std::optional<std::string> headerValue(std::string_view headers, std::string_view name) {
    while (!headers.empty()) {
        const std::size_t end = headers.find('\n');
        std::string_view line = headers.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The last line may have no line feed; emptying the view then ends the loop.
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            textrel::ascii::equalsNoCase(line.substr(0, colon), name)) {
            return std::string(textrel::ascii::trimBlanks(line.substr(colon + 1)));
        }
    }
    return std::nullopt;
}

// Appends what one read brings, up to limit bytes in all; false on close,
// error or a quiet client.
bool readMore(int fd, std::string& buffer, std::size_t limit) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, kReadTimeoutMs) <= 0) {
        return false;
    }
    char chunk[4096];
    // Callers must pass a buffer shorter than limit, since the unsigned subtraction would wrap for
    // a longer one. With 16000 bytes held of 16384, room is 384, so recv() takes at most that.
    const std::size_t room = limit - buffer.size();
    const ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, room), 0);
    if (got <= 0) {
        return false;
    }
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
}

std::optional<Request> readRequest(int fd) {
    std::string buffer;
    std::size_t headerEnd = std::string::npos;
    // Searched from the start after each read, because the blank line's four bytes may be split
    // between two reads.
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() >= kMaxHeaderBytes || !readMore(fd, buffer, kMaxHeaderBytes)) {
            return std::nullopt;
        }
    }
    Request request;
    const std::string_view head(buffer.data(), headerEnd);
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    request.headers =
        lineEnd == std::string_view::npos ? std::string() : std::string(head.substr(lineEnd + 2));
    const std::size_t space1 = requestLine.find(' ');
    // With no first space, space1 + 1 wraps to 0 and the search is still defined; the check below
    // rejects both cases. For "POST /a HTTP/1.0" the spaces are at 4 and 7, so the target is the 7
    // - 4 - 1 = 2 characters from 5.
    const std::size_t space2 = requestLine.find(' ', space1 + 1);
    if (space1 == std::string_view::npos || space2 == std::string_view::npos) {
        return std::nullopt;
    }
    request.method = std::string(requestLine.substr(0, space1));
    request.target = std::string(requestLine.substr(space1 + 1, space2 - space1 - 1));

    std::size_t length = 0;
    if (const auto value = headerValue(request.headers, "Content-Length")) {
        const auto [end, error] =
            std::from_chars(value->data(), value->data() + value->size(), length);
        // The whole value must be a number: "12x" stops early, and an empty or overflowing value
        // sets the error.
        if (error != std::errc() || end != value->data() + value->size() ||
            length > kMaxBodyBytes) {
            return std::nullopt;
        }
    }
    // The read that completed the headers may have brought the start of the body too.
    std::string body = buffer.substr(headerEnd + 4);
    while (body.size() < length) {
        if (!readMore(fd, body, length)) {
            break;  // print what came
        }
    }
    // Drops bytes past the declared length, and keeps a body that was cut short as it is. Without
    // a Content-Length the body is empty.
    body.resize(std::min(body.size(), length));
    request.body = std::move(body);
    return request;
}

// Decodes form encoding to raw bytes, not characters: "%CF" becomes the single byte 12 * 16 + 15 =
// 207, which printable() later reads as Windows-1251. A malformed or cut-off escape stays as
// written.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = textrel::ascii::hexValue(text[i + 1]);
            const int low = textrel::ascii::hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                // Skips the plus rule below, so "a%2Bb+c" gives "a+b c": an encoded plus stays a
                // plus.
                continue;
            }
        }
        out += text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

// The path of an origin-form or (through a proxy) absolute-form target,
// without the query.
std::string_view pathOf(std::string_view target) {
    if (target.starts_with("http://")) {
        const std::size_t slash = target.find('/', 7);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    return target.substr(0, target.find('?'));
}

// A field value for the terminal, as the programs show text from outside.
std::string printable(std::string_view cp1251) {
    return textrel::escapedText(textrel::cp1251ToUtf8(cp1251), {.quotes = true});
}

void printMessage(std::string_view gateway, const Request& request) {
    std::cout << gateway << " " << request.method << " " << request.target << "\n";
    if (const auto cookie = headerValue(request.headers, "Cookie")) {
        std::cout << "  (cookie) " << *cookie << "\n";
    }
    std::string_view body = request.body;
    while (!body.empty()) {
        // Fields are split before they are decoded, so an encoded "&" or "=" inside a value does
        // not break it in two.
        const std::size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        const std::string name = percentDecoded(pair.substr(0, equals));
        const std::string value = equals == std::string_view::npos
                                      ? std::string()
                                      : percentDecoded(pair.substr(equals + 1));
        std::cout << "  " << printable(name) << " = \"" << printable(value) << "\"\n";
    }
    std::cout << std::flush;
}

std::string answerFor(const Request& request) {
    const std::string_view path = pathOf(request.target);
    for (const textrel::Operator& row : textrel::operators()) {
        // Only a POST matches, so a client that follows the redirect below with a GET gets the
        // 404.
        if (request.method != "POST" || path != row.path) {
            continue;
        }
        printMessage(row.name, request);
        switch (row.deliveredBy) {
            case textrel::DeliveredBy::Completed: {
                const std::string body =
                    "<html><head><title>SMS</title></head><body>Message sent.</body></html>\n";
                return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            }
            case textrel::DeliveredBy::Redirect:
                return "HTTP/1.0 302 Found\r\nLocation: " + std::string(row.path) +
                       "?sent=1\r\nSet-Cookie: visit=1; path=/\r\nContent-Length: "
                       "0\r\nConnection: close\r\n\r\n";
        }
    }
    std::cout << "unknown " << request.method << " " << request.target << "\n" << std::flush;
    return "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

void serve(int fd) {
    const std::optional<Request> request = readRequest(fd);
    // A request that was malformed, too large or whose headers never completed gets the 400.
    const std::string answer =
        request ? answerFor(*request)
                : std::string("HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    std::size_t sent = 0;
    while (sent < answer.size()) {
        // send() may take only part of the answer, so the loop goes on from what was sent.
        // MSG_NOSIGNAL turns a client that has gone into an error return.
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
}

int usage() {
    std::cerr << "usage: gateway-sim PORT [--port-file FILE]   (PORT 0: any free port)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        return usage();
    }
    unsigned port = 0;
    const std::string_view portText = argv[1];
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The range check comes before the cast to 16 bits, which would turn 65536 into 0, the request
    // for any free port.
    if (error != std::errc() || end != portText.data() + portText.size() || port > 65535) {
        return usage();
    }
    std::string portFile;
    if (argc == 4) {
        if (std::string_view(argv[2]) != "--port-file") {
            return usage();
        }
        portFile = argv[3];
    }
    // Writing to a closed output pipe then fails instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets a restart bind the same port while old connections linger in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        std::cerr << "gateway-sim: cannot listen on 127.0.0.1:" << port << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    // Reads the address back, since for port 0 the system has chosen the number by now.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const unsigned taken = ntohs(address.sin_port);
    if (!portFile.empty()) {
        // The temporary stream is closed at the end of this statement, and the socket already
        // listens, so whoever reads the port here can connect.
        std::ofstream(portFile) << taken << "\n";
    }
    std::cout << "gateway-sim listening on 127.0.0.1:" << taken << "\n" << std::flush;

    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // These concern one call or one connection, not the listener, so the loop goes on.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            std::cerr << "gateway-sim: accept: " << std::strerror(errno) << "\n";
            return 1;
        }
        // Blocks until this client is done; others wait in the listen queue.
        serve(fd);
        ::close(fd);
    }
}
