#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DesktopSession.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle {

using namespace std::chrono_literals;

inline ino_t inodeOf(const std::filesystem::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The application on a virtual display of its own, driven by xdotool's key
// presses (XTEST: real input, not synthetic events). The dialogs answer
// from a script, since typing into a file dialog is no part of what is
// checked here.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto xvfb = findProgram("Xvfb");
        auto xdotool = findProgram("xdotool");
        if (!xvfb || !xdotool)
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        m_xdotool = *xdotool;
        m_display = VirtualDisplay::start(*xvfb);
        ASSERT_TRUE(m_display.has_value()) << "Xvfb did not start";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = std::filesystem::temp_directory_path() / ("montrelle-e2e-" + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder / "runtime");
        std::filesystem::permissions(m_folder / "runtime", std::filesystem::perms::owner_all);
    }

    void TearDown() override
    {
        m_app = {};
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }

    std::map<std::string, std::string> environment(const std::string& script) const
    {
        auto environment = m_extraEnvironment;
        environment.merge(std::map<std::string, std::string> {
            { "DISPLAY", m_display->name() },
            { "QT_QPA_PLATFORM", "xcb" },
            // Pictures and Documents are looked for in the home folder.
            { "HOME", (m_folder / "home").string() },
            { "XDG_CONFIG_HOME", (m_folder / "config").string() },
            { "XDG_DATA_HOME", (m_folder / "data").string() },
            { "XDG_RUNTIME_DIR", (m_folder / "runtime").string() },
            { "MONTRELLE_DIALOG_SCRIPT", script },
        });
        return environment;
    }

    // Starts the application and waits for its window; answers its id.
    std::string launch(const std::string& script, std::vector<std::string> files = {})
    {
        std::filesystem::path scriptPath = m_folder / ("script" + std::to_string(m_launches++));
        std::ofstream(scriptPath) << script;
        std::vector<std::string> argv { MONTRELLE_BINARY_DIR "/src/app/montrelle" };
        argv.insert(argv.end(), files.begin(), files.end());
        m_app = ChildProcess(argv, environment(scriptPath.string()));
        EXPECT_TRUE(m_app.started());
        std::string window;
        bool shown = waitFor([&] {
            auto found = xdotool({ "search", "--onlyvisible", "--name", "Montrelle" });
            if (found.status != 0 || found.output.empty())
                return false;
            window = found.output.substr(0, found.output.find('\n'));
            return true;
        },
            30s);
        EXPECT_TRUE(shown) << "the document window did not appear";
        return window;
    }

    // The colour of one pixel of the screen, as ImageMagick reads it
    // ("#RRGGBB"); empty when it cannot.
    std::string screenPixel(int x, int y) const
    {
        auto shot = runProgram({ "import", "-window", "root", "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "txt:-" },
            { { "DISPLAY", m_display->name() } });
        // The last line holds the pixel ("0,0: (…)  #RRGGBB…"); the first is
        // a "#" comment.
        auto hash = shot.output.rfind('#');
        return hash == std::string::npos || hash == 0 ? std::string() : shot.output.substr(hash, 7);
    }
    static bool isGrey(const std::string& colour)
    {
        return colour.size() != 7 || (colour.substr(1, 2) == colour.substr(3, 2) && colour.substr(3, 2) == colour.substr(5, 2));
    }

    // Focuses the window and presses the keys as a user would.
    void press(const std::string& window, const std::string& keys)
    {
        xdotool({ "windowfocus", "--sync", window });
        EXPECT_EQ(xdotool({ "key", "--clearmodifiers", keys }).status, 0);
    }

    // Types the text into the window's focused control, key by key.
    void type(const std::string& window, const std::string& text)
    {
        xdotool({ "windowfocus", "--sync", window });
        EXPECT_EQ(xdotool({ "type", "--delay", "40", text }).status, 0);
    }

    // A picture of the window as the X server shows it, kept in the build
    // folder for a person to look at; an empty bitmap when ImageMagick's
    // import is missing or fails.
    Bitmap screenshot(const std::string& window, const std::string& name)
    {
        auto import = findProgram("import");
        if (!import)
            return {};
        std::filesystem::path folder = MONTRELLE_BINARY_DIR "/tests/e2e/test-output";
        std::filesystem::create_directories(folder);
        std::filesystem::path file = folder / (name + ".png");
        if (runProgram({ *import, "-window", window, file.string() }, { { "DISPLAY", m_display->name() } }).status != 0)
            return {};
        auto loaded = ImageFile::load(file.string());
        return loaded ? loaded.releaseValue() : Bitmap {};
    }

    RunResult xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), m_xdotool);
        return runProgram(args, { { "DISPLAY", m_display->name() } });
    }

    void quit(const std::string& window)
    {
        press(window, "ctrl+w");
        auto status = m_app.waitForExit(30s);
        ASSERT_TRUE(status.has_value()) << "the application did not end after the quit prompt";
        EXPECT_EQ(*status, 0);
    }

    // Saves the open document with Ctrl+S and waits until the file has been
    // replaced (an atomic save gives it a new inode).
    void saveOver(const std::string& window, const std::filesystem::path& path)
    {
        ino_t before = inodeOf(path);
        press(window, "ctrl+s");
        EXPECT_TRUE(waitFor([&] { return inodeOf(path) != 0 && inodeOf(path) != before; }, 30s)) << "nothing was saved";
    }

    std::filesystem::path m_folder;
    // Set before launch: more of the application's environment.
    std::map<std::string, std::string> m_extraEnvironment;

private:
    std::string m_xdotool;
    std::optional<VirtualDisplay> m_display;
    ChildProcess m_app;
    int m_launches = 0;
};

}
