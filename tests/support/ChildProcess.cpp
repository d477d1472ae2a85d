#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>

extern char** environ;

namespace montrelle::test {

namespace {

using Clock = std::chrono::steady_clock;

// The groups of the children still running. A test that crashes runs no
// destructor, and a child left running keeps the test's standard error open:
// ctest then waits for it until its own timeout. The crash handler ends them.
constexpr size_t kMostRunning = 256;
std::atomic<pid_t> runningGroups[kMostRunning];
constexpr int kCrashSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
struct sigaction previousActions[std::size(kCrashSignals)];

void endChildrenAndCrash(int signal, siginfo_t* info, void*)
{
    for (auto& group : runningGroups) {
        pid_t pid = group.load();
        if (pid > 0)
            kill(-pid, SIGKILL);
    }
    for (size_t i = 0; i < std::size(kCrashSignals); ++i)
        if (kCrashSignals[i] == signal)
            sigaction(signal, &previousActions[i], nullptr);
    // A fault comes again when its instruction is retried, now to the
    // handler that was there before (the sanitizers' report); a signal that
    // was sent (abort, kill) is sent again.
    if (info->si_code <= 0)
        raise(signal);
}

void noteRunning(pid_t pid)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = endChildrenAndCrash;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kCrashSignals); ++i)
            sigaction(kCrashSignals[i], &action, &previousActions[i]);
    });
    for (auto& group : runningGroups) {
        pid_t none = 0;
        if (group.compare_exchange_strong(none, pid))
            return;
    }
}

void noteEnded(pid_t pid)
{
    for (auto& group : runningGroups) {
        pid_t running = pid;
        if (group.compare_exchange_strong(running, 0))
            return;
    }
}

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> all;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos)
            all[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : overrides)
        all[key] = value;
    std::vector<std::string> result;
    for (const auto& [key, value] : all)
        result.push_back(key + "=" + value);
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment, int stdoutFd)
{
    if (argv.empty())
        return -1;
    std::vector<std::string> args = argv;
    auto argp = pointers(args);
    std::vector<std::string> env;
    std::vector<char*> envp;
    if (!environment.empty()) {
        env = mergedEnvironment(environment);
        envp = pointers(env);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);

    // A group of its own, so that stopping it reaches what it starts. The
    // signals that end it are set back to their defaults: a test run from a
    // background job or by a runner that ignores them would pass that on
    // through exec, and the child would never end on SIGTERM.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : { SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT })
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int error = posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, argp.data(), envp.empty() ? environ : envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "could not start %s: %s\n", argv[0].c_str(), std::strerror(error));
        return -1;
    }
    noteRunning(pid);
    return pid;
}

// Whether the process has ended within the time. It is left unreaped: as a
// zombie it keeps its pid, which is also its group's id, from being reused
// while the rest of the group is swept.
bool endsWithin(pid_t pid, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        siginfo_t info {};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno == ECHILD;
        if (info.si_pid == pid)
            return true;
        if (Clock::now() >= deadline)
            return false;
        // A child gives no descriptor to wait on here: look again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Sweeps what is left of an ended child's group and reaps the child.
int sweepAndReap(pid_t pid)
{
    kill(-pid, SIGKILL);
    noteEnded(pid);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::string baseName(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
    int stdoutFd)
    : m_pid(spawn(argv, environment, stdoutFd))
    , m_name(argv.empty() ? std::string() : baseName(argv[0]))
{
}

ChildProcess::~ChildProcess()
{
    stop();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid)
    , m_name(std::move(other.m_name))
{
    other.m_pid = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        stop();
        m_pid = other.m_pid;
        m_name = std::move(other.m_name);
        other.m_pid = -1;
    }
    return *this;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0 || !endsWithin(m_pid, timeout))
        return std::nullopt;
    int status = sweepAndReap(m_pid);
    m_pid = -1;
    return status;
}

std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (m_pid <= 0)
        return std::nullopt;
    kill(-m_pid, SIGTERM);
    if (!endsWithin(m_pid, grace)) {
        std::fprintf(stderr, "%s (pid %d) was still running %lld ms after SIGTERM: killed\n", m_name.c_str(), int(m_pid),
            static_cast<long long>(grace.count()));
        kill(-m_pid, SIGKILL);
        // SIGKILL cannot be caught; only a process stuck in the kernel
        // outlives it, and then it is left behind rather than waited for.
        if (!endsWithin(m_pid, std::chrono::seconds(10))) {
            std::fprintf(stderr, "%s (pid %d) did not end on SIGKILL either: left behind\n", m_name.c_str(), int(m_pid));
            noteEnded(m_pid);
            m_pid = -1;
            return std::nullopt;
        }
    }
    int status = sweepAndReap(m_pid);
    m_pid = -1;
    return status;
}

RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
    std::chrono::milliseconds timeout)
{
    RunResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;
    ChildProcess child(argv, environment, fds[1]);
    close(fds[1]);
    auto deadline = Clock::now() + timeout;
    auto left = [&] {
        return std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    bool ended = !child.started();
    while (!ended) {
        pollfd readable { fds[0], POLLIN, 0 };
        int ready = poll(&readable, 1, static_cast<int>(std::min<long long>(left(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            char buffer[4096];
            ssize_t count = read(fds[0], buffer, sizeof buffer);
            if (count > 0)
                result.output.append(buffer, static_cast<size_t>(count));
            else if (count == 0 || errno != EINTR)
                ended = true;
        } else if (left() == 0) {
            break;
        }
    }
    close(fds[0]);
    if (!child.started())
        return result;
    // Its output has closed; it may still take a moment to exit.
    if (auto status = child.waitForExit(std::chrono::milliseconds(left()))) {
        result.status = *status < 128 ? *status : -1;
        return result;
    }
    result.timedOut = true;
    std::string command;
    for (const auto& arg : argv)
        command += (command.empty() ? "" : " ") + arg;
    std::fprintf(stderr, "gave up on `%s` after %lld ms\n", command.c_str(), static_cast<long long>(timeout.count()));
    child.stop();
    return result;
}

RunResult runShell(const std::string& command, std::chrono::milliseconds timeout)
{
    return runProgram({ "/bin/sh", "-c", command }, {}, timeout);
}

}
