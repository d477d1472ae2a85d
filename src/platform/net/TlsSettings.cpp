#include "platform/net/TlsSettings.h"

#include <fstream>
#include <functional>
#include <sstream>

#include "platform/core/SystemError.h"

namespace montrelle {

namespace {

ErrorOr<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return systemError(errno ? errno : ENOENT, "Cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
