/*
 * These tests drive the Flickr sharing sheet end to end against a local Python server that is
 * started for each test, with the browser and the dialogs replaced by test hooks. The fixture
 * points the endpoint user defaults at that server and records every address the workspace is
 * asked to open. It also scripts the answers to alerts and builds a fresh controller, which it
 * registers as the Flickr sharing destination. Each test shows the sheet by handing an image to
 * sharing, clicks its buttons, and then pumps the main thread (or Qt's events as well) until a
 * condition holds. It then checks the widgets, the alerts shown and the lines the server logged.
 * The sheet must be shown before its buttons are clicked, and an authorisation page must have been
 * opened before followAuthorisation can turn it into a callback address.
 */
#include <functional>

#include <gtest/gtest.h>

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "http/HttpRequest.h"
#include "output/FlickrSharingDestination.h"
#include "output/SharingHandOff.h"
#include "platform/archive/UserDefaultKeys.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/MainThread.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/IncomingURL.h"
#include "platform/gui/Workspace.h"
#include "sharing/FlickrDesTextView.h"
#include "sharing/FlickrTitleTextView.h"
#include "sharing/MyFlickrWindowController.h"
#include "support/EventPump.h"
#include "support/Files.h"
#include "support/TemporaryFolder.h"
#include "support/TestServer.h"

namespace montrelle {
namespace {

using namespace std::chrono_literals;
using test::TestServer;

// The Flickr sheet against the stand-in server of tests/servers, which
// checks every signature with oauthlib. The browser is played by the test:
// it follows the authorisation page to the callback address and hands that
// to the application as the desktop would.
class FlickrSheetTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, before any fixture builds a sheet on the gtest thread.
    static void SetUpTestSuite() { MainThread::markCurrentThreadAsMain(); }

    // Starts the server with the controller's own secret, so that signatures match;
    // FlickrRefusingServerTest overrides this with another secret.
    void SetUp() override { startWith(MyFlickrWindowController::kSharedSecret); }

