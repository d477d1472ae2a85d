#include "platform/core/Digest.h"

#include "platform/core/Assert.h"
#include "platform/core/CryptoLibrary.h"

namespace montrelle::Digest {

namespace {

// A digest has no error to hand back: its callers (the download cache's
// file names, NTLM, request signatures) take it as always made. Without
// libcrypto the program stops, saying so, rather than make one up.
template <size_t N>
std::array<uint8_t, N> digest(const EVP_MD* type, std::span<const uint8_t> data)
{
    std::array<uint8_t, N> out {};
    unsigned length = 0;
    int done = CryptoLibrary::required().EVP_Digest(data.data(), data.size(), out.data(), &length, type, nullptr);
    MONTRELLE_ASSERT(done == 1 && length == N, "OpenSSL digest failed");
    return out;
}

template <size_t N>
std::array<uint8_t, N> hmac(const EVP_MD* type, std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    std::array<uint8_t, N> out {};
    unsigned length = 0;
    // OpenSSL reads a null key as "no key"; an empty key is still a key.
    static const uint8_t noKey = 0;
    const uint8_t* keyBytes = key.empty() ? &noKey : key.data();
    auto* done = CryptoLibrary::required().HMAC(type, keyBytes, int(key.size()), data.data(), data.size(), out.data(), &length);
    MONTRELLE_ASSERT(done && length == N, "OpenSSL HMAC failed");
    return out;
}

}

MD5 md5(std::span<const uint8_t> data)
{
    return digest<16>(CryptoLibrary::required().EVP_md5(), data);
}

SHA1 sha1(std::span<const uint8_t> data)
{
    return digest<20>(CryptoLibrary::required().EVP_sha1(), data);
}

SHA256 sha256(std::span<const uint8_t> data)
{
    return digest<32>(CryptoLibrary::required().EVP_sha256(), data);
}

MD5 hmacMD5(std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    return hmac<16>(CryptoLibrary::required().EVP_md5(), key, data);
}

SHA1 hmacSHA1(std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    return hmac<20>(CryptoLibrary::required().EVP_sha1(), key, data);
}

SHA256 hmacSHA256(std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    return hmac<32>(CryptoLibrary::required().EVP_sha256(), key, data);
}

std::string hexString(std::span<const uint8_t> bytes, bool upperCase)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}
