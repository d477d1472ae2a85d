#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace montrelle {

class OperationQueue;

// One piece of work an OperationQueue runs. A plain operation does its work
// in main() on the queue's thread; a concurrent one (isConcurrent) only
// starts its work in start() and calls markOperationFinished() when it ends,
// from whatever thread it ends on.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    enum QueuePriority { VeryLow = -8,
        Low = -4,
        Normal = 0,
        High = 4,
        VeryHigh = 8 };

    virtual ~Operation() = default;

    virtual void start();
    virtual void main() { }
    virtual bool isConcurrent() const { return false; }
    virtual bool isExecuting() const { return m_executing.load(); }
    virtual bool isFinished() const { return m_finished.load(); }
    virtual bool isCancelled() const { return m_cancelled.load(); }
    virtual void cancel() { m_cancelled.store(true); }

    int queuePriority() const { return m_priority.load(); }
    void setQueuePriority(int priority) { m_priority.store(priority); }

    // The operation waits in its queue until every operation it depends on
    // has finished, whatever their priorities. Both must be in the same
    // queue for the wait to end as soon as the other finishes.
    void addDependency(std::shared_ptr<Operation> operation);
    std::vector<std::shared_ptr<Operation>> dependencies();
    bool isReady();

protected:
    // Tells the queue the operation is over; only the first call counts.
    void markOperationFinished();

private:
    friend class OperationQueue;
    std::atomic<bool> m_executing { false };
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_cancelled { false };
    std::atomic<int> m_priority { Normal };
    std::mutex m_queueLock;
    std::weak_ptr<OperationQueue> m_queue;
    std::vector<std::shared_ptr<Operation>> m_dependencies;
};

// Runs at most `maxConcurrentOperationCount` operations at once, the waiting
// ones that are ready by priority and then in the order they came. Starting happens on the
// queue's own thread, so adding never blocks the caller.
class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    static std::shared_ptr<OperationQueue> create(size_t maxConcurrentOperationCount = 1);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::shared_ptr<Operation> operation);
    void setMaxConcurrentOperationCount(size_t count);
    size_t maxConcurrentOperationCount();
    void setSuspended(bool suspended);
    bool isSuspended();
    // Cancels every operation waiting or running; they leave the queue as
    // they finish (a cancelled waiting one is still started, so it can end).
    void cancelAllOperations();
    // Waiting and running.
    size_t operationCount();
    size_t runningOperationCount();
    std::vector<std::shared_ptr<Operation>> operations();

private:
    explicit OperationQueue(size_t maxConcurrentOperationCount);
    friend class Operation;
    void operationFinished(Operation* operation);
    void work();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Operation>> m_waiting;
    std::vector<std::shared_ptr<Operation>> m_running;
    size_t m_width;
    bool m_suspended = false;
    bool m_quit = false;
    std::thread m_worker;
};

}
