#pragma once

#include <string>

// What a refused or broken TLS session tells the user: a Russian reason that
// says what happened and what to do, or OpenSSL's own words where none fits,
// never its bare code. The reasons read the calling thread's OpenSSL error
// queue, as the failed call left it.
namespace textrel {

// The certificate check's verdict (OpenSSL's X509_V_ERR_ value) for host.
std::string tlsCertificateReason(long verifyResult, const std::string& host);

// Why a handshake failed: the certificate's verdict when it was refused
// (verifyResult other than 0), else the last queued error. nameSent: the
// host is a name and went out as SNI, not an address. readingCertificate:
// the message that failed was the server's certificate chain.
std::string tlsHandshakeReason(long verifyResult, const std::string& host, bool nameSent,
                               bool readingCertificate);

// Why a session broke after its handshake, from the last queued error.
std::string tlsBreakReason();

// OpenSSL's text for its last queued error; its texts are loaded the first
// time one is needed, since loading them costs every start.
std::string openSslText();

}  // namespace textrel
