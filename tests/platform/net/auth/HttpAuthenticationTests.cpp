#include <gtest/gtest.h>

#include "support/AuthTestSupport.h"
#include "platform/core/Clock.h"
#include "platform/core/Base64.h"
#include "platform/core/Digest.h"
#include "platform/net/auth/HttpAuthChallenge.h"
#include "platform/net/auth/HttpAuthentication.h"
#include "platform/net/NetError.h"

namespace montrelle {
namespace {

using test::challengeResponse;

using Params = std::vector<std::pair<std::string, std::string>>;

struct Parsed {
    std::string scheme;
    std::string token68;
    Params parameters;
};

TEST(HttpAuthChallengeTest, ReadsChallengeLists)
{
    struct Case {
        std::string field;
        std::vector<Parsed> expected;
    };
    const Case cases[] = {
        { R"(Basic realm="simple")", { { "Basic", "", { { "realm", "simple" } } } } },
        { R"(Basic realm="a \"quoted\" \\ realm, with comma")",
            { { "Basic", "", { { "realm", R"(a "quoted" \ realm, with comma)" } } } } },
        { R"(Newauth realm="apps", type=1, title="Login to \"apps\"", Basic realm="simple")",
            { { "Newauth", "", { { "realm", "apps" }, { "type", "1" }, { "title", R"(Login to "apps")" } } },
                { "Basic", "", { { "realm", "simple" } } } } },
        { "NTLM TlRMTVNTUAACAAAA==", { { "NTLM", "TlRMTVNTUAACAAAA==", {} } } },
        { "NTLM abc/+=, Basic realm=x", { { "NTLM", "abc/+=", {} }, { "Basic", "", { { "realm", "x" } } } } },
        { "Negotiate, NTLM", { { "Negotiate", "", {} }, { "NTLM", "", {} } } },
        { "Digest realm=x, nonce=abc, Basic realm=y",
            { { "Digest", "", { { "realm", "x" }, { "nonce", "abc" } } }, { "Basic", "", { { "realm", "y" } } } } },
        { " , ,Basic   ,  ", { { "Basic", "", {} } } },
        { R"(BASIC REALM = "R")", { { "BASIC", "", { { "realm", "R" } } } } },
        { R"(Basic realm="first", realm="second")", { { "Basic", "", { { "realm", "first" } } } } },
        { R"(Digest realm="", nonce="")", { { "Digest", "", { { "realm", "" }, { "nonce", "" } } } } },
        // Garbage ends the list; what came before it stays.
        { R"(Basic realm="ok", @@@)", { { "Basic", "", { { "realm", "ok" } } } } },
        { R"(Basic realm="unterminated)", {} },
        { R"("Basic")", {} },
        { "=== ", {} },
        { "Basic realm=a b", {} },
        { R"(Basic realm="x"junk, Digest nonce=1)", {} },
        // By the grammar a lone "name=" is a token68, not an empty parameter.
        { "Basic realm=", { { "Basic", "realm=", {} } } },
        { "Basic realm=, Digest", { { "Basic", "realm=", {} }, { "Digest", "", {} } } },
        { "", {} },
    };
    for (const auto& c : cases) {
        auto challenges = HttpAuthChallenge::parseList(c.field);
        std::vector<Parsed> got;
        for (const auto& challenge : challenges)
            got.push_back({ challenge.scheme, challenge.token68, challenge.parameters });
        ASSERT_EQ(got.size(), c.expected.size()) << c.field;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].scheme, c.expected[i].scheme) << c.field;
            EXPECT_EQ(got[i].token68, c.expected[i].token68) << c.field;
            EXPECT_EQ(got[i].parameters, c.expected[i].parameters) << c.field;
        }
    }
}

