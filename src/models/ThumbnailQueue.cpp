#include "models/ThumbnailQueue.h"

#include <algorithm>
#include <exception>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/core/Log.h"

namespace montrelle {

ThumbnailQueue::ThumbnailQueue(size_t threadCount)
{
    threadCount = std::max<size_t>(threadCount, 1);
    for (size_t i = 0; i < threadCount; ++i)
        m_threads.emplace_back([this] { work(); });
}

ThumbnailQueue::~ThumbnailQueue()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

ThumbnailQueue& ThumbnailQueue::shared()
{
    // Never destroyed: jobs may still be running when static objects go at
    // exit, and joining them there could wait on a main thread that is gone.
    static auto* queue = new ThumbnailQueue(std::thread::hardware_concurrency());
    return *queue;
}

void ThumbnailQueue::add(Job job)
{
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_changed.notify_one();
}

void ThumbnailQueue::work()
{
    pthread_setname_np(pthread_self(), "thumbnails");
    // Below the main thread, so that with every core making thumbnails the
    // event loop still runs the moment it has something to do.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            logError(std::string("thumbnail job: ") + e.what());
        } catch (...) {
            logError("thumbnail job: unknown exception");
        }
    }
}

}
