#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/ChildProcess.h"
#include "support/TestServer.h"

using namespace montrelle::test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// How long stopping may take: the grace period, and room for a loaded
// machine to schedule the kill and the reaping.
constexpr auto kStopBound = ChildProcess::kStopGrace + 5s;

// Whether the process is gone (or a zombie waiting for its new parent to
// reap it) within a few seconds.
bool goneSoon(int pid)
{
    auto deadline = Clock::now() + 5s;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z'))
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

struct StopCase {
    const char* name;
    // Prints "READY 1" once its traps are set; "HELPER <pid>" for a process
    // it leaves behind.
    const char* script;
    // Whether it must end on SIGTERM, without waiting out the grace period.
    bool endsOnTerm;
};

class StoppingAServer : public ::testing::TestWithParam<StopCase> { };

TEST_P(StoppingAServer, EndsItAndWhatItStartedWithinTheBound)
{
    const StopCase& c = GetParam();
    TestServer server;
    ASSERT_TRUE(server.start({ "/bin/sh", "-c", c.script }));
    ASSERT_TRUE(server.waitForLine("READY "));
    auto helper = server.linesStartingWith("HELPER ");

    auto began = Clock::now();
    server.stop();
    auto took = Clock::now() - began;

    EXPECT_LT(took, kStopBound) << c.name;
    if (c.endsOnTerm) {
        EXPECT_LT(took, ChildProcess::kStopGrace) << c.name << " was killed rather than ended by SIGTERM";
    } else {
        EXPECT_GE(took, ChildProcess::kStopGrace) << c.name << " ended before the grace period was out";
    }
    for (const auto& line : helper)
        EXPECT_TRUE(goneSoon(std::stoi(line.substr(7)))) << "the helper of " << c.name << " outlived it";
    // Its last words were still read.
    if (std::string(c.script).find("CAUGHT") != std::string::npos) {
        EXPECT_FALSE(server.linesStartingWith("CAUGHT").empty()) << c.name;
    }
}

// The shell waits for its `sleep`, which the signal to the group ends, and
// then runs its trap: "swallows" keeps going, as tinyproxy did when the
// signal landed between its check of its quit flag and its poll.
INSTANTIATE_TEST_SUITE_P(Servers, StoppingAServer,
    ::testing::Values(
        StopCase { "ends on SIGTERM", "echo READY 1; while :; do sleep 0.1; done", true },
        StopCase { "ignores SIGTERM", "trap '' TERM; echo READY 1; while :; do sleep 0.1; done", false },
        StopCase { "swallows SIGTERM", "trap 'echo CAUGHT' TERM; echo READY 1; while :; do sleep 0.1; done", false },
        // The helper keeps the server's output open: the reader would wait
        // for its end for ever.
        StopCase { "leaves a helper holding its output",
            "(trap '' TERM; exec sleep 60) & echo HELPER $!; echo READY 1; exec sleep 60", true }),
    [](const auto& param) {
        std::string name;
        for (char c : std::string(param.param.name))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

TEST(ChildProcessStop, AnswersHowTheProgramEnded)
{
    struct Row {
        const char* script;
        int status;
    };
    // 143 = 128 + SIGTERM; 137 = 128 + SIGKILL. Each says "ready" once its
    // trap is set, and is stopped only then.
    for (Row row : { Row { "echo ready; exit 3", 3 }, Row { "echo ready; exec sleep 60", 143 },
             Row { "trap '' TERM; echo ready; sleep 60", 137 } }) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        ChildProcess child({ "/bin/sh", "-c", row.script }, {}, fds[1]);
        close(fds[1]);
        ASSERT_TRUE(child.started());
        pollfd said { fds[0], POLLIN, 0 };
        EXPECT_EQ(poll(&said, 1, 30000), 1) << row.script << " never said it was ready";
        close(fds[0]);
        std::optional<int> status = row.status == 3 ? child.waitForExit(10s) : child.stop(500ms);
        EXPECT_EQ(status, row.status) << row.script;
        EXPECT_FALSE(child.started()) << row.script;
    }
}

// A runner that ignores SIGTERM (a background job of a shell ignores
// SIGINT; nohup, SIGHUP) hands that on through exec: the server must still
// end on the signal rather than after the grace period.
TEST(ChildProcessStop, TheChildEndsOnSigtermEvenWhenTheTestIgnoresIt)
{
    struct sigaction ignore { }, previous { };
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &previous);
    ChildProcess child({ "sleep", "60" });
    sigaction(SIGTERM, &previous, nullptr);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.stop(), 128 + SIGTERM);
}

