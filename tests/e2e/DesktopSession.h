#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace montrelle {

// A child process with its own environment, ended (TERM, then KILL) when
// this goes away unless it has already finished.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment, int keepFd = -1);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // The exit status once the process has ended within the time; nothing
    // if it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

private:
    void stop();
    pid_t m_pid = -1;
};

// Where a program is on PATH, or nothing.
std::optional<std::string> findProgram(const std::string& name);

// Runs a program to its end and returns its standard output and status.
struct RunResult {
    int status = -1;
    std::string output;
};
RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment);

// An X server of its own on a free display number.
class VirtualDisplay {
public:
    // Nothing when Xvfb could not be started.
    static std::optional<VirtualDisplay> start(const std::string& xvfb);
    const std::string& name() const { return m_name; }

private:
    ChildProcess m_server;
    std::string m_name;
};

// Checks the condition every 50 ms until it holds or the time is up.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}