// Scripted client nonces and random bytes, restored after each test.
class HttpAuthenticationTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        HttpAuthentication::setClientNonceSource({});
        HttpAuthentication::setRandomBytesSource({});
        Clock::setSource({});
    }

    static HttpRequestMessage message(const std::string& method, const std::string& url)
    {
        return HttpRequestMessage(method, Url::parse(url).value());
    }

    // The parameters of an Authorization value read back as a challenge
    // would be: the grammar is the same.
    static HttpAuthChallenge readBack(const HttpRequestMessage& request, const char* field = "Authorization")
    {
        auto value = request.headers().get(field);
        EXPECT_TRUE(value);
        auto list = HttpAuthChallenge::parseList(value.value_or(""));
        EXPECT_EQ(list.size(), 1u) << value.value_or("");
        return list.empty() ? HttpAuthChallenge {} : list.front();
    }
};

TEST_F(HttpAuthenticationTest, ChoosesTheStrongestSchemeItCanAnswer)
{
    struct Case {
        std::vector<std::string> fields;
        std::string scheme; // empty: no object
    };
    const Case cases[] = {
        { { R"(Basic realm="x")", R"(Digest realm="x", nonce="n")" }, "Digest" },
        { { R"(Basic realm="x", NTLM)" }, "NTLM" },
        { { "NTLM", R"(Digest realm="x", nonce="n", algorithm=MD5-sess)" }, "Digest" },
        { { R"(Digest realm="x", nonce="n", qop="auth-int")", R"(Basic realm="x")" }, "Basic" },
        { { R"(Digest realm="x", nonce="n", algorithm=SHA-512-256)", R"(Basic realm="x")" }, "Basic" },
        { { R"(Digest realm="x")" }, "" },
        { { "Negotiate", R"(Bearer realm="x")" }, "" },
        { { R"(Basic realm="x", @@@, Digest realm="x", nonce="n")" }, "Basic" },
        { {}, "" },
    };
    for (const auto& c : cases) {
        auto authentication = HttpAuthentication::createFromResponse(challengeResponse(401, c.fields));
        std::string label = c.fields.empty() ? "(none)" : c.fields.front();
        if (c.scheme.empty()) {
            EXPECT_FALSE(authentication) << label;
            continue;
        }
        ASSERT_TRUE(authentication) << label;
        EXPECT_EQ(authentication->scheme(), c.scheme) << label;
    }
    EXPECT_FALSE(HttpAuthentication::createFromResponse(challengeResponse(200, { R"(Basic realm="x")" })));
    // A proxy challenge is read from its own field only.
    HttpResponse mixed = challengeResponse(407, { "NTLM" });
    (void)mixed.headers.add("WWW-Authenticate", R"(Basic realm="x")");
    auto proxy = HttpAuthentication::createFromResponse(mixed);
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->isProxy());
    EXPECT_EQ(proxy->scheme(), "NTLM");
}

