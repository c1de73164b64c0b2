/*
 * Builds throwaway X.509 certificates and keys for TLS tests. makeCertificate() does the central
 * work: it generates a key, fills in a certificate and signs it with the issuer's key or its own.
 * TestPki uses it for two separate chains, each root before its intermediate because the issuer
 * must exist first, and writes one root to a temporary folder for OpenSSL to trust. Steps that
 * fail a check throw std::runtime_error.
 */
#include "tests/support/test_pki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace textrel::test {

namespace {

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test PKI: ") + what);
}

// The value uses OpenSSL's configuration syntax. The context carries both certificates because
// values such as "hash" and "keyid" are worked out from them.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr && X509_add_ext(cert, extension, -1) == 1, "extension");
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

// Shared by the whole process and atomic, so certificates made on several threads get different
// serials. The first one used is 1001.
std::atomic<long> g_serial{1000};

}  // namespace

void KeyFree::operator()(evp_pkey_st* key) const {
    EVP_PKEY_free(key);
}

void CertFree::operator()(x509_st* cert) const {
    X509_free(cert);
}

Key makeKey(KeyKind kind) {
    EVP_PKEY* key = nullptr;
    switch (kind) {
        case KeyKind::EcP256:
            key = EVP_EC_gen("P-256");
            break;
        case KeyKind::Rsa1024:
            key = EVP_RSA_gen(1024);
            break;
        case KeyKind::Rsa2048:
            key = EVP_RSA_gen(2048);
            break;
    }
    // Also catches a kind outside the enum, which leaves key null.
    check(key != nullptr, "key generation");
    return Key(key);
}

// The issuer must hold both its certificate and its key. The order of steps matters: names and
// public key come before the extensions derived from them, and the signature comes last.
Credential makeCertificate(const CertificateParams& spec, const Credential* issuer) {
    Credential made{Cert(X509_new()), makeKey(spec.key)};
    X509* cert = made.cert.get();
    check(cert != nullptr, "X509_new");
    // The field counts from zero, so 2 means version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++g_serial);
    // Both times are offsets in seconds from now. The default of -3600 starts validity an hour
    // ago; a positive notBefore or a negative notAfter gives a certificate that is not yet valid
    // or has expired.
    X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(spec.notBefore.count()));
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(spec.notAfter.count()));
    // This points into the certificate, so the entries are added in place and nothing is freed.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Textrel tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1,
                               -1, 0);
    // A self-signed certificate copies its own subject as issuer, so the subject must be complete
    // by now.
    X509* signer = issuer != nullptr ? issuer->cert.get() : cert;
    check(X509_set_issuer_name(cert, X509_get_subject_name(signer)) == 1, "issuer name");
    check(X509_set_pubkey(cert, made.key.get()) == 1, "public key");

    // The hash is taken from the public key, which therefore has to be set first.
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    // Taken from the issuer's subject key identifier, which certificates made here carry.
    if (issuer != nullptr)
        addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    if (spec.authority) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    }
    std::string names;
    for (const auto& dns : spec.dnsNames)
        names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto& ip : spec.ipNames)
        names += (names.empty() ? "IP:" : ",IP:") + ip;
    if (!names.empty())
        addExtension(cert, signer, NID_subject_alt_name, names);

    EVP_PKEY* signingKey = issuer != nullptr ? issuer->key.get() : made.key.get();
    const EVP_MD* digest = spec.digest == Digest::Sha1 ? EVP_sha1() : EVP_sha256();
    // The signature covers all fields, so nothing may change after this.
    check(X509_sign(cert, signingKey, digest) > 0, "signature");
    return made;
}

std::string certPem(const Cert& cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so it is copied before the BIO is freed.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

// The blocks appear in the order given, which matters when the file is to serve as a chain.
void writePem(const std::filesystem::path& path, const std::vector<const Cert*>& certs) {
    std::ofstream out(path, std::ios::binary);
    for (const Cert* cert : certs)
        out << certPem(*cert);
    check(static_cast<bool>(out), "writing a PEM file");
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "textrel-pki-XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern itself, so pattern then holds the real
    // path.
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

TestPki::TestPki() {
    CertificateParams rootSpec;
    rootSpec.commonName = "Textrel Test Root";
    rootSpec.authority = true;
    rootSpec.notAfter = std::chrono::hours(24 * 365);
    root = makeCertificate(rootSpec, nullptr);
    // Copies the authority flag and the 365-day lifetime; only the name differs.
    CertificateParams intermediateSpec = rootSpec;
    intermediateSpec.commonName = "Textrel Test Intermediate";
    intermediate = makeCertificate(intermediateSpec, &root);

    rootSpec.commonName = "Stranger Root";
    // Each call generates a fresh key, so this chain shares none with the trusted one.
    strangerRoot = makeCertificate(rootSpec, nullptr);
    intermediateSpec.commonName = "Stranger Intermediate";
    strangerIntermediate = makeCertificate(intermediateSpec, &strangerRoot);

    // The intermediate is not in the file, so a server must send it along with its leaf.
    writePem(folder.path() / "root.pem", {&root.cert});
    // Stays empty, so the certificate directory adds no further trusted roots.
    std::filesystem::create_directory(folder.path() / "no-certs");
}

Credential TestPki::loopbackLeaf() const {
    CertificateParams spec;
    spec.commonName = "127.0.0.1";
    // Clients match an address against the IP entries, so the common name alone would not do.
    spec.ipNames = {"127.0.0.1"};
    return makeCertificate(spec, &intermediate);
}

// Call it before a TLS context loads its default paths. The files exist only as long as this
// object.
void TestPki::trust() const {
    ::setenv("SSL_CERT_FILE", trustedRootFile().c_str(), 1);
    ::setenv("SSL_CERT_DIR", (folder.path() / "no-certs").c_str(), 1);
}

}  // namespace textrel::test
