/*
 * Current time as fractional Unix seconds, from a replaceable source guarded by one mutex, else
 * the system clock.
 */
#include "platform/core/Clock.h"

#include <chrono>
#include <mutex>

namespace montrelle::Clock {

namespace {

std::mutex& clockMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<double()>& clockSource()
{
    static std::function<double()> source;
    return source;
}

}

double now()
{
    {
        std::lock_guard lock(clockMutex());
        // The source runs with the lock held, so it must not call now or setSource itself.
        if (clockSource())
            return clockSource()();
    }
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

void setSource(std::function<double()> source)
{
    std::lock_guard lock(clockMutex());
    clockSource() = std::move(source);
}

}
