#pragma once

struct ssl_ctx_st;

namespace textrel {

// Trusts what OpenSSL's default verify paths hold (SSL_CERT_FILE and
// SSL_CERT_DIR apply), as SSL_CTX_set_default_verify_paths does, but reads
// the certificates file only at the first issuer that the folder does not
// hold: parsing the system's whole bundle costs more than the rest of a send.
// False when OpenSSL cannot set it up.
bool trustSystemCertificates(ssl_ctx_st* ctx);

}  // namespace textrel
