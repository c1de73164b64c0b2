#include "core/net/tls_transport.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <exception>
#include <string_view>
#include <utility>

#include "core/net/address_literal.h"

namespace textrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHandshakeTimeout = "защищённое соединение не установлено вовремя";

}  // namespace

struct TlsContext::State {
    SSL_CTX* ctx = nullptr;
};

namespace {

// A TLS session whose records go through the Transport below, by a BIO
// whose reads and writes call it. The layer below never throws into
// OpenSSL: its failure is kept and told once OpenSSL returns.
class TlsSession final : public Transport {
public:
    TlsSession(std::unique_ptr<Transport> link, SSL* ssl) : m_link(std::move(link)), m_ssl(ssl) {}
    ~TlsSession() override;
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    void handshake(const std::string& host, Deadline deadline);

    void writeAll(std::string_view bytes, Deadline deadline) override;
    ReadOutcome readSome(char* buffer, std::size_t size) override;
    bool pending() const override;
    WaitResult wait(SocketEvent event, Deadline deadline) override;

    // The BIO's side.
    int linkWrite(std::string_view bytes, std::size_t& written);
    int linkRead(BIO* bio, char* data, std::size_t size, std::size_t& read);
    bool linkEnded() const { return m_linkEnded; }

private:
    std::unique_ptr<Transport> m_link;
    SSL* m_ssl;
    // The limit of a write OpenSSL makes on its own: the caller's last.
    Deadline m_deadline = Clock::now();
    std::string m_linkError;  // why the layer below failed, once it has
    bool m_linkEnded = false;
};

TlsSession* sessionOf(BIO* bio) {
    return static_cast<TlsSession*>(BIO_get_data(bio));
}

int bioWrite(BIO* bio, const char* data, size_t size, size_t* written) {
    BIO_clear_retry_flags(bio);
    return sessionOf(bio)->linkWrite(std::string_view(data, size), *written);
}

int bioRead(BIO* bio, char* data, size_t size, size_t* read) {
    BIO_clear_retry_flags(bio);
    return sessionOf(bio)->linkRead(bio, data, size, *read);
}

long bioControl(BIO* bio, int command, long, void*) {
    switch (command) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_EOF:
            // Lets OpenSSL tell a close from an error.
            return sessionOf(bio)->linkEnded() ? 1 : 0;
        default:
            return 0;
    }
}

const BIO_METHOD* linkMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "textrel link");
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

TlsContext::TlsContext() : m_state(std::make_unique<State>()) {
    initOpenSsl();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr)
        throw TransportError("не удалось подготовить TLS: " + openSslText());
    // The system's security level stays as it is: nothing here lowers it.
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(ctx) != 1) {
        const std::string reason = "не удалось подготовить TLS: " + openSslText();
        SSL_CTX_free(ctx);
        throw TransportError(reason);
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
    // A close without close_notify ends the answer like a plain close does:
    // the answer's head decides the post, not how the stream ended.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
    m_state->ctx = ctx;
}

TlsContext::~TlsContext() {
    SSL_CTX_free(m_state->ctx);
}

namespace {

TlsSession::~TlsSession() {
    // One try at close_notify, without waiting for the server's.
    if (SSL_is_init_finished(m_ssl)) {
        m_deadline = Clock::now();
        SSL_shutdown(m_ssl);
    }
    SSL_free(m_ssl);
}

int TlsSession::linkWrite(std::string_view bytes, std::size_t& written) {
    if (!m_linkError.empty())
        return 0;
    try {
        m_link->writeAll(bytes, m_deadline);
        written = bytes.size();
        return 1;
    } catch (const std::exception& e) {
        m_linkError = e.what();
    } catch (...) {
        m_linkError = "неизвестная ошибка";
    }
    return 0;
}

int TlsSession::linkRead(BIO* bio, char* data, std::size_t size, std::size_t& read) {
    if (!m_linkError.empty())
        return 0;
    const ReadOutcome got = m_link->readSome(data, size);
    switch (got.status) {
        case ReadStatus::Data:
            read = got.size;
            return 1;
        case ReadStatus::Nothing:
            BIO_set_retry_read(bio);
            return 0;
        case ReadStatus::Closed:
            m_linkEnded = true;
            return 0;
        default:
            m_linkError = got.error.empty() ? "соединение прервано" : got.error;
            return 0;
    }
}

void TlsSession::handshake(const std::string& host, Deadline deadline) {
    m_deadline = deadline;
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_connect(m_ssl);
        if (rc == 1)
            return;
        const int error = SSL_get_error(m_ssl, rc);
        if (!m_linkError.empty())
            throw TransportError(m_linkError);
        switch (error) {
            case SSL_ERROR_WANT_READ:
                if (!m_link->pending())
                    failOnWait(m_link->wait(SocketEvent::Readable, deadline), kHandshakeTimeout);
                break;
            case SSL_ERROR_WANT_WRITE:
                failOnWait(m_link->wait(SocketEvent::Writable, deadline), kHandshakeTimeout);
                break;
            case SSL_ERROR_SYSCALL:
                if (ERR_peek_last_error() != 0)
                    throw TransportError(handshakeReason(m_ssl, host));
                [[fallthrough]];
            case SSL_ERROR_ZERO_RETURN:
                throw TransportError(
                    "сервер закрыл соединение, не установив защищённое соединение");
            default:
                throw TransportError(handshakeReason(m_ssl, host));
        }
        // A waiter may wake early; the deadline still holds.
        if (Clock::now() >= deadline)
            throw TransportError(kHandshakeTimeout);
    }
}