TEST(ChildProcessRun, CollectsOutputAndGivesUpOnAProgramThatDoesNotEnd)
{
    RunResult done = runProgram({ "/bin/sh", "-c", "echo \"$GREETING\"; exit 2" }, { { "GREETING", "hello" } });
    EXPECT_EQ(done.output, "hello\n");
    EXPECT_EQ(done.status, 2);
    EXPECT_FALSE(done.timedOut);

    // One that never ends, and one that ends at once while a helper keeps
    // its output open: reading to the end of that would wait for the helper.
    struct Row {
        const char* script;
        bool timedOut;
    };
    for (Row row : { Row { "trap '' TERM; echo started; sleep 60", true }, Row { "echo started; sleep 60 &", false } }) {
        auto began = Clock::now();
        RunResult stuck = runProgram({ "/bin/sh", "-c", row.script }, {}, 300ms);
        EXPECT_LT(Clock::now() - began, 300ms + kStopBound) << row.script;
        EXPECT_EQ(stuck.output, "started\n") << row.script;
        EXPECT_EQ(stuck.timedOut, row.timedOut) << row.script;
        EXPECT_EQ(stuck.status, row.timedOut ? -1 : 0) << row.script;
    }
    EXPECT_FALSE(runCommand({ "/nonexistent/program" }));
}

TEST(TestServerWaits, AWaitForALineEndsWithTheServerOrTheTime)
{
    TestServer server;
    ASSERT_TRUE(server.start({ "/bin/sh", "-c", "echo one; sleep 60" }));
    ASSERT_EQ(server.waitForLine("one"), "one");
    auto began = Clock::now();
    EXPECT_FALSE(server.waitForLine("two", 200ms));
    EXPECT_GE(Clock::now() - began, 200ms);

    // A server that ends is not waited for to the limit.
    ASSERT_TRUE(server.start({ "/bin/sh", "-c", "printf 'partial line without an end'" }));
    began = Clock::now();
    EXPECT_FALSE(server.waitForLine("READY", 60s));
    EXPECT_LT(Clock::now() - began, 30s);
    EXPECT_EQ(server.linesStartingWith("partial").size(), 1u);
    EXPECT_FALSE(server.startScript("no_such_server.py"));
}

// A server prints a line and then answers; the test acts on the answer at
// once. Here the answer is a file it makes after flooding its output, so
// the last of the lines are still in the pipe when the file is there.
TEST(TestServerWaits, TheLinesReadAfterAnAnswerHoldAllThatWasPrintedBeforeIt)
{
    TestServer server;
    std::string answered = ::testing::TempDir() + "/answered-" + std::to_string(getpid());
    unlink(answered.c_str());
    ASSERT_TRUE(server.start({ "/bin/sh", "-c", "seq 1 40000 | sed 's/^/LINE /'; : > '" + answered + "'; exec sleep 60" }));
    auto deadline = Clock::now() + 30s;
    while (access(answered.c_str(), F_OK) != 0 && Clock::now() < deadline)
        std::this_thread::yield();
    auto lines = server.linesStartingWith("LINE ");
    unlink(answered.c_str());
    ASSERT_EQ(lines.size(), 40000u);
    EXPECT_EQ(lines.back(), "LINE 40000");
}

// A test that crashes runs no destructor: a server it started would keep
// the test's standard error open, and ctest would wait for that until its
// own timeout.
TEST(ChildProcessCrash, ATestThatCrashesTakesItsChildrenWithIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying test is a child of this one, whatever the style.
    auto notedBy = [](pid_t test) { return ::testing::TempDir() + "/crashed-child-" + std::to_string(test); };
    std::string noted = notedBy(getpid());
    unlink(noted.c_str());
    // The death test waits for the end of the dying test's output, as ctest
    // does: a child left running would hold it for its whole minute.
    auto began = Clock::now();
    EXPECT_DEATH(
        {
            ChildProcess child({ "sleep", "60" });
            std::ofstream(notedBy(getppid())) << child.pid() << std::endl;
            std::abort();
        },
        "");
    EXPECT_LT(Clock::now() - began, 20s);
    std::ifstream read(noted);
    int pid = 0;
    ASSERT_TRUE(read >> pid);
    unlink(noted.c_str());
    EXPECT_TRUE(goneSoon(pid)) << "the child outlived the crash";
}

TEST(TestServerWaits, AGetMadeByHandEndsWithTheAnswerOrTheTime)
{
    // Takes the connection and reads the request, then never answers.
    TestServer silent;
    ASSERT_TRUE(silent.start({ "/usr/bin/python3", "-c",
        "import socket, time\n"
        "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1)\n"
        "print('READY', s.getsockname()[1], flush=True)\n"
        "c, _ = s.accept(); c.recv(4096); time.sleep(60)\n" }));
    auto ready = silent.waitForLine("READY ");
    ASSERT_TRUE(ready);
    int port = std::stoi(ready->substr(6));
    auto began = Clock::now();
    EXPECT_EQ(TestServer::get(port, "/never", 300ms), "");
    EXPECT_GE(Clock::now() - began, 300ms);
    EXPECT_LT(Clock::now() - began, 10s);

    // One that answers and closes gives the whole answer.
    TestServer answering;
    ASSERT_TRUE(answering.start({ "/usr/bin/python3", "-c",
        "import socket\n"
        "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1)\n"
        "print('READY', s.getsockname()[1], flush=True)\n"
        "c, _ = s.accept(); c.recv(4096)\n"
        "c.sendall(b'HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok'); c.close()\n" }));
    ready = answering.waitForLine("READY ");
    ASSERT_TRUE(ready);
    EXPECT_EQ(TestServer::get(std::stoi(ready->substr(6)), "/"), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(TestServer::get(TestServer::freePort(), "/", 300ms), "") << "nothing listens there";
}

}
