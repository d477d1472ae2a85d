/*
 * Runs the Facebook sheet's sign-in through a real web engine page served by a local Python
 * script. It checks that the engine library is loaded only when the first page is needed, and that
 * signing in fills the sheet and stores the token, permissions and expiry in user defaults. It
 * then checks that a second token request is answered from the engine's cookie, and that logging
 * out makes the server show its login form again. The server's output lines (LOGIN_FORM,
 * REMEMBERED) are counted to tell these cases apart. main keeps the test off-screen and prepares
 * the engine before QApplication exists.
 */
#include <dlfcn.h>

#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <gtest/gtest.h>

#include "output/FacebookSharingDestination.h"
#include "output/SharingHandOff.h"
#include "platform/archive/UserDefaultKeys.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/MainThread.h"
#include "platform/core/Paths.h"
#include "platform/gui/Dialogs.h"
#include "platform/qt/WebEngineModule.h"
#include "sharing/MyFacebookWindowController.h"
#include "support/EventPump.h"
#include "support/NetworkThreadEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/TestServer.h"

namespace montrelle {
namespace {

using namespace std::chrono_literals;
using test::TestServer;

// The sheet with the real sign-in page, against the stand-in site whose
// page presses its own "Allow".
class SignInPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips rather than fails where python3 is absent.
        if (!TestServer::hasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is not installed";
        // The result holds the port once the script is ready; nullopt fails the setup.
        auto ready = m_server.startScript("facebook_server.py", {}, "/usr/bin/python3");
        ASSERT_TRUE(ready.has_value());
        m_base = "http://127.0.0.1:" + std::to_string(*ready);
        MainThread::markCurrentThreadAsMain();
        // Paths and user defaults both live in m_folder, so each test starts with empty storage.
        Paths::setTestRoot(m_folder.path());
        UserDefaults::standard().setStorageFolder(m_folder.file("config"));
        UserDefaults::standard().setString(m_base, userdefault::FacebookGraphEndpointKey.name);
        UserDefaults::standard().setString(m_base, userdefault::FacebookWebSiteKey.name);
        Dialogs::setShared(std::make_shared<ScriptedDialogs>());
        // The library the program loads, as it loads it.
        m_engine = std::make_shared<WebEngineModule>(MONTRELLE_WEBENGINE_MODULE);
        // The engine is shared before the controller is built, and it is cleared only after the
        // controller has been reset in TearDown.
        WebPageEngine::setShared(m_engine);
        m_sheet = std::make_unique<MyFacebookWindowController>();
        // The destination refers to *m_sheet, so TearDown unregisters it before resetting m_sheet.
        registerSharingDestination(SharingService::Facebook, std::make_shared<FacebookSharingDestination>(*m_sheet));
    }

    void TearDown() override
    {
        // Unregistered first, while the controller it refers to still exists.
        registerSharingDestination(SharingService::Facebook, nullptr);
        // The pages go before the engine's profile.
        m_sheet.reset();
        WebPageEngine::setShared(nullptr);
        m_engine.reset();
        Dialogs::setShared(nullptr);
        Paths::setTestRoot({});
    }

    FacebookClient& client() { return m_sheet->client(); }

    // Waits up to 60 s for three things at once: the client's state, the sheet's sign-in line, and
    // a picture in the image view. It answers false if the time runs out.
    bool signedIn()
    {
        return test::pumpWithEventsUntil([&] {
            return client().getSignState() == FacebookClient::SignedIn && m_sheet->signInLine()->text() == "Signed is as ada@example.com"
                && !m_sheet->imageView()->pixmap().isNull();
        },
            60s);
    }

    test::TemporaryFolder m_folder;
    TestServer m_server;
    std::string m_base;
    std::shared_ptr<WebEngineModule> m_engine;
    std::unique_ptr<MyFacebookWindowController> m_sheet;
};

TEST_F(SignInPageTest, TheSiteSPageSignsInAndLogOutMakesItAskAgain)
{
    // No window argument is passed here, unlike the sheet owner tests.
    ASSERT_FALSE(handToSharing(SharingService::Facebook, m_folder.file("Untitled.jpg")).isError());
    // Chromium comes with the first page, not with the sheet.
    EXPECT_EQ(dlopen("libQt6WebEngineCore.so.6", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    m_sheet->signInButton()->click();
    EXPECT_NE(dlopen("libQt6WebEngineCore.so.6", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    // On failure, the message shows where sign-in stopped.
    ASSERT_TRUE(signedIn()) << "state " << client().getSignState() << ", line \"" << m_sheet->signInLine()->text().toStdString() << "\"";
    EXPECT_EQ(m_sheet->signInButton()->text(), "Log out");
    EXPECT_TRUE(m_sheet->uploadButton()->isEnabled());
    EXPECT_EQ(m_sheet->facebookUserName(), "ada.l");
    auto& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey(userdefault::FacebookAccessTokenKey.name), "EAAB+tok/en");
    EXPECT_EQ(defaults.stringForKey(userdefault::FacebookAccessPermissionsKey.name), "read_stream,publish_stream,email");
    EXPECT_TRUE(defaults.objectForKey(userdefault::FacebookTokenExpiryKey.name).has_value());
    // Exactly one login form has been served so far.
    EXPECT_EQ(m_server.linesStartingWith("LOGIN_FORM").size(), 1u);

    // The page's cookie stays with the engine: asked again, the site knows
    // the browser and sends it straight on.
    client().invalidateCachedToken();
    client().setSignState(FacebookClient::SigningIn);
    // The cached token is dropped and the state is set to SigningIn, so this request goes back to
    // the site.
    client().getAccessTokenForPermissions({ "read_stream", "publish_stream", "email" }, true);
    // The server logs REMEMBERED when it recognises the browser's cookie.
    ASSERT_TRUE(test::pumpWithEventsUntil([&] { return !m_server.linesStartingWith("REMEMBERED").empty(); }, 60s));
    ASSERT_TRUE(signedIn());

    // Log out forgets it: the next sign-in meets the form again.
    m_sheet->signInButton()->click();
    // Clicked while signed in, the button logs out.
    EXPECT_EQ(client().getSignState(), FacebookClient::SignedOut);
    EXPECT_FALSE(defaults.objectForKey(userdefault::FacebookAccessTokenKey.name).has_value());
    m_sheet->signInButton()->click();
    ASSERT_TRUE(signedIn());
    // The counts become 2 forms and still 1 REMEMBERED, which shows that logging out removed the
    // cookie the site used.
    EXPECT_EQ(m_server.linesStartingWith("LOGIN_FORM").size(), 2u);
    EXPECT_EQ(m_server.linesStartingWith("REMEMBERED").size(), 1u);
}

}
}

int main(int argc, char** argv)
{
    // Off-screen unless a test run asks for a real display: the engine
    // loads pages and runs their scripts without drawing them.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Must come before QApplication is constructed.
    montrelle::WebEngineModule::prepareApplication();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
