#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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

    // Runs the job on one of the threads, after those added before it. Once
    // the queue is shut down, jobs are dropped.
    void add(Job job);
    // Drops the jobs not yet started and waits for the running ones.
    void shutDown();
    size_t threadCount() const { return m_threads.size(); }

private:
    void work();

    std::mutex m_lock;
    std::mutex m_joinLock;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

}
