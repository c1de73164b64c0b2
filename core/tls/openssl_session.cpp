#include "core/tls/openssl_session.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "core/text/translate.h"
#include "core/tls/tls_boundary.h"
#include "core/tls/tls_reasons.h"
#include "core/tls/tls_trust.h"

namespace textrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHandshakeTimeout = N_("защищённое соединение не установлено вовремя");

OpensslSession* sessionOf(BIO* bio) {
    return static_cast<OpensslSession*>(BIO_get_data(bio));
}

int bioWrite(BIO* bio, const char* data, size_t size, size_t* written) {
    BIO_clear_retry_flags(bio);
    return sessionOf(bio)->linkWrite(std::string_view(data, size), *written);
}

int bioRead(BIO* bio, char* data, size_t size, size_t* read) {
    BIO_clear_retry_flags(bio);
    bool retry = false;
    const int rc = sessionOf(bio)->linkRead(data, size, *read, retry);
    if (retry)
        BIO_set_retry_read(bio);
    return rc;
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

// Once per process, before the first context. The system's configuration is
// read as always (it sets the security level); left out are what only costs
// a short-lived program time: OpenSSL's error texts (openSslText loads them
// at the first failure that needs one) and the freeing of OpenSSL's tables
// at exit, which the system does anyway. (Leaving out the table of digest
// names would make every certificate's signature look weak.)
void initOpenSsl() {
    static const bool done = [] {
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_SSL_STRINGS |
                             OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_LOAD_CONFIG,
                         nullptr);
        return true;
    }();
    (void)done;
}

std::string handshakeReason(SSL* ssl, const std::string& shown, bool nameSent) {
    return tlsHandshakeReason(SSL_get_verify_result(ssl), shown, nameSent,
                              SSL_get_state(ssl) == TLS_ST_CR_CERT);
}

}  // namespace

OpensslContext::OpensslContext() {
    initOpenSsl();
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (m_ctx == nullptr)
        throw TlsError(fill(_("не удалось подготовить TLS: %1"), {openSslText()}));
    // The system's security level stays as it is: nothing here lowers it.
    if (SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION) != 1 ||
        !trustSystemCertificates(m_ctx)) {
        const std::string reason = fill(_("не удалось подготовить TLS: %1"), {openSslText()});
        SSL_CTX_free(m_ctx);
        throw TlsError(reason);
    }
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
    // A close without close_notify ends the answer like a plain close does:
    // the answer's head decides the post, not how the stream ended.
    SSL_CTX_set_options(m_ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
}

OpensslContext::~OpensslContext() {
    SSL_CTX_free(m_ctx);
}

std::unique_ptr<OpensslSession> OpensslSession::open(const OpensslContext& context,
                                                     const textrel_tls_link& link,
                                                     const std::string& host,
                                                     const std::string& shown,
                                                     BoundaryDeadline deadline) {
    ERR_clear_error();
    SSL* ssl = SSL_new(context.get());
    BIO* bio = linkMethod() != nullptr ? BIO_new(linkMethod()) : nullptr;
    if (ssl == nullptr || bio == nullptr) {
        SSL_free(ssl);
        BIO_free(bio);
        throw TlsError(fill(_("не удалось подготовить TLS: %1"), {openSslText()}));
    }
    std::unique_ptr<OpensslSession> session(new OpensslSession(link, ssl));
    BIO_set_data(bio, session.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);

    bool named = false;
    const bool address = isAddressLiteral(host);
    if (address) {
        // An address has no name to send; the certificate must list it.
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    } else {
        // "sms.example.kg." names the same host as "sms.example.kg": SNI carries
        // no final dot (RFC 6066), and no certificate lists the dotted form.
        // As curl, the dot stays only in "Host" and for the resolver.
        std::string name = host;
        if (name.size() > 1 && name.back() == '.')
            name.pop_back();
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set_tlsext_host_name(ssl, name.c_str()) == 1 &&
                SSL_set1_host(ssl, name.c_str()) == 1;
    }
    if (!named)
        throw TlsError(fill(_("недопустимое имя сервера для TLS: «%1»"), {shown}));

    session->handshake(shown, !address, deadline);
    return session;
}

OpensslSession::~OpensslSession() {
    // One try at close_notify, without waiting for the server's.
    if (SSL_is_init_finished(m_ssl)) {
        m_deadline = Clock::now();
        SSL_shutdown(m_ssl);
    }
    SSL_free(m_ssl);
}

