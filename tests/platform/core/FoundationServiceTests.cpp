/*
 * Checks process-wide services that tests can replace: the random source, the clock, the
 * main-thread task queue, and the error type with its MONTRELLE_TRY macro. Random and Clock each
 * hold one source for the whole process. The tests install a scripted source and put the default
 * back, since later tests share it. The MainThread tests mark the calling thread as main and post
 * tasks from it or from workers. They then either drain the queue with pump or pumpUntil, or hand
 * tasks to a dispatcher set with setDispatcher; an empty dispatcher returns to the pumped queue.
 */
#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/core/MainThread.h"
#include "platform/core/Random.h"

using namespace montrelle;

TEST(Random, DefaultSourceDrawsTheSameSequenceAsLibcRandom)
{
    // The seeds include 0 and the largest unsigned value, so both ends of the range must reproduce
    // the libc sequence.
    for (unsigned seed : { 0u, 1u, 42u, 1733836800u, 0xFFFFFFFFu }) {
        SystemRandomSource ours;
        ours.seed(seed);
        // libc is reseeded for each seed, so both generators start from the same point every time.
        srandom(seed);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(ours.next(), random()) << "seed " << seed << " draw " << i;
    }
}

TEST(Random, DefaultDoubleSourceMatchesDrand48)
{
    SystemRandomSource ours;
    ours.seedDouble(12345);
    srand48(12345);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(ours.nextDouble(), drand48());
}

namespace {
// Hands out draws in a cycle: at counts up and the modulo wraps it, so draws must hold at least
// one value before next is called.
class Scripted final : public RandomSource {
public:
    std::vector<int32_t> draws;
    size_t at = 0;
    void seed(uint32_t) override { }
    int32_t next() override { return draws[at++ % draws.size()]; }
    void seedDouble(long) override { }
    double nextDouble() override { return 0.5; }
};
}

TEST(Random, ProcessWideSourceCanBeScripted)
{
    auto scripted = std::make_unique<Scripted>();
    scripted->draws = { 100, 50 };
    // setSource hands back the source it replaces; it is restored at the end so that later tests
    // draw from the default again.
    auto old = Random::setSource(std::move(scripted));
    // Scripted ignores the seed, so the draws below are exactly the scripted ones.
    Random::seed(7);
    EXPECT_EQ(Random::next(), 100);
    EXPECT_EQ(Random::next(), 50);
    EXPECT_EQ(Random::nextDouble(), 0.5);
    Random::setSource(std::move(old));
}

TEST(Clock, CanBeScripted)
{
    Clock::setSource([] { return 1000.5; });
    EXPECT_EQ(Clock::now(), 1000.5);
    // An empty function puts the real clock back, whose reading is far above the scripted 1000.5.
    Clock::setSource({});
    EXPECT_GT(Clock::now(), 1.7e9);
}

TEST(MainThread, TasksPostedFromWorkersRunOnTheMainThreadInPostingOrderPerThread)
{
    // Makes isMainThread true only on this thread, which is where pump runs tasks.
    MainThread::markCurrentThreadAsMain();
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> done { 0 };
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value so that each worker, and each task it posts, keeps its own index;
        // seen and done are shared by reference.
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                MainThread::post([&, t, i] {
                    EXPECT_TRUE(MainThread::isMainThread());
                    // Each worker owns one vector in seen, and every task runs on the main thread,
                    // so this push_back needs no lock.
                    seen[static_cast<size_t>(t)].push_back(i);
                    ++done;
                });
            }
        });
    }
    // Runs tasks until all 4 × 500 = 2000 have counted themselves, or until 10 seconds pass.
    EXPECT_TRUE(MainThread::pumpUntil([&] { return done == kThreads * kEach; }, std::chrono::seconds(10)));
    for (auto& w : workers)
        w.join();
    for (auto& list : seen) {
        ASSERT_EQ(list.size(), size_t(kEach));
        // Order is promised only per posting thread, so each list must read 0 to 499 on its own;
        // tasks from different workers may interleave.
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(list[static_cast<size_t>(i)], i);
    }
}

