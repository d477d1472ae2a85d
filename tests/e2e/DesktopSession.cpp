#include "DesktopSession.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace montrelle {

std::optional<std::string> findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<VirtualDisplay> VirtualDisplay::start(const std::string& xvfb)
{
    // A desktop gives its programs a session bus; this display has none,
    // and says so to every program started from here on. Without an
    // address, the accessibility bridge of Qt's first window has libdbus
    // fork dbus-launch from the application, threads and all, and wait on
    // the child: one stuck between fork and exec on a lock another thread
    // held (seen under load) left the window's thread waiting for ever and
    // the window never shown.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // Xvfb picks a free display number itself and writes it to the pipe.
    // Without -noreset it restarts whenever its last client leaves, which
    // drops the application if it connects just then (each xdotool call is
    // a client that comes and goes).
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    VirtualDisplay display;
    display.m_server = ChildProcess({ xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1400x1000x24", "-nolisten", "tcp", "-noreset" });
    close(fds[1]);
    std::string number;
    pollfd waiting { fds[0], POLLIN, 0 };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&waiting, 1, 200) > 0) {
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0 || c == '\n')
                break;
            number.push_back(c);
        }
    }
    close(fds[0]);
    if (number.empty() || !display.m_server.started())
        return std::nullopt;
    display.m_name = ":" + number;
    if (auto manager = findProgram("openbox"); manager && !display.startWindowManager(*manager))
        return std::nullopt;
    return display;
}

bool VirtualDisplay::startWindowManager(const std::string& program)
{
    // A manager announces itself on the root window once it manages the
    // screen; windows mapped before that are never decorated or focused.
    m_windowManager = ChildProcess({ program, "--sm-disable" }, { { "DISPLAY", m_name } });
    bool running = waitFor([&] {
        RunResult check = runProgram({ "xprop", "-display", m_name, "-root", "_NET_SUPPORTING_WM_CHECK" }, {},
            std::chrono::seconds(10));
        return check.status == 0 && check.output.find("window id") != std::string::npos;
    },
        std::chrono::seconds(20));
    if (!running)
        std::fprintf(stderr, "the window manager %s did not take display %s within 20 s\n", program.c_str(), m_name.c_str());
    return running;
}

}
