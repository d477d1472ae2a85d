/*
 * Tests HttpRequest's proxy handling with tinyproxy in front of auth_server.py: proxy credentials
 * taken from the request or a delegate, proxies chosen from environment variables, PAC files
 * fetched over HTTP or read from a file that never ends, and how the shared queue widens while PAC
 * downloads are pending. ProxyTest skips itself when tinyproxy is missing; startProxy must run in
 * a test before m_proxyPort is used. Whether a response passed the proxy is judged only by
 * tinyproxy's name in its Via header.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/RequestFixture.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {
namespace {

// Answers every proxy question with the same fixed pair and retries, counting how often it was
// asked.
struct ProxyAnswerer : RecordingDelegate {
    int proxyAsked = 0;
    bool respondsToProxyAuthenticationNeeded() const override { return true; }
    void proxyAuthenticationNeededForRequest(HttpRequest& request) override
    {
        ++proxyAsked;
        request.setProxyUsername("carol");
        request.setProxyPassword("pr0xy");
        request.retryUsingSuppliedCredentials();
    }
};

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // Records the variable's earlier value, or its absence, before overwriting it.
    void set(const std::string& name, const std::string& value)
    {
        const char* old = ::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Each saved name gets its old value back, or is unset if it had none.
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The test server behind tinyproxy on loopback.
class ProxyTest : public RequestTest {
protected:
    void SetUp() override
    {
        if (!TestServer::hasProgram("/usr/bin/tinyproxy"))
            GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps installs it)";
        HttpRequest::clearSession();
        startServer("auth_server.py");
    }

    // ready carries the proxy's port. A failed ASSERT here returns only from this helper, so
    // callers go on with port 0.
    void startProxy(const std::vector<std::string>& credentials)
    {
        auto ready = m_proxy.startScript("tinyproxy_server.py", credentials);
        ASSERT_TRUE(ready.has_value());
        m_proxyPort = *ready;
    }

    static bool cameThroughProxy(HttpRequest& request)
    {
        // A missing Via header counts as not proxied.
        return request.responseHeaders().get("Via").value_or("").find("tinyproxy") != std::string::npos;
    }

    TestServer m_proxy;
    int m_proxyPort = 0;
};

TEST_F(ProxyTest, AProxyThatWantsCredentialsGetsThemFromTheRequestOrTheDelegate)
{
    startProxy({ "carol", "pr0xy" });
    struct Case {
        std::string user, password;
        bool delegateAnswers;
        bool succeeds;
    };
    // Proxy credentials that worked are sent before the challenge from then
    // on (and survive clearSession), so the case without any comes first.
    for (const Case& c : { Case { "", "", false, false }, Case { "", "", true, true }, Case { "carol", "pr0xy", false, true } }) {
        HttpRequest::clearSession();
        ProxyAnswerer answerer;
        auto request = HttpRequest::requestWithURL(url("/pac/0"));
        request->setProxyHost("127.0.0.1");
        request->setProxyPort(m_proxyPort);
        request->setProxyUsername(c.user);
        request->setProxyPassword(c.password);
        request->setDelegate(c.delegateAnswers ? &answerer : &m_delegate);
        ASSERT_TRUE(runAsync(request));
        // The local answerer counts only when it was the delegate, so the other cases expect zero.
        EXPECT_EQ(answerer.proxyAsked, c.delegateAnswers ? 1 : 0);
        if (c.succeeds) {
            EXPECT_FALSE(request->error().has_value());
            EXPECT_EQ(request->responseStatusCode(), 200);
            EXPECT_TRUE(cameThroughProxy(*request));
        } else {
            ASSERT_TRUE(request->error().has_value());
            EXPECT_EQ(request->error()->code, HttpAuthenticationErrorType);
        }
    }
}

TEST_F(ProxyTest, EnvironmentProxiesCarryOtherHostsButNeverLoopback)
{
    startProxy({});
    ScopedEnvironment environment;
    // Every http request would go to the proxy, except hosts listed in no_proxy.
    environment.set("http_proxy", "http://127.0.0.1:" + std::to_string(m_proxyPort));
    environment.set("no_proxy", "direct.invalid");

    auto local = HttpRequest::requestWithURL(url("/pac/0"));
    ASSERT_TRUE(runAsync(local));
    EXPECT_EQ(local->responseStatusCode(), 200);
    // The loopback request bypasses the proxy and records no proxy host, even with http_proxy set.
    EXPECT_FALSE(cameThroughProxy(*local));
    EXPECT_TRUE(local->proxyHost().empty());

    // The proxy cannot reach a host that does not exist, but it answers.
    auto far = HttpRequest::requestWithURL(Url::parse("http://proxied.invalid/").value());
    ASSERT_TRUE(runAsync(far));
    EXPECT_EQ(far->proxyHost(), "127.0.0.1");
    EXPECT_EQ(far->proxyPort(), m_proxyPort);
    EXPECT_FALSE(far->error().has_value());
    EXPECT_GE(far->responseStatusCode(), 400);

    // Excluded by no_proxy, this request goes direct to a host that does not exist and so ends in
    // an error.
    auto excluded = HttpRequest::requestWithURL(Url::parse("http://direct.invalid/").value());
    ASSERT_TRUE(runAsync(excluded));
    EXPECT_TRUE(excluded->proxyHost().empty());
    EXPECT_TRUE(excluded->error().has_value());
}

TEST_F(ProxyTest, APacFileServedOverHttpPicksTheProxyForEachUrl)
{
    startProxy({});
    // The PAC script is served from /pac/<proxy port>.
    auto pac = url("/pac/" + std::to_string(m_proxyPort));
    struct Case {
        std::string path;
        bool proxied;
    };
    // Only the URL with "via-proxy" is expected through the proxy; the plain one goes direct.
    for (const Case& c : { Case { "/pac/0?via-proxy", true }, Case { "/pac/0", false } }) {
        auto request = HttpRequest::requestWithURL(url(c.path));
        request->setPACurl(pac);
        ASSERT_TRUE(runAsync(request)) << c.path;
        EXPECT_EQ(request->responseStatusCode(), 200) << c.path;
        EXPECT_EQ(cameThroughProxy(*request), c.proxied) << c.path;
    }
    // Once the PAC downloads are over the shared queue is back to its width of four.
    EXPECT_EQ(HttpRequest::sharedQueue()->maxConcurrentOperationCount(), 4u);
}

TEST_F(ProxyTest, RequestsWaitingForPacDownloadsWidenTheSharedQueueWhileTheyRun)
{
    auto queue = HttpRequest::sharedQueue();
    ASSERT_EQ(queue->maxConcurrentOperationCount(), 4u);
    // Runs twice: first the held PAC downloads are released normally, then the requests are
    // cancelled before release.
    for (bool cancel : { false, true }) {
        std::string tag = cancel ? "cancelled" : "released";
        std::vector<std::shared_ptr<HttpRequest>> requests;
        for (int i = 0; i < 4; ++i) {
            auto request = HttpRequest::requestWithURL(url("/pac/0"));
            request->setPACurl(url("/held-pac/1/" + tag));
            request->startAsynchronous();
            requests.push_back(request);
        }
        // Every download reaches the server: the queue is one wider for each
        // download and one wider for each request waiting on one.
        EXPECT_TRUE(MainThread::pumpUntil([&] { return m_server.linesStartingWith("HELD " + tag).size() == 4; }, std::chrono::seconds(10)));
        // Four requests plus four waiting and four downloading, 4 + 4 + 4 = 12.
        EXPECT_EQ(queue->maxConcurrentOperationCount(), 12u);
        if (cancel) {
            for (auto& request : requests)
                request->cancel();
        }
        // The release request frees the held downloads in both passes.
        HttpRequest::requestWithURL(url("/release/" + tag))->startSynchronous();
        for (auto& request : requests) {
            ASSERT_TRUE(waitUntilFinished(request));
            // Only the cancelled pass ends with errors.
            EXPECT_EQ(request->error().has_value(), cancel);
        }
        // The widening must be undone in both passes, cancelled or not.
        EXPECT_TRUE(MainThread::pumpUntil([&] { return queue->maxConcurrentOperationCount() == 4; }, std::chrono::seconds(10)));
    }
}

TEST_F(ProxyTest, APacFileThatNeverEndsIsGivenUpAfterTheTimeOut)
{
    TemporaryFolder temporary("montrelle-net");
    const std::string& folder = temporary.path();
    auto fifo = folder + "/proxy.pac";
    // A FIFO rather than a regular file, so reading it never reaches an end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Holding both ends open: the reader never sees the end of the file.
    int keepOpen = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(keepOpen, 0);
    // Writes the 18 bytes of the literal, a PAC start with no end.
    ASSERT_GT(::write(keepOpen, "function FindProxy", 18), 0);
    auto request = HttpRequest::requestWithURL(url("/pac/0"));
    request->setPACurl(Url::parse("file://" + fifo).value());
    // After 0.3 seconds the PAC read is abandoned; the 10-second wait is only the test's own
    // limit.
    request->setTimeOutSeconds(0.3);
    ASSERT_TRUE(runAsync(request, std::chrono::seconds(10)));
    // Given up PAC means a direct request: success, status 200 and no proxy host.
    EXPECT_FALSE(request->error().has_value());
    EXPECT_EQ(request->responseStatusCode(), 200);
    EXPECT_TRUE(request->proxyHost().empty());
    ::close(keepOpen);
}

}
}
