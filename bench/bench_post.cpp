// A gateway post round trip over loopback, one new connection per post as on
// the wire, beside two other clients posting the same bytes: a minimal one on
// raw sockets (connect, write, read to close) and libcurl's easy interface.
// The gateway answers every connection with a small fixed 200 and closes;
// each client reads until then.
//
// The same over TLS: a post to an HTTPS gateway (a new connection and a full
// handshake each time, the certificate checked against a root made for the
// run) beside a bare OpenSSL client posting the very bytes with the same
// checks (bare_tls_post.h), and libcurl posting the same bytes with the same
// checks.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bare_tls_post.h"
#include "core/net/http_client.h"
#include "core/send/gateway.h"
#include "core/text/cp1251.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_post: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// Without a length, so that every client reads its body to the close.
constexpr std::string_view kAnswer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nOK";

// The end of the request's header block and body, once both have arrived.
bool requestComplete(const std::string& bytes) {
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) {
        return false;
    }
    std::size_t length = 0;
    const std::size_t at = bytes.find("Content-Length: ");
    if (at != std::string::npos && at < end) {
        length = std::strtoul(bytes.c_str() + at + 16, nullptr, 10);
    }
    return bytes.size() >= end + 4 + length;
}

// One thread on 127.0.0.1: reads each request whole, answers, closes.
class LoopbackGateway {
public:
    LoopbackGateway() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 128) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            fail("cannot listen on 127.0.0.1");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackGateway() {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    LoopbackGateway(const LoopbackGateway&) = delete;
    LoopbackGateway& operator=(const LoopbackGateway&) = delete;

    std::uint16_t port() const { return m_port; }

    // The next request is kept whole, for comparing the clients' bytes.
    void recordNext() {
        const std::lock_guard lock(m_mutex);
        m_record = true;
        m_recorded.clear();
    }
    std::string recorded() {
        const std::lock_guard lock(m_mutex);
        return m_recorded;
    }

private:
    void serve() {
        std::string request;
        char buffer[4096];
        while (!m_stopping) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            request.clear();
            while (!requestComplete(request)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                const std::lock_guard lock(m_mutex);
                if (m_record) {
                    m_record = false;
                    m_recorded = request;
                }
            }
            ::send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::mutex m_mutex;
    bool m_record = false;
    std::string m_recorded;
};

LoopbackGateway& gateway() {
    static LoopbackGateway instance;
    return instance;
}

textrel::SendRequest fonexRequest() {
    textrel::SendRequest request;
    request.gateway = textrel::GatewayKind::Fonex;
    request.number = "123456";
    request.message = textrel::utf8ToCp1251(
        "Привет! Завтра в шесть встречаемся у метро, возьми книгу и зонтик: "
        "обещали дождь. Позвони, если опоздаешь; жду ответа!!!");
    return request;
}

textrel::GatewayHosts loopbackHosts() {
    const textrel::GatewayHost host{"127.0.0.1", gateway().port()};
    return {host, host};
}

// The TLS gateway: a certificate for 127.0.0.1 under an intermediate, both
// sent; the root is what both clients trust.
struct TlsGateway {
    textrel::test::TestPki pki;
    textrel::test::Credential leaf;
    std::optional<textrel::test::TlsServer> server;

    TlsGateway() {
        leaf = pki.loopbackLeaf();
        textrel::test::TlsServerSetup setup;
        setup.leaf = &leaf;
        setup.chain = {&pki.intermediate.cert};
        setup.answer = std::string(kAnswer);
        server.emplace(std::move(setup));
        pki.trust();
    }
};

TlsGateway& tlsGateway() {
    static TlsGateway instance;
    return instance;
}

// The bytes the program puts on the wire for the post, as the gateway got them.
const std::string& programRequest() {
    static const std::string bytes = [] {
        textrel::HttpClient client;
        gateway().recordNext();
        if (!textrel::PostGatewayForm(client, loopbackHosts(), fonexRequest()).completed()) {
            fail("the program's post failed");
        }
        return gateway().recorded();
    }();
    return bytes;
}

std::string requestBody() {
    const std::string& request = programRequest();
    return request.substr(request.find("\r\n\r\n") + 4);
}

constexpr benchmark::IterationCount kPosts = 1000;

void BM_PostGatewayForm(benchmark::State& state) {
    textrel::HttpClient client;
    const textrel::GatewayHosts hosts = loopbackHosts();
    const textrel::SendRequest request = fonexRequest();
    for (auto _ : state) {
        if (!textrel::PostGatewayForm(client, hosts, request).completed()) {
            state.SkipWithError("a post failed");
            break;
        }
    }
}
BENCHMARK(BM_PostGatewayForm)->Iterations(kPosts)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Connect, write, read to close: the least a client of this protocol does.
bool rawPost(const sockaddr_in& address, std::string_view request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
              static_cast<ssize_t>(request.size());
    char buffer[4096];
    std::size_t answered = 0;
    for (ssize_t n; ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) != 0;) {
        ok = n > 0;
        answered += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    return ok && answered == kAnswer.size();
}

void BM_RawSocketPost(benchmark::State& state) {
    const std::string request = programRequest();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(gateway().port());
    for (auto _ : state) {
        if (!rawPost(address, request)) {
            state.SkipWithError("a raw post failed");
            break;
        }
    }
}
BENCHMARK(BM_RawSocketPost)->Iterations(kPosts)->UseRealTime()->Unit(benchmark::kMicrosecond);

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// libcurl set up to send what the program sends: HTTP/1.0, the same header
// lines (curl adds "Host" and "Content-Length" itself), a new connection each
// time.
class CurlPost {
public:
    explicit CurlPost(bool tls = false) : m_body(requestBody()) {
        m_url = tls ? "https://127.0.0.1:" + std::to_string(tlsGateway().server->port())
                    : "http://127.0.0.1:" + std::to_string(gateway().port());
        m_url += "/cgi-bin/sms.pl?sms=send";
        for (const char* line :
             {"Connection: keep-alive", "Content-Type: application/x-www-form-urlencoded",
              "Accept: text/html, */*", "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
              "Expect:"}) {
            m_headers = curl_slist_append(m_headers, line);
        }
        m_curl = curl_easy_init();
        if (m_curl == nullptr || m_headers == nullptr) {
            fail("cannot set libcurl up");
        }
        curl_easy_setopt(m_curl, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, m_body.c_str());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_body.size()));
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, discard);
        if (tls) {
            // The program's checks: the run's root only, the peer and its
            // address verified, TLS 1.2 or newer, a full handshake each time.
            m_caFile = tlsGateway().pki.trustedRootFile();
            curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_caFile.c_str());
            curl_easy_setopt(m_curl, CURLOPT_CAPATH, nullptr);
            curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt(m_curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
            curl_easy_setopt(m_curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        }
    }
    ~CurlPost() {
        curl_easy_cleanup(m_curl);
        curl_slist_free_all(m_headers);
    }
    CurlPost(const CurlPost&) = delete;
    CurlPost& operator=(const CurlPost&) = delete;

    bool post() {
        long status = 0;
        return curl_easy_perform(m_curl) == CURLE_OK &&
               curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
               status == 200;
    }

