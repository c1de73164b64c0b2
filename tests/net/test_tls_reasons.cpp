// What an HTTPS post says when the server does something hostile or odd at
// the TLS level: each row is a server on 127.0.0.1 that does one such thing,
// and the reason the user reads, in Russian and never as OpenSSL's code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_server.h"

namespace textrel {
namespace {

using namespace std::chrono_literals;
using test::TlsServer;
using test::TlsServerSetup;

// A fatal alert record in plain text, as a server sends it before any keys.
std::string alertRecord(unsigned char description) {
    // The length 6 is needed: the literal holds a zero byte, at which std::string would otherwise
    // stop after three bytes. The description completes a record of seven: five of header and two
    // of alert.
    return std::string("\x15\x03\x03\x00\x02\x02", 6) + static_cast<char>(description);
}

class TlsReasons : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pki = new test::TestPki;
        s_pki->trust();
        test::CertificateParams spec;
        spec.commonName = "localhost";
        spec.dnsNames = {"localhost"};
        spec.ipNames = {"127.0.0.1"};
        s_leaf = new test::Credential(test::makeCertificate(spec, &s_pki->intermediate));
    }
    static void TearDownTestSuite() {
        delete s_leaf;
        delete s_pki;
    }
    // The setup points at s_leaf and at the intermediate in s_pki, so servers made from it must be
    // gone before TearDownTestSuite frees them.
    static TlsServerSetup served() {
        TlsServerSetup setup;
        setup.leaf = s_leaf;
        setup.chain = {&s_pki->intermediate.cert};
        return setup;
    }
    // In plain mode the server sends these bytes as they are, with no TLS session and no
    // certificate, so a row can write its records by hand.
    static TlsServerSetup crafted(std::string bytes) {
        TlsServerSetup setup;
        setup.plainHttp = true;
        setup.answer = std::move(bytes);
        return setup;
    }

    static test::TestPki* s_pki;
    static test::Credential* s_leaf;
};

test::TestPki* TlsReasons::s_pki = nullptr;
test::Credential* TlsReasons::s_leaf = nullptr;

// Makes a new client for each call, so one row leaves nothing to the next, and checks by itself
// that the post failed; the caller compares just the reason.
std::string postTo(const std::string& host, std::uint16_t port) {
    HttpPost post{host, port, "/cgi-bin/sms.pl?sms=send", "a=1"};
    post.tls = true;
    HttpClient client(HttpLimits{2000ms, 3000ms});
    const HttpResult result = client.post(post);
    EXPECT_FALSE(result.completed());
    return result.reason;
}

TEST_F(TlsReasons, EachHostileServerIsToldInRussian) {
    struct Case {
        const char* what;
        TlsServerSetup setup;
        std::string host;
        std::string reason;
    };
    TlsServerSetup corrupt = served();
    corrupt.corruptAnswer = true;
    // At 300 copies the chain passes 100 KB as soon as a certificate takes 342 bytes (102400 / 300
    // is about 341.3).
    TlsServerSetup oversized = served();
    // Far past the 100 KB a client takes in one handshake message.
    oversized.chain.assign(300, &s_pki->intermediate.cert);
    TlsServerSetup clientCertificate = served();
    clientCertificate.demandClientCertificate = true;
    // Both settings are required: the first governs TLS 1.2 and older, the second TLS 1.3. With
    // just one narrowed, the two sides could still agree on the other version.
    TlsServerSetup noSharedCipher = served();
    noSharedCipher.ciphers = "NULL-SHA256";
    noSharedCipher.cipherSuites = "TLS_AES_128_CCM_8_SHA256";
    TlsServerSetup nameNeeded = served();
    nameNeeded.onlyName = "localhost";
    TlsServerSetup otherName = served();
    otherName.onlyName = "sms.gateway.test";
    // The same alert as in the plaintext row, but after the ServerHello, where the reason has to
    // differ because the client by then expects encrypted records.
    TlsServerSetup alertAfterHello = served();
    alertAfterHello.afterServerHello = alertRecord(80);

    const std::string kNotExpected =
        "сервер прислал не то, что положено при установке защищённого соединения; проверьте "
        "адрес и порт шлюза: возможно, там не HTTPS";
    const std::string kHandshakeFailure =
        "сервер отказался устанавливать защищённое соединение (handshake failure): у него и "
        "программы нет общего шифра или версии TLS, либо он требует сертификат клиента; "
        "сообщите об этом администратору шлюза";
    // The two hand-made handshake records are 13 bytes long: five of header, whose length field
    // says 8, and the 8 that follow. The count is passed because the literals hold zero bytes. The
    // handshake_failure alert and the missing shared cipher have one reason, as the client cannot
    // tell the causes apart.
    const Case cases[] = {
        {"a record that fails its check", corrupt, "localhost",
         "защищённое соединение прервано: данные от сервера искажены по дороге (не прошли "
         "проверку целостности); повторите отправку, а если повторится, проверьте сеть и прокси"},
        {"a plaintext alert", crafted(alertRecord(80)), "localhost",
         "сервер прервал установку защищённого соединения, сообщив об ошибке «internal error»; "
         "повторите отправку позже"},
        {"an oversized certificate chain", oversized, "localhost",
         "сервер прислал слишком длинную цепочку сертификатов (больше 100 КБ); это ошибка "
         "настройки сервера, сообщите о ней администратору шлюза"},
        {"a junk handshake record",
         crafted(std::string("\x16\x03\x03\x00\x08\xff\x00\x00\x04junk", 13)), "localhost",
         kNotExpected},
        {"a demand for a client certificate", clientCertificate, "localhost",
         "защищённое соединение прервано: сервер требует сертификат клиента, а программа его не "
         "предъявляет; узнайте у оператора адрес шлюза, открытый для всех"},
        {"a handshake_failure alert", crafted(alertRecord(40)), "localhost", kHandshakeFailure},
        {"no shared cipher", noSharedCipher, "localhost", kHandshakeFailure},
        {"a name needed, dialled by address", nameNeeded, "127.0.0.1",
         "сервер требует имя сервера (SNI), а шлюз указан IP-адресом; укажите в адресе шлюза "
         "имя сервера"},
        {"a name the server does not serve", otherName, "localhost",
         "сервер не знает имени «localhost»; проверьте имя в адресе шлюза"},
        // Its length is past what any hello may be: not a chain too long.
        {"a ServerHello of garbage",
         crafted(std::string("\x16\x03\x03\x00\x08\x02\xff\xff\xffjunk", 13)), "localhost",
         kNotExpected},
        // In TLS 1.3 everything after the ServerHello is encrypted.
        {"a plaintext alert after the ServerHello", alertAfterHello, "localhost",
         "сервер прислал незашифрованную запись там, где всё уже должно быть зашифровано: так "
         "обрывает соединение сбойный сервер или устройство в сети между ним и программой; "
         "повторите отправку позже, а если повторится, сообщите об этом администратору шлюза"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsServer server(c.setup);
        EXPECT_EQ(postTo(c.host, server.port()), c.reason);
    }
}

}  // namespace
}  // namespace textrel
