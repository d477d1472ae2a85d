#include "support/HostilePhotoPaths.h"

#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Watchdog.h"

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
    return returnsWithin(std::chrono::seconds(3), work, [this] {
        // Opens only while a reader waits on the pipe; its close then ends
        // that reader's file.
        int fd = ::open(m_pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    });
}

}