TEST_F(HttpAuthenticationTest, BasicCredentialsAreSentOnceAndARepeatedChallengeRefusesThem)
{
    auto authentication = HttpAuthentication::createFromResponse(challengeResponse(401, { R"(Basic realm="WallyWorld")" }));
    ASSERT_TRUE(authentication);
    EXPECT_EQ(authentication->realm(), "WallyWorld");
    EXPECT_FALSE(authentication->requiresAccountDomain());
    EXPECT_TRUE(authentication->requiresUserNameAndPassword());

    auto request = message("GET", "http://www.example.com/");
    ASSERT_TRUE(authentication->applyCredentials(request, { "Aladdin", "open sesame", std::nullopt }));
    EXPECT_EQ(request.headers().get("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_TRUE(authentication->isValid());

    authentication->readChallenge(challengeResponse(401, { R"(Basic realm="WallyWorld")" }));
    Error error;
    EXPECT_FALSE(authentication->isValid(&error));
    EXPECT_EQ(error.domain, NetError::StreamDomain);
    EXPECT_EQ(error.code, HttpAuthentication::BadPassword);
    EXPECT_FALSE(authentication->applyCredentials(request, { "Aladdin", "open sesame", std::nullopt }));

    // A user name with a colon would be split on the server's side.
    auto other = HttpAuthentication::createFromResponse(challengeResponse(401, { R"(Basic realm="x")" }));
    auto second = message("GET", "http://www.example.com/");
    EXPECT_FALSE(other->applyCredentials(second, { "a:b", "c", std::nullopt }));
    EXPECT_FALSE(second.headers().contains("Authorization"));
}

TEST_F(HttpAuthenticationTest, ProxyChallengeWritesProxyAuthorization)
{
    auto authentication = HttpAuthentication::createFromResponse(challengeResponse(407, { R"(Basic realm="proxy")" }));
    ASSERT_TRUE(authentication);
    auto request = message("GET", "http://www.example.com/");
    ASSERT_TRUE(authentication->applyCredentials(request, { "Aladdin", "open sesame", std::nullopt }));
    EXPECT_EQ(request.headers().get("Proxy-Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_FALSE(request.headers().contains("Authorization"));
    // A 401 after a 407 is the server's business, not a refusal of the proxy.
    authentication->readChallenge(challengeResponse(401, { R"(Basic realm="server")" }));
    EXPECT_TRUE(authentication->isValid());
}

// The examples of RFC 7616 (section 3.9.1, MD5 and SHA-256) and RFC 2617
// (section 3.5): the same request answered with the RFC's client nonce must
// give the RFC's response.
TEST_F(HttpAuthenticationTest, DigestAnswersMatchThePublishedExamples)
{
    const std::string rfc7616Challenge = R"(realm="http-auth@example.org", qop="auth, auth-int", algorithm=ALGORITHM, )"
                                         R"(nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", )"
                                         R"(opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")";
    auto withAlgorithm = [&](const std::string& algorithm) {
        std::string text = rfc7616Challenge;
        text.replace(text.find("ALGORITHM"), 9, algorithm);
        return "Digest " + text;
    };
    struct Case {
        std::vector<std::string> fields;
        std::string user, password, uri, cnonce;
        std::string algorithm; // as sent back; empty: not sent
        std::string response;
        std::string opaque;
    };
    const Case cases[] = {
        { { withAlgorithm("MD5") }, "Mufasa", "Circle of Life", "/dir/index.html",
            "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "MD5", "8ca523f5e9506fed4657c9700eebdbec",
            "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS" },
        // Offered second, SHA-256 still wins.
        { { withAlgorithm("MD5"), withAlgorithm("SHA-256") }, "Mufasa", "Circle of Life", "/dir/index.html",
            "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "SHA-256",
            "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS" },
        { { R"(Digest realm="testrealm@host.com", qop="auth,auth-int", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", )"
            R"(opaque="5ccc069c403ebaf9f0171e9517f40e41")" },
            "Mufasa", "Circle Of Life", "/dir/index.html", "0a4f113b", "", "6629fae49393a05397450978507c4ef1",
            "5ccc069c403ebaf9f0171e9517f40e41" },
    };
    for (const auto& c : cases) {
        HttpAuthentication::setClientNonceSource([&] { return c.cnonce; });
        auto authentication = HttpAuthentication::createFromResponse(challengeResponse(401, c.fields));
        ASSERT_TRUE(authentication);
        auto request = message("GET", "http://www.example.org" + c.uri);
        ASSERT_TRUE(authentication->applyCredentials(request, { c.user, c.password, std::nullopt }));
        auto sent = readBack(request);
        SCOPED_TRACE(c.response);
        EXPECT_EQ(sent.scheme, "Digest");
        EXPECT_EQ(sent.parameter("username"), c.user);
        EXPECT_EQ(sent.parameter("realm"), authentication->realm());
        EXPECT_EQ(sent.parameter("uri"), c.uri);
        EXPECT_EQ(sent.parameter("qop"), "auth");
        EXPECT_EQ(sent.parameter("nc"), "00000001");
        EXPECT_EQ(sent.parameter("cnonce"), c.cnonce);
        EXPECT_EQ(sent.parameter("response"), c.response);
        EXPECT_EQ(sent.parameter("opaque"), c.opaque);
        EXPECT_EQ(sent.parameter("algorithm").value_or(""), c.algorithm);
    }
}

TEST_F(HttpAuthenticationTest, DigestCountsNoncesAndAnswersAStaleNonceOnly)
{
    HttpAuthentication::setClientNonceSource([] { return std::string("0a4f113b"); });
    auto challenge = [](const std::string& nonce, bool stale) {
        return challengeResponse(401, { R"(Digest realm="r", qop="auth", nonce=")" + nonce + "\"" + (stale ? ", stale=TRUE" : "") });
    };
    auto authentication = HttpAuthentication::createFromResponse(challenge("n1", false));
    ASSERT_TRUE(authentication);
    HttpCredentials credentials { "Mufasa", "Circle Of Life", std::nullopt };

    auto first = message("GET", "http://h/a?q=1");
    ASSERT_TRUE(authentication->applyCredentials(first, credentials));
    auto second = message("GET", "http://h/a?q=1");
    ASSERT_TRUE(authentication->applyCredentials(second, credentials));
    EXPECT_EQ(readBack(first).parameter("uri"), "/a?q=1");
    EXPECT_EQ(readBack(first).parameter("nc"), "00000001");
    EXPECT_EQ(readBack(second).parameter("nc"), "00000002");
    EXPECT_NE(readBack(first).parameter("response"), readBack(second).parameter("response"));

    authentication->readChallenge(challenge("n2", true));
    ASSERT_TRUE(authentication->isValid());
    auto renewed = message("GET", "http://h/a?q=1");
    ASSERT_TRUE(authentication->applyCredentials(renewed, credentials));
    EXPECT_EQ(readBack(renewed).parameter("nonce"), "n2");
    EXPECT_EQ(readBack(renewed).parameter("nc"), "00000001");

    authentication->readChallenge(challenge("n3", false));
    Error error;
    EXPECT_FALSE(authentication->isValid(&error));
    EXPECT_EQ(error.code, HttpAuthentication::BadPassword);
}

