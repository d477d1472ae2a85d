#include <gtest/gtest.h>

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "http/HttpRequest.h"
#include "output/FlickrSharingDestination.h"
#include "output/SharingHandOff.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/MainThread.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/IncomingURL.h"
#include "platform/gui/Workspace.h"
#include "sharing/FlickrDesTextView.h"
#include "sharing/FlickrTitleTextView.h"
#include "sharing/MyFlickrWindowController.h"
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
    static void SetUpTestSuite() { MainThread::markCurrentThreadAsMain(); }

    void SetUp() override { startWith(MyFlickrWindowController::kSharedSecret); }

    void startWith(const std::string& secret)
    {
        if (!TestServer::hasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is not installed";
        auto ready = m_server.startScript("flickr_server.py", { MyFlickrWindowController::kAPIKey, secret }, "/usr/bin/python3");
        ASSERT_TRUE(ready.has_value()) << "is python3-oauthlib installed?";
        m_base = "http://127.0.0.1:" + std::to_string(*ready);

        UserDefaults::standard().setStorageFolder(m_folder.file("config"));
        UserDefaults::standard().setString(m_base + "/services/oauth/", FlickrAPIContext::kOAuthEndpointKey);
        UserDefaults::standard().setString(m_base + "/services/upload/", FlickrAPIContext::kUploadEndpointKey);
        UserDefaults::standard().setString(m_base + "/services/rest/", FlickrAPIContext::kRESTEndpointKey);
        UserDefaults::standard().setString(m_base, FlickrAPIContext::kWebSiteKey);

        m_dialogs = std::make_shared<ScriptedDialogs>();
        Dialogs::setShared(m_dialogs);
        Workspace::setOpener([this](const std::string& url) {
            m_opened.push_back(url);
            return true;
        });
        m_sheet = std::make_unique<MyFlickrWindowController>();
        m_destination = std::make_shared<FlickrSharingDestination>(*m_sheet);
        registerSharingDestination(SharingService::Flickr, m_destination);
    }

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
        auto request = HttpRequest::requestWithURL(Url::parse(page).value());
        request->setShouldRedirect(false);
        request->startSynchronous();
        return request->responseHeaders().get("Location").value_or("");
    }

    void signIn()
    {
        ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
        m_sheet->signInButton()->click();
        ASSERT_TRUE(MainThread::pumpUntil([&] { return !m_opened.empty(); }, 20s))
            << "no authorisation page; " << (m_dialogs->alertsShown().empty() ? "no alert" : m_dialogs->alertsShown().back().informativeText);
        std::string callback = followAuthorisation(m_opened.back());
        ASSERT_EQ(callback.rfind("montrelle://callback?", 0), 0u) << callback;
        IncomingURL::deliver(callback);
        ASSERT_TRUE(MainThread::pumpUntil([&] { return m_sheet->getSignState(); }, 20s))
            << "not signed in; " << (m_dialogs->alertsShown().empty() ? "no alert" : m_dialogs->alertsShown().back().informativeText);
    }

    bool waitForAlert(size_t count)
    {
        return MainThread::pumpUntil([&] { return m_dialogs->alertsShown().size() >= count; }, 20s);
    }

    std::string imageFile(const std::string& name, const std::string& bytes)
    {
        std::string path = m_folder.file(name);
        EXPECT_TRUE(test::writeText(path, bytes));
        return path;
    }

    QSize sheetSize() const { return m_sheet->window()->size(); }

    test::TemporaryFolder m_folder;
    TestServer m_server;
    std::string m_base;
    std::shared_ptr<ScriptedDialogs> m_dialogs;
    std::vector<std::string> m_opened;
    std::unique_ptr<MyFlickrWindowController> m_sheet;
    std::shared_ptr<FlickrSharingDestination> m_destination;
    std::string m_image = imageFile("Untitled.tiff", std::string("II*\0\x08\0\0\0tiff body", 17));
};

TEST_F(FlickrSheetTest, SignsInThroughTheBrowserAndUploadsWithTitleAndDescription)
{
    ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
    EXPECT_TRUE(m_sheet->window()->isVisible());
    EXPECT_EQ(sheetSize(), QSize(339, 100));
    EXPECT_FALSE(m_sheet->box()->isVisible());
    EXPECT_FALSE(m_sheet->uploadButton()->isEnabled());

    ASSERT_NO_FATAL_FAILURE(signIn());
    EXPECT_EQ(m_opened.front(), m_base + "/services/oauth/authorize?oauth_token=req-token-72&perms=write");
    EXPECT_TRUE(m_server.waitForLine("REQUEST_TOKEN montrelle://callback"));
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
    EXPECT_FALSE(m_sheet->window()->isVisible());

    // Shown again, the sheet opens at its signed-in size with the box.
    ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
    EXPECT_EQ(sheetSize(), QSize(339, 369));
    EXPECT_TRUE(m_sheet->box()->isVisible());
    EXPECT_TRUE(m_sheet->uploadButton()->isEnabled());
    EXPECT_TRUE(m_sheet->titleField()->isEnabled());
}

TEST_F(FlickrSheetTest, EmptyFieldsAreSentEmptyAndNoLeavesTheBrowserClosed)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    m_dialogs->answerAlert(1);
    m_sheet->uploadButton()->click();
    ASSERT_TRUE(waitForAlert(1));
    auto upload = m_server.waitForLine("UPLOAD ");
    ASSERT_TRUE(upload.has_value());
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
    EXPECT_EQ(m_server.linesStartingWith("ACCESS_TOKEN").size(), 1u);
    EXPECT_EQ(m_server.linesStartingWith("ACCESS_TOKEN").front(), "ACCESS_TOKEN req-token-72 verif 9");
    EXPECT_EQ(sheetSize(), QSize(339, 369));
}

TEST_F(FlickrSheetTest, ARefusedUploadNamesTheUploadStageAndGivesTheFieldsBack)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    m_sheet->titleField()->setText("refuse me");
    m_sheet->uploadButton()->click();
    ASSERT_TRUE(waitForAlert(1));
    const auto& alert = m_dialogs->alertsShown().front();
    EXPECT_EQ(alert.messageText, "API Error");
    EXPECT_EQ(alert.informativeText,
        "An error occurred in the stage \"Upload\", error: Flickr refused the upload: Filetype was not recognised (code 5).");
    EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Dismiss" }));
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
    m_sheet->setImagePath(m_folder.file("gone.tiff"));
    m_sheet->uploadButton()->click();
    ASSERT_EQ(m_dialogs->alertsShown().size(), 1u);
    EXPECT_NE(m_dialogs->alertsShown().front().informativeText.find("stage \"Upload\", error: The picture to upload could not be read"),
        std::string::npos);
    EXPECT_TRUE(m_sheet->uploadButton()->isEnabled());
    EXPECT_TRUE(m_server.linesStartingWith("UPLOAD").empty());
}

class FlickrRefusingServerTest : public FlickrSheetTest {
protected:
    // The server holds another secret: every signature of ours is wrong.
    void SetUp() override { startWith("0000000000000000"); }
};

TEST_F(FlickrRefusingServerTest, ARefusedSignatureEndsTheSignInSignedOut)
{
    ASSERT_FALSE(handToSharing(SharingService::Flickr, m_image).isError());
    m_sheet->signInButton()->click();
    EXPECT_FALSE(m_sheet->signInButton()->isVisible());
    ASSERT_TRUE(waitForAlert(1));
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
    EXPECT_EQ(sheetSize(), QSize(339, 100));
}

}
}
