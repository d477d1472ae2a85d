/*
 * Starts named threads whose bodies log exceptions instead of letting them escape, splits a count
 * across threads, and lowers or sizes thread use. guarded wraps every body; detach and
 * JoinedThread::start both use it and turn a failed start into an Error. JoinedThread joins its
 * thread before letting it go, unless it is dropped on that thread itself.
 */
#include "platform/core/Thread.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/core/Log.h"

namespace montrelle::Thread {

namespace {

// The body every thread of ours runs: its name, and no exception let loose.
std::function<void()> guarded(std::string name, std::function<void()> fn)
{
    return [name = std::move(name), fn = std::move(fn)] {
        // Linux thread names hold 15 characters plus the terminator and a longer one is refused,
        // so the name is cut.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        try {
            fn();
        } catch (const std::exception& e) {
            logError("Thread " + name + " stopped on an exception: " + e.what());
        } catch (...) {
            logError("Thread " + name + " stopped on an exception.");
        }
    };
}

Error notStarted(const std::string& name, const std::system_error& e)
{
    return Error("Thread", e.code().value(), "A thread for " + name + " cannot be started: " + e.what());
}

}

ErrorOr<void> detach(std::string name, std::function<void()> fn)
{
    try {
        std::thread(guarded(name, std::move(fn))).detach();
    } catch (const std::system_error& e) {
        return notStarted(name, e);
    }
    return {};
}

void inParts(size_t count, size_t parts, size_t step, const std::function<void(size_t begin, size_t end)>& fn)
{
    step = std::max<size_t>(step, 1);
    size_t steps = (count + step - 1) / step;
    // Example: count 10, step 3, parts 5 gives steps 4, so parts is cut to 4; part 0 is [0, 3) and
    // part 3 is [9, 10). A count of 0 leaves one part, and fn is called once with [0, 0).
    parts = std::clamp<size_t>(parts, 1, std::max<size_t>(steps, 1));
    auto range = [&](size_t part) {
        return std::pair { std::min(count, steps * part / parts * step), std::min(count, steps * (part + 1) / parts * step) };
    };
    std::vector<std::thread> threads;
    std::vector<size_t> here;
    for (size_t part = 1; part < parts; ++part) {
        try {
            threads.emplace_back([&fn, r = range(part)] { fn(r.first, r.second); });
        } catch (const std::system_error&) {
            // A part whose thread cannot start runs on the calling thread after part 0.
            here.push_back(part);
        }
    }
    auto first = range(0);
    fn(first.first, first.second);
    for (size_t part : here)
        fn(range(part).first, range(part).second);
    // Joined before returning, as each thread holds fn by reference.
    for (auto& thread : threads)
        thread.join();
}

void runBelowTheMainThread()
{
    // A niceness of the thread's own (Linux keeps one per thread); a thread
    // already lower stays where it is.
    auto self = id_t(syscall(SYS_gettid));
    // getpriority may rightly answer -1, so only errno tells a failure apart.
    errno = 0;
    int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0 && now < 10)
        setpriority(PRIO_PROCESS, self, 10);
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

namespace montrelle {

ErrorOr<JoinedThread> JoinedThread::start(std::string name, std::function<void()> fn)
{
    JoinedThread started;
    try {
        started.m_thread = std::thread(Thread::guarded(name, std::move(fn)));
    } catch (const std::system_error& e) {
        return Thread::notStarted(name, e);
    }
    return started;
}

JoinedThread& JoinedThread::operator=(JoinedThread&& other) noexcept
{
    if (this != &other) {
        // The thread held so far is joined or detached before the other's is taken over, since
        // assigning onto a joinable std::thread would end the process.
        release();
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

void JoinedThread::release()
{
    join();
    // Only a handle dropped on its own thread is still joinable here; a
    // joinable std::thread would end the process as it goes.
    detach();
}

void JoinedThread::join()
{
    // A thread cannot join itself (std::thread::join throws then), so a handle dropped on its own
    // thread is left for detach.
    if (m_thread.joinable() && !isCurrent())
        m_thread.join();
}

void JoinedThread::detach()
{
    if (m_thread.joinable())
        m_thread.detach();
}

}
