#include "core/tls/tls_trust.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>

namespace textrel {

namespace {

// Marks a store whose certificates file has been read.
int fileReadIndex() {
    static const int index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL's default certificates file, as its default paths find it.
const char* certificatesFile() {
    if (const char* file = ::secure_getenv(X509_get_default_cert_file_env()))
        return file;
    return X509_get_default_cert_file();
}

// The server sent subject's issuer, and it is no root: the chain goes on
// through it to an issuer that the folder may hold. (Trusted certificates
// are looked for first, so the question comes for every link.)
bool sentIntermediate(X509_STORE_CTX* ctx, X509* subject) {
    STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(ctx);
    for (int i = 0; i < sk_X509_num(sent); ++i) {
        X509* candidate = sk_X509_value(sent, i);
        if (X509_check_issued(candidate, subject) == X509_V_OK &&
            X509_check_issued(candidate, candidate) != X509_V_OK)
            return true;
    }
    return false;
}

// The issuer from what the store holds and its folder lookups; at the first
// miss that the server's chain does not bridge, the certificates file is
// read into the store and the search runs again, so what is trusted is what
// the default paths trust.
int issuerFromFolderThenFile(X509** issuer, X509_STORE_CTX* ctx, X509* subject) {
    const int found = X509_STORE_CTX_get1_issuer(issuer, ctx, subject);
    X509_STORE* store = X509_STORE_CTX_get0_store(ctx);
    const int index = fileReadIndex();
    if (found != 0 || store == nullptr || index < 0 ||
        X509_STORE_get_ex_data(store, index) != nullptr || sentIntermediate(ctx, subject))
        return found;
    X509_STORE_set_ex_data(store, index, store);
    // A missing or unreadable file trusts nothing more, as with the default paths.
    X509_STORE_load_file(store, certificatesFile());
    ERR_clear_error();
    return X509_STORE_CTX_get1_issuer(issuer, ctx, subject);
}

}  // namespace

bool trustSystemCertificates(SSL_CTX* ctx) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    X509_LOOKUP* folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    X509_LOOKUP* uris = X509_STORE_add_lookup(store, X509_LOOKUP_store());
    if (folder == nullptr || uris == nullptr || fileReadIndex() < 0)
        return false;
    X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
    X509_LOOKUP_add_store_ex(uris, nullptr, nullptr, nullptr);
    X509_STORE_set_get_issuer(store, issuerFromFolderThenFile);
    ERR_clear_error();
    return true;
}

}  // namespace textrel
