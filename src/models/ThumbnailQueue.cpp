#include "models/ThumbnailQueue.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>

#include "platform/core/Log.h"
#include "platform/core/Thread.h"

namespace montrelle {

ThumbnailQueue::ThumbnailQueue(size_t threadCount)
{
    threadCount = std::max<size_t>(threadCount, 1);
    std::lock_guard lock(m_lock);
    for (size_t i = 0; i < threadCount; ++i) {
        auto thread = JoinedThread::start("thumbnails", [this] { work(); });
        if (thread.isError()) {
            logError(thread.error().message);
            break;
        }
        m_threads.push_back(std::move(thread.value()));
        ++m_running;
    }
}

ThumbnailQueue::~ThumbnailQueue()
{
    shutDown();
}

namespace {

std::atomic<ThumbnailQueue*> sharedQueue { nullptr };

}

ThumbnailQueue& ThumbnailQueue::shared()
{
    // Never destroyed, only shut down: a job finishing late may still post
    // its result, and the queue it came from must stay valid for that.
    static auto* queue = [] {
        auto* made = new ThumbnailQueue(Thread::usableCores());
        sharedQueue = made;
        std::atexit(shutDownShared);
        return made;
    }();
    return *queue;
}

void ThumbnailQueue::shutDownShared()
{
    if (ThumbnailQueue* queue = sharedQueue.load())
        queue->shutDown();
}

bool ThumbnailQueue::shutDownSharedWithin(std::chrono::milliseconds patience)
{
    ThumbnailQueue* queue = sharedQueue.load();
    return !queue || queue->shutDown(patience);
}

void ThumbnailQueue::add(Job job)
{
    {
        std::lock_guard lock(m_lock);
        if (m_quit)
            return;
        if (!m_threads.empty()) {
            m_jobs.push_back(std::move(job));
            job = nullptr;
        }
    }
    if (job)
        run(job);
    else
        m_changed.notify_one();
}

bool ThumbnailQueue::shutDown(std::optional<std::chrono::milliseconds> patience)
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
        dropped.swap(m_jobs);
    }
    m_changed.notify_all();
    // Jobs never wait on the main thread (they post their results), so
    // joining here can't deadlock. Joined at most once, by whichever caller
    // comes first.
    std::lock_guard join(m_joinLock);
    bool ended = true;
    if (patience) {
        std::unique_lock lock(m_lock);
        ended = m_threadEnded.wait_for(lock, *patience, [this] { return m_running == 0; });
    }
    for (auto& thread : m_threads) {
        if (!thread.joinable() || thread.isCurrent())
            continue;
        // Only the shared queue, which is never destroyed, is given a
        // patience: a thread left to end on its own still finds its queue.
        if (ended)
            thread.join();
        else
            thread.detach();
    }
    return ended;
}

void ThumbnailQueue::work()
{
    Thread::runBelowTheMainThread();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                --m_running;
                m_threadEnded.notify_all();
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        run(job);
    }
}

void ThumbnailQueue::run(const Job& job)
{
    try {
        job();
    } catch (const std::exception& e) {
        logError(std::string("thumbnail job: ") + e.what());
    } catch (...) {
        logError("thumbnail job: unknown exception");
    }
}

}
