/*
 * Drives the Facebook sharing sheet end to end against a local Python test server: each test hands
 * an image to the sheet through handToSharing, clicks its buttons, and checks the sign-in state,
 * the saved settings, the dialogs shown and the lines the server logs. The fixture installs a
 * scripted page engine, scripted dialogs and a recording URL opener before it builds
 * MyFacebookWindowController. TearDown puts those shared hooks back and empties the cookie store,
 * so tests that restart the server with other arguments call TearDown first. ScriptedWebPageView
 * browses with synchronous HTTP requests and reports each page it lands on through the view's load
 * callbacks.
 */
#include <optional>

#include <gtest/gtest.h>

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "http/HttpRequest.h"
#include "output/FacebookSharingDestination.h"
#include "output/SharingHandOff.h"
#include "platform/archive/UserDefaultKeys.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/Digest.h"
#include "platform/core/MainThread.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Workspace.h"
#include "platform/net/CookieStore.h"
#include "platform/qt/ProgressBarIndicator.h"
#include "platform/qt/WebPageView.h"
#include "sharing/FacebookWebViewController.h"
#include "sharing/MyFacebookWindowController.h"
#include "support/Files.h"
#include "support/NetworkThreadEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/TestServer.h"

namespace montrelle {
namespace {

using namespace std::chrono_literals;
using test::TestServer;

// A page view that browses with our own HTTP client: it asks for the page,
// presses the sign-in form's button as a user would, and follows the
// site's redirects one at a time, telling of each page it lands on.
class ScriptedWebPageView : public WebPageView {
public:
    // The widget is parented to parent, so Qt deletes it with that parent; the view keeps only a
    // plain pointer and never deletes it.
    explicit ScriptedWebPageView(QWidget* parent)
        : m_widget(new QWidget(parent))
    {
    }
    QWidget* widget() override { return m_widget; }
    // Only records the address; nothing is fetched until browse, so a test can check exactly what
    // was asked for before any traffic.
    void loadURL(const std::string& url) override { requested.push_back(url); }
    // Empty until browse lands somewhere, then the last address landed on.
    std::string mainFrameURL() const override { return m_url; }

    // Goes to the last address asked for and on through the sign-in; the
    // form's answer is "allow" or "refuse".
    void browse(const std::string& answer)
    {
        // Precondition: loadURL must have been called at least once, since browse starts from
        // requested.back().
        std::string url = requested.back();
        // At most five hops; a longer redirect chain just stops where it is, with no error.
        for (int hops = 0; hops < 5; ++hops) {
            auto request = HttpRequest::requestWithURL(Url::parse(url).value());
            // Redirects are turned off so that every intermediate address is reported through
            // land, one hop at a time.
            request->setShouldRedirect(false);
            request->startSynchronous();
            // Reported before the body is looked at, so listeners see the sign-in page's address
            // as well as the final redirect.
            land(url);
            std::string body = request->responseString().value_or("");
            // A body carrying the sign-in form is answered by POSTing the answer and redirect_uri
            // to /login on the same host, then following that reply's Location instead of the
            // page's own.
            if (body.find("id=\"login\"") != std::string::npos) {
                auto form = HttpRequest::requestWithURL(Url::parse(base(url) + "/login").value());
                form->setShouldRedirect(false);
                std::string redirect = FacebookWebViewController::extractParameter("redirect_uri=", url).value_or("");
                redirect = redirect.substr(0, redirect.find('&'));
                form->setRequestMethod("POST");
                form->addRequestHeader("Content-Type", "application/x-www-form-urlencoded");
                // The redirect address holds ':' and '/', so it is percent-encoded to fit the
                // urlencoded body.
                form->setPostBody("answer=" + answer + "&redirect_uri=" + Url::percentEncode(redirect));
                form->startSynchronous();
                url = form->responseHeaders().get("Location").value_or("");
                continue;
            }
            auto location = request->responseHeaders().get("Location");
            // A reply with no Location is the final page, and browsing stops there.
            if (!location)
                return;
            url = *location;
        }
    }

private:
    static std::string base(const std::string& url) { return url.substr(0, url.find('/', url.find("//") + 2)); }
    void land(const std::string& url)
    {
        // m_url is set before the callbacks run, so a handler that calls mainFrameURL sees the new
        // address; commit then finish is the order of a real load.
        m_url = url;
        if (didCommitLoad)
            didCommitLoad();
        if (didFinishLoad)
            didFinishLoad();
    }

