/*
 * Runs one thread's epoll loop over three kinds of work: descriptor sources, timers and tasks
 * posted from other threads. Every source lives in m_sources under an id; descriptors reach epoll
 * with that id as their data, timers sit in m_timers keyed by due time, and id 0 is kept for the
 * eventfd that post() and stop() write to so that a waiting epoll_wait returns. Each pass waits no
 * longer than the next timer, then dispatches descriptor events, due timers and posted tasks in
 * that order.
 */
#include "platform/core/RunLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/core/Assert.h"

namespace montrelle {

namespace {

uint32_t toEpoll(uint32_t events)
{
    uint32_t out = 0;
    if (events & RunLoop::Readable)
        out |= EPOLLIN | EPOLLRDHUP;
    if (events & RunLoop::Writable)
        out |= EPOLLOUT;
    return out;
}

uint32_t fromEpoll(uint32_t events)
{
    uint32_t out = 0;
    if (events & (EPOLLIN | EPOLLRDHUP))
        out |= RunLoop::Readable;
    if (events & EPOLLOUT)
        out |= RunLoop::Writable;
    if (events & (EPOLLERR | EPOLLHUP))
        out |= RunLoop::HangupOrError;
    return out;
}

thread_local std::shared_ptr<RunLoop> t_current;

}

std::shared_ptr<RunLoop> RunLoop::create()
{
    return std::shared_ptr<RunLoop>(new RunLoop());
}

RunLoop& RunLoop::current()
{
    return *currentShared();
}

std::shared_ptr<RunLoop> RunLoop::currentShared()
{
    if (!t_current)
        t_current = create();
    return t_current;
}

RunLoop::RunLoop()
    : m_thread(std::this_thread::get_id())
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    MONTRELLE_ASSERT(m_epoll >= 0, "epoll_create1 failed");
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    MONTRELLE_ASSERT(m_wake >= 0, "eventfd failed");
    epoll_event ev {};
    ev.events = EPOLLIN;
    ev.data.u64 = 0; // id 0 is the wake-up descriptor
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
}

RunLoop::~RunLoop()
{
    close(m_wake);
    close(m_epoll);
}

RunLoop::SourceId RunLoop::addFd(int fd, uint32_t events, FdCallback callback)
{
    auto source = std::make_shared<Source>();
    source->fd = fd;
    source->fdCallback = std::move(callback);
    // Ids count up from 1, so none clashes with the wake descriptor's 0; an id is used up even
    // when epoll_ctl then fails.
    SourceId id = m_nextId++;
    epoll_event ev {};
    ev.events = toEpoll(events);
    ev.data.u64 = id;
    // A descriptor epoll refuses answers 0, the one id no source gets.
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0)
        return 0;
    m_sources.emplace(id, std::move(source));
    return id;
}

void RunLoop::setFdEvents(SourceId id, uint32_t events)
{
    auto it = m_sources.find(id);
    // Timers keep fd -1, so their ids are ignored here.
    if (it == m_sources.end() || it->second->fd < 0)
        return;
    epoll_event ev {};
    ev.events = toEpoll(events);
    ev.data.u64 = id;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, it->second->fd, &ev);
}

RunLoop::SourceId RunLoop::addTimer(std::chrono::nanoseconds interval, bool repeats, Task callback)
{
    auto source = std::make_shared<Source>();
    source->interval = interval < std::chrono::nanoseconds(0) ? std::chrono::nanoseconds(0) : interval;
    // A zero interval cannot repeat: the catch-up loop in fireDueTimers would add 0 to the due
    // time forever.
    source->repeats = repeats && source->interval.count() > 0;
    source->timerCallback = std::move(callback);
    source->due = std::chrono::steady_clock::now() + source->interval;
    SourceId id = m_nextId++;
    m_timers.emplace(source->due, id);
    m_sources.emplace(id, std::move(source));
    return id;
}

void RunLoop::removeSource(SourceId id)
{
    auto it = m_sources.find(id);
    if (it == m_sources.end())
        return;
    if (it->second->fd >= 0)
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->second->fd, nullptr);
    // The timer's entry in m_timers is dropped lazily when it comes due.
    m_sources.erase(it);
}

void RunLoop::post(Task task)
{
    {
        std::lock_guard lock(m_postLock);
        m_posted.push_back(std::move(task));
    }
    uint64_t one = 1;
    // The write fails only when the eventfd counter is near overflow, which already means a wake
    // is pending, so its result is ignored.
    [[maybe_unused]] auto written = write(m_wake, &one, sizeof one);
}

