/*
 * Checks OperationQueue scheduling: the limit on running operations, a suspended queue, the
 * priority order of waiting operations, cancellation and dependencies. GatedOperation runs main on
 * a queue thread and blocks there until the test opens a shared Gate, recording the order it
 * started in. DetachedOperation is concurrent: start only sets a flag, and the operation holds its
 * slot until the test calls finish. Every wait is bounded, so a queue that misbehaves fails the
 * test rather than hanging it.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/OperationQueue.h"

namespace montrelle {
namespace {

// Operations that hold their slot until the test lets them go, and note the
// order they ran in.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    // A count of permits: each GatedOperation that gets past its wait takes one, so setting it to
    // N lets N operations through.
    int open = 0;
    // How many operations are inside main at this moment.
    int running = 0;
    // Names, in the order their main began.
    std::vector<std::string> started;

    bool waitFor(const std::function<bool()>& condition)
    {
        std::unique_lock guard(lock);
        // Waits at most 5 seconds and returns false if the condition still fails then, which the
        // tests turn into assertion failures.
        return changed.wait_for(guard, std::chrono::seconds(5), condition);
    }
};

class GatedOperation : public Operation {
public:
    GatedOperation(Gate& gate, std::string name)
        : m_gate(gate)
        , m_name(std::move(name))
    {
    }
    void main() override
    {
        // Every change to the gate is made under its lock, and notify_all wakes both the test and
        // any other operation waiting on the same variable.
        std::unique_lock guard(m_gate.lock);
        m_gate.started.push_back(m_name);
        ++m_gate.running;
        m_gate.changed.notify_all();
        // Bounded, so that a test that fails before it opens the gate ends
        // rather than leaving the queue waiting for this for ever.
        if (m_gate.changed.wait_for(guard, std::chrono::seconds(30), [&] { return m_gate.open > 0; }))
            --m_gate.open;
        else
            ADD_FAILURE() << m_name << " waited 30 s for its gate to open";
        // running drops even after a timeout, so a test waiting for zero running still ends.
        --m_gate.running;
        m_gate.changed.notify_all();
    }

private:
    Gate& m_gate;
    std::string m_name;
};

// Starts its work elsewhere and says when it is done, as network requests do.
class DetachedOperation : public Operation {
public:
    // Being concurrent, it keeps its slot after start returns, until markOperationFinished is
    // called.
    bool isConcurrent() const override { return true; }
    void start() override { m_started = true; }
    void finish() { markOperationFinished(); }
    // Atomic, because start runs on a queue thread while the test polls this flag.
    std::atomic<bool> m_started { false };
};

TEST(OperationQueue, ConcurrentOperationsHoldTheirSlotUntilTheyFinish)
{
    // Two slots for three operations, so the third must wait until one of the first two finishes.
    auto queue = OperationQueue::create(2);
    std::vector<std::shared_ptr<DetachedOperation>> operations;
    for (int i = 0; i < 3; ++i) {
        operations.push_back(std::make_shared<DetachedOperation>());
        queue->addOperation(operations.back());
    }
    // One deadline is shared by every polling loop in the test, so the test polls for about 5
    // seconds at most in all.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(operations[0]->m_started && operations[1]->m_started) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(queue->runningOperationCount(), 2u);
    EXPECT_FALSE(operations[2]->m_started);
    // Finishing one frees its slot, and the waiting third must take it.
    operations[0]->finish();
    while (!operations[2]->m_started && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_TRUE(operations[2]->m_started);
    operations[1]->finish();
    operations[2]->finish();
    while (queue->operationCount() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(OperationQueue, SuspendedQueueStartsNothingAndThenRunsByPriority)
{
    Gate gate;
    auto queue = OperationQueue::create(1);
    // Suspended before anything is added, so all four are waiting when priorities are compared;
    // otherwise the first one added would start at once.
    queue->setSuspended(true);
    struct Entry {
        const char* name;
        int priority;
    };
    // Added as low, normal, high, normal2 but expected to start as high, normal, normal2, low, so
    // operations of equal priority keep the order they were added in.
    for (auto [name, priority] : { Entry { "low", Operation::Low }, Entry { "normal", Operation::Normal },
             Entry { "high", Operation::High }, Entry { "normal2", Operation::Normal } }) {
        auto operation = std::make_shared<GatedOperation>(gate, name);
        operation->setQueuePriority(priority);
        queue->addOperation(operation);
    }
    EXPECT_EQ(queue->operationCount(), 4u);
    EXPECT_EQ(queue->runningOperationCount(), 0u);
    queue->setSuspended(false);
    {
        std::lock_guard guard(gate.lock);
        // Four permits let all four through in turn; with one slot, each must finish before the
        // next can start.
        gate.open = 4;
        gate.changed.notify_all();
    }
    ASSERT_TRUE(gate.waitFor([&] { return gate.started.size() == 4 && gate.running == 0; }));
    EXPECT_EQ((std::vector<std::string> { "high", "normal", "normal2", "low" }), gate.started);
}

TEST(OperationQueue, CancelAllCancelsWaitingAndRunning)
{
    Gate gate;
    auto queue = OperationQueue::create(1);
    auto running = std::make_shared<GatedOperation>(gate, "running");
    auto waiting = std::make_shared<GatedOperation>(gate, "waiting");
    queue->addOperation(running);
    queue->addOperation(waiting);
    // Waits until the first operation holds the only slot, so cancelAllOperations meets one
    // running and one waiting.
    ASSERT_TRUE(gate.waitFor([&] { return gate.running == 1; }));
    queue->cancelAllOperations();
    EXPECT_TRUE(running->isCancelled());
    // Cancelling only marks operations: the running one stays in main until its gate opens.
    EXPECT_TRUE(waiting->isCancelled());
    {
        std::lock_guard guard(gate.lock);
        // One permit is enough, because the cancelled waiting operation never enters main.
        gate.open = 1;
        gate.changed.notify_all();
    }
    ASSERT_TRUE(gate.waitFor([&] { return gate.running == 0; }));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (queue->operationCount() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(queue->operationCount(), 0u);
    EXPECT_EQ(gate.started, std::vector<std::string> { "running" }) << "a cancelled operation does not run its work";
}

TEST(OperationQueue, DependentWaitsForItsDependencyWhateverItsPriority)
{
    auto queue = OperationQueue::create(2);
    queue->setSuspended(true);
    auto first = std::make_shared<DetachedOperation>();
    auto dependent = std::make_shared<DetachedOperation>();
    auto other = std::make_shared<DetachedOperation>();
    // VeryHigh would put it first in line, so if it started before its dependency, priority would
    // have beaten the dependency.
    dependent->setQueuePriority(Operation::VeryHigh);
    dependent->addDependency(first);
    // Added before its dependency, so the order of adding cannot satisfy the dependency either.
    queue->addOperation(dependent);
    queue->addOperation(first);
    queue->addOperation(other);
    EXPECT_FALSE(dependent->isReady());
    queue->setSuspended(false);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(first->m_started && other->m_started) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    // Two slots, but the dependent one may not take the second.
    EXPECT_TRUE(first->m_started && other->m_started);
    EXPECT_FALSE(dependent->m_started);
    // Finishing other frees a slot while first is still running.
    other->finish();
    while (queue->runningOperationCount() != 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_FALSE(dependent->m_started) << "a free slot is not enough";
    first->finish();
    while (!dependent->m_started && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_TRUE(dependent->m_started);
    // Once its dependency has finished, the dependent reports ready.
    EXPECT_TRUE(dependent->isReady());
    dependent->finish();
}

}
}
