/*
 * Drives Flickr sign-in and upload end to end against a local Python server that answers the OAuth
 * and upload calls. SetUp points the application's saved Flickr endpoints at that server and puts
 * a shell script named xdg-open first on PATH. The script logs every address it is asked to open
 * into opened.txt. For the authorize page it follows the redirect with curl and runs a second
 * montrelle with the callback. The test presses keys and clicks the sheet with xdotool, then
 * checks that log and the server's printed lines.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "DesktopTest.h"
#include "platform/archive/UserDefaultKeys.h"
#include "platform/archive/UserDefaults.h"
#include "sharing/MyFlickrWindowController.h"
#include "support/TestServer.h"

namespace montrelle {
namespace {

using test::TestServer;

// A file that cannot be opened reads as an empty string, so polling a log the script has not
// written yet simply finds nothing.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Flickr road as a user takes it: File ▸ Share on Flickr, Sign in, the
// browser (a stand-in xdg-open that follows the site's page with curl) sends
// the callback address to a second start of Montrelle, which hands it to
// the running one; then the title, the description and Upload.
class FlickrSharingTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // Returns at once when the base fixture skipped or failed, so nothing is set up on a base
        // that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!findProgram("curl") || !TestServer::hasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "curl or python3 is not installed";
        // The server gets the application's own key and secret as arguments; the optional holds
        // the port it listens on, and is empty if it never came up.
        auto ready = m_server.startScript("flickr_server.py",
            { MyFlickrWindowController::kAPIKey, MyFlickrWindowController::kSharedSecret }, "/usr/bin/python3");
        ASSERT_TRUE(ready.has_value()) << "is python3-oauthlib installed?";
        m_base = "http://127.0.0.1:" + std::to_string(*ready);

        // Written into the config folder before any launch, so the started application reads these
        // addresses.
        UserDefaults defaults((m_folder / "config" / "montrelle").string());
        defaults.setString(m_base + "/services/oauth/", userdefault::FlickrOAuthEndpointKey.name);
        defaults.setString(m_base + "/services/upload/", userdefault::FlickrUploadEndpointKey.name);
        defaults.setString(m_base, userdefault::FlickrWebSiteKey.name);

        std::filesystem::create_directories(m_folder / "bin");
        m_opened = m_folder / "opened.txt";
        std::filesystem::path opener = m_folder / "bin" / "xdg-open";
        // The script appends each argument to the log. It follows only authorize addresses: curl
        // fetches without following the redirect, and -w prints its target, which the second start
        // receives. The second start's exit status is logged afterwards, and the test waits for
        // that line.
        std::ofstream(opener) << "#!/bin/sh\n"
                                 "echo \"$1\" >> '"
                              << m_opened.string() << "'\n"
                                                      "case \"$1\" in\n"
                                                      "*/services/oauth/authorize*)\n"
                                                      "  callback=$(curl -s -o /dev/null -w '%{redirect_url}' \"$1\")\n"
                                                      "  '" MONTRELLE_BINARY_DIR "/src/app/montrelle' \"$callback\"\n"
                                                      "  echo \"second start ended $?\" >> '"
                              << m_opened.string() << "'\n"
                                                      "  ;;\n"
                                                      "esac\n";
        // Makes the script executable; without that the PATH lookup would not run it.
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        // Falls back to a default PATH when none is set, so the script's own calls to curl still
        // resolve.
        m_extraEnvironment["PATH"] = (m_folder / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Reads xdotool's KEY=value lines; other keys are ignored, and a missing key or a non-number
    // leaves 0.
    Geometry geometry(const std::string& window) const
    {
        Geometry found;
        std::istringstream lines(xdotool({ "getwindowgeometry", "--shell", window }).output);
        for (std::string line; std::getline(lines, line);) {
            auto equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            std::string name = line.substr(0, equals);
            int value = std::atoi(line.c_str() + equals + 1);
            if (name == "X")
                found.x = value;
            else if (name == "Y")
                found.y = value;
            else if (name == "WIDTH")
                found.width = value;
            else if (name == "HEIGHT")
                found.height = value;
        }
        return found;
    }

    // Clicks at a point of the window, in its own coordinates.
    void click(const std::string& window, int x, int y)
    {
        EXPECT_EQ(xdotool({ "mousemove", "--window", window, std::to_string(x), std::to_string(y) }).status, 0);
        EXPECT_EQ(xdotool({ "click", "1" }).status, 0);
    }

    TestServer m_server;
    std::string m_base;
    // Shared with the script, which appends to it; the test only reads it.
    std::filesystem::path m_opened;
};