void RunLoop::stop()
{
    m_stopRequested.store(true);
    uint64_t one = 1;
    [[maybe_unused]] auto written = write(m_wake, &one, sizeof one);
}

void RunLoop::run()
{
    m_thread.store(std::this_thread::get_id());
    // exchange(false) clears the request as it reads it, so one stop() ends one run() and the next
    // run() starts clean.
    while (!m_stopRequested.exchange(false))
        waitAndDispatch(msUntilNextTimer(INT_MAX));
}

bool RunLoop::runOnce(std::chrono::milliseconds timeout)
{
    m_thread.store(std::this_thread::get_id());
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left < 0)
            left = 0;
        int cap = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        if (waitAndDispatch(msUntilNextTimer(cap)))
            return true;
        // A spent timeout ends the call even when nothing was handled, so a zero timeout makes
        // exactly one pass.
        if (left == 0 || m_stopRequested.exchange(false))
            return false;
    }
}

int RunLoop::msUntilNextTimer(int cap) const
{
    if (m_timers.empty())
        return cap;
    auto wait = m_timers.begin()->first - std::chrono::steady_clock::now();
    // Round up, so the loop does not wake a hair early and spin until due.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    // A timer already past due gives 0, so epoll_wait only polls. Example: a timer due in 2.3 ms
    // answers 1 with cap 1, and 3 with cap INT_MAX.
    if (ms < 0)
        ms = 0;
    return ms < cap ? static_cast<int>(ms) : cap;
}

bool RunLoop::waitAndDispatch(int timeoutMs)
{
    bool handled = false;
    // Tasks posted before the loop started waiting run without a wait.
    {
        std::lock_guard lock(m_postLock);
        if (!m_posted.empty())
            timeoutMs = 0;
    }
    epoll_event events[64];
    int count = epoll_wait(m_epoll, events, 64, timeoutMs);
    // On EINTR count is -1, the loop below does nothing, and timers and posted tasks are still
    // served this pass.
    if (count < 0 && errno != EINTR)
        MONTRELLE_ASSERT(false, "epoll_wait failed");
    for (int i = 0; i < count; ++i) {
        SourceId id = events[i].data.u64;
        if (id == 0) {
            uint64_t value;
            // Reading resets the eventfd counter to zero, so the next wait blocks again instead of
            // returning at once.
            [[maybe_unused]] auto got = read(m_wake, &value, sizeof value);
            continue;
        }
        auto it = m_sources.find(id);
        if (it == m_sources.end())
            continue; // removed by an earlier callback of this round
        // Holding the source keeps its callback alive while it removes itself.
        std::shared_ptr<Source> source = it->second;
        source->fdCallback(fromEpoll(events[i].events));
        handled = true;
    }
    handled |= fireDueTimers();
    handled |= runPostedTasks();
    return handled;
}

bool RunLoop::fireDueTimers()
{
    bool fired = false;
    auto now = std::chrono::steady_clock::now();
    // Due entries are taken out before any callback runs, so a repeating timer rescheduled here,
    // or a zero-interval one a callback adds, fires at most once this pass.
    std::vector<std::pair<TimePoint, SourceId>> due;
    while (!m_timers.empty() && m_timers.begin()->first <= now) {
        due.push_back(*m_timers.begin());
        m_timers.erase(m_timers.begin());
    }
    for (auto& [when, id] : due) {
        auto it = m_sources.find(id);
        // Entries of removed timers find no source and are dropped here.
        if (it == m_sources.end() || it->second->due != when)
            continue;
        std::shared_ptr<Source> source = it->second;
        if (source->repeats) {
            // Example: interval 10 ms, due at 100, now 135: next goes 110, 120, 130, 140 and
            // settles on 140, skipping the missed firings.
            auto next = source->due + source->interval;
            while (next <= now)
                next += source->interval;
            source->due = next;
            m_timers.emplace(next, id);
        } else {
            // A one-shot timer leaves m_sources before its callback, so removing itself inside it
            // finds nothing; the held pointer keeps the callback alive.
            m_sources.erase(it);
        }
        source->timerCallback();
        fired = true;
    }
    return fired;
}

bool RunLoop::runPostedTasks()
{
    std::deque<Task> tasks;
    {
        std::lock_guard lock(m_postLock);
        // Tasks run outside the lock so they can post more; those wait for the next pass.
        tasks.swap(m_posted);
    }
    for (auto& task : tasks)
        task();
    return !tasks.empty();
}

}
