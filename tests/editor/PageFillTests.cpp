#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/NodeViewProperty.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageFile.h"
#include "layout/LayoutValue.h"
#include "platform/core/MainThread.h"
#include "platform/gui/Dialogs.h"
#include "support/HostilePhotoPaths.h"
#include "support/MainThreadFileReads.h"

namespace montrelle {
namespace {

// The editor driving the page canvas a document window holds, with photos
// of three different sizes on disk.
class PageFillTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        const Size sizes[] = { { 300, 200 }, { 200, 300 }, { 250, 250 } };
        for (size_t i = 0; i < std::size(sizes); ++i) {
            std::string path = (folder / ("photo" + std::to_string(i) + ".png")).string();
            Bitmap bitmap(static_cast<int>(sizes[i].width), static_cast<int>(sizes[i].height));
            ASSERT_FALSE(ImageFile::writePNG(bitmap, path).isError());
            photos.push_back(path);
            photoSizes.push_back(sizes[i]);
        }
    }

    AssetCollectionView& acv() { return canvas; }
    // Runs the main thread's queue until the page's pictures have arrived
    // and what they posted has run.
    bool picturesArrived()
    {
        bool arrived = MainThread::pumpUntil([&] { return !acv().isReadingPictures(); }, std::chrono::seconds(10));
        MainThread::pump();
        return arrived;
    }
    std::vector<std::string> shownPaths()
    {
        std::vector<std::string> paths;
        for (const auto& node : acv().nodes())
            paths.push_back(node->imageView()->image().path());
        return paths;
    }

    std::vector<std::string> photos;
    std::vector<Size> photoSizes;
};

TEST_F(PageFillTest, NewPageGivenThreePhotosShowsEachInItsOwnSlot)
{
    struct Case {
        int layout;
        BrowseViewController::PageModel model;
    };
    const Case cases[] = {
        { layoutvalue::kCircular, { 1200, 900, 1, 3, 3 } },
        { layoutvalue::kGrid, { 1200, 900, 1, 3, 9 } },
        { layoutvalue::kHeart, { 1200, 900, 1, 3, 3 } },
        { layoutvalue::kClassic, { 1200, 900, 1, 3, 3 } },
        { layoutvalue::kFreeStyle, { 1200, 900, 1, 3, 3 } },
        { layoutvalue::kFocus, { 1200, 900, 1, 3, 3 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        setLayout(c.layout);
        bvc.applyModelItem(c.model);
        AssetCollectionView& acv = canvas;
        ASSERT_EQ(acv.nodes().size(), 3u);
        document.changes.clear();

        bvc.setImagesarray(photos);
        test::MainThreadFileReads reads;
        bvc.fillAndRandom();
        EXPECT_TRUE(document.changes.empty()) << "the page changes once the photos are in";
        ASSERT_TRUE(picturesArrived());
        EXPECT_EQ(reads.paths(), std::vector<std::string> {}) << "read on the main thread";

        ASSERT_EQ(acv.nodes().size(), 3u) << "the fill puts photos into the slots, it adds none";
        EXPECT_EQ(acv.randomfillset(), (std::set<int> { 0, 1, 2 }));
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            SlideCarrierView& item = *acv.nodes()[k]->rootView();
            SlideImageView& photo = *item.imageView();
            EXPECT_EQ(photo.getImagepath(), photos[k]);
            ASSERT_FALSE(photo.image().isNull());
            EXPECT_EQ(photo.image().size(), photoSizes[k]);
            EXPECT_TRUE(item.getbackgroundLayer()->isHidden()) << "a filled slot drops its placeholder";
            EXPECT_GT(photo.frame().size.width, 0);
            EXPECT_GT(photo.frame().size.height, 0);
        }
        ASSERT_EQ(document.changes.size(), 1u);
        EXPECT_EQ(document.changes[0], EditorDocument::ChangeDone);
    }
}

// A pipe and a link to /dev/zero among the fill's photos: the window never
// waits for them, each says why it did not go in, as an unreadable photo
// does, and its slot stays empty while the others fill.
TEST_F(PageFillTest, APipeOrADeviceAmongThePhotosLeavesItsSlotEmptyAndTheWindowAnswering)
{
    test::HostilePhotoPaths hostile(folder.string());
    setLayout(layoutvalue::kGrid);
    bvc.applyModelItem({ 1200, 900, 2, 2, 4 });
    ASSERT_EQ(acv().nodes().size(), 4u);
    std::vector<std::string> statuses;
    bvc.onStatus = [&](const std::string& text) { statuses.push_back(text); };
    bvc.setImagesarray({ photos[0], hostile.pipe(), photos[1], hostile.zeros() });
    test::MainThreadFileReads reads;
    EXPECT_TRUE(hostile.endsPromptly([&] {
        bvc.fillAndRandom();
        EXPECT_TRUE(picturesArrived());
    }));
    EXPECT_EQ(reads.paths(), std::vector<std::string> {}) << "read on the main thread";
    // Four slots, four photos: each slot takes the photo of its index.
    EXPECT_EQ(shownPaths(), (std::vector<std::string> { photos[0], "", photos[1], "" }));
    for (size_t i : { size_t(1), size_t(3) }) {
        SlideCarrierView& item = *acv().nodes()[i]->rootView();
        EXPECT_FALSE(item.getbackgroundLayer()->isHidden()) << "an empty slot looks empty";
        EXPECT_EQ(item.imageView()->getImagepath(), "");
    }
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, hostile.sortedRefusals());
}

