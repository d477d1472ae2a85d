/*
 * Wraps one socket as a connection that reads and writes either as plain bytes or through OpenSSL
 * TLS, with libssl and libcrypto loaded at run time into function tables. startTls builds a
 * context and an SSL object on the socket: TLS 1.2 at least, optional verification of the chain
 * and of the host or address, and an optional client identity. handshake is then called until it
 * succeeds, after which read and write go through SSL, or through recv and send on a plain
 * connection. Every TLS outcome passes through sslResult, which turns OpenSSL's report into
 * WantRead, WantWrite, Closed or Failed with an Error. The destructor frees the SSL object and the
 * context and closes the socket.
 */
#include "platform/net/NetConnection.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>

#include "platform/core/CryptoLibrary.h"
#include "platform/core/SharedLibrary.h"
#include "platform/core/SystemError.h"
#include "platform/net/NetError.h"

// The functions of OpenSSL's libssl a connection calls; the headers' macros
// over SSL_ctrl and SSL_CTX_ctrl are written out over those two.
#define MONTRELLE_LIBSSL_FUNCTIONS(F)   \
    F(SSL_CTX_check_private_key)        \
    F(SSL_CTX_ctrl)                     \
    F(SSL_CTX_free)                     \
    F(SSL_CTX_load_verify_locations)    \
    F(SSL_CTX_new)                      \
    F(SSL_CTX_set_default_verify_paths) \
    F(SSL_CTX_set_options)              \
    F(SSL_CTX_set_verify)               \
    F(SSL_CTX_use_PrivateKey)           \
    F(SSL_CTX_use_certificate)          \
    F(SSL_ctrl)                         \
    F(SSL_do_handshake)                 \
    F(SSL_free)                         \
    F(SSL_get0_param)                   \
    F(SSL_get_error)                    \
    F(SSL_get_verify_result)            \
    F(SSL_new)                          \
    F(SSL_pending)                      \
    F(SSL_read_ex)                      \
    F(SSL_set_connect_state)            \
    F(SSL_set_fd)                       \
    F(SSL_write_ex)                     \
    F(TLS_client_method)

