// HTTPS posts against TLS servers on 127.0.0.1 that present certificates
// made for each run: what the client accepts, what it refuses and says, and
// that nothing of a refused request leaves the program.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "core/net/proxy_tunnel.h"
#include "core/net/tls_transport.h"
#include "core/net/transport.h"
#include "core/send/gateway.h"
#include "core/text/cp1251.h"
#include "tests/support/expected_request.h"
#include "tests/support/loopback_server.h"
#include "tests/support/memory_transport.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using test::CertificateParams;
using test::Credential;
using test::TlsServer;
using test::TlsServerSetup;

// The second value limits the wait for an answer and the TLS handshake too, so a server that goes
// quiet fails a test after three seconds instead of hanging it.
const HttpLimits kLimits{2000ms, 3000ms};

// The leaves of one run, issued under the roots of TestPki.
struct Leaves {
    // `pki` stands before the credentials because members are built in this order: it must be
    // ready when the constructor body issues from its intermediate, and it is destroyed after
    // them.
    test::TestPki pki;
    Credential good, wildcard, address, expired, notYetValid, otherName, selfSigned, stranger, sha1,
        rsa1024, cyrillic;

    Leaves() {
        // A null issuer here means the trusted intermediate, whereas makeCertificate takes null as
        // a request for a self-signed certificate. That is why the self-signed leaf below calls
        // makeCertificate directly.
        auto issue = [this](CertificateParams spec, const Credential* issuer = nullptr) {
            return test::makeCertificate(spec, issuer ? issuer : &pki.intermediate);
        };
        // The variants start again from `base`, so a leaf departs from the good one in one respect
        // and a refusal can be traced to it. Without the reset `spec = base` the expired dates,
        // say, would carry over to the next leaf.
        CertificateParams base;
        base.commonName = "localhost";
        base.dnsNames = {"localhost"};
        good = issue(base);
        CertificateParams spec = base;
        spec.commonName = "*.gateway.test";
        spec.dnsNames = {"*.gateway.test"};
        wildcard = issue(spec);
        spec = base;
        spec.commonName = "127.0.0.1";
        // The address goes into the IP entries and the DNS list is emptied, since an address is
        // matched against IP entries and not against DNS names.
        spec.dnsNames = {};
        spec.ipNames = {"127.0.0.1"};
        address = issue(spec);
        spec = base;
        // Dates are offsets from the present: this leaf was valid from 60 days ago (24 * 60 hours)
        // until 24 hours ago.
        spec.notBefore = -std::chrono::hours(24 * 60);
        spec.notAfter = -std::chrono::hours(24);
        expired = issue(spec);
        spec = base;
        // The mirror case: validity starts in 24 hours and ends in 60 days, so the start date
        // alone is the ground for refusal.
        spec.notBefore = std::chrono::hours(24);
        spec.notAfter = std::chrono::hours(24 * 60);
        notYetValid = issue(spec);
        spec = base;
        spec.commonName = "other.test";
        spec.dnsNames = {"other.test"};
        otherName = issue(spec);
        selfSigned = test::makeCertificate(base, nullptr);
        // Name, dates and key match the good leaf; the issuer differs, so what the client refuses
        // is the missing trust and not the content of the certificate.
        stranger = issue(base, &pki.strangerIntermediate);
        spec = base;
        spec.digest = test::Digest::Sha1;
        sha1 = issue(spec);
        spec = base;
        spec.key = test::KeyKind::Rsa1024;
        rsa1024 = issue(spec);
        spec = base;
        spec.commonName = kCyrillicAscii;
        spec.dnsNames = {kCyrillicAscii};
        cyrillic = issue(spec);
    }
    // «смс.пример.кг» as DNS and certificates know it.
    static constexpr const char* kCyrillicAscii = "xn--l1ajb.xn--e1afmkfd.xn--c1an";
};