// What follows a fill reads nothing more on the main thread: the shuffle,
// a new layout laying the page out afresh, and a browsed folder's photos.
TEST_F(PageFillTest, ShuffleLayoutChangeAndBrowseFolderReadNoPhotoOnTheMainThread)
{
    setLayout(layoutvalue::kFreeStyle);
    bvc.applyModelItem({ 1200, 900, 1, 3, 3 });
    bvc.setImagesarray(photos);
    test::MainThreadFileReads reads;
    bvc.fillAndRandom();
    ASSERT_TRUE(picturesArrived());
    ASSERT_EQ(shownPaths(), photos);

    bvc.changeShuffle();
    bvc.chooseLayout(1); // "Grid"
    bvc.chooseLayout(0); // "Classic"
    ASSERT_TRUE(picturesArrived());
    EXPECT_EQ(shownPaths(), photos);

    std::filesystem::path browsed = folder / "browsed";
    std::filesystem::create_directories(browsed);
    for (const auto& photo : photos)
        std::filesystem::copy_file(photo, browsed / std::filesystem::path(photo).filename());
    bvc.browseFolder(browsed.string());
    ASSERT_TRUE(MainThread::pumpUntil([&] { return acv().isAddSubViewFinished() && !acv().isReadingPictures(); }, std::chrono::seconds(10)));
    MainThread::pump();
    std::vector<std::string> shown = shownPaths();
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> expected;
    for (const auto& photo : photos)
        expected.push_back((browsed / std::filesystem::path(photo).filename()).string());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(reads.paths(), std::vector<std::string> {}) << "read on the main thread";
}

// A browsed folder of 150 photos puts all 150 on the page, and says
// nothing of any left out.
TEST_F(PageFillTest, BrowsingAFolderOfAHundredAndFiftyPhotosShowsThemAll)
{
    setLayout(layoutvalue::kFreeStyle);
    bvc.applyModelItem({ 1600, 1200, 0, 0, 0 });
    std::vector<std::string> statuses;
    bvc.onStatus = [&](const std::string& text) { statuses.push_back(text); };
    std::filesystem::path browsed = folder / "many";
    std::filesystem::create_directories(browsed);
    for (int i = 0; i < 150; ++i)
        std::filesystem::copy_file(photos[size_t(i) % photos.size()], browsed / ("p" + std::to_string(1000 + i) + ".png"));
    bvc.browseFolder(browsed.string());
    ASSERT_TRUE(MainThread::pumpUntil([&] { return acv().isAddSubViewFinished() && !acv().isReadingPictures(); }, std::chrono::seconds(30)));
    MainThread::pump();
    EXPECT_EQ(acv().nodes().size(), 150u);
    EXPECT_EQ(bvc.assetCollection()->leftOut(), 0);
    EXPECT_TRUE(statuses.empty());
}

