#include <filesystem>

#include <gtest/gtest.h>

#include "DesktopTest.h"
#include "platform/archive/UserDefaultKeys.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/Digest.h"
#include "sharing/FacebookClient.h"
#include "support/TestServer.h"

namespace montrelle {
namespace {

using test::TestServer;

// The Facebook road as a user takes it, with the real sign-in window (Qt
// WebEngine) showing the stand-in site's page: Export, Facebook, Sign in,
// "Allow" pressed in the page, the profile and its picture in the sheet,
// Upload, then Log out and a sign-in that meets the site's form again.
class FacebookSharingTest : public DesktopTest {
protected:
    static constexpr int kSheetWidth = 420;
    static constexpr int kSheetHeight = 190;

    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!TestServer::hasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is not installed";
        // The page waits for a press of its button.
        auto ready = m_server.startScript("facebook_server.py", { "manual" }, "/usr/bin/python3");
        ASSERT_TRUE(ready.has_value());
        m_base = "http://127.0.0.1:" + std::to_string(*ready);
        UserDefaults defaults(configFolder());
        defaults.setString(m_base, userdefault::FacebookGraphEndpointKey.name);
        defaults.setString(m_base, userdefault::FacebookWebSiteKey.name);
    }

    std::string configFolder() const { return (m_folder / "config" / "montrelle").string(); }
    std::optional<std::string> storedDefault(const char* key) const
    {
        // A fresh reader sees what the application has written since.
        return UserDefaults(configFolder()).stringForKey(key);
    }

