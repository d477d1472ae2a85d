/*
 * Operations wait in a deque ordered by priority until the one worker thread, started by create(),
 * moves a ready one into the running list and calls its start(), while fewer than the width are
 * running. start() runs on that worker, so the worker picks nothing else until it returns; a
 * concurrent operation returns early and later calls markOperationFinished(), which reaches the
 * queue through a weak pointer and takes the operation out of the running list. Each change that
 * may let an operation start notifies m_changed, which wakes the worker to search again.
 */
#include "platform/core/OperationQueue.h"

#include <algorithm>

namespace montrelle {

void Operation::start()
{
    m_executing.store(true);
    // A cancelled operation skips main() but is still marked finished, so the queue lets it go.
    if (!isCancelled())
        main();
    m_executing.store(false);
    markOperationFinished();
}

void Operation::markOperationFinished()
{
    // exchange lets only the first call report to the queue; later calls return at once.
    if (m_finished.exchange(true))
        return;
    // The queue is taken under the operation's lock and called outside it, since operationFinished
    // takes the queue's own lock; an expired queue is simply not told.
    std::shared_ptr<OperationQueue> queue;
    {
        std::lock_guard lock(m_queueLock);
        queue = m_queue.lock();
    }
    if (queue)
        queue->operationFinished(this);
}

void Operation::addDependency(std::shared_ptr<Operation> operation)
{
    // A null operation or the operation itself is ignored.
    if (!operation || operation.get() == this)
        return;
    {
        std::lock_guard lock(m_queueLock);
        m_dependencies.push_back(std::move(operation));
    }
    std::shared_ptr<OperationQueue> queue;
    {
        std::lock_guard lock(m_queueLock);
        queue = m_queue.lock();
    }
    if (queue)
        queue->m_changed.notify_all();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies()
{
    std::lock_guard lock(m_queueLock);
    return m_dependencies;
}

bool Operation::isReady()
{
    std::lock_guard lock(m_queueLock);
    // True when there are no dependencies; otherwise every dependency's finished flag must be set.
    return std::all_of(m_dependencies.begin(), m_dependencies.end(), [](const auto& dependency) { return dependency->isFinished(); });
}

std::shared_ptr<OperationQueue> OperationQueue::create(size_t maxConcurrentOperationCount)
{
    // The private constructor makes every queue owned by a shared_ptr, which weak_from_this in
    // addOperation needs.
    auto queue = std::shared_ptr<OperationQueue>(new OperationQueue(maxConcurrentOperationCount));
    // The worker holds a raw pointer, so it does not keep the queue alive; the destructor stops it
    // through m_quit.
    queue->m_worker = std::thread([raw = queue.get()] { raw->work(); });
    return queue;
}

// A count of 0 becomes 1, so the worker can always start something.
OperationQueue::OperationQueue(size_t maxConcurrentOperationCount)
    : m_width(std::max<size_t>(1, maxConcurrentOperationCount))
{
}

OperationQueue::~OperationQueue()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable()) {
        // When the last reference goes on the worker thread itself, joining it from there would
        // fail, so it is detached instead.
        if (m_worker.get_id() == std::this_thread::get_id())
            m_worker.detach();
        else
            m_worker.join();
    }
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation)
        return;
    {
        std::lock_guard opLock(operation->m_queueLock);
        // A weak pointer lets the operation reach the queue when it finishes without keeping it
        // alive.
        operation->m_queue = weak_from_this();
    }
    {
        std::lock_guard lock(m_lock);
        // Stable: among equal priorities the earlier stays first.
        auto at = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const auto& waiting) {
            // With waiting priorities 8, 0, 0, -4, a new operation of priority 0 stops at -4 and
            // goes after both zeros.
            return waiting->queuePriority() < operation->queuePriority();
        });
        m_waiting.insert(at, std::move(operation));
    }
    m_changed.notify_all();
}

void OperationQueue::setMaxConcurrentOperationCount(size_t count)
{
    {
        std::lock_guard lock(m_lock);
        m_width = std::max<size_t>(1, count);
    }
    m_changed.notify_all();
}

size_t OperationQueue::maxConcurrentOperationCount()
{
    std::lock_guard lock(m_lock);
    return m_width;
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(m_lock);
        m_suspended = suspended;
    }
    m_changed.notify_all();
}

bool OperationQueue::isSuspended()
{
    std::lock_guard lock(m_lock);
    return m_suspended;
}

void OperationQueue::cancelAllOperations()
{
    // Runs on a snapshot taken under the lock, so cancel() is called without the queue's lock
    // held.
    for (auto& operation : operations())
        operation->cancel();
}

size_t OperationQueue::operationCount()
{
    std::lock_guard lock(m_lock);
    return m_waiting.size() + m_running.size();
}

size_t OperationQueue::runningOperationCount()
{
    std::lock_guard lock(m_lock);
    return m_running.size();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations()
{
    std::lock_guard lock(m_lock);
    std::vector<std::shared_ptr<Operation>> all(m_running.begin(), m_running.end());
    all.insert(all.end(), m_waiting.begin(), m_waiting.end());
    return all;
}

void OperationQueue::operationFinished(Operation* operation)
{
    std::shared_ptr<Operation> keep;
    {
        std::lock_guard lock(m_lock);
        auto it = std::find_if(m_running.begin(), m_running.end(), [&](const auto& running) { return running.get() == operation; });
        // An operation not in the running list was already taken out, so a second report does
        // nothing.
        if (it == m_running.end())
            return;
        keep = std::move(*it);
        m_running.erase(it);
    }
    m_changed.notify_all();
    // `keep` may hold the last reference: let it go outside the lock.
}

void OperationQueue::work()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        auto ready = m_waiting.end();
        m_changed.wait(lock, [&] {
            // Quitting ends the wait at once; suspended or full, nothing is searched. Otherwise
            // `ready` is set to the first ready operation in priority order, which may lie behind
            // a higher one still waiting on its dependencies.
            if (m_quit)
                return true;
            if (m_suspended || m_running.size() >= m_width)
                return false;
            ready = std::find_if(m_waiting.begin(), m_waiting.end(), [](const auto& waiting) { return waiting->isReady(); });
            return ready != m_waiting.end();
        });
        if (m_quit)
            return;
        auto operation = std::move(*ready);
        m_waiting.erase(ready);
        m_running.push_back(operation);
        lock.unlock();
        // An operation already marked finished while it waited is not started again, only taken
        // out of the running list.
        if (operation->isFinished())
            operationFinished(operation.get());
        else
            operation->start();
        // Dropped before the lock is taken again, so a last reference is not destroyed under it.
        operation.reset();
        lock.lock();
    }
}

}
