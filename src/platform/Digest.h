#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace montrelle::Digest {

// The MD5 digest of bytes. Not for security: it names things after their
// content where stored files already use it.
std::array<uint8_t, 16> md5(std::string_view bytes);

// Each byte as two upper-case hexadecimal digits.
std::string upperHex(const std::array<uint8_t, 16>& digest);

}
