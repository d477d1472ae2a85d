#include "AppFixture.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QKeyEvent>
#include <QMainWindow>
#include <QMetaObject>

#include "canvas/AssetCollectionViewNode.h"
#include "canvas/ProjectFile.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editor/BrowseViewController.h"
#include "platform/core/FileSystem.h"
#include "platform/core/UndoManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/qt/EventLoopTasks.h"
#include "support/BigCollagePage.h"
#include "support/EventPump.h"
#include "support/Files.h"

// A project of 2,000 items, opened as a user opens it: the file is read
// off the event loop and the items are built a slice at a time, the window
// answering between slices, and the page ends as the file has it.
namespace montrelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Enough for a file read off the event loop and for many slices: the
// test opens it five times, and at 5,000 items it was among the slowest
// suites.
constexpr int kItems = 2000;
// Reading and building the items takes a second or so; a sanitizer's
// build many times that.
constexpr auto kOpening = 180s;

class LargeProjectOpeningTest : public AppTest {
protected:
    // Tasks go through Qt's event loop, as in the application: each runs
    // in a turn of its own, with timers and paints between (the tests'
    // own pump would run every slice in one go).
    void SetUp() override
    {
        AppTest::SetUp();
        runMainThreadTasksOnEventLoop(*QCoreApplication::instance());
        for (int i = 0; i < 2; ++i) {
            BitmapContext context(64 + 16 * i, 48);
            context.fillRect({ 0, 0, 32, 24 });
            std::string photo = (folder / ("photo-" + std::to_string(i) + ".jpg")).string();
            ASSERT_FALSE(ImageFile::writeJPEG(context.bitmap(), photo, 0.9).isError());
            photos.push_back(photo);
        }
        // Items on a grid over the page, every tenth a text, each turned.
        for (int i = 0; i < kItems; ++i) {
            NodeViewProperty item;
            item.setNvpRect({ { double(i % 100) * 16, double(i / 100) * 24 }, { 15, 23 } });
            item.setNvpRotation(double(i % 30) - 15);
            item.setNvpimgRect({ { 0, 0 }, { 15, 23 } });
            if (i % 10 == 9) {
                item.setIsText(true);
                item.setTextstring("item " + std::to_string(i));
                item.setFontname(std::string("DejaVu Sans"));
                item.setNfontSize(4);
            } else {
                item.setImgfile(photos[size_t(i) % photos.size()]);
            }
            records.push_back(item);
        }
        auto bytes = ProjectFile::writeRecords(records, test::bigFreeStylePage(kItems, { 1600, 1200 }));
        ASSERT_FALSE(bytes.isError());
        // Large enough to be read off the event loop.
        ASSERT_GT(bytes->size(), DocumentController::kReadAtOnce);
        project = folder / "large.montrelle";
        ASSERT_FALSE(FileSystem::writeAtomically(project.string(), *bytes).isError());
        original = test::readBytes(project);
    }

    void TearDown() override
    {
        AppTest::TearDown();
        // What the last test left posted runs, and finds its page gone.
        QCoreApplication::processEvents();
        stopRunningMainThreadTasksOnEventLoop();
    }

    bool adopted(const MyDocument* document) const
    {
        for (const auto& each : controller->documents())
            if (each.get() == document)
                return true;
        return false;
    }

    // The project opened: its document, once read and its window made,
    // while its items are still being built.
    MyDocument* opening()
    {
        MyDocument* document = controller->openDocumentWithContentsOfFile(project.string());
        if (!document || !test::pumpWithEventsUntil([&] { return adopted(document); }, kOpening))
            return nullptr;
        return document;
    }

    static AssetCollectionView& page(MyDocument& document) { return *document.windowController()->getbvc()->acv(); }

    // The project saved at path holds every item as the file read: frame,
    // turn, photo and text (a text item saves the colours it was given
    // besides).
    ::testing::AssertionResult holdsTheItems(const fs::path& path) const
    {
        auto read = ProjectFile::readRecords(test::readBytes(path));
        if (read.isError())
            return ::testing::AssertionFailure() << read.error().message;
        if (read->nodes.size() != records.size())
            return ::testing::AssertionFailure() << read->nodes.size() << " items";
        for (size_t i = 0; i < records.size(); ++i) {
            const NodeViewProperty& a = read->nodes[i];
            const NodeViewProperty& b = records[i];
            if (a.nvpRect() != b.nvpRect() || a.nvpRotation() != b.nvpRotation() || a.nvpimgRect() != b.nvpimgRect()
                || a.imgfile() != b.imgfile() || a.isText() != b.isText() || a.textstring() != b.textstring())
                return ::testing::AssertionFailure() << "item " << i << " differs";
        }
        return ::testing::AssertionSuccess();
    }

    std::vector<std::string> photos;
    std::vector<NodeViewProperty> records;
    fs::path project;
    std::vector<uint8_t> original;
};

