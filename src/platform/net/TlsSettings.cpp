#include "platform/net/TlsSettings.h"

#include <functional>

#include "platform/core/FileSystem.h"

namespace montrelle {

namespace {

// Certificate bundles run to a few hundred kilobytes.
constexpr size_t kMaxPemBytes = 16u << 20;

ErrorOr<std::string> readFile(const std::string& path)
{
    auto bytes = FileSystem::readFile(path, kMaxPemBytes);
    if (bytes.isError())
        return bytes.error();
    return std::string(bytes->begin(), bytes->end());
}
}

ErrorOr<TlsIdentity> TlsIdentity::fromPemFiles(const std::string& certificatePath, const std::string& privateKeyPath)
{
    auto certificate = readFile(certificatePath);
    if (certificate.isError())
        return certificate.error();
    auto key = readFile(privateKeyPath);
    if (key.isError())
        return key.error();
    return TlsIdentity { certificate.releaseValue(), key.releaseValue() };
}

std::string TlsSettings::fingerprint() const
{
    std::string text = validatesCertificateChain ? "v1" : "v0";
    text += "|" + peerName.value_or("-") + "|" + extraTrustFile;
    if (clientIdentity)
        text += "|" + clientIdentity->certificatePem + clientIdentity->privateKeyPem;
    for (const auto& certificate : clientCertificates)
        text += "|" + certificate;
    return std::to_string(std::hash<std::string> {}(text));
}

}
