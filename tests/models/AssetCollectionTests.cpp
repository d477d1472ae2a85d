/*
 * Exercises AssetCollection and Asset: change reports for list edits, the background folder scan
 * with its start and finish notifications, and preview images loaded off the main thread. A global
 * gtest environment marks the test thread as main. MainThread::pumpUntil on that thread then runs
 * the work the scan and the loads post back, until a condition holds or the time limit passes.
 * ScanLog gathers the notifications that arrive on the scan thread behind a mutex. Folder writes
 * real PNG files into a temporary folder for the scans and previews to read.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/AssetCollection.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/core/MainThread.h"
#include "platform/core/NotificationCenter.h"
#include "support/TemporaryFolder.h"

namespace montrelle {
namespace {

using namespace std::chrono_literals;

// The scan and the preview loads post to the main thread: this one.
class MainThreadEnvironment : public ::testing::Environment {
public:
    // Runs once before any test, so isMainThread is true on the gtest thread and the observers
    // below can check where they were called.
    void SetUp() override { MainThread::markCurrentThreadAsMain(); }
};
// The pointer is kept only so that registration happens during static initialisation; gtest owns
// and deletes the environment.
const auto* const kMainThread = ::testing::AddGlobalTestEnvironment(new MainThreadEnvironment);

class Folder : public test::TemporaryFolder {
public:
    Folder()
        : TemporaryFolder("montrelle-models")
    {
    }

    // Fills the whole bitmap with one colour. An ASSERT inside a void helper only returns from the
    // helper, so a failed write marks the test failed while the caller goes on.
    void writePhoto(const std::string& name, int width, int height) const
    {
        BitmapContext context(width, height);
        context.setFillColor(Color::rgb(0.2, 0.4, 0.6));
        context.fillRect({ 0, 0, double(width), double(height) });
        ASSERT_TRUE(ImageFile::writePNG(context.bitmap(), file(name)));
    }
};

// Records the scan notifications, which arrive on the scan's thread.
class ScanLog {
public:
    ScanLog()
    {
        auto& center = NotificationCenter::defaultCenter();
        // Both observer lambdas capture this, so a ScanLog must outlive every scan that can still
        // post; the destructor removes both tokens for that reason.
        m_tokens[0] = center.addObserver(AssetCollection::PhotoLoadStartedNotification, nullptr,
            [this](const Notification&) { add("started"); });
        m_tokens[1] = center.addObserver(AssetCollection::PhotoLoadFinishedNotification, nullptr,
            [this](const Notification& n) { add("finished " + std::to_string(std::any_cast<int>(n.value))); });
    }
    ~ScanLog()
    {
        for (auto token : m_tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
    }
    // Returns a copy taken under the lock, so callers can walk it while the scan thread keeps
    // appending.
    std::vector<std::string> entries()
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    // Counts entries starting with "finished", so waitForFinish(2) waits for a second scan to end.
    // It returns false if 5 s pass first.
    bool waitForFinish(size_t count)
    {
        return MainThread::pumpUntil([&] {
            size_t finished = 0;
            for (const auto& e : entries())
                finished += e.starts_with("finished");
            return finished >= count;
        },
            5s);
    }

private:
    void add(std::string entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
    NotificationCenter::Token m_tokens[2];
};

TEST(AssetCollection, ListChangesAreToldOneIndexAtATime)
{
    AssetCollection folder("/photos");
    std::vector<std::pair<AssetCollection::Change::Kind, size_t>> seen;
    auto token = folder.addAssetsObserver([&](AssetCollection&, const AssetCollection::Change& change) {
        seen.emplace_back(change.kind, change.index);
    });
    folder.insertObject(std::make_shared<Asset>("/photos/a.jpg"), 0);
    // Index 9 on a one-item list appends, and the change is reported at index 1, the position
    // actually used.
    folder.insertObject(std::make_shared<Asset>("/photos/b.jpg"), 9); // past the end appends
    folder.removeObjectFromAssetsAtIndex(0);
    // An index past the end removes nothing and must report nothing: seen holds a single Removal.
    folder.removeObjectFromAssetsAtIndex(5); // nothing there
    // Replacing the whole list is one Setting change reported with index 0, not one change per
    // item.
    folder.setAssets({});
    using Kind = AssetCollection::Change::Kind;
    EXPECT_EQ(seen, (std::vector<std::pair<Kind, size_t>> { { Kind::Insertion, 0 }, { Kind::Insertion, 1 }, { Kind::Removal, 0 }, { Kind::Setting, 0 } }));
    folder.removeAssetsObserver(token);
    // After removeAssetsObserver the callback is gone, so this insertion leaves seen at 4 entries.
    folder.insertObject(std::make_shared<Asset>("/photos/c.jpg"), 0);
    EXPECT_EQ(seen.size(), 4u);
}

TEST(AssetCollection, ScanAddsNewPhotosAndDropsVanishedOnesOnTheMainThread)
{
    Folder dir;
    dir.writePhoto("one.png", 4, 4);
    dir.writePhoto("two.PNG", 4, 4);
    // A non-photo file in the folder: the expected count of 2 shows it is skipped while the
    // upper-case "two.PNG" is taken.
    std::ofstream(dir.file("notes.txt")) << "not a photo";
    auto folder = std::make_shared<AssetCollection>(dir.path());
    std::vector<bool> onMain;
    folder->addAssetsObserver([&](AssetCollection&, const AssetCollection::Change&) {
        onMain.push_back(MainThread::isMainThread());
    });

    ScanLog log;
    folder->startRefresh();
    ASSERT_TRUE(log.waitForFinish(1));
    EXPECT_EQ(log.entries(), (std::vector<std::string> { "started", "finished 2" }));
    ASSERT_EQ(folder->assets().size(), 2u);
    // One change per added photo, each delivered on the main thread even though the scan ran
    // elsewhere.
    EXPECT_EQ(onMain, (std::vector<bool> { true, true }));

    std::filesystem::remove(dir.file("one.png"));
    dir.writePhoto("three.jpg.png", 4, 4);
    // The next startRefresh must come after the first scan has fully ended, or it would be ignored
    // while that scan still runs.
    ASSERT_TRUE(MainThread::pumpUntil([&] { return !folder->isRefreshing(); }, 5s));
    folder->startRefresh();
    ASSERT_TRUE(log.waitForFinish(2));
    // The count is the number of photos added, here only three.jpg.png; removing one.png does not
    // add to it.
    EXPECT_EQ(log.entries().back(), "finished 1");
    std::vector<std::string> names;
    for (const auto& asset : folder->assets())
        names.push_back(std::filesystem::path(asset->url()).filename().string());
    // The surviving asset keeps its place and the new one is appended after it.
    EXPECT_EQ(names, (std::vector<std::string> { "two.PNG", "three.jpg.png" }));
}

TEST(AssetCollection, MissingFolderScansToNothing)
{
    // A folder that does not exist is not an error: the scan still starts and finishes, reporting
    // 0.
    auto folder = std::make_shared<AssetCollection>("/nonexistent/montrelle-folder");
    ScanLog log;
    folder->startRefresh();
    ASSERT_TRUE(log.waitForFinish(1));
    EXPECT_EQ(log.entries(), (std::vector<std::string> { "started", "finished 0" }));
    EXPECT_TRUE(folder->assets().empty());
}

TEST(Asset, PreviewLoadsInTheBackgroundAndIsStoredOnTheMainThread)
{
    Folder dir;
    dir.writePhoto("big.png", 640, 320);
    auto asset = std::make_shared<Asset>(dir.file("big.png"));
    int told = 0;
    bool toldOnMain = false;
    asset->addPreviewImageObserver([&](Asset&) {
        ++told;
        toldOnMain = MainThread::isMainThread();
    });
    asset->requestPreviewImage();
    // A second request while a load is in progress is expected to start nothing: the observer
    // fires exactly once.
    asset->requestPreviewImage(); // one load at a time
    ASSERT_TRUE(MainThread::pumpUntil([&] { return !asset->previewImage().isNull(); }, 5s));
    // The 640 × 320 photo is scaled to kPreviewSize wide and half that high, keeping its 2 : 1
    // shape.
    EXPECT_EQ(asset->previewImage().size().width, Asset::kPreviewSize);
    EXPECT_EQ(asset->previewImage().size().height, Asset::kPreviewSize / 2);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(toldOnMain);
}

TEST(Asset, UnreadablePhotoLeavesNoPreview)
{
    Folder dir;
    std::ofstream(dir.file("broken.jpg")) << "not a jpeg";
    auto asset = std::make_shared<Asset>(dir.file("broken.jpg"));
    int told = 0;
    asset->addPreviewImageObserver([&](Asset&) { ++told; });
    asset->requestPreviewImage();
    // Waits on isLoadingPreview rather than on the image, because a failed load never sets one.
    ASSERT_TRUE(MainThread::pumpUntil([&] { return !asset->isLoadingPreview(); }, 5s));
    EXPECT_TRUE(asset->previewImage().isNull());
    EXPECT_EQ(told, 0);
}

}
}
