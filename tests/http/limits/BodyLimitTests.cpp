#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/TemporaryFolder.h"
#include "support/TestServer.h"
#include "http/HttpRequest.h"
#include "platform/core/MainThread.h"
#include "support/NetworkThreadEnvironment.h"

namespace montrelle::test {
namespace {

// The most memory the process has had resident, from the kernel's count.
uint64_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
    return UINT64_MAX;
}

enum class Destination { Memory,
    File };

struct LimitCase {
    const char* name;
    const char* path;
    Destination destination;
    bool inflateAtTheEnd;
    // The request's memory ceiling; 0 keeps the class's default.
    uint64_t ceiling;
    int code;
    const char* says;
    // At most this much of the body is read before the request fails; 0
    // for no bound here.
    uint64_t mostRead = 0;
};

constexpr uint64_t kMiB = 1 << 20;

// AddressSanitizer holds freed blocks back (256 MiB by default) before it
// reuses them, so the process peak under it counts the bodies already let go.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kFreedButHeld = 256 * kMiB;
#else
constexpr uint64_t kFreedButHeld = 0;
#endif

// A server that sends what a hostile one would, and a temporary folder
// that every file of the client goes to, so none can be left unseen.
class BombServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MainThread::markCurrentThreadAsMain(); }

    void SetUp() override
    {
        m_dir = makeTemporaryFolder();
        const char* previous = std::getenv("TMPDIR");
        m_previousTmpdir = previous ? previous : "";
        setenv("TMPDIR", m_dir.c_str(), 1);
        auto ready = m_server.startScript("bomb_server.py");
        ASSERT_TRUE(ready.has_value());
        m_port = *ready;
    }
    void TearDown() override
    {
        m_server.stop();
        if (m_previousTmpdir.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", m_previousTmpdir.c_str(), 1);
        std::filesystem::remove_all(m_dir);
    }

    Url url(const std::string& path) const { return Url::parse("http://127.0.0.1:" + std::to_string(m_port) + path).value(); }

    TestServer m_server;
    int m_port = 0;
    std::string m_dir;
    std::string m_previousTmpdir;
};

class BodyLimits : public BombServer, public ::testing::WithParamInterface<LimitCase> { };

TEST_P(BodyLimits, AHostileBodyFailsItsRequestWithinBoundsWhileOthersFlow)
{
    const auto& c = GetParam();
    auto big = HttpRequest::requestWithURL(url(c.path));
    big->setShouldWaitToInflateCompressedResponses(c.inflateAtTheEnd);
    if (c.ceiling)
        big->setMaximumBodySizeInMemory(c.ceiling);
    // The limit is what is checked, not the idle timeout: on a busy machine
    // the server's interpreter has gone more than the default 10 s without
    // sending, and the request then failed as timed out before its ceiling.
    big->setTimeOutSeconds(60);
    std::string destination = m_dir + "/download";
    if (c.destination == Destination::File)
        big->setDownloadDestinationPath(destination);
    big->startAsynchronous();

    // Once its body flows (or it has already failed), a small request beside
    // it is answered at once: the hostile body never holds the network
    // thread for long.
    ASSERT_TRUE(MainThread::pumpUntil([&] { return big->totalBytesRead() > 0 || big->isFinished(); }, std::chrono::seconds(30)));
    // Measured against the hostile request itself rather than the clock, so
    // that a loaded machine's slowness is no failure.
    bool hostileStillRunning = !big->isFinished();
    auto small = HttpRequest::requestWithURL(url("/small"));
    auto smallStarted = std::chrono::steady_clock::now();
    small->startAsynchronous();
    std::optional<std::chrono::steady_clock::time_point> hostileEnded;
    ASSERT_TRUE(MainThread::pumpUntil([&] {
        if (!hostileEnded && big->isFinished())
            hostileEnded = std::chrono::steady_clock::now();
        return small->isFinished();
    }, std::chrono::seconds(120)));
    // A body that meets its ceiling at once may end before the small answer
    // comes on a busy machine: that held nothing. Waiting behind it is the
    // small answer coming only once a hostile body that ran on had ended.
    if (hostileStillRunning && hostileEnded) {
        EXPECT_LT(*hostileEnded - smallStarted, std::chrono::seconds(10)) << "a small request waited behind the hostile body";
    }

    ASSERT_TRUE(MainThread::pumpUntil([&] { return big->isFinished(); }, std::chrono::seconds(120)));
    MainThread::pump();
    EXPECT_FALSE(small->error().has_value());
    EXPECT_EQ(small->responseString(), "ok");
    ASSERT_TRUE(big->error().has_value()) << "the hostile body was reported as a success";
    EXPECT_EQ(big->error()->code, c.code);
    EXPECT_NE(big->error()->message.find(c.says), std::string::npos) << big->error()->message;

    EXPECT_LT(peakResidentBytes(), 300 * kMiB + kFreedButHeld);
    if (c.mostRead) {
        EXPECT_LE(big->totalBytesRead(), c.mostRead);
    }
    EXPECT_TRUE(big->rawResponseData().empty()) << "the failed request still holds its partial body";
    EXPECT_FALSE(big->responseData().has_value() && !big->responseData()->empty());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.front());
}