    void startWith(const std::string& secret)
    {
        // GTEST_SKIP here only returns from startWith. gtest then sees that SetUp skipped the test
        // and does not run the body.
        if (!TestServer::hasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is not installed";
        // The script receives the API key and the secret. On success, ready holds the port the
        // server listens on.
        auto ready = m_server.startScript("flickr_server.py", { MyFlickrWindowController::kAPIKey, secret }, "/usr/bin/python3");
        ASSERT_TRUE(ready.has_value()) << "is python3-oauthlib installed?";
        m_base = "http://127.0.0.1:" + std::to_string(*ready);

        // The defaults are stored under the test's temporary folder, so the endpoint overrides
        // below go away with it.
        UserDefaults::standard().setStorageFolder(m_folder.file("config"));
        UserDefaults::standard().setString(m_base + "/services/oauth/", userdefault::FlickrOAuthEndpointKey.name);
        UserDefaults::standard().setString(m_base + "/services/upload/", userdefault::FlickrUploadEndpointKey.name);
        UserDefaults::standard().setString(m_base + "/services/rest/", userdefault::FlickrRESTEndpointKey.name);
        UserDefaults::standard().setString(m_base, userdefault::FlickrWebSiteKey.name);

        // Records each address instead of opening a browser, and returns true as a successful open
        // would. The lambda captures this, so TearDown clears it.
        Workspace::setOpener([this](const std::string& url) {
            m_opened.push_back(url);
            return true;
        });
        // Built last, so the sheet already sees the endpoints and the opener.
        freshSheet();
    }

    // A sheet as a new run of the application has it, with nothing asked
    // or opened yet.
    void freshSheet(MyFlickrWindowController::Build build = MyFlickrWindowController::Build::Now)
    {
        // The destination was built from the old sheet, so it leaves the registry before that
        // sheet is destroyed on the next line.
        registerSharingDestination(SharingService::Flickr, nullptr);
        m_sheet.reset();
        m_opened.clear();
        // A new ScriptedDialogs for each sheet makes alertsShown start empty. Tests rely on this
        // when they assert exact counts.
        m_dialogs = std::make_shared<ScriptedDialogs>();
        Dialogs::setShared(m_dialogs);
        // With Build::WhenNeeded the widgets do not exist yet, and signInButton returns null until
        // the sheet is needed.
        m_sheet = std::make_unique<MyFlickrWindowController>(build);
        m_destination = std::make_shared<FlickrSharingDestination>(*m_sheet);
        // From here on, handToSharing(SharingService::Flickr, …) reaches this sheet.
        registerSharingDestination(SharingService::Flickr, m_destination);
    }

    // Same order as freshSheet: unregister, then destroy the sheet. Then the global hooks are
    // cleared so no later test calls into this fixture, and the server is stopped last.
    void TearDown() override
    {
        registerSharingDestination(SharingService::Flickr, nullptr);
        m_sheet.reset();
        Workspace::setOpener(nullptr);
        Dialogs::setShared(nullptr);
        m_server.stop();
    }

    // What a browser does with the authorisation page: follow it to the
    // address it redirects to.
    std::string followAuthorisation(const std::string& page)
    {
        // value() assumes the opened page is an address that parses.
        auto request = HttpRequest::requestWithURL(Url::parse(page).value());
        request->setShouldRedirect(false);
        request->startSynchronous();
        // Gives an empty string when there is no Location header, which signIn's prefix check then
        // rejects.
        return request->responseHeaders().get("Location").value_or("");
    }

    // Runs the whole OAuth road. Its ASSERTs only leave this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void signIn()
    {
        ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
        m_sheet->signInButton()->click();
        // On a timeout, the last alert's informative text tells why no authorisation page was
        // opened.
        ASSERT_TRUE(MainThread::pumpUntil([&] { return !m_opened.empty(); }, 20s))
            << "no authorisation page; " << (m_dialogs->alertsShown().empty() ? "no alert" : m_dialogs->alertsShown().back().informativeText);
        std::string callback = followAuthorisation(m_opened.back());
        // rfind with position 0 can only match at the start, so this checks that the callback
        // begins with the prefix.
        ASSERT_EQ(callback.rfind("montrelle://callback?", 0), 0u) << callback;
        // The access-token exchange that follows is asynchronous, hence the pump on the next line.
        IncomingURL::deliver(callback);
        ASSERT_TRUE(MainThread::pumpUntil([&] { return m_sheet->getSignState(); }, 20s))
            << "not signed in; " << (m_dialogs->alertsShown().empty() ? "no alert" : m_dialogs->alertsShown().back().informativeText);
    }

    // Pumps only the main thread and gives false after 20 seconds. It waits for at least count
    // alerts, not exactly count.
    bool waitForAlert(size_t count)
    {
        return MainThread::pumpUntil([&] { return m_dialogs->alertsShown().size() >= count; }, 20s);
    }
    // The same while Qt's timers run too (the old-style sign-in's retry).
    bool waitForAlertWithEvents(size_t count)
    {
        // Lets Qt's event loop run too, so timer-driven work such as the old-style poll fires.
        return test::pumpWithEventsUntil([&] { return m_dialogs->alertsShown().size() >= count; }, 20s);
    }

    // EXPECT rather than ASSERT is used because ASSERT_* macros need a void function, and this one
    // returns the path.
    std::string imageFile(const std::string& name, const std::string& bytes)
    {
        std::string path = m_folder.file(name);
        EXPECT_TRUE(test::writeText(path, bytes));
        return path;
    }

    // 339×100 is the signed-out size and 339×369 the signed-in size, as the tests below expect.
    QSize sheetSize() const { return m_sheet->window()->size(); }

    // Declared before m_image, so the folder exists when m_image's initializer calls imageFile.
    // Members initialise in declaration order.
    test::TemporaryFolder m_folder;
    TestServer m_server;
    std::string m_base;
    std::shared_ptr<ScriptedDialogs> m_dialogs;
    // Addresses in the order they were opened: front is the authorisation page, back the latest.
    std::vector<std::string> m_opened;
    std::unique_ptr<MyFlickrWindowController> m_sheet;
    // Built from *m_sheet, so it must not outlive the registry entry of that sheet (see
    // freshSheet).
    std::shared_ptr<FlickrSharingDestination> m_destination;
    // The length is given explicitly because the literal holds NUL bytes, where a plain C string
    // would stop. The 17 bytes reappear in the upload expectation.
    std::string m_image = imageFile("Untitled.tiff", std::string("II*\0\x08\0\0\0tiff body", 17));
};

TEST_F(FlickrSheetTest, SignsInThroughTheBrowserAndUploadsWithTitleAndDescription)
{
    ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
    EXPECT_TRUE(m_sheet->window()->isVisible());
    // Before sign-in the sheet is at its small size, with the box hidden and Upload disabled.
    EXPECT_EQ(sheetSize(), QSize(339, 100));
    EXPECT_FALSE(m_sheet->box()->isVisible());
    EXPECT_FALSE(m_sheet->uploadButton()->isEnabled());

    ASSERT_NO_FATAL_FAILURE(signIn());
    // The page carries the request token the server issued and asks for write permission.
    EXPECT_EQ(m_opened.front(), m_base + "/services/oauth/authorize?oauth_token=req-token-72&perms=write");
    // The server logs the callback address it was given with the request-token call.
    EXPECT_TRUE(m_server.waitForLine("REQUEST_TOKEN montrelle://callback"));
    // The access-token exchange uses that request token together with the verifier from the
    // callback.
    EXPECT_TRUE(m_server.waitForLine("ACCESS_TOKEN req-token-72 verif 9"));
    EXPECT_EQ(sheetSize(), QSize(339, 369));
    EXPECT_TRUE(m_sheet->box()->isVisible());
    EXPECT_TRUE(m_sheet->uploadButton()->isEnabled());
    EXPECT_EQ(m_sheet->signInButton()->text(), "Signed in");
    EXPECT_FALSE(m_sheet->signInButton()->isEnabled());
    EXPECT_EQ(m_sheet->signInLine()->text(), "Signed is as ada.l");
    EXPECT_TRUE(m_sheet->signInLine()->isVisible());

    m_sheet->titleField()->setText("Beach day");
    m_sheet->descriptionField()->setPlainText("Sand & sea\nwith \"friends\" – 100%");
    m_dialogs->answerAlert(0);
    m_sheet->uploadButton()->click();
    // Checked straight after the click, before any pump, so this is the state while the upload is
    // under way.
    EXPECT_FALSE(m_sheet->titleField()->isEnabled());
    EXPECT_FALSE(m_sheet->uploadButton()->isEnabled());
    ASSERT_TRUE(waitForAlert(1));

    auto upload = m_server.waitForLine("UPLOAD ");
    ASSERT_TRUE(upload.has_value());
    // A TIFF goes up as one, whatever the scratch file is called.
    EXPECT_EQ(upload->substr(7),
        R"({"fields": {"description": "Sand & sea\nwith \"friends\" \u2013 100%", "title": "Beach day"}, )"
        R"("photo": ["photo", "brivanta.tiff", "image/tiff", 17], "token": "72157-access"})");
    const auto& alert = m_dialogs->alertsShown().front();
    EXPECT_EQ(alert.messageText, "Upload image");
    EXPECT_EQ(alert.informativeText, "Image uploaded successfully! Do you want to view the image in Flickr?");
    EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Yes", "No" }));
    ASSERT_EQ(m_opened.size(), 2u);
    EXPECT_EQ(m_opened.back(), m_base + "/photos/upload/edit/?ids=53421987");
    // Answering the alert closes the sheet.
    EXPECT_FALSE(m_sheet->window()->isVisible());

