#include "support/HostilePhotoPaths.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace montrelle::test {

HostilePhotoPaths::HostilePhotoPaths(const std::string& folder)
    : m_pipe(folder + "/pipe.jpg")
    , m_zeros(folder + "/zeros.png")
{
    ::mkfifo(m_pipe.c_str(), 0600);
    std::error_code ignored;
    std::filesystem::create_symlink("/dev/zero", m_zeros, ignored);
}

bool HostilePhotoPaths::endsPromptly(const std::function<void()>& work) const
{
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool late = false;
    std::thread watchdog([&] {
        std::unique_lock held(lock);
        if (changed.wait_for(held, std::chrono::seconds(3), [&] { return done; }))
            return;
        late = true;
        while (!done) {
            held.unlock();
            // Opens only while a reader waits on the pipe; its close then
            // ends that reader's file.
            int fd = ::open(m_pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            held.lock();
            changed.wait_for(held, std::chrono::milliseconds(10), [&] { return done; });
        }
    });
    work();
    {
        std::lock_guard held(lock);
        done = true;
    }
    changed.notify_all();
    watchdog.join();
    return !late;
}

}
