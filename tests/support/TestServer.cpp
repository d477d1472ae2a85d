/*
 * Runs a helper server as a child process and collects its standard output line by line on a
 * reader thread, so tests can wait for a line or count lines by prefix. start() joins the child's
 * output to a pipe and makes two eventfds: m_wake tells the reader to finish, m_catchUp asks it to
 * drain the pipe now. m_lines, m_closed and the catch-up counters are shared under m_lock, and
 * m_changed is notified whenever they change. stop() stops the process, wakes and joins the
 * reader, and only then closes the descriptors. Static helpers probe loopback ports and make one
 * raw GET.
 */
#include "support/TestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace montrelle::test {

bool runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    // Only an exit status of 0 counts as success.
    return runProgram(argv, {}, timeout).status == 0;
}

TestServer::~TestServer()
{
    stop();
}

bool TestServer::start(const std::vector<std::string>& argv)
{
    // A running server is stopped first, so one object can be started again; the reader is joined
    // by then, so the reset races with nothing.
    stop();
    {
        std::lock_guard lock(m_lock);
        m_lines.clear();
        m_closed = false;
        m_catchUpsAsked = m_catchUpsDone = 0;
    }
    int fds[2];
    if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return false;
    m_wake = eventfd(0, EFD_CLOEXEC);
    m_catchUp = eventfd(0, EFD_CLOEXEC);
    m_process = ChildProcess(argv, {}, fds[1]);
    // The parent's copy of the write end is closed so that the read end reaches end of file once
    // the child closes its own.
    close(fds[1]);
    m_stdout = fds[0];
    // A script is known by its own name rather than its interpreter's.
    const std::string& named = argv.size() > 1 && argv[1].ends_with(".py") ? argv[1] : argv[0];
    // For { "/usr/bin/python3", "/src/tests/servers/echo.py" } the name is "echo.py"; a path with
    // no slash gives rfind npos, and npos + 1 wraps to 0, keeping it whole.
    m_name = named.substr(named.rfind('/') + 1);
    if (!m_process.started() || m_wake < 0 || m_catchUp < 0) {
        // stop() closes whatever was opened before the failure.
        stop();
        return false;
    }
    m_reader = std::thread([this] { readOutput(); });
    return true;
}

void TestServer::readOutput()
{
    std::string pending;
    // Reads what the pipe holds right now, for a second at most against a
    // server that floods it; false once it has closed.
    auto drain = [&] {
        char buffer[4096];
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < until) {
            pollfd readable { m_stdout, POLLIN, 0 };
            int ready = poll(&readable, 1, 0);
            if (ready < 0 && errno == EINTR)
                continue;
            // Nothing readable at this moment: the pipe is still open.
            if (ready <= 0 || !(readable.revents & (POLLIN | POLLHUP | POLLERR)))
                return true;
            ssize_t count = ::read(m_stdout, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            // A read of 0 is end of file: the server and every holder of the write end have closed
            // it.
            if (count <= 0)
                return false;
            pending.append(buffer, static_cast<size_t>(count));
            size_t newline;
            // The lock is held while whole lines move to m_lines; a trailing partial line stays in
            // pending for the next read.
            std::lock_guard lock(m_lock);
            while ((newline = pending.find('\n')) != std::string::npos) {
                m_lines.push_back(pending.substr(0, newline));
                pending.erase(0, newline + 1);
            }
            m_changed.notify_all();
        }
        return true;
    };
    // Set once m_wake fires; from then only the pipe is polled, without waiting.
    std::optional<std::chrono::steady_clock::time_point> drainUntil;
    for (;;) {
        pollfd watched[3] = { { m_stdout, POLLIN, 0 }, { m_wake, POLLIN, 0 }, { m_catchUp, POLLIN, 0 } };
        // Once woken, only what is already there is taken, and for a second
        // at most: a writer outside the server's group could go on for ever.
        int ready = poll(watched, drainUntil ? 1 : 3, drainUntil ? 0 : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // While draining, a poll that finds nothing ends the reader, as does a poll error at any
        // time.
        if (ready <= 0 || (drainUntil && std::chrono::steady_clock::now() > *drainUntil))
            break;
        if (!drainUntil && (watched[1].revents & POLLIN)) {
            drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            continue;
        }
        if (!drainUntil && (watched[2].revents & POLLIN)) {
            uint64_t count = 0;
            // One read clears the counter, so several asks made meanwhile are served by this one
            // drain.
            [[maybe_unused]] ssize_t got = ::read(m_catchUp, &count, sizeof count);
            size_t asked;
            {
                std::lock_guard lock(m_lock);
                // Taken before draining: every ask counted so far is met by this drain, and a
                // later one writes the eventfd again.
                asked = m_catchUpsAsked;
            }
            // Everything written before these asks is in the pipe by now.
            bool open = drain();
            std::lock_guard lock(m_lock);
            m_catchUpsDone = asked;
            m_changed.notify_all();
            if (!open)
                break;
            continue;
        }
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) && !drain())
            break;
    }
    std::lock_guard lock(m_lock);
    // A last line with no newline is kept rather than lost.
    if (!pending.empty())
        m_lines.push_back(pending);
    m_closed = true;
    m_changed.notify_all();
}

