#pragma once

#include <cstdint>
#include <vector>

namespace montrelle::test {

// Fields in the byte order of the EXIF blocks written by hand, TIFF's "II".
inline void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, uint16_t(v));
    put16(out, uint16_t(v >> 16));
}

}
