#include "core/net/tls_transport.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "core/net/address_literal.h"

namespace textrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHandshakeTimeout = "защищённое соединение не установлено вовремя";

// OpenSSL's own socket layer writes with write(), which raises SIGPIPE when
// the server has gone; this one sends with MSG_NOSIGNAL like the plain path.
int bioWrite(BIO* bio, const char* data, size_t size, size_t* written) {
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n >= 0) {
        *written = static_cast<size_t>(n);
        return 1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        BIO_set_retry_write(bio);
    return 0;
}

int bioRead(BIO* bio, char* data, size_t size, size_t* read) {
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n > 0) {
        *read = static_cast<size_t>(n);
        return 1;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    else if (n == 0)
        errno = 0;  // an end of the stream, not an error
    return 0;
}

long bioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

const BIO_METHOD* socketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "textrel socket");
        if (m != nullptr) {
            BIO_meth_set_write_ex(m, bioWrite);
            BIO_meth_set_read_ex(m, bioRead);
            BIO_meth_set_ctrl(m, bioControl);
        }
        return m;
    }();
    return method;
}

// OpenSSL's own words when it has them loaded, else its error code.
std::string openSslText() {
    const unsigned long error = ERR_peek_last_error();
    if (error == 0)
        return "неизвестная ошибка";
    if (const char* text = ERR_reason_error_string(error))
        return text;
    char code[256];
    ERR_error_string_n(error, code, sizeof code);
    return code;
}

// Once per process, before the first context. The system's configuration is
// read as always (it sets the security level); left out are what only costs
// a short-lived program time: OpenSSL's error texts (the reasons here are
// told by code) and the freeing of OpenSSL's tables at exit, which the system
// does anyway. (Leaving out the table of digest names would make every
// certificate's signature look weak.)
void initOpenSsl() {
    static const bool done = [] {
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_SSL_STRINGS |
                             OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_LOAD_CONFIG,
                         nullptr);
        return true;
    }();
    (void)done;
}

// What the user reads when the certificate is refused.
std::string certificateReason(long verify, const std::string& host, int chainLength) {
    switch (verify) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "сертификат сервера просрочен";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "сертификат сервера ещё не вступил в силу";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "сертификат сервера выдан для другого имени, не для «" + host + "»";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return "сертификат сервера самоподписан, и ему нет доверия";
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
            // A leaf alone whose issuer is unknown: most often the server
            // leaves out the intermediate certificate.
            if (chainLength <= 1)
                return "сервер прислал неполную цепочку сертификатов: нет сертификата "
                       "промежуточного центра";
            return "сертификат сервера выдан неизвестным центром сертификации";
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "сертификат сервера выдан неизвестным центром сертификации";
        case X509_V_ERR_EE_KEY_TOO_SMALL:
        case X509_V_ERR_CA_KEY_TOO_SMALL:
            return "ключ сертификата сервера слишком слаб для уровня безопасности системы";
        case X509_V_ERR_CA_MD_TOO_WEAK:
            return "подпись сертификата сервера слишком слаба (устаревший алгоритм, например "
                   "SHA-1)";
        default:
            return std::string("сертификат сервера не принят: ") +
                   X509_verify_cert_error_string(verify);
    }
}

// Why a handshake that OpenSSL ended with SSL_ERROR_SSL failed.
std::string handshakeReason(SSL* ssl, const std::string& host) {
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
        const STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
        return certificateReason(verify, host, chain != nullptr ? sk_X509_num(chain) : 0);
    }
    const unsigned long error = ERR_peek_last_error();
    if (ERR_GET_LIB(error) == ERR_LIB_SSL) {
        switch (ERR_GET_REASON(error)) {
            case SSL_R_UNSUPPORTED_PROTOCOL:
            case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
            case SSL_R_VERSION_TOO_LOW:
            case SSL_R_WRONG_SSL_VERSION:
                return "сервер предлагает только устаревший протокол (старше TLS 1.2)";
            case SSL_R_WRONG_VERSION_NUMBER:
            case SSL_R_PACKET_LENGTH_TOO_LONG:
            case SSL_R_RECORD_LENGTH_MISMATCH:
            case SSL_R_HTTP_REQUEST:
            case SSL_R_HTTPS_PROXY_REQUEST:
                return "сервер отвечает не по TLS: по этому адресу, видимо, обычный HTTP";
            default:
                break;
        }
    }
    return "защищённое соединение не установлено: " + openSslText();
}

}  // namespace