    // Shown again, the sheet opens at its signed-in size with the box.
    ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
    EXPECT_EQ(sheetSize(), QSize(339, 369));
    EXPECT_TRUE(m_sheet->box()->isVisible());
    EXPECT_TRUE(m_sheet->uploadButton()->isEnabled());
    EXPECT_TRUE(m_sheet->titleField()->isEnabled());
}

// What the sheet shows at one step of a sign-in.
struct SheetState {
    // The field order matches the aggregate initialisers in roads below.
    QSize size;
    bool signInShown;
    bool signInEnabled;
    // The old-style sign-in button.
    bool oldStyleEnabled;
    bool testLoginEnabled;
    bool upgradeEnabled;
    bool uploadEnabled;
    bool boxShown;
    bool signedIn;
};

// Both roads start from a fresh sheet but share one server, so server lines are compared as counts
// before and after, never in absolute terms.
TEST_F(FlickrSheetTest, BothSignInRoadsGoThroughTheSheetsStates)
{
    const QSize out(339, 100), in(339, 369);
    // Compared as a prefix, so the api_sig value after it is not checked.
    const std::string oldStyleLogin = m_base + "/services/auth/?api_key=" + MyFlickrWindowController::kAPIKey + "&perms=write&frob=72157-frob&api_sig=";
    auto waitForOpened = [&](size_t count) { return test::pumpWithEventsUntil([&] { return m_opened.size() >= count; }, 20s); };
    // Waits for one more line than there were of that kind.
    auto waitForAnotherLine = [&](const std::string& prefix, size_t before) {
        // With before = 1, the wait ends only once a second line with that prefix exists.
        return test::pumpWithEventsUntil([&] { return m_server.linesStartingWith(prefix).size() > before; }, 20s);
    };
    // Takes its counts before clicking, so the waits below look only for what this click causes.
    auto testLogin = [&](const char* token) {
        std::string line = std::string("REST flickr.test.login ") + token;
        size_t before = m_server.linesStartingWith(line).size();
        size_t alerts = m_dialogs->alertsShown().size();
        m_sheet->testLoginButton()->click();
        // Checked at once, while the call is still in flight.
        EXPECT_FALSE(m_sheet->testLoginButton()->isEnabled()) << "while the call is under way";
        ASSERT_TRUE(waitForAlertWithEvents(alerts + 1));
        const auto& alert = m_dialogs->alertsShown().back();
        EXPECT_EQ(alert.messageText, "Test OK!");
        EXPECT_EQ(alert.informativeText, "API returns successfully");
        EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Dismiss" }));
        EXPECT_TRUE(waitForAnotherLine(line, before));
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        SheetState expected;
    };
    struct Road {
        const char* name;
        std::vector<Step> steps;
    };
    // Each step's state reads size, signInShown, signInEnabled, oldStyleEnabled, testLoginEnabled,
    // upgradeEnabled, uploadEnabled, boxShown, signedIn. For example, while waiting for the
    // browser, Sign in is hidden and the old-style button disabled, but Test Login stays enabled.
    const Road roads[] = {
        { "OAuth",
            {
                { "shown", [] {}, { out, true, true, true, true, false, false, false, false } },
                { "Test Login before any sign-in", [&] {
                     // With no token, the alert comes synchronously (no pump) and the server gets
                     // no REST call.
                     m_sheet->testLoginButton()->click();
                     ASSERT_EQ(m_dialogs->alertsShown().size(), 1u);
                     const auto& alert = m_dialogs->alertsShown().back();
                     EXPECT_EQ(alert.messageText, "No Auth Token");
                     EXPECT_EQ(alert.informativeText, "Please authenticate first");
                     EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Dismiss" }));
                     EXPECT_TRUE(m_server.linesStartingWith("REST").empty());
                 },
                    { out, true, true, true, true, false, false, false, false } },
                { "Sign in: waiting for the browser", [&] {
                     m_sheet->signInButton()->click();
                     ASSERT_TRUE(waitForOpened(1));
                 },
                    { out, false, false, false, true, false, false, false, false } },
                { "the browser calls back", [&] {
                     // The callback is delivered exactly as followed, without signIn's prefix
                     // check.
                     IncomingURL::deliver(followAuthorisation(m_opened.back()));
                     ASSERT_TRUE(test::pumpWithEventsUntil([&] { return m_sheet->getSignState(); }, 20s));
                 },
                    { in, true, false, false, true, false, true, true, true } },
                { "Test Login", [&] { testLogin("72157-access"); }, { in, true, false, false, true, false, true, true, true } },
            } },
        { "old style", {
                           { "shown", [] {}, { out, true, true, true, true, false, false, false, false } },
                           { "Old-Style Sign in: the frob goes to the browser", [&] {
                                // The progress label is set synchronously by the click.
                                m_sheet->oldStyleAuthButton()->click();
                                EXPECT_EQ(m_sheet->progressLabel()->text(), "Starting old-style authentication...");
                                ASSERT_TRUE(waitForOpened(1));
                                EXPECT_EQ(m_opened.back().rfind(oldStyleLogin, 0), 0u) << m_opened.back();
                                EXPECT_EQ(m_sheet->progressLabel()->text(), "Waiting for user authentication...");
                            },
                               { out, true, false, false, true, false, false, false, false } },
                           { "not yet authorised: asked again, silently", [&] {
                                // The first getToken line comes from the first poll. Waiting for
                                // one more shows that the sheet asked again without raising an
                                // alert.
                                ASSERT_TRUE(waitForAnotherLine("REST flickr.auth.getToken -", 1));
                                EXPECT_TRUE(m_dialogs->alertsShown().empty());
                            },
                               { out, true, false, false, true, false, false, false, false } },
                           { "authorised in the browser: the token comes", [&] {
                                // The old-style road has no callback, so the redirect is ignored.
                                // Following the page only marks the frob authorised, and the poll
                                // then picks up the token.
                                followAuthorisation(m_opened.back());
                                EXPECT_TRUE(m_server.waitForLine("AUTH 72157-frob write"));
                                // Upgrade Token becomes enabled once the old-style token has
                                // arrived.
                                ASSERT_TRUE(test::pumpWithEventsUntil([&] { return m_sheet->upgradeTokenButton()->isEnabled(); }, 20s));
                                EXPECT_EQ(m_sheet->context().authToken(), "45-auth-token");
                            },
                               { out, true, false, false, true, true, false, false, false } },
                           { "Test Login", [&] { testLogin("45-auth-token"); }, { out, true, false, false, true, true, false, false, false } },
                           { "Upgrade Token: signed in with OAuth", [&] {
                                m_sheet->upgradeTokenButton()->click();
                                ASSERT_TRUE(test::pumpWithEventsUntil([&] { return m_sheet->getSignState(); }, 20s));
                                EXPECT_TRUE(m_server.waitForLine("REST flickr.auth.oauth.getAccessToken 45-auth-token"));
                                EXPECT_EQ(m_sheet->context().authToken(), "");
                                EXPECT_EQ(m_sheet->context().OAuthToken(), "72157-access");
                            },
                               { in, true, false, false, true, false, true, true, true } },
                           { "Test Login", [&] { testLogin("72157-access"); }, { in, true, false, false, true, false, true, true, true } },
                       } },
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Each road gets a new sheet, dialogs and opened list, so alert and address counts start
        // at zero again.
        freshSheet();
        ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
        for (const Step& step : road.steps) {
            SCOPED_TRACE(step.what);
            // An ASSERT inside act only leaves the lambda. This turns it into a return from the
            // whole test.
            ASSERT_NO_FATAL_FAILURE(step.act());
            const SheetState& e = step.expected;
            EXPECT_EQ(sheetSize(), e.size);
            EXPECT_EQ(m_sheet->signInButton()->isVisible(), e.signInShown);
            EXPECT_EQ(m_sheet->signInButton()->isEnabled(), e.signInEnabled);
            EXPECT_EQ(m_sheet->oldStyleAuthButton()->isEnabled(), e.oldStyleEnabled);
            EXPECT_EQ(m_sheet->testLoginButton()->isEnabled(), e.testLoginEnabled);
            EXPECT_EQ(m_sheet->upgradeTokenButton()->isEnabled(), e.upgradeEnabled);
            EXPECT_EQ(m_sheet->uploadButton()->isEnabled(), e.uploadEnabled);
            EXPECT_EQ(m_sheet->box()->isVisible(), e.boxShown);
            EXPECT_EQ(m_sheet->getSignState(), e.signedIn);
            if (e.signedIn) {
                EXPECT_EQ(m_sheet->signInButton()->text(), "Signed in");
                EXPECT_EQ(m_sheet->signInLine()->text(), "Signed is as ada.l");
            }
        }
        // Either road ends able to upload, with the OAuth access token.
        size_t uploads = m_server.linesStartingWith("UPLOAD ").size();
        // Answers the upload's alert with "No", so no photo page is opened.
        m_dialogs->answerAlert(1);
        m_sheet->uploadButton()->click();
        ASSERT_TRUE(waitForAnotherLine("UPLOAD ", uploads));
        std::string upload = m_server.linesStartingWith("UPLOAD ").back();
        // Whichever road signed in, the upload is signed with the OAuth access token.
        EXPECT_NE(upload.find(R"("token": "72157-access")"), std::string::npos) << upload;
    }
}

