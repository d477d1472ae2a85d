#include "platform/net/NetworkThread.h"

#include <atomic>
#include <condition_variable>

namespace montrelle {

NetworkThread& NetworkThread::shared()
{
    // Destroyed at exit, which joins the thread before the loop goes away.
    static NetworkThread thread;
    return thread;
}

NetworkThread::~NetworkThread()
{
    join();
}

std::shared_ptr<RunLoop> NetworkThread::loop()
{
    std::lock_guard lock(m_lock);
    if (!m_loop)
        startLocked();
    return m_loop;
}

bool NetworkThread::isCurrent()
{
    std::lock_guard lock(m_lock);
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
}

void NetworkThread::startLocked()
{
    std::mutex readyLock;
    std::condition_variable ready;
    std::shared_ptr<RunLoop> made;
    auto quit = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([&, quit] {
        auto loop = RunLoop::currentShared();
        // Notified under the lock: the waiter's condition variable lives on
        // its stack and is gone as soon as it sees the loop.
        {
            std::lock_guard readyGuard(readyLock);
            made = loop;
            ready.notify_one();
        }
        // A stop only ends one run (a finished request stops the loop it ran
        // on); the thread itself ends when join() raises the flag.
        while (!quit->load())
            loop->run();
    });
    std::unique_lock readyGuard(readyLock);
    ready.wait(readyGuard, [&] { return made != nullptr; });
    m_loop = made;
    m_quit = quit;
}

void NetworkThread::join()
{
    std::thread thread;
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(m_lock);
        if (!m_thread.joinable())
            return;
        thread = std::move(m_thread);
        loop = std::move(m_loop);
        auto quit = std::move(m_quit);
        loop->post([quit, weak = std::weak_ptr<RunLoop>(loop)] {
            quit->store(true);
            if (auto l = weak.lock())
                l->stop();
        });
    }
    thread.join();
}

}
