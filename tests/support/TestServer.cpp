#include "support/TestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace montrelle::test {

namespace {

pid_t spawn(const std::vector<std::string>& argv, int stdoutFd)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    int status = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0 ? pid : -1;
}

}

bool runCommand(const std::vector<std::string>& argv)
{
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = spawn(argv, devNull);
    close(devNull);
    if (pid < 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TestServer::~TestServer()
{
    stop();
}

bool TestServer::start(const std::vector<std::string>& argv)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    m_pid = spawn(argv, fds[1]);
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        return false;
    }
    m_stdout = fds[0];
    m_reader = std::thread([this] {
        std::string pending;
        char buffer[4096];
        for (;;) {
            ssize_t count = ::read(m_stdout, buffer, sizeof buffer);
            if (count <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(count));
            size_t newline;
            while ((newline = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(m_lock);
                m_lines.push_back(pending.substr(0, newline));
                pending.erase(0, newline + 1);
                m_changed.notify_all();
            }
        }
        std::lock_guard lock(m_lock);
        m_closed = true;
        m_changed.notify_all();
    });
    return true;
}

void TestServer::stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    if (m_reader.joinable())
        m_reader.join();
    if (m_stdout >= 0)
        close(m_stdout);
    m_stdout = -1;
}

std::optional<int> TestServer::startScript(const std::string& script, const std::vector<std::string>& arguments,
    const std::string& python)
{
    std::vector<std::string> argv { python, serversDir() + "/" + script };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!start(argv))
        return std::nullopt;
    auto ready = waitForLine("READY ");
    if (!ready)
        return std::nullopt;
    return std::stoi(ready->substr(6));
}

std::optional<std::string> TestServer::waitForLine(const std::string& prefix, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    std::optional<std::string> found;
    m_changed.wait_for(lock, timeout, [&] {
        for (const auto& line : m_lines) {
            if (line.rfind(prefix, 0) == 0) {
                found = line;
                return true;
            }
        }
        return m_closed;
    });
    return found;
}

std::vector<std::string> TestServer::linesStartingWith(const std::string& prefix)
{
    std::lock_guard lock(m_lock);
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
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (ok)
            return true;
        // The server is still starting: poll the condition again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int TestServer::freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string TestServer::serversDir()
{
    return std::string(MONTRELLE_SOURCE_DIR) + "/tests/servers";
}

bool TestServer::hasProgram(const std::string& path)
{
    return access(path.c_str(), X_OK) == 0;
}

}
