/*
 * Shares one byte budget across the process under a single mutex. A Turn waits on the condition
 * variable until its clamped share fits, adds it, and gives it back when destroyed, waking the
 * waiters. stopAll sets a flag and wakes everyone, so waiting turns return without being granted.
 */
#include "platform/graphics/DecodeMemory.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace montrelle {

namespace {

struct Shared {
    std::mutex mutex;
    std::condition_variable freed;
    int64_t inFlight = 0;
    // Atomic because stopped() reads it without the lock.
    std::atomic<bool> stopped { false };
};

// Never destroyed: a detached decoding thread may give its turn back while
// the process's statics are going.
Shared& shared()
{
    static auto* instance = new Shared;
    return *instance;
}

}

DecodeMemory::Turn::Turn(int64_t bytes)
{
    Shared& s = shared();
    // A request above the ceiling is cut to it, so it can still run once nothing else is in
    // flight: 500,000,000 becomes 400,000,000 and waits for 0 in flight.
    int64_t wanted = std::clamp<int64_t>(bytes, 0, kCeilingBytes);
    std::unique_lock lock(s.mutex);
    s.freed.wait(lock, [&] { return s.stopped || s.inFlight + wanted <= kCeilingBytes; });
    // m_bytes stays -1, so granted() is false and the destructor gives nothing back.
    if (s.stopped)
        return;
    s.inFlight += wanted;
    m_bytes = wanted;
}

DecodeMemory::Turn::~Turn()
{
    if (m_bytes < 0)
        return;
    Shared& s = shared();
    {
        std::lock_guard lock(s.mutex);
        s.inFlight -= m_bytes;
    }
    // All are woken, since several smaller waiting turns may now fit together.
    s.freed.notify_all();
}

void DecodeMemory::stopAll()
{
    Shared& s = shared();
    {
        std::lock_guard lock(s.mutex);
        // Setting it under the mutex keeps a waiter from missing the wake between testing its
        // predicate and sleeping.
        s.stopped = true;
    }
    s.freed.notify_all();
}

bool DecodeMemory::stopped() { return shared().stopped.load(std::memory_order_relaxed); }

int64_t DecodeMemory::inFlight()
{
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    return s.inFlight;
}

}