class Tls : public ::testing::Test {
protected:
    // googletest runs this once before the first test of the suite, so the certificates are made a
    // single time and shared. trust() comes before any client looks for its roots.
    static void SetUpTestSuite() {
        s_leaves = new Leaves;
        s_leaves->pki.trust();
    }
    static void TearDownTestSuite() {
        // Server setups hold pointers into this object, so it can go only here, after the last
        // test has ended its servers.
        delete s_leaves;
        s_leaves = nullptr;
    }
    static const Leaves& leaves() { return *s_leaves; }
    // The setup stores addresses, not copies: the leaf and the intermediate must outlive the
    // server made from it. Those in leaves() do, as they last for the whole suite. With
    // withIntermediate false the server presents the leaf alone.
    static TlsServerSetup served(const Credential& leaf, bool withIntermediate = true) {
        TlsServerSetup setup;
        setup.leaf = &leaf;
        if (withIntermediate)
            setup.chain = {&leaves().pki.intermediate.cert};
        return setup;
    }

private:
    static Leaves* s_leaves;
};

Leaves* Tls::s_leaves = nullptr;

// The default body is the one tlsPost sends by default. The two must change together, or the
// comparisons with server.requests() fail.
std::string expectedRequest(const std::string& hostLine, const std::string& body = "a=1") {
    return test::expectedRequest({.host = hostLine, .body = body});
}

HttpPost tlsPost(const std::string& host, std::uint16_t port, std::string body = "a=1") {
    HttpPost post{host, port, "/cgi-bin/sms.pl?sms=send", std::move(body)};
    // A post goes unencrypted unless this is set, which the Secure cookie test uses for its plain
    // HTTP post.
    post.tls = true;
    return post;
}

// A TLS session to the server on 127.0.0.1 that checks the certificate for
// `name`, for names that do not resolve to the loopback; writes one request
// and returns "" or the reason it was refused.
std::string sessionFor(std::uint16_t port, const std::string& name) {
    // Declared before the link that uses it, so it is destroyed after it. The same order holds for
    // the context inside the try.
    PollWaiter waiter;
    try {
        TlsContext context;
        // One deadline covers connecting, the handshake, writing and reading, so the call as a
        // whole has three seconds, not three for each step.
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        auto link = openTls(context, SocketTransport::connect("127.0.0.1", port, waiter, deadline),
                            name, deadline);
        link->writeAll(expectedRequest(name), deadline);
        char buffer[256];
        // The bytes of the answer are thrown away: what counts is that the read ends without a
        // TransportError, whose text would become the returned reason.
        readWithin(*link, buffer, sizeof buffer, deadline);
        return "";
    } catch (const TransportError& e) {
        return e.what();
    }
}