    QWidget* m_widget;
    std::string m_url;

public:
    // Public so tests can count how many loads a sign-in asked for.
    std::vector<std::string> requested;
};

// Hands out scripted views, remembers the last one made, and counts cookie wipes; setting
// unavailable makes every makeView call fail with that error.
class ScriptedWebPageEngine : public WebPageEngine {
public:
    ErrorOr<std::unique_ptr<WebPageView>> makeView(QWidget* parent) override
    {
        // On failure no view is made and last keeps its earlier value.
        if (unavailable)
            return *unavailable;
        auto view = std::make_unique<ScriptedWebPageView>(parent);
        // last is a plain pointer; the returned unique_ptr owns the view.
        last = view.get();
        return std::unique_ptr<WebPageView>(std::move(view));
    }
    // Only counts; the log-out test expects exactly one wipe.
    void deleteAllCookies() override { ++cookieDeletions; }

    ScriptedWebPageView* last = nullptr;
    int cookieDeletions = 0;
    // Set: the engine's library would not load.
    std::optional<Error> unavailable;
};

// The Facebook sheet against the stand-in site of tests/servers, with a
// scripted web view in the sign-in window.
class FacebookSheetTest : public ::testing::Test {
protected:
    // Runs once before any test so code that requires the main thread accepts the gtest thread and
    // MainThread::pumpUntil works there.
    static void SetUpTestSuite() { MainThread::markCurrentThreadAsMain(); }

    void SetUp() override { startServer({}); }