// The bomb inflates to 5 GiB from about 5 MB; bodies in memory get a 100 MiB
// ceiling here so the test's own memory stays small when the ceiling works.
INSTANTIATE_TEST_SUITE_P(Cases, BodyLimits,
    ::testing::Values(
        LimitCase { "GzipBombKeptInMemory", "/bomb", Destination::Memory, true, 100 * kMiB, 11, "bytes a request may keep in memory" },
        LimitCase { "GzipBombInflatedIntoMemoryAsItArrives", "/bomb", Destination::Memory, false, 100 * kMiB, 11, "bytes a request may keep in memory" },
        LimitCase { "GzipBombInflatedIntoMemoryAsItArrivesUnderTheDefaultCeiling", "/bomb", Destination::Memory, false, 0, 11, "bytes a request may keep in memory" },
        LimitCase { "GzipBombKeptInMemoryUnderTheDefaultCeiling", "/bomb", Destination::Memory, true, 0, 11, "bytes a request may keep in memory" },
        LimitCase { "GzipBombToAFile", "/bomb", Destination::File, true, 0, 11, "times its compressed size" },
        LimitCase { "GzipBombInflatedIntoAFileAsItArrives", "/bomb", Destination::File, false, 0, 11, "times its compressed size" },
        LimitCase { "TenGibibytesAnnounced", "/huge", Destination::Memory, true, 0, 1, "bytes a request may keep in memory" },
        LimitCase { "EndlessBodyWithoutALength", "/endless", Destination::Memory, true, 100 * kMiB, 1, "bytes a request may keep in memory" },
        // What a body kept in memory may take by default is a few times
        // what a sharing answer needs, nowhere near a gigabyte.
        LimitCase { "EndlessChunkedBodyUnderTheDefaultCeiling", "/endless-chunked", Destination::Memory, false, 0, 1, "bytes a request may keep in memory", 64 * kMiB },
        LimitCase { "EndlessBodyUnderTheDefaultCeiling", "/endless", Destination::Memory, false, 0, 1, "bytes a request may keep in memory", 64 * kMiB }),
    [](const auto& param) { return std::string(param.param.name); });

// A compressed body within the ceiling arrives whole, also one that
// inflates past what a request holds inflated while it streams, and past
// the default ceiling, which the caller raised.
class WholeCompressedBodies : public BombServer, public ::testing::WithParamInterface<bool> { };

TEST_P(WholeCompressedBodies, ABodyBelowTheCeilingArrivesWhole)
{
    auto request = HttpRequest::requestWithURL(url("/bomb?members=2"));
    request->setMaximumBodySizeInMemory(256 * kMiB);
    request->setShouldWaitToInflateCompressedResponses(GetParam());
    request->startAsynchronous();
    ASSERT_TRUE(MainThread::pumpUntil([&] { return request->isFinished(); }, std::chrono::seconds(120)));
    MainThread::pump();
    ASSERT_FALSE(request->error().has_value()) << request->error()->message;
    auto body = request->responseData();
    ASSERT_TRUE(body.has_value());
    ASSERT_EQ(body->size(), 128 * kMiB);
    EXPECT_EQ(body->find_first_not_of('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeCompressedBodies, ::testing::Values(false, true),
    [](const auto& param) { return param.param ? std::string("InflatedWhenRead") : std::string("InflatedAsItArrives"); });

}
}