// Each row gets a server of its own. Names that resolve to the loopback go through the whole
// HttpClient, the others through sessionFor, and either way the outcome is a reason text, empty
// for an accepted certificate. An accepted row must show the request unchanged on the server, a
// refused one no request and no finished handshake.
TEST_F(Tls, EachCertificateAsTheClientSeesIt) {
    const std::string kNotFor = "сертификат сервера выдан для другого имени, не для ";
    const std::string kUnknownIssuer = "сертификат сервера выдан неизвестным центром сертификации";
    const std::string kIssuerNotAtHand =
        "сертификат сервера выдан центром, которому система не доверяет, или сервер не прислал "
        "сертификат промежуточного центра; сообщите об этом администратору шлюза";
    struct Case {
        const char* what;
        // A reference, because the loop tells the stranger leaf by its address; a copy would never
        // compare equal.
        const Credential& leaf;
        bool withIntermediate;
        std::string host;    // what the client asks for; resolving names go through HttpClient
        std::string reason;  // empty: accepted, the request carried whole
    };
    const Leaves& l = leaves();
    // The two rows with `stranger` differ in what the server sends. With its intermediate and root
    // the chain ends in a root that is not trusted; alone, the check stops at the leaf, whose
    // issuer is not at hand, just as with a good leaf lacking its intermediate.
    const Case cases[] = {
        {"a good leaf", l.good, true, "localhost", ""},
        {"a wildcard for one label", l.wildcard, true, "sms.gateway.test", ""},
        {"a wildcard is not the bare domain", l.wildcard, true, "gateway.test",
         kNotFor + "«gateway.test»"},
        {"a wildcard covers one label only", l.wildcard, true, "a.sms.gateway.test",
         kNotFor + "«a.sms.gateway.test»"},
        {"an address in the certificate", l.address, true, "127.0.0.1", ""},
        {"an address the certificate does not list", l.good, true, "127.0.0.1",
         kNotFor + "«127.0.0.1»"},
        {"expired", l.expired, true, "localhost", "сертификат сервера просрочен"},
        {"not yet valid", l.notYetValid, true, "localhost",
         "сертификат сервера ещё не вступил в силу"},
        {"another name", l.otherName, true, "localhost", kNotFor + "«localhost»"},
        {"self-signed", l.selfSigned, false, "localhost",
         "сертификат сервера самоподписан, и ему нет доверия"},
        {"an untrusted root", l.stranger, true, "localhost", kUnknownIssuer},
        // The check cannot tell these two apart.
        {"the intermediate left out", l.good, false, "localhost", kIssuerNotAtHand},
        {"a leaf of an untrusted root, alone", l.stranger, false, "localhost", kIssuerNotAtHand},
        {"signed with SHA-1", l.sha1, true, "localhost",
         "подпись сертификата сервера слишком слаба (устаревший алгоритм, например SHA-1)"},
        {"a 1024-bit RSA key", l.rsa1024, true, "localhost",
         "ключ сертификата сервера слишком слаб для уровня безопасности системы"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsServerSetup setup = served(c.leaf, c.withIntermediate);
        // served() adds the trusted intermediate, which did not issue this leaf. The chain is
        // replaced with the leaf's own issuers, root included, so that the check gets as far as
        // the root and the reason is an unknown authority, not a missing issuer.
        if (&c.leaf == &l.stranger && c.withIntermediate)
            setup.chain = {&l.pki.strangerIntermediate.cert, &l.pki.strangerRoot.cert};
        TlsServer server(std::move(setup));
        std::string reason;
        // HttpClient puts the port in "Host" because it is not the usual 443; sessionFor writes
        // its request with the bare name, so the other branch overwrites this.
        std::string hostLine = c.host + ":" + std::to_string(server.port());
        if (c.host == "localhost" || c.host == "127.0.0.1") {
            HttpClient client(kLimits);
            const HttpResult result = client.post(tlsPost(c.host, server.port()));
            // The flag must be set on refused posts as well as on completed ones.
            EXPECT_TRUE(result.tls);
            EXPECT_EQ(result.completed(), c.reason.empty());
            reason = result.reason;
        } else {
            reason = sessionFor(server.port(), c.host);
            hostLine = c.host;
        }
        EXPECT_EQ(reason, c.reason);
        // Shows that a refusal comes from a server actually reached; a failed connect would leave
        // the request list empty too.
        EXPECT_TRUE(server.waitForConnections(1));
        if (c.reason.empty()) {
            ASSERT_EQ(server.requests().size(), 1u);
            EXPECT_EQ(server.requests()[0], expectedRequest(hostLine));
        } else {
            // The streamed part is evaluated only when the check fails, that is when the list
            // holds an entry, so index 0 exists by then.
            EXPECT_TRUE(server.requests().empty()) << server.requests()[0];
            // The client has to refuse before the handshake is complete, not merely before it
            // sends the request.
            EXPECT_EQ(server.handshakeCount(), 0u);
        }
    }
}

// SSL_CERT_DIR is looked in first; SSL_CERT_FILE is read once the folder
// lacks an issuer. Either one alone trusts what it holds.
TEST_F(Tls, TheFolderAndTheFileAreBothTrusted) {
    const Leaves& l = leaves();
    struct Case {
        const char* what;
        std::vector<const test::Cert*> file;  // empty: no file at all
        std::vector<const test::Cert*> folder;
        bool accepted;
        bool rootSent = false;  // the server sends its root after the intermediate
    };
    // In the last two rows the server sends its own root. Sending it must not create trust: the
    // same chain is accepted when the root is also in the file and refused when it is in neither
    // place.
    const Case cases[] = {
        {"the root in the folder, no file", {}, {&l.pki.root.cert}, true},
        {"the root in the folder, another in the file",
         {&l.pki.strangerRoot.cert},
         {&l.pki.root.cert},
         true},
        {"another root in the folder, the root in the file",
         {&l.pki.root.cert},
         {&l.pki.strangerRoot.cert},
         true},
        {"the root in neither", {&l.pki.strangerRoot.cert}, {&l.pki.strangerRoot.cert}, false},
        {"the root sent by the server, and in the file", {&l.pki.root.cert}, {}, true, true},
        {"the root sent by the server, and in neither", {}, {}, false, true},
    };
    // Rows get folders trust-0 to trust-5, so no row finds certificates written for another.
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path here = l.pki.folder.path() / ("trust-" + std::to_string(run++));
        test::writeHashedFolder(here / "certs", c.folder);
        // With an empty list no file is written, yet SSL_CERT_FILE below still names the missing
        // path; leaving the variable alone would keep the previous row's file in force.
        if (!c.file.empty())
            test::writePem(here / "file.pem", c.file);
        ::setenv("SSL_CERT_FILE", (here / "file.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", (here / "certs").c_str(), 1);
        TlsServerSetup setup = served(l.good);
        if (c.rootSent)
            setup.chain.push_back(&l.pki.root.cert);
        TlsServer server(std::move(setup));
        // A new client for each row, made after both variables are set, so no roots loaded for an
        // earlier row are carried along.
        HttpClient client(kLimits);
        const HttpResult result = client.post(tlsPost("localhost", server.port()));
        EXPECT_EQ(result.completed(), c.accepted) << result.reason;
    }
    // The variables belong to the process, so the suite's own trust is put back for later tests.
    // The loop checks with EXPECT, which does not return, and thus a failed row still gets here.
    l.pki.trust();
}

TEST_F(Tls, AServerOfferingOnlyAnOldProtocolIsRefused) {
    // Debian's OpenSSL may be built without the old protocols at all.
    SSL_CTX* probe = SSL_CTX_new(TLS_server_method());
    // Level 0 lifts the limits of OpenSSL's security policy, so the calls below tell whether the
    // library has the protocol, not whether the system's settings allow it. The maximum is read
    // back as well, and must still be TLS 1.1.
    SSL_CTX_set_security_level(probe, 0);
    const bool old = SSL_CTX_set_max_proto_version(probe, TLS1_1_VERSION) == 1 &&
                     SSL_CTX_set_min_proto_version(probe, TLS1_VERSION) == 1 &&
                     SSL_CTX_get_max_proto_version(probe) == TLS1_1_VERSION;
    // Freed ahead of the skip, since GTEST_SKIP returns from the test.
    SSL_CTX_free(probe);
    if (!old)
        GTEST_SKIP() << "this OpenSSL cannot serve TLS 1.1";
    // The leaf is the good one and correctly chained, which leaves the protocol version as the
    // ground for refusal.
    TlsServerSetup setup = served(leaves().good);
    setup.maxVersion = TLS1_1_VERSION;
    TlsServer server(std::move(setup));
    HttpClient client(kLimits);
    const HttpResult result = client.post(tlsPost("localhost", server.port()));
    EXPECT_FALSE(result.completed());
    EXPECT_EQ(result.reason, "сервер предлагает только устаревший протокол (старше TLS 1.2)");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Tls, ServersThatDoNotCompleteAHandshakeFailWithinTheLimit) {
    struct Case {
        const char* what;
        bool silent;         // a server that takes the hello and says nothing
        std::string answer;  // otherwise what a plain server answers to it
        std::string reason;
    };
    // The first two rows use a TlsServer in plain mode, which sends `answer` as it stands and
    // closes. The third needs a server that keeps the connection open without a word, which is
    // what LoopbackServer does with Reply::hold().
    const Case cases[] = {
        {"plain HTTP on the TLS port", false,
         "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         "сервер отвечает не по TLS: по этому адресу, видимо, обычный HTTP"},
        {"a server that closes at once", false, "",
         "сервер закрыл соединение, не установив защищённое соединение"},
        {"a server that never answers the hello", true, "",
         "защищённое соединение не установлено вовремя"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsServerSetup setup;
        setup.plainHttp = true;
        setup.answer = c.answer;
        // One of the two is built per row. Being declared here, it outlasts the post and is
        // destroyed at the end of the turn.
        std::optional<TlsServer> plain;
        std::optional<test::LoopbackServer> silent;
        std::uint16_t port = 0;
        if (c.silent) {
            port = silent.emplace(test::Reply::hold()).port();
        } else {
            port = plain.emplace(std::move(setup)).port();
        }
        // A short answer limit, which is also the handshake's.
        HttpClient client(HttpLimits{2000ms, 400ms});
        const HttpResult result = client.post(tlsPost("localhost", port));
        EXPECT_FALSE(result.completed());
        EXPECT_EQ(result.reason, c.reason);
    }
}

TEST_F(Tls, AWholeAnswerWithoutCloseNotifyIsAccepted) {
    struct Case {
        const char* what;
        std::string answer;
        std::string body;
    };
    // In the last row Content-Length promises 10 bytes and 5 arrive ("short"); the post still
    // counts as completed, with those 5 as its body. The second row gives no length, so the close
    // alone ends the body.
    const Case cases[] = {
        {"with a length", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
        {"to the close", "HTTP/1.0 200 OK\r\n\r\nuntil close", "until close"},
        {"cut short", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nshort", "short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsServerSetup setup = served(leaves().good);
        setup.answer = c.answer;
        // The server drops the connection without TLS's closing alert. TLS alone cannot then tell
        // a finished answer from one cut off, so the client has to take this end as the end of the
        // body.
        setup.closeNotify = false;
        TlsServer server(std::move(setup));
        HttpClient client(kLimits);
        const HttpResult result = client.post(tlsPost("localhost", server.port()));
        ASSERT_TRUE(result.completed()) << result.reason;
        EXPECT_EQ(result.body, c.body);
    }
}

const std::string kChallenge =
    "HTTP/1.0 407 Proxy Authentication Required\r\n"
    "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n";

TEST_F(Tls, ThroughAProxyATunnelCarriesTheOriginRequest) {
    TlsServer server(served(leaves().good));
    // The proxy plays its scripted answers first, one for each CONNECT, and tunnels once they run
    // out. It connects to the port given here whatever CONNECT names, which lets the posts say 443
    // while the server listens elsewhere.
    test::TunnelProxy proxy(server.port(), {kChallenge});
    HttpClient client(kLimits);
    client.setProxy({"127.0.0.1", proxy.port(), "user", "pass"});
    // Port 443 is the usual one: "Host" leaves it out, CONNECT never does.
    const HttpResult first = client.post(tlsPost("localhost", 443));
    ASSERT_TRUE(first.completed()) << first.reason;
    // The same client again: this post shows that it kept what the first one learnt about the
    // proxy.
    const HttpResult second = client.post(tlsPost("localhost", 443, "b=2"));
    ASSERT_TRUE(second.completed()) << second.reason;

    const std::vector<std::string> connects = proxy.requests();
    // Two posts make three CONNECTs. The first goes without credentials and draws the 407, the
    // second repeats it with them, and the third, for the later post, carries them at once.
    ASSERT_EQ(connects.size(), 3u);
    EXPECT_EQ(connects[0], test::expectedConnect("localhost:443"));
    EXPECT_EQ(connects[1], test::expectedConnect("localhost:443", "dXNlcjpwYXNz"));
    EXPECT_EQ(connects[2], test::expectedConnect("localhost:443", "dXNlcjpwYXNz"));
    EXPECT_EQ(proxy.connectionCount(), 3u);  // the answer to the 407 on a new connection
    // Inside: the origin-form request, no Proxy-* line.
    const std::vector<std::string> inner = server.requests();
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0], expectedRequest("localhost"));
    EXPECT_EQ(inner[1], expectedRequest("localhost", "b=2"));
}

TEST_F(Tls, AProxyRefusingTheTunnelFailsThePostWithItsStatus) {
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        std::string user;
        std::size_t connects;
        int status;
        std::string reason;
    };
    // The counts show when the client tries again. A 403 is final: one CONNECT. A 407 is answered
    // only if a user name is set, so without one it is also one. With a name the CONNECT is
    // repeated once, and a second 407 ends it at two.
    const Case cases[] = {
        {"forbidden",
         {"HTTP/1.0 403 Forbidden\r\n\r\n"},
         "user",
         1,
         403,
         "прокси отказал в туннеле: HTTP/1.0 403 Forbidden"},
        {"a 407 and no user name",
         {kChallenge},
         "",
         1,
         407,
         "прокси отказал в туннеле: HTTP/1.0 407 Proxy Authentication Required"},
        {"a second 407",
         {kChallenge, kChallenge},
         "user",
         2,
         407,
         "прокси отказал в туннеле: HTTP/1.0 407 Proxy Authentication Required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsServer server(served(leaves().good));
        test::TunnelProxy proxy(server.port(), c.answers);
        HttpClient client(kLimits);
        client.setProxy({"127.0.0.1", proxy.port(), c.user, "pass"});
        const HttpResult result = client.post(tlsPost("localhost", server.port()));
        EXPECT_FALSE(result.completed());
        // A refused tunnel leaves completed() false but still passes on the proxy's status, so a
        // status by itself does not mean that the gateway answered.
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(proxy.requests().size(), c.connects);
        // The origin must see nothing at all, not even a bare connection.
        EXPECT_EQ(server.connectionCount(), 0u);
    }
}

// Bytes a proxy sends of its own after its 200 are told as the proxy's, never
// as a gateway that does not speak TLS.
TEST_F(Tls, BytesAProxySendsAfterItsYesAreToldAsTheProxys) {
    const std::string yes = "HTTP/1.0 200 Connection established\r\n\r\n";
    struct Case {
        const char* what;
        test::Reply reply;
        std::string reason;
    };
    // Both rows send the same bytes and differ in timing. In the first, "<html>" comes with the
    // head, before the handshake starts. In the second, the reply is split after yes.size() bytes
    // and the rest follows 200 ms later, when the client has sent its hello and finds "<html>"
    // where a TLS record should be.
    const Case cases[] = {
        {"with its head", test::Reply::answer(yes + "<html>"),
         "прокси прислал данные до начала защищённого соединения"},
        {"after the client's first bytes", test::Reply::slowly(yes + "<html>", yes.size(), 200ms),
         "прокси прислал после согласия на туннель данные не по TLS (или сервер за ним отвечает "
         "по обычному HTTP)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LoopbackServer proxy(c.reply);
        HttpClient client(kLimits);
        client.setProxy({"127.0.0.1", proxy.port(), "", ""});
        const HttpResult result = client.post(tlsPost("localhost", 443));
        EXPECT_FALSE(result.completed());
        EXPECT_EQ(result.reason, c.reason);
    }
}

TEST_F(Tls, ASecureCookieIsTakenAndSentOnlyOverHttps) {
    TlsServerSetup setup = served(leaves().good);
    setup.answer =
        "HTTP/1.0 200 OK\r\nSet-Cookie: s=1; Path=/; Secure\r\nSet-Cookie: p=2; Path=/\r\n"
        "Content-Length: 0\r\n\r\n";
    TlsServer secure(std::move(setup));
    test::LoopbackServer plain(test::Reply::answer(
        "HTTP/1.0 200 OK\r\nSet-Cookie: planted=1; Path=/; Secure\r\nContent-Length: 0\r\n\r\n"));
    // The cookies live in the client, so one client makes all three posts. The servers differ in
    // port, which does not separate cookies: what the TLS server sets for localhost is offered to
    // the plain one too, unless it is Secure.
    HttpClient client(kLimits);
    ASSERT_TRUE(client.post(tlsPost("localhost", secure.port())).completed());
    // The same host over plain HTTP: the secure one stays behind, and a
    // Secure cookie from a plain answer is not taken.
    ASSERT_TRUE(client.post({"localhost", plain.port(), "/x", "a=1"}).completed());
    ASSERT_TRUE(plain.waitForRequests(1));
    // The search includes the line ends on both sides, so it matches only if p=2 is the whole
    // Cookie line; s=1 beside it would fail the test.
    EXPECT_NE(plain.request(0).find("\r\nCookie: p=2\r\n"), std::string::npos) << plain.request(0);
    ASSERT_TRUE(client.post(tlsPost("localhost", secure.port())).completed());
    const std::vector<std::string> requests = secure.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The whole line again: s=1 is back over TLS, and planted=1 from the plain answer would break
    // the match.
    EXPECT_NE(requests[1].find("\r\nCookie: s=1; p=2\r\n"), std::string::npos) << requests[1];
}

TEST_F(Tls, AnHttpsGatewayTakesTheSamePostOverTls) {
    TlsServer server(served(leaves().good));
    GatewayHost https{"localhost", server.port()};
    https.https = true;
    SendRequest request;
    request.gateway = GatewayKind::Fonex;
    request.number = "123456";
    request.message = "hi there";
    HttpClient client(kLimits);
    // Both hosts are the same server, so the post lands here whichever of the two is selected.
    const GatewayReply reply = submitGatewayForm(client, {https, https}, request);
    EXPECT_EQ(reply.delivery, Delivery::Delivered) << reply.result.reason;
    ASSERT_EQ(server.requests().size(), 1u);
    // The number travels as dest and the message as smsbody, with the space in "hi there" encoded
    // as %20 and not as a plus sign.
    EXPECT_EQ(server.requests()[0], expectedRequest("localhost:" + std::to_string(server.port()),
                                                    "dest=123456&smsbody=hi%20there"));
}

// A name as written and as it goes on the wire. A final dot stays in "Host"
// and for the resolver, as curl keeps it, but SNI and the certificate check
// go without it; a name in Cyrillic goes in its ASCII form everywhere, and
// the reasons show it as written.
TEST_F(Tls, ANameGoesOnTheWireAsDnsAndCertificatesKnowIt) {
    const Leaves& l = leaves();
    const std::string ascii = Leaves::kCyrillicAscii;
    struct Case {
        const char* what;
        std::string written;  // the setting's host
        const Credential& leaf;
        std::string onlyName;  // the one SNI the server takes
        std::string looked;    // what the resolver is asked
        std::string host;      // "Host", without the port
        std::string reason;    // empty: delivered
    };
    // The third row, traced: «СМС.Пример.КГ.» is lowercased and turned into ASCII; the resolver
    // and "Host" get it with the final dot, while the server is asked for it by SNI without the
    // dot. The last row's reason keeps the dot, as the name was written with it.
    const Case cases[] = {
        {"a final dot", "sms.gateway.test.", l.wildcard, "sms.gateway.test", "sms.gateway.test.",
         "sms.gateway.test.", ""},
        {"a name in Cyrillic", "смс.пример.кг", l.cyrillic, ascii, ascii, ascii, ""},
        {"in capitals, with a final dot", "СМС.Пример.КГ.", l.cyrillic, ascii, ascii + ".",
         ascii + ".", ""},
        {"a certificate for another name", "смс.пример.кг", l.good, "", ascii, ascii,
         "сертификат сервера выдан для другого имени, не для «смс.пример.кг»"},
        {"a server that does not know the name", "смс.пример.кг.", l.cyrillic, "other.test",
         ascii + ".", ascii + ".",
         "сервер не знает имени «смс.пример.кг.»; проверьте имя в адресе шлюза"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsServerSetup setup = served(c.leaf);
        setup.onlyName = c.onlyName;
        TlsServer server(std::move(setup));
        const std::string port = std::to_string(server.port());
        // The name goes through the parser with its scheme and port, so a row covers the reading
        // of a written address as well as the connection.
        const GatewayHost gateway = parseGatewayHost("https://" + c.written + ":" + port);
        HttpClient client(kLimits);
        std::vector<std::string> asked;
        // Takes the place of the system resolver: it notes the name asked for and answers with the
        // loopback, so these names need no DNS. It refers to `asked` and `server`, and runs inside
        // submitGatewayForm, while both still live.
        client.setNameLookup([&asked, &server](const std::string& name, std::uint16_t) {
            asked.push_back(name);
            return resolveHost("127.0.0.1", server.port());
        });
        SendRequest request;
        request.gateway = GatewayKind::Fonex;
        request.number = "123456";
        request.message = "hi";
        const GatewayReply reply = submitGatewayForm(client, {gateway, gateway}, request);
        // One lookup and no more, under the expected name, also in the rows that fail afterwards.
        EXPECT_EQ(asked, std::vector<std::string>{c.looked});
        if (!c.reason.empty()) {
            EXPECT_EQ(reply.delivery, Delivery::Failed);
            EXPECT_EQ(reply.result.reason, c.reason);
            EXPECT_TRUE(server.requests().empty());
            continue;
        }
        EXPECT_EQ(reply.delivery, Delivery::Delivered) << reply.result.reason;
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0],
                  expectedRequest(c.host + ":" + port, "dest=123456&smsbody=hi"));
    }
    // A name the resolver does not know is named as written too.
    HttpClient client(kLimits);
    const GatewayHost unknown = parseGatewayHost("смс.invalid");
    SendRequest request;
    request.number = "123456";
    request.message = "hi";
    const std::string reason = submitGatewayForm(client, {unknown, unknown}, request).result.reason;
    // rfind at position 0 tests for a prefix: the detail after the colon is left unchecked.
    EXPECT_EQ(reason.rfind("не удалось найти адрес «смс.invalid»: ", 0), 0u) << reason;
}

// The TLS layer sees only the Transport below it: here one in memory, with
// the server in memory too, answering in records of 8 bytes. Each read gives
// what one record holds, and pending() tells that more is there.
TEST_F(Tls, ASessionOverATransportInMemory) {
    TlsServerSetup setup = served(leaves().good);
    setup.recordSize = 8;
    // `setup` is passed without std::move because its answer is still compared at the end.
    test::MemoryTlsServer server(setup);
    // What the session writes goes straight to server.receive(), and what that returns is there
    // for the session to read next. Client and server thus take turns without a socket.
    auto memory = std::make_unique<test::MemoryTransport>(
        [&server](std::string_view bytes) { return server.receive(bytes); });
    // Taken before the transport is moved into the session, which owns it from then on; the
    // reference is valid while `session` lives.
    test::MemoryTransport& below = *memory;
    TlsContext context;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    std::unique_ptr<Transport> session = openTls(context, std::move(memory), "localhost", deadline);
    session->writeAll(expectedRequest("localhost"), deadline);
    EXPECT_EQ(server.request(), expectedRequest("localhost"));

    std::string answer;
    int reads = 0;
    char buffer[256];
    // The cap of 100 keeps a pending() stuck at true from hanging the test.
    while (session->pending() && reads < 100) {
        const ReadOutcome got = session->readSome(buffer, sizeof buffer);
        ++reads;
        if (got.status == ReadStatus::Data) {
            EXPECT_LE(got.size, 8u);
            answer.append(buffer, got.size);
        } else {
            // A read may use up a record without application data, such as a TLS 1.3 session
            // ticket; that is Nothing, neither an end nor an error.
            EXPECT_EQ(got.status, ReadStatus::Nothing);
        }
    }
    EXPECT_EQ(answer, setup.answer);
    // At no more than 8 bytes a read, n bytes need at least n / 8 reads. The division rounds down,
    // so for 20 bytes this would ask for 2 although 3 are needed.
    EXPECT_GE(reads, static_cast<int>(setup.answer.size() / 8));
    EXPECT_EQ(session->readSome(buffer, sizeof buffer).status, ReadStatus::Nothing);
    EXPECT_EQ(below.readableWaits(), 0);  // everything came at once: nothing waited
}

// What the layer below says is what the session fails with.
TEST_F(Tls, AFailureBelowTheSessionIsToldAsItIs) {
    struct Case {
        const char* what;
        bool closes;  // the far end closes after the hello; otherwise nothing answers
        std::string reason;
    };
    // The texts equal those expected above from a closing and a silent server over sockets: the
    // reason does not depend on the kind of transport.
    const Case cases[] = {
        {"closed", true, "сервер закрыл соединение, не установив защищённое соединение"},
        {"silent", false, "защищённое соединение не установлено вовремя"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built without a handler, the transport takes the hello and gives nothing back; end()
        // adds the far end's close for the first row.
        auto memory = std::make_unique<test::MemoryTransport>();
        if (c.closes)
            memory->end();
        TlsContext context;
        // openTls has to throw in both rows, so getting past it is itself a failure.
        try {
            openTls(context, std::move(memory), "localhost", std::chrono::steady_clock::now() + 1s);
            ADD_FAILURE() << "the session opened";
        } catch (const TransportError& e) {
            EXPECT_EQ(e.what(), c.reason);
        }
    }
}

}  // namespace
}  // namespace textrel