int OpensslSession::linkWrite(std::string_view bytes, std::size_t& written) {
    if (!m_linkError.empty())
        return 0;
    char error[512] = "";
    if (m_link.write(m_link.self, bytes.data(), bytes.size(), ticks(m_deadline), error,
                     sizeof error) != 0) {
        m_linkError = error[0] != '\0' ? error : _("не удалось отправить запрос");
        return 0;
    }
    written = bytes.size();
    return 1;
}

int OpensslSession::linkRead(char* data, std::size_t size, std::size_t& read, bool& retry) {
    if (!m_linkError.empty())
        return 0;
    char error[512] = "";
    const long got = m_link.read(m_link.self, data, size, error, sizeof error);
    if (got > 0) {
        read = static_cast<std::size_t>(got);
        return 1;
    }
    if (got == TEXTREL_TLS_NOTHING)
        retry = true;
    else if (got == TEXTREL_TLS_CLOSED)
        m_linkEnded = true;
    else
        m_linkError = error[0] != '\0' ? error : _("соединение прервано");
    return 0;
}

int OpensslSession::waitBelow(int event, BoundaryDeadline deadline) const {
    return m_link.wait(m_link.self, event, ticks(deadline));
}

bool OpensslSession::waitAsAsked(int sslError, BoundaryDeadline deadline,
                                 const char* timeoutText) const {
    switch (sslError) {
        case SSL_ERROR_WANT_READ:
            // What the layer below already holds is read without a wait.
            if (m_link.pending(m_link.self) == 0)
                failOnWait<TlsError>(
                    static_cast<LinkWait>(waitBelow(TEXTREL_TLS_READABLE, deadline)), timeoutText);
            return true;
        case SSL_ERROR_WANT_WRITE:
            failOnWait<TlsError>(static_cast<LinkWait>(waitBelow(TEXTREL_TLS_WRITABLE, deadline)),
                                 timeoutText);
            return true;
        default:
            return false;
    }
}

void OpensslSession::handshake(const std::string& shown, bool nameSent, BoundaryDeadline deadline) {
    m_deadline = deadline;
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_connect(m_ssl);
        if (rc == 1)
            return;
        const int error = SSL_get_error(m_ssl, rc);
        if (!m_linkError.empty())
            throw TlsError(m_linkError);
        if (!waitAsAsked(error, deadline, kHandshakeTimeout)) {
            if (error == SSL_ERROR_ZERO_RETURN ||
                (error == SSL_ERROR_SYSCALL && ERR_peek_last_error() == 0))
                throw TlsError(_("сервер закрыл соединение, не установив защищённое соединение"));
            throw TlsError(handshakeReason(m_ssl, shown, nameSent));
        }
        // A waiter may wake early; the deadline still holds.
        if (Clock::now() >= deadline)
            throw TlsError(_(kHandshakeTimeout));
    }
}

void OpensslSession::writeAll(std::string_view bytes, BoundaryDeadline deadline) {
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
            throw TlsError(m_linkError);
        if (!waitAsAsked(error, deadline, kWriteTimeoutText))
            throw TlsError(fill(_("не удалось отправить запрос: %1"), {openSslText()}));
    }
}

long OpensslSession::readSome(char* buffer, std::size_t size, std::string& why) {
    ERR_clear_error();
    std::size_t got = 0;
    const int rc = SSL_read_ex(m_ssl, buffer, size, &got);
    if (rc == 1)
        return static_cast<long>(got);
    const int error = SSL_get_error(m_ssl, rc);
    if (!m_linkError.empty()) {
        why = m_linkError;
        return TEXTREL_TLS_BROKEN;
    }
    switch (error) {
        case SSL_ERROR_ZERO_RETURN:
            return TEXTREL_TLS_CLOSED;
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return TEXTREL_TLS_NOTHING;
        case SSL_ERROR_SYSCALL:
            if (ERR_peek_last_error() == 0)
                return TEXTREL_TLS_CLOSED;
            [[fallthrough]];
        default:
            why = fill(_("защищённое соединение прервано: %1"), {tlsBreakReason()});
            return TEXTREL_TLS_BROKEN;
    }
}

bool OpensslSession::pending() const {
    // Only decrypted bytes count here: a part of a record that OpenSSL holds
    // may need more from below before it gives anything.
    return SSL_pending(m_ssl) > 0 || m_link.pending(m_link.self) != 0;
}

int OpensslSession::wait(int event, BoundaryDeadline deadline) {
    m_deadline = deadline;
    if (event == TEXTREL_TLS_READABLE && SSL_pending(m_ssl) > 0)
        return TEXTREL_TLS_READY;
    return waitBelow(event, deadline);
}

}  // namespace textrel
