#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct evp_pkey_st;
struct x509_st;

// Certificates and keys made at test time with OpenSSL, never stored.
namespace textrel::test {

struct KeyFree {
    void operator()(evp_pkey_st* key) const;
};
struct CertFree {
    void operator()(x509_st* cert) const;
};
using Key = std::unique_ptr<evp_pkey_st, KeyFree>;
using Cert = std::unique_ptr<x509_st, CertFree>;

// A certificate with its key.
struct Credential {
    Cert cert;
    Key key;
};

enum class KeyKind { EcP256, Rsa1024, Rsa2048 };
enum class Digest { Sha256, Sha1 };

struct CertificateParams {
    std::string commonName;
    std::vector<std::string> dnsNames;  // subjectAltName DNS entries
    std::vector<std::string> ipNames;   // subjectAltName IP entries
    bool authority = false;             // may issue certificates
    // Validity from now: from notBefore to notAfter.
    std::chrono::seconds notBefore{-3600};
    std::chrono::seconds notAfter{std::chrono::hours(24 * 30)};
    KeyKind key = KeyKind::EcP256;
    Digest digest = Digest::Sha256;
};

Key makeKey(KeyKind kind);

// Signed by issuer, or by itself when issuer is null.
Credential makeCertificate(const CertificateParams& spec, const Credential* issuer);

std::string certPem(const Cert& cert);

// Writes the PEM of the certificates to path.
void writePem(const std::filesystem::path& path, const std::vector<const Cert*>& certs);

// A temporary folder, removed with everything in it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A root the client trusts and one it does not, each with an intermediate.
// trust() points OpenSSL's default verify paths (SSL_CERT_FILE and
// SSL_CERT_DIR) at the trusted root alone, for this process and its children.
struct TestPki {
    TestPki();

    void trust() const;
    // A leaf for 127.0.0.1 (its name and its address) under the trusted
    // intermediate, as a loopback gateway serves it.
    Credential loopbackLeaf() const;
    std::string trustedRootFile() const { return (folder.path() / "root.pem").string(); }

    TempFolder folder;
    Credential root;
    Credential intermediate;
    Credential strangerRoot;
    Credential strangerIntermediate;
};

}  // namespace textrel::test
