#include <cmath>
#include <limits>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/archive/UserDefaultKeys.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/Clock.h"
#include "platform/core/MainThread.h"
#include "sharing/FacebookClient.h"
#include "sharing/FacebookWebViewController.h"
#include "support/TemporaryFolder.h"
#include "support/TestServer.h"

namespace montrelle {
namespace {

using namespace std::chrono_literals;
using test::TestServer;

TEST(FacebookRedirectTest, ParametersAreFoundWhereTheyBeginAndRunToTheNextAmpersand)
{
    struct Case {
        const char* key;
        const char* url;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        // The token of a fragment, unchanged (no percent decoding).
        { "access_token=", "http://www.facebook.com/connect/login_success.html#access_token=AB%2Fc+d&expires_in=3600", "AB%2Fc+d" },
        { "expires_in=", "http://www.facebook.com/connect/login_success.html#access_token=AB&expires_in=3600", "3600" },
        // Written in upper case in the address: found all the same.
        { "access_token=", "http://x/connect/login_success.html#ACCESS_TOKEN=tok&expires_in=0", "tok" },
        // The last parameter runs to the end of the address.
        { "access_token=", "http://x/login_success.html#expires_in=0&access_token=tail", "tail" },
        // In the query.
        { "error_description=", "http://x/login_success.html?error=access_denied&error_description=Permissions+error", "Permissions+error" },
        // A value in the query ends where the fragment begins.
        { "error_description=", "http://x/login_success.html?error_description=denied#_=_", "denied" },
        // Only where a parameter begins: not inside another one's name, nor
        // inside a value or the path.
        { "access_token=", "http://x/login_success.html#my_access_token=evil&access_token=good", "good" },
        { "access_token=", "http://x/login_success.html#next=access_token=evil", std::nullopt },
        { "access_token=", "http://x/access_token=/login_success.html", std::nullopt },
        { "access_token=", "http://x/connect/login_success.html#expires_in=3600", std::nullopt },
        // Present and empty.
        { "access_token=", "http://x/login_success.html#access_token=&expires_in=1", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FacebookWebViewController::extractParameter(c.key, c.url), c.expected) << c.key << " in " << c.url;
}

TEST(FacebookRedirectTest, TheLoginSuccessPageIsKnownWhicheverSchemeAndCase)
{
    const std::string page = "http://www.facebook.com/connect/login_success.html";
    struct Case {
        const char* url;
        bool expected;
    };
    const Case cases[] = {
        { "http://www.facebook.com/connect/login_success.html#access_token=a", true },
        { "https://www.facebook.com/connect/login_success.html?error=access_denied", true },
        { "HTTPS://WWW.Facebook.com/connect/LOGIN_SUCCESS.html", true },
        { "http://www.facebook.com/connect/login_success.html", true },
        // Shorter than the page, another page, another host.
        { "http://www.facebook.com/connect/", false },
        { "http://www.facebook.com/dialog/oauth?redirect_uri=http://www.facebook.com/connect/login_success.html", false },
        { "http://www.facebook.com/connect/login_success.html.example.com/", false },
        { "http://evil.example/www.facebook.com/connect/login_success.html", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FacebookWebViewController::isLoginSuccessAddress(c.url, page), c.expected) << c.url;
}

class RecordingDelegate : public FacebookClientDelegate {
public:
    void tokenResult(const FacebookTokenResult& result) override { tokens.push_back(result); }
    void requestResult(const FacebookRequestResult& result) override { requests.push_back(result); }
    // Takes every sign-in over, so that no window is made.
    bool needsAuthentication(const std::string& url, const std::string& permissions) override
    {
        authentications.emplace_back(url, permissions);
        return true;
    }

    std::vector<FacebookTokenResult> tokens;
    std::vector<FacebookRequestResult> requests;
    std::vector<std::pair<std::string, std::string>> authentications;
};

class FacebookClientTest : public ::testing::Test {
protected:
    static constexpr double kNow = 1'800'000'000.0;

    void SetUp() override
    {
        MainThread::markCurrentThreadAsMain();
        UserDefaults::standard().setStorageFolder(m_folder.file("config"));
        UserDefaults::standard().setString("https://graph.example", userdefault::FacebookGraphEndpointKey.name);
        UserDefaults::standard().setString("http://site.example", userdefault::FacebookWebSiteKey.name);
        Clock::setSource([] { return kNow; });
    }
    void TearDown() override { Clock::setSource(nullptr); }

    void store(const std::string& token, const std::string& permissions, std::optional<double> expiry)
    {
        auto& defaults = UserDefaults::standard();
        defaults.setString(token, userdefault::FacebookAccessTokenKey.name);
        defaults.setString(permissions, userdefault::FacebookAccessPermissionsKey.name);
        if (expiry)
            defaults.setObject(PropertyList(PropertyList::Date::fromUnixTime(*expiry)), userdefault::FacebookTokenExpiryKey.name);
        else
            defaults.removeObject(userdefault::FacebookTokenExpiryKey.name);
    }

    test::TemporaryFolder m_folder;
    RecordingDelegate m_delegate;
};

TEST_F(FacebookClientTest, AStoredTokenIsUsedOnlyForTheSameScopeAndWhileItHasNotLapsed)
{
    const std::vector<std::string> asked { "read_stream", "publish_stream", "email" };
    struct Case {
        const char* what;
        const char* permissions;
        std::optional<double> expiry;
        bool valid;
    };
    const Case cases[] = {
        { "same scope, no expiry: never lapses", "read_stream,publish_stream,email", std::nullopt, true },
        { "letter case differs", "READ_STREAM,Publish_Stream,email", kNow + 60, true },
        { "expires this very moment", "read_stream,publish_stream,email", kNow, true },
        { "expired a second ago", "read_stream,publish_stream,email", kNow - 1, false },
        { "a subset of the names", "read_stream,email", std::nullopt, false },
        { "the same names in another order", "email,read_stream,publish_stream", std::nullopt, false },
        { "more names", "read_stream,publish_stream,email,offline_access", std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store("stored-token", c.permissions, c.expiry);
        m_delegate = {};
        FacebookClient client("123", &m_delegate);
        client.getAccessTokenForPermissions(asked, true);
        if (c.valid) {
            ASSERT_EQ(m_delegate.tokens.size(), 1u);
            EXPECT_TRUE(m_delegate.tokens[0].valid);
            EXPECT_EQ(client.accessToken(), "stored-token");
            EXPECT_TRUE(m_delegate.authentications.empty());
        } else {
            EXPECT_TRUE(m_delegate.tokens.empty());
            EXPECT_EQ(client.accessToken(), std::nullopt) << "an unusable token is dropped";
            EXPECT_EQ(m_delegate.authentications.size(), 1u) << "the sign-in page is opened";
        }
    }
}

TEST_F(FacebookClientTest, AfterInvalidationTheSignInPageAlwaysOpens)
{
    store("stored-token", "email", std::nullopt);
    FacebookClient client("123", &m_delegate);
    client.invalidateCachedToken();
    for (const char* key : { userdefault::FacebookAccessTokenKey.name, userdefault::FacebookTokenExpiryKey.name, userdefault::FacebookAccessPermissionsKey.name })
        EXPECT_FALSE(UserDefaults::standard().objectForKey(key).has_value()) << key;
    client.getAccessTokenForPermissions({ "email" }, true);
    EXPECT_TRUE(m_delegate.tokens.empty());
    ASSERT_EQ(m_delegate.authentications.size(), 1u);
}

TEST_F(FacebookClientTest, TheAuthorizationAddressCarriesTheTrimmedIdTheRedirectAndTheScope)
{
    FacebookClient client("184729305617342 ", &m_delegate);
    client.getAccessTokenForPermissions({ "read_stream", "publish_stream", "email" }, false);
    ASSERT_EQ(m_delegate.authentications.size(), 1u);
    EXPECT_EQ(m_delegate.authentications[0].first,
        "https://graph.example/oauth/authorize?client_id=184729305617342&redirect_uri=http://site.example/connect/login_success.html"
        "&scope=read_stream,publish_stream,email&type=user_agent&display=popup");
    EXPECT_EQ(m_delegate.authentications[0].second, "read_stream,publish_stream,email");
    EXPECT_EQ(client.authorizationURL(std::nullopt),
        "https://graph.example/oauth/authorize?client_id=184729305617342&redirect_uri=http://site.example/connect/login_success.html"
        "&type=user_agent&display=popup");
}

TEST_F(FacebookClientTest, ATokenIsStoredWithItsExpiryOrWithoutOne)
{
    FacebookClient client("123", &m_delegate);
    auto& defaults = UserDefaults::standard();
    client.setAccessToken(std::string("tok%2Fen"), 3600, "email", std::nullopt);
    ASSERT_EQ(m_delegate.tokens.size(), 1u);
    EXPECT_TRUE(m_delegate.tokens[0].valid);
    EXPECT_EQ(defaults.stringForKey(userdefault::FacebookAccessTokenKey.name), "tok%2Fen");
    EXPECT_EQ(defaults.stringForKey(userdefault::FacebookAccessPermissionsKey.name), "email");
    auto expiry = defaults.objectForKey(userdefault::FacebookTokenExpiryKey.name);
    ASSERT_TRUE(expiry && expiry->isDate());
    EXPECT_DOUBLE_EQ(expiry->date().unixTime(), kNow + 3600);

    // An expiry of 0 is none: the key goes.
    client.setAccessToken(std::string("second"), 0, "email", std::nullopt);
    EXPECT_EQ(defaults.stringForKey(userdefault::FacebookAccessTokenKey.name), "second");
    EXPECT_FALSE(defaults.objectForKey(userdefault::FacebookTokenExpiryKey.name).has_value());

    // A refusal reports why and leaves what is stored.
    client.setAccessToken(std::nullopt, 0, "email", std::string("Permissions+error"));
    ASSERT_EQ(m_delegate.tokens.size(), 3u);
    EXPECT_FALSE(m_delegate.tokens[2].valid);
    EXPECT_EQ(m_delegate.tokens[2].error, "Permissions+error");
    EXPECT_EQ(defaults.stringForKey(userdefault::FacebookAccessTokenKey.name), "second");
    EXPECT_EQ(client.accessToken(), std::nullopt);
}

TEST_F(FacebookClientTest, AnExpiryPastWhatTheSettingsHoldIsTheLatestTheyDo)
{
    // The settings keep a date as 32-bit seconds around 1 January 2001.
    const double latest = PropertyList::Date::kUnixTimeOfReference + PropertyList::Date::kLimitSeconds;
    const double earliest = PropertyList::Date::kUnixTimeOfReference - PropertyList::Date::kLimitSeconds;
    struct Case {
        double seconds;
        std::optional<double> expiry;
    };
    const Case cases[] = {
        { 3600, kNow + 3600 },
        { 1e40, latest }, // "1e40" read in single precision is infinite
        { std::numeric_limits<double>::infinity(), latest },
        { 1e12, latest },
        { -1e12, earliest },
        { std::nan(""), std::nullopt }, // no number: no expiry, as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        FacebookClient client("123", &m_delegate);
        client.setAccessToken(std::string("tok"), c.seconds, "email", std::nullopt);
        auto stored = UserDefaults::standard().objectForKey(userdefault::FacebookTokenExpiryKey.name);
        if (!c.expiry) {
            EXPECT_FALSE(stored.has_value());
            continue;
        }
        ASSERT_TRUE(stored && stored->isDate());
        EXPECT_DOUBLE_EQ(stored->date().seconds + PropertyList::Date::kUnixTimeOfReference, *c.expiry);
        EXPECT_EQ(UserDefaults::standard().stringForKey(userdefault::FacebookAccessTokenKey.name), "tok");
    }
}

TEST(FacebookSignInWindowTest, StandsBesideTheSheetAndWhollyOnItsScreen)
{
    // A 1280 x 800 screen whose top 30 pixels hold a panel; a 400 x 300
    // sheet; a 500 x 400 sign-in window. Placed below with a gap of 8.
    const QRect screen(0, 30, 1280, 770);
    const QSize window(500, 400);
    struct Case {
        const char* what;
        QRect sheet;
        QSize window;
        QPoint expected;
    };
    const Case cases[] = {
        // Centred under the sheet (its centre column is 639): x = 639 - 250,
        // y = 60 + 300 + 8.
        { "room below", QRect(440, 60, 400, 300), window, QPoint(389, 368) },
        // 400 + 300 + 8 + 400 passes 800; above: 400 - 8 - 400 = -8 is off
        // the screen too, so it is pulled up to the bottom: 800 - 400.
        { "room on neither side", QRect(440, 400, 400, 300), window, QPoint(389, 400) },
        // Below would pass the bottom; above fits: 480 - 8 - 400.
        { "room above only", QRect(440, 480, 400, 300), window, QPoint(389, 72) },
        // Near the left and right edges it is pulled in.
        { "sheet at the left edge", QRect(-100, 60, 400, 300), window, QPoint(0, 368) },
        { "sheet at the right edge", QRect(1100, 60, 400, 300), window, QPoint(780, 368) },
        // Larger than the screen: its top left corner stays in sight.
        { "taller than the screen", QRect(440, 60, 400, 300), QSize(500, 900), QPoint(389, 30) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FacebookWebViewController::placeBeside(c.sheet, c.window, screen), c.expected);
    }
}

TEST_F(FacebookClientTest, AfterSignInTheSettingsHoldingTheTokenAreTheUsersAlone)
{
    // As an older version left them: open to everyone.
    std::string folder = m_folder.file("config"), file = folder + "/defaults.plist";
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    auto modeOf = [](const std::string& path) {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    FacebookClient client("123", &m_delegate);
    for (const char* token : { "first", "second" }) {
        SCOPED_TRACE(token);
        client.setAccessToken(std::string(token), 3600, "email", std::nullopt);
        ASSERT_EQ(UserDefaults::standard().stringForKey(userdefault::FacebookAccessTokenKey.name), token);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(file), 0600u);
        // Opened again by hand: the next write closes it again.
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    }
}

class FacebookGraphTest : public FacebookClientTest {
protected:
    void SetUp() override
    {
        FacebookClientTest::SetUp();
        Clock::setSource(nullptr);
        if (!TestServer::hasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is not installed";
        auto ready = m_server.startScript("facebook_server.py", {}, "/usr/bin/python3");
        ASSERT_TRUE(ready.has_value());
        UserDefaults::standard().setString("http://127.0.0.1:" + std::to_string(*ready), userdefault::FacebookGraphEndpointKey.name);
    }

    TestServer m_server;
};

TEST_F(FacebookGraphTest, AGraphCallDeliversTheAnswerOnTheMainThreadAndNothingWithoutAToken)
{
    FacebookClient client("123", &m_delegate);
    client.sendRequest("me");
    // Nothing goes out without a token.
    MainThread::pumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(m_delegate.requests.empty());
    EXPECT_TRUE(m_server.linesStartingWith("PROFILE").empty());

    client.setAccessToken(std::string("EAAB+tok/en"), 0, "email");
    client.sendRequest("me");
    client.sendRequest("me/picture");
    ASSERT_TRUE(MainThread::pumpUntil([&] { return m_delegate.requests.size() == 2; }, 20s));
    for (const auto& result : m_delegate.requests) {
        EXPECT_EQ(result.sender, &client);
        ASSERT_TRUE(result.raw.has_value()) << result.request;
        if (result.request == "me") {
            EXPECT_NE(result.result.find("\"email\": \"ada@example.com\""), std::string::npos) << result.result;
        } else {
            EXPECT_EQ(result.request, "me/picture");
            // The picture's bytes, after the redirect; not ASCII text.
            EXPECT_EQ(result.raw->substr(0, 4), "\x89PNG");
            EXPECT_EQ(result.result, "");
        }
    }
    // The token went out escaped, and arrived whole.
    EXPECT_EQ(m_server.linesStartingWith("PROFILE"), (std::vector<std::string> { "PROFILE EAAB+tok/en" }));
    EXPECT_EQ(m_server.linesStartingWith("PICTURE"), (std::vector<std::string> { "PICTURE EAAB+tok/en" }));
}

TEST_F(FacebookGraphTest, AnAnswerForAClientThatIsGoneIsDropped)
{
    {
        FacebookClient client("123", &m_delegate);
        client.setAccessToken(std::string("EAAB+tok/en"), 0, "email");
        client.sendRequest("me");
    }
    ASSERT_TRUE(m_server.waitForLine("PROFILE", 20s));
    MainThread::pumpUntil([] { return false; }, 500ms);
    EXPECT_TRUE(m_delegate.requests.empty());
}

}
}
