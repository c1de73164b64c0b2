#include "core/net/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/expected_request.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using test::FullListener;
using test::LoopbackServer;
using test::Reply;

const HttpLimits kShortLimits{2000ms, 2000ms};

HttpPost postTo(const LoopbackServer& server, std::string target = "/cgi-bin/sms.pl?sms=send",
                std::string body = "a=1") {
    return HttpPost{"127.0.0.1", server.port(), std::move(target), std::move(body)};
}

// The header lines of a raw request, without the request line and the body.
std::vector<std::string> headerLines(const std::string& request) {
    std::vector<std::string> lines;
    std::size_t at = request.find("\r\n");
    while (at != std::string::npos) {
        std::size_t next = request.find("\r\n", at + 2);
        if (next == std::string::npos || next == at + 2)
            break;
        lines.push_back(request.substr(at + 2, next - at - 2));
        at = next;
    }
    return lines;
}

bool hasLine(const std::string& request, const std::string& line) {
    for (const auto& l : headerLines(request))
        if (l == line)
            return true;
    return false;
}

bool hasHeader(const std::string& request, const std::string& name) {
    for (const auto& l : headerLines(request))
        if (l.rfind(name + ": ", 0) == 0)
            return true;
    return false;
}

TEST(HttpClient, DirectRequestBytes) {
    LoopbackServer server;
    HttpClient client(kShortLimits);
    HttpResult result = client.post(postTo(server, "/cgi-bin/sms.pl?sms=send", "dest=1&x=%20"));
    ASSERT_TRUE(result.completed()) << result.reason;
    ASSERT_TRUE(server.waitForRequests(1));
    // Any port but 80 is written in "Host".
    EXPECT_EQ(server.request(0),
              test::expectedRequest(
                  {.host = "127.0.0.1:" + std::to_string(server.port()), .body = "dest=1&x=%20"}));
}

