#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/net/NetworkThread.h"
#include "platform/core/RunLoop.h"
#include "support/Watchdog.h"

using namespace montrelle;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Runs the loop until the condition holds or two seconds pass.
bool runUntil(RunLoop& loop, const std::function<bool()>& condition)
{
    auto deadline = SteadyClock::now() + 2s;
    while (!condition()) {
        if (SteadyClock::now() > deadline)
            return false;
        loop.runOnce(20ms);
    }
    return true;
}

// Runs the loop until it stops, as run() does; one still running after the
// limit (a stop or a task lost) is stopped from another thread instead of
// holding the test for ever, and the answer is false.
bool runWithin(RunLoop& loop, std::chrono::milliseconds limit)
{
    return montrelle::test::returnsWithin(limit, [&] { loop.run(); }, [&] { loop.stop(); });
}

struct Pipe {
    int fds[2];
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    void put(char c) { ASSERT_EQ(write(fds[1], &c, 1), 1); }
};

}

TEST(RunLoopTimers, RepeatingTimerKeepsItsCadenceAndSkipsMissedFirings)
{
    auto loop = RunLoop::create();
    std::vector<SteadyClock::time_point> firings;
    auto start = SteadyClock::now();
    const auto interval = 20ms;
    RunLoop::SourceId timer = loop->addTimer(interval, true, [&] {
        firings.push_back(SteadyClock::now());
        // One slow handler takes more than two intervals: the firings it
        // covered are dropped rather than delivered back to back.
        if (firings.size() == 2)
            std::this_thread::sleep_for(interval * 2 + interval / 2);
        if (firings.size() == 5)
            loop->removeSource(timer);
    });
    ASSERT_TRUE(runUntil(*loop, [&] { return firings.size() == 5; }));
    loop->runOnce(3 * interval);
    ASSERT_EQ(firings.size(), 5u);
    // Firing k is never early for its slot on the start + k*interval grid.
    EXPECT_GE(firings[0] - start, interval);
    EXPECT_GE(firings[1] - start, 2 * interval);
    // The slot the slow handler overran fires once, late; the slot after it
    // that also passed is skipped, so firing 4 waits for slot 5 and firing 5
    // for slot 6 instead of coming back to back.
    EXPECT_GE(firings[2] - start, 3 * interval);
    EXPECT_GE(firings[3] - start, 5 * interval);
    EXPECT_GE(firings[4] - start, 6 * interval);
}

TEST(RunLoopTimers, OneShotFiresOnceAndAnInvalidatedTimerNever)
{
    auto loop = RunLoop::create();
    int oneShot = 0, invalidated = 0;
    loop->addTimer(5ms, false, [&] { ++oneShot; });
    auto doomed = loop->addTimer(5ms, true, [&] { ++invalidated; });
    loop->removeSource(doomed);
    ASSERT_TRUE(runUntil(*loop, [&] { return oneShot == 1; }));
    loop->runOnce(30ms);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(invalidated, 0);
}

TEST(RunLoopSources, SourceRemovingItselfKeepsItsCallbackAliveUntilItReturns)
{
    auto loop = RunLoop::create();
    Pipe p;
    p.put('x');
    auto alive = std::make_shared<int>(7);
    std::weak_ptr<int> watch = alive;
    int calls = 0;
    int seenInside = 0;
    RunLoop::SourceId id = 0;
    id = loop->addFd(p.fds[0], RunLoop::Readable, [&, alive = std::move(alive)](uint32_t events) {
        EXPECT_TRUE(events & RunLoop::Readable);
        ++calls;
        loop->removeSource(id);
        // The capture must still be there after removing ourselves.
        seenInside = *alive;
    });
    ASSERT_TRUE(runUntil(*loop, [&] { return calls == 1; }));
    EXPECT_EQ(seenInside, 7);
    EXPECT_TRUE(watch.expired());
    // Still readable, but removed: never called again.
    loop->runOnce(20ms);
    EXPECT_EQ(calls, 1);
}

