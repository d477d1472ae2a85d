#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace montrelle {

using test::ChildProcess;
using test::RunResult;
using test::runProgram;

// Where a program is on PATH, or nothing.
std::optional<std::string> findProgram(const std::string& name);

// An X server of its own on a free display number, with a window manager
// on it as a user's desktop has: placing, decorating and focusing windows
// is the manager's there, and dialogs and second windows behave otherwise
// on a bare server.
class VirtualDisplay {
public:
    // Nothing when Xvfb could not be started, or a window manager is
    // installed but did not take the display within its time.
    static std::optional<VirtualDisplay> start(const std::string& xvfb);
    const std::string& name() const { return m_name; }

private:
    bool startWindowManager(const std::string& program);

    ChildProcess m_server;
    // Declared after the server, so that it goes first.
    ChildProcess m_windowManager;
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
