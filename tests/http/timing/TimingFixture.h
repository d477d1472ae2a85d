#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/TestServer.h"
#include "http/HttpRequest.h"
#include "platform/core/MainThread.h"
#include "support/NetworkThreadEnvironment.h"

namespace montrelle::test {

// A deliberately slow server on loopback, and a way to time a request
// against it from the main thread.
class TimingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MainThread::markCurrentThreadAsMain(); }

    void SetUp() override
    {
        auto ready = m_server.startScript("timing_server.py");
        ASSERT_TRUE(ready.has_value());
        m_port = *ready;
    }

    Url url(const std::string& path) const { return Url::parse("http://127.0.0.1:" + std::to_string(m_port) + path).value(); }

    // Runs it on the shared queue; answers the seconds it took, or -1 when
    // it did not end within the limit.
    double timedRun(const std::shared_ptr<HttpRequest>& request, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        auto start = std::chrono::steady_clock::now();
        request->startAsynchronous();
        bool ended = MainThread::pumpUntil([&] { return request->isFinished(); }, limit);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        MainThread::pump();
        return ended ? seconds : -1;
    }

    TestServer m_server;
    int m_port = 0;
};

}
