/*
 * Exercises HttpRequest authentication against loopback test servers: credentials set on the
 * request, answers from a delegate, reuse within the session, the permanent credential store, and
 * which origins receive credentials when a request is redirected. Session state is process-wide,
 * so each fixture's SetUp clears it before starting its server, and the looping tests clear it
 * again for every case. What actually went over the wire is judged from the lines the server logs,
 * counted through serverLines or read back with linesStartingWith. The credential file is sent
 * into a private temporary folder by setting XDG_DATA_HOME during static initialisation.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "support/NetworkThreadEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/RequestFixture.h"
#include "platform/net/auth/CredentialStore.h"

namespace montrelle::test {
namespace {

// The permanent credential file of this process lives in a folder of its
// own, gone with the process.
const TemporaryFolder g_privateCredentialFolder("montrelle-net");
// The lambda runs once during static initialisation and points XDG_DATA_HOME at the folder; it
// must stay below g_privateCredentialFolder so the folder is built first. The bool exists only to
// run it.
const bool g_credentialsKeptThere = [] {
    ::setenv("XDG_DATA_HOME", g_privateCredentialFolder.path().c_str(), 1);
    return true;
}();

// Answers the credential questions: each answer in turn, then declines.
struct Answerer : RecordingDelegate {
    // Consumed by position: the nth question of a kind gets the nth entry. Origin and proxy
    // questions each index this same list with their own counter.
    std::vector<std::pair<std::string, std::string>> answers;
    int asked = 0;
    int proxyAsked = 0;

    bool respondsToAuthenticationNeeded() const override { return true; }
    bool respondsToProxyAuthenticationNeeded() const override { return true; }
    void authenticationNeededForRequest(HttpRequest& request) override { answer(request, false, asked++); }
    void proxyAuthenticationNeededForRequest(HttpRequest& request) override { answer(request, true, proxyAsked++); }

    // Past the end of the list the request is cancelled rather than retried. For example, with one
    // answer the first question (index 0) retries with it and the second (index 1) cancels.
    void answer(HttpRequest& request, bool proxy, int index)
    {
        if (index >= static_cast<int>(answers.size())) {
            request.cancelAuthentication();
            return;
        }
        const auto& [user, password] = answers[static_cast<size_t>(index)];
        // The proxy flag decides whether the answer fills the proxy credentials or the origin
        // ones.
        proxy ? request.setProxyUsername(user) : request.setUsername(user);
        proxy ? request.setProxyPassword(password) : request.setPassword(password);
        request.retryUsingSuppliedCredentials();
    }
};

// Each test gets a cleared session and a fresh auth_server.py. m_markRequest lets the fixture
// write a mark into the server log with a synchronous request to /mark/<mark>.
class AuthTest : public RequestTest {
protected:
    void SetUp() override
    {
        HttpRequest::clearSession();
        startServer("auth_server.py");
        m_markRequest = [this](const std::string& mark) { HttpRequest::requestWithURL(url("/mark/" + mark))->startSynchronous(); };
    }

    // The count serverLines reports for "CHALLENGE " followed by the path prefix, i.e. how many
    // challenges the server logged there.
    size_t challenges(const std::string& path) { return serverLines("CHALLENGE " + path); }

    // Every guarded request targets the same path, so challenge counts and any session credentials
    // are shared by all the requests in one test. Empty strings leave the request with no
    // credentials of its own.
    std::shared_ptr<HttpRequest> guarded(const std::string& user, const std::string& password, HttpRequestDelegate* delegate)
    {
        auto made = HttpRequest::requestWithURL(url("/basic/alice/s3cret"));
        made->setUsername(user);
        made->setPassword(password);
        made->setDelegate(delegate);
        return made;
    }
};

TEST_F(AuthTest, CredentialsOnTheRequestAnswerTheChallenge)
{
    auto request = guarded("alice", "s3cret", &m_delegate);
    ASSERT_TRUE(runAsync(request));
    EXPECT_FALSE(request->error().has_value());
    EXPECT_EQ(request->responseStatusCode(), 200);
    EXPECT_EQ(request->responseString(), "ok");
    EXPECT_EQ(request->authenticationScheme(), "Basic");
    // One challenge: the first attempt is challenged and the single retry with these credentials
    // is accepted.
    EXPECT_EQ(challenges("/basic/"), 1u);
}

TEST_F(AuthTest, RefusedCredentialsWithNobodyToAskFailAfterExactlyOneRetry)
{
    auto request = guarded("alice", "wrong", &m_delegate);
    ASSERT_TRUE(runAsync(request));
    ASSERT_TRUE(request->error().has_value());
    EXPECT_EQ(request->error()->code, HttpAuthenticationErrorType);
    EXPECT_EQ(request->error()->message, "Authentication needed");
    // Two challenges: the first attempt, then the one retry with the wrong password. m_delegate
    // answers nothing, so the request fails and its failure callback fires once.
    EXPECT_EQ(challenges("/basic/"), 2u);
    EXPECT_EQ(m_delegate.failed, 1);
}

TEST_F(AuthTest, TheDelegateIsAskedOnceAndItsAnswerUsed)
{
    Answerer answerer;
    answerer.answers = { { "alice", "s3cret" } };
    auto request = guarded("", "", &answerer);
    ASSERT_TRUE(runAsync(request));
    EXPECT_FALSE(request->error().has_value());
    EXPECT_EQ(request->responseStatusCode(), 200);
    EXPECT_EQ(answerer.asked, 1);
    EXPECT_EQ(challenges("/basic/"), 1u);
}

TEST_F(AuthTest, RefusedAnswersAskAgainUntilTheAnswererDeclines)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> answers;
        int asked;
        bool succeeds;
    };
    // Traced: wrong then right is asked twice and succeeds; only wrong is asked twice, the second
    // ask (index 1) cancelling; no answers is asked once and cancels at once.
    for (const Case& c : { Case { { { "alice", "wrong" }, { "alice", "s3cret" } }, 2, true },
             Case { { { "alice", "wrong" } }, 2, false }, Case { {}, 1, false } }) {
        // Accepted answers would otherwise be sent before the challenge.
        HttpRequest::clearSession();
        Answerer answerer;
        answerer.answers = c.answers;
        auto request = guarded("", "", &answerer);
        ASSERT_TRUE(runAsync(request));
        EXPECT_EQ(answerer.asked, c.asked);
        EXPECT_EQ(!request->error().has_value(), c.succeeds);
        // Checked only when an error exists, so a wrong success result does not also dereference
        // an empty error.
        if (!c.succeeds && request->error()) {
            EXPECT_EQ(request->error()->code, HttpAuthenticationErrorType);
        }
    }
}

TEST_F(AuthTest, ASynchronousRequestWithoutCredentialsFailsWithoutAsking)
{
    Answerer answerer;
    answerer.answers = { { "alice", "s3cret" } };
    auto request = guarded("", "", &answerer);
    // Started synchronously, the request fails with an authentication error and the answerer's
    // count stays at zero although it has an answer ready.
    request->startSynchronous();
    ASSERT_TRUE(request->error().has_value());
    EXPECT_EQ(request->error()->code, HttpAuthenticationErrorType);
    EXPECT_EQ(answerer.asked, 0);
}

TEST_F(AuthTest, ASecondRequestToTheHostSendsTheCredentialsBeforeAnyChallenge)
{
    // This success leaves the credentials in the session. The second request then sends them
    // unasked, so the total challenge count stays at one.
    ASSERT_TRUE(runAsync(guarded("alice", "s3cret", &m_delegate)));
    auto second = guarded("", "", &m_delegate);
    ASSERT_TRUE(runAsync(second));
    EXPECT_FALSE(second->error().has_value());
    EXPECT_EQ(challenges("/basic/"), 1u);
    // A request with other credentials of its own does not take them.
    auto other = guarded("bob", "pw", &m_delegate);
    ASSERT_TRUE(runAsync(other));
    EXPECT_TRUE(other->error().has_value());
}

TEST_F(AuthTest, AChallengeNoSchemeHereSpeaksFailsWithCode7)
{
    // The server challenges with a Negotiate scheme; the expected failure is the internal
    // credential-application error, not an authentication error.
    auto request = HttpRequest::requestWithURL(url("/scheme/Negotiate"));
    request->setUsername("alice");
    request->setPassword("s3cret");
    request->startSynchronous();
    ASSERT_TRUE(request->error().has_value());
    EXPECT_EQ(request->error()->code, HttpInternalErrorWhileApplyingCredentialsType);
    EXPECT_EQ(request->error()->message, "Failed to get authentication object from response headers");
}

TEST_F(AuthTest, ThePermanentStoreKeepsOnlyCredentialsAServerAccepted)
{
    auto path = CredentialStore::shared().filePath();
    // Looks up what the permanent store holds for this loopback host and port, scheme http and
    // realm "vault".
    auto saved = [&] { return HttpRequest::savedCredentialsForHost("127.0.0.1", m_port, "http", "vault"); };

    auto refused = guarded("alice", "wrong", &m_delegate);
    refused->setUseKeychainPersistence(true);
    ASSERT_TRUE(runAsync(refused));
    // Refused credentials must not reach the store even with persistence on.
    EXPECT_FALSE(saved().has_value());

    auto accepted = guarded("alice", "s3cret", &m_delegate);
    accepted->setUseKeychainPersistence(true);
    ASSERT_TRUE(runAsync(accepted));
    ASSERT_TRUE(saved().has_value());
    EXPECT_EQ(saved()->user, "alice");
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only owner read and write bits may be set on the credential file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Read back by a request that has none, with the session forgotten.
    HttpRequest::clearSession();
    auto later = guarded("", "", &m_delegate);
    later->setUseKeychainPersistence(true);
    ASSERT_TRUE(runAsync(later));
    EXPECT_FALSE(later->error().has_value());
    // Removing them leaves nothing for the next lookup.
    HttpRequest::removeCredentialsForHost("127.0.0.1", m_port, "http", "vault");
    EXPECT_FALSE(saved().has_value());
}

// Three origins on loopback that redirect, challenge and log every
// Authorization they receive: 127.0.0.1 and 127.0.0.2 on one port (HTTPS
// too on the first), and 127.0.0.1 on another.
class CredentialOriginTest : public RequestTest {
protected:
    void SetUp() override
    {
        HttpRequest::clearSession();
        startServer("origin_auth_server.py");
        // The server reports its second port in a line "OTHER <port>"; substr(6) skips the six
        // characters of "OTHER ".
        auto other = m_server.waitForLine("OTHER ");
        ASSERT_TRUE(other.has_value());
        m_otherPort = std::stoi(other->substr(6));
        m_markRequest = [this](const std::string& mark) { HttpRequest::requestWithURL(url("/mark/" + mark))->startSynchronous(); };
    }
    // Dropping kept-alive connections stops the next test from reusing a connection to this
    // server.
    void TearDown() override { HttpRequest::expirePersistentConnections(); }

    std::string origin(const std::string& scheme, const std::string& host, int port) const
    {
        return scheme + "://" + host + ":" + std::to_string(port);
    }

    // "<origin> <Authorization or ->" for each request the server got for
    // `path`, in order.
    std::vector<std::string> received(const std::string& path)
    {
        // Its count is discarded; the lines are then read directly from m_server.
        serverLines("AUTH ");
        std::vector<std::string> seen;
        for (const auto& line : m_server.linesStartingWith("AUTH ")) {
            // AUTH <origin> <path> <Authorization...>
            auto originEnd = line.find(' ', 5);
            auto pathEnd = line.find(' ', originEnd + 1);
            if (line.substr(originEnd + 1, pathEnd - originEnd - 1) == path)
                seen.push_back(line.substr(5, originEnd - 5) + " " + line.substr(pathEnd + 1));
        }
        return seen;
    }

    // Builds home + "/redirect?status=…&to=…", percent-encoding the target and adding guard=1 when
    // asked. Certificate checks are off so https homes on loopback connect. value() throws if the
    // URL fails to parse.
    std::shared_ptr<HttpRequest> redirecting(const std::string& home, int status, const std::string& to, bool guard, HttpRequestDelegate* delegate)
    {
        auto made = HttpRequest::requestWithURL(Url::parse(home + "/redirect?status=" + std::to_string(status) + "&to=" + Url::percentEncode(to) + (guard ? "&guard=1" : "")).value());
        made->setValidatesSecureCertificate(false);
        made->setDelegate(delegate);
        return made;
    }

    int m_otherPort = 0;
};

// Runs every combination: four targets, two statuses, three schemes and three ways to give
// credentials, 72 cases in all.
TEST_F(CredentialOriginTest, CredentialsReachOnlyTheOriginTheyWereGivenFor)
{
    enum class Target { SameOrigin,
        OtherHost,
        OtherPort,
        HttpsToHttp };
    enum class Given { OnTheRequest,
        InTheUrl,
        AppliedAtTheFirstOrigin };
    struct Where {
        Target target;
        const char* name;
    };
    const Where targets[] = { { Target::SameOrigin, "same origin" }, { Target::OtherHost, "other host" },
        { Target::OtherPort, "other port" }, { Target::HttpsToHttp, "https to http" } };
    const std::pair<Given, const char*> givens[] = { { Given::OnTheRequest, "on the request" }, { Given::InTheUrl, "in the URL" },
        { Given::AppliedAtTheFirstOrigin, "applied at the first origin" } };
    // Incremented into every path, so each case's path is unique and received(path) sees only that
    // case's requests.
    int tag = 0;
    for (const auto& [target, targetName] : targets) {
        for (int status : { 302, 307 }) {
            for (const char* scheme : { "Basic", "Digest", "NTLM" }) {
                for (const auto& [given, givenName] : givens) {
                    SCOPED_TRACE(std::string(targetName) + ", " + std::to_string(status) + ", " + scheme + ", credentials " + givenName);
                    // Cleared per case, so credentials accepted in an earlier case are never
                    // pre-sent in this one.
                    HttpRequest::clearSession();
                    m_delegate = {};
                    std::string homeScheme = target == Target::HttpsToHttp ? "https" : "http";
                    std::string userInfo = given == Given::InTheUrl ? "alice:s3cret@" : "";
                    std::string home = homeScheme + "://" + userInfo + "127.0.0.1:" + std::to_string(m_port);
                    // The https-to-http case keeps host and port but ends on plain http, so its
                    // destination counts as a different origin.
                    std::string destination = target == Target::OtherHost ? origin("http", "127.0.0.2", m_port)
                        : target == Target::OtherPort                     ? origin("http", "127.0.0.1", m_otherPort)
                                                                          : origin("http", "127.0.0.1", m_port);
                    std::string path = std::string("/challenge/") + scheme + "/" + std::to_string(++tag);
                    // Within the origin the Location is relative, as the
                    // credentials in the URL carry over only so.
                    std::string location = target == Target::SameOrigin ? path : destination + path;
                    auto request = redirecting(home, status, location, given == Given::AppliedAtTheFirstOrigin, &m_delegate);
                    if (given != Given::InTheUrl) {
                        request->setUsername("alice");
                        request->setPassword("s3cret");
                    }
                    ASSERT_TRUE(runAsync(request));

                    auto seen = received(path);
                    // With no logged request at the destination nothing else can be judged, so the
                    // case is skipped after failing.
                    if (seen.empty()) {
                        ADD_FAILURE() << "the redirect never reached " << destination;
                        continue;
                    }
                    for (const auto& line : seen)
                        EXPECT_EQ(line.substr(0, destination.size()), destination);
                    if (target == Target::SameOrigin) {
                        // Same origin: at least one request carried an Authorization value in this
                        // scheme, matched as the scheme name surrounded by spaces.
                        bool sent = std::any_of(seen.begin(), seen.end(), [&](const std::string& line) { return line.find(std::string(" ") + scheme + " ") != std::string::npos; });
                        EXPECT_TRUE(sent) << "the credentials did not reach their own origin";
                    } else {
                        // Any other origin: no request carried Authorization (logged as "-"), and
                        // without credentials there the request ends in an authentication error.
                        for (const auto& line : seen)
                            EXPECT_EQ(line, destination + " -");
                        EXPECT_EQ(request->error().value_or(Error()).code, HttpAuthenticationErrorType);
                    }
                }
            }
        }
    }
}

TEST_F(CredentialOriginTest, AnAnswerGoesToTheOriginThatAskedAndTheFirstOriginGetsItsOwnBack)
{
    std::string home = origin("http", "127.0.0.1", m_port);
    std::string other = origin("http", "127.0.0.2", m_port);

    // The request's own credentials stay home; the answerer's, given for
    // the other host's challenge, go there.
    Answerer answerer;
    answerer.answers = { { "alice", "s3cret" } };
    auto answered = redirecting(home, 302, other + "/challenge/Basic/answered", false, &answerer);
    answered->setUsername("alice");
    answered->setPassword("s3cret");
    ASSERT_TRUE(runAsync(answered));
    EXPECT_FALSE(answered->error().has_value());
    EXPECT_EQ(answerer.asked, 1);
    // The other host first sees no credentials, then the answerer's Basic value, the one the
    // Base64 test expects for "alice:s3cret".
    EXPECT_EQ(received("/challenge/Basic/answered"), (std::vector<std::string> { other + " -", other + " Basic YWxpY2U6czNjcmV0" }));

    // Sent away and back again, the request is at the origin its
    // credentials were given for.
    auto back = redirecting(home, 302, other + "/redirect?status=302&to=" + Url::percentEncode(home + "/challenge/Basic/back"), false, &m_delegate);
    back->setUsername("alice");
    back->setPassword("s3cret");
    ASSERT_TRUE(runAsync(back));
    EXPECT_FALSE(back->error().has_value());
    // Only the last logged request is checked: back at home, the request's own credentials are
    // sent.
    EXPECT_EQ(received("/challenge/Basic/back").back(), home + " Basic YWxpY2U6czNjcmV0");
}

TEST(Base64, EncodesAsTheBasicHeaderNeeds)
{
    struct Case {
        std::string in, out;
    };
    // Covers both padding lengths: one input byte gives two '=' and two bytes give one; empty
    // input gives an empty string.
    for (const Case& c : { Case { "", "" }, Case { "a", "YQ==" }, Case { "ab", "YWI=" }, Case { "alice:s3cret", "YWxpY2U6czNjcmV0" } })
        EXPECT_EQ(HttpRequest::base64forData(c.in), c.out) << c.in;
}

class HttpbinAuthTest : public RequestTest {
protected:
    void SetUp() override
    {
        // Skipped when the httpbin package file is absent; the server then runs under
        // /usr/bin/python3.
        if (!std::ifstream("/usr/lib/python3/dist-packages/httpbin/core.py"))
            GTEST_SKIP() << "python3-httpbin is not installed (scripts/install-deps installs it)";
        HttpRequest::clearSession();
        startServer("httpbin_server.py", "/usr/bin/python3");
    }
};

TEST_F(HttpbinAuthTest, BasicAndDigestSucceedWithCredentials)
{
    // Basic plus digest with MD5 and with SHA-256, all with the same user and password.
    for (const std::string path : { "/basic-auth/user/passwd", "/digest-auth/auth/user/passwd/MD5", "/digest-auth/auth/user/passwd/SHA-256" }) {
        auto request = HttpRequest::requestWithURL(url(path));
        request->setUsername("user");
        request->setPassword("passwd");
        ASSERT_TRUE(runAsync(request)) << path;
        EXPECT_FALSE(request->error().has_value()) << path << ": " << (request->error() ? request->error()->message : "");
        EXPECT_EQ(request->responseStatusCode(), 200) << path;
    }
}

}
}
