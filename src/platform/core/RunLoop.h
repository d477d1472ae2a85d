#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace montrelle {

// One thread's event loop: file-descriptor sources, timers and tasks posted
// from any thread. Sources and timers are added, changed and removed on the
// loop's own thread; post() and stop() are safe from anywhere.
class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    using SourceId = uint64_t;
    using Task = std::function<void()>;
    using FdCallback = std::function<void(uint32_t events)>;

    // Bits of the events a file-descriptor source asks for and is told of.
    enum : uint32_t { Readable = 1,
        Writable = 2,
        HangupOrError = 4 };

    static std::shared_ptr<RunLoop> create();
    // The calling thread's loop, made on first use.
    static RunLoop& current();
    static std::shared_ptr<RunLoop> currentShared();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    SourceId addFd(int fd, uint32_t events, FdCallback callback);
    void setFdEvents(SourceId id, uint32_t events);

    // The first firing comes one interval from now; a repeating timer keeps
    // its cadence (a late firing does not shift the ones after it, and
    // firings missed while the loop was busy are skipped, not bunched).
    SourceId addTimer(std::chrono::nanoseconds interval, bool repeats, Task callback);

    // Removes a file-descriptor source or invalidates a timer. Safe inside
    // the source's own callback; a removed source is never called again.
    void removeSource(SourceId id);

    void post(Task task);

    // Runs until stop(). A stop() that comes while the loop is not running
    // ends the next run() at once, so a stop is never lost to a race.
    void run();
    // Waits at most `timeout` for something to happen, handles everything
    // ready, and answers whether anything was handled.
    bool runOnce(std::chrono::milliseconds timeout);
    void stop();

    bool isCurrent() const { return m_thread.load() == std::this_thread::get_id(); }

private:
    RunLoop();

    struct Source {
        int fd = -1;
        FdCallback fdCallback;
        std::chrono::steady_clock::time_point due {};
        std::chrono::nanoseconds interval {};
        bool repeats = false;
        Task timerCallback;
    };
    using TimePoint = std::chrono::steady_clock::time_point;

    bool waitAndDispatch(int timeoutMs);
    int msUntilNextTimer(int cap) const;
    bool fireDueTimers();
    bool runPostedTasks();

    int m_epoll = -1;
    int m_wake = -1;
    SourceId m_nextId = 1;
    std::unordered_map<SourceId, std::shared_ptr<Source>> m_sources;
    std::multimap<TimePoint, SourceId> m_timers;
    std::atomic<std::thread::id> m_thread;

    std::mutex m_postLock;
    std::deque<Task> m_posted;
    std::atomic<bool> m_stopRequested { false };
};

}