TEST_F(FlickrSheetTest, ClosingTheSheetStopsTheOldStylePollAndGivesTheSignInBack)
{
    ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
    m_sheet->oldStyleAuthButton()->click();
    // On a timeout, both the last alert and the progress label say how far the old-style start
    // got.
    ASSERT_TRUE(test::pumpWithEventsUntil([&] { return !m_opened.empty(); }, 20s))
        << (m_dialogs->alertsShown().empty() ? "no alert" : m_dialogs->alertsShown().back().informativeText) << " / "
        << m_sheet->progressLabel()->text().toStdString();
    // Cancelling while the old-style poll waits must stop the poll and re-enable both sign-in
    // buttons.
    m_sheet->cancelButton()->click();
    ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
    EXPECT_TRUE(m_sheet->signInButton()->isEnabled());
    EXPECT_TRUE(m_sheet->oldStyleAuthButton()->isEnabled());
    // Signing in again the old way starts afresh and completes.
    m_sheet->oldStyleAuthButton()->click();
    // Exactly two addresses: the first attempt's page and this new one.
    ASSERT_TRUE(test::pumpWithEventsUntil([&] { return m_opened.size() == 2; }, 20s));
    followAuthorisation(m_opened.back());
    ASSERT_TRUE(test::pumpWithEventsUntil([&] { return m_sheet->upgradeTokenButton()->isEnabled(); }, 20s));
    // Neither the stopped poll nor the new sign-in raised an alert.
    EXPECT_TRUE(m_dialogs->alertsShown().empty());
}