namespace montrelle {

namespace {

// libssl is loaded when a connection first starts TLS: most runs of the
// program make none (see SharedLibrary).
struct TlsLibrary {
    MONTRELLE_LIBSSL_FUNCTIONS(MONTRELLE_SHARED_LIBRARY_FUNCTION)
};

// The function-local static loads the library once, on the first call, and keeps the result,
// failure included, for every later call.
const ErrorOr<TlsLibrary>& tlsLibrary()
{
    // OpenSSL 3's, as for libcrypto (CryptoLibrary::Soname).
    static const ErrorOr<TlsLibrary> loaded = MONTRELLE_LOAD_SHARED_LIBRARY(TlsLibrary, "libssl.so.3", MONTRELLE_LIBSSL_FUNCTIONS);
    return loaded;
}

// Past startTls, which fails unless both libraries are loaded, a
// connection's TLS calls go through these.
const TlsLibrary& ssl()
{
    return *tlsLibrary();
}

const CryptoLibrary& crypto()
{
    return *CryptoLibrary::shared();
}

template <typename Table>
const Error* loadError(const ErrorOr<Table>& table)
{
    return table.isError() ? &table.error() : nullptr;
}

// The counter starts at 1 and is atomic, so connections made on different threads still get
// distinct serials.
std::atomic<uint64_t> s_nextSerial { 1 };

// True for dotted IPv4 or for IPv6 text. The buffer is sized for the larger in6_addr.
bool isAddressLiteral(const std::string& host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// ERR_error_string_n writes at most 256 bytes, NUL included, and truncates longer text.
std::string openSslText(unsigned long code)
{
    char text[256];
    crypto().ERR_error_string_n(code, text, sizeof text);
    return text;
}

Error sslError(int code, const std::string& message, Error underlying)
{
    return Error(NetError::SslDomain, code, message, std::make_shared<const Error>(std::move(underlying)));
}

// Verification results not listed below all map to SslCertChainInvalid.
int codeForVerifyResult(long result)
{
    switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return NetError::SslCertExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return NetError::SslCertNotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return NetError::SslHostNameMismatch;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        return NetError::SslUnknownRootCert;
    default:
        return NetError::SslCertChainInvalid;
    }
}

// Loads PEM text into the context: the identity's certificate and key, or
// extra chain certificates.
ErrorOr<void> loadIdentity(SSL_CTX* context, const TlsSettings& settings)
{
    // ERR_get_error takes the earliest queued OpenSSL error, which is usually the first step that
    // failed.
    auto fail = [](const std::string& what) {
        unsigned long code = crypto().ERR_get_error();
        return sslError(NetError::SslBadCertificate, "The client certificate could not be used: " + what + ".",
            Error(NetError::OpenSslDomain, static_cast<int>(code), openSslText(code)));
    };
    const TlsIdentity& identity = *settings.clientIdentity;
    // The memory BIO only reads the PEM string and is freed right after the parse.
    BIO* certificateBio = crypto().BIO_new_mem_buf(identity.certificatePem.data(), static_cast<int>(identity.certificatePem.size()));
    X509* certificate = crypto().PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    crypto().BIO_free(certificateBio);
    if (!certificate)
        return fail("its certificate is not PEM");
    int used = ssl().SSL_CTX_use_certificate(context, certificate);
    // The context keeps its own reference to the certificate, so the local one is freed whether or
    // not it was accepted.
    crypto().X509_free(certificate);
    if (used != 1)
        return fail("its certificate was refused");
    BIO* keyBio = crypto().BIO_new_mem_buf(identity.privateKeyPem.data(), static_cast<int>(identity.privateKeyPem.size()));
    EVP_PKEY* key = crypto().PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    crypto().BIO_free(keyBio);
    if (!key)
        return fail("its private key is not PEM");
    used = ssl().SSL_CTX_use_PrivateKey(context, key);
    crypto().EVP_PKEY_free(key);
    // SSL_CTX_check_private_key confirms that the key belongs to the certificate loaded above.
    if (used != 1 || ssl().SSL_CTX_check_private_key(context) != 1)
        return fail("its private key does not match the certificate");
    for (const auto& pem : settings.clientCertificates) {
        BIO* bio = crypto().BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* extra = crypto().PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        crypto().BIO_free(bio);
        // With a zero argument, the context takes ownership of a chain certificate it accepts, so
        // only a refused one is freed here. X509_free ignores null.
        if (!extra || ssl().SSL_CTX_ctrl(context, SSL_CTRL_CHAIN_CERT, 0, extra) != 1) {
            crypto().X509_free(extra);
            return fail("a further certificate is not PEM");
        }
    }
    return {};
}

}

NetConnection::NetConnection(int fd)
    : m_fd(fd)
    , m_serial(s_nextSerial.fetch_add(1))
{
}

NetConnection::~NetConnection()
{
    // The SSL object is freed before the context it was made from, and the socket is closed last.
    if (m_ssl)
        ssl().SSL_free(m_ssl);
    if (m_context)
        ssl().SSL_CTX_free(m_context);
    if (m_fd >= 0)
        ::close(m_fd);
}

ErrorOr<void> NetConnection::startTls(const std::string& host, const TlsSettings& settings)
{
    // A system without OpenSSL's libraries still makes plain connections;
    // a TLS one fails as a request does on any other TLS failure, with the
    // loader's reason.
    for (const Error* missing : { loadError(tlsLibrary()), loadError(CryptoLibrary::shared()) }) {
        if (missing)
            return sslError(NetError::SslProtocol, "TLS could not be set up: " + missing->message + ".", *missing);
    }
    m_context = ssl().SSL_CTX_new(ssl().TLS_client_method());
    if (!m_context)
        return sslError(NetError::SslProtocol, "TLS could not be set up.", Error(NetError::OpenSslDomain, 0, openSslText(crypto().ERR_get_error())));
    ssl().SSL_CTX_ctrl(m_context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    // A peer that drops the connection without close_notify is judged by
    // HTTP framing, which tells a whole body from a truncated one.
    ssl().SSL_CTX_set_options(m_context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (settings.validatesCertificateChain) {
        // The peer is verified against the system's default trust paths, and an extra trust file
        // adds to them.
        ssl().SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        ssl().SSL_CTX_set_default_verify_paths(m_context);
        if (!settings.extraTrustFile.empty() && ssl().SSL_CTX_load_verify_locations(m_context, settings.extraTrustFile.c_str(), nullptr) != 1) {
            unsigned long code = crypto().ERR_get_error();
            return sslError(NetError::SslUnknownRootCert, "The trust file " + settings.extraTrustFile + " could not be read.",
                Error(NetError::OpenSslDomain, static_cast<int>(code), openSslText(code)));
        }
    } else {
        // With verification off, the chain and the name check are both skipped.
        ssl().SSL_CTX_set_verify(m_context, SSL_VERIFY_NONE, nullptr);
    }
    if (settings.clientIdentity) {
        MONTRELLE_TRY(loadIdentity(m_context, settings));
    }
    m_ssl = ssl().SSL_new(m_context);
    ssl().SSL_set_fd(m_ssl, m_fd);
    // peerName, when set, replaces host only for the certificate name check. SNI below still uses
    // host.
    std::string peer = settings.peerName.value_or(host);
    // SNI carries only host names, as TLS allows no address literals there.
    if (!isAddressLiteral(host))
        ssl().SSL_ctrl(m_ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str()));
    if (settings.validatesCertificateChain) {
        X509_VERIFY_PARAM* param = ssl().SSL_get0_param(m_ssl);
        // An address literal is matched against the certificate's IP entries, and any other name
        // against its host names.
        if (isAddressLiteral(peer))
            crypto().X509_VERIFY_PARAM_set1_ip_asc(param, peer.c_str());
        else
            crypto().X509_VERIFY_PARAM_set1_host(param, peer.c_str(), 0);
    }
    // This sets the client role. The handshake itself runs on the first handshake() call.
    ssl().SSL_set_connect_state(m_ssl);
    return {};
}

NetConnection::Result NetConnection::sslResult(int returned, const char* what)
{
    Result result;
    int reason = ssl().SSL_get_error(m_ssl, returned);
    switch (reason) {
    case SSL_ERROR_WANT_READ:
        result.status = Io::WantRead;
        return result;
    case SSL_ERROR_WANT_WRITE:
        result.status = Io::WantWrite;
        return result;
    case SSL_ERROR_ZERO_RETURN:
        result.status = Io::Closed;
        return result;
    case SSL_ERROR_SYSCALL: {
        // errno is saved before ERR_clear_error or any later call can change it.
        int savedErrno = errno;
        crypto().ERR_clear_error();
        // SSL_ERROR_SYSCALL with errno 0 is an end of file without close_notify. It is reported as
        // a close, and HTTP framing then decides whether the response was whole.
        if (savedErrno == 0) {
            result.status = Io::Closed;
            return result;
        }
        result.status = Io::Failed;
        result.error = systemError(savedErrno, what);
        return result;
    }
    default:
        break;
    }
    result.status = Io::Failed;
    // The latest queued error is taken, and the queue is cleared so that the next call starts
    // empty.
    unsigned long code = crypto().ERR_peek_last_error();
    crypto().ERR_clear_error();
    long verify = ssl().SSL_get_verify_result(m_ssl);
    // A failed certificate check reports the X509 verify result and its text, not the generic
    // handshake reason.
    if (ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED && verify != X509_V_OK) {
        std::string text = crypto().X509_verify_cert_error_string(verify);
        result.error = sslError(codeForVerifyResult(verify), "The server's certificate was not accepted: " + text + ".",
            Error(NetError::OpenSslDomain, static_cast<int>(verify), text));
        return result;
    }
    std::string text = openSslText(code);
    const char* reasonText = crypto().ERR_reason_error_string(code);
    // Any OpenSSL reason text containing "alert" is classed as a fatal alert, and every other
    // failure as a protocol error.
    bool alert = reasonText && std::string(reasonText).find("alert") != std::string::npos;
    result.error = sslError(alert ? NetError::SslFatalAlert : NetError::SslProtocol, std::string(what) + ": " + (reasonText ? reasonText : text) + ".",
        Error(NetError::OpenSslDomain, static_cast<int>(code), text));
    return result;
}

NetConnection::Result NetConnection::handshake()
{
    // Clearing the queue first means sslResult sees only the errors of this call. read and write
    // do the same.
    crypto().ERR_clear_error();
    int returned = ssl().SSL_do_handshake(m_ssl);
    // Success returns a default Result, as the success paths of read and write do.
    if (returned == 1)
        return {};
    Result result = sslResult(returned, "The TLS handshake failed");
    // A close in the middle of a handshake is always a failure, reported as SslClosedAbort.
    if (result.status == Io::Closed) {
        result.status = Io::Failed;
        result.error = sslError(NetError::SslClosedAbort, "The server closed the connection during the TLS handshake.", Error(NetError::OpenSslDomain, 0, "unexpected end of file"));
    }
    return result;
}

NetConnection::Result NetConnection::read(uint8_t* buffer, size_t size)
{
    Result result;
    if (m_ssl) {
        crypto().ERR_clear_error();
        size_t count = 0;
        int returned = ssl().SSL_read_ex(m_ssl, buffer, size, &count);
        if (returned == 1) {
            result.count = count;
            return result;
        }
        return sslResult(returned, "Reading from the TLS connection failed");
    }
    for (;;) {
        ssize_t count = ::recv(m_fd, buffer, size, 0);
        if (count > 0) {
            result.count = static_cast<size_t>(count);
            return result;
        }
        // recv returning 0 is an orderly close by the peer. EINTR is retried, and EAGAIN means the
        // non-blocking socket has nothing yet.
        if (count == 0) {
            result.status = Io::Closed;
            return result;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            result.status = Io::WantRead;
            return result;
        }
        result.status = Io::Failed;
        result.error = systemError(errno, "Reading from the connection failed");
        return result;
    }
}

NetConnection::Result NetConnection::write(const uint8_t* buffer, size_t size)
{
    Result result;
    if (m_ssl) {
        crypto().ERR_clear_error();
        size_t count = 0;
        int returned = ssl().SSL_write_ex(m_ssl, buffer, size, &count);
        if (returned == 1) {
            result.count = count;
            return result;
        }
        return sslResult(returned, "Writing to the TLS connection failed");
    }
    for (;;) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t count = ::send(m_fd, buffer, size, MSG_NOSIGNAL);
        // A zero-byte send is reported as success with a count of 0.
        if (count >= 0) {
            result.count = static_cast<size_t>(count);
            return result;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            result.status = Io::WantWrite;
            return result;
        }
        result.status = Io::Failed;
        result.error = systemError(errno, "Writing to the connection failed");
        return result;
    }
}

bool NetConnection::hasPendingInput() const
{
    // OpenSSL may hold decrypted bytes that it has already taken from the socket, and a wait for
    // socket readability cannot see them. A plain connection never holds any.
    return m_ssl && ssl().SSL_pending(m_ssl) > 0;
}

}