    void startServer(const std::vector<std::string>& arguments)
    {
        // GTEST_SKIP returns from this helper and marks the test skipped, so its body does not
        // run.
        if (!TestServer::hasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is not installed";
        m_server = std::make_unique<TestServer>();
        // ready holds the port the script reports; on failure the ASSERT ends setup and the test.
        auto ready = m_server->startScript("facebook_server.py", arguments, "/usr/bin/python3");
        ASSERT_TRUE(ready.has_value());
        m_base = "http://127.0.0.1:" + std::to_string(*ready);

        // Settings live under the test's temporary folder; both endpoints below point at the local
        // server, so API calls and sign-in pages alike go there.
        UserDefaults::standard().setStorageFolder(m_folder.file("config"));
        UserDefaults::standard().setString(m_base, userdefault::FacebookGraphEndpointKey.name);
        UserDefaults::standard().setString(m_base, userdefault::FacebookWebSiteKey.name);
        m_engine = std::make_shared<ScriptedWebPageEngine>();
        WebPageEngine::setShared(m_engine);
        m_dialogs = std::make_shared<ScriptedDialogs>();
        Dialogs::setShared(m_dialogs);
        // Records the address and reports success instead of launching a browser; tests read
        // m_opened.
        Workspace::setOpener([this](const std::string& url) {
            m_opened.push_back(url);
            return true;
        });
        m_sheet = std::make_unique<MyFacebookWindowController>();
        // The destination holds a reference to *m_sheet, so
        // handToSharing(SharingService::Facebook, …) shows this very sheet.
        registerSharingDestination(SharingService::Facebook, std::make_shared<FacebookSharingDestination>(*m_sheet));
    }

    // Also called directly by tests that restart the server, and gtest calls it again afterwards,
    // so each step must bear running twice. The destination is unregistered before the sheet is
    // destroyed because it refers to the sheet.
    void TearDown() override
    {
        registerSharingDestination(SharingService::Facebook, nullptr);
        m_sheet.reset();
        WebPageEngine::setShared(nullptr);
        Workspace::setOpener(nullptr);
        Dialogs::setShared(nullptr);
        // Every cookie is deleted so no session carries into the next test.
        for (const auto& cookie : CookieStore::shared().cookies())
            CookieStore::shared().deleteCookie(cookie);
    }

    FacebookClient& client() { return m_sheet->client(); }
    QWidget* signInWindow()
    {
        // Null when no sign-in has begun, and then there is no window either.
        auto* controller = client().webViewController();
        return controller ? controller->window() : nullptr;
    }
    bool signInWindowShown()
    {
        QWidget* window = signInWindow();
        return window && window->isVisible();
    }

    // Callers wrap this in ASSERT_NO_FATAL_FAILURE, since an ASSERT here returns only from the
    // helper. The view browsed is the one the engine made last, i.e. the one the click created.
    void signIn(const std::string& answer = "allow")
    {
        ASSERT_FALSE(handToSharing(SharingService::Facebook, m_image).isError());
        m_sheet->signInButton()->click();
        ASSERT_NE(m_engine->last, nullptr);
        m_engine->last->browse(answer);
    }

    bool signedInFully()
    {
        // The profile and picture arrive after sign-in, so this pumps the main thread for up to 20
        // seconds until both the line text and the pixmap are in; false on timeout.
        return MainThread::pumpUntil([&] {
            return m_sheet->signInLine()->text().startsWith("Signed is as") && !m_sheet->imageView()->pixmap().isNull();
        },
            20s);
    }

    bool waitForAlert(size_t count)
    {
        // True once at least count alerts have been recorded; false after 20 seconds.
        return MainThread::pumpUntil([&] { return m_dialogs->alertsShown().size() >= count; }, 20s);
    }

    // Four leading bytes, 70000 pattern bytes and two trailing ones, 70006 in all; byte i is
    // (i*7)%256, e.g. i=37 gives 259%256=3. The upload test compares size and SHA-256 against this
    // same string.
    static std::string photoBytes()
    {
        std::string bytes = "\xFF\xD8\xFF\xE0";
        for (int i = 0; i < 70000; ++i)
            bytes.push_back(static_cast<char>((i * 7) % 256));
        return bytes + "\xFF\xD9";
    }

    std::string imageFile(const std::string& name, const std::string& bytes)
    {
        std::string path = m_folder.file(name);
        // EXPECT rather than ASSERT, so a failed write is reported but the path is still returned.
        EXPECT_TRUE(test::writeText(path, bytes));
        return path;
    }

    test::TemporaryFolder m_folder;
    std::unique_ptr<TestServer> m_server;
    std::string m_base;
    std::shared_ptr<ScriptedWebPageEngine> m_engine;
    std::shared_ptr<ScriptedDialogs> m_dialogs;
    std::vector<std::string> m_opened;
    std::unique_ptr<MyFacebookWindowController> m_sheet;
    // Initialised when the fixture is built, before SetUp; it relies on m_folder being declared,
    // and so constructed, earlier.
    std::string m_image = imageFile("Untitled.jpg", photoBytes());
};

// Without a page engine (its library missing or broken) the sign-in window
// still comes up, saying why there is no page, and Cancel puts it away.
TEST_F(FacebookSheetTest, SignInWithoutAPageEngineShowsWhyInItsWindow)
{
    // Set before the click, so makeView fails while the sign-in window is being built.
    m_engine->unavailable = Error("WebEngineModule", 1,
        "The web page engine could not be loaded: libmontrelle_webengine.so is not installed");
    ASSERT_FALSE(handToSharing(SharingService::Facebook, m_image).isError());
    m_sheet->signInButton()->click();
    EXPECT_EQ(client().getSignState(), FacebookClient::SigningIn);
    ASSERT_TRUE(signInWindowShown());
    // The window exists without a page; the engine's error text appears in a label found by its
    // object name.
    EXPECT_EQ(client().webViewController()->webView(), nullptr);
    auto* reason = signInWindow()->findChild<QLabel*>("facebookBrowserUnavailable");
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_TRUE(reason->text().contains("libmontrelle_webengine.so is not installed")) << reason->text().toStdString();

    // This closes only the window; the sign-in stays SigningIn and the sheet's button still reads
    // Cancel.
    client().webViewController()->cancelButton()->click();
    EXPECT_FALSE(signInWindowShown());
    // The sheet's own Cancel still ends the sign-in.
    m_sheet->signInButton()->click();
    EXPECT_EQ(client().getSignState(), FacebookClient::SignedOut);
}

TEST_F(FacebookSheetTest, SignsInUploadsThePictureAndLogsOut)
{
    ASSERT_FALSE(handToSharing(SharingService::Facebook, m_image).isError());
    EXPECT_TRUE(m_sheet->window()->isVisible());
    EXPECT_FALSE(m_sheet->uploadButton()->isEnabled());

    m_sheet->signInButton()->click();
    EXPECT_EQ(client().getSignState(), FacebookClient::SigningIn);
    EXPECT_EQ(m_sheet->signInButton()->text(), "Cancel");
    EXPECT_TRUE(m_sheet->signInIndicator()->isVisible());
    ASSERT_NE(client().webViewController(), nullptr);
    EXPECT_TRUE(signInWindowShown());
    ASSERT_EQ(m_engine->last->requested.size(), 1u);
    // Both the sign-in site and the redirect use m_base, since startServer points both settings at
    // the server.
    EXPECT_EQ(m_engine->last->requested[0], m_base + "/oauth/authorize?client_id=184729305617342&redirect_uri=" + m_base
            + "/connect/login_success.html&scope=read_stream,publish_stream,email&type=user_agent&display=popup");

    // browse runs synchronously, so the state is SignedIn at once; the profile and picture come
    // later and need pumping.
    m_engine->last->browse("allow");
    EXPECT_EQ(client().getSignState(), FacebookClient::SignedIn);
    EXPECT_FALSE(signInWindowShown());
    auto& defaults = UserDefaults::standard();
    // The saved token must keep its '+' and '/' characters exactly.
    EXPECT_EQ(defaults.stringForKey(userdefault::FacebookAccessTokenKey.name), "EAAB+tok/en");
    EXPECT_EQ(defaults.stringForKey(userdefault::FacebookAccessPermissionsKey.name), "read_stream,publish_stream,email");
    EXPECT_TRUE(defaults.objectForKey(userdefault::FacebookTokenExpiryKey.name).has_value());
    EXPECT_EQ(m_sheet->signInButton()->text(), "Log out");
    EXPECT_TRUE(m_sheet->uploadButton()->isEnabled());
    EXPECT_FALSE(m_sheet->signInIndicator()->isVisible());
    ASSERT_TRUE(signedInFully());
    EXPECT_EQ(m_sheet->signInLine()->text(), "Signed is as ada@example.com");
    EXPECT_TRUE(m_sheet->signInLine()->isVisible());
    EXPECT_EQ(m_sheet->facebookUserName(), "ada.l");
    EXPECT_EQ(m_sheet->imageView()->pixmap().toImage().pixelColor(0, 0), QColor(0x3b, 0x59, 0x98));
    // The server's log lines show both requests carried the token.
    EXPECT_TRUE(m_server->waitForLine("PROFILE EAAB+tok/en"));
    EXPECT_TRUE(m_server->waitForLine("PICTURE EAAB+tok/en"));

    // Queued before the click: the success alert's first button, Yes, makes the sheet open the
    // site address.
    m_dialogs->answerAlert(0);
    m_sheet->uploadButton()->click();
    EXPECT_EQ(m_sheet->uploadButton()->text(), "Uploading...");
    EXPECT_FALSE(m_sheet->uploadButton()->isEnabled()) << "a second press would send the picture twice";
    EXPECT_TRUE(m_sheet->uploadIndicator()->isVisible());
    EXPECT_TRUE(m_sheet->progressBar()->isVisible());
    // The upload is asynchronous; the alert marks its end.
    ASSERT_TRUE(waitForAlert(1));

    auto upload = m_server->waitForLine("UPLOAD ");
    ASSERT_TRUE(upload.has_value());
    std::string bytes = photoBytes();
    // The server logs each received upload as JSON, with the part's file name, field name, SHA-256
    // hex, size (70006 here), type and the token it came with.
    EXPECT_EQ(upload->substr(7),
        R"({"parts": [{"filename": "Untitled.jpg", "name": "file", "sha256": ")" + Digest::hexString(Digest::sha256(Digest::bytesOf(bytes)), false)
            + R"(", "size": )" + std::to_string(bytes.size()) + R"(, "type": "image/jpeg"}], "token": "EAAB+tok/en"})");
    EXPECT_EQ(m_sheet->progressBar()->value(), ProgressBarIndicator::Steps) << "the bar reaches 1.0";
    const auto& alert = m_dialogs->alertsShown().front();
    EXPECT_EQ(alert.messageText, "Upload image");
    EXPECT_EQ(alert.informativeText, "Image uploaded successfully! Do you want to view the image in Facebook?");
    EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Yes", "No" }));
    // Yes opens the site's base address through the recording opener.
    EXPECT_EQ(m_opened, (std::vector<std::string> { m_base }));
    EXPECT_FALSE(m_sheet->window()->isVisible());
    EXPECT_EQ(m_sheet->uploadButton()->text(), "Upload");

    // Shown again, still signed in; then Log out.
    ASSERT_FALSE(handToSharing(SharingService::Facebook, m_image).isError());
    EXPECT_TRUE(m_sheet->uploadButton()->isEnabled());
    // A cookie must exist before logging out so that its removal can be seen.
    EXPECT_FALSE(CookieStore::shared().cookies().empty()) << "the stand-in sets a cookie with the profile";
    // Logging out clears the three token settings and the shared cookie store, and asks the engine
    // to wipe its cookies once.
    m_sheet->signInButton()->click();
    EXPECT_EQ(client().getSignState(), FacebookClient::SignedOut);
    EXPECT_EQ(m_sheet->signInButton()->text(), "Sign in");
    EXPECT_FALSE(m_sheet->uploadButton()->isEnabled());
    EXPECT_EQ(m_sheet->signInLine()->text(), "");
    EXPECT_TRUE(m_sheet->imageView()->pixmap().isNull());
    for (const char* key : { userdefault::FacebookAccessTokenKey.name, userdefault::FacebookTokenExpiryKey.name, userdefault::FacebookAccessPermissionsKey.name })
        EXPECT_FALSE(defaults.objectForKey(key).has_value()) << key;
    EXPECT_TRUE(CookieStore::shared().cookies().empty());
    EXPECT_EQ(m_engine->cookieDeletions, 1);
    EXPECT_EQ(client().accessToken(), std::nullopt);
}

