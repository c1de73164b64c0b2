// The gateway posts byte for byte, as the loopback server receives them.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "core/send/gateway.h"
#include "tests/support/expected_request.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::Reply;

const HttpLimits kLimits{2000ms, 2000ms};

// «Привет, как дела?» in Windows-1251.
const std::string kMessage = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEA\xE0\xEA \xE4\xE5\xEB\xE0?";

// Leaves codeNumber and timeText unset, because the FONEX body carries only dest and smsbody.
SendRequest fonexRequest() {
    SendRequest r;
    r.gateway = GatewayKind::Fonex;
    r.number = "123456";
    r.message = kMessage;
    return r;
}

// Its fields can be traced in kMegacomBody: codeNumber "1" becomes destCode=1, and timeText
// "14:05:09" is split into hh=14 and ii=05, while the seconds appear nowhere in the body.
SendRequest megacomRequest() {
    SendRequest r;
    r.gateway = GatewayKind::Megacom;
    r.codeNumber = "1";
    r.number = "123456";
    r.message = kMessage;
    r.timeText = "14:05:09";
    return r;
}

// The Cyrillic kMessage goes out transliterated, its capital letter as a small one. Only the
// blanks are percent-encoded: the comma and the question mark stay as they are, so a stricter form
// encoder would change these bytes.
const std::string kFonexBody = "dest=123456&smsbody=privet,%20kak%20dela?";
const std::string kMegacomBody =
    "destCode=1&dest=123456&smska=privet,%20kak%20dela?&trans=1&time=0&hh=14&ii=05";

// Through a proxy the gateways keep their own port 80, so these are the
// bytes a real gateway would see behind a proxy.
const GatewayHosts kRealHosts{{"sms.fonex.example", 80}, {"www.megacom.example", 80}};

// Both gateways lead to the same server, so only the request itself tells which one was posted to.
// The port is known once the server exists, hence a function and not a constant like kRealHosts.
GatewayHosts loopbackHosts(const LoopbackServer& server) {
    return {{"127.0.0.1", server.port()}, {"127.0.0.1", server.port()}};
}

// Replaces each occurrence of `from`, which must not be empty: an empty one matches at every
// position and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(PostGatewayForm, TheTwoExamplePostsByteForByte) {
    // Pins the lengths of the expected bodies first, so that a slip in editing the constants is
    // told apart from a wrong post.
    ASSERT_EQ(kFonexBody.size(), 41u);
    ASSERT_EQ(kMegacomBody.size(), 77u);
    struct Case {
        const char* what;
        SendRequest request;
        bool viaProxy;
        std::string expected;  // "{port}" stands for the loopback server's port
    };
    // A direct post names the loopback address and its port in Host. A proxied one has the
    // absolute URL with :80 as its target, a Host without the port, and a Proxy-Connection line.
    // The direct FONEX row gives no target and so relies on the default of expectedRequest().
    const Case cases[] = {
        {"FONEX directly", fonexRequest(), false,
         test::expectedRequest({.host = "127.0.0.1:{port}", .body = kFonexBody})},
        {"MEGACOM directly", megacomRequest(), false,
         test::expectedRequest({.target = "/our_services/send_sms",
                                .host = "127.0.0.1:{port}",
                                .body = kMegacomBody})},
        {"FONEX through a proxy", fonexRequest(), true,
         test::expectedRequest({.target = "http://sms.fonex.example:80/cgi-bin/sms.pl?sms=send",
                                .host = "sms.fonex.example",
                                .body = kFonexBody,
                                .proxyConnection = true})},
        {"MEGACOM through a proxy", megacomRequest(), true,
         test::expectedRequest({.target = "http://www.megacom.example:80/our_services/send_sms",
                                .host = "www.megacom.example",
                                .body = kMegacomBody,
                                .proxyConnection = true})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server and client for each case: request(0) is then this case's post, and no
        // cookie or proxy setting carries over.
        LoopbackServer server;
        HttpClient client(kLimits);
        if (c.viaProxy)
            client.setProxy({"127.0.0.1", server.port(), "", ""});
        // In the proxied cases the client connects to the loopback server as its proxy, so the
        // names in kRealHosts appear only in the request text.
        PostResult result =
            PostGatewayForm(client, c.viaProxy ? kRealHosts : loopbackHosts(server), c.request);
        EXPECT_TRUE(result.completed()) << result.reason;
        // An assertion and not an expectation, since request(0) may be read only once a request
        // has arrived.
        ASSERT_TRUE(server.waitForRequests(1));
        EXPECT_EQ(server.request(0), replaced(c.expected, "{port}", std::to_string(server.port())));
    }
}

