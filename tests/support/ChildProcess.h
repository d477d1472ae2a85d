#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace montrelle::test {

// A program a test starts, in a process group of its own, ended when this
// goes away unless it has already finished.
//
// Ending it never waits unbounded: the group gets SIGTERM, the program a
// grace period to go, then the whole group SIGKILL. A server that catches
// SIGTERM and goes back to sleep (tinyproxy, when the signal lands between
// its check of its quit flag and its poll), or one that ignores it, is thus
// gone within the grace period; so are the helpers a server starts (nginx's
// workers, the proxy a wrapper script runs), which would otherwise keep the
// test's end of their output open.
class ChildProcess {
public:
    static constexpr std::chrono::milliseconds kStopGrace = std::chrono::seconds(2);

    ChildProcess() = default;
    // `environment` adds to (or replaces) the test's own; `stdoutFd`, when
    // not -1, becomes the program's standard output. The program keeps every
    // descriptor that is not close-on-exec.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
        int stdoutFd = -1);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // The exit status (128 + the signal when a signal ended it) once the
    // program has ended within the time; nothing while it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // Ends the program and what it started, as the class comment says, and
    // answers its exit status as waitForExit does.
    std::optional<int> stop(std::chrono::milliseconds grace = kStopGrace);

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// What a program that ran to its end (or was ended) printed.
struct RunResult {
    // The exit status; -1 when the program could not start, ended by a
    // signal, or ran out of time.
    int status = -1;
    bool timedOut = false;
    std::string output;
};

// Runs a program to its end and collects its standard output. One that is
// still running after `timeout` is stopped as ChildProcess stops one, and
// the reason is written to standard error with the command.
RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Runs a command line with /bin/sh, as runProgram runs a program.
RunResult runShell(const std::string& command, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}