TEST(MainThread, TasksQueuedBeforeTheDispatcherKeepTheirOrder)
{
    MainThread::markCurrentThreadAsMain();
    std::vector<int> order;
    MainThread::post([&] { order.push_back(1); });
    MainThread::post([&] { order.push_back(2); });
    std::vector<MainThread::Task> handed;
    // Whether the two tasks queued earlier are handed over or run while the dispatcher is
    // installed, they must still come before task 3.
    MainThread::setDispatcher([&](MainThread::Task t) { handed.push_back(std::move(t)); });
    MainThread::post([&] { order.push_back(3); });
    // The dispatcher holds handed by reference, so it is removed before the handed tasks are run.
    MainThread::setDispatcher({});
    for (auto& t : handed)
        t();
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST(MainThread, SlicesGoWhereTheLoopPutsThemAndElseAmongTheTasks)
{
    MainThread::markCurrentThreadAsMain();
    std::vector<int> order;
    // No loop: one queue, in posting order.
    MainThread::post([&] { order.push_back(1); });
    // With no dispatcher, a slice joins the same queue as tasks, so it runs between tasks 1 and 3.
    MainThread::postSlice([&] { order.push_back(2); });
    MainThread::post([&] { order.push_back(3); });
    MainThread::pump();
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));

    // A loop without a way for slices takes them as tasks.
    std::vector<MainThread::Task> tasks;
    std::vector<MainThread::Task> slices;
    MainThread::setDispatcher([&](MainThread::Task t) { tasks.push_back(std::move(t)); });
    // The dispatcher was given no function for slices, so this slice reaches the task function and
    // tasks grows to 1.
    MainThread::postSlice([&] { order.push_back(4); });
    EXPECT_EQ(tasks.size(), 1u);

    // The second function receives slices, while tasks still go to the first; hence 2 tasks and 1
    // slice below.
    MainThread::setDispatcher([&](MainThread::Task t) { tasks.push_back(std::move(t)); },
        [&](MainThread::Task t) { slices.push_back(std::move(t)); });
    MainThread::postSlice([&] { order.push_back(5); });
    MainThread::post([&] { order.push_back(6); });
    MainThread::setDispatcher({});
    EXPECT_EQ(tasks.size(), 2u);
    ASSERT_EQ(slices.size(), 1u);
    // Once the loop is gone, slices are tasks of the pumped queue again.
    MainThread::postSlice([&] { order.push_back(7); });
    // pump returns how many tasks it ran. Only the slice just posted is in the queue; 4, 5 and 6
    // sit unrun in the vectors.
    EXPECT_EQ(MainThread::pump(), 1u);
    EXPECT_EQ(order.back(), 7);
}

TEST(Error, ChainsCauses)
{
    // The cause is held through a shared pointer. fullDescription joins the two messages with ":
    // ".
    auto cause = std::make_shared<Error>("posix", 2, "No such file");
    Error e("montrelle", 1, "Could not open the project", cause);
    EXPECT_EQ(e.fullDescription(), "Could not open the project: No such file");
    ErrorOr<int> ok = 5;
    ErrorOr<int> bad = e;
    EXPECT_TRUE(ok);
    EXPECT_EQ(*ok, 5);
    EXPECT_TRUE(bad.isError());
    EXPECT_EQ(bad.error().code, 1);
}

namespace {

// Returns a move-only value, so the test shows MONTRELLE_TRY can move the value out. calls counts
// evaluations, and a negative value becomes the error code.
ErrorOr<std::unique_ptr<int>> boxed(int value, int& calls)
{
    ++calls;
    if (value < 0)
        return Error("montrelle", value, "negative");
    return std::make_unique<int>(value);
}

// The void form, where an empty braced return means success.
ErrorOr<void> checked(int value, int& calls)
{
    ++calls;
    if (value < 0)
        return Error("montrelle", value, "negative");
    return {};
}

// Sums the two values through both forms of the helper; `reached` counts the
// statements after each step, so that a step that failed is seen to stop it.
ErrorOr<int> sumThroughTry(int first, int second, int& calls, int& reached)
{
    // On an error the macro returns that error from sumThroughTry at once, so the increments and
    // later helpers are skipped.
    std::unique_ptr<int> a = MONTRELLE_TRY(boxed(first, calls));
    ++reached;
    MONTRELLE_TRY(checked(second, calls));
    ++reached;
    return *a + second;
}

}

TEST(Error, TryHandsOnTheValueOrReturnsTheFirstError)
{
    struct Case {
        int first, second;
        int code; // 0 when the sum comes back
        int calls, reached;
    };
    // For -4, 3: boxed fails, so calls is 1, reached is 0 and the code is -4. For 2, -5: boxed
    // succeeds and reached becomes 1, then checked fails with -5, leaving calls at 2.
    for (const Case& c : std::initializer_list<Case> {
             { 2, 3, 0, 2, 2 },
             { -4, 3, -4, 1, 0 },
             { 2, -5, -5, 2, 1 },
         }) {
        int calls = 0, reached = 0;
        ErrorOr<int> sum = sumThroughTry(c.first, c.second, calls, reached);
        SCOPED_TRACE(c.first);
        SCOPED_TRACE(c.second);
        EXPECT_EQ(calls, c.calls) << "each expression is evaluated once";
        EXPECT_EQ(reached, c.reached);
        if (c.code == 0) {
            ASSERT_FALSE(sum.isError());
            EXPECT_EQ(*sum, c.first + c.second);
        } else {
            ASSERT_TRUE(sum.isError());
            EXPECT_EQ(sum.error().code, c.code);
        }
    }
}