void TestServer::stop(std::chrono::milliseconds grace)
{
    // The process goes first, so the pipe's writer is gone before the reader is told to finish.
    m_process.stop(grace);
    if (m_reader.joinable()) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(m_wake, &one, sizeof one);
        m_reader.join();
    }
    for (int* fd : { &m_stdout, &m_wake, &m_catchUp }) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

std::optional<int> TestServer::startScript(const std::string& script, const std::vector<std::string>& arguments,
    const std::string& python)
{
    if (!launchScript(script, arguments, python))
        return std::nullopt;
    return readyPort();
}

bool TestServer::launchScript(const std::string& script, const std::vector<std::string>& arguments, const std::string& python)
{
    std::vector<std::string> argv { python, serversDir() + "/" + script };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return start(argv);
}

std::optional<int> TestServer::readyPort()
{
    auto ready = waitForLine("READY ");
    if (!ready) {
        // Stopped so that a server that never became ready does not outlive the call.
        stop();
        return std::nullopt;
    }
    // "READY 8123" gives substr(6) = "8123", port 8123.
    return std::stoi(ready->substr(6));
}

std::optional<std::string> TestServer::waitForLine(const std::string& prefix, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    std::optional<std::string> found;
    // Each wake rescans every line, so a matching line printed before the call also counts; the
    // wait ends early once the output has closed.
    m_changed.wait_for(lock, timeout, [&] {
        for (const auto& line : m_lines) {
            if (line.rfind(prefix, 0) == 0) {
                found = line;
                return true;
            }
        }
        return m_closed;
    });
    if (!found) {
        std::string said;
        // At most the last five lines, to show where the server got to.
        for (size_t i = m_lines.size() > 5 ? m_lines.size() - 5 : 0; i < m_lines.size(); ++i)
            said += "\n    " + m_lines[i];
        if (m_closed)
            std::fprintf(stderr, "%s ended without printing a line starting with \"%s\"", m_name.c_str(), prefix.c_str());
        else
            std::fprintf(stderr, "%s printed no line starting with \"%s\" within %lld ms", m_name.c_str(), prefix.c_str(),
                static_cast<long long>(timeout.count()));
        std::fprintf(stderr, "; its last lines:%s\n", said.empty() ? " none" : said.c_str());
    }
    return found;
}

std::vector<std::string> TestServer::linesStartingWith(const std::string& prefix)
{
    std::unique_lock lock(m_lock);
    // A server prints a line before it answers, but the client can act on
    // the answer before the reader has taken the line from the pipe: the
    // reader first takes all the pipe holds now. Bounded, as a reader stuck
    // on a flood of output must not hang the test.
    if (m_reader.joinable() && !m_closed) {
        // Asks are numbered, and the wait is for the reader to have served at least this one.
        size_t ask = ++m_catchUpsAsked;
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(m_catchUp, &one, sizeof one);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_catchUpsDone >= ask || m_closed; });
    }
    std::vector<std::string> out;
    for (const auto& line : m_lines)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

bool TestServer::waitForPort(int port, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // A connection to a listening port on loopback is made or refused
        // at once; only a full backlog could keep it waiting.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Each try uses a new socket, as one whose connect failed is not reused.
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (ok)
            return true;
        // The server is still starting: poll the condition again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "nothing listened on port %d within %lld ms\n", port, static_cast<long long>(timeout.count()));
    return false;
}

std::string TestServer::get(int port, const std::string& path, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "GET %s: nothing listened on port %d\n", path.c_str(), port);
        close(fd);
        return answer;
    }
    // A request line this short goes into an empty socket buffer whole.
    std::string head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] ssize_t written = ::write(fd, head.data(), head.size());
    for (;;) {
        // Rounded up: poll's whole milliseconds would otherwise end the
        // wait a fraction of one before the time given.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable { fd, POLLIN, 0 };
        int ready = left.count() > 0 ? poll(&readable, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        // Rounding can still let poll return before the deadline; it waits again for what is left.
        if (ready == 0 && std::chrono::steady_clock::now() < deadline)
            continue;
        if (ready == 0) {
            std::fprintf(stderr, "GET %s on port %d: no end to the answer within %lld ms\n", path.c_str(), port,
                static_cast<long long>(timeout.count()));
            break;
        }
        char buffer[4096];
        // The answer is returned raw, status line and headers included.
        ssize_t count = ready > 0 ? ::read(fd, buffer, sizeof buffer) : -1;
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    return answer;
}

int TestServer::freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick an unused port, which getsockname then reads back; the socket is
    // closed before the port is returned.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string TestServer::serversDir()
{
    // MONTRELLE_SOURCE_DIR is defined by the build, pointing at the source tree.
    return std::string(MONTRELLE_SOURCE_DIR) + "/tests/servers";
}

bool TestServer::hasProgram(const std::string& path)
{
    // Exists and may be executed by this process.
    return access(path.c_str(), X_OK) == 0;
}

}