private:
    std::string m_body;
    std::string m_url;
    std::string m_caFile;
    curl_slist* m_headers = nullptr;
    CURL* m_curl = nullptr;
};

void BM_CurlPost(benchmark::State& state) {
    CurlPost curl;
    for (auto _ : state) {
        if (!curl.post()) {
            state.SkipWithError("a libcurl post failed");
            break;
        }
    }
}
BENCHMARK(BM_CurlPost)->Iterations(kPosts)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_TlsPostGatewayForm(benchmark::State& state) {
    textrel::HttpClient client;
    textrel::GatewayHost host{"127.0.0.1", tlsGateway().server->port()};
    host.https = true;
    const textrel::GatewayHosts hosts{host, host};
    const textrel::SendRequest request = fonexRequest();
    for (auto _ : state) {
        const textrel::PostResult result = textrel::PostGatewayForm(client, hosts, request);
        if (!result.completed()) {
            state.SkipWithError(("a TLS post failed: " + result.reason).c_str());
            break;
        }
    }
}
BENCHMARK(BM_TlsPostGatewayForm)->Iterations(kPosts)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_TlsCurlPost(benchmark::State& state) {
    CurlPost curl(true);
    for (auto _ : state) {
        if (!curl.post()) {
            state.SkipWithError("a libcurl TLS post failed");
            break;
        }
    }
}
BENCHMARK(BM_TlsCurlPost)->Iterations(kPosts)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The bytes of the program's TLS post, as the TLS gateway got them.
const std::string& programTlsRequest() {
    static const std::string bytes = [] {
        textrel::HttpClient client;
        textrel::GatewayHost host{"127.0.0.1", tlsGateway().server->port()};
        host.https = true;
        const textrel::PostResult tls =
            textrel::PostGatewayForm(client, {host, host}, fonexRequest());
        if (!tls.completed()) {
            std::fprintf(stderr, "bench_post: the program's TLS post failed: %s\n",
                         tls.reason.c_str());
            std::exit(1);
        }
        return tlsGateway().server->requests().back();
    }();
    return bytes;
}