TEST_F(FlickrSheetTest, EmptyFieldsAreSentEmptyAndNoLeavesTheBrowserClosed)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    // Index 1 is "No". The browser is not opened, so only the authorisation page stays in
    // m_opened.
    m_dialogs->answerAlert(1);
    m_sheet->uploadButton()->click();
    ASSERT_TRUE(waitForAlert(1));
    auto upload = m_server.waitForLine("UPLOAD ");
    ASSERT_TRUE(upload.has_value());
    // Untouched fields go up as empty strings rather than being left out.
    EXPECT_NE(upload->find(R"("fields": {"description": "", "title": ""})"), std::string::npos) << *upload;
    EXPECT_EQ(m_opened.size(), 1u) << "only the authorisation page";
    EXPECT_FALSE(m_sheet->window()->isVisible());
}

TEST_F(FlickrSheetTest, StrayAddressesAreIgnoredAndTheSignInStillCompletes)
{
    // Nothing is waiting yet.
    IncomingURL::deliver("montrelle://callback?oauth_token=req-token-72&oauth_verifier=early");
    ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
    m_sheet->signInButton()->click();
    ASSERT_TRUE(MainThread::pumpUntil([&] { return !m_opened.empty(); }, 20s));
    // Not the callback address, no verifier, another sign-in's token.
    IncomingURL::deliver("montrelle://elsewhere?oauth_token=req-token-72&oauth_verifier=x");
    IncomingURL::deliver("montrelle://callback?oauth_token=req-token-72");
    IncomingURL::deliver("montrelle://callback?oauth_token=old-token&oauth_verifier=x");
    EXPECT_FALSE(m_sheet->getSignState());
    EXPECT_TRUE(m_dialogs->alertsShown().empty());

    // The user closes the sheet meanwhile and opens it again: Sign in is
    // there to start over, and the browser's late answer still counts.
    m_sheet->cancelButton()->click();
    ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
    EXPECT_TRUE(m_sheet->signInButton()->isVisible());
    EXPECT_TRUE(m_sheet->signInButton()->isEnabled());

    IncomingURL::deliver(followAuthorisation(m_opened.back()));
    ASSERT_TRUE(MainThread::pumpUntil([&] { return m_sheet->getSignState(); }, 20s));
    // The site was asked for an access token once: with the real answer.
    EXPECT_EQ(m_server.linesStartingWith("ACCESS_TOKEN"), std::vector<std::string> { "ACCESS_TOKEN req-token-72 verif 9" });
    EXPECT_EQ(sheetSize(), QSize(339, 369));
}

