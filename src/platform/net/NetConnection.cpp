#include "platform/net/NetConnection.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cerrno>

#include "platform/core/SystemError.h"
#include "platform/net/NetError.h"

namespace montrelle {

namespace {

std::atomic<uint64_t> s_nextSerial { 1 };

bool isAddressLiteral(const std::string& host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::string openSslText(unsigned long code)
{
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

Error sslError(int code, const std::string& message, Error underlying)
{
    return Error(NetError::SslDomain, code, message, std::make_shared<const Error>(std::move(underlying)));
}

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
    auto fail = [](const std::string& what) {
        unsigned long code = ERR_get_error();
        return sslError(NetError::SslBadCertificate, "The client certificate could not be used: " + what + ".",
            Error(NetError::OpenSslDomain, static_cast<int>(code), openSslText(code)));
    };
    const TlsIdentity& identity = *settings.clientIdentity;
    BIO* certificateBio = BIO_new_mem_buf(identity.certificatePem.data(), static_cast<int>(identity.certificatePem.size()));
    X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    BIO_free(certificateBio);
    if (!certificate)
        return fail("its certificate is not PEM");
    int used = SSL_CTX_use_certificate(context, certificate);
    X509_free(certificate);
    if (used != 1)
        return fail("its certificate was refused");
    BIO* keyBio = BIO_new_mem_buf(identity.privateKeyPem.data(), static_cast<int>(identity.privateKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    if (!key)
        return fail("its private key is not PEM");
    used = SSL_CTX_use_PrivateKey(context, key);
    EVP_PKEY_free(key);
    if (used != 1 || SSL_CTX_check_private_key(context) != 1)
        return fail("its private key does not match the certificate");
    for (const auto& pem : settings.clientCertificates) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* extra = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (!extra || SSL_CTX_add0_chain_cert(context, extra) != 1) {
            X509_free(extra);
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
    if (m_ssl)
        SSL_free(m_ssl);
    if (m_context)
        SSL_CTX_free(m_context);
    if (m_fd >= 0)
        ::close(m_fd);
}

ErrorOr<void> NetConnection::startTls(const std::string& host, const TlsSettings& settings)
{
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context)
        return sslError(NetError::SslProtocol, "TLS could not be set up.", Error(NetError::OpenSslDomain, 0, openSslText(ERR_get_error())));
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // A peer that drops the connection without close_notify is judged by
    // HTTP framing, which tells a whole body from a truncated one.
    SSL_CTX_set_options(m_context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (settings.validatesCertificateChain) {
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_default_verify_paths(m_context);
        if (!settings.extraTrustFile.empty() && SSL_CTX_load_verify_locations(m_context, settings.extraTrustFile.c_str(), nullptr) != 1) {
            unsigned long code = ERR_get_error();
            return sslError(NetError::SslUnknownRootCert, "The trust file " + settings.extraTrustFile + " could not be read.",
                Error(NetError::OpenSslDomain, static_cast<int>(code), openSslText(code)));
        }
    } else {
        SSL_CTX_set_verify(m_context, SSL_VERIFY_NONE, nullptr);
    }
    if (settings.clientIdentity) {
        MONTRELLE_TRY(loadIdentity(m_context, settings));
    }
    m_ssl = SSL_new(m_context);
    SSL_set_fd(m_ssl, m_fd);
    std::string peer = settings.peerName.value_or(host);
    if (!isAddressLiteral(host))
        SSL_ctrl(m_ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str()));
    if (settings.validatesCertificateChain) {
        X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
        if (isAddressLiteral(peer))
            X509_VERIFY_PARAM_set1_ip_asc(param, peer.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, peer.c_str(), 0);
    }
    SSL_set_connect_state(m_ssl);
    return {};
}

NetConnection::Result NetConnection::sslResult(int returned, const char* what)
{
    Result result;
    int reason = SSL_get_error(m_ssl, returned);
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
        int savedErrno = errno;
        ERR_clear_error();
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
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    long verify = SSL_get_verify_result(m_ssl);
    if (ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED && verify != X509_V_OK) {
        std::string text = X509_verify_cert_error_string(verify);
        result.error = sslError(codeForVerifyResult(verify), "The server's certificate was not accepted: " + text + ".",
            Error(NetError::OpenSslDomain, static_cast<int>(verify), text));
        return result;
    }
    std::string text = openSslText(code);
    const char* reasonText = ERR_reason_error_string(code);
    bool alert = reasonText && std::string(reasonText).find("alert") != std::string::npos;
    result.error = sslError(alert ? NetError::SslFatalAlert : NetError::SslProtocol, std::string(what) + ": " + (reasonText ? reasonText : text) + ".",
        Error(NetError::OpenSslDomain, static_cast<int>(code), text));
    return result;
}

NetConnection::Result NetConnection::handshake()
{
    ERR_clear_error();
    int returned = SSL_do_handshake(m_ssl);
    if (returned == 1)
        return {};
    Result result = sslResult(returned, "The TLS handshake failed");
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
        ERR_clear_error();
        size_t count = 0;
        int returned = SSL_read_ex(m_ssl, buffer, size, &count);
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
        ERR_clear_error();
        size_t count = 0;
        int returned = SSL_write_ex(m_ssl, buffer, size, &count);
        if (returned == 1) {
            result.count = count;
            return result;
        }
        return sslResult(returned, "Writing to the TLS connection failed");
    }
    for (;;) {
        ssize_t count = ::send(m_fd, buffer, size, MSG_NOSIGNAL);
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
    return m_ssl && SSL_pending(m_ssl) > 0;
}

}
