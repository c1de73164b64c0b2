// The keyring's plugin in a process that has not loaded it: reading a
// record that leaves its password to the keyring, and a post through a
// proxy that never asks, map neither the plugin nor libsecret; the proxy's
// first challenge loads it. Alone in its process, as nothing else here may
// load the plugin first.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/net/http_client.h"
#include "core/settings/proxy_settings.h"
#include "core/settings/secret_store.h"
#include "tests/support/file_support.h"
#include "tests/support/loopback_server.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::Reply;

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kChallenge =
    "HTTP/1.0 407 Proxy Authentication Required\r\n"
    "Proxy-Authenticate: Basic realm=\"proxy\"\r\n\r\n";

std::string mapped() {
    std::ifstream in("/proc/self/maps");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool keyringMapped() {
    const std::string maps = mapped();
    return maps.find("textrel-secret.so") != std::string::npos ||
           maps.find("libsecret-1") != std::string::npos;
}

TEST(KeyringFirstUse, NothingOfItIsLoadedUntilAProxyAsksForThePassword) {
    ASSERT_FALSE(keyringMapped()) << "loaded before the test began";
    test::TempDir dir;
    LoopbackServer quiet(Reply::answer(kOk));
    saveProxySettings(dir / "proxy.ini", {"127.0.0.1", std::to_string(quiet.port()), "user", ""});

    ProxyFileRead read = readProxyFile(dir / "proxy.ini", &desktopKeyring());
    ASSERT_EQ(read.status, ProxyFileStatus::Ready);
    EXPECT_EQ(read.place, PasswordPlace::Keyring);
    HttpClient client(HttpLimits{2000ms, 2000ms});
    client.setProxy(std::move(read.config));
    EXPECT_TRUE(client.post({"gw.example", 80, "/x", "b=2"}).completed());
    EXPECT_FALSE(keyringMapped());

    // The tests' environment has no session bus: the plugin loads and says so.
    LoopbackServer asking(Reply::answer(kOk));
    asking.setReplies({Reply::answer(kChallenge)});
    saveProxySettings(dir / "proxy.ini", {"127.0.0.1", std::to_string(asking.port()), "user", ""});
    read = readProxyFile(dir / "proxy.ini", &desktopKeyring());
    client.setProxy(std::move(read.config));
    const HttpResult result = client.post({"gw.example", 80, "/x", "b=2"});
    EXPECT_FALSE(result.completed());
    EXPECT_NE(result.reason.find("пароль прокси не получен: в proxy.ini его нет, а службы связки "
                                 "ключей нет: "),
              std::string::npos)
        << result.reason;
    EXPECT_TRUE(keyringMapped());
}

}  // namespace
}  // namespace textrel