    // The sheet and the sign-in window share the title: the sheet is the
    // one of the sheet's size.
    std::string facebookWindow(bool sheet)
    {
        std::string found;
        waitFor([&] {
            for (const auto& window : windowsNamed("^Facebook$")) {
                auto g = geometry(window);
                if (g && (g->width == kSheetWidth && g->height == kSheetHeight) == sheet) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
            30s);
        return found;
    }

    bool sheetShown()
    {
        for (const auto& window : windowsNamed("^Facebook$")) {
            auto g = geometry(window);
            if (g && g->width == kSheetWidth && g->height == kSheetHeight)
                return true;
        }
        return false;
    }

    std::string openSheet(const std::string& documentWindow)
    {
        press(documentWindow, "ctrl+e");
        auto exportSheet = windowsNamed("^Export$");
        EXPECT_TRUE(waitFor([&] { return !(exportSheet = windowsNamed("^Export$")).empty(); }, 30s)) << "no export sheet";
        if (exportSheet.empty())
            return {};
        press(exportSheet.front(), "alt+f");
        return facebookWindow(true);
    }

    void clickIn(const std::string& window, int x, int y)
    {
        auto g = geometry(window);
        ASSERT_TRUE(g.has_value());
        click(g->x + x, g->y + y);
    }

    // Presses "Allow" in the sign-in window once its page is there.
    void allowInSignInWindow(size_t logins)
    {
        std::string browser = facebookWindow(false);
        ASSERT_FALSE(browser.empty()) << "no sign-in window";
        // Wholly on the 1400 x 1000 screen, its own Cancel included.
        auto g = geometry(browser);
        ASSERT_TRUE(g.has_value());
        EXPECT_GE(g->x, 0);
        EXPECT_GE(g->y, 0);
        EXPECT_LE(g->x + g->width, 1400);
        EXPECT_LE(g->y + g->height, 1000);
        ASSERT_TRUE(m_server.waitForLine("LOGIN_FORM", 30s));
        // The page may still be on its way to the screen: press until the
        // site hears it.
        bool pressed = waitFor([&] {
            if (m_server.linesStartingWith("LOGIN allow").size() >= logins)
                return true;
            clickIn(browser, 300, 120);
            std::this_thread::sleep_for(1500ms);
            return m_server.linesStartingWith("LOGIN allow").size() >= logins;
        },
            60s);
        ASSERT_TRUE(pressed) << "the page's Allow never reached the site";
    }

    TestServer m_server;
    std::string m_base;
};

TEST_F(FacebookSharingTest, SignsInThroughTheWebPageUploadsAndLogsOut)
{
    // The success alert's "No": the browser stays closed.
    std::string window = launch("alert 1\n");
    std::string sheet = openSheet(window);
    ASSERT_FALSE(sheet.empty()) << "the Facebook sheet did not appear";

    clickIn(sheet, 75, 31);
    ASSERT_NO_FATAL_FAILURE(allowInSignInWindow(1));
    EXPECT_EQ(m_server.linesStartingWith("AUTHORIZE"),
        std::vector<std::string> { "AUTHORIZE 184729305617342 read_stream,publish_stream,email " + m_base + "/connect/login_success.html" });

    // Signed in: the three keys, the profile and its picture. The settings
    // file is written as the keys are set, the last perhaps a write later.
    auto allStored = [&] {
        auto expiry = UserDefaults(configFolder()).objectForKey(userdefault::FacebookTokenExpiryKey.name);
        return storedDefault(userdefault::FacebookAccessTokenKey.name) == "EAAB+tok/en"
            && storedDefault(userdefault::FacebookAccessPermissionsKey.name) == "read_stream,publish_stream,email"
            && expiry && expiry->isDate();
    };
    ASSERT_TRUE(waitFor(allStored, 30s)) << "the access token, its permissions and its expiry were never all stored";
    EXPECT_TRUE(m_server.waitForLine("PROFILE EAAB+tok/en", 30s));
    EXPECT_TRUE(m_server.waitForLine("PICTURE EAAB+tok/en", 30s));
    bool pictureShown = waitFor([&] {
        Bitmap shot = screenshot(sheet, "facebook-signed-in");
        return colourSpread(shot, 0, [](const auto& pixel) { return pixel.red == 0x3b && pixel.green == 0x59 && pixel.blue == 0x98; }).count > 100;
    },
        30s);
    EXPECT_TRUE(pictureShown) << "no profile picture in the sheet";

    // Upload.
    clickIn(sheet, kSheetWidth - 20 - 55, kSheetHeight - 42 + 15);
    auto upload = m_server.waitForLine("UPLOAD ", 60s);
    ASSERT_TRUE(upload.has_value()) << "nothing was uploaded";
    std::filesystem::path scratch = m_folder / "data" / "montrelle" / "tempimage" / "Untitled.jpg";
    auto bytes = readFile(scratch);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(upload->substr(7),
        R"({"parts": [{"filename": "Untitled.jpg", "name": "file", "sha256": ")" + Digest::hexString(Digest::sha256(bytes), false)
            + R"(", "size": )" + std::to_string(bytes.size()) + R"(, "type": "image/jpeg"}], "token": "EAAB+tok/en"})");
    EXPECT_TRUE(waitFor([&] { return !sheetShown(); }, 30s)) << "the sheet stayed open after the success alert";

    // Log out: the keys go, and the site's page asks again.
    sheet = openSheet(window);
    ASSERT_FALSE(sheet.empty());
    clickIn(sheet, 75, 31);
    // The defaults file is written again as each key goes: wait for the last.
    EXPECT_TRUE(waitFor([&] {
        return !storedDefault(userdefault::FacebookAccessTokenKey.name).has_value() && !storedDefault(userdefault::FacebookAccessPermissionsKey.name).has_value()
            && !UserDefaults(configFolder()).objectForKey(userdefault::FacebookTokenExpiryKey.name).has_value();
    },
        30s))
        << "Log out kept the access token";
    EXPECT_FALSE(UserDefaults(configFolder()).objectForKey(userdefault::FacebookTokenExpiryKey.name).has_value());
    EXPECT_FALSE(storedDefault(userdefault::FacebookAccessPermissionsKey.name).has_value());
    clickIn(sheet, 75, 31);
    EXPECT_TRUE(waitFor([&] { return m_server.linesStartingWith("LOGIN_FORM").size() == 2; }, 30s))
        << "the site's cookie outlived Log out";
    EXPECT_TRUE(m_server.linesStartingWith("REMEMBERED").empty());
}
// Two collages open side by side; Export › Facebook in the right-hand one
// opens the sheet over that window, whichever was used last, and the sheet
// holds that window alone: the left one still answers the keyboard, and its
// own Export sheet opens while the Facebook one is up.
TEST_F(FacebookSharingTest, TheSheetOpensOverItsOwnWindowAndLeavesTheOtherWorking)
{
    CreatingCardProperty page;
    page.setNtype(4);
    page.setPagesize({ 1600, 1200 });
    page.setNrow(4);
    page.setNcol(5);
    page.setNtotal(1);
    std::vector<std::string> files;
    for (const char* name : { "left", "right" }) {
        std::filesystem::path path = m_folder / (std::string(name) + ".montrelle");
        NodeViewProperty empty = photoRecord("", { { 60, 60 }, { 200, 150 } }, 0, { { 0, 0 }, { 200, 150 } }, 0);
        empty.setImgfile(std::nullopt);
        ASSERT_FALSE(writeProject(path, { empty }, page).isError());
        files.push_back(path.string());
    }
    start("", files);
    auto [left, right] = sideBySide("left", "right", 900);
    ASSERT_FALSE(left.empty()) << "the two windows did not appear";
    // The left one was the last used.
    xdotool({ "windowfocus", "--sync", left });

    std::string sheet = openSheet(right);
    ASSERT_FALSE(sheet.empty()) << "the Facebook sheet did not appear";
    auto sheetAt = geometry(sheet);
    auto rightAt = geometry(right);
    ASSERT_TRUE(sheetAt && rightAt);
    EXPECT_NEAR(sheetAt->x + sheetAt->width / 2, rightAt->x + rightAt->width / 2, 3) << "the sheet is not over the shared page's window";
    screenshot(sheet, "facebook-sheet-over-its-window");

    // The other window is not held by it.
    press(left, "ctrl+e");
    EXPECT_TRUE(waitFor([&] { return !windowsNamed("^Export$").empty(); }, 30s)) << "the other window was blocked by the sheet";
    EXPECT_TRUE(sheetShown());
}

}
}