TEST_F(HttpAuthenticationTest, DigestStaleNoncesCannotLoopForEver)
{
    auto challenge = [](const std::string& value) {
        return challengeResponse(401, { R"(Digest realm="r", qop="auth", stale=true, nonce=")" + value + "\"" });
    };
    HttpCredentials credentials { "u", "p", std::nullopt };
    struct Case {
        const char* what;
        std::vector<std::string> nonces; // answered in turn after each apply
        size_t validRounds;
    };
    const Case cases[] = {
        { "same nonce called stale", { "n0" }, 0 },
        { "fresh nonces", { "n1", "n2", "n3" }, 3 },
        { "fresh nonces without end", { "n1", "n2", "n3", "n4", "n5" }, 3 },
    };
    for (const auto& c : cases) {
        auto authentication = HttpAuthentication::createFromResponse(challenge("n0"));
        ASSERT_TRUE(authentication);
        size_t rounds = 0;
        for (const auto& nonce : c.nonces) {
            auto request = message("GET", "http://h/");
            ASSERT_TRUE(authentication->applyCredentials(request, credentials)) << c.what;
            authentication->readChallenge(challenge(nonce));
            if (!authentication->isValid())
                break;
            ++rounds;
        }
        EXPECT_EQ(rounds, c.validRounds) << c.what;
    }
}

TEST_F(HttpAuthenticationTest, DigestSessionAlgorithmsMixTheNoncesIntoTheKey)
{
    HttpAuthentication::setClientNonceSource([] { return std::string("c0ffee"); });
    auto md5 = [](const std::string& text) { return Digest::hexString(Digest::md5(Digest::bytesOf(text)), false); };
    auto sha = [](const std::string& text) { return Digest::hexString(Digest::sha256(Digest::bytesOf(text)), false); };
    struct Case {
        std::string challenge;
        std::string expected;
        bool sendsCount;
    };
    const std::string ha2md5 = md5("GET:/x"), ha2sha = sha("GET:/x");
    const Case cases[] = {
        { R"(Digest realm="r", nonce="n", algorithm=MD5-sess, qop="auth")",
            md5(md5(md5("u:r:p") + ":n:c0ffee") + ":n:00000001:c0ffee:auth:" + ha2md5), true },
        { R"(Digest realm="r", nonce="n", algorithm=SHA-256-sess, qop="auth")",
            sha(sha(sha("u:r:p") + ":n:c0ffee") + ":n:00000001:c0ffee:auth:" + ha2sha), true },
        // Without a qop the client nonce still goes along: the key needs it.
        { R"(Digest realm="r", nonce="n", algorithm=MD5-sess)", md5(md5(md5("u:r:p") + ":n:c0ffee") + ":n:" + ha2md5), false },
    };
    for (const auto& c : cases) {
        auto authentication = HttpAuthentication::createFromResponse(challengeResponse(401, { c.challenge }));
        ASSERT_TRUE(authentication) << c.challenge;
        auto request = message("GET", "http://h/x");
        ASSERT_TRUE(authentication->applyCredentials(request, { "u", "p", std::nullopt }));
        auto sent = readBack(request);
        EXPECT_EQ(sent.parameter("response"), c.expected) << c.challenge;
        EXPECT_EQ(sent.parameter("cnonce"), "c0ffee") << c.challenge;
        EXPECT_EQ(sent.parameter("nc").has_value(), c.sendsCount) << c.challenge;
    }
}