TEST(HttpClient, ProxyTargetsAndHosts) {
    struct Case {
        const char* what;
        std::uint16_t port;
        std::string target;
        std::string proxiedTarget;  // the absolute form
        std::string host;           // the "Host" value
    };
    const Case cases[] = {
        {"port 80", 80, "/our_services/send_sms", "http://gw.example:80/our_services/send_sms",
         "gw.example"},
        {"another port", 8080, "/cgi-bin/sms.pl?sms=send",
         "http://gw.example:8080/cgi-bin/sms.pl?sms=send", "gw.example:8080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer proxy;
        HttpClient client(kShortLimits);
        client.setProxy({"127.0.0.1", proxy.port(), "", ""});
        EXPECT_TRUE(client.post({"gw.example", c.port, c.target, "b=2"}).completed());
        ASSERT_TRUE(proxy.waitForRequests(1));
        const std::string request = proxy.request(0);
        EXPECT_EQ(request, test::expectedRequest({.target = c.proxiedTarget,
                                                  .host = c.host,
                                                  .body = "b=2",
                                                  .proxyConnection = true}));
        EXPECT_FALSE(hasHeader(request, "Proxy-Authorization"));
    }
}

const std::string kChallenge =
    "HTTP/1.0 407 Proxy Authentication Required\r\n"
    "Proxy-Authenticate: Basic realm=\"proxy\"\r\nSet-Cookie: p=1; Path=/\r\n\r\n";
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST(HttpClient, AProxyThatNeverAsksNeverSeesTheCredentials) {
    LoopbackServer proxy(Reply::answer(kOk));
    HttpClient client(kShortLimits);
    client.setProxy({"127.0.0.1", proxy.port(), "user", "pass"});
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(client.post({"gw.example", 80, "/x", "b=2"}).completed());
    ASSERT_TRUE(proxy.waitForRequests(2));
    for (const std::string& request : proxy.requests())
        EXPECT_FALSE(hasHeader(request, "Proxy-Authorization")) << request;
}

TEST(HttpClient, ABasicChallengeIsAnsweredOnceThenCredentialsGoFirst) {
    LoopbackServer proxy(Reply::answer(kOk));
    proxy.setReplies({Reply::answer(kChallenge)});
    HttpClient client(kShortLimits);
    client.setProxy({"127.0.0.1", proxy.port(), "user", "pass"});
    const HttpResult result = client.post({"gw.example", 80, "/x", "b=2"});
    EXPECT_TRUE(result.completed()) << result.reason;
    ASSERT_TRUE(proxy.waitForRequests(2));
    EXPECT_EQ(proxy.connectionCount(), 2u);  // the re-send is on a new connection
    EXPECT_FALSE(hasHeader(proxy.request(0), "Proxy-Authorization"));

    // The same request, with the credentials after the User-Agent and
    // before the cookie the challenge set.
    const auto proxied = [](const std::string& moreLines) {
        return test::expectedRequest({.target = "http://gw.example:80/x",
                                      .host = "gw.example",
                                      .body = "b=2",
                                      .proxyConnection = true,
                                      .moreLines = moreLines});
    };
    EXPECT_EQ(proxy.request(0), proxied(""));
    EXPECT_EQ(proxy.request(1),
              proxied("Proxy-Authorization: Basic dXNlcjpwYXNz\r\nCookie: p=1\r\n"));

    // Later posts to that proxy carry them at once; none to another one.
    EXPECT_TRUE(client.post({"gw.example", 80, "/x", "b=2"}).completed());
    ASSERT_TRUE(proxy.waitForRequests(3));
    EXPECT_TRUE(hasLine(proxy.request(2), "Proxy-Authorization: Basic dXNlcjpwYXNz"));
    LoopbackServer other(Reply::answer(kOk));
    client.setProxy({"127.0.0.1", other.port(), "user", "pass"});
    EXPECT_TRUE(client.post({"gw.example", 80, "/x", "b=2"}).completed());
    ASSERT_TRUE(other.waitForRequests(1));
    EXPECT_FALSE(hasHeader(other.request(0), "Proxy-Authorization"));

    // Without a proxy server the user name is never sent.
    client.setProxy({"", 0, "user", "pass"});
    client.post(postTo(proxy));
    ASSERT_TRUE(proxy.waitForRequests(4));
    EXPECT_FALSE(hasHeader(proxy.request(3), "Proxy-Authorization"));
}

TEST(HttpClient, ProxyCredentialsGoOutInUtf8) {
    LoopbackServer proxy(Reply::answer(kOk));
    proxy.setReplies({Reply::answer(
        "HTTP/1.0 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"proxy\", charset=\"ISO-8859-1\"\r\n\r\n")});
    HttpClient client(kShortLimits);
    // «юзер» and «пароль» as the Windows-1251 bytes of the proxy record.
    client.setProxy({"127.0.0.1", proxy.port(), "\xFE\xE7\xE5\xF0", "\xEF\xE0\xF0\xEE\xEB\xFC"});
    EXPECT_TRUE(client.post({"gw.example", 80, "/x", "b=2"}).completed());
    ASSERT_TRUE(proxy.waitForRequests(2));
    // base64 of the UTF-8 text «юзер:пароль».
    EXPECT_TRUE(
        hasLine(proxy.request(1), "Proxy-Authorization: Basic 0Y7Qt9C10YA60L/QsNGA0L7Qu9GM"))
        << proxy.request(1);
}

// A record that leaves its password to the keyring: the lookup runs only
// when the credentials are to go out, once, and its password serves the
// rest of the run.
TEST(HttpClient, APasswordLeftToItsLookupIsAskedForOnlyWhenTheCredentialsGoOut) {
    int lookups = 0;
    const auto withLookup = [&lookups](std::uint16_t port) {
        ProxyConfig proxy{"127.0.0.1", port, "user", ""};
        proxy.passwordLookup = [&lookups] {
            ++lookups;
            return LookedUpPassword{true, "pass", {}};
        };
        return proxy;
    };
    LoopbackServer quiet(Reply::answer(kOk));
    HttpClient client(kShortLimits);
    client.setProxy(withLookup(quiet.port()));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(client.post({"gw.example", 80, "/x", "b=2"}).completed());
    EXPECT_EQ(lookups, 0);

    LoopbackServer proxy(Reply::answer(kOk));
    proxy.setReplies({Reply::answer(kChallenge)});
    client.setProxy(withLookup(proxy.port()));
    EXPECT_TRUE(client.post({"gw.example", 80, "/x", "b=2"}).completed());
    EXPECT_EQ(lookups, 1);
    EXPECT_TRUE(client.post({"gw.example", 80, "/x", "b=2"}).completed());
    EXPECT_EQ(lookups, 1);  // kept for the run
    ASSERT_TRUE(proxy.waitForRequests(3));
    EXPECT_FALSE(hasHeader(proxy.request(0), "Proxy-Authorization"));
    EXPECT_TRUE(hasLine(proxy.request(1), "Proxy-Authorization: Basic dXNlcjpwYXNz"));
    EXPECT_TRUE(hasLine(proxy.request(2), "Proxy-Authorization: Basic dXNlcjpwYXNz"));
    EXPECT_EQ(client.proxy().ProxyPassword, "pass");

    // Set anew (the box ticked again) for the proxy that asked: looked up
    // once more, before the first request, which carries the credentials.
    client.setProxy(withLookup(proxy.port()));
    EXPECT_TRUE(client.post({"gw.example", 80, "/x", "b=2"}).completed());
    EXPECT_EQ(lookups, 2);
    ASSERT_TRUE(proxy.waitForRequests(4));
    EXPECT_TRUE(hasLine(proxy.request(3), "Proxy-Authorization: Basic dXNlcjpwYXNz"));
}

// A lookup that cannot give the password sends nothing more: the proxy
// would refuse the request again, and the reason says why.
TEST(HttpClient, APasswordThatCannotBeHadSendsNothingMoreAndSaysWhy) {
    const auto failing = [](std::uint16_t port) {
        ProxyConfig proxy{"127.0.0.1", port, "user", ""};
        proxy.passwordLookup = [] { return LookedUpPassword{false, {}, "связка ключей заперта"}; };
        return proxy;
    };
    LoopbackServer proxy(Reply::answer(kOk));
    proxy.setReplies({Reply::answer(kChallenge)});
    HttpClient client(kShortLimits);
    client.setProxy(failing(proxy.port()));
    HttpResult result = client.post({"gw.example", 80, "/x", "b=2"});
    EXPECT_FALSE(result.completed());
    EXPECT_EQ(result.status, 407);
    EXPECT_EQ(result.reason,
              "HTTP/1.0 407 Proxy Authentication Required; пароль прокси не получен: связка ключей "
              "заперта");
    EXPECT_EQ(proxy.requests().size(), 1u);

    // Once that proxy has asked, a failing lookup stops the post before it goes.
    client.setProxy({"127.0.0.1", proxy.port(), "user", "pass"});
    proxy.setReplies({Reply::answer(kChallenge)});
    ASSERT_TRUE(client.post({"gw.example", 80, "/x", "b=2"}).completed());
    const std::size_t sent = proxy.requests().size();
    client.setProxy(failing(proxy.port()));
    result = client.post({"gw.example", 80, "/x", "b=2"});
    EXPECT_FALSE(result.answered);
    EXPECT_EQ(result.reason, "пароль прокси не получен: связка ключей заперта");
    EXPECT_EQ(proxy.requests().size(), sent);

    // None kept anywhere: the user name alone, as for an empty password.
    LoopbackServer other(Reply::answer(kOk));
    other.setReplies({Reply::answer(kChallenge)});
    ProxyConfig none{"127.0.0.1", other.port(), "user", ""};
    none.passwordLookup = [] { return LookedUpPassword{true, {}, {}}; };
    client.setProxy(none);
    EXPECT_TRUE(client.post({"gw.example", 80, "/x", "b=2"}).completed());
    ASSERT_TRUE(other.waitForRequests(2));
    EXPECT_TRUE(hasLine(other.request(1), "Proxy-Authorization: Basic dXNlcjo="));
}

TEST(HttpClient, ProxyRefusalsThatAreNotRetried) {
    struct Case {
        const char* what;
        std::vector<Reply> replies;
        std::string user;
        std::size_t requests;  // how many reach the proxy
        int status;
    };
    const Case cases[] = {
        {"a second 407", {Reply::answer(kChallenge), Reply::answer(kChallenge)}, "user", 2, 407},
        {"a 407 without a challenge",
         {Reply::answer("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n")},
         "user",
         1,
         407},
        {"a 407 for another scheme",
         {Reply::answer("HTTP/1.0 407 Proxy Authentication Required\r\n"
                        "Proxy-Authenticate: Digest realm=\"p\", nonce=\"Basic\"\r\n\r\n")},
         "user",
         1,
         407},
        {"a 407 and no user name", {Reply::answer(kChallenge)}, "", 1, 407},
        {"a 401 from the proxy",
         {Reply::answer(
             "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"p\"\r\n\r\n")},
         "user",
         1,
         401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer proxy(Reply::answer(kOk));
        proxy.setReplies(c.replies);
        HttpClient client(kShortLimits);
        client.setProxy({"127.0.0.1", proxy.port(), c.user, "pass"});
        const HttpResult result = client.post({"gw.example", 80, "/x", "b=2"});
        EXPECT_FALSE(result.completed());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason.find("pass"), std::string::npos);
        EXPECT_EQ(result.reason.find("dXNlcjpwYXNz"), std::string::npos);
        // Every request was answered before the post returned.
        EXPECT_EQ(proxy.requests().size(), c.requests);
    }
}

// The reader's table of answers (test_http_answer) decides the verdicts;
// here one answer for each crosses the wire.
TEST(HttpClient, EachVerdictOverTheWire) {
    struct Case {
        const char* what;
        std::string answer;
        AnswerVerdict verdict;
        bool answered;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"completed", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", AnswerVerdict::Completed,
         true, 200, "ok"},
        {"redirect", "HTTP/1.0 302 Found\r\nLocation: http://elsewhere/\r\n\r\n",
         AnswerVerdict::Redirect, true, 302, ""},
        {"error status", "HTTP/1.0 500 Internal Server Error\r\n\r\n", AnswerVerdict::Failed, true,
         500, ""},
        {"head cut short", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n", AnswerVerdict::Failed,
         true, 200, ""},
        {"nothing", "", AnswerVerdict::Failed, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(Reply::answer(c.answer));
        HttpClient client(kShortLimits);
        HttpResult result = client.post(postTo(server));
        EXPECT_EQ(result.verdict, c.verdict) << result.reason;
        EXPECT_EQ(result.answered, c.answered);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.body, c.body);
        EXPECT_EQ(result.reason.empty(), result.completed());
    }
}

