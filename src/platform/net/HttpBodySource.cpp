/*
 * Serves an in-memory body in successive slices; once the offset reaches the end, every read
 * returns 0.
 */
#include "platform/net/HttpBodySource.h"

#include <algorithm>
#include <cstring>

namespace montrelle {

ssize_t HttpDataBodySource::read(uint8_t* buffer, size_t size)
{
    size_t count = std::min(size, m_data.size() - m_offset);
    std::memcpy(buffer, m_data.data() + m_offset, count);
    m_offset += count;
    return static_cast<ssize_t>(count);
}

}
