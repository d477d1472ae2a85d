#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/Thread.h"

namespace montrelle {

// The threads that make thumbnails: one per core, shared by every folder
// and strip, so that a folder of two hundred photos keeps each core busy
// without starting two hundred threads that fight over them.
class ThumbnailQueue {
public:
    using Job = std::function<void()>;

    explicit ThumbnailQueue(size_t threadCount);
    ~ThumbnailQueue();

    ThumbnailQueue(const ThumbnailQueue&) = delete;
    ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

    // The process-wide queue, as wide as the cores the process may use.
    static ThumbnailQueue& shared();
    // Stops the process-wide queue if it was ever started. Called before the
    // application object goes, and at exit: a job still decoding while
    // static objects are destroyed reads freed image-format tables.
    static void shutDownShared();
    // The same, waiting for the jobs running at most `patience`: false when
    // some still run, their threads then left to end on their own (the
    // process is ending, and a job that cannot be stopped must not keep it
    // alive).
    static bool shutDownSharedWithin(std::chrono::milliseconds patience);

    // Runs the job on one of the threads, after those added before it; on
    // the caller when the system gave the queue no thread at all. Once the
    // queue is shut down, jobs are dropped.
    void add(Job job);
    // Drops the jobs not yet started and waits for the running ones, for
    // at most `patience` when given; false when some still run then.
    bool shutDown(std::optional<std::chrono::milliseconds> patience = std::nullopt);
    size_t threadCount() const { return m_threads.size(); }

private:
    void work();
    static void run(const Job& job);

    std::mutex m_lock;
    std::mutex m_joinLock;
    std::condition_variable m_changed;
    std::condition_variable m_threadEnded;
    // Threads still in work().
    size_t m_running = 0;
    std::deque<Job> m_jobs;
    bool m_quit = false;
    std::vector<JoinedThread> m_threads;
};

}
