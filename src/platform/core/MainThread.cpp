#include "platform/core/MainThread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/core/Assert.h"

namespace montrelle::MainThread {

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> queue;
    Dispatcher dispatcher;
    Dispatcher slices;
    std::thread::id mainId = std::this_thread::get_id();
};

State& state()
{
    // Never destroyed: a detached worker may still post while the process
    // runs its exit-time destructors.
    static State& s = *new State;
    return s;
}

}

void post(Task task)
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (s.dispatcher) {
        Dispatcher dispatcher = s.dispatcher;
        lock.unlock();
        dispatcher(std::move(task));
        return;
    }
    s.queue.push_back(std::move(task));
    // Notified under the lock, so that a waiter that returns and moves on
    // can't see the condition variable still in use by this thread.
    s.wake.notify_all();
}

void postSlice(Task task)
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (s.dispatcher && s.slices) {
        Dispatcher slices = s.slices;
        lock.unlock();
        slices(std::move(task));
        return;
    }
    lock.unlock();
    post(std::move(task));
}

bool isMainThread()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.mainId == std::this_thread::get_id();
}

void markCurrentThreadAsMain()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.mainId = std::this_thread::get_id();
}

void setDispatcher(Dispatcher dispatcher, Dispatcher slices)
{
    State& s = state();
    std::deque<Task> waiting;
    {
        std::lock_guard lock(s.mutex);
        s.dispatcher = std::move(dispatcher);
        s.slices = std::move(slices);
        if (s.dispatcher)
            waiting.swap(s.queue);
    }
    // Tasks queued before the event loop existed keep their order.
    for (Task& task : waiting)
        post(std::move(task));
}

size_t pump()
{
    MONTRELLE_ASSERT(isMainThread(), "pump() off the main thread");
    State& s = state();
    size_t ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(s.mutex);
            if (s.queue.empty())
                return ran;
            task = std::move(s.queue.front());
            s.queue.pop_front();
        }
        task();
        ++ran;
    }
}

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    State& s = state();
    for (;;) {
        pump();
        if (condition())
            return true;
        std::unique_lock lock(s.mutex);
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        // A short wait bounds the delay for conditions that no task signals.
        s.wake.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)),
            [&] { return !s.queue.empty(); });
    }
}

}