TEST(RunLoopSources, SourceRemovedByAnotherCallbackOfTheSameRoundIsNotCalled)
{
    auto loop = RunLoop::create();
    Pipe a, b;
    a.put('a');
    b.put('b');
    int calls = 0;
    RunLoop::SourceId ids[2] {};
    auto callback = [&](uint32_t) {
        ++calls;
        loop->removeSource(ids[0]);
        loop->removeSource(ids[1]);
    };
    ids[0] = loop->addFd(a.fds[0], RunLoop::Readable, callback);
    ids[1] = loop->addFd(b.fds[0], RunLoop::Readable, callback);
    ASSERT_TRUE(runUntil(*loop, [&] { return calls >= 1; }));
    loop->runOnce(20ms);
    EXPECT_EQ(calls, 1);
}

TEST(RunLoopSources, WritableInterestCanBeSwitchedOnAndOff)
{
    auto loop = RunLoop::create();
    Pipe p;
    int writable = 0;
    auto id = loop->addFd(p.fds[1], 0, [&](uint32_t events) {
        if (events & RunLoop::Writable)
            ++writable;
    });
    loop->runOnce(10ms);
    EXPECT_EQ(writable, 0);
    loop->setFdEvents(id, RunLoop::Writable);
    ASSERT_TRUE(runUntil(*loop, [&] { return writable > 0; }));
    loop->setFdEvents(id, 0);
    int seen = writable;
    loop->runOnce(10ms);
    EXPECT_EQ(writable, seen);
    loop->removeSource(id);
}

TEST(RunLoopTasks, TasksPostedFromFourThreadsRunInTheOrderEachThreadPostedThem)
{
    auto loop = RunLoop::create();
    constexpr int threads = 4, perThread = 2000;
    std::vector<std::vector<int>> seen(threads);
    int total = 0;
    std::atomic<bool> go { false };
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            while (!go.load()) {
            }
            for (int i = 0; i < perThread; ++i) {
                loop->post([&, t, i] {
                    seen[t].push_back(i);
                    if (++total == threads * perThread)
                        loop->stop();
                });
            }
        });
    }
    go.store(true);
    EXPECT_TRUE(runWithin(*loop, 60s)) << "the loop was still running after 60 s, " << total << " tasks run";
    for (auto& poster : posters)
        poster.join();
    ASSERT_EQ(total, threads * perThread);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(perThread));
        for (int i = 0; i < perThread; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(RunLoopTasks, StopBeforeRunIsNotLostAndRunOnceHonoursItsTimeout)
{
    auto loop = RunLoop::create();
    std::thread other([&] { loop->stop(); });
    other.join();
    EXPECT_TRUE(runWithin(*loop, 10s)) << "a stop that came before run() was lost";
    auto before = SteadyClock::now();
    EXPECT_FALSE(loop->runOnce(30ms));
    EXPECT_GE(SteadyClock::now() - before, 25ms);

    bool ran = false;
    std::thread poster([&] { loop->post([&] { ran = true; }); });
    poster.join();
    EXPECT_TRUE(loop->runOnce(1s));
    EXPECT_TRUE(ran);
}

TEST(NetworkThreadTest, RunsPostedTasksOnOneThreadAndJoins)
{
    auto& thread = NetworkThread::shared();
    std::mutex lock;
    std::condition_variable done;
    std::vector<std::thread::id> ids;
    for (int i = 0; i < 3; ++i) {
        thread.post([&] {
            std::lock_guard guard(lock);
            ids.push_back(std::this_thread::get_id());
            // A finished exchange stops the loop; the thread goes on.
            RunLoop::current().stop();
            done.notify_all();
        });
    }
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(done.wait_for(guard, 2s, [&] { return ids.size() == 3; }));
    }
    EXPECT_NE(ids[0], std::this_thread::get_id());
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[1], ids[2]);
    bool lastRan = false;
    thread.post([&] { lastRan = true; });
    thread.join();
    EXPECT_TRUE(lastRan); // tasks posted before join still run
}