// The application makes its sheet after the first window paints; the
// browser's answer or the user's Share can come before that.
TEST_F(FlickrSheetTest, ASheetMadeWhenNeededTakesWhateverComesFirst)
{
    // Runs once with an incoming address before the first Share and once with Share first.
    for (bool addressFirst : { true, false }) {
        SCOPED_TRACE(addressFirst ? "an address first" : "Share first");
        freshSheet(MyFlickrWindowController::Build::WhenNeeded);
        // With Build::WhenNeeded, nothing is built by construction alone.
        EXPECT_EQ(m_sheet->signInButton(), nullptr) << "made before it was needed";
        if (addressFirst) {
            // Even after this address and twCancel, the widgets are still absent.
            IncomingURL::deliver("montrelle://callback?oauth_token=req-token-72&oauth_verifier=early");
            m_sheet->twCancel();
            EXPECT_EQ(m_sheet->signInButton(), nullptr);
        }
        // signIn's handToSharing is what builds the widgets in both orders.
        ASSERT_NO_FATAL_FAILURE(signIn());
        EXPECT_EQ(sheetSize(), QSize(339, 369));
        EXPECT_TRUE(m_sheet->uploadButton()->isEnabled());
    }
}

TEST_F(FlickrSheetTest, ARefusedUploadNamesTheUploadStageAndGivesTheFieldsBack)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    // With this title, the server answers with the refusal checked below.
    m_sheet->titleField()->setText("refuse me");
    m_sheet->uploadButton()->click();
    ASSERT_TRUE(waitForAlert(1));
    const auto& alert = m_dialogs->alertsShown().front();
    EXPECT_EQ(alert.messageText, "API Error");
    EXPECT_EQ(alert.informativeText,
        "An error occurred in the stage \"Upload\", error: Flickr refused the upload: Filetype was not recognised (code 5).");
    EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Dismiss" }));
    // After a refusal the sheet stays open with every field enabled and still signed in, so the
    // user can try again.
    EXPECT_TRUE(m_sheet->window()->isVisible());
    EXPECT_TRUE(m_sheet->titleField()->isEnabled());
    EXPECT_TRUE(m_sheet->descriptionField()->isEnabled());
    EXPECT_TRUE(m_sheet->tagsField()->isEnabled());
    EXPECT_TRUE(m_sheet->uploadButton()->isEnabled());
    EXPECT_TRUE(m_sheet->getSignState());
}

