// The per-library loaders of error texts are the only way to load them after
// a start that left them out; OpenSSL 3 keeps them, marked deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "core/tls/tls_reasons.h"

#include <openssl/cryptoerr_legacy.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/sslerr_legacy.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "core/text/translate.h"

namespace textrel {

namespace {

constexpr const char* kOldProtocol =
    N_("сервер предлагает только устаревший протокол (старше TLS 1.2)");
constexpr const char* kNotTls =
    N_("сервер отвечает не по TLS: по этому адресу, видимо, обычный HTTP");
constexpr const char* kTampered =
    N_("данные от сервера искажены по дороге (не прошли проверку целостности); повторите "
       "отправку, а если повторится, проверьте сеть и прокси");
constexpr const char* kClientCertificate =
    N_("сервер требует сертификат клиента, а программа его не предъявляет; узнайте у оператора "
       "адрес шлюза, открытый для всех");
constexpr const char* kNameNeeded =
    N_("сервер требует имя сервера (SNI), а шлюз указан IP-адресом; укажите в адресе шлюза имя "
       "сервера");

// A handshake_failure alert says only that the server would not go on.
std::string nothingShared(bool nameSent) {
    if (nameSent)
        return _(
            "сервер отказался устанавливать защищённое соединение (handshake failure): у него "
            "и программы нет общего шифра или версии TLS, либо он требует сертификат "
            "клиента; сообщите об этом администратору шлюза");
    return _(
        "сервер отказался устанавливать защищённое соединение (handshake failure): у него и "
        "программы нет общего шифра или версии TLS, либо он требует сертификат клиента или "
        "имя сервера (SNI), а шлюз указан IP-адресом; сообщите об этом администратору шлюза");
}

void loadTexts() {
    // The static's initializer runs once, even with several threads; later calls find the texts
    // loaded.
    static const bool loaded = [] {
        // The libraries a client's handshake reaches; ERR brings the names of
        // the libraries and the system's error texts.
        ERR_load_ERR_strings();
        ERR_load_SSL_strings();
        ERR_load_X509_strings();
        ERR_load_X509V3_strings();
        ERR_load_ASN1_strings();
        ERR_load_EVP_strings();
        ERR_load_PEM_strings();
        ERR_load_BIO_strings();
        ERR_load_BUF_strings();
        ERR_load_OBJ_strings();
        ERR_load_RSA_strings();
        ERR_load_EC_strings();
        ERR_load_DH_strings();
        ERR_load_CRYPTO_strings();
        ERR_load_RAND_strings();
        ERR_load_CONF_strings();
        return true;
    }();
    (void)loaded;
}

// The reason of the last queued SSL error, or 0 for another library's.
int sslReason() {
    const unsigned long error = ERR_peek_last_error();
    // Reason numbers are counted per library, so another library's number could pass for an SSL
    // reason. An empty queue gives 0 as well, and 0 matches neither an alert nor a known reason,
    // which leads the callers on to openSslText.
    return ERR_GET_LIB(error) == ERR_LIB_SSL ? ERR_GET_REASON(error) : 0;
}

// A fatal alert from the server, at the handshake or after it; "" when the
// last error is none.
std::string alertReason(int reason, const std::string& host, bool nameSent, bool handshake) {
    if (reason < SSL_AD_REASON_OFFSET || reason > SSL_AD_REASON_OFFSET + 255)
        return "";
    const int alert = reason - SSL_AD_REASON_OFFSET;
    switch (alert) {
        case SSL_AD_HANDSHAKE_FAILURE:
            return nothingShared(nameSent);
        case SSL_AD_UNRECOGNIZED_NAME:
            if (!nameSent)
                return _(kNameNeeded);
            return fill(_("сервер не знает имени «%1»; проверьте имя в адресе шлюза"), {host});
        case SSL_AD_CERTIFICATE_REQUIRED:
            return _(kClientCertificate);
        case SSL_AD_PROTOCOL_VERSION:
            return _(kOldProtocol);
        case SSL_AD_BAD_RECORD_MAC:
            return _(kTampered);
        default:
            break;
    }
    const std::string name = SSL_alert_desc_string_long(alert);
    if (handshake)
        return fill(_("сервер прервал установку защищённого соединения, сообщив об ошибке «%1»; "
                      "повторите отправку позже"),
                    {name});
    return fill(_("сервер сообщил об ошибке «%1»; повторите отправку позже"), {name});
}

constexpr const char* kNotExpected =
    N_("сервер прислал не то, что положено при установке защищённого соединения; проверьте адрес и "
       "порт шлюза: возможно, там не HTTPS");

// What a queued SSL error means for the user; "" when no Russian text fits.
// readingCertificate: the failed message was the certificate chain.
std::string sslReasonText(int reason, bool nameSent, bool readingCertificate) {
    switch (reason) {
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_VERSION_TOO_LOW:
        case SSL_R_WRONG_SSL_VERSION:
            return _(kOldProtocol);
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_PACKET_LENGTH_TOO_LONG:
        case SSL_R_RECORD_LENGTH_MISMATCH:
        case SSL_R_HTTP_REQUEST:
        case SSL_R_HTTPS_PROXY_REQUEST:
            return _(kNotTls);
        case SSL_R_DECRYPTION_FAILED:
        case SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC:
            return _(kTampered);
        case SSL_R_EXCESSIVE_MESSAGE_SIZE:
            // Any handshake message may claim a length past its limit; only
            // the chain's limit is 100 KB, and a ServerHello of garbage says
            // it too.
            if (!readingCertificate)
                return _(kNotExpected);
            return _(
                "сервер прислал слишком длинную цепочку сертификатов (больше 100 КБ); это "
                "ошибка настройки сервера, сообщите о ней администратору шлюза");
        case SSL_R_BAD_RECORD_TYPE:
            // A record in the clear once the keys are set, such as a plaintext alert after
            // the ServerHello of TLS 1.3.
            return _(
                "сервер прислал незашифрованную запись там, где всё уже должно быть "
                "зашифровано: так обрывает соединение сбойный сервер или устройство в сети "
                "между ним и программой; повторите отправку позже, а если повторится, "
                "сообщите об этом администратору шлюза");
        case SSL_R_UNEXPECTED_MESSAGE:
        case SSL_R_UNEXPECTED_RECORD:
        case SSL_R_BAD_PACKET:
        case SSL_R_BAD_PACKET_LENGTH:
        case SSL_R_BAD_LENGTH:
        case SSL_R_BAD_HANDSHAKE_LENGTH:
        case SSL_R_LENGTH_MISMATCH:
        case SSL_R_LENGTH_TOO_SHORT:
        case SSL_R_RECORD_TOO_SMALL:
        case SSL_R_UNKNOWN_ALERT_TYPE:
            return _(kNotExpected);
        case SSL_R_NO_SHARED_CIPHER:
        case SSL_R_NO_CIPHERS_AVAILABLE:
        case SSL_R_NO_SHARED_GROUPS:
        case SSL_R_NO_SUITABLE_GROUPS:
        case SSL_R_NO_SHARED_SIGNATURE_ALGORITHMS:
        case SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM:
            return nothingShared(nameSent);
        default:
            return "";
    }
}

}  // namespace

std::string openSslText() {
    const unsigned long error = ERR_peek_last_error();
    if (error == 0)
        return _("неизвестная ошибка");
    loadTexts();
    if (const char* text = ERR_reason_error_string(error))
        return text;
    char code[256];
    ERR_error_string_n(error, code, sizeof code);
    return code;
}

std::string tlsCertificateReason(long verify, const std::string& host) {
    switch (verify) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return _("сертификат сервера просрочен");
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return _("сертификат сервера ещё не вступил в силу");
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return fill(_("сертификат сервера выдан для другого имени, не для «%1»"), {host});
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return _("сертификат сервера самоподписан, и ему нет доверия");
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
            // The check only knows that the issuer is not at hand: an unknown
            // root and a left-out intermediate look the same.
            return _(
                "сертификат сервера выдан центром, которому система не доверяет, или сервер "
                "не прислал сертификат промежуточного центра; сообщите об этом "
                "администратору шлюза");
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return _("сертификат сервера выдан неизвестным центром сертификации");
        case X509_V_ERR_EE_KEY_TOO_SMALL:
        case X509_V_ERR_CA_KEY_TOO_SMALL:
            return _("ключ сертификата сервера слишком слаб для уровня безопасности системы");
        case X509_V_ERR_CA_MD_TOO_WEAK:
            return _(
                "подпись сертификата сервера слишком слаба (устаревший алгоритм, например "
                "SHA-1)");
        default:
            return fill(_("сертификат сервера не принят: %1"),
                        {X509_verify_cert_error_string(verify)});
    }
}

std::string tlsHandshakeReason(long verify, const std::string& host, bool nameSent,
                               bool readingCertificate) {
    if (verify != X509_V_OK)
        return tlsCertificateReason(verify, host);
    const int reason = sslReason();
    std::string text = alertReason(reason, host, nameSent, true);
    if (text.empty())
        text = sslReasonText(reason, nameSent, readingCertificate);
    if (text.empty())
        text = fill(_("защищённое соединение не установлено: %1"), {openSslText()});
    return text;
}

std::string tlsBreakReason() {
    const int reason = sslReason();
    std::string text = alertReason(reason, "", true, false);
    if (text.empty())
        text = sslReasonText(reason, true, false);
    if (text.empty())
        text = openSslText();
    return text;
}

}  // namespace textrel
