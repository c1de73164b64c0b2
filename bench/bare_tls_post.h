#pragma once

// A bare OpenSSL client doing what the program's HTTPS post does, with
// blocking calls and nothing else: the baseline of the TLS figures. The same
// checks as the program's: TLS 1.2 or newer, the peer's chain verified
// against OpenSSL's default verify paths (SSL_CERT_FILE and SSL_CERT_DIR,
// which the benchmarks point at the run's root), the address checked
// against the certificate, a stream that ends without close_notify read as
// ended; one context for all posts, a new connection and a full handshake
// per post, one try at close_notify.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace textrel::bench {

// The context, or null when OpenSSL cannot make it.
inline SSL_CTX* bareTlsContext() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(ctx) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    return ctx;
}

// Whether the answer so far is whole: its header block ended and, when it
// gives a length, that much body after it; else the close ends it.
inline bool answerWhole(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    const std::size_t at = answer.find("Content-Length: ");
    if (end == std::string::npos || at == std::string::npos || at > end) {
        return false;
    }
    return answer.size() >= end + 4 + std::strtoul(answer.c_str() + at + 16, nullptr, 10);
}

// Posts the request to 127.0.0.1:port and reads the answer; true when it is
// a 200.
inline bool bareTlsPost(SSL_CTX* ctx, std::uint16_t port, std::string_view request) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    SSL* ssl = SSL_new(ctx);
    bool ok = ssl != nullptr &&
              X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1") == 1 &&
              SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1 &&
              SSL_get_verify_result(ssl) == X509_V_OK &&
              SSL_write(ssl, request.data(), static_cast<int>(request.size())) ==
                  static_cast<int>(request.size());
    std::string answer;
    char buffer[4096];
    while (ok && !answerWhole(answer)) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) {
            ok = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (ssl != nullptr && SSL_is_init_finished(ssl)) {
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
    return ok && (answer.starts_with("HTTP/1.0 200") || answer.starts_with("HTTP/1.1 200"));
}

}  // namespace textrel::bench
