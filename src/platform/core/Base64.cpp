#include "platform/core/Base64.h"

#include "platform/core/CryptoLibrary.h"

namespace montrelle::Base64 {

std::string encode(std::span<const uint8_t> bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty())
        return text;
    // Neither direction has a way to say that libcrypto is missing (a
    // decode's "none" means text that is not Base64): without it the
    // program stops, saying so.
    int written = CryptoLibrary::required().EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), int(bytes.size()));
    text.resize(size_t(written));
    return text;
}

std::optional<std::vector<uint8_t>> decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    // OpenSSL skips white space and counts padding as zero bytes; neither is
    // what a strict reader wants.
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    for (size_t i = 0; i + padding < text.size(); ++i) {
        char c = text[i];
        bool inAlphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!inAlphabet)
            return std::nullopt;
    }
    std::vector<uint8_t> bytes(text.size() / 4 * 3);
    if (text.empty())
        return bytes;
    int written = CryptoLibrary::required().EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (written < 0)
        return std::nullopt;
    bytes.resize(size_t(written) - padding);
    return bytes;
}

}
