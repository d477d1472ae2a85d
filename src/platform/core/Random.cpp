/*
 * Keeps one process-wide RandomSource behind a single mutex and implements the default source's
 * two generators. Each function in Random locks that mutex and then forwards to whatever source()
 * holds, so a draw on another thread never sees a setSource swap half done. Both statics are built
 * on first use, which C++ makes thread-safe.
 */
#include "platform/core/Random.h"

#include <cstdlib>
#include <mutex>

namespace montrelle {

namespace {

std::mutex& sourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<RandomSource>& source()
{
    static std::unique_ptr<RandomSource> current = std::make_unique<SystemRandomSource>();
    return current;
}

}

namespace Random {

void seed(uint32_t value)
{
    std::lock_guard lock(sourceMutex());
    source()->seed(value);
}

int32_t next()
{
    std::lock_guard lock(sourceMutex());
    return source()->next();
}

void seedDouble(long value)
{
    std::lock_guard lock(sourceMutex());
    source()->seedDouble(value);
}

double nextDouble()
{
    std::lock_guard lock(sourceMutex());
    return source()->nextDouble();
}

std::unique_ptr<RandomSource> setSource(std::unique_ptr<RandomSource> replacement)
{
    std::lock_guard lock(sourceMutex());
    if (!replacement)
        replacement = std::make_unique<SystemRandomSource>();
    std::swap(source(), replacement);
    return replacement;
}

}

// The TYPE_3 generator (degree 31, separation 3) that random() has used
// since 4.3BSD: seeded by a Park-Miller sequence, then run 310 times.
SystemRandomSource::SystemRandomSource()
{
    seed(1);
    seedDouble(0);
}

void SystemRandomSource::seed(uint32_t value)
{
    // A zero seed would fill the table with zeros (0 / 127773 and 0 % 127773 are both 0), and
    // next() would then answer 0 forever, so it is taken as 1.
    int32_t word = static_cast<int32_t>(value == 0 ? 1 : value);
    m_table[0] = word;
    for (int i = 1; i < 31; ++i) {
        int64_t hi = word / 127773;
        int64_t lo = word % 127773;
        int64_t next = 16807 * lo - 2836 * hi;
        if (next < 0)
            next += 2147483647;
        word = static_cast<int32_t>(next);
        m_table[i] = word;
    }
    // Front runs three slots ahead of rear; both advance together and wrap at 31, so the gap never
    // changes.
    m_front = 3;
    m_rear = 0;
    for (int i = 0; i < 310; ++i)
        next();
}

int32_t SystemRandomSource::next()
{
    // The unsigned casts make the addition wrap modulo 2^32; the whole sum goes back into the
    // table and only its top 31 bits are answered, so a result never exceeds Random::kMax.
    uint32_t sum = static_cast<uint32_t>(m_table[m_front]) + static_cast<uint32_t>(m_table[m_rear]);
    m_table[m_front] = static_cast<int32_t>(sum);
    int32_t result = static_cast<int32_t>(sum >> 1);
    if (++m_front >= 31)
        m_front = 0;
    if (++m_rear >= 31)
        m_rear = 0;
    return result;
}

void SystemRandomSource::seedDouble(long value)
{
    m_xsubi[0] = 0x330E;
    m_xsubi[1] = static_cast<unsigned short>(value & 0xFFFF);
    m_xsubi[2] = static_cast<unsigned short>((value >> 16) & 0xFFFF);
}

double SystemRandomSource::nextDouble()
{
    return erand48(m_xsubi);
}

}
