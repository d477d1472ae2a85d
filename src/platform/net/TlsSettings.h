#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace montrelle {

// A client certificate with its private key, as PEM text.
struct TlsIdentity {
    std::string certificatePem;
    std::string privateKeyPem;

    static ErrorOr<TlsIdentity> fromPemFiles(const std::string& certificatePath, const std::string& privateKeyPath);
};

// How a stream checks the server and presents itself. By default the chain
// must lead to the system trust store (plus `extraTrustFile`, for tests and
// private CAs) and the certificate must name the host.
struct TlsSettings {
    bool validatesCertificateChain = true;
    // The name the certificate must carry, when not the URL's host.
    std::optional<std::string> peerName;
    std::string extraTrustFile;
    std::optional<TlsIdentity> clientIdentity;
    // Further certificates sent after the identity's (PEM).
    std::vector<std::string> clientCertificates;

    // Tells settings apart for the sharing of kept-alive connections.
    std::string fingerprint() const;
};

}
