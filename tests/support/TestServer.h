#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace montrelle::test {

// A server program the test starts on loopback and stops at the end. Its
// standard output is collected line by line, so a test can wait for the
// server to say it is ready and read the log it keeps.
class TestServer {
public:
    static constexpr std::chrono::milliseconds kStartLimit = std::chrono::seconds(30);

    TestServer() = default;
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool start(const std::vector<std::string>& argv);
    // Starts a script of tests/servers with `python`, waits for its
    // "READY <port>" line and answers the port; nothing when the script did
    // not start or never said it was ready.
    std::optional<int> startScript(const std::string& script, const std::vector<std::string>& arguments = {},
        const std::string& python = "python3");
    void stop();

    // Waits for a line starting with `prefix`; answers it. The limit is
    // generous because a server's first line comes only once its interpreter
    // has started, which takes seconds on a loaded machine.
    std::optional<std::string> waitForLine(const std::string& prefix, std::chrono::milliseconds timeout = kStartLimit);
    std::vector<std::string> linesStartingWith(const std::string& prefix);

    // Waits until a TCP connection to the port succeeds.
    static bool waitForPort(int port, std::chrono::milliseconds timeout = kStartLimit);
    // A port that was free a moment ago, for servers that need to be told one.
    static int freePort();
    // The folder of tests/servers.
    static std::string serversDir();
    static bool hasProgram(const std::string& path);

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_closed = false;
};

// Runs a command and waits for it; answers whether it exited with 0.
bool runCommand(const std::vector<std::string>& argv);

}
