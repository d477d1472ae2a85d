/*
 * Runs HttpRequest against a local httpbin server that the fixture starts, covering the redirect
 * limit, relative and cross-host redirects, method rewriting on 302 versus 307, raw and inflated
 * gzip bodies, and cookies set by redirects. Each test builds a request through the fixture's
 * request helper, waits on runAsync, then inspects the request and the counters kept in
 * m_delegate. SetUp empties the shared cookie store before each test so that cookies from an
 * earlier test cannot reach the Cookie header a later test checks.
 */
#include <fstream>

#include "support/RequestFixture.h"
#include "platform/net/CookieStore.h"

namespace montrelle::test {
namespace {

// Debian's httpbin on loopback, for the endpoints it has.
class RequestHttpbin : public RequestTest {
protected:
    void SetUp() override
    {
        // The test is skipped rather than failed when either the interpreter or the httpbin module
        // is missing; the ifstream converts to false when the file cannot be opened.
        if (!TestServer::hasProgram("/usr/bin/python3") || !std::ifstream("/usr/lib/python3/dist-packages/httpbin/core.py"))
            GTEST_SKIP() << "python3-httpbin is not installed (scripts/install-deps installs it)";
        // Deletes every stored cookie so that a test sees only the cookies it sets itself.
        for (const auto& cookie : CookieStore::shared().cookies())
            CookieStore::shared().deleteCookie(cookie);
        startServer("httpbin_server.py", "/usr/bin/python3");
    }

    // A missing response string becomes empty, so the find checks below fail cleanly instead of
    // throwing.
    std::string body(HttpRequest& request) { return request.responseString().value_or(""); }
};

TEST_F(RequestHttpbin, FiveRedirectsAreFollowedAndTheSixthFails)
{
    auto five = request("/redirect/5");
    ASSERT_TRUE(runAsync(five));
    EXPECT_EQ(m_delegate.finished, 1);
    EXPECT_EQ(five->responseStatusCode(), 200);
    EXPECT_EQ(five->redirectCount(), 5);
    EXPECT_EQ(five->url()->path(), "/get");
    EXPECT_EQ(five->originalURL()->path(), "/redirect/5");

    // Resets the delegate counters so that the failure count below reflects only the six-redirect
    // request.
    m_delegate = {};
    auto six = request("/redirect/6");
    ASSERT_TRUE(runAsync(six));
    ASSERT_EQ(m_delegate.failed, 1);
    // Code 9 is the shared too-much-redirection error, which RequestSettings also checks.
    EXPECT_EQ(m_delegate.lastError->code, 9);
    EXPECT_EQ(m_delegate.lastError->message, "The request failed because it redirected too many times");
}

TEST_F(RequestHttpbin, RelativeLocationResolvesAgainstTheCurrentUrl)
{
    auto request = this->request("/relative-redirect/2");
    ASSERT_TRUE(runAsync(request));
    EXPECT_EQ(request->responseStatusCode(), 200);
    EXPECT_EQ(request->url()->toString(), url("/get").toString());
}

TEST_F(RequestHttpbin, PostRedirectedBy302ArrivesAsGetWithoutBodyAndBy307Unchanged)
{
    struct Case {
        int status;
        const char* method;
        bool bodyKept;
    };
    // A 302 must turn the POST into a GET and drop the body, while a 307 must repeat both the
    // method and the body; /anything echoes the method and data back as JSON.
    for (const Case c : { Case { 302, "GET", false }, Case { 307, "POST", true } }) {
        auto request = this->request("/redirect-to?url=%2Fanything&status_code=" + std::to_string(c.status));
        request->setRequestMethod("POST");
        request->addRequestHeader("Content-Type", "text/plain");
        request->appendPostData("the body");
        ASSERT_TRUE(runAsync(request));
        auto text = body(*request);
        EXPECT_NE(text.find(std::string("\"method\":\"") + c.method + "\""), std::string::npos) << c.status << text;
        EXPECT_EQ(text.find("\"data\":\"the body\"") != std::string::npos, c.bodyKept) << c.status << text;
    }
}

TEST_F(RequestHttpbin, GzipAnswerIsRawGzipAndInflatesToJson)
{
    auto request = this->request("/gzip");
    ASSERT_TRUE(runAsync(request));
    auto raw = request->rawResponseData();
    // Checked before indexing, so a short or empty body fails here instead of reading out of
    // range.
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
    // rawResponseData keeps the compressed bytes as received, while responseData returns the
    // inflated JSON.
    auto inflated = request->responseData().value_or("");
    EXPECT_NE(inflated.find("\"gzipped\":true"), std::string::npos);
    // No Accept-Encoding header is added by the test, so this shows that the request advertises
    // gzip by itself.
    EXPECT_NE(inflated.find("\"Accept-Encoding\":\"gzip\""), std::string::npos) << inflated;
}

TEST_F(RequestHttpbin, CrossHostRedirectCarriesNoAuthorizationOrOldCookies)
{
    auto seed = request("/cookies/set?old=1");
    ASSERT_TRUE(runAsync(seed));
    // Points the redirect at the same server under the name localhost, which is a different host
    // from the one the seed cookie was set for. The client must therefore drop both the
    // Authorization header and old=1.
    auto target = Url::percentEncode(url("/anything", "localhost").toString());
    auto request = this->request("/redirect-to?status_code=307&url=" + target);
    request->addRequestHeader("Authorization", "Bearer secret");
    ASSERT_TRUE(runAsync(request));
    auto text = body(*request);
    EXPECT_NE(text.find("localhost"), std::string::npos) << text;
    EXPECT_EQ(text.find("Authorization"), std::string::npos) << text;
    EXPECT_EQ(text.find("old=1"), std::string::npos) << text;
}

TEST_F(RequestHttpbin, CookiesSetByARedirectAreSentOnce)
{
    // The cookie arrives on a redirect response and must be stored before the redirected request
    // is sent.
    auto request = this->request("/cookies/set?a=1");
    ASSERT_TRUE(runAsync(request));
    auto text = body(*request);
    EXPECT_NE(text.find("\"a\":\"1\""), std::string::npos) << text;
    // A separate request checks that the Cookie header holds exactly a=1, with no duplicate.
    auto headers = this->request("/headers");
    ASSERT_TRUE(runAsync(headers));
    EXPECT_NE(body(*headers).find("\"Cookie\":\"a=1\""), std::string::npos) << body(*headers);
}

}
}
