// An HTTPS post through a real squid on 127.0.0.1 that demands Basic
// credentials: the tunnel, the answer to the challenge with a Cyrillic
// password in UTF-8, and the gateway's TLS server behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/net/http_client.h"
#include "core/text/cp1251.h"
#include "tests/support/expected_request.h"
#include "tests/support/squid.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"

namespace textrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kUser = "юзер";
const std::string kPassword = "пароль сквида";

TEST(SquidTunnel, CarriesAnHttpsPostAfterItsChallenge) {
    if (!test::Squid::installed())
        GTEST_SKIP() << "squid is not installed";
    test::TestPki pki;
    pki.trust();
    const test::Credential leaf = pki.loopbackLeaf();
    test::TlsServerSetup setup;
    setup.leaf = &leaf;
    setup.chain = {&pki.intermediate.cert};
    test::TlsServer gateway(std::move(setup));

    test::TempFolder folder;
    test::Squid squid(folder.path(), gateway.port(), kUser, kPassword);
    ASSERT_TRUE(squid.ready()) << squid.logs();

    HttpClient client(HttpLimits{5000ms, 10'000ms});
    client.setProxy({"127.0.0.1", squid.port(), utf8ToCp1251(kUser), utf8ToCp1251(kPassword)});
    HttpPost post{"127.0.0.1", gateway.port(), "/cgi-bin/sms.pl?sms=send", "a=1"};
    post.tls = true;
    const HttpResult result = client.post(post);
    ASSERT_TRUE(result.completed()) << result.reason << "\n" << squid.logs();

    const std::vector<std::string> requests = gateway.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              test::expectedRequest(
                  {.host = "127.0.0.1:" + std::to_string(gateway.port()), .body = "a=1"}));
    // squid writes its access log as each request ends; give it a moment.
    std::string log;
    for (int i = 0; i < 50 && log.find("TCP_TUNNEL/200") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        log = squid.accessLog();
    }
    EXPECT_NE(log.find("TCP_DENIED/407"), std::string::npos) << log;
    EXPECT_NE(log.find("TCP_TUNNEL/200"), std::string::npos) << log;
}

}  // namespace
}  // namespace textrel