TEST(PostGatewayForm, ACookieAndProxyCredentialsFollowTheUserAgent) {
    LoopbackServer proxy;
    // The replies are given in order: the 407 makes the client repeat its first post with
    // credentials, and the 200 to that repeat sets the cookie.
    proxy.setReplies({Reply::answer("HTTP/1.0 407 Proxy Authentication Required\r\n"
                                    "Proxy-Authenticate: Basic realm=\"squid\"\r\n\r\n"),
                      Reply::answer("HTTP/1.0 200 OK\r\nSet-Cookie: PHPSESSID=f00d; path=/\r\n"
                                    "Content-Length: 0\r\n\r\n")});
    HttpClient client(kLimits);
    client.setProxy({"127.0.0.1", proxy.port(), "user", "secret"});
    EXPECT_TRUE(PostGatewayForm(client, kRealHosts, megacomRequest()).completed());
    EXPECT_TRUE(PostGatewayForm(client, kRealHosts, megacomRequest()).completed());
    // The cookie belongs to the MEGACOM host only.
    EXPECT_TRUE(PostGatewayForm(client, kRealHosts, fonexRequest()).completed());
    // Three posts make four requests: 0 is the first post without credentials, 1 its repeat with
    // them, 2 the second MEGACOM post, which sends credentials and cookie at once, and 3 the FONEX
    // post.
    ASSERT_TRUE(proxy.waitForRequests(4));
    // Each line in moreLines must bring its own CR LF, and their order counts because whole
    // requests are compared.
    const auto proxied = [](const std::string& moreLines) {
        return test::expectedRequest(
            {.target = "http://www.megacom.example:80/our_services/send_sms",
             .host = "www.megacom.example",
             .body = kMegacomBody,
             .proxyConnection = true,
             .moreLines = moreLines});
    };
    const std::string credentials = "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n";
    EXPECT_EQ(proxy.request(0), proxied(""));
    EXPECT_EQ(proxy.request(1), proxied(credentials));
    EXPECT_EQ(proxy.request(2), proxied(credentials + "Cookie: PHPSESSID=f00d\r\n"));
    EXPECT_EQ(proxy.request(3).find("Cookie:"), std::string::npos);

    // A restart starts without cookies, and without credentials until asked.
    HttpClient restarted(kLimits);
    restarted.setProxy({"127.0.0.1", proxy.port(), "user", "secret"});
    // The outcome of this post is not looked at; only its first request matters. The proxy counts
    // on, so that request has index 4.
    PostGatewayForm(restarted, kRealHosts, megacomRequest());
    ASSERT_TRUE(proxy.waitForRequests(5));
    EXPECT_EQ(proxy.request(4), proxied(""));
}

