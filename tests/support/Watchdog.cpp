/*
 * Runs the work on the calling thread while a watchdog thread waits on a shared flag; past the
 * limit it marks the run late and calls rescue every 10 ms until the work sets the flag.
 */
#include "support/Watchdog.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace montrelle::test {

bool returnsWithin(std::chrono::milliseconds limit, const std::function<void()>& work, const std::function<void()>& rescue)
{
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool late = false;
    std::thread watchdog([&] {
        std::unique_lock held(lock);
        if (changed.wait_for(held, limit, [&] { return done; }))
            return;
        late = true;
        while (!done) {
            // The lock is released during rescue, so the finishing work can set done meanwhile.
            held.unlock();
            rescue();
            held.lock();
            changed.wait_for(held, std::chrono::milliseconds(10), [&] { return done; });
        }
    });
    work();
    {
        std::lock_guard held(lock);
        done = true;
    }
    changed.notify_all();
    // The watchdog captures these locals by reference, so it must end before they go.
    watchdog.join();
    return !late;
}

}