TEST_F(FlickrSharingTest, SignsInThroughASecondStartAndUploadsThePage)
{
    std::string window = launch("alert 0\n");
    // Export, then the sheet's Flickr button.
    press(window, "ctrl+e");
    std::string exportSheet = waitForWindow("^Export$");
    ASSERT_FALSE(exportSheet.empty()) << "the export sheet did not appear";
    press(exportSheet, "alt+l");
    std::string sheet = waitForWindow("^Flickr$");
    ASSERT_FALSE(sheet.empty()) << "the Flickr sheet did not appear";
    // The sheet's signed-out size; once it has grown to 369 high, the test counts sign-in as done.
    Geometry signedOut = geometry(sheet);
    EXPECT_EQ(signedOut.width, 339);
    EXPECT_EQ(signedOut.height, 100);

    // Sign in, the first of the sign-in row.
    click(sheet, 54, 21);
    bool grown = waitFor([&] { return geometry(sheet).height == 369; }, 30s);
    ASSERT_TRUE(grown) << "not signed in; the opener saw: " << readAll(m_opened);
    EXPECT_EQ(geometry(sheet).width, 339);
    // The running application may sign in before the second start has
    // ended and the opener has written that down.
    waitFor([&] { return readAll(m_opened).find("second start ended") != std::string::npos; }, 30s);
    std::string opened = readAll(m_opened);
    EXPECT_NE(opened.find(m_base + "/services/oauth/authorize?oauth_token=req-token-72&perms=write\n"), std::string::npos) << opened;
    EXPECT_NE(opened.find("second start ended 0"), std::string::npos) << opened;
    EXPECT_EQ(m_server.linesStartingWith("ACCESS_TOKEN"), (std::vector<std::string> { "ACCESS_TOKEN req-token-72 verif 9" }));
    screenshot(sheet, "flickr-signed-in");

    // Title field, then description, in the box below the sign-in row.
    click(sheet, 120, 60 + 32 + 13);
    type(sheet, "Beach day");
    click(sheet, 120, 60 + 86 + 40);
    type(sheet, "Sand and sea");
    // Upload sits at the signed-in sheet's right and bottom edges: 339 - 20 - 45 = 274 across, 369
    // - 42 + 15 = 342 down.
    click(sheet, 339 - 20 - 45, 369 - 42 + 15);

    auto upload = m_server.waitForLine("UPLOAD ", 30s);
    ASSERT_TRUE(upload.has_value()) << "nothing was uploaded";
    // Matched as exact text, so the server's key order and spacing must match too.
    EXPECT_NE(upload->find(R"("fields": {"description": "Sand and sea", "title": "Beach day"})"), std::string::npos) << *upload;
    EXPECT_NE(upload->find(R"("token": "72157-access")"), std::string::npos) << *upload;
    // The success alert's "Yes" (from the dialog script) opens the photo's page.
    EXPECT_TRUE(waitFor([&] { return readAll(m_opened).find(m_base + "/photos/upload/edit/?ids=53421987") != std::string::npos; }, 30s))
        << readAll(m_opened);
    // Closed means that no visible window carries the title any longer.
    EXPECT_TRUE(waitFor([&] { return xdotool({ "search", "--onlyvisible", "--name", "^Flickr$" }).output.empty(); }, 30s))
        << "the sheet stayed open";
}

}
}