// A browsed folder with more photos than a Grid page has cells: the grid
// grows rows under its columns until every photo has a cell on the page,
// and the window says so.
TEST_F(PageFillTest, BrowsingMorePhotosThanAGridHoldsGrowsTheGridToHoldThemAll)
{
    struct Row {
        int rows;
        int columns;
        int photos;
        int rowsAfter;
        int columnsAfter;
    };
    const Row table[] = {
        // 4 × 5 and 25 photos: a fifth row of five.
        { 4, 5, 25, 5, 5 },
        { 2, 3, 6, 2, 3 },
        { 3, 3, 10, 4, 3 },
        // Past the tallest grid the columns grow too: 150 photos in one
        // column need 100 rows of two.
        { 1, 1, 150, 75, 2 },
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.photos);
        setLayout(layoutvalue::kGrid);
        bvc.applyModelItem({ 1000, 800, row.rows, row.columns, 0 });
        std::vector<std::string> statuses;
        bvc.onStatus = [&](const std::string& text) { statuses.push_back(text); };
        std::filesystem::path browsed = folder / ("grid" + std::to_string(row.photos));
        std::filesystem::create_directories(browsed);
        for (int i = 0; i < row.photos; ++i)
            std::filesystem::copy_file(photos[size_t(i) % photos.size()], browsed / ("p" + std::to_string(1000 + i) + ".png"));
        bvc.browseFolder(browsed.string());
        ASSERT_TRUE(MainThread::pumpUntil([&] { return acv().nodes().size() == size_t(row.photos) && acv().isAddSubViewFinished() && !acv().isReadingPictures(); }, std::chrono::seconds(30)));
        MainThread::pump();
        EXPECT_EQ(acv().nRow(), row.rowsAfter);
        EXPECT_EQ(acv().nCol(), row.columnsAfter);
        EXPECT_EQ(bvc.controls().rowTextField, row.rowsAfter);
        EXPECT_EQ(bvc.controls().colTextField, row.columnsAfter);
        // Every photo lies on the page, none over another.
        Rect page = acv().bounds();
        for (size_t i = 0; i < acv().nodes().size(); ++i) {
            Rect f = acv().nodes()[i]->rootView()->frame();
            EXPECT_TRUE(f.x() >= page.x() - 0.5 && f.y() >= page.y() - 0.5 && f.x() + f.width() <= page.width() + 0.5
                && f.y() + f.height() <= page.height() + 0.5)
                << "photo " << i << " at " << stringFromRect(f);
            for (size_t k = 0; k < i; ++k)
                EXPECT_NE(f.origin, acv().nodes()[k]->rootView()->frame().origin) << "photos " << k << " and " << i;
        }
        bool grew = row.rowsAfter != row.rows || row.columnsAfter != row.columns;
        EXPECT_EQ(statuses.size(), grew ? 1u : 0u);
    }
}

// A shuffle before the fill's photos have arrived lays the page out as it
// stands: the late photos go nowhere, the fill marks nothing, and the slots
// are free for the next fill, which fills them.
TEST_F(PageFillTest, AFillOvertakenByAShuffleLeavesItsSlotsFreeForTheNext)
{
    setLayout(layoutvalue::kGrid);
    bvc.applyModelItem({ 1200, 900, 1, 3, 3 });
    document.changes.clear();
    bvc.setImagesarray(photos);
    bvc.fillAndRandom();
    bvc.changeShuffle();
    ASSERT_TRUE(picturesArrived());
    EXPECT_EQ(shownPaths(), (std::vector<std::string> { "", "", "" }));
    EXPECT_TRUE(acv().randomfillset().empty());
    EXPECT_EQ(document.changes, std::vector<EditorDocument::ChangeType> { EditorDocument::ChangeDone }) << "the shuffle's own";

    bvc.fillAndRandom();
    ASSERT_TRUE(picturesArrived());
    EXPECT_EQ(shownPaths(), photos);
}

TEST_F(PageFillTest, RestoredItemsKeepTheirSavedFramesOnAPageThatHadCells)
{
    // A "Classic" page leaves its cells behind when it is emptied; the
    // saved items must not cut them again and move one another.
    setLayout(layoutvalue::kClassic);
    bvc.applyModelItem({ 1200, 900, 1, 3, 3 });
    ASSERT_FALSE(canvas.rectArray().empty());

    const Rect frames[] = { { 10, 20, 300, 200 }, { 320, 20, 200, 300 }, { 10, 240, 250, 250 } };
    std::vector<NodeViewProperty> records;
    for (size_t i = 0; i < std::size(frames); ++i) {
        NodeViewProperty record;
        record.setImgfile(photos[i]);
        record.setNvpRect(frames[i]);
        record.setNvpimgRect({ { 0, 0 }, frames[i].size });
        records.push_back(record);
    }
    bvc.applyModelItem1({ 1200, 900, 1, 3, 3 }, layoutvalue::kClassic);
    restoreRecords(records);

    AssetCollectionView& acv = canvas;
    ASSERT_EQ(acv.nodes().size(), 3u);
    for (size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(acv.nodes()[i]->rootView()->frame(), frames[i]);
        EXPECT_EQ(acv.nodes()[i]->imageView()->getImagepath(), photos[i]);
    }
    EXPECT_FALSE(acv.templateChooseMode());
}

