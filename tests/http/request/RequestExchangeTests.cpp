/*
 * Drives HttpRequest end to end against a local test server: reports and blocks on the main
 * thread, charset decoding, the shared queue's limit of four, gzip, cookies, headers, redirects,
 * connection reuse and retry, downloads and uploads through files, resume, cancellation, error
 * codes and synchronous runs. Before each test the RequestExchange fixture empties the shared
 * cookie store and the session cookies, then starts the server; after it, persistent connections
 * are expired so a later test opens its own. Small helpers build the values tests compare against:
 * hex text, a SHA-256 digest, the server's byte pattern and whole-file reads and writes.
 * headerLine reads the echoed request from a /headers answer.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <openssl/evp.h>

#include "support/RequestFixture.h"
#include "support/TemporaryFolder.h"
#include "platform/net/CookieStore.h"
#include "platform/core/TemporaryFile.h"

namespace montrelle::test {
namespace {

// Writes each byte as two lowercase digits, high nibble first: byte 0xe9 becomes "e9", and an
// empty input gives an empty string.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // Unsigned char keeps bytes above 0x7f from going negative, so the shift picks a digit
        // from 0 to 15.
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One-shot EVP_Digest fills the 32-byte buffer; the length it reports is hex-encoded into 64
// characters, the form the server gives in X-Sha256 and as the /upload answer.
std::string sha256(const std::string& bytes)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return hex(std::string(reinterpret_cast<char*>(digest), length));
}

// The server's byte pattern (request_server.py `pattern`).
std::string pattern(size_t size)
{
    std::string block;
    // One 251-byte block made from (i * 31 + 7) % 251, then repeated to the size asked for.
    for (int i = 0; i < 251; ++i)
        block += static_cast<char>((i * 31 + 7) % 251);
    std::string out;
    while (out.size() < size)
        out += block.substr(0, std::min<size_t>(251, size - out.size()));
    return out;
}

std::string readFile(const std::string& path)
{
    // Binary mode keeps bytes as they are; a file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeFile(const std::string& path, const std::string& data)
{
    // Truncates first, so afterwards the file holds exactly data.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

class RequestExchange : public RequestTest {
protected:
    void SetUp() override
    {
        // Every stored cookie is deleted and the session cookies cleared before the server starts,
        // so a Cookie header seen by a test comes from that test alone.
        for (const auto& cookie : CookieStore::shared().cookies())
            CookieStore::shared().deleteCookie(cookie);
        HttpRequest::setSessionCookies({});
        startServer("request_server.py");
        // Each mark is a plain GET to /mark on the test server, sent outside HttpRequest.
        m_markRequest = [this](const std::string& mark) { TestServer::get(m_port, "/mark?k=" + mark); };
    }
    // Expiring persistent connections keeps a socket left open by one test from being reused by
    // the next, which the reuse and retry tests count on.
    void TearDown() override { HttpRequest::expirePersistentConnections(); }

    std::string headerLine(HttpRequest& request, const std::string& name)
    {
        // The whole answer body is scanned; a request with no text gives an empty string here and
        // so no match.
        auto text = request.responseString().value_or("");
        std::istringstream lines(text);
        std::string line;
        std::string found;
        int seen = 0;
        while (std::getline(lines, line)) {
            // Matches "name: " at the start of the line, case as given, and keeps what follows.
            if (line.rfind(name + ": ", 0) == 0) {
                found = line.substr(name.size() + 2);
                ++seen;
            }
        }
        // No match gives an empty string; two or more give "(sent N times)", so a duplicated
        // header never passes as one value.
        return seen > 1 ? "(sent " + std::to_string(seen) + " times)" : found;
    }
};

TEST_F(RequestExchange, FinishArrivesOnTheMainThreadWithStatusHeadersAndText)
{
    struct Case {
        std::string contentType;
        std::string bytes;
        std::string text; // as UTF-8
    };
    const Case cases[] = {
        { "text/plain; charset=utf-8", "caf\xc3\xa9", "caf\xc3\xa9" },
        { "text/plain; charset=windows-1252", "\x80 5", "\xe2\x82\xac 5" },
        // No charset, or one nobody knows: the default, ISO Latin-1.
        { "text/plain", "caf\xe9", "caf\xc3\xa9" },
        { "text/plain; charset=no-such-set", "caf\xe9", "caf\xc3\xa9" },
    };
    for (const auto& c : cases) {
        // A fresh delegate per case makes finished and calls count only this case's request.
        m_delegate = {};
        // The bytes travel hex-encoded and the type percent-encoded, so a raw 0x80 or 0xe9 byte
        // and the "; charset=" part both survive the query.
        auto path = "/text?hex=" + hex(c.bytes) + "&type=" + Url::percentEncode(c.contentType);
        auto request = this->request(path);
        ASSERT_TRUE(runAsync(request)) << c.contentType;
        EXPECT_EQ(m_delegate.finished, 1);
        EXPECT_TRUE(m_delegate.allOnMainThread);
        // Exactly these three reports in this order: no failure in between and no second finish.
        EXPECT_EQ((std::vector<std::string> { "started", "headers", "finished" }), m_delegate.calls);
        EXPECT_EQ(request->responseStatusCode(), 200);
        // The status message is the whole status line, protocol included.
        EXPECT_EQ(request->responseStatusMessage(), "HTTP/1.1 200 OK");
        EXPECT_EQ(request->responseHeaders().get("content-type"), c.contentType);
        EXPECT_EQ(request->responseString(), c.text) << c.contentType;
    }
}

TEST_F(RequestExchange, BlocksRunAfterTheDelegateInOrder)
{
    // Four hex digits make a two-byte body, which is why the headers block sees Content-Length 2.
    auto request = this->request("/text?hex=6869");
    std::vector<std::string> order;
    request->setStartedBlock([&] { order.push_back("started block"); });
    request->setHeadersReceivedBlock([&](const HttpHeaders& headers) { order.push_back("headers block " + headers.get("Content-Length").value_or("")); });
    request->setCompletionBlock([&] {
        order.push_back("completion block");
        EXPECT_TRUE(MainThread::isMainThread());
    });
    ASSERT_TRUE(runAsync(request));
    // Blocks follow the request's life: started, headers, then completion, the last of them on the
    // main thread.
    EXPECT_EQ((std::vector<std::string> { "started block", "headers block 2", "completion block" }), order);
}

// Each /gate request is held by the server until a /release; the shared queue runs four at a time,
// so the fifth waits until a release lets one running request end.
TEST_F(RequestExchange, SharedQueueRunsFourAtOnceUntilOneIsReleased)
{
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (int i = 0; i < 5; ++i) {
        requests.push_back(request("/gate?id=" + std::to_string(i)));
        requests.back()->startAsynchronous();
    }
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(m_server.waitForLine("IN " + std::to_string(i)));
    EXPECT_EQ(HttpRequest::sharedQueue()->runningOperationCount(), 4u);
    EXPECT_FALSE(requests[4]->isExecuting());
    // The server saw four gated arrivals and no fifth, matching the queue's own count.
    EXPECT_EQ(m_server.linesStartingWith("IN ").size(), 4u);

    // One release frees one running request; only then may the fifth reach the server.
    EXPECT_NE(TestServer::get(m_port, "/release").find("200"), std::string::npos);
    ASSERT_TRUE(m_server.waitForLine("IN 4"));
    // Four requests are still held after the fifth arrives, so four more releases let every
    // request finish.
    for (int i = 0; i < 4; ++i)
        TestServer::get(m_port, "/release");
    for (auto& request : requests)
        ASSERT_TRUE(waitUntilFinished(request));
    EXPECT_EQ(m_delegate.finished, 5);
}

TEST_F(RequestExchange, GzipResponseIsKeptRawAndInflatedOnDemand)
{
    auto request = this->request("/gzip-upper");
    ASSERT_TRUE(runAsync(request));
    // rawResponseData keeps the body as it came, beginning with the gzip magic bytes 0x1f 0x8b.
    auto raw = request->rawResponseData();
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
    // "GZIP" is gzip: encodings are named without regard to case.
    EXPECT_TRUE(request->isResponseCompressed());
    // responseData inflates the raw body when it is asked for.
    EXPECT_EQ(request->responseData(), "inflated text");
}

TEST_F(RequestExchange, GzipInflatedWhileReadingGivesThePlainBody)
{
    auto request = this->request("/gzip-upper");
    // With waiting turned off the body is inflated as it is read, so even the raw data is the
    // plain text.
    request->setShouldWaitToInflateCompressedResponses(false);
    ASSERT_TRUE(runAsync(request));
    EXPECT_EQ(request->rawResponseData(), "inflated text");
}

TEST_F(RequestExchange, CookiesSetThroughARedirectAreSentOnceAndTheSessionClears)
{
    // The cookie is set by the redirecting answer itself, before the request is sent on to
    // /headers.
    auto request = this->request("/set-cookie-redirect?to=/headers");
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.finished, 1);
    // headerLine would report a doubled Cookie as "(sent 2 times)", so "s=1" proves it went once.
    EXPECT_EQ(headerLine(*request, "Cookie"), "s=1");

    auto again = this->request("/headers");
    ASSERT_TRUE(runAsync(again));
    EXPECT_EQ(headerLine(*again, "Cookie"), "s=1");

    // clearSession drops the session cookies, so the third /headers answer carries no Cookie line
    // and headerLine returns empty.
    HttpRequest::clearSession();
    auto cleared = this->request("/headers");
    ASSERT_TRUE(runAsync(cleared));
    EXPECT_EQ(headerLine(*cleared, "Cookie"), "");
}

TEST_F(RequestExchange, RequestHeadersAgentAndEncodingGoOut)
{
    auto request = this->request("/headers");
    request->addRequestHeader("X-Custom", "yes");
    request->setUserAgent("Tester/2");
    ASSERT_TRUE(runAsync(request));
    EXPECT_EQ(headerLine(*request, "X-Custom"), "yes");
    EXPECT_EQ(headerLine(*request, "User-Agent"), "Tester/2");
    // The test sets no Accept-Encoding; the request offers gzip by itself.
    EXPECT_EQ(headerLine(*request, "Accept-Encoding"), "gzip");
}

TEST_F(RequestExchange, HeaderValueThatWouldSplitTheMessageIsRefused)
{
    auto request = this->request("/headers");
    // A CR LF inside the value would begin a second header line; the request fails with code 5 and
    // the server logs no REQ line, so nothing was sent.
    request->addRequestHeader("X-Evil", "a\r\nX-Injected: 1");
    ASSERT_TRUE(runAsync(request));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, 5);
    EXPECT_EQ(serverLines("REQ "), 0u);
}

TEST_F(RequestExchange, BodyMakesAGetAPostWithItsLength)
{
    auto request = this->request("/headers");
    // With no method set, a body turns the request into a POST carrying Content-Length 1.
    request->appendPostData("x");
    ASSERT_TRUE(runAsync(request));
    EXPECT_EQ(headerLine(*request, "Method"), "POST");
    EXPECT_EQ(headerLine(*request, "Content-Length"), "1");
    EXPECT_EQ(headerLine(*request, "Body"), "x");

    auto put = this->request("/headers");
    // A method set by the caller stays as it is when a body is added.
    put->setRequestMethod("PUT");
    put->appendPostData("data");
    ASSERT_TRUE(runAsync(put));
    EXPECT_EQ(headerLine(*put, "Method"), "PUT");

    auto empty = this->request("/headers");
    empty->setRequestMethod("POST");
    // An empty appended body sends no Content-Length line at all.
    empty->appendPostData("");
    ASSERT_TRUE(runAsync(empty));
    EXPECT_EQ(headerLine(*empty, "Content-Length"), "");
}

TEST_F(RequestExchange, RedirectToAnotherSchemeIsRefusedAndSaidSo)
{
    // A delegate that would confirm redirects is never asked about these.
    struct Confirming : RecordingDelegate {
        int asked = 0;
        bool respondsToWillRedirect() const override { return true; }
        void requestWillRedirectToURL(HttpRequest& request, const Url& target) override
        {
            ++asked;
            request.redirectToURL(target);
        }
    };
    struct Case {
        const char* location;
        const char* says;
    };
    const Case cases[] = {
        { "file:///etc/passwd", "A redirect to a non-HTTP address (file:) was refused" },
        { "ftp://127.0.0.1/x", "A redirect to a non-HTTP address (ftp:) was refused" },
        { "mailto:a@example.com", "A redirect to a non-HTTP address (mailto:) was refused" },
        { "http://[bad", "Unable to create request (bad url?)" },
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        // Each location runs twice, without and with the confirming delegate, eight runs in all.
        for (bool confirms : { false, true }) {
            SCOPED_TRACE(std::string(c.location) + (confirms ? ", confirming delegate" : ""));
            Confirming confirming;
            // The server answers with a 302 whose Location is the case's target, percent-encoded
            // into the query.
            auto request = this->request("/redirect?status=302&to=" + Url::percentEncode(c.location));
            if (confirms)
                request->setDelegate(&confirming);
            ASSERT_TRUE(runAsync(request));
            ASSERT_TRUE(request->error());
            EXPECT_EQ(request->error()->code, 5);
            // The message names the refused scheme, or says the address could not be made at all
            // for a malformed host.
            EXPECT_EQ(request->error()->message, c.says);
            EXPECT_EQ(confirming.asked, 0);
            // Each run adds exactly one REQ line, the redirecting request itself, so the target
            // was never fetched.
            EXPECT_EQ(serverLines("REQ "), ++sent);
        }
    }
}

TEST_F(RequestExchange, RedirectToAnotherHostDropsAuthorizationAndTheOldHostsCookiesAndKeepsTheBodyUnlessAllowed)
{
    struct Case {
        const char* status;
        bool bodyMayLeave;
        bool followed;
        const char* bodyThere;
    };
    // A 302 turns the POST into a GET without its body; a 307 keeps the
    // body, which goes to another site only when the caller allows it.
    for (const Case& c : { Case { "302", false, true, "" }, Case { "307", true, true, "payload" }, Case { "307", false, false, "" } }) {
        SCOPED_TRACE(std::string(c.status) + (c.bodyMayLeave ? ", body may leave" : ""));
        m_delegate = {};
        // Seeds a cookie on the server's default host; the redirect then names the same server as
        // localhost, another host to the request.
        auto seed = this->request("/set-cookie?name=old&value=1");
        ASSERT_TRUE(runAsync(seed));
        // url() with "localhost" points at this same test server under another host name, so the
        // redirect crosses hosts without a second server.
        auto to = Url::percentEncode(url("/headers", "localhost").toString());
        auto request = this->request(std::string("/redirect?status=") + c.status + "&to=" + to);
        request->addRequestHeader("Authorization", "Bearer secret");
        request->setRequestMethod("POST");
        request->appendPostData("payload");
        // Decides whether a 307's body may follow to another origin; when it may not, the third
        // case shows the redirect is refused outright, naming localhost.
        request->setShouldResendBodyToOtherOrigins(c.bodyMayLeave);
        // REQ lines logged so far, so the check below looks only at lines this request caused.
        size_t before = serverLines("REQ ");
        ASSERT_TRUE(runAsync(request));
        if (!c.followed) {
            ASSERT_EQ(m_delegate.failed, 1);
            EXPECT_EQ(m_delegate.lastError->code, HttpUnableToCreateRequestErrorType);
            EXPECT_NE(m_delegate.lastError->message.find("localhost"), std::string::npos) << m_delegate.lastError->message;
            // The redirecting address alone heard of the request.
            serverLines("REQ ");
            auto lines = m_server.linesStartingWith("REQ ");
            // Every line after before must be the redirecting request; none may name /headers.
            for (size_t i = before; i < lines.size(); ++i)
                EXPECT_EQ(lines[i].find("/headers"), std::string::npos) << lines[i];
            continue;
        }
        ASSERT_EQ(m_delegate.failed, 0);
        // The Host header shows the new host, proving the redirect was followed to localhost.
        EXPECT_EQ(headerLine(*request, "Host"), "localhost:" + std::to_string(m_port));
        // Authorization and the old host's cookie are both gone at the new host.
        EXPECT_EQ(headerLine(*request, "Authorization"), "");
        EXPECT_EQ(headerLine(*request, "Cookie"), "");
        // A 302 arrives as a GET with no body; a 307 allowed to resend carries "payload".
        EXPECT_EQ(headerLine(*request, "Body"), c.bodyThere);
    }
}

TEST_F(RequestExchange, SameHostRedirectKeepsCookiesOnce)
{
    auto seed = this->request("/set-cookie?name=k&value=v");
    ASSERT_TRUE(runAsync(seed));
    // On the same host a 307 keeps both the cookie and the body; a doubled Cookie would read
    // "(sent 2 times)".
    auto request = this->request("/redirect?status=307&to=/headers");
    request->setRequestMethod("POST");
    request->appendPostData("body");
    ASSERT_TRUE(runAsync(request));
    EXPECT_EQ(headerLine(*request, "Cookie"), "k=v");
    EXPECT_EQ(headerLine(*request, "Body"), "body");
}

TEST_F(RequestExchange, TwoGetsShareOneConnection)
{
    auto first = request("/keepalive");
    ASSERT_TRUE(runAsync(first));
    auto second = request("/keepalive");
    ASSERT_TRUE(runAsync(second));
    // The second GET rides the first one's socket: same connection object, same connectionID, and
    // connectionWasReused set.
    EXPECT_EQ(connectionOf(*first), connectionOf(*second));
    EXPECT_TRUE(second->connectionWasReused());
    EXPECT_EQ(first->connectionID(), second->connectionID());
}

TEST_F(RequestExchange, ServerKeepAliveAnswerDecidesReuse)
{
    // timeout is what the first request keeps its idle connection for: the
    // server's when it lets the connection be reused, else the default 60.
    struct Case {
        const char* query;
        bool reused;
        double timeout;
    };
    // A keep-alive naming max=3, or naming no max, is not reused, while max=100 is; the timeout is
    // read in either order and case of the parameter names.
    const Case cases[] = {
        { "connection=close", false, 60 },
        { "keepalive="
          "timeout%3D5%2C%20max%3D3",
            false, 60 },
        { "keepalive="
          "timeout%3D5",
            false, 60 },
        { "keepalive="
          "timeout%3D5%2C%20max%3D100",
            true, 5 },
        // The parameters in the other order say the same.
        { "keepalive="
          "max%3D100%2C%20timeout%3D15",
            true, 15 },
        { "keepalive="
          "MAX%3D100%2CTimeout%3D15",
            true, 15 },
    };
    for (const auto& c : cases) {
        auto first = request(std::string("/keepalive?") + c.query);
        ASSERT_TRUE(runAsync(first));
        // The timeout is the first request's own reading of the server's answer.
        EXPECT_EQ(first->persistentConnectionTimeoutSeconds(), c.timeout) << c.query;
        auto second = request("/keepalive");
        ASSERT_TRUE(runAsync(second));
        // Checked both by the request's own flag and by comparing the connection objects.
        EXPECT_EQ(second->connectionWasReused(), c.reused) << c.query;
        EXPECT_EQ(connectionOf(*first) == connectionOf(*second), c.reused) << c.query;
        // Let the test's next case start from a fresh connection.
        auto close = request("/keepalive?connection=close");
        ASSERT_TRUE(runAsync(close));
    }
}

TEST_F(RequestExchange, TheDefaultPortWrittenOrNotIsOneConnection)
{
    // The test server stands in as an HTTP proxy, which lets the URLs name
    // port 80 without a server there: a request through a proxy is sent
    // whole ("GET http://h/path") and the server reads the path from it.
    struct Case {
        const char* first;
        const char* second;
        bool shared;
    };
    // Writing :80 or leaving it out names one connection in either order; port 8080 is another
    // key, so its connection is separate.
    const Case cases[] = {
        { "http://pool.invalid/keepalive", "http://pool.invalid:80/keepalive", true },
        { "http://pool.invalid:80/keepalive", "http://pool.invalid/keepalive", true },
        { "http://pool.invalid/keepalive", "http://pool.invalid:8080/keepalive", false },
    };
    for (const auto& c : cases) {
        // Every request made here goes through the test server as proxy and reports to this
        // fixture's delegate.
        auto through = [&](const char* address) {
            auto made = HttpRequest::requestWithURL(Url::parse(address).value());
            made->setDelegate(&m_delegate);
            made->setProxyHost("127.0.0.1");
            made->setProxyPort(m_port);
            return made;
        };
        auto first = through(c.first);
        ASSERT_TRUE(runAsync(first));
        auto second = through(c.second);
        ASSERT_TRUE(runAsync(second));
        ASSERT_EQ(m_delegate.failed, 0) << c.first;
        // Checked by both the ID and the connection object, so a shared ID on separate sockets
        // would also fail.
        EXPECT_EQ(first->connectionID() == second->connectionID(), c.shared) << c.first << " then " << c.second;
        EXPECT_EQ(connectionOf(*first) == connectionOf(*second), c.shared) << c.first << " then " << c.second;
        // Both the default-port and the 8080 connections are closed, so no case reuses one left by
        // an earlier case.
        auto close = through("http://pool.invalid/keepalive?connection=close");
        ASSERT_TRUE(runAsync(close));
        close = through("http://pool.invalid:8080/keepalive?connection=close");
        ASSERT_TRUE(runAsync(close));
    }
}

TEST_F(RequestExchange, IdleConnectionKilledByTheServerIsRetriedOnce)
{
    // The server answers this request and then drops its idle connection.
    auto first = request("/drop-next");
    ASSERT_TRUE(runAsync(first));
    auto second = request("/text?hex=6f6b");
    ASSERT_TRUE(runAsync(second));
    EXPECT_EQ(m_delegate.failed, 0);
    EXPECT_EQ(second->responseString(), "ok");
    // The second request failed on the dead socket and was retried once on a new connection; three
    // REQ lines for two requests in all.
    EXPECT_EQ(second->retryCount(), 1);
    EXPECT_NE(connectionOf(*first), connectionOf(*second));
    EXPECT_EQ(serverLines("REQ "), 3u);
}

TEST_F(RequestExchange, OnlyIdempotentRequestsAreRetriedSilently)
{
    // A GET whose connection resets before the answer is retried once and still fails with code 1:
    // two REQ lines.
    auto get = request("/reset-before-answer");
    ASSERT_TRUE(runAsync(get));
    ASSERT_TRUE(get->error());
    EXPECT_EQ(get->error()->code, 1);
    EXPECT_EQ(get->retryCount(), 1);
    EXPECT_EQ(serverLines("REQ "), 2u);

    auto post = request("/reset-before-answer");
    post->setRequestMethod("POST");
    post->appendPostData("order=1");
    ASSERT_TRUE(runAsync(post));
    ASSERT_TRUE(post->error());
    EXPECT_EQ(post->error()->code, 1);
    // A POST is not retried, so it adds only one REQ line and retryCount stays 0.
    EXPECT_EQ(post->retryCount(), 0);
    EXPECT_EQ(serverLines("REQ "), 3u) << "a POST reached the server twice";
}

TEST_F(RequestExchange, DownloadToFileMatchesTheServersDigest)
{
    TemporaryFolder temporary("montrelle-net");
    const std::string& folder = temporary.path();
    auto destination = folder + "/download.bin";
    // 5242880 bytes is 5 MiB, given a 30 s limit rather than the default wait.
    auto request = this->request("/bytes?n=5242880");
    request->setDownloadDestinationPath(destination);
    ASSERT_TRUE(runAsync(request, std::chrono::seconds(30)));
    ASSERT_EQ(m_delegate.finished, 1);
    // With a destination path the body goes to disk and the in-memory data stays empty.
    EXPECT_TRUE(request->rawResponseData().empty());
    auto data = readFile(destination);
    EXPECT_EQ(data.size(), 5242880u);
    EXPECT_EQ(sha256(data), request->responseHeaders().get("X-Sha256"));
    // The temporary path is cleared once the file has been moved into place.
    EXPECT_TRUE(request->temporaryFileDownloadPath().empty());
}

// What a folder holds, by name.
std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted, so the dot-named temporary file always comes before photo.jpg.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(RequestExchange, DownloadToFileIsWrittenBesideItsDestinationAndRenamedOverIt)
{
    // The body goes to a hidden file of the user's alone in the
    // destination's folder; that very file (same inode: renamed, not
    // copied) replaces what was at the destination, and a download that
    // ends any other way leaves nothing behind.
    struct Case {
        const char* path;
        bool cancel;
        bool succeeds;
    } cases[] = { { "/slow?wait=0.3&finish=1", false, true }, { "/slow?wait=20", true, false }, { "/truncate", false, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        m_delegate = {};
        TemporaryFolder temporary("montrelle-net");
        const std::string& folder = temporary.path();
        auto destination = folder + "/photo.jpg";
        writeFile(destination, "old");
        auto request = this->request(c.path);
        request->setDownloadDestinationPath(destination);
        request->startAsynchronous();
        // Only the /slow cases are checked mid-download; /truncate is just awaited.
        if (std::string(c.path) != "/truncate") {
            // The first piece of the body is on its way to the disk.
            ASSERT_TRUE(MainThread::pumpUntil([&] { return entriesOf(folder).size() == 2; }, std::chrono::seconds(10)));
            auto names = entriesOf(folder);
            // The temporary name starts with ".photo.jpg.", and mode 0600 leaves it readable and
            // writable by its owner alone.
            EXPECT_EQ(names[0].rfind(".photo.jpg.", 0), 0u) << names[0];
            EXPECT_EQ(names[1], "photo.jpg");
            struct stat partial { };
            ASSERT_EQ(::stat((folder + "/" + names[0]).c_str(), &partial), 0);
            EXPECT_EQ(partial.st_mode & 0777, 0600u);
            EXPECT_EQ(readFile(destination), "old") << "the destination is replaced only once the body is whole";
            if (c.cancel)
                request->cancel();
            ASSERT_TRUE(waitUntilFinished(request));
            if (c.succeeds) {
                struct stat whole { };
                ASSERT_EQ(::stat(destination.c_str(), &whole), 0);
                // Same inode as the partial file: the finished body was renamed into place, not
                // copied.
                EXPECT_EQ(whole.st_ino, partial.st_ino);
            }
        } else {
            ASSERT_TRUE(waitUntilFinished(request));
        }
        EXPECT_EQ(m_delegate.finished, c.succeeds ? 1 : 0);
        // Whatever the ending, only the destination is left in the folder.
        EXPECT_EQ(entriesOf(folder), std::vector<std::string> { "photo.jpg" });
        // A success leaves the 1000000-byte body; a cancel or a cut body leaves the three-byte
        // "old" untouched.
        EXPECT_EQ(readFile(destination).size(), c.succeeds ? 1000000u : 3u);
        EXPECT_TRUE(request->temporaryFileDownloadPath().empty());
    }
}

TEST_F(RequestExchange, UploadFromFileMatchesTheServersDigest)
{
    TemporaryFolder temporary("montrelle-net");
    const std::string& folder = temporary.path();
    auto source = folder + "/upload.bin";
    // 20 MiB of varied bytes, so a dropped or reordered chunk would change the digest.
    std::string data(20 * 1024 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    writeFile(source, data);
    auto request = this->request("/upload");
    // Streams the file from disk as a PUT; the /upload answer is the body's SHA-256 in hex,
    // compared against the local digest.
    request->setShouldStreamPostDataFromDisk(true);
    request->setPostBodyFilePath(source);
    request->setRequestMethod("PUT");
    ASSERT_TRUE(runAsync(request, std::chrono::seconds(60)));
    ASSERT_EQ(m_delegate.finished, 1);
    EXPECT_EQ(request->responseString(), sha256(data));
}

TEST_F(RequestExchange, ResumeAppendsOnContentRangeAndOverwritesOnPlainAnswer)
{
    const size_t total = 300000;
    // The first 1000 bytes of the expected pattern become the partial file in both rounds.
    auto expected = pattern(total);
    for (bool plain : { false, true }) {
        TemporaryFolder temporary("montrelle-net");
        const std::string& folder = temporary.path();
        auto partial = folder + "/partial";
        auto destination = folder + "/whole";
        writeFile(partial, expected.substr(0, 1000));
        auto request = this->request(std::string("/resume?n=300000") + (plain ? "&plain=1" : ""));
        request->setAllowResumeForFileDownloads(true);
        // The partial file stands as the temporary download file, so resuming starts after its
        // 1000 bytes.
        request->setTemporaryFileDownloadPath(partial);
        request->setDownloadDestinationPath(destination);
        ASSERT_TRUE(runAsync(request));
        EXPECT_EQ(request->responseStatusCode(), plain ? 200 : 206);
        // A 206 appends the rest, so partialDownloadSize is 1000; a plain 200 rewrites from zero,
        // so it is 0. Both end with the full 300000-byte pattern.
        EXPECT_EQ(request->partialDownloadSize(), plain ? 0u : 1000u);
        auto data = readFile(destination);
        EXPECT_EQ(data.size(), total) << (plain ? "plain" : "ranged");
        EXPECT_TRUE(data == expected) << (plain ? "plain" : "ranged");
    }
}

TEST_F(RequestExchange, TruncatedBodyIsAFailureNeverASuccess)
{
    // A body shorter than announced fails with code 1 and no finish, whether kept in memory or
    // written to a file.
    for (bool toFile : { false, true }) {
        m_delegate = {};
        TemporaryFolder temporary("montrelle-net");
        const std::string& folder = temporary.path();
        auto request = this->request("/truncate");
        if (toFile)
            request->setDownloadDestinationPath(folder + "/cut");
        ASSERT_TRUE(runAsync(request));
        EXPECT_EQ(m_delegate.finished, 0);
        ASSERT_EQ(m_delegate.failed, 1);
        EXPECT_EQ(m_delegate.lastError->code, 1);
        if (toFile) {
            // A cut body written to a file leaves nothing at the destination.
            EXPECT_NE(access((folder + "/cut").c_str(), F_OK), 0);
        }
    }
}

TEST_F(RequestExchange, ClosedPortFailsWithCodeOneAndTheSystemsError)
{
    // freePort gives a port with no listener, so the connect is refused.
    auto request = HttpRequest::requestWithURL(Url::parse("http://127.0.0.1:" + std::to_string(TestServer::freePort()) + "/").value());
    request->setDelegate(&m_delegate);
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(m_delegate.lastError->code, 1);
    EXPECT_EQ(m_delegate.lastError->message, "A connection failure occurred");
    ASSERT_TRUE(m_delegate.lastError->underlying);
    // The system's ECONNREFUSED is kept as the underlying error beneath the general code-1
    // message.
    EXPECT_EQ(m_delegate.lastError->underlying->code, ECONNREFUSED);
}

TEST_F(RequestExchange, CancelMidBodyReportsOneCancellation)
{
    auto request = this->request("/slow?wait=5");
    request->setHeadersReceivedBlock([&](const HttpHeaders&) {
        // Cancelling twice from inside the headers block still reports one failure with code 4.
        request->cancel();
        request->cancel();
    });
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(m_delegate.lastError->code, 4);
    EXPECT_EQ(m_delegate.finished, 0);
    EXPECT_TRUE(request->isCancelled());
    // A third cancel after the failure must not report again.
    request->cancel();
    // A predicate that never holds just pumps the main thread for the full 100 ms, giving a late
    // report time to show.
    MainThread::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(m_delegate.failed, 1);
    request->setHeadersReceivedBlock(nullptr);
}

TEST_F(RequestExchange, NoCallbackAfterClearDelegatesAndCancel)
{
    auto request = this->request("/slow?wait=5");
    std::atomic<int> blockCalls { 0 };
    request->setFailedBlock([&] { ++blockCalls; });
    request->startAsynchronous();
    // Waiting for the REQ line makes the cancel land while the request is on the wire, not before
    // it starts.
    ASSERT_TRUE(m_server.waitForLine("REQ "));
    request->clearDelegatesAndCancel();
    size_t callsAtClear = m_delegate.calls.size();
    ASSERT_TRUE(waitUntilFinished(request));
    MainThread::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    // From clearDelegatesAndCancel on, no delegate call and no failed block runs, yet the request
    // still ends with a code-4 error.
    EXPECT_EQ(m_delegate.calls.size(), callsAtClear);
    EXPECT_EQ(blockCalls.load(), 0);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, 4);
}

TEST_F(RequestExchange, CancelledBeforeTheQueueStartsItFailsOnceWithoutNetworkWork)
{
    // With the queue suspended the request cannot start, so the cancel reaches it while it is only
    // queued.
    HttpRequest::sharedQueue()->setSuspended(true);
    auto request = this->request("/headers");
    request->startAsynchronous();
    request->cancel();
    MainThread::pumpUntil([&] { return m_delegate.failed == 1; }, std::chrono::seconds(5));
    HttpRequest::sharedQueue()->setSuspended(false);
    ASSERT_TRUE(waitUntilFinished(request));
    EXPECT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(m_delegate.lastError->code, 4);
    // Resuming the queue later sends nothing: one code-4 failure and no REQ line.
    EXPECT_EQ(serverLines("REQ "), 0u);
}

TEST_F(RequestExchange, MissingUrlFailsWithCodeFive)
{
    // No URL at all fails with code 5 and the bad-url message.
    auto request = HttpRequest::requestWithURL(std::nullopt);
    request->setDelegate(&m_delegate);
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(m_delegate.lastError->code, 5);
    EXPECT_EQ(m_delegate.lastError->message, "Unable to create request (bad url?)");
}

// Deletes the body file once its length is known, as a file that vanishes
// between building the body and sending it would.
class VanishingBodyRequest : public HttpRequest {
public:
    static std::shared_ptr<VanishingBodyRequest> make(const Url& url) { return HttpRequest::make<VanishingBodyRequest>(url); }
    void buildPostBody() override
    {
        // The base builds the body first, so the length is taken from the file before it is
        // removed; the send then finds no file and fails with code 8 before any REQ line.
        HttpRequest::buildPostBody();
        unlink(postBodyFilePath().c_str());
    }

private:
    friend class HttpRequest;
    using HttpRequest::HttpRequest;
};

TEST_F(RequestExchange, BodyFileThatVanishedFailsWithAFileError)
{
    TemporaryFolder temporary("montrelle-net");
    const std::string& folder = temporary.path();
    writeFile(folder + "/body", std::string(5000, 'b'));
    auto request = VanishingBodyRequest::make(url("/upload"));
    request->setDelegate(&m_delegate);
    request->setShouldStreamPostDataFromDisk(true);
    request->setPostBodyFilePath(folder + "/body");
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(m_delegate.lastError->code, 8);
    EXPECT_EQ(serverLines("REQ "), 0u);
}

// Fails inside its run with an exception, as a body too large for memory would.
class ThrowingRequest : public HttpRequest {
public:
    static std::shared_ptr<ThrowingRequest> make(const Url& url) { return HttpRequest::make<ThrowingRequest>(url); }
    std::function<void()> thrower;
    // Throws whatever thrower throws; thrower must be set before the run, since an empty
    // std::function throws bad_function_call.
    void buildPostBody() override { thrower(); }

private:
    friend class HttpRequest;
    using HttpRequest::HttpRequest;
};

TEST_F(RequestExchange, AnExceptionFailsTheRequestWithCodeTenNamingTheFailure)
{
    struct Case {
        std::function<void()> thrower;
        std::string message;
        std::string underlying;
    } cases[] = {
        { [] { throw std::bad_alloc(); }, "Not enough memory to run the request", std::bad_alloc().what() },
        { [] { throw std::runtime_error("disk gone"); }, "An unexpected failure stopped the request", "disk gone" },
    };
    for (const auto& c : cases) {
        auto request = ThrowingRequest::make(url("/text?hex=61"));
        request->thrower = c.thrower;
        request->setDelegate(&m_delegate);
        ASSERT_TRUE(runAsync(request));
        ASSERT_TRUE(request->error().has_value());
        EXPECT_EQ(request->error()->code, 10);
        EXPECT_EQ(request->error()->message, c.message);
        ASSERT_TRUE(request->error()->underlying);
        EXPECT_EQ(request->error()->underlying->message, c.underlying);
    }
    EXPECT_EQ(serverLines("REQ "), 0u);
}

TEST_F(RequestExchange, TheBodyFileTheRequestMadeGoesWhenItEnds)
{
    // Finished, failed and cancelled alike.
    struct Case {
        const char* path;
        bool cancel;
    } cases[] = { { "/upload", false }, { "/truncate", false }, { "/slow?wait=5", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = this->request(c.path);
        request->setShouldStreamPostDataFromDisk(true);
        request->appendPostData(std::string(5000, 'b'));
        request->setRequestMethod("PUT");
        // Streaming from disk, appendPostData has already written the body to a file the request
        // made, so its path is known before the run.
        std::string bodyFile = request->postBodyFilePath();
        ASSERT_FALSE(bodyFile.empty());
        if (c.cancel)
            request->setHeadersReceivedBlock([&](const HttpHeaders&) { request->cancel(); });
        ASSERT_TRUE(runAsync(request));
        // The file is gone whether the request finished, failed on a cut body, or was cancelled.
        EXPECT_FALSE(std::filesystem::exists(bodyFile));
        request->setHeadersReceivedBlock(nullptr);
    }
}

TEST_F(RequestExchange, ACancelledRequestLetsGoOfItsPartialBody)
{
    auto request = this->request("/slow?wait=5");
    // Clearing the headers block from within itself is allowed and stops it running again.
    request->setHeadersReceivedBlock([&](const HttpHeaders&) { request->setHeadersReceivedBlock(nullptr); });
    request->startAsynchronous();
    // Pumping until 1000 bytes are read makes sure a partial body exists when the cancel lands.
    ASSERT_TRUE(MainThread::pumpUntil([&] { return request->totalBytesRead() >= 1000; }, std::chrono::seconds(10)));
    request->cancel();
    ASSERT_TRUE(waitUntilFinished(request));
    // The cancelled request drops what it had read.
    EXPECT_TRUE(request->rawResponseData().empty());
}

TEST_F(RequestExchange, AFailedMoveToTheDestinationLeavesNoTemporaryFile)
{
    TemporaryFolder temporary("montrelle-net");
    const std::string& folder = temporary.path();
    auto request = this->request("/bytes?n=5000");
    // The destination's folder does not exist, so the final move fails after the whole body is in
    // the temporary file.
    request->setDownloadDestinationPath(folder + "/missing-folder/file");
    request->setTemporaryFileDownloadPath(folder + "/part");
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(m_delegate.lastError->code, 8);
    // Code 8 with "Failed to move file"; the given temporary path is cleared on the request and
    // removed from disk.
    EXPECT_NE(m_delegate.lastError->message.find("Failed to move file"), std::string::npos);
    EXPECT_TRUE(request->temporaryFileDownloadPath().empty());
    EXPECT_FALSE(std::filesystem::exists(folder + "/part"));
}

TEST_F(RequestExchange, SettingsChangedAfterTheStartAreRefused)
{
    // Each change, had it been taken, would have altered the run: no
    // redirect followed, a timeout at once, other reports.
    auto request = this->request("/redirect?status=302&to=/text%3Fhex%3D6f6b");
    request->setTimeOutSeconds(7);
    request->setTag(3);
    request->startAsynchronous();
    request->setShouldRedirect(false);
    // A 0.001 s timeout would have failed the run at once had it been taken; the started request
    // keeps 7.
    request->setTimeOutSeconds(0.001);
    request->setTag(4);
    request->setUserAgent("changed");
    ASSERT_TRUE(waitUntilFinished(request));
    EXPECT_EQ(m_delegate.finished, 1);
    EXPECT_EQ(request->responseString(), "ok");
    // The redirect was still followed once, so setShouldRedirect(false) had no effect.
    EXPECT_EQ(request->redirectCount(), 1);
    EXPECT_TRUE(request->shouldRedirect());
    EXPECT_EQ(request->timeOutSeconds(), 7);
    EXPECT_EQ(request->tag(), 3);
    // The user agent set after the start was dropped, not stored, so it reads as unset.
    EXPECT_FALSE(request->userAgent());

    // A synchronous request is started as much while its own reports run.
    auto sync = this->request("/text?hex=6f6b");
    // The headers block runs while the synchronous request is underway, so its setting is refused
    // and the retry count stays 0.
    sync->setHeadersReceivedBlock([&](const HttpHeaders&) { sync->setNumberOfTimesToRetryOnTimeout(5); });
    sync->startSynchronous();
    EXPECT_EQ(sync->numberOfTimesToRetryOnTimeout(), 0);
    sync->setHeadersReceivedBlock(nullptr);

    // A copy is a request of its own, not started: its settings take changes.
    auto again = request->copy();
    again->setShouldRedirect(false);
    EXPECT_FALSE(again->shouldRedirect());
    // The copy carries the settings the original kept, tag 3 among them.
    EXPECT_EQ(again->tag(), 3);
}

TEST_F(RequestExchange, ADownloadIntoAMissingFolderFailsAsAFileError)
{
    // The file beside the destination cannot be made: the first piece of
    // the body fails the request, naming the destination.
    TemporaryFolder temporary("montrelle-net");
    const std::string& folder = temporary.path();
    auto request = this->request("/bytes?n=5000");
    request->setDownloadDestinationPath(folder + "/missing-folder/file");
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(m_delegate.lastError->code, 8);
    // The message names the destination path the caller gave, and the folder stays empty.
    EXPECT_NE(m_delegate.lastError->message.find(folder + "/missing-folder/file"), std::string::npos) << m_delegate.lastError->message;
    EXPECT_TRUE(request->temporaryFileDownloadPath().empty());
    EXPECT_TRUE(entriesOf(folder).empty());
}

TEST_F(RequestExchange, SynchronousRequestRunsOnTheCallersThread)
{
    auto request = this->request("/text?hex=73796e63");
    // The request runs inside startSynchronous; once it returns the body is read and isExecuting
    // is false.
    request->startSynchronous();
    EXPECT_EQ(request->responseString(), "sync");
    EXPECT_EQ(m_delegate.finished, 1) << "reports of a request run on the main thread come at once";
    EXPECT_FALSE(request->isExecuting());
}

TEST_F(RequestExchange, SynchronousRequestCancelledFromAnotherThreadReturnsPromptly)
{
    auto request = this->request("/slow?wait=20");
    // A second thread cancels once the server has the request; it is joined before the checks, so
    // it never outlives request.
    std::thread canceller([&] {
        m_server.waitForLine("REQ ");
        request->cancel();
    });
    auto began = std::chrono::steady_clock::now();
    request->startSynchronous();
    canceller.join();
    // A 20 s wait cut short well inside 10 s shows the cancel stopped the synchronous run
    // promptly, with code 4.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, 4);
}

TEST_F(RequestExchange, SynchronousRedirectStaysOnTheCallersThread)
{
    auto request = this->request("/redirect?status=302&to=/text%3Fhex%3D6f6b");
    // Run from a worker thread, the redirect is followed on that thread while the delegate's
    // reports are posted to the main thread.
    std::thread runner([&] { request->startSynchronous(); });
    runner.join();
    EXPECT_EQ(request->responseString(), "ok");
    EXPECT_EQ(request->redirectCount(), 1);
    // Its reports wait for the main thread.
    EXPECT_EQ(m_delegate.finished, 0);
    // The reports arrive only once the main thread is pumped.
    MainThread::pumpUntil([&] { return m_delegate.finished == 1; }, std::chrono::seconds(5));
    EXPECT_EQ(m_delegate.finished, 1);
    EXPECT_TRUE(m_delegate.allOnMainThread);
}

}
}

namespace montrelle::test {
namespace {

// A subclass that looks at the request on the main thread once it has
// finished, through accessors that take the request's own lock.
class LookingRequest : public HttpRequest {
public:
    static std::shared_ptr<LookingRequest> make(const Url& url) { return HttpRequest::make<LookingRequest>(url); }
    // Answering true makes the request call requestFinishedHook, which reads url() and
    // requestMethod() from the main thread.
    bool hasRequestFinishedHook() const override { return true; }
    void requestFinishedHook() override
    {
        lookedOnMainThread = MainThread::isMainThread();
        seenURL = url();
        seenMethod = requestMethod();
    }
    std::atomic<bool> lookedOnMainThread { false };
    std::optional<Url> seenURL;
    std::string seenMethod;

private:
    friend class HttpRequest;
    using HttpRequest::HttpRequest;
};

TEST_F(RequestExchange, SubclassLookAtTheEndNeitherBlocksNorDeadlocks)
{
    auto request = LookingRequest::make(url("/text?hex=6f6b"));
    request->setDelegate(&m_delegate);
    ASSERT_TRUE(runAsync(request));
    // Pumps until the hook has recorded the URL; a hook that never ran, blocked or deadlocked
    // fails after 5 s.
    ASSERT_TRUE(MainThread::pumpUntil([&] { return request->seenURL.has_value(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(request->lookedOnMainThread);
    EXPECT_EQ(request->seenMethod, "GET");
    // The finish report is still the delegate's last call, so the hook did not stop it.
    EXPECT_EQ(m_delegate.calls.back(), "finished");
}

TEST_F(RequestExchange, DownloadThatCannotBeWrittenWholeFails)
{
    // The file-size limit makes the disk refuse part of a write, as a full
    // disk does.
    TemporaryFolder temporary("montrelle-net");
    const std::string& folder = temporary.path();
    struct rlimit old { };
    getrlimit(RLIMIT_FSIZE, &old);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error rather than end the
    // process.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    limit.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto request = this->request("/bytes?n=300000");
    request->setDownloadDestinationPath(folder + "/big");
    // The result is kept and asserted only after the limit and handler are restored, since a
    // failing ASSERT would return with the 100000-byte limit still in force.
    bool ended = runAsync(request);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);
    EXPECT_EQ(m_delegate.finished, 0);
    ASSERT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(m_delegate.lastError->code, 8);
    // A write cut short by the limit fails with code 8 and leaves no file at the destination.
    EXPECT_NE(access((folder + "/big").c_str(), F_OK), 0);
}

TEST_F(RequestExchange, AResumedCompressedDownloadReplacesItsDestinationOnlyWhenInflatedWhole)
{
    // A resumed gzip body is inflated once it is whole; when the disk
    // refuses part of the inflated file, what was at the destination stays.
    auto raw = this->request("/resume?n=300000&gzip=1&raw=1");
    ASSERT_TRUE(runAsync(raw));
    auto gzipped = raw->responseData().value_or("");
    ASSERT_GT(gzipped.size(), 20u);
    for (bool diskRefuses : { false, true }) {
        SCOPED_TRACE(diskRefuses ? "the disk refuses" : "the disk takes it");
        m_delegate = {};
        TemporaryFolder temporary("montrelle-net");
        const std::string& folder = temporary.path();
        auto destination = folder + "/whole";
        writeFile(destination, "old");
        writeFile(folder + "/partial", gzipped.substr(0, 20));
        auto request = this->request("/resume?n=300000&gzip=1");
        request->setAllowResumeForFileDownloads(true);
        request->setTemporaryFileDownloadPath(folder + "/partial");
        request->setDownloadDestinationPath(destination);
        struct rlimit old { };
        getrlimit(RLIMIT_FSIZE, &old);
        // The handler is set in both rounds so restoring it afterwards is the same either way;
        // only the refusing round lowers the limit.
        auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        if (diskRefuses) {
            struct rlimit limit = old;
            limit.rlim_cur = 100000;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        bool ended = runAsync(request);
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(ended);
        EXPECT_EQ(request->responseStatusCode(), 206);
        EXPECT_EQ(m_delegate.finished, diskRefuses ? 0 : 1);
        // In both rounds the partial file is gone and only the destination remains.
        EXPECT_EQ(entriesOf(folder), std::vector<std::string> { "whole" });
        auto data = readFile(destination);
        // Inflated whole the body is 300000 zero bytes; a refused write leaves "old" in place.
        EXPECT_TRUE(data == (diskRefuses ? std::string("old") : std::string(300000, '\0'))) << data.size() << " bytes at the destination";
    }
}

TEST_F(RequestExchange, DownloadMovesAcrossFileSystems)
{
    struct stat tmp { };
    struct stat shm { };
    // Runs only when /dev/shm is on another device than the temporary directory; there a rename
    // fails with EXDEV, so the move must copy, and the digest shows the copy is whole.
    if (stat("/dev/shm", &shm) != 0 || stat(TemporaryFile::temporaryDirectory().c_str(), &tmp) != 0 || tmp.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    TemporaryFolder folder { "montrelle-move", "/dev/shm" };
    ASSERT_FALSE(folder.path().empty());
    std::string destination = folder.file("moved.bin");
    auto request = this->request("/bytes?n=200000");
    request->setDownloadDestinationPath(destination);
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.finished, 1);
    auto data = readFile(destination);
    EXPECT_EQ(sha256(data), request->responseHeaders().get("X-Sha256"));
}

// Confirms each redirect itself, from the main thread.
struct ConfirmingDelegate : RecordingDelegate {
    std::vector<std::string> proposed;
    bool respondsToWillRedirect() const override { return true; }
    void requestWillRedirectToURL(HttpRequest& request, const Url& url) override
    {
        note("will redirect");
        proposed.push_back(url.path());
        // Records the proposed path, which leaves out the query, then confirms by calling
        // redirectToURL itself.
        request.redirectToURL(url);
    }
};

TEST_F(RequestExchange, DelegateConfirmsTheRedirect)
{
    ConfirmingDelegate confirming;
    auto request = HttpRequest::requestWithURL(url("/redirect?status=302&to=/text%3Fhex%3D6f6b"));
    request->setDelegate(&confirming);
    ASSERT_TRUE(runAsync(request));
    // The delegate was asked once, about the one redirect, and the request ended at the target.
    EXPECT_EQ(confirming.proposed, std::vector<std::string> { "/text" });
    EXPECT_EQ(request->responseString(), "ok");
    EXPECT_EQ(confirming.finished, 1);
}

}
}

namespace montrelle::test {
namespace {

TEST_F(RequestExchange, BodyGoesToTheDataListenerInsteadOfMemory)
{
    struct DataDelegate : RecordingDelegate {
        std::string received;
        // Answering true sends every piece of the body to requestDidReceiveData instead of memory.
        bool respondsToDidReceiveData() const override { return true; }
        void requestDidReceiveData(HttpRequest&, const std::string& data) override { received += data; }
    };
    DataDelegate byDelegate;
    auto delegated = HttpRequest::requestWithURL(url("/bytes?n=100000"));
    delegated->setDelegate(&byDelegate);
    ASSERT_TRUE(runAsync(delegated));
    EXPECT_EQ(byDelegate.received, pattern(100000));
    // A data listener, delegate or block, takes the body in full, so rawResponseData stays empty.
    EXPECT_TRUE(delegated->rawResponseData().empty());

    std::string byBlock;
    auto blocked = request("/bytes?n=100000");
    blocked->setDataReceivedBlock([&](const std::string& data) { byBlock += data; });
    ASSERT_TRUE(runAsync(blocked));
    EXPECT_EQ(byBlock, pattern(100000));
    EXPECT_TRUE(blocked->rawResponseData().empty());
}

// Pieces read while the main thread is busy are handed over together: a
// body of many pieces still arrives whole, in order, and all of it before
// the finish is reported.
TEST_F(RequestExchange, EveryPieceReachesTheDataListenerBeforeTheFinish)
{
    constexpr size_t size = 8'000'000;
    std::string received;
    size_t pieces = 0;
    std::optional<size_t> atFinish;
    auto large = request("/bytes?n=" + std::to_string(size));
    large->setDataReceivedBlock([&](const std::string& data) {
        received += data;
        ++pieces;
    });
    // Records how much had arrived when the finish came, which must already be all 8000000 bytes.
    large->setCompletionBlock([&] { atFinish = received.size(); });
    ASSERT_TRUE(runAsync(large));
    EXPECT_EQ(atFinish, size);
    EXPECT_TRUE(received == pattern(size)) << "the pieces came out of order or some were lost";
    // More than one piece shows the body came in several hand-overs, so the order check means
    // something.
    EXPECT_GT(pieces, 1u);
}

TEST_F(RequestExchange, VersionOneAndRedirectsOff)
{
    auto old = request("/headers");
    old->setUseHTTPVersionOne(true);
    ASSERT_TRUE(runAsync(old));
    // HTTP/1.0 shows in the request line the server echoes back.
    EXPECT_EQ(headerLine(*old, "Line"), "GET /headers HTTP/1.0");

    auto stay = request("/redirect?status=302&to=/headers");
    stay->setShouldRedirect(false);
    ASSERT_TRUE(runAsync(stay));
    EXPECT_EQ(stay->responseStatusCode(), 302);
    EXPECT_EQ(stay->redirectCount(), 0);
    // With redirects off the 302 is the result; two REQ lines in all, one per request.
    EXPECT_EQ(serverLines("REQ "), 2u);
}

TEST_F(RequestExchange, SynchronousStartOfACancelledRequestReturnsAtOnce)
{
    auto request = this->request("/headers");
    // Cancelled before any start, the request fails once through the main thread.
    request->cancel();
    MainThread::pumpUntil([&] { return m_delegate.failed == 1; }, std::chrono::seconds(5));
    // A later startSynchronous returns at once without running or reaching the server.
    request->startSynchronous();
    EXPECT_FALSE(request->isExecuting());
    EXPECT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(serverLines("REQ "), 0u);
}

}
}
