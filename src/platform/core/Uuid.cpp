#include "platform/core/Uuid.h"

#include <array>
#include <cstdint>

#include "platform/core/Assert.h"
#include "platform/core/CryptoLibrary.h"
#include "platform/core/Digest.h"

namespace montrelle::Uuid {

std::string createString()
{
    std::array<uint8_t, 16> bytes {};
    // A UUID is always made (temporary files are named with them): without
    // libcrypto the program stops, saying so.
    MONTRELLE_ASSERT(CryptoLibrary::required().RAND_bytes(bytes.data(), int(bytes.size())) == 1, "no random bytes for a UUID");
    bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);
    std::string hex = Digest::hexString(bytes);
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' + hex.substr(20);
}

}