void TlsSession::writeAll(std::string_view bytes, Deadline deadline) {
    m_deadline = deadline;
    while (!bytes.empty()) {
        ERR_clear_error();
        std::size_t written = 0;
        const int rc = SSL_write_ex(m_ssl, bytes.data(), bytes.size(), &written);
        if (rc == 1) {
            bytes.remove_prefix(written);
            continue;
        }
        const int error = SSL_get_error(m_ssl, rc);
        if (!m_linkError.empty())
            throw TransportError(m_linkError);
        switch (error) {
            case SSL_ERROR_WANT_READ:
                if (!m_link->pending())
                    failOnWait(m_link->wait(SocketEvent::Readable, deadline), kWriteTimeoutText);
                break;
            case SSL_ERROR_WANT_WRITE:
                failOnWait(m_link->wait(SocketEvent::Writable, deadline), kWriteTimeoutText);
                break;
            default:
                throw TransportError("не удалось отправить запрос: " + openSslText());
        }
    }
}

ReadOutcome TlsSession::readSome(char* buffer, std::size_t size) {
    ERR_clear_error();
    std::size_t got = 0;
    const int rc = SSL_read_ex(m_ssl, buffer, size, &got);
    if (rc == 1)
        return ReadOutcome::data(got);
    const int error = SSL_get_error(m_ssl, rc);
    if (!m_linkError.empty())
        return ReadOutcome::broken(m_linkError);
    switch (error) {
        case SSL_ERROR_ZERO_RETURN:
            return ReadOutcome::only(ReadStatus::Closed);
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return ReadOutcome::only(ReadStatus::Nothing);
        case SSL_ERROR_SYSCALL:
            if (ERR_peek_last_error() == 0)
                return ReadOutcome::only(ReadStatus::Closed);
            [[fallthrough]];
        default:
            return ReadOutcome::broken("защищённое соединение прервано: " + openSslText());
    }
}

bool TlsSession::pending() const {
    // Only decrypted bytes count here: a part of a record that OpenSSL holds
    // may need more from below before it gives anything.
    return SSL_pending(m_ssl) > 0 || m_link->pending();
}

WaitResult TlsSession::wait(SocketEvent event, Deadline deadline) {
    m_deadline = deadline;
    if (event == SocketEvent::Readable && SSL_pending(m_ssl) > 0)
        return WaitResult::Ready;
    return m_link->wait(event, deadline);
}

}  // namespace

std::unique_ptr<Transport> openTls(const TlsContext& context, std::unique_ptr<Transport> link,
                                   const std::string& host, Transport::Deadline deadline) {
    ERR_clear_error();
    SSL* ssl = SSL_new(context.state().ctx);
    BIO* bio = linkMethod() != nullptr ? BIO_new(linkMethod()) : nullptr;
    if (ssl == nullptr || bio == nullptr) {
        SSL_free(ssl);
        BIO_free(bio);
        throw TransportError("не удалось подготовить TLS: " + openSslText());
    }
    auto session = std::make_unique<TlsSession>(std::move(link), ssl);
    BIO_set_data(bio, session.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);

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

    session->handshake(host, deadline);
    return session;
}

}  // namespace textrel