TEST(HttpClient, AnAnswerArrivingInPiecesCompletes) {
    LoopbackServer server(Reply::slowly(
        "HTTP/1.0 200 OK\r\nSet-Cookie: a=1; Path=/\r\nContent-Length: 4\r\n\r\nbody", 3, 2ms));
    HttpClient client(kShortLimits);
    HttpResult result = client.post(postTo(server));
    ASSERT_TRUE(result.completed()) << result.reason;
    EXPECT_EQ(result.body, "body");
    EXPECT_EQ(client.cookies().size(), 1u);
}

TEST(HttpClient, KeepsAtMost64KiBOfABody) {
    Reply big = Reply::answer("HTTP/1.0 200 OK\r\n\r\n");
    big.filler = 16 << 20;
    LoopbackServer server(big);
    HttpClient client(HttpLimits{2000ms, 30'000ms});
    HttpResult result = client.post(postTo(server));
    ASSERT_TRUE(result.completed()) << result.reason;
    EXPECT_EQ(result.body, std::string(64 * 1024, 'x'));
}

TEST(HttpClient, AHeaderBlockOver64KiBFails) {
    std::string answer = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 70; ++i)
        answer += "X-Pad: " + std::string(1000, 'p') + "\r\n";
    LoopbackServer server(Reply::answer(answer + "\r\n"));
    HttpClient client(kShortLimits);
    HttpResult result = client.post(postTo(server));
    EXPECT_FALSE(result.completed());
    EXPECT_TRUE(result.answered);
}

std::uint16_t closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // never listened on, so connecting is refused
    return ntohs(addr.sin_port);
}

