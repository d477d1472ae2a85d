#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

#include "models/ThumbnailQueue.h"

namespace {

// Qt's off-screen platform has one screen of 800 × 800 points, smaller than
// the window Montrelle opens: a window saved and opened again would be held
// to it. The tests get a desktop's screen instead. The file is read while
// the application object is made; the name is given back once it exists.
std::string offscreenWithDesktopScreen()
{
    char name[] = "/tmp/montrelle-offscreen-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return "offscreen";
    const char config[] = R"({ "screens": [ { "name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1200 } ] })";
    bool written = write(fd, config, sizeof config - 1) == ssize_t(sizeof config - 1);
    close(fd);
    if (!written) {
        unlink(name);
        return "offscreen";
    }
    return std::string("offscreen:configfile=") + name;
}

}

int main(int argc, char** argv)
{
    // Off-screen unless a test run asks for a real display.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::string configured;
    if (!platform || std::strcmp(platform, "offscreen") == 0) {
        configured = offscreenWithDesktopScreen();
        setenv("QT_QPA_PLATFORM", configured.c_str(), 1);
    }
    QApplication app(argc, argv);
    if (!configured.empty()) {
        // Programs the tests start get the plain platform.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (auto at = configured.find('='); at != std::string::npos)
            unlink(configured.c_str() + at + 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    // Thumbnails still decoding would outlive the application object.
    montrelle::ThumbnailQueue::shutDownShared();
    return status;
}
