#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DesktopTest.h"

namespace montrelle {
namespace {

// Alerts that come of themselves rather than of the key just pressed: the
// settings that cannot be kept, and the mail program's late answer. Qt's own
// alerts, answered from the keyboard, so that a person can look at what the
// screenshots kept in test-output show.
class SlowAnswerAlertTest : public DesktopTest {
protected:
    // The smallest of the windows: an alert beside a document window.
    std::string smallest(const std::vector<std::string>& windows)
    {
        std::string found;
        long area = -1;
        for (const auto& window : windows) {
            auto shape = geometry(window);
            if (shape && (area < 0 || long(shape->width) * shape->height < area)) {
                area = long(shape->width) * shape->height;
                found = window;
            }
        }
        return found;
    }

    // Quits through the quit prompt's Yes.
    void quitFromTheKeyboard(const std::string& window)
    {
        press(window, "ctrl+w");
        std::string prompt = other(waitForWindows(2), window);
        ASSERT_FALSE(prompt.empty()) << "no quit prompt";
        press(prompt, "Return");
        EXPECT_TRUE(waitFor([&] { return !appRuns(); }, 30s)) << "the application did not end";
    }
};

TEST_F(SlowAnswerAlertTest, SettingsThatCannotBeKeptAreSaidOnceOnScreenAndTheWindowGoesOn)
{
    // A file where the settings' folder goes: no change of them can be
    // written, the first as little as the hundredth.
    std::filesystem::create_directories(m_folder / "config");
    std::ofstream(m_folder / "config" / "montrelle") << "not a folder";
    // A saved collage opens on its page, with no chooser before it.
    std::filesystem::path project = m_folder / "trip.montrelle";
    ASSERT_FALSE(writeProject(project, {}, classicPage()).isError());

    start(std::nullopt, { project.string() });
    std::vector<std::string> shown = waitForWindows(2);
    ASSERT_EQ(shown.size(), 2u) << "no alert beside the document window";
    std::string alert = smallest(shown);
    std::string window = other(shown, alert);
    Bitmap shot = screenshot(alert, "settings-not-kept-alert");
    EXPECT_FALSE(shot.isNull());
    press(alert, "Return");
    waitForWindows(1);
    ASSERT_TRUE(appRuns());

    // The page's commands go on, and write the settings again: no second
    // alert.
    press(window, "ctrl+e");
    ASSERT_TRUE(waitFor([&] { return !windowsNamed("^Export$").empty(); }, 20s)) << "the export sheet did not appear";
    press(windowsNamed("^Export$").front(), "Escape");
    EXPECT_TRUE(waitFor([&] { return windowsNamed("^Export$").empty(); }, 20s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(applicationWindows(), std::vector<std::string> { window }) << "the settings' trouble was said again";
    quitFromTheKeyboard(window);
}

// xdg-email, played by a script on PATH, takes its time to say that there is
// no mail program: the window answers meanwhile, and the alert comes with
// the answer.
TEST_F(SlowAnswerAlertTest, TheMailProgramsSlowAnswerHoldsNothingAndItsAlertComesWithIt)
{
    std::filesystem::create_directories(m_folder / "bin");
    std::filesystem::path started = m_folder / "mail-started";
    std::filesystem::path answer = m_folder / "mail-answer";
    std::filesystem::path program = m_folder / "bin" / "xdg-email";
    std::ofstream(program) << "#!/bin/sh\n"
                              "touch '" << started.string() << "'\n"
                              "i=0\n"
                              "while [ ! -e '" << answer.string() << "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                              "exit 3\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    m_extraEnvironment["PATH"] = (m_folder / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

    std::string window = launch(std::nullopt);
    press(window, "ctrl+e");
    ASSERT_TRUE(waitFor([&] { return !windowsNamed("^Export$").empty(); }, 20s)) << "the export sheet did not appear";
    press(windowsNamed("^Export$").front(), "alt+e");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(started); }, 60s)) << "the mail program was not started";

    // While it has not answered, the window takes the next command.
    press(window, "ctrl+e");
    EXPECT_TRUE(waitFor([&] { return !windowsNamed("^Export$").empty(); }, 20s)) << "the window was held while the mail program ran";
    if (auto sheet = windowsNamed("^Export$"); !sheet.empty())
        press(sheet.front(), "Escape");
    EXPECT_TRUE(waitFor([&] { return windowsNamed("^Export$").empty(); }, 20s));
    EXPECT_EQ(applicationWindows(), std::vector<std::string> { window }) << "an alert came before the answer";

    std::ofstream(answer) << "now";
    std::vector<std::string> shown = waitForWindows(2);
    ASSERT_EQ(shown.size(), 2u) << "no alert after the mail program's answer";
    std::string alert = other(shown, window);
    Bitmap shot = screenshot(alert, "mail-no-program-alert");
    EXPECT_FALSE(shot.isNull());
    press(alert, "Return");
    waitForWindows(1);
    quitFromTheKeyboard(window);
}

}
}
