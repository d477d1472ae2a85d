#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "platform/core/Error.h"
#include "platform/core/SharedLibrary.h"

// The functions of OpenSSL's libcrypto the platform calls: digests, Base64,
// random bytes, and what TLS needs besides libssl (error queue, PEM, X.509).
// The headers' macros that stand for calls (SSL_CTX_add0_chain_cert over
// SSL_CTX_ctrl, say) are written out over the functions listed here.
#define MONTRELLE_LIBCRYPTO_FUNCTIONS(F) \
    F(BIO_free)                          \
    F(BIO_new_mem_buf)                   \
    F(ERR_clear_error)                   \
    F(ERR_error_string_n)                \
    F(ERR_get_error)                     \
    F(ERR_peek_last_error)               \
    F(ERR_reason_error_string)           \
    F(EVP_DecodeBlock)                   \
    F(EVP_Digest)                        \
    F(EVP_EncodeBlock)                   \
    F(EVP_PKEY_free)                     \
    F(EVP_md5)                           \
    F(EVP_sha1)                          \
    F(EVP_sha256)                        \
    F(HMAC)                              \
    F(PEM_read_bio_PrivateKey)           \
    F(PEM_read_bio_X509)                 \
    F(RAND_bytes)                        \
    F(X509_VERIFY_PARAM_set1_host)       \
    F(X509_VERIFY_PARAM_set1_ip_asc)     \
    F(X509_free)                         \
    F(X509_verify_cert_error_string)

namespace montrelle {

// libcrypto, loaded the first time one of its functions is needed (see
// SharedLibrary): called as crypto.EVP_Digest(…), each member typed as the
// header declares the function.
struct CryptoLibrary {
    MONTRELLE_LIBCRYPTO_FUNCTIONS(MONTRELLE_SHARED_LIBRARY_FUNCTION)

    // OpenSSL 3's, the only one whose functions these declarations describe.
    static constexpr const char* Soname = "libcrypto.so.3";

    // The process's table, or why libcrypto cannot be used.
    static const ErrorOr<CryptoLibrary>& shared();
    // The table for callers that cannot hand an error back: without
    // libcrypto the program stops, saying why.
    static const CryptoLibrary& required();
};

}