// The application makes its sheet once the first window has painted, or
// when Share comes first.
TEST_F(FacebookSheetTest, ASheetMadeWhenNeededShowsAndSignsInAsAnyOther)
{
    // Unregistered first because the old destination refers to the sheet about to be replaced.
    registerSharingDestination(SharingService::Facebook, nullptr);
    m_sheet = std::make_unique<MyFacebookWindowController>(MyFacebookWindowController::Build::WhenNeeded);
    registerSharingDestination(SharingService::Facebook, std::make_shared<FacebookSharingDestination>(*m_sheet));
    // WhenNeeded builds no widgets up front, and twCancel on an unbuilt sheet must not build them
    // either.
    EXPECT_EQ(m_sheet->signInButton(), nullptr) << "made before it was needed";
    m_sheet->twCancel();
    EXPECT_EQ(m_sheet->signInButton(), nullptr);

    // signIn's handToSharing call is what builds and shows the sheet.
    ASSERT_NO_FATAL_FAILURE(signIn());
    EXPECT_TRUE(m_sheet->window()->isVisible());
    EXPECT_EQ(client().getSignState(), FacebookClient::SignedIn);
    ASSERT_TRUE(signedInFully());
    EXPECT_TRUE(m_sheet->uploadButton()->isEnabled());
}

