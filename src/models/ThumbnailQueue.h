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

    // The process-wide queue, as wide as the machine has cores.
    static ThumbnailQueue& shared();

    // Runs the job on one of the threads, after those added before it.
    void add(Job job);
    size_t threadCount() const { return m_threads.size(); }

private:
    void work();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

}
