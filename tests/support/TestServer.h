#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace montrelle::test {

// A server program the test starts on loopback and stops at the end. Its
// standard output is collected line by line, so a test can wait for the
// server to say it is ready and read the log it keeps. Stopping it is
// bounded as ChildProcess's is, and so is every wait here; a wait that runs
// out says on standard error what it waited for.
class TestServer {
public:
    static constexpr std::chrono::milliseconds kStartLimit = std::chrono::seconds(30);

    TestServer() = default;
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Starts the program; stops the one started before, if any.
    bool start(const std::vector<std::string>& argv);
    // Starts a script of tests/servers with `python`, waits for its
    // "READY <port>" line and answers the port; nothing when the script did
    // not start or never said it was ready. The system's interpreter by
    // default: the scripts use the Debian packages installed for it, which
    // a python3 found earlier on PATH (a pyenv shim, a virtualenv) may lack,
    // and a shim costs seconds of shell scripts at each start.
    std::optional<int> startScript(const std::string& script, const std::vector<std::string>& arguments = {},
        const std::string& python = "/usr/bin/python3");
    // startScript in two halves, for servers that start side by side: each
    // interpreter takes a second or more to start on a loaded machine.
    bool launchScript(const std::string& script, const std::vector<std::string>& arguments = {},
        const std::string& python = "/usr/bin/python3");
    std::optional<int> readyPort();
    // Ends the server as ChildProcess::stop does, then stops reading its
    // output even if something outside its group still holds it open.
    void stop(std::chrono::milliseconds grace = ChildProcess::kStopGrace);

    // Waits for a line starting with `prefix`; answers it. The limit is
    // generous because a server's first line comes only once its interpreter
    // has started, which takes seconds on a loaded machine.
    std::optional<std::string> waitForLine(const std::string& prefix, std::chrono::milliseconds timeout = kStartLimit);
    // The lines printed so far that start with `prefix`, including all the
    // server wrote before this call.
    std::vector<std::string> linesStartingWith(const std::string& prefix);

    // Waits until a TCP connection to the port succeeds.
    static bool waitForPort(int port, std::chrono::milliseconds timeout = kStartLimit);
    // A GET made by hand on loopback, outside the client under test; answers
    // the whole response as received, or what came of it before the server
    // closed or the time ran out (empty when nothing listened).
    static std::string get(int port, const std::string& path, std::chrono::milliseconds timeout = kStartLimit);
    // A port that was free a moment ago, for servers that need to be told one.
    static int freePort();
    // The folder of tests/servers.
    static std::string serversDir();
    static bool hasProgram(const std::string& path);

private:
    void readOutput();

    ChildProcess m_process;
    std::string m_name;
    int m_stdout = -1;
    // Tells the reader to take what is left and finish.
    int m_wake = -1;
    // Asks the reader to take all the pipe holds now (linesStartingWith).
    int m_catchUp = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_closed = false;
    size_t m_catchUpsAsked = 0;
    size_t m_catchUpsDone = 0;
};

// Runs a command and waits for it, up to the time; answers whether it
// exited with 0.
bool runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}