TlsContext::TlsContext() {
    initOpenSsl();
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (m_ctx == nullptr)
        throw TransportError("не удалось подготовить TLS: " + openSslText());
    // The system's security level stays as it is: nothing here lowers it.
    if (SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(m_ctx) != 1) {
        const std::string reason = "не удалось подготовить TLS: " + openSslText();
        SSL_CTX_free(m_ctx);
        throw TransportError(reason);
    }
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
    // A close without close_notify ends the answer like a plain close does:
    // the answer's head decides the post, not how the stream ended.
    SSL_CTX_set_options(m_ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
}

TlsContext::~TlsContext() {
    SSL_CTX_free(m_ctx);
}

TlsTransport::TlsTransport(std::unique_ptr<SocketTransport> link, SSL* ssl)
    : m_link(std::move(link)), m_ssl(ssl) {}

TlsTransport::~TlsTransport() {
    // One try at close_notify, without waiting for the server's.
    if (SSL_is_init_finished(m_ssl))
        SSL_shutdown(m_ssl);
    SSL_free(m_ssl);
}

std::unique_ptr<TlsTransport> TlsTransport::open(const TlsContext& context,
                                                 std::unique_ptr<SocketTransport> link,
                                                 const std::string& host, Deadline deadline) {
    ERR_clear_error();
    SSL* ssl = SSL_new(context.get());
    BIO* bio = socketMethod() != nullptr ? BIO_new(socketMethod()) : nullptr;
    if (ssl == nullptr || bio == nullptr) {
        SSL_free(ssl);
        BIO_free(bio);
        throw TransportError("не удалось подготовить TLS: " + openSslText());
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(link->fd())));
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);
    std::unique_ptr<TlsTransport> session(new TlsTransport(std::move(link), ssl));

    bool named = false;
    if (isAddressLiteral(host)) {
        // An address has no name to send; the certificate must list it.
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    } else {
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                SSL_set1_host(ssl, host.c_str()) == 1;
    }
    if (!named)
        throw TransportError("недопустимое имя сервера для TLS: «" + host + "»");

    SocketTransport& socket = *session->m_link;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        const int rc = SSL_connect(ssl);
        if (rc == 1)
            return session;
        switch (SSL_get_error(ssl, rc)) {
            case SSL_ERROR_WANT_READ:
                failOnWait(socket.waiter().wait(socket.fd(), SocketEvent::Readable, deadline),
                           kHandshakeTimeout);
                break;
            case SSL_ERROR_WANT_WRITE:
                failOnWait(socket.waiter().wait(socket.fd(), SocketEvent::Writable, deadline),
                           kHandshakeTimeout);
                break;
            case SSL_ERROR_SYSCALL:
                if (errno != 0)
                    throw TransportError(
                        failureText("защищённое соединение не установлено", errno));
                if (ERR_peek_last_error() != 0)
                    throw TransportError(handshakeReason(ssl, host));
                [[fallthrough]];
            case SSL_ERROR_ZERO_RETURN:
                throw TransportError(
                    "сервер закрыл соединение, не установив защищённое соединение");
            default:
                throw TransportError(handshakeReason(ssl, host));
        }
        // A waiter may wake early; the deadline still holds.
        if (Clock::now() >= deadline)
            throw TransportError(kHandshakeTimeout);
    }
}

void TlsTransport::writeAll(std::string_view bytes, Deadline deadline) {
    while (!bytes.empty()) {
        ERR_clear_error();
        errno = 0;
        std::size_t written = 0;
        const int rc = SSL_write_ex(m_ssl, bytes.data(), bytes.size(), &written);
        if (rc == 1) {
            bytes.remove_prefix(written);
            continue;
        }
        switch (SSL_get_error(m_ssl, rc)) {
            case SSL_ERROR_WANT_READ:
                failOnWait(m_link->waiter().wait(m_link->fd(), SocketEvent::Readable, deadline),
                           "ответ не пришёл вовремя");
                break;
            case SSL_ERROR_WANT_WRITE:
                failOnWait(m_link->waiter().wait(m_link->fd(), SocketEvent::Writable, deadline),
                           "ответ не пришёл вовремя");
                break;
            case SSL_ERROR_SYSCALL:
                throw TransportError(
                    failureText("не удалось отправить запрос", errno != 0 ? errno : EPIPE));
            default:
                throw TransportError("не удалось отправить запрос: " + openSslText());
        }
    }
}

ReadOutcome TlsTransport::readSome(char* buffer, std::size_t size, Deadline deadline) {
    // A wake-up past the deadline is still read, once: a modal window may have
    // held the wait up while the answer lay in the socket.
    bool late = false;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        std::size_t got = 0;
        const int rc = SSL_read_ex(m_ssl, buffer, size, &got);
        if (rc == 1)
            return ReadOutcome::data(got);
        const int error = SSL_get_error(m_ssl, rc);
        if (error == SSL_ERROR_ZERO_RETURN)
            return ReadOutcome::only(ReadStatus::Closed);
        if (error == SSL_ERROR_SYSCALL)
            return errno == 0 ? ReadOutcome::only(ReadStatus::Closed)
                              : ReadOutcome::broken(failureText("соединение прервано", errno));
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return ReadOutcome::broken("защищённое соединение прервано: " + openSslText());
        if (late)
            return ReadOutcome::only(ReadStatus::TimedOut);
        const WaitResult waited = m_link->waiter().wait(
            m_link->fd(),
            error == SSL_ERROR_WANT_READ ? SocketEvent::Readable : SocketEvent::Writable, deadline);
        if (waited == WaitResult::Cancelled)
            return ReadOutcome::only(ReadStatus::Cancelled);
        if (waited == WaitResult::TimedOut)
            return ReadOutcome::only(ReadStatus::TimedOut);
        late = Clock::now() >= deadline;
    }
}

}  // namespace textrel
