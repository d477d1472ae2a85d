#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/RunLoop.h"

namespace montrelle {

// The one thread that runs every asynchronous network exchange, made on
// first use. It runs its loop until join(), which tests and the exit path
// call; the next use after a join makes a fresh thread.
class NetworkThread {
public:
    static NetworkThread& shared();

    RunLoop& runLoop() { return *loop(); }
    std::shared_ptr<RunLoop> loop();
    void post(RunLoop::Task task) { loop()->post(std::move(task)); }
    bool isCurrent();

    // Stops the loop after the tasks already posted and waits for the thread.
    void join();

    ~NetworkThread();

private:
    NetworkThread() = default;
    void startLocked();

    std::mutex m_lock;
    std::thread m_thread;
    std::shared_ptr<RunLoop> m_loop;
    std::shared_ptr<std::atomic<bool>> m_quit;
};

}