TEST(SubmitGatewayForm, ARedirectToHttpsFailsWithHowToSetIt) {
    struct Case {
        SendRequest request;
        const char* variable;
    };
    const Case cases[] = {{fonexRequest(), "TEXTREL_FONEX_HOST"},
                          {megacomRequest(), "TEXTREL_MEGACOM_HOST"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        // The scheme is in capitals on purpose: it must be recognised whatever its case, while the
        // reason quotes the address just as the server sent it.
        LoopbackServer server(
            Reply::answer("HTTP/1.0 302 Found\r\nLocation: "
                          "HTTPS://sms.example/send\r\nContent-Length: 0\r\n\r\n"));
        HttpClient client(kLimits);
        const GatewayReply reply = submitGatewayForm(client, loopbackHosts(server), c.request);
        EXPECT_EQ(reply.delivery, Delivery::Failed);
        EXPECT_FALSE(reply.result.completed());
        EXPECT_EQ(reply.result.reason,
                  std::string("шлюз требует HTTPS (перенаправляет на «HTTPS://sms.example/send»): "
                              "укажите https:// в адресе шлюза, например ") +
                      c.variable + "=https://имя-сервера или в gateways.conf");
        // No redirect is followed.
        EXPECT_EQ(server.connectionCount(), 1u);
    }
}

// A plain post to a port that speaks TLS: what comes back is a TLS record
// (an alert, most often), then the close. The reason says to write https://.
TEST(SubmitGatewayForm, ATlsAnswerToAPlainPostSaysToWriteHttps) {
    const std::string alert("\x15\x03\x01\x00\x02\x02\x46", 7);
    struct Case {
        const char* what;
        Reply reply;
        std::string reason;
    };
    Reply reset = Reply::answer(alert);
    reset.resetAfter = true;
    const std::string hint =
        "шлюз отвечает по TLS: укажите https:// в адресе шлюза, например "
        "TEXTREL_FONEX_HOST=https://имя-сервера или в gateways.conf";
    const Case cases[] = {
        {"an alert, then a reset", reset, hint},
        {"an alert, then a close", Reply::answer(alert), hint},
        // Not TLS: the reason is the network's own.
        {"a close without a word", Reply::close(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(c.reply);
        HttpClient client(kLimits);
        const GatewayReply reply = submitGatewayForm(client, loopbackHosts(server), fonexRequest());
        EXPECT_EQ(reply.delivery, Delivery::Failed);
        if (c.reason.empty()) {
            EXPECT_EQ(reply.result.reason.find("TLS"), std::string::npos) << reply.result.reason;
        } else {
            EXPECT_EQ(reply.result.reason, c.reason);
        }
    }
}

// An answer with its Content-Length.
std::string withLength(const std::string& head, const std::string& body) {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What real HTTPS servers answer a plain post: nginx's and Apache's 400
// pages, Go's 400 before a close, an OpenSSL server's reset. Each says to
// write https://, as does a plain address with port 443; what the answer
// means for the message stays as it was.
TEST(SubmitGatewayForm, WhatHttpsServersAnswerAPlainPostSaysToWriteHttps) {
    const std::string nginx = withLength(
        "HTTP/1.1 400 Bad Request\r\nServer: nginx/1.22.1\r\nDate: Mon, 01 Jan 2024 00:00:00 "
        "GMT\r\nContent-Type: text/html\r\nConnection: close\r\n",
        "<html>\r\n<head><title>400 The plain HTTP request was sent to HTTPS "
        "port</title></head>\r\n"
        "<body>\r\n<center><h1>400 Bad Request</h1></center>\r\n<center>The plain HTTP request was "
        "sent to HTTPS "
        "port</center>\r\n<hr><center>nginx/1.22.1</center>\r\n</body>\r\n</html>\r\n");
    const std::string apache = withLength(
        "HTTP/1.1 400 Bad Request\r\nDate: Mon, 01 Jan 2024 00:00:00 GMT\r\nServer: Apache/2.4.57 "
        "(Debian)\r\nConnection: close\r\nContent-Type: text/html; charset=iso-8859-1\r\n",
        "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>400 Bad "
        "Request</title>\n</head><body>\n<h1>Bad Request</h1>\n<p>Your browser sent a request that "
        "this server could not understand.<br />\nReason: You're speaking plain HTTP to an "
        "SSL-enabled server port.<br />\n Instead use the HTTPS scheme to access this URL, "
        "please.<br />\n</p>\n<hr>\n<address>Apache/2.4.57 (Debian) Server at localhost Port "
        "443</address>\n</body></html>\n");
    const std::string go =
        "HTTP/1.0 400 Bad Request\r\n\r\nClient sent an HTTP request to an HTTPS server.\n";
    const std::string plain400 = withLength(
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\n", "<h1>Bad Request</h1>");

    const auto how = [](const char* variable) {
        return std::string("укажите https:// в адресе шлюза, например ") + variable +
               "=https://имя-сервера или в gateways.conf";
    };
    const std::string fonex = how("TEXTREL_FONEX_HOST");
    const std::string megacom = how("TEXTREL_MEGACOM_HOST");
    const std::string saysSo = "; шлюз ответил, что на этом порту ждёт HTTPS: ";
    const std::string cutsOff =
        "; так сервер HTTPS обрывает обычный запрос: если шлюз ждёт HTTPS, ";
    const std::string port443 = "; порт 443 — порт HTTPS: если шлюз ждёт HTTPS, ";
    const std::string reset = failureText("соединение прервано", ECONNRESET);

    enum class Server { Loopback, OpenSsl, Proxy };
    struct Case {
        const char* what;
        SendRequest request;
        Reply reply;  // the loopback server's, or the proxy's
        Delivery delivery;
        std::string reason;
        Server server = Server::Loopback;
        std::uint16_t port = 0;  // written in the address; 0: the server's own
    };
    const Case cases[] = {
        {"nginx", fonexRequest(), Reply::answer(nginx), Delivery::Failed,
         "HTTP/1.1 400 Bad Request" + saysSo + fonex},
        {"nginx, for MEGACOM", megacomRequest(), Reply::answer(nginx), Delivery::Failed,
         "HTTP/1.1 400 Bad Request" + saysSo + megacom},
        {"Apache httpd", fonexRequest(), Reply::answer(apache), Delivery::Failed,
         "HTTP/1.1 400 Bad Request" + saysSo + fonex},
        {"Go", fonexRequest(), Reply::answer(go), Delivery::Failed,
         "HTTP/1.0 400 Bad Request" + saysSo + fonex},
        {"Go, in pieces", megacomRequest(), Reply::slowly(go, 7, 5ms), Delivery::Failed,
         "HTTP/1.0 400 Bad Request" + saysSo + megacom},
        {"a 400 that says nothing of HTTPS", fonexRequest(), Reply::answer(plain400),
         Delivery::Failed, "HTTP/1.1 400 Bad Request"},
        {"an OpenSSL server", fonexRequest(), Reply::answer(""), Delivery::Failed,
         reset + cutsOff + fonex, Server::OpenSsl},
        {"a reset before any answer", megacomRequest(), Reply::reset(), Delivery::Failed,
         reset + cutsOff + megacom},
        {"nginx behind a proxy", fonexRequest(), Reply::answer(nginx), Delivery::Failed,
         "HTTP/1.1 400 Bad Request" + saysSo + fonex, Server::Proxy},
        // A proxy's reset says nothing of the gateway.
        {"a proxy's reset", fonexRequest(), Reply::reset(), Delivery::Failed, reset, Server::Proxy},
        {"port 443, a close without a word", fonexRequest(), Reply::close(), Delivery::Failed,
         "соединение закрыто до строки статуса" + port443 + fonex, Server::Loopback, 443},
        {"port 443, a 500", megacomRequest(),
         Reply::answer(withLength("HTTP/1.1 500 Internal Server Error\r\n", "")), Delivery::Failed,
         "HTTP/1.1 500 Internal Server Error" + port443 + megacom, Server::Loopback, 443},
        {"port 443, nginx: its own words alone", fonexRequest(), Reply::answer(nginx),
         Delivery::Failed, "HTTP/1.1 400 Bad Request" + saysSo + fonex, Server::Loopback, 443},
        // Not failures: nothing to add.
        {"port 443, MEGACOM's page of a message not sent", megacomRequest(),
         Reply::answer(withLength("HTTP/1.0 200 OK\r\n", "not sent")), Delivery::NotSent, "",
         Server::Loopback, 443},
        {"port 443, MEGACOM's redirect of a delivery", megacomRequest(),
         Reply::answer("HTTP/1.0 302 Found\r\nLocation: /ok\r\nContent-Length: 0\r\n\r\n"),
         Delivery::Delivered, "HTTP/1.0 302 Found", Server::Loopback, 443},
    };
    test::CertificateParams spec;
    spec.commonName = "localhost";
    spec.dnsNames = {"localhost"};
    const test::Credential leaf = test::makeCertificate(spec, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<LoopbackServer> loopback;
        std::optional<test::TlsServer> openSsl;
        std::uint16_t port = 0;
        if (c.server == Server::OpenSsl) {
            test::TlsServerSetup setup;
            setup.leaf = &leaf;
            setup.abruptClose = true;
            port = openSsl.emplace(std::move(setup)).port();
        } else {
            port = loopback.emplace(c.reply).port();
        }
        HttpClient client(kLimits);
        GatewayHost gateway{"127.0.0.1", port};
        if (c.port != 0) {
            // The written port stands; the name leads to the server.
            gateway = {"gateway.test", c.port};
            client.setNameLookup([port](const std::string&, std::uint16_t) {
                return resolveHost("127.0.0.1", port);
            });
        }
        if (c.server == Server::Proxy) {
            client.setProxy({"127.0.0.1", port, "", ""});
            gateway = {"sms.fonex.example", 80};
        }
        const GatewayReply reply = submitGatewayForm(client, {gateway, gateway}, c.request);
        EXPECT_EQ(reply.delivery, c.delivery);
        EXPECT_EQ(reply.result.reason, c.reason);
    }
}

// One client posts through the proxy, then directly, then through the proxy again. The direct post
// changes what the client sends afterwards, so the order of the three is the point of the test.
TEST(PostGatewayForm, AfterADirectPostProxiedPostsKeepConnection) {
    LoopbackServer server;
    HttpClient client(kLimits);
    const ProxyConfig proxy{"127.0.0.1", server.port(), "", ""};
    client.setProxy(proxy);
    PostGatewayForm(client, kRealHosts, fonexRequest());
    // An empty configuration turns the proxy off, so the next post goes straight to the server,
    // which plays both proxy and gateway here.
    client.setProxy({});
    PostGatewayForm(client, loopbackHosts(server), fonexRequest());
    client.setProxy(proxy);
    PostGatewayForm(client, kRealHosts, fonexRequest());
    ASSERT_TRUE(server.waitForRequests(3));

    EXPECT_NE(server.request(0).find("\r\nProxy-Connection: keep-alive\r\n"), std::string::npos);
    // The line break in front matters: without it the search would also find the end of
    // "Proxy-Connection:".
    EXPECT_EQ(server.request(0).find("\r\nConnection:"), std::string::npos);
    // The same post as request 0, yet expected without the proxyConnection option: after the
    // direct post the client no longer writes the Proxy-Connection line.
    EXPECT_EQ(
        server.request(2),
        test::expectedRequest({.target = "http://sms.fonex.example:80/cgi-bin/sms.pl?sms=send",
                               .host = "sms.fonex.example",
                               .body = kFonexBody}));
}

}  // namespace
}  // namespace textrel