TEST_F(HttpAuthenticationTest, DigestWithoutQopAndWithHashedUserNames)
{
    // RFC 2069 form: no qop, so no count or client nonce.
    auto plain = HttpAuthentication::createFromResponse(
        challengeResponse(401, { R"(Digest realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093")" }));
    ASSERT_TRUE(plain);
    auto request = message("GET", "http://h/dir/index.html");
    ASSERT_TRUE(plain->applyCredentials(request, { "Mufasa", "Circle Of Life", std::nullopt }));
    auto sent = readBack(request);
    EXPECT_FALSE(sent.parameter("nc"));
    EXPECT_FALSE(sent.parameter("cnonce"));
    std::string ha1 = Digest::hexString(Digest::md5(Digest::bytesOf("Mufasa:testrealm@host.com:Circle Of Life")), false);
    std::string ha2 = Digest::hexString(Digest::md5(Digest::bytesOf("GET:/dir/index.html")), false);
    EXPECT_EQ(sent.parameter("response"),
        Digest::hexString(Digest::md5(Digest::bytesOf(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:" + ha2)), false));

    auto hashed = HttpAuthentication::createFromResponse(
        challengeResponse(401, { R"(Digest realm="api@example.org", qop=auth, algorithm=SHA-256, nonce="n", userhash=true)" }));
    ASSERT_TRUE(hashed);
    auto second = message("GET", "http://h/");
    ASSERT_TRUE(hashed->applyCredentials(second, { "J\xC3\xA4s\xC3\xB8n Doe", "Secret, or not?", std::nullopt }));
    auto hashedSent = readBack(second);
    // The user name travels as the hash of "user:realm" only.
    EXPECT_EQ(hashedSent.parameter("username"),
        Digest::hexString(Digest::sha256(Digest::bytesOf("J\xC3\xA4s\xC3\xB8n Doe:api@example.org")), false));
    EXPECT_EQ(hashedSent.parameter("userhash"), "true");
}

TEST_F(HttpAuthenticationTest, CredentialsThatWouldBreakTheFieldAreNotSent)
{
    auto authentication = HttpAuthentication::createFromResponse(challengeResponse(401, { R"(Digest realm="r", nonce="n")" }));
    ASSERT_TRUE(authentication);
    auto request = message("GET", "http://h/");
    EXPECT_FALSE(authentication->applyCredentials(request, { "evil\r\nX-Injected: 1", "p", std::nullopt }));
    EXPECT_FALSE(request.headers().contains("Authorization"));
    EXPECT_FALSE(request.headers().contains("X-Injected"));
    // Quotes and backslashes in the user name stay inside its quoted string.
    ASSERT_TRUE(authentication->applyCredentials(request, { R"(a"b\c)", "p", std::nullopt }));
    EXPECT_EQ(readBack(request).parameter("username"), R"(a"b\c)");
}

TEST_F(HttpAuthenticationTest, NtlmRunsTheThreeMessagesAndFailsOnAThirdChallenge)
{
    HttpAuthentication::setRandomBytesSource([](std::span<uint8_t> out) { std::fill(out.begin(), out.end(), 0xaa); });
    Clock::setSource([] { return 1700000000.0; });
    auto authentication = HttpAuthentication::createFromResponse(challengeResponse(401, { "NTLM", R"(Basic realm="x")" }));
    ASSERT_TRUE(authentication);
    EXPECT_EQ(authentication->scheme(), "NTLM");
    EXPECT_TRUE(authentication->requiresAccountDomain());
    EXPECT_FALSE(authentication->realm());
    HttpCredentials credentials { "User", "Password", "Domain" };

    auto request = message("GET", "http://server/");
    ASSERT_TRUE(authentication->applyCredentials(request, credentials));
    auto negotiate = Base64::decode(readBack(request).token68);
    ASSERT_TRUE(negotiate);
    EXPECT_EQ((*negotiate)[8], 1);

    const std::string challengeHex = "4e544c4d53535000020000000c000c003800000033828ae20123456789abcdef"
                                     "00000000000000002400240044000000060070170000000f53006500720076006500"
                                     "720002000c0044006f006d00610069006e0001000c0053006500720076006500720000000000";
    auto challengeBytes = test::hexBytes(challengeHex);
    authentication->readChallenge(challengeResponse(401, { "NTLM " + Base64::encode(challengeBytes) }));
    ASSERT_TRUE(authentication->isValid());
    ASSERT_TRUE(authentication->applyCredentials(request, credentials));
    auto authenticate = Base64::decode(readBack(request).token68);
    ASSERT_TRUE(authenticate);
    ASSERT_GT(authenticate->size(), 64u);
    EXPECT_EQ((*authenticate)[8], 3);

    // Check the answer as the server would: the proof over its challenge and
    // the blob must come from the account's key.
    auto field = [&](size_t at) {
        const auto& m = *authenticate;
        size_t length = m[at] | m[at + 1] << 8;
        size_t offset = m[at + 4] | m[at + 5] << 8;
        return std::vector<uint8_t>(m.begin() + long(offset), m.begin() + long(offset + length));
    };
    std::vector<uint8_t> nt = field(20);
    ASSERT_GT(nt.size(), 16u);
    std::vector<uint8_t> proofInput = test::hexBytes("0123456789abcdef");
    proofInput.insert(proofInput.end(), nt.begin() + 16, nt.end());
    auto expectedProof = Digest::hmacMD5(Ntlm::ntowfv2("Password", "User", "Domain"), proofInput);
    EXPECT_TRUE(std::equal(expectedProof.begin(), expectedProof.end(), nt.begin()));
    // The blob after the proof: its header, the scripted clock's time, the
    // scripted client challenge.
    EXPECT_EQ(Digest::hexString(std::span(nt).subspan(16, 8), false), "0101000000000000");
    uint64_t time = 0;
    for (int i = 7; i >= 0; --i)
        time = time << 8 | nt[24 + size_t(i)];
    EXPECT_EQ(time, Ntlm::windowsTime(1700000000.0));
    EXPECT_EQ(Digest::hexString(std::span(nt).subspan(32, 8), false), "aaaaaaaaaaaaaaaa");
    EXPECT_EQ(field(36), Ntlm::utf16le("User"));
    EXPECT_EQ(field(28), Ntlm::utf16le("Domain"));

    authentication->readChallenge(challengeResponse(401, { "NTLM" }));
    Error error;
    EXPECT_FALSE(authentication->isValid(&error));
    EXPECT_EQ(error.code, HttpAuthentication::BadPassword);
}

TEST_F(HttpAuthenticationTest, NtlmServerMessageThatCannotBeReadInvalidatesWithoutBlamingTheCredentials)
{
    auto authentication = HttpAuthentication::createFromResponse(challengeResponse(401, { "NTLM" }));
    ASSERT_TRUE(authentication);
    auto request = message("GET", "http://server/");
    ASSERT_TRUE(authentication->applyCredentials(request, { "u", "p", "" }));
    authentication->readChallenge(challengeResponse(401, { "NTLM bm90IGEgY2hhbGxlbmdl" }));
    Error error;
    EXPECT_FALSE(authentication->isValid(&error));
    EXPECT_EQ(error.code, HttpAuthentication::AuthenticationTypeUnsupported);
}

}
}
