/*
 * Loads client identities from PEM files and reduces TLS settings to a hashed key for sharing
 * connections.
 */
#include "platform/net/TlsSettings.h"

#include <functional>

#include "platform/core/FileSystem.h"

namespace montrelle {

namespace {

// Certificate bundles run to a few hundred kilobytes.
constexpr size_t kMaxPemBytes = 16u << 20;

ErrorOr<std::string> readFile(const std::string& path)
{
    auto bytes = MONTRELLE_TRY(FileSystem::readFile(path, kMaxPemBytes));
    return std::string(bytes.begin(), bytes.end());
}
}

ErrorOr<TlsIdentity> TlsIdentity::fromPemFiles(const std::string& certificatePath, const std::string& privateKeyPath)
{
    auto certificate = MONTRELLE_TRY(readFile(certificatePath));
    // Either read's error ends the call.
    auto key = MONTRELLE_TRY(readFile(privateKeyPath));
    return TlsIdentity { std::move(certificate), std::move(key) };
}

std::string TlsSettings::fingerprint() const
{
    std::string text = validatesCertificateChain ? "v1" : "v0";
    // An absent peer name writes "-", and the trust file's path, not its contents, goes in.
    text += "|" + peerName.value_or("-") + "|" + extraTrustFile;
    if (clientIdentity)
        text += "|" + clientIdentity->certificatePem + clientIdentity->privateKeyPem;
    for (const auto& certificate : clientCertificates)
        text += "|" + certificate;
    // The result is the std::hash of the joined text, not the text itself, so private key PEM does
    // not appear in it.
    return std::to_string(std::hash<std::string> {}(text));
}

}