TEST_F(FacebookSheetTest, ATokenSaidToLastForeverLeavesTheSettingsWritable)
{
    // Releases the hooks and the old sheet before startServer makes new ones; gtest runs TearDown
    // again at the end.
    TearDown();
    // With expires=1e40 the expiry cannot be held as a date, so it is kept at
    // PropertyList::Date::kLimitSeconds.
    startServer({ "expires=1e40" });
    ASSERT_NO_FATAL_FAILURE(signIn());
    EXPECT_EQ(m_sheet->signInButton()->text(), "Log out");
    EXPECT_EQ(client().accessToken(), "EAAB+tok/en");

    // The expiry is kept as the latest date the settings can hold, and the
    // layout chosen afterwards reaches the file.
    UserDefaults::standard().setInteger(3, "layout");
    auto onDisk = PropertyList::read(test::readBytes(UserDefaults::standard().storagePath()));
    ASSERT_FALSE(onDisk.isError()) << onDisk.error().message;
    const PropertyList::Dictionary& saved = onDisk->dictionary();
    const PropertyList* layout = saved.find("layout");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->integer(), 3);
    const PropertyList* expiry = saved.find(userdefault::FacebookTokenExpiryKey.name);
    ASSERT_NE(expiry, nullptr);
    EXPECT_EQ(expiry->date().seconds, PropertyList::Date::kLimitSeconds);
    const PropertyList* token = saved.find(userdefault::FacebookAccessTokenKey.name);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->string(), "EAAB+tok/en");
}

TEST_F(FacebookSheetTest, NoInTheSuccessAlertClosesTheSheetWithoutTheBrowser)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(signedInFully());
    // Answer 1 is No: the sheet closes and nothing is opened.
    m_dialogs->answerAlert(1);
    m_sheet->uploadButton()->click();
    ASSERT_TRUE(waitForAlert(1));
    EXPECT_TRUE(m_opened.empty());
    EXPECT_FALSE(m_sheet->window()->isVisible());
}