TEST_F(LargeProjectOpeningTest, TheWindowAnswersWhileTheItemsAreBuiltAndThePageEndsWhole)
{
    MyDocument* document = controller->openDocumentWithContentsOfFile(project.string());
    ASSERT_NE(document, nullptr);
    // The file is being read: no window yet, and the call has returned.
    EXPECT_TRUE(document->isReading());
    EXPECT_EQ(document->windowController(), nullptr);
    ASSERT_TRUE(test::pumpWithEventsUntil([&] { return adopted(document); }, kOpening));
    AssetCollectionView& canvas = page(*document);
    ASSERT_TRUE(document->isOpening());
    EXPECT_LT(canvas.nodes().size(), size_t(kItems));

    // A task posted now runs after at most one slice, while the others
    // still wait.
    bool answered = false;
    MainThread::post([&] { answered = true; });
    ASSERT_TRUE(test::pumpWithEventsUntil([&] { return answered; }, 10s));
    EXPECT_TRUE(document->isOpening());
    EXPECT_LT(canvas.nodes().size(), size_t(kItems));

    ASSERT_TRUE(test::pumpWithEventsUntil([&] { return !document->isOpening(); }, kOpening));
    ASSERT_EQ(canvas.nodes().size(), size_t(kItems));
    for (size_t i = 0; i < records.size(); ++i) {
        const SlideCarrierView& item = *canvas.nodes()[i]->rootView();
        if (item.frame() != records[i].nvpRect() || item.isText() != records[i].isText()
            || item.imageView()->getImagepath() != records[i].imgfile().value_or("")) {
            ADD_FAILURE() << "item " << i << " is not as saved";
            break;
        }
    }
    EXPECT_EQ(canvas.nTotalView(), kItems - kItems / 10);
    // The status line counts the page's photo cells, not the record's count,
    // which is held to what the chooser offers.
    EXPECT_EQ(document->windowController()->getbvc()->pageinfo(), "1800 Images / 1600 × 1200 pixels");
    // Opening is no change, and no step of it can be undone.
    EXPECT_FALSE(document->isDocumentEdited());
    UndoManager* undo = document->windowController()->getbvc()->undoManager();
    EXPECT_TRUE(!undo || !undo->canUndo());
    EXPECT_TRUE(picturesArrived(canvas));

    // Saved, the page gives back every record the file held.
    fs::path saved = folder / "saved.montrelle";
    ASSERT_TRUE(document->saveToPath(saved.string()));
    EXPECT_TRUE(holdsTheItems(saved));
    EXPECT_TRUE(dialogs.alertsShown().empty());
}

// Saving, a key pressed, closing the window or ending the application while
// the items are still being built: what the user does finds the page whole
// (the rest is built at once), and what ends leaves the file as it was and
// asks nothing.
TEST_F(LargeProjectOpeningTest, WhatComesWhileTheItemsAreBuiltFindsThePageWholeOrLeavesItAlone)
{
    struct Case {
        const char* name;
        std::function<void(MyDocument&)> act;
        bool savesWhole;
        // Alerts shown: the quit prompt of a closed window, nothing else.
        size_t prompts;
    };
    const Case cases[] = {
        { "saved", [this](MyDocument& d) {
             ASSERT_TRUE(d.saveToPath((folder / "saved.montrelle").string()));
             EXPECT_FALSE(d.isOpening());
         },
            true, 0 },
        { "a key pressed", [](MyDocument& d) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
             QCoreApplication::sendEvent(d.windowController()->window(), &press);
             EXPECT_FALSE(d.isOpening());
             EXPECT_EQ(page(d).nodes().size(), size_t(kItems));
         },
            false, 0 },
        { "window closed", [this](MyDocument& d) {
             dialogs.answerAlert(0); // Quit: Yes
             d.windowController()->window()->close();
             EXPECT_EQ(terminations, 1);
         },
            false, 1 },
        { "application gone", [this](MyDocument&) { startApplication(); }, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startApplication();
        terminations = 0;
        size_t alerts = dialogs.alertsShown().size();
        MyDocument* document = opening();
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(document->isOpening());
        c.act(*document);
        // Whatever slices were left run, or find their page gone.
        (void)test::pumpWithEventsUntil([] { return false; }, 300ms);
        MainThread::pump();
        EXPECT_EQ(test::readBytes(project), original);
        if (c.savesWhole) {
            EXPECT_TRUE(holdsTheItems(folder / "saved.montrelle"));
        }
        EXPECT_EQ(dialogs.alertsShown().size(), alerts + c.prompts);
    }
}

TEST_F(LargeProjectOpeningTest, ALargeDamagedFileIsRefusedOnceReadAndANewCollageTakesItsPlace)
{
    // Cut short, yet large enough to be read off the event loop.
    size_t kept = DocumentController::kReadAtOnce + (original.size() - DocumentController::kReadAtOnce) / 2;
    std::vector<uint8_t> damaged(original.begin(), original.begin() + std::ptrdiff_t(kept));
    fs::path path = folder / "damaged.montrelle";
    test::writeBytes(path, damaged);
    MyDocument* document = controller->openDocumentWithContentsOfFile(path.string());
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->isReading());
    ASSERT_TRUE(test::pumpWithEventsUntil([&] { return !dialogs.alertsShown().empty(); }, kOpening));
    // The file was all there was: a new collage takes its place, as when
    // the application starts with nothing to open.
    ASSERT_EQ(controller->documents().size(), 1u);
    EXPECT_FALSE(controller->documents()[0]->fileURL().has_value());
    EXPECT_FALSE(controller->isReading());
    EXPECT_NE(dialogs.alertsShown()[0].messageText.find("damaged.montrelle"), std::string::npos);
    EXPECT_TRUE(dialogs.alertsShown()[0].critical);
    EXPECT_EQ(test::readBytes(path), damaged);
}

}
}
