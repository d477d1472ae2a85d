#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/DocumentController.h"
#include "app/MyDocument.h"
#include "app/PageCanvasFactory.h"
#include "canvas/AssetCollectionView.h"
#include "platform/core/MainThread.h"
#include "platform/core/Clock.h"
#include "platform/gui/Dialogs.h"
#include "platform/archive/UserDefaults.h"
#include "platform/gui/Workspace.h"
#include "window/MainWindowController.h"
#include "window/TemplateWindow.h"

namespace montrelle {

inline UserDefaults& defaults()
{
    return UserDefaults::standard();
}

// A new collage as a user starts one: OK in the template chooser with its
// defaults ("Free Style", 1600 x 1200 pixels, 20 items).
inline MyDocument& newCollage(DocumentController& controller)
{
    MyDocument& document = controller.newDocument();
    document.windowController()->gettwin()->choose();
    return document;
}

// Turns the event loop until the page's photo and background reads have
// all arrived and what they posted has run; false past ten seconds.
inline bool picturesArrived(const AssetCollectionView& canvas)
{
    bool arrived = MainThread::pumpUntil([&] {
        QApplication::processEvents();
        return !canvas.isReadingPictures();
    },
        std::chrono::seconds(10));
    QApplication::processEvents();
    MainThread::pump();
    return arrived;
}

// A private user-defaults file, data folder, clock, dialogs and browser for
// each test, and a document controller that keeps its windows' canvases.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "data");
        UserDefaults::standard().setStorageFolder((folder / "config").string());
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        Clock::setSource([this] { return now; });
        Dialogs::setShared(dialogsPtr);
        Workspace::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        startApplication();
    }

    // A document controller with no documents, as after a restart; the
    // canvases of earlier windows stay in `canvases`.
    void startApplication()
    {
        controller = std::make_unique<DocumentController>([this] {
            auto canvas = makePageCanvas();
            canvases.push_back(canvas);
            return canvas;
        });
        controller->onTerminate = [this] { ++terminations; };
    }

    void TearDown() override
    {
        controller.reset();
        Dialogs::setShared(nullptr);
        Workspace::setOpener({});
        Clock::setSource({});
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    static std::vector<uint8_t> readFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }
    static void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Unix time of 1 January 2001 plus the given seconds.
    static double referencePlus(double seconds) { return PropertyList::Date { seconds }.unixTime(); }

    // Known from the start, so that a fixture's members may name files in it.
    std::filesystem::path folder = std::filesystem::temp_directory_path()
        / ("montrelle-app-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    double now = referencePlus(1000);
    std::shared_ptr<ScriptedDialogs> dialogsPtr = std::make_shared<ScriptedDialogs>();
    ScriptedDialogs& dialogs = *dialogsPtr;
    std::vector<std::string> opened;
    std::vector<std::shared_ptr<AssetCollectionView>> canvases;
    std::unique_ptr<DocumentController> controller;
    int terminations = 0;
};

}