// Twenty photos dropped on the sixth of sixteen empty slots: every slot
// takes one, on each layout, and the four left over are said.
TEST_F(PageFillTest, ADropLargerThanThePageFillsEverySlotAndSaysWhatWasLeftOver)
{
    auto dialogs = std::make_shared<ScriptedDialogs>();
    Dialogs::setShared(dialogs);
    std::vector<std::string> dropped;
    for (int i = 0; i < 20; ++i) {
        std::string path = (folder / ("drop" + std::to_string(i) + ".png")).string();
        ASSERT_FALSE(ImageFile::writePNG(Bitmap(40 + i, 30), path).isError());
        dropped.push_back(path);
    }
    const int layouts[] = { layoutvalue::kClassic, layoutvalue::kGrid, layoutvalue::kFocus, layoutvalue::kFreeStyle,
        layoutvalue::kCircular, layoutvalue::kHeart };
    for (int layout : layouts) {
        SCOPED_TRACE(layout);
        setLayout(layout);
        bvc.applyModelItem({ 1200, 900, 4, 4, 16 });
        ASSERT_TRUE(picturesArrived());
        AssetCollectionView& acv = canvas;
        ASSERT_EQ(acv.nodes().size(), 16u);
        size_t alerts = dialogs->alertsShown().size();
        EXPECT_TRUE(acv.dragImages({ dropped, acv.nodes()[5]->rootView().get() }));
        ASSERT_TRUE(picturesArrived());
        std::set<std::string> placed;
        for (const auto& node : acv.nodes())
            placed.insert(node->imageView()->getImagepath());
        EXPECT_EQ(placed.size(), 16u);
        EXPECT_FALSE(placed.contains(""));
        ASSERT_EQ(dialogs->alertsShown().size(), alerts + 1);
        EXPECT_EQ(dialogs->alertsShown().back().messageText, "4 of the 20 photos did not fit.");
    }
    Dialogs::setShared(nullptr);
}

// The first fill of the free layouts gives each item its photo's
// proportions: every item, tilted as the layout turns it, stays on the page.
TEST_F(PageFillTest, TheFirstFillOfAFreeLayoutKeepsEveryItemOnThePage)
{
    std::vector<std::string> many;
    for (int i = 0; i < 20; ++i) {
        std::string path = (folder / ("many" + std::to_string(i) + ".png")).string();
        ASSERT_FALSE(ImageFile::writePNG(i % 2 ? Bitmap(400, 100) : Bitmap(100, 400), path).isError());
        many.push_back(path);
    }
    struct Case {
        int layout;
        int slots;
    };
    // A thousand slots make the smallest items, which the scatter strews
    // nearest the page's edges.
    const Case cases[] = { { layoutvalue::kFreeStyle, 20 }, { layoutvalue::kCircular, 20 }, { layoutvalue::kHeart, 20 },
        { layoutvalue::kFreeStyle, 1000 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layout) + " with " + std::to_string(c.slots));
        setLayout(c.layout);
        bvc.applyModelItem({ 1600, 1200, 4, 5, c.slots });
        bvc.setImagesarray(many);
        bvc.fillAndRandom();
        ASSERT_TRUE(picturesArrived());
        Rect page = acv().bounds();
        ASSERT_EQ(acv().nodes().size(), size_t(c.slots));
        for (size_t i = 0; i < acv().nodes().size(); ++i) {
            SlideCarrierView& item = *acv().nodes()[i]->rootView();
            Rect box = item.transformToSuperview().apply(item.bounds());
            EXPECT_TRUE(box.minX() >= page.minX() - 0.5 && box.maxX() <= page.maxX() + 0.5 && box.minY() >= page.minY() - 0.5
                && box.maxY() <= page.maxY() + 0.5)
                << "item " << i << " " << stringFromRect(box) << " on " << stringFromRect(page);
        }
    }
}

}
}