// One context for the run, as the program has one per client.
void BM_TlsBareOpenSslPost(benchmark::State& state) {
    SSL_CTX* ctx = textrel::bench::bareTlsContext();
    const std::string request = programTlsRequest();
    const std::uint16_t port = tlsGateway().server->port();
    for (auto _ : state) {
        if (ctx == nullptr || !textrel::bench::bareTlsPost(ctx, port, request)) {
            state.SkipWithError("a bare OpenSSL post failed");
            break;
        }
    }
    SSL_CTX_free(ctx);
}
BENCHMARK(BM_TlsBareOpenSslPost)->Iterations(kPosts)->UseRealTime()->Unit(benchmark::kMicrosecond);

std::vector<std::string> sortedLines(const std::string& request) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = request.find("\r\n", from)) != std::string::npos; from = end + 2) {
        lines.push_back(request.substr(from, end - from));
    }
    lines.push_back(request.substr(from));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The three clients must post the same bytes, header order aside.
void checkSameRequests() {
    const std::string& program = programRequest();
    gateway().recordNext();
    CurlPost curl;
    if (!curl.post()) {
        fail("the libcurl post failed");
    }
    const std::string viaCurl = gateway().recorded();
    if (sortedLines(viaCurl) != sortedLines(program)) {
        std::fprintf(stderr, "bench_post: libcurl sends other bytes:\n%s\n---\n%s\n",
                     program.c_str(), viaCurl.c_str());
        std::exit(1);
    }
    // Over TLS too, as the TLS gateway recorded them; the bare client sends
    // the program's very bytes.
    const std::string& tlsProgram = programTlsRequest();
    CurlPost tlsCurl(true);
    if (!tlsCurl.post()) {
        fail("the libcurl TLS post failed");
    }
    SSL_CTX* bare = textrel::bench::bareTlsContext();
    const bool barePosted = bare != nullptr && textrel::bench::bareTlsPost(
                                                   bare, tlsGateway().server->port(), tlsProgram);
    SSL_CTX_free(bare);
    if (!barePosted) {
        fail("the bare OpenSSL post failed");
    }
    const std::vector<std::string> requests = tlsGateway().server->requests();
    if (requests.size() != 3 || sortedLines(requests[0]) != sortedLines(requests[1]) ||
        requests[2] != requests[0]) {
        std::fprintf(stderr, "bench_post: libcurl or the bare client sends other bytes over TLS\n");
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    checkSameRequests();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
