#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace montrelle::Digest {

using MD5 = std::array<uint8_t, 16>;
using SHA1 = std::array<uint8_t, 20>;
using SHA256 = std::array<uint8_t, 32>;

MD5 md5(std::span<const uint8_t> data);
SHA1 sha1(std::span<const uint8_t> data);
SHA256 sha256(std::span<const uint8_t> data);
MD5 hmacMD5(std::span<const uint8_t> key, std::span<const uint8_t> data);
SHA1 hmacSHA1(std::span<const uint8_t> key, std::span<const uint8_t> data);
SHA256 hmacSHA256(std::span<const uint8_t> key, std::span<const uint8_t> data);

// Two hexadecimal digits per byte, upper case as the download cache names
// its files, or lower case.
std::string hexString(std::span<const uint8_t> bytes, bool upperCase = true);

inline std::span<const uint8_t> bytesOf(std::string_view text)
{
    return { reinterpret_cast<const uint8_t*>(text.data()), text.size() };
}

}