TEST_F(FlickrSheetTest, AMissingPictureIsReportedWithoutAskingTheSite)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    // A path in the temporary folder that was never written.
    m_sheet->setImagePath(m_folder.file("gone.tiff"));
    m_sheet->uploadButton()->click();
    // The alert is shown synchronously, before any pump, because the file fails to read before
    // anything is sent.
    ASSERT_EQ(m_dialogs->alertsShown().size(), 1u);
    EXPECT_NE(m_dialogs->alertsShown().front().informativeText.find("stage \"Upload\", error: The picture to upload could not be read"),
        std::string::npos);
    EXPECT_TRUE(m_sheet->uploadButton()->isEnabled());
    // No UPLOAD line shows that the site was never asked.
    EXPECT_TRUE(m_server.linesStartingWith("UPLOAD").empty());
}

// With no socket for the browser's answer (another user took its folder),
// Sign in would open the site and then wait for ever: it says why instead,
// and asks the site nothing.
TEST_F(FlickrSheetTest, ASignInTheBrowserCannotHandBackIsRefusedSayingWhy)
{
    ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
    IncomingURL::setUnavailable("The folder /tmp/montrelle-0 belongs to another user.");
    m_sheet->signInButton()->click();
    IncomingURL::setUnavailable({});
    // The refusal comes synchronously, with the given reason in its text.
    ASSERT_EQ(m_dialogs->alertsShown().size(), 1u);
    EXPECT_EQ(m_dialogs->alertsShown()[0].messageText, "Sign in through the browser is unavailable.");
    EXPECT_NE(m_dialogs->alertsShown()[0].informativeText.find("/tmp/montrelle-0 belongs to another user."), std::string::npos);
    EXPECT_TRUE(m_opened.empty());
    EXPECT_TRUE(m_server.linesStartingWith("REQUEST_TOKEN").empty());
    EXPECT_TRUE(m_sheet->signInButton()->isEnabled());
    EXPECT_TRUE(m_sheet->oldStyleAuthButton()->isEnabled());

    // Once the socket is available again, the full sign-in goes through on the same sheet.
    ASSERT_NO_FATAL_FAILURE(signIn());
}

