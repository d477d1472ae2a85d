#pragma once

#include <string>

#include "platform/core/Error.h"

namespace montrelle::NetError {

// Error domains of the network transport. A stream error carries the error
// of the layer that failed as its underlying error, so a caller can both
// match the condition and show the system's own words; failed system calls
// give errors in PosixErrorDomain (platform/core/SystemError.h).
inline constexpr const char* NameResolutionDomain = "NameResolution"; // code: EAI_* of getaddrinfo
// TLS failures, in the range -9800 to -9818 that request code treats as
// certificate and handshake problems; the OpenSSL error lies under them.
inline constexpr const char* SslDomain = "SSL";
inline constexpr const char* OpenSslDomain = "OpenSSL"; // code: verify result or ERR_get_error
inline constexpr const char* StreamDomain = "HttpStream";

enum SslCode {
    SslProtocol = -9800,
    SslNegotiation = -9801,
    SslFatalAlert = -9802,
    SslClosedAbort = -9806,
    SslCertChainInvalid = -9807,
    SslBadCertificate = -9808,
    SslUnknownRootCert = -9812,
    SslNoRootCert = -9813,
    SslCertExpired = -9814,
    SslCertNotYetValid = -9815,
    SslHostNameMismatch = -9816,
};

enum StreamCode {
    // The request could not be put on the wire (no host, a scheme the
    // transport does not speak, a proxy it does not know).
    InvalidRequest = -1000,
    // The peer closed or reset the connection before any byte of the
    // response: what a kept-alive connection that the server dropped shows.
    ConnectionLost = -1005,
    // The response broke HTTP/1.1 framing (bad status line, header, length
    // or chunk).
    MalformedResponse = -1011,
    // The connection ended inside the body or before the header was whole.
    TruncatedResponse = -1017,
    // The proxy refused the tunnel or spoke a protocol we do not expect.
    ProxyFailure = -1020,
    // Reading or writing the request body failed.
    BodyStreamFailure = -1021,
};

Error stream(StreamCode code, const std::string& message, const Error* underlying = nullptr);
bool isSslError(const Error& error);

}
