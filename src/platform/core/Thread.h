#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/core/Error.h"

namespace montrelle::Thread {

// Runs fn on a new thread that nobody joins, named for debuggers and `top`
// (the first 15 characters). An exception escaping fn is logged, not let
// loose. Fails only when the system has no thread to give.
ErrorOr<void> detach(std::string name, std::function<void()> fn);

// Lowers the calling thread below the main thread, for work in the
// background of what the user sees: with every core busy decoding, the
// event loop still runs the moment it has something to do.
void runBelowTheMainThread();

// The cores this process may run on (its CPU affinity, as taskset or a
// container sets it), at least one: a pool as wide as the machine's cores
// would put several threads on each core it is allowed.
unsigned usableCores();

// Runs fn over [0, count) cut into at most `parts` ranges of whole
// `step`s, each on a thread of its own but the first, which runs on the
// caller; returns once every range is done. A range whose thread cannot be
// started runs on the caller too.
void inParts(size_t count, size_t parts, size_t step, const std::function<void(size_t begin, size_t end)>& fn);

}

namespace montrelle {

// A thread that is joined when its handle goes, as std::jthread is, for
// work whose end its owner waits for: named and guarded as Thread::detach's
// threads are. Every thread of the application is started in this folder,
// so that each has a name and no exception ends the process.
class JoinedThread {
public:
    JoinedThread() = default;
    // Fails only when the system has no thread to give.
    static ErrorOr<JoinedThread> start(std::string name, std::function<void()> fn);

    JoinedThread(JoinedThread&&) noexcept = default;
    JoinedThread& operator=(JoinedThread&& other) noexcept;
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;
    ~JoinedThread() { release(); }

    // Whether there is a thread to join or leave: neither done yet.
    bool joinable() const { return m_thread.joinable(); }
    // Whether the caller runs on this thread, which cannot join itself.
    bool isCurrent() const { return m_thread.get_id() == std::this_thread::get_id(); }
    // Waits for the thread's end; nothing when there is none, or when
    // called on the thread itself (it would wait for ever).
    void join();
    // Leaves the thread to end on its own.
    void detach();

private:
    void release();

    std::thread m_thread;
};

}