TEST_F(FacebookSheetTest, ARefusedUploadOrAMissingFileSaysUploadFailedAndKeepsTheSheet)
{
    TearDown();
    startServer({ "refuse-uploads" });
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(signedInFully());
    m_sheet->uploadButton()->click();
    // A refused upload shows on the sheet's upload line rather than in an alert.
    ASSERT_TRUE(MainThread::pumpUntil([&] { return m_sheet->uploadLine()->isVisible(); }, 20s));
    EXPECT_TRUE(m_server->waitForLine("UPLOAD "));
    EXPECT_EQ(m_sheet->uploadLine()->text(), "Upload failed");
    EXPECT_TRUE(m_dialogs->alertsShown().empty()) << "an error status is no success";
    EXPECT_TRUE(m_sheet->window()->isVisible());
    EXPECT_EQ(m_sheet->uploadButton()->text(), "Upload");
    EXPECT_TRUE(m_sheet->uploadButton()->isEnabled()) << "the user may try again";
    EXPECT_FALSE(m_sheet->uploadIndicator()->isVisible());

    // Shown again, the line is put away.
    ASSERT_FALSE(handToSharing(SharingService::Facebook, m_folder.file("gone.jpg")).isError());
    EXPECT_FALSE(m_sheet->uploadLine()->isVisible());
    m_sheet->uploadButton()->click();
    ASSERT_TRUE(MainThread::pumpUntil([&] { return m_sheet->uploadLine()->isVisible(); }, 20s));
    EXPECT_EQ(m_sheet->uploadLine()->text(), "Upload failed");
    EXPECT_EQ(m_server->linesStartingWith("UPLOAD ").size(), 1u);
}

TEST_F(FacebookSheetTest, ARefusedSignInLeavesTheSheetSignedOut)
{
    ASSERT_NO_FATAL_FAILURE(signIn("refuse"));
    EXPECT_TRUE(m_server->waitForLine("LOGIN refuse"));
    EXPECT_EQ(client().getSignState(), FacebookClient::SignedOut);
    EXPECT_EQ(m_sheet->signInButton()->text(), "Sign in");
    EXPECT_FALSE(m_sheet->uploadButton()->isEnabled());
    EXPECT_FALSE(m_sheet->signInIndicator()->isVisible());
    EXPECT_EQ(m_sheet->signInLine()->text(), "Sign in failed: Permissions error");
    EXPECT_FALSE(UserDefaults::standard().objectForKey(userdefault::FacebookAccessTokenKey.name).has_value());
    // Pumps for 300 ms with a predicate that is never true, giving any stray profile or picture
    // request time to arrive before checking that none did.
    MainThread::pumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(m_server->linesStartingWith("PROFILE").empty()) << "no profile is asked for without a token";
    EXPECT_TRUE(m_server->linesStartingWith("PICTURE").empty());
}

TEST_F(FacebookSheetTest, SignInCancelAndSignInAgainOpensAFreshWindow)
{
    ASSERT_FALSE(handToSharing(SharingService::Facebook, m_image).isError());
    m_sheet->signInButton()->click();
    ASSERT_NE(client().webViewController(), nullptr);
    // QPointer turns null when the widget is deleted, which shows whether the first window was
    // destroyed.
    QPointer<QWidget> first = signInWindow();
    EXPECT_TRUE(signInWindowShown());
    EXPECT_EQ(m_sheet->signInButton()->text(), "Cancel");

    m_sheet->signInButton()->click();
    EXPECT_EQ(m_sheet->signInButton()->text(), "Sign in");
    EXPECT_EQ(client().getSignState(), FacebookClient::SignedOut);
    EXPECT_FALSE(first.isNull());
    EXPECT_TRUE(signInWindowShown()) << "the sign-in window stays where it is";

    m_sheet->signInButton()->click();
    EXPECT_EQ(m_sheet->signInButton()->text(), "Cancel");
    EXPECT_TRUE(first.isNull()) << "the old window goes rather than stay orphaned";
    ASSERT_NE(client().webViewController(), nullptr);
    EXPECT_TRUE(signInWindowShown());
    // The new view asked for exactly one address.
    EXPECT_EQ(m_engine->last->requested.size(), 1u);
}

}
}
