/*
 * Checks the notification center, the undo manager, the standard paths and the thread helpers. The
 * NotificationCenter tests cover which observers a post reaches and in what order. They also cover
 * observers changed during a post, and removing and posting from several threads at once. The
 * UndoManager tests drive it through Knob, whose setter registers its own inverse, and pump the
 * main thread wherever the end of an event must close the open undo group. The Paths tests set
 * environment variables through ScopedEnv, and the Thread tests check thread names and exceptions
 * escaping detached and joined threads.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/core/Thread.h"
#include "platform/core/UndoManager.h"

using namespace montrelle;
using namespace std::chrono_literals;

namespace {

// Waits, with a limit, for a condition other threads make true.
class Signal {
public:
    // The flag is set under the lock before notifying, so a waiter cannot miss it between testing
    // the flag and sleeping.
    void set()
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
    // Returns false if the flag is still unset when the timeout runs out; once set, the flag stays
    // set, so later waits return at once.
    bool wait(std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

}

TEST(NotificationCenter, ObserversMatchByNameAndSender)
{
    int senderA = 0, senderB = 0;
    struct Case {
        std::string observedName;
        const void* observedObject;
        std::string postedName;
        const void* postedObject;
        bool called;
    };
    // From these cases: an observer with a null object hears every sender, and one with an object
    // hears only that sender. An observer with an empty name hears every name.
    const Case cases[] = {
        { "Loaded", nullptr, "Loaded", nullptr, true },
        { "Loaded", nullptr, "Loaded", &senderA, true },
        { "Loaded", &senderA, "Loaded", &senderA, true },
        { "Loaded", &senderA, "Loaded", &senderB, false },
        { "Loaded", &senderA, "Loaded", nullptr, false },
        { "Loaded", nullptr, "Started", nullptr, false },
        { "", &senderA, "Anything", &senderA, true },
        { "", nullptr, "Anything", nullptr, true },
    };
    for (const auto& c : cases) {
        // A new center for each case, so observers from earlier cases cannot add calls.
        NotificationCenter center;
        int calls = 0;
        center.addObserver(c.observedName, c.observedObject, [&](const Notification&) { ++calls; });
        center.post(c.postedName, c.postedObject);
        EXPECT_EQ(calls, c.called ? 1 : 0) << c.observedName << " / " << c.postedName;
    }
}

TEST(NotificationCenter, PostsRunObserversInOrderWithTheNotification)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    int sender = 0;
    center.addObserver("PhotoLoadFinishedNotification", nullptr, [&](const Notification& n) {
        EXPECT_EQ(n.object, &sender);
        // The third argument of post arrives as a std::any, and any_cast<int> throws if it holds
        // another type.
        calls.push_back("first " + std::to_string(std::any_cast<int>(n.value)));
    });
    // addObserver returns the token later used to remove that observer.
    auto second = center.addObserver("PhotoLoadFinishedNotification", nullptr, [&](const Notification&) { calls.push_back("second"); });
    center.post("PhotoLoadFinishedNotification", &sender, 150);
    center.removeObserver(second);
    // Removing the same token twice, and removing an empty token, must change nothing: the next
    // post still reaches the first observer.
    center.removeObserver(second);
    center.removeObserver({});
    center.post("PhotoLoadFinishedNotification", &sender, 7);
    EXPECT_EQ(calls, (std::vector<std::string> { "first 150", "second", "first 7" }));
}

TEST(NotificationCenter, ObserversMayRemoveThemselvesAndAddOthersWhilePosting)
{
    NotificationCenter center;
    int once = 0, later = 0, added = 0;
    // Declared before addObserver so that the lambda can capture it by reference and see the token
    // assigned on this same statement.
    NotificationCenter::Token self;
    self = center.addObserver("N", nullptr, [&](const Notification&) {
        ++once;
        center.removeObserver(self);
        center.addObserver("N", nullptr, [&](const Notification&) { ++added; });
    });
    // Removed by an earlier observer during the same post: not called.
    NotificationCenter::Token victim;
    // Added before victim, so it runs first and removes victim within the same post.
    center.addObserver("N", nullptr, [&](const Notification&) { center.removeObserver(victim); });
    // Assigned before the first post, so the remover above reads the real token.
    victim = center.addObserver("N", nullptr, [&](const Notification&) { ++later; });
    center.post("N");
    center.post("N");
    // once is 1 because the observer removed itself during the first post. On the second post the
    // remover runs again, but victim is already gone.
    EXPECT_EQ(once, 1);
    EXPECT_EQ(later, 0);
    // Added during the first post, it hears the second only.
    EXPECT_EQ(added, 1);
}

TEST(NotificationCenter, PostingFromAWorkerRunsObserversOnThatWorker)
{
    NotificationCenter center;
    std::thread::id ranOn;
    Signal done;
    center.addObserver("PhotoLoadStartedNotification", nullptr, [&](const Notification&) {
        ranOn = std::this_thread::get_id();
        done.set();
    });
    std::thread::id worker;
    // The worker writes its id before posting, and the Signal's lock orders that write before the
    // main thread reads it after done.wait.
    ASSERT_FALSE(Thread::detach("scan", [&] {
        worker = std::this_thread::get_id();
        center.post("PhotoLoadStartedNotification");
    }).isError());
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(ranOn, worker);
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(NotificationCenter, RemovalWaitsForACallRunningOnAnotherThread)
{
    NotificationCenter center;
    Signal entered, release;
    std::atomic<bool> finished = false;
    // The observer blocks inside its call until release is set, so the post stays in progress on
    // the poster thread.
    auto token = center.addObserver("N", nullptr, [&](const Notification&) {
        entered.set();
        release.wait();
        finished = true;
    });
    std::thread poster([&] { center.post("N"); });
    ASSERT_TRUE(entered.wait());
    std::atomic<bool> finishedWhenRemoved = false;
    // removeObserver runs on a third thread while the call is blocked. It must not return until
    // the call ends, so finished is already true when read right after it.
    std::thread remover([&] {
        center.removeObserver(token);
        finishedWhenRemoved = finished.load();
    });
    // Released once remover is running; whether or not remover has reached removeObserver yet,
    // finished must be true when it returns.
    release.set();
    remover.join();
    poster.join();
    EXPECT_TRUE(finishedWhenRemoved);
}

TEST(NotificationCenter, ManyThreadsAddRemoveAndPostTogether)
{
    NotificationCenter center;
    std::atomic<int> calls = 0;
    // 4 threads × 200 posts make 800 calls on this observer; the temporary observers do nothing
    // and are not counted.
    auto permanent = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto token = center.addObserver("N", nullptr, [](const Notification&) {});
                center.post("N");
                center.removeObserver(token);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(calls, 800);
    center.removeObserver(permanent);
}

namespace {

// A value with an undoable setter, as the views have.
struct Knob {
    UndoManager& undo;
    double value = 0;
    int sets = 0;
    void setValue(double v)
    {
        // Equal values register nothing, so setting the current value again adds no undo step.
        if (v == value)
            return;
        double old = value;
        // The inverse calls setValue itself, so running it during undo registers a new action in
        // turn, and that action is what redo runs.
        undo.registerUndo(this, [this, old] { setValue(old); });
        value = v;
        ++sets;
    }
};

}

TEST(UndoManager, UndoAndRedoASetterThatRegistersItsInverse)
{
    UndoManager undo;
    Knob knob { undo };
    EXPECT_FALSE(undo.canUndo());
    knob.setValue(10);
    // Pumping ends the current event, which closes its undo group; without it both sets would be
    // one step.
    MainThread::pump();
    knob.setValue(20);
    MainThread::pump();
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());

    undo.undo();
    EXPECT_EQ(knob.value, 10);
    EXPECT_TRUE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(knob.value, 0);
    EXPECT_FALSE(undo.canUndo());
    undo.undo(); // nothing left: no change
    EXPECT_EQ(knob.value, 0);

    undo.redo();
    EXPECT_EQ(knob.value, 10);
    undo.redo();
    EXPECT_EQ(knob.value, 20);
    EXPECT_FALSE(undo.canRedo());
    // Redo put the steps back on the undo stack.
    undo.undo();
    EXPECT_EQ(knob.value, 10);

    // A fresh change drops what was undone.
    knob.setValue(99);
    MainThread::pump();
    EXPECT_FALSE(undo.canRedo());
    // The undo stack now holds the step back to 0 and the new step back to 10, so one undo
    // restores 10.
    undo.undo();
    EXPECT_EQ(knob.value, 10);
}

TEST(UndoManager, OneEventIsOneStepUnlessGroupingIsOff)
{
    UndoManager undo;
    Knob a { undo }, b { undo };
    a.setValue(1);
    b.setValue(2);
    a.setValue(3);
    // Undo closes the event's group itself, even before the event ends.
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    undo.redo();
    EXPECT_EQ(a.value, 3);
    EXPECT_EQ(b.value, 2);
    // Ends the event, so its group does not take in the setters that follow.
    MainThread::pump();

    undo.removeAllActions();
    // With event grouping off and no explicit group, each setValue is a step of its own, so undo
    // only takes 5 back to 4.
    undo.setGroupsByEvent(false);
    a.setValue(4);
    a.setValue(5);
    undo.undo();
    EXPECT_EQ(a.value, 4);

    // Explicit groups nest; only the outermost end closes the step.
    undo.beginUndoGrouping();
    a.setValue(6);
    undo.beginUndoGrouping();
    b.setValue(7);
    undo.endUndoGrouping();
    // Level 1 after the inner end: the outer group is still open.
    EXPECT_EQ(undo.groupingLevel(), 1);
    undo.endUndoGrouping();
    // One undo reverts a from 6 to 4 and b from 7 to 2, because the nested groups made a single
    // step.
    undo.undo();
    EXPECT_EQ(a.value, 4);
    EXPECT_EQ(b.value, 2);
}

TEST(UndoManager, ForgettingATargetKeepsTheOthersSteps)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    Knob kept { undo }, gone { undo };
    kept.setValue(1);
    gone.setValue(1);
    undo.beginUndoGrouping();
    kept.setValue(2);
    gone.setValue(2);
    undo.endUndoGrouping();
    // The steps were kept→0, gone→0, then {kept→1, gone→1}. Dropping gone's actions leaves kept→0
    // and kept→1, and the step that is left empty goes as well.
    undo.removeAllActions(&gone);

    undo.undo();
    EXPECT_EQ(kept.value, 1);
    EXPECT_EQ(gone.value, 2);
    // The step that held only the forgotten target's action is gone too.
    undo.undo();
    EXPECT_EQ(kept.value, 0);
    EXPECT_FALSE(undo.canUndo());
    // Redo steps are forgotten as well.
    undo.redo();
    EXPECT_EQ(kept.value, 1);
    // The redo stack now holds kept's step to 1 and the undo stack nothing else of kept's, so both
    // stacks end up empty.
    undo.removeAllActions(&kept);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManager, ActionNamesFollowTheSteps)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    Knob knob { undo };
    knob.setValue(1);
    // The name belongs to the step just registered and moves with it between the undo and redo
    // stacks.
    undo.setActionName("Rotate");
    EXPECT_EQ(undo.undoActionName(), "Rotate");
    undo.undo();
    EXPECT_EQ(undo.undoActionName(), "");
    EXPECT_EQ(undo.redoActionName(), "Rotate");
    undo.redo();
    EXPECT_EQ(undo.undoActionName(), "Rotate");
}

TEST(UndoManager, QueuedEventEndOutlivingTheManagerDoesNothing)
{
    {
        UndoManager undo;
        Knob knob { undo };
        // The set inside an event queues the event's end on the main thread; the manager is
        // destroyed before that task is pumped.
        knob.setValue(1);
    }
    // At least the queued event end runs, and it must run without touching the destroyed manager.
    EXPECT_GE(MainThread::pump(), 1u);
}

namespace {

// Sets a variable for one scope, and on destruction restores the old value, or unsets the variable
// if it had none. m_name keeps the pointer it is given, so that string must outlive the object;
// the literals used here do.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : m_name(name)
    {
        // The old value is copied, since the pointer getenv returns may not survive the setenv
        // below.
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}

TEST(Paths, FollowTheXdgDirectoriesAndTheUserDirsFile)
{
    // The process id in the name keeps test processes that run at the same time apart.
    auto root = std::filesystem::temp_directory_path() / ("montrelle-paths-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "config");
    ScopedEnv home("HOME", (root / "home").string());
    ScopedEnv config("XDG_CONFIG_HOME", (root / "config").string());
    ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
    // A relative value is not used, so cache falls back to .cache under HOME, as checked below.
    ScopedEnv cache("XDG_CACHE_HOME", "relative/ignored");
    ScopedEnv tmp("TMPDIR", (root / "tmp").string());
    {
        std::ofstream dirs(root / "config" / "user-dirs.dirs");
        // Pictures uses $HOME and resolves under the fake home. The relative documents entry is
        // not used, so the default Documents under home applies.
        dirs << "# written by xdg-user-dirs-update\n"
             << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
             << "XDG_DOCUMENTS_DIR=\"relative/not/allowed\"\n"
             << "XDG_DESKTOP_DIR=\"/elsewhere/Desktop\"\n";
    }
    std::string r = root.string();
    EXPECT_EQ(Paths::applicationSupport(), r + "/data/montrelle");
    EXPECT_EQ(Paths::config(), r + "/config/montrelle");
    EXPECT_EQ(Paths::cache(), r + "/home/.cache/montrelle");
    EXPECT_EQ(Paths::temp(), r + "/tmp");
    EXPECT_EQ(Paths::pictures(), r + "/home/Bilder");
    EXPECT_EQ(Paths::documents(), r + "/home/Documents");
    EXPECT_EQ(Paths::home(), r + "/home");

    // A test root replaces every path with a fixed subfolder of it, and its trailing slash is not
    // doubled.
    Paths::setTestRoot("/t/root/");
    EXPECT_EQ(Paths::applicationSupport(), "/t/root/data/montrelle");
    EXPECT_EQ(Paths::config(), "/t/root/config/montrelle");
    EXPECT_EQ(Paths::cache(), "/t/root/cache/montrelle");
    EXPECT_EQ(Paths::temp(), "/t/root/tmp");
    EXPECT_EQ(Paths::pictures(), "/t/root/Pictures");
    EXPECT_EQ(Paths::documents(), "/t/root/Documents");
    // An empty root turns the override off, and pictures goes back to the value from the user-dirs
    // file.
    Paths::setTestRoot("");
    EXPECT_EQ(Paths::pictures(), r + "/home/Bilder");
    std::filesystem::remove_all(root);
}

TEST(Paths, WithoutAnAbsoluteHomeTheUsersEntryInThePasswordDatabaseIsHome)
{
    std::vector<char> buffer(1 << 16);
    passwd entry {};
    passwd* found = nullptr;
    // found stays null if the user has no entry; the strings it points to live in buffer.
    ASSERT_EQ(::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found), 0);
    ASSERT_NE(found, nullptr);
    std::string home = found->pw_dir;
    ASSERT_EQ(home.front(), '/');

    // Empty XDG variables count as unset, so config and data fall back to folders under home.
    ScopedEnv config("XDG_CONFIG_HOME", "");
    ScopedEnv data("XDG_DATA_HOME", "");
    std::optional<std::string> saved;
    if (const char* value = std::getenv("HOME"))
        saved = value;
    // HOME unset, empty and relative must each fall back to the home folder in the password
    // database entry.
    for (std::optional<std::string> value : { std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("relative") }) {
        SCOPED_TRACE(value ? "HOME=\"" + *value + "\"" : "HOME unset");
        if (value)
            ::setenv("HOME", value->c_str(), 1);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(Paths::home(), home);
        EXPECT_EQ(Paths::config(), home + "/.config/montrelle");
        EXPECT_EQ(Paths::applicationSupport(), home + "/.local/share/montrelle");
    }
    if (saved)
        ::setenv("HOME", saved->c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(Thread, DetachedWorkRunsAndEscapingExceptionsAreContained)
{
    Signal ran;
    ASSERT_FALSE(Thread::detach("a-rather-long-thread-name", [&] {
        // Thread names hold at most 15 characters plus the terminator, so the long name comes back
        // cut to its first 15.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "a-rather-long-t");
        ran.set();
    }).isError());
    EXPECT_TRUE(ran.wait());

    Signal threw;
    ASSERT_FALSE(Thread::detach("thrower", [&] {
        threw.set();
        // Throws after signalling; the process must keep running for the rest of the test run.
        throw std::runtime_error("lost");
    }).isError());
    EXPECT_TRUE(threw.wait());
}

// A joined thread is waited for as its handle goes, contains what escapes it
// as detached ones do, and may drop its own handle without ending the
// process.
TEST(Thread, AJoinedThreadEndsBeforeItsHandleGoesAndMayDropItsOwnHandle)
{
    std::atomic<bool> finished = false;
    {
        Signal release;
        auto thread = JoinedThread::start("joined", [&] {
            // release is set before the block closes, so the join in the handle's destructor
            // returns and finished is already true after the block.
            ASSERT_TRUE(release.wait());
            finished = true;
        });
        ASSERT_FALSE(thread.isError());
        EXPECT_FALSE(thread->isCurrent());
        release.set();
    }
    EXPECT_TRUE(finished);

    std::vector<std::string> errors;
    std::mutex errorsLock;
    // Only this thread's words are counted: a detached thread of another
    // test may still be telling what escaped it.
    setLogSink([&](LogLevel level, std::string_view text) {
        std::lock_guard lock(errorsLock);
        // The error level and the thread's name filter out messages from other tests' threads.
        if (level >= LogLevel::Error && text.find("joined-thrower") != std::string_view::npos)
            errors.emplace_back(text);
    });
    {
        auto thread = JoinedThread::start("joined-thrower", [] { throw std::runtime_error("lost"); });
        ASSERT_FALSE(thread.isError());
    }
    // The sink is cleared once the handle has gone, by which time exactly one error naming the
    // thread must have been logged.
    setLogSink({});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("lost"), std::string::npos) << errors[0];

    // Its last owner may be the thread itself (a job that ends its queue):
    // the handle is left to end on its own, not joined from within.
    auto holder = std::make_shared<std::optional<JoinedThread>>();
    auto started = std::make_shared<Signal>();
    auto dropped = std::make_shared<Signal>();
    auto thread = JoinedThread::start("self", [holder, started, dropped] {
        // Waits until the handle has been moved into holder, so holder is never read while still
        // empty.
        ASSERT_TRUE(started->wait());
        EXPECT_TRUE((*holder)->isCurrent());
        holder->reset();
        dropped->set();
    });
    ASSERT_FALSE(thread.isError());
    *holder = std::move(thread.value());
    started->set();
    // If the reset waited for its own thread, dropped would never be set and this wait would time
    // out.
    EXPECT_TRUE(dropped->wait());
}