TEST(HttpClient, NetworkFailures) {
    struct Case {
        const char* what;
        HttpPost post;
        ProxyConfig proxy;
    };
    const Case cases[] = {
        {"refused", {"127.0.0.1", closedPort(), "/", "a=1"}, {}},
        {"unresolvable", {"no-such-gateway.invalid", 80, "/", "a=1"}, {}},
        {"proxy refused", {"gw.example", 80, "/", "a=1"}, {"127.0.0.1", closedPort(), "", ""}},
        {"proxy unresolvable", {"gw.example", 80, "/", "a=1"}, {"proxy.invalid", 3128, "", ""}},
        {"proxy port out of range", {"gw.example", 80, "/", "a=1"}, {"127.0.0.1", 70000, "", ""}},
        {"line break in the target", {"127.0.0.1", 80, "/\r\nX: y", "a=1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpClient client(kShortLimits);
        client.setProxy(c.proxy);
        HttpResult result = client.post(c.post);
        EXPECT_FALSE(result.completed());
        EXPECT_FALSE(result.answered);
        EXPECT_FALSE(result.reason.empty());
        EXPECT_FALSE(client.busy());
    }
}

TEST(HttpClient, ServerFaultsFail) {
    struct Case {
        const char* what;
        Reply reply;
    };
    Case cases[] = {
        {"closed without answering", Reply::close()},
        {"reset", Reply::reset()},
        {"never answers", Reply::hold()},
        {"answers too late", Reply::delayed("HTTP/1.0 200 OK\r\n\r\n", 2s)},
        // Each piece comes in time, but the answer as a whole does not.
        {"answers too slowly", Reply::slowly("HTTP/1.0 200 OK\r\n\r\n0123456789", 2, 40ms)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(c.reply);
        HttpClient client(HttpLimits{2000ms, 200ms});
        HttpResult result = client.post(postTo(server));
        EXPECT_FALSE(result.completed());
        EXPECT_FALSE(result.reason.empty());
    }
}

// An address as the resolver gives it, with the port.
SocketAddress socketAddress(const std::string& literal, std::uint16_t port) {
    SocketAddress a;
    if (literal.find(':') == std::string::npos) {
        auto* in = reinterpret_cast<sockaddr_in*>(&a.address);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        EXPECT_EQ(::inet_pton(AF_INET, literal.c_str(), &in->sin_addr), 1) << literal;
        a.length = sizeof(sockaddr_in);
        a.family = AF_INET;
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        EXPECT_EQ(::inet_pton(AF_INET6, literal.c_str(), &in6->sin6_addr), 1) << literal;
        a.length = sizeof(sockaddr_in6);
        a.family = AF_INET6;
    }
    return a;
}

// DNS blockers answer 0.0.0.0 or ::, which lead to this machine, where a
// local 200 would be taken for a delivery; broadcast and multicast reach no
// one server. The server listens on 127.0.0.1, where 0.0.0.0 lands.
TEST(HttpClient, AnAddressOfNoServerIsRefusedWithItsReason) {
    const std::string kCheck = "; проверьте DNS и /etc/hosts";
    const std::string kWrite = "; укажите адрес сервера";
    const std::string kHere =
        ", то есть на этот компьютер, а не на сервер (так отвечают блокировщики рекламы и "
        "фильтры DNS): сообщение ушло бы сюда же" +
        kCheck;
    struct Case {
        const char* what;
        std::string host;
        std::vector<std::string> resolved;  // what the name stands for; empty for a literal
        std::string reason;                 // empty: the post goes to the server
        std::string shown = {};
        bool viaProxy = false;
    };
    const Case cases[] = {
        {"a name for 0.0.0.0",
         "sms.fonex.kg",
         {"0.0.0.0"},
         "имя «sms.fonex.kg» указывает на адрес 0.0.0.0" + kHere},
        {"a name for ::",
         "sms.fonex.kg",
         {"::"},
         "имя «sms.fonex.kg» указывает на адрес ::" + kHere},
        {"a name for 0.0.0.0 mapped into IPv6",
         "sms.fonex.kg",
         {"::ffff:0.0.0.0"},
         "имя «sms.fonex.kg» указывает на адрес ::ffff:0.0.0.0" + kHere},
        {"a name for both",
         "sms.fonex.kg",
         {"::", "0.0.0.0"},
         "имя «sms.fonex.kg» указывает на адрес ::" + kHere},
        {"a name for the broadcast address",
         "sms.fonex.kg",
         {"255.255.255.255"},
         "имя «sms.fonex.kg» указывает на широковещательный адрес 255.255.255.255, а не на "
         "сервер" +
             kCheck},
        {"a name for an IPv4 group",
         "sms.fonex.kg",
         {"239.255.255.250"},
         "имя «sms.fonex.kg» указывает на групповой (multicast) адрес 239.255.255.250, а не на "
         "сервер" +
             kCheck},
        {"a name for an IPv6 group",
         "sms.fonex.kg",
         {"ff02::1"},
         "имя «sms.fonex.kg» указывает на групповой (multicast) адрес ff02::1, а не на сервер" +
             kCheck},
        {"a name in Cyrillic, named as written",
         "xn--l1ajb.xn--e1afmkfd.xn--c1an",
         {"0.0.0.0"},
         "имя «смс.пример.кг» указывает на адрес 0.0.0.0" + kHere,
         "смс.пример.кг"},
        {"the proxy's name",
         "proxy.lan",
         {"0.0.0.0"},
         "имя «proxy.lan» указывает на адрес 0.0.0.0" + kHere,
         "",
         true},
        {"0.0.0.0 written",
         "0.0.0.0",
         {},
         "адрес 0.0.0.0 означает этот компьютер, а не сервер: сообщение ушло бы сюда же" + kWrite},
        {":: written",
         "::",
         {},
         "адрес :: означает этот компьютер, а не сервер: сообщение ушло бы сюда же" + kWrite},
        {"0.0.0.0 mapped into IPv6, written",
         "::ffff:0.0.0.0",
         {},
         "адрес ::ffff:0.0.0.0 означает этот компьютер, а не сервер: сообщение ушло бы сюда же" +
             kWrite},
        {"the broadcast address written",
         "255.255.255.255",
         {},
         "адрес 255.255.255.255 — широковещательный, а не адрес сервера" + kWrite},
        {"an IPv4 group written",
         "224.0.0.251",
         {},
         "адрес 224.0.0.251 — групповой (multicast), а не адрес сервера" + kWrite},
        {"an IPv6 group written",
         "ff02::fb",
         {},
         "адрес ff02::fb — групповой (multicast), а не адрес сервера" + kWrite},
        {"the proxy's address written",
         "0.0.0.0",
         {},
         "адрес 0.0.0.0 означает этот компьютер, а не сервер: сообщение ушло бы сюда же" + kWrite,
         "",
         true},
        // Such an address beside a server's is passed over.
        {"0.0.0.0, then the server", "sms.fonex.kg", {"0.0.0.0", "127.0.0.1"}, ""},
        {"the server, then ::", "sms.fonex.kg", {"127.0.0.1", "::"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server;
        HttpClient client(kShortLimits);
        std::vector<std::string> asked;
        client.setNameLookup([&](const std::string& name, std::uint16_t port) {
            asked.push_back(name);
            std::vector<SocketAddress> addresses;
            for (const std::string& literal : c.resolved)
                addresses.push_back(socketAddress(literal, port));
            return addresses;
        });
        HttpPost post{c.host, server.port(), "/", "a=1"};
        post.shownHost = c.shown;
        if (c.viaProxy) {
            client.setProxy({c.host, server.port(), "", ""});
            post.host = "gw.example";
        }
        const HttpResult result = client.post(post);
        // The lookup is asked for the name as it goes on the wire, never for an address.
        EXPECT_EQ(asked, c.resolved.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.host});
        if (c.reason.empty()) {
            EXPECT_TRUE(result.completed()) << result.reason;
            EXPECT_TRUE(server.waitForRequests(1));
            continue;
        }
        EXPECT_FALSE(result.completed());
        EXPECT_FALSE(result.answered);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(server.connectionCount(), 0u);
    }
}

// Passes waits on to poll(), counting them; `onWait` may change the result.
class TestWaiter : public SocketWaiter {
public:
    WaitResult wait(int fd, SocketEvent event,
                    std::chrono::steady_clock::time_point deadline) override {
        ++(event == SocketEvent::Readable ? readable : writable);
        if (onWait) {
            if (auto result = onWait(event))
                return *result;
        }
        return m_poll.wait(fd, event, deadline);
    }

    int readable = 0;
    int writable = 0;
    std::function<std::optional<WaitResult>(SocketEvent)> onWait;

private:
    PollWaiter m_poll;
};

TEST(HttpClient, AConnectionNotMadeInTimeFails) {
    FullListener listener;
    TestWaiter waiter;
    HttpClient client(HttpLimits{200ms, 60'000ms});
    client.setWaiter(&waiter);
    HttpResult result = client.post({"127.0.0.1", listener.port(), "/", "a=1"});
    EXPECT_FALSE(result.completed());
    EXPECT_EQ(result.reason, "соединение не установлено вовремя");
    EXPECT_GE(waiter.writable, 1);
    EXPECT_EQ(waiter.readable, 0);
}

TEST(HttpClient, EveryReadWaitsThroughTheWaiter) {
    LoopbackServer server(Reply::slowly("HTTP/1.0 200 OK\r\n\r\n0123456789", 4, 5ms));
    TestWaiter waiter;
    HttpClient client(kShortLimits);
    client.setWaiter(&waiter);
    ASSERT_TRUE(client.post(postTo(server)).completed());
    // The pieces and the close, each read after a wait; how many pieces the
    // kernel hands over together depends on timing, so only the least is sure.
    EXPECT_GE(waiter.readable, 2);
}

TEST(HttpClient, CancelledEndsThePostAndClosesTheSocket) {
    LoopbackServer server(Reply::hold());
    TestWaiter waiter;
    waiter.onWait = [](SocketEvent event) -> std::optional<WaitResult> {
        if (event == SocketEvent::Readable)
            return WaitResult::Cancelled;
        return std::nullopt;
    };
    HttpClient client(HttpLimits{60'000ms, 60'000ms});
    client.setWaiter(&waiter);
    HttpResult result = client.post(postTo(server));
    EXPECT_FALSE(result.completed());
    EXPECT_EQ(result.reason, "отменено");
    EXPECT_EQ(waiter.readable, 1);
    EXPECT_TRUE(server.waitForEnded(1));
    EXPECT_FALSE(client.busy());
}

// Closing the program cancels the wait. Once a delivered answer's head is in,
// the gateway has taken the message: the post completes with what came.
TEST(HttpClient, CancelledAfterADeliveredHeadCompletesThePost) {
    // Held back a while, so that the head is read after a wait of its own,
    // however soon the client looks after its request.
    Reply stalling = Reply::delayed("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart", 200ms);
    stalling.keepOpen = true;
    LoopbackServer server(stalling);
    TestWaiter waiter;
    waiter.onWait = [&waiter](SocketEvent event) -> std::optional<WaitResult> {
        if (event == SocketEvent::Readable && waiter.readable == 2)
            return WaitResult::Cancelled;
        return std::nullopt;
    };
    HttpClient client(HttpLimits{60'000ms, 60'000ms});
    client.setWaiter(&waiter);
    const HttpResult result = client.post(postTo(server));
    EXPECT_TRUE(result.completed()) << result.reason;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "part");
    EXPECT_EQ(waiter.readable, 2);
    EXPECT_TRUE(server.waitForEnded(1));
}

// Waits through poll(); the first Readable wait that ends once `asked` holds
// is reported Cancelled instead, a while after, as a close that came just
// after the answer.
class CancellingWaiter : public SocketWaiter {
public:
    explicit CancellingWaiter(std::function<bool()> asked) : m_asked(std::move(asked)) {}
    WaitResult wait(int fd, SocketEvent event,
                    std::chrono::steady_clock::time_point deadline) override {
        const WaitResult result = m_poll.wait(fd, event, deadline);
        if (event != SocketEvent::Readable || result != WaitResult::Ready || cancels > 0 ||
            !m_asked())
            return result;
        std::this_thread::sleep_for(200ms);  // the rest of the answer comes meanwhile
        ++cancels;
        return WaitResult::Cancelled;
    }

    int cancels = 0;

private:
    std::function<bool()> m_asked;
    PollWaiter m_poll;
};

// The answer from a loopback server: plain, or over TLS in records of
// `tlsRecord` bytes, held back a little so that the answer's wait has begun.
class AnswerServer {
public:
    AnswerServer(const Reply& reply, std::size_t tlsRecord) {
        if (tlsRecord == 0) {
            m_post = postTo(m_plain.emplace(reply));
            return;
        }
        static const test::TestPki pki;
        pki.trust();
        static const test::Credential leaf = pki.loopbackLeaf();
        test::TlsServerSetup setup;
        setup.leaf = &leaf;
        setup.chain = {&pki.intermediate.cert};
        setup.answer = reply.bytes;
        setup.recordSize = tlsRecord;
        setup.answerDelay = 50ms;
        m_post = {"127.0.0.1", m_secure.emplace(std::move(setup)).port(), "/", "a=1"};
        m_post.tls = true;
    }

    const HttpPost& post() const { return m_post; }
    bool tls() const { return m_secure.has_value(); }
    bool asked() const {
        return m_plain ? !m_plain->requests().empty() : !m_secure->requests().empty();
    }

private:
    std::optional<LoopbackServer> m_plain;
    std::optional<test::TlsServer> m_secure;
    HttpPost m_post;
};

// The close that cancels the wait may come after the answer: the socket woke
// the wait, but a modal window's loop, or the close itself, ran before the
// wait returned. What lies there by then is the gateway's word, and is read.
TEST(HttpClient, CancelledWithTheAnswerAlreadyThereReadsIt) {
    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    struct Case {
        const char* what;
        std::string answer;
        std::size_t tlsRecord;  // > 0: over TLS, the answer in records of this size
        AnswerVerdict verdict;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"a 2xx", ok, 0, AnswerVerdict::Completed, 200, "ok"},
        {"a redirect",
         "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/sent\r\nContent-Length: 0\r\n\r\n", 0,
         AnswerVerdict::Redirect, 302, ""},
        {"a 2xx in TLS records", ok, 16, AnswerVerdict::Completed, 200, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AnswerServer server(
            c.tlsRecord > 0 ? Reply::answer(c.answer) : Reply::delayed(c.answer, 50ms),
            c.tlsRecord);
        // Waits for real; the first wait that the answer ends (the server has
        // the request) is cancelled, once the whole answer has come.
        CancellingWaiter waiter([&] { return server.asked(); });
        HttpClient client(HttpLimits{60'000ms, 60'000ms});
        client.setWaiter(&waiter);
        const HttpResult result = client.post(server.post());
        EXPECT_EQ(waiter.cancels, 1);
        EXPECT_EQ(result.verdict, c.verdict) << result.reason;
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.body, c.body);
    }
}

// A modal window runs its own event loop above the waiter's, so a wait can end
// long after its socket became ready. What lies in the socket then is read,
// every piece of it (TLS hands over one record a read); the limit only ends a
// wait that found nothing.
TEST(HttpClient, AWakeUpPastTheLimitIsStillRead) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n";
    // 300 KB of interim answers before the real one, all sent in time.
    std::string interim;
    while (interim.size() < 300'000)
        interim += "HTTP/1.1 100 Continue\r\n\r\n";
    // Late enough that the client waits for it, not finding it there.
    auto later = [](Reply reply) {
        reply.delay = 50ms;
        return reply;
    };
    struct Case {
        const char* what;
        Reply reply;
        std::size_t tlsRecord;  // > 0: over TLS, the answer in records of this size
        HttpLimits limits;
        int heldWait;  // the answer's Readable wait, from 1, that ends `held` later; 0: each ends
                       // at once
        std::chrono::milliseconds held;
        bool completed;
        std::string body;
    };
    const Case cases[] = {
        {"the answer, past the answer limit", later(Reply::answer(head + "body")), 0,
         HttpLimits{2000ms, 200ms}, 1, 300ms, true, "body"},
        {"the body, past its stall limit", later(Reply::slowly(head + "body", head.size(), 50ms)),
         0, HttpLimits{2000ms, 5000ms, 100ms}, 2, 300ms, true, "body"},
        // The handshake has the answer limit too, so it is a longer one here.
        {"an answer in TLS records, past the answer limit", Reply::answer(head + "body"), 16,
         HttpLimits{2000ms, 1000ms}, 1, 1300ms, true, "body"},
        // What came in time is read whole, however many interim answers lie before the head.
        {"interim answers, then the answer, past the answer limit",
         later(Reply::answer(interim + head + "body")), 0, HttpLimits{2000ms, 200ms}, 1, 300ms,
         true, "body"},
        {"interim answers in TLS records, past the answer limit",
         Reply::answer(interim + head + "body"), 16 * 1024, HttpLimits{2000ms, 1000ms}, 1, 1300ms,
         true, "body"},
        {"nothing to read: ends at the limit all the same", Reply::hold(), 0,
         HttpLimits{2000ms, 200ms}, 0, 0ms, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AnswerServer server(c.reply, c.tlsRecord);
        TestWaiter waiter;
        int answerWaits = 0;
        waiter.onWait = [&](SocketEvent event) -> std::optional<WaitResult> {
            if (event != SocketEvent::Readable)
                return std::nullopt;
            // The handshake's waits come before the request, the answer's after.
            bool asked = !server.tls();
            for (int i = 0; i < 30 && !asked; ++i) {
                asked = server.asked();
                if (!asked)
                    std::this_thread::sleep_for(1ms);
            }
            if (!asked)
                return std::nullopt;
            ++answerWaits;
            if (c.heldWait == 0) {
                std::this_thread::sleep_for(5ms);
                return WaitResult::Ready;  // woken with nothing to read
            }
            if (answerWaits == c.heldWait) {
                std::this_thread::sleep_for(c.held);
                return WaitResult::Ready;
            }
            return std::nullopt;
        };
        HttpClient client(c.limits);
        client.setWaiter(&waiter);
        const HttpResult result = client.post(server.post());
        EXPECT_EQ(result.completed(), c.completed) << result.reason;
        EXPECT_EQ(result.body, c.body);
        EXPECT_GE(answerWaits, c.heldWait);
        if (!c.completed) {
            EXPECT_EQ(result.reason, "ответ не пришёл вовремя");
        }
    }
}

TEST(HttpClient, APostStartedDuringAPostFailsAtOnce) {
    LoopbackServer server;
    TestWaiter waiter;
    HttpClient client(kShortLimits);
    std::optional<HttpResult> inner;
    waiter.onWait = [&](SocketEvent) -> std::optional<WaitResult> {
        EXPECT_TRUE(client.busy());
        if (!inner)
            inner = client.post(postTo(server));
        return std::nullopt;
    };
    client.setWaiter(&waiter);
    EXPECT_TRUE(client.post(postTo(server)).completed());
    ASSERT_TRUE(inner.has_value());
    EXPECT_FALSE(inner->completed());
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_FALSE(client.busy());
}

TEST(HttpClient, AKeptConnectionIsClosedAtTheNextPost) {
    struct Case {
        const char* what;
        std::string header;
        bool kept;
    };
    const Case cases[] = {
        {"Connection", "Connection: Keep-Alive", true},
        {"Proxy-Connection", "Proxy-Connection: keep-alive", true},
        {"close", "Connection: close", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server;
        Reply first =
            Reply::answer("HTTP/1.0 200 OK\r\n" + c.header + "\r\nContent-Length: 2\r\n\r\nok");
        first.keepOpen = true;
        server.setReplies({first});
        HttpClient client(kShortLimits);
        ASSERT_TRUE(client.post(postTo(server)).completed());
        if (c.kept) {
            EXPECT_EQ(server.endedCount(), 0u);
        } else {
            EXPECT_TRUE(server.waitForEnded(1));
        }
        ASSERT_TRUE(client.post(postTo(server)).completed());
        // The second post came on a new connection, and the first has ended.
        EXPECT_EQ(server.connectionCount(), 2u);
        EXPECT_TRUE(server.waitForEnded(2));
    }
}

TEST(HttpClient, CookiesComeBackOnLaterPosts) {
    LoopbackServer server;
    server.setReplies({
        Reply::answer("HTTP/1.0 302 Found\r\nLocation: /x\r\n"
                      "Set-Cookie: sid=abc; Path=/\r\n"
                      "Set-Cookie: evil=1\rX-Injected: yes; Path=/\r\n"
                      "Set-Cookie: other=1; Domain=elsewhere.example; Path=/\r\n"
                      "Set-Cookie2: v2=\"q\"; Version=1; Path=/cgi-bin\r\n\r\n"),
    });
    HttpClient client(kShortLimits);
    // Cookies of a failed answer are kept too.
    EXPECT_FALSE(client.post(postTo(server)).completed());
    client.post(postTo(server));
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_FALSE(hasHeader(server.request(0), "Cookie"));
    EXPECT_TRUE(hasLine(server.request(1), "Cookie: v2=\"q\"; sid=abc"));
    EXPECT_EQ(server.request(1).find("X-Injected"), std::string::npos);

    HttpClient fresh(kShortLimits);
    fresh.post(postTo(server));
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_FALSE(hasHeader(server.request(2), "Cookie"));
}

}  // namespace
}  // namespace textrel
