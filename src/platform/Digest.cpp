/*
 * Computes MD5 with OpenSSL's one-shot EVP_Digest and turns a digest into upper-case hexadecimal
 * text.
 */
#include "platform/Digest.h"

#include <openssl/evp.h>

#include "platform/Assert.h"

namespace montrelle::Digest {

std::array<uint8_t, 16> md5(std::string_view bytes)
{
    std::array<uint8_t, 16> digest {};
    unsigned int length = 0;
    int ok = EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    // The call must succeed and report exactly 16 bytes; otherwise the assertion fires.
    MONTRELLE_ASSERT(ok == 1 && length == digest.size(), "MD5 is available in every OpenSSL build we link");
    return digest;
}

std::string upperHex(const std::array<uint8_t, 16>& digest)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(digest.size() * 2);
    for (uint8_t byte : digest) {
        // The high nibble comes first, so the byte 0x3A becomes "3A", and 16 bytes give 32
        // characters.
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

}
