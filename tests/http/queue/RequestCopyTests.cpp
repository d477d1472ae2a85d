/*
 * Checks what HttpRequest carries into the two requests it derives: HEADRequest(), the twin that
 * counts sizes in byte mode, and copy(). configured() moves nearly every option away from its
 * default, so each expectation tells a copied setting from a default one. The body tests run a
 * request, destroy it, pump the main thread, and then run its copy against the upload endpoint.
 * The server's "SHA " log lines let the test compare what the server received on both runs.
 */
#include <fstream>
#include <sstream>
#include <string>

#include "support/RequestFixture.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {
namespace {

// Overrides nothing; it is only an address to compare upload progress delegates against.
struct SilentProgress : HttpProgressDelegate {
};

class RequestCopy : public RequestTest {
protected:
    void SetUp() override
    {
        startServer("request_server.py");
        m_markRequest = [this](const std::string& mark) { HttpRequest::requestWithURL(url("/mark?k=" + mark))->startSynchronous(); };
    }
    void TearDown() override
    {
        // Pooled connections are expired and pending main-thread work is drained after each test.
        HttpRequest::expirePersistentConnections();
        MainThread::pump();
    }
};

// A request with every setting away from its default.
std::shared_ptr<HttpRequest> configured(const Url& at, HttpRequestDelegate* delegate, HttpProgressDelegate* progress)
{
    auto request = HttpRequest::requestWithURL(at);
    request->setDelegate(delegate);
    request->addRequestHeader("X-Batch", "7");
    Cookie cookie;
    cookie.name = "k";
    cookie.value = "v";
    request->setRequestCookies({ cookie });
    request->setUseCookiePersistence(false);
    request->setUseKeychainPersistence(true);
    request->setUseSessionPersistence(false);
    request->setAllowCompressedResponse(false);
    // HEADRequest() leaves this path empty, while copy() keeps it.
    request->setDownloadDestinationPath("/tmp/somewhere");
    request->setUsername("ann");
    request->setPassword("secret");
    request->setDomain("WORK");
    request->setProxyUsername("pu");
    request->setProxyPassword("pp");
    request->setProxyDomain("PD");
    request->setProxyHost("127.0.0.2");
    request->setProxyPort(3128);
    request->setProxyType("HTTP");
    request->setUploadProgressDelegate(progress);
    request->setShouldPresentAuthenticationDialog(true);
    request->setShouldPresentProxyAuthenticationDialog(false);
    request->setTimeOutSeconds(42);
    request->setUserInfo({ { "who", "me" } });
    // HEADRequest() gives tag 0; copy() keeps 99.
    request->setTag(99);
    request->setUseHTTPVersionOne(true);
    request->setShouldRedirect(false);
    request->setValidatesSecureCertificate(false);
    request->setClientCertificates({ "a.pem" });
    request->setPACurl(Url::parse("http://127.0.0.1/proxy.pac").value());
    request->setShouldPresentCredentialsBeforeChallenge(false);
    request->setNumberOfTimesToRetryOnTimeout(3);
    request->setShouldUseRFC2616RedirectBehaviour(true);
    request->setPersistentConnectionTimeoutSeconds(7);
    request->setAuthenticationScheme("Basic");
    return request;
}

TEST_F(RequestCopy, HeadTwinCarriesTheConnectionSettingsAndNothingOfTheBody)
{
    SilentProgress progress;
    auto source = configured(url("/bytes?n=10"), &m_delegate, &progress);
    source->appendPostData("body");
    // The twin is made from a request that has a body, so its empty postBody shows that the body
    // is not carried over.
    auto twin = source->HEADRequest();

    EXPECT_EQ(twin->url(), source->url());
    EXPECT_EQ(twin->requestMethod(), "HEAD");
    // The twin points back to its source; a plain copy has no main request.
    EXPECT_EQ(twin->mainRequest(), source.get());
    EXPECT_EQ(twin->requestHeaders(), source->requestHeaders());
    ASSERT_EQ(twin->requestCookies().size(), 1u);
    EXPECT_FALSE(twin->useCookiePersistence());
    EXPECT_TRUE(twin->useKeychainPersistence());
    EXPECT_FALSE(twin->useSessionPersistence());
    EXPECT_FALSE(twin->allowCompressedResponse());
    // Three fields checked in one expectation: "ann" + "secret" + "WORK".
    EXPECT_EQ(twin->username() + twin->password() + twin->domain(), "annsecretWORK");
    EXPECT_EQ(twin->proxyUsername() + twin->proxyPassword() + twin->proxyDomain(), "puppPD");
    EXPECT_EQ(twin->proxyHost(), "127.0.0.2");
    EXPECT_EQ(twin->proxyPort(), 3128);
    EXPECT_EQ(twin->proxyType(), "HTTP");
    EXPECT_TRUE(twin->shouldPresentAuthenticationDialog());
    EXPECT_FALSE(twin->shouldPresentProxyAuthenticationDialog());
    EXPECT_EQ(twin->timeOutSeconds(), 42);
    EXPECT_TRUE(twin->useHTTPVersionOne());
    EXPECT_FALSE(twin->validatesSecureCertificate());
    EXPECT_EQ(twin->clientCertificates(), std::vector<std::string> { "a.pem" });
    EXPECT_EQ(twin->PACurl(), source->PACurl());
    EXPECT_FALSE(twin->shouldPresentCredentialsBeforeChallenge());
    EXPECT_EQ(twin->numberOfTimesToRetryOnTimeout(), 3);
    EXPECT_TRUE(twin->shouldUseRFC2616RedirectBehaviour());
    EXPECT_EQ(twin->persistentConnectionTimeoutSeconds(), 7);

    // It reports to nobody, writes no file and sends no body.
    EXPECT_EQ(twin->delegate(), nullptr);
    EXPECT_EQ(twin->uploadProgressDelegate(), nullptr);
    EXPECT_TRUE(twin->postBody().empty());
    EXPECT_TRUE(twin->downloadDestinationPath().empty());
    EXPECT_TRUE(twin->userInfo().empty());
    EXPECT_EQ(twin->tag(), 0);
    // shouldRedirect and authenticationScheme are back at their defaults, although the source
    // changed both.
    EXPECT_TRUE(twin->shouldRedirect());
    EXPECT_TRUE(twin->authenticationScheme().empty());
}

TEST_F(RequestCopy, CopyTakesTheSettingsWithSeparateCollections)
{
    SilentProgress progress;
    auto source = configured(url("/bytes?n=10"), &m_delegate, &progress);
    auto copy = source->copy();
    EXPECT_EQ(copy->delegate(), &m_delegate);
    EXPECT_EQ(copy->uploadProgressDelegate(), &progress);
    EXPECT_EQ(copy->requestHeaders(), source->requestHeaders());
    EXPECT_EQ(copy->downloadDestinationPath(), "/tmp/somewhere");
    EXPECT_EQ(copy->userInfo(), source->userInfo());
    EXPECT_EQ(copy->tag(), 99);
    EXPECT_FALSE(copy->shouldRedirect());
    EXPECT_EQ(copy->authenticationScheme(), "Basic");
    EXPECT_EQ(copy->timeOutSeconds(), 42);
    EXPECT_EQ(copy->mainRequest(), nullptr);

    // Changing the copy's headers and userInfo must leave the source's untouched, which shows the
    // two hold separate collections.
    copy->addRequestHeader("X-Only-Copy", "1");
    auto info = copy->userInfo();
    info["more"] = "x";
    copy->setUserInfo(info);
    EXPECT_FALSE(source->requestHeaders().contains("X-Only-Copy"));
    EXPECT_FALSE(source->userInfo().contains("more"));
}

TEST_F(RequestCopy, CopyOfAPostKeepsItsPersistentConnectionSetting)
{
    auto source = HttpRequest::requestWithURL(url("/upload"));
    source->setRequestMethod("POST");
    // A POST with persistent connections switched on; the copy must keep that setting.
    source->setShouldAttemptPersistentConnection(true);
    EXPECT_TRUE(source->copy()->shouldAttemptPersistentConnection());
}

TEST_F(RequestCopy, CopyOfAFinishedRequestIsAFreshRequest)
{
    auto source = request("/bytes?n=500");
    ASSERT_TRUE(runAsync(source));
    ASSERT_EQ(m_delegate.finished, 1);
    // Copied after the source finished, so none of the source's response state comes along.
    auto copy = source->copy();
    EXPECT_FALSE(copy->isFinished());
    EXPECT_FALSE(copy->complete());
    EXPECT_FALSE(copy->error().has_value());
    EXPECT_FALSE(copy->responseData().has_value());
    EXPECT_EQ(copy->responseStatusCode(), 0);
    EXPECT_EQ(copy->totalBytesRead(), 0u);
    ASSERT_TRUE(runAsync(copy));
    EXPECT_EQ(m_delegate.finished, 2);
    // Run again, the copy gets the same body from the server as the source did.
    EXPECT_EQ(copy->responseData(), source->responseData());
}

struct BodyCase {
    const char* name;
    // Gives the request its body, from `folder`.
    void (*give)(HttpRequest&, const std::string& folder, const std::string& body);
    // A body file the request made for itself goes when the request ends:
    // a copy made afterwards has nothing to send, and says so.
    bool outlivesTheRequest;
};

class RequestCopyBody : public RequestCopy, public ::testing::WithParamInterface<BodyCase> {
};

// The source is finished and gone before its copy runs: a body the caller
// gave (in memory or in its own file) is sent whole again; one the request
// kept in a file of its own is gone, and the copy fails with a file error
// rather than send something else.
TEST_P(RequestCopyBody, CopyOfAFinishedRequestSendsItsBodyAgain)
{
    // Folder for a body file that belongs to the caller rather than to the request.
    TemporaryFolder temporary("montrelle-net");
    const std::string& folder = temporary.path();
    std::string body;
    // 40000 bytes cycling through the alphabet: byte i is 'a' + i % 26, so i = 27 gives 'b'.
    for (int i = 0; i < 40000; ++i)
        body += static_cast<char>('a' + i % 26);
    auto source = request("/upload");
    GetParam().give(*source, folder, body);
    ASSERT_TRUE(runAsync(source));
    ASSERT_EQ(m_delegate.finished, 1);
    auto sent = source->responseString().value_or("");
    // The server answers an upload with 64 characters, kept here to compare with the copy's
    // answer.
    ASSERT_EQ(sent.size(), 64u);

    auto copy = source->copy();
    // The source is released and the main thread pumped before the copy runs, so anything the
    // source removes when it ends is already gone.
    source.reset();
    MainThread::pump();
    ASSERT_TRUE(runAsync(copy));
    // The request's own body file is gone, so the copy fails with code 8 and the server has logged
    // only the source's one "SHA " line.
    if (!GetParam().outlivesTheRequest) {
        ASSERT_EQ(m_delegate.failed, 1);
        EXPECT_EQ(m_delegate.lastError->code, 8);
        EXPECT_EQ(serverLines("SHA "), 1u);
        return;
    }
    ASSERT_EQ(m_delegate.finished, 2) << (m_delegate.lastError ? m_delegate.lastError->message : "");
    EXPECT_EQ(copy->responseString(), sent);
    // postLength equals the 40000 bytes of the original body.
    EXPECT_EQ(copy->postLength(), body.size());
    ASSERT_EQ(serverLines("SHA "), 2u);
    auto digests = m_server.linesStartingWith("SHA ");
    // Both "SHA " lines match, so the server received the same bytes twice.
    EXPECT_EQ(digests[1], digests[0]);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestCopyBody,
    ::testing::Values(
        BodyCase { "StreamedToATemporaryFile",
            [](HttpRequest& r, const std::string&, const std::string& body) {
                // Streaming from disk with appended data makes the request write the body to a
                // file of its own.
                r.setShouldStreamPostDataFromDisk(true);
                r.appendPostData(body);
            },
            false },
        BodyCase { "FromTheCallersFile",
            [](HttpRequest& r, const std::string& folder, const std::string& body) {
                // The stream is a temporary, so it is flushed and closed at the end of this
                // statement, before the request is pointed at the file.
                std::ofstream(folder + "/body", std::ios::binary) << body;
                r.setShouldStreamPostDataFromDisk(true);
                r.setPostBodyFilePath(folder + "/body");
            },
            true },
        BodyCase { "InMemory", [](HttpRequest& r, const std::string&, const std::string& body) { r.appendPostData(body); }, true }),
    [](const auto& param) { return std::string(param.param.name); });

}
}