// Reuses the whole fixture. Only the server's secret differs.
class FlickrRefusingServerTest : public FlickrSheetTest {
protected:
    // The server holds another secret: every signature of ours is wrong.
    void SetUp() override { startWith("0000000000000000"); }
};

TEST_F(FlickrRefusingServerTest, ARefusedSignatureEndsTheSignInSignedOut)
{
    ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
    m_sheet->signInButton()->click();
    // Hidden as soon as the click starts asking for a request token, before the refusal arrives.
    EXPECT_FALSE(m_sheet->signInButton()->isVisible());
    ASSERT_TRUE(waitForAlert(1));
    // The server logs the path whose signature failed.
    EXPECT_TRUE(m_server.waitForLine("BADSIG /services/oauth/request_token"));
    const auto& alert = m_dialogs->alertsShown().front();
    EXPECT_EQ(alert.messageText, "API Error");
    EXPECT_EQ(alert.informativeText,
        "An error occurred in the stage \"OAuth\", error: Flickr answered with the status 401 (signature_invalid).");
    EXPECT_TRUE(m_opened.empty());
    EXPECT_FALSE(m_sheet->getSignState());
    EXPECT_TRUE(m_sheet->signInButton()->isVisible());
    EXPECT_TRUE(m_sheet->signInButton()->isEnabled());
    EXPECT_FALSE(m_sheet->uploadButton()->isEnabled());
    // After the refusal the sheet is back at the signed-out size, with Sign in shown and enabled.
    EXPECT_EQ(sheetSize(), QSize(339, 100));

    // The old-style road is refused as well, at its first call.
    m_sheet->oldStyleAuthButton()->click();
    // The second alert belongs to the old-style attempt. The first is the OAuth refusal above.
    ASSERT_TRUE(waitForAlert(2));
    EXPECT_TRUE(m_server.waitForLine("BADSIG /services/rest/"));
    EXPECT_EQ(m_dialogs->alertsShown().back().informativeText,
        "An error occurred in the stage \"Frob\", error: Flickr refused the call: Invalid signature (code 96).");
    EXPECT_TRUE(m_opened.empty());
    EXPECT_TRUE(m_sheet->signInButton()->isEnabled());
    EXPECT_TRUE(m_sheet->oldStyleAuthButton()->isEnabled());
    // Test Login is disabled after the old-style refusal, while both sign-in buttons are enabled
    // again.
    EXPECT_FALSE(m_sheet->testLoginButton()->isEnabled());
}

}
}
