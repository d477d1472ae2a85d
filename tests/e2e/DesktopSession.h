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
