#include "platform/core/Thread.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include "platform/core/Log.h"

namespace montrelle::Thread {

ErrorOr<void> detach(std::string name, std::function<void()> fn)
{
    try {
        std::thread thread([name, fn = std::move(fn)] {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            try {
                fn();
            } catch (const std::exception& e) {
                logError("Thread " + name + " stopped on an exception: " + e.what());
            } catch (...) {
                logError("Thread " + name + " stopped on an exception.");
            }
        });
        thread.detach();
    } catch (const std::system_error& e) {
        return Error("Thread", e.code().value(), "A thread for " + name + " cannot be started: " + e.what());
    }
    return {};
}

unsigned usableCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int count = CPU_COUNT(&allowed);
        if (count > 0)
            return unsigned(count);
    }
    // More cores than a cpu_set_t holds, or none said: the machine's.
    return std::max(1u, std::thread::hardware_concurrency());
}

}
