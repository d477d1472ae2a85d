#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestServer.h"
#include "http/HttpRequest.h"
#include "platform/core/MainThread.h"

namespace montrelle::test {

// Records every report a request makes, with the thread it came on.
struct RecordingDelegate : HttpRequestDelegate {
    std::vector<std::string> calls;
    bool allOnMainThread = true;
    int finished = 0;
    int failed = 0;
    std::optional<Error> lastError;

    void note(const std::string& call)
    {
        calls.push_back(call);
        allOnMainThread = allOnMainThread && MainThread::isMainThread();
    }
    void requestStarted(HttpRequest&) override { note("started"); }
    void requestDidReceiveResponseHeaders(HttpRequest&, const HttpHeaders&) override { note("headers"); }
    void requestRedirected(HttpRequest&) override { note("redirected"); }
    void requestFinished(HttpRequest&) override
    {
        note("finished");
        ++finished;
    }
    void requestFailed(HttpRequest& request) override
    {
        note("failed");
        ++failed;
        lastError = request.error();
    }
};

// A server from tests/servers on loopback, and helpers to run requests
// against it on the main thread.
class RequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MainThread::markCurrentThreadAsMain(); }

    void startServer(const std::string& script, const std::string& python = "/usr/bin/python3")
    {
        auto ready = m_server.startScript(script, {}, python);
        ASSERT_TRUE(ready.has_value());
        m_port = *ready;
    }

    Url url(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return Url::parse("http://" + host + ":" + std::to_string(m_port) + path).value();
    }

    std::shared_ptr<HttpRequest> request(const std::string& path)
    {
        auto made = HttpRequest::requestWithURL(url(path));
        made->setDelegate(&m_delegate);
        return made;
    }

    // Starts it on the shared queue and pumps the main thread until it ends.
    bool runAsync(const std::shared_ptr<HttpRequest>& request, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        request->startAsynchronous();
        return waitUntilFinished(request, timeout);
    }

    bool waitUntilFinished(const std::shared_ptr<HttpRequest>& request, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        bool ended = MainThread::pumpUntil([&] { return request->isFinished(); }, timeout);
        // The reports queued before the end.
        MainThread::pump();
        return ended;
    }

    // The server's log arrives through a pipe: a marker request made now
    // comes after every line already written, so once it shows, the lines
    // before it are all there.
    size_t serverLines(const std::string& prefix)
    {
        static int marks = 0;
        std::string mark = std::to_string(++marks);
        m_markRequest(mark);
        m_server.waitForLine("MARK " + mark);
        return m_server.linesStartingWith(prefix).size();
    }
    std::function<void(const std::string&)> m_markRequest;

    static std::string connectionOf(HttpRequest& request) { return request.responseHeaders().get("X-Connection").value_or("?"); }

    TestServer m_server;
    int m_port = 0;
    RecordingDelegate m_delegate;
};

}
