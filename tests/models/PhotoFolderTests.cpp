// The photo folder model over real temporary folders: the scan's limit and
// counts, rescans, and thumbnails.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/AssetCollection.h"
#include "models/ImageAsset.h"
#include "platform/core/MainThread.h"
#include "platform/core/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "ModelFolder.h"

namespace montrelle {
namespace {

using namespace std::chrono_literals;

// The finished notifications' counts, in order; they come on the scan thread.
class FinishedCounts {
public:
    // Only finished notifications are recorded; they arrive on the scan thread, so the vector is
    // guarded by the mutex.
    FinishedCounts()
    {
        m_token = NotificationCenter::defaultCenter().addObserver(AssetCollection::PhotoLoadFinishedNotification, nullptr,
            [this](const Notification& n) {
                std::lock_guard lock(m_mutex);
                m_counts.push_back(std::any_cast<int>(n.value));
            });
    }
    // The lambda captures this, so the observer must be removed before the object goes away.
    ~FinishedCounts() { NotificationCenter::defaultCenter().removeObserver(m_token); }
    std::vector<int> counts()
    {
        std::lock_guard lock(m_mutex);
        return m_counts;
    }
    // Scans and waits for its finished notification.
    int scan(AssetCollection& folder)
    {
        // The size before the scan lets the new notification be told apart from those of earlier
        // scans.
        size_t before = counts().size();
        folder.startRefresh();
        // Waits for both the notification and isRefreshing turning false, since the notification
        // comes from the scan thread and may arrive before the main thread has applied every
        // addition.
        EXPECT_TRUE(MainThread::pumpUntil([&] { return counts().size() > before && !folder.isRefreshing(); }, 20s));
        auto all = counts();
        // Gives -1 when no new notification came in time; no scan reports -1, so the caller's
        // comparison fails.
        return all.size() > before ? all.back() : -1;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_counts;
    NotificationCenter::Token m_token;
};

// Filenames in the collection's order, for comparing whole lists at once.
std::vector<std::string> names(const AssetCollection& folder)
{
    std::vector<std::string> found;
    for (const auto& asset : folder.assets())
        found.push_back(asset->filename());
    return found;
}

TEST(PhotoFolderScan, LimitCountsRescansAndDeletions)
{
    ModelFolder dir;
    // Zero-padded names make name order match number order, so "the first 100 names" are p000 to
    // p099.
    for (int i = 0; i < 150; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.jpg", i);
        dir.writeJPEG(name, 8, 6);
    }
    FinishedCounts finished;

    // Under the limit, the whole folder comes in and nothing is left out.
    auto whole = std::make_shared<AssetCollection>(dir.path());
    // Without setNTotal the default limit applies; another test shows it is 1000, above the 150
    // files.
    EXPECT_EQ(finished.scan(*whole), 150);
    EXPECT_EQ(whole->count(), 150);
    EXPECT_EQ(whole->leftOut(), 0);

    auto folder = std::make_shared<AssetCollection>(dir.path());
    // A limit of 100 with 150 files: the first 100 names come in and 150 - 100 = 50 are counted in
    // leftOut.
    folder->setNTotal(100);
    int changesOffMain = 0;
    int changes = 0;
    folder->addAssetsObserver([&](AssetCollection&, const AssetCollection::Change&) {
        ++changes;
        changesOffMain += MainThread::isMainThread() ? 0 : 1;
    });

    // The first 100 names are taken, and the rest counted as left out.
    EXPECT_EQ(finished.scan(*folder), 100);
    ASSERT_EQ(folder->count(), 100);
    EXPECT_EQ(folder->leftOut(), 50);
    EXPECT_EQ(folder->assets().front()->filename(), "p000.jpg");
    EXPECT_EQ(folder->assets().back()->filename(), "p099.jpg");
    // The scan creates ImageAsset objects, not plain Asset ones.
    EXPECT_NE(dynamic_cast<ImageAsset*>(folder->assets().front().get()), nullptr);
    // One change per added asset, and none is reported off the main thread.
    EXPECT_EQ(changes, 100);
    EXPECT_EQ(changesOffMain, 0);

    // Unchanged: nothing added, nothing removed.
    EXPECT_EQ(finished.scan(*folder), 0);
    EXPECT_EQ(folder->count(), 100);
    EXPECT_EQ(changes, 100);

    // A deleted file's asset goes; the name after the limit moves in.
    std::filesystem::remove(dir.file("p050.jpg"));
    // Removing p050 frees a place, so p100, the first name past the limit, comes in: 1 added, and
    // leftOut drops from 50 to 49.
    EXPECT_EQ(finished.scan(*folder), 1);
    auto after = names(*folder);
    EXPECT_EQ(after.size(), 100u);
    EXPECT_EQ(std::count(after.begin(), after.end(), "p050.jpg"), 0);
    EXPECT_EQ(after.back(), "p100.jpg");
    EXPECT_EQ(folder->leftOut(), 49);
    EXPECT_EQ(changesOffMain, 0);
}

// Extensions must match a listed spelling exactly: "jpg", "JPG" and "png" are taken, while "Jpg",
// "txt" and "mov" are not. A leading dot does not hide a file, and it sorts first because '.'
// comes before letters in byte order.
TEST(PhotoFolderScan, ExtensionsAreTakenOnlyInTheirListedCase)
{
    ModelFolder dir;
    for (const char* name : { "a.jpg", "b.JPG", "c.Jpg", "d.png", "e.txt", ".hidden.png", "f.mov" })
        dir.writeJPEG(name, 4, 4);
    auto folder = std::make_shared<AssetCollection>(dir.path());
    FinishedCounts finished;
    EXPECT_EQ(finished.scan(*folder), 4);
    EXPECT_EQ(names(*folder), (std::vector<std::string> { ".hidden.png", "a.jpg", "b.JPG", "d.png" }));
}

TEST(PhotoFolderScan, StartingDuringAScanStartsNoSecond)
{
    ModelFolder dir;
    for (int i = 0; i < 20; ++i)
        dir.writeJPEG("p" + std::to_string(i) + ".jpg", 4, 4);
    auto folder = std::make_shared<AssetCollection>(dir.path());
    FinishedCounts finished;
    // The scan waits for the main thread at its first addition, so it is
    // still running when asked again.
    folder->startRefresh();
    // This call comes while the first scan is still running; exactly one finished notification is
    // expected.
    folder->startRefresh();
    ASSERT_TRUE(MainThread::pumpUntil([&] { return !finished.counts().empty() && !folder->isRefreshing(); }, 20s));
    // Pumps 100 ms longer, so a second scan, had one started, would have time to report.
    MainThread::pumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(finished.counts(), (std::vector<int> { 20 }));
    EXPECT_EQ(folder->count(), 20);
}

TEST(PhotoFolderScan, AddAndRemoveAssets)
{
    AssetCollection folder("/photos");
    auto a = std::make_shared<Asset>("/photos/a.jpg");
    auto b = std::make_shared<Asset>("/photos/b.jpg");
    folder.addAsset(a);
    folder.addAsset(b);
    // removeAsset matches by object identity: an asset with an equal path but a different object
    // removes nothing.
    folder.removeAsset(std::make_shared<Asset>("/photos/a.jpg")); // equal path, other asset
    EXPECT_EQ(folder.count(), 2);
    folder.removeAsset(a);
    ASSERT_EQ(folder.count(), 1);
    EXPECT_EQ(folder.assets()[0], b);
    // Defaults of a fresh collection: a limit of 1000 and 80 preview pixels per side.
    EXPECT_EQ(folder.nTotal(), 1000);
    EXPECT_EQ(folder.previewImagePixelsPerSide(), 80);
}

TEST(ImageAssetTest, ThumbnailsFitIn160PixelsKeepingTheShape)
{
    ModelFolder dir;
    struct Case {
        const char* name;
        int width, height;
        int thumbWidth, thumbHeight;
    } cases[] = {
        { "wide.jpg", 4000, 3000, 160, 120 }, // 4000/25 × 3000/25
        { "tall.jpg", 300, 1000, 48, 160 }, // 300 × 0.16
        { "small.png", 100, 50, 100, 50 }, // never enlarged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.writeJPEG(c.name, c.width, c.height);
        auto asset = std::make_shared<ImageAsset>(dir.file(c.name));
        // The pixel size is read from the file before any preview is requested.
        EXPECT_EQ(asset->pixelsWide(), c.width);
        EXPECT_EQ(asset->pixelsHigh(), c.height);
        bool toldOnMain = false;
        asset->addPreviewImageObserver([&](Asset&) { toldOnMain = MainThread::isMainThread(); });
        asset->requestPreviewImage();
        ASSERT_TRUE(MainThread::pumpUntil([&] { return !asset->isLoadingPreview(); }, 20s));
        ASSERT_FALSE(asset->previewImage().isNull());
        // pixelSize is compared here, not size, which the other test uses with kPreviewSize.
        EXPECT_EQ(asset->previewImage().pixelSize().width, c.thumbWidth);
        EXPECT_EQ(asset->previewImage().pixelSize().height, c.thumbHeight);
        EXPECT_TRUE(toldOnMain);
    }
}

TEST(ImageAssetTest, FilesThatAreNoImages)
{
    ModelFolder dir;
    std::ofstream(dir.file("fake.jpg")) << "no jpeg here";
    std::ofstream(dir.file("notes.xyz")) << "text";
    auto fake = std::make_shared<ImageAsset>(dir.file("fake.jpg"));
    // Text under a .jpg name: creating the image source, reading metadata and loading a preview
    // all fail, and the width stays 0.
    EXPECT_FALSE(fake->createImageSource());
    EXPECT_FALSE(fake->loadMetadata());
    EXPECT_EQ(fake->pixelsWide(), 0);
    EXPECT_FALSE(fake->loadPreviewImage());
    // The type description follows the extension even though the content is not JPEG; an unknown
    // extension gives the unrecognised text.
    EXPECT_EQ(fake->localizedTypeDescription(), "JPEG image");
    // 12 is the byte length of "no jpeg here"; a file that does not exist reports 0.
    EXPECT_EQ(fake->fileSize(), 12u);
    EXPECT_EQ(ImageAsset(dir.file("notes.xyz")).localizedTypeDescription(), "(Unrecognized file type)");
    EXPECT_EQ(ImageAsset(dir.file("none")).fileSize(), 0u);
}

}
}
