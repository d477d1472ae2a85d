/*
 * Tests the canvas page, AssetCollectionView, through CanvasFixture. The fixture counts repaints
 * in displays and layout passes in layoutPasses, and decorationOf(i) gives item i's decoration
 * layer. The tests cover constructor defaults, page-state snapshots, and which appearance actions
 * re-place decorations and which repaint. Scan notifications from the default NotificationCenter
 * do their work only when MainThread::pump runs, so tests pump before checking. A picture-chooser
 * fixture swaps in scripted dialogs. A last test closes a page while its reads are in flight,
 * holding their posted work in a custom dispatcher.
 */
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/CanvasFixture.h"
#include "canvas/Resources.h"
#include "layout/LayoutValue.h"
#include "models/AssetCollection.h"
#include "platform/gui/Dialogs.h"
#include "platform/core/MainThread.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/ViewRenderer.h"
#include "support/HostilePhotoPaths.h"
#include "support/MainThreadFileReads.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {
namespace {

using namespace std::chrono_literals;

// An empty subclass gives these tests a name of their own on the shared fixture.
class CanvasState : public CanvasFixture { };

TEST_F(CanvasState, NewCanvasStartsWithThePageDefaults)
{
    // Built directly and never woken with awakeFromNib, so only the constructor's defaults are
    // checked.
    AssetCollectionView fresh({ 0, 0, 10, 10 }, layoutvalue::kFreeStyle);
    EXPECT_EQ(fresh.layoutValue(), layoutvalue::kFreeStyle);
    EXPECT_EQ(fresh.nRow(), 4);
    EXPECT_EQ(fresh.nCol(), 5);
    EXPECT_EQ(fresh.appearance().nPlace, 6);
    EXPECT_EQ(fresh.changeType(), 1);
    EXPECT_EQ(fresh.nTotalView(), 0);
    EXPECT_EQ(fresh.nnewdocument(), 0);
    EXPECT_TRUE(fresh.appearance().isLinear);
    EXPECT_TRUE(fresh.appearance().isHorizontal);
    EXPECT_TRUE(fresh.appearance().isShadow);
    EXPECT_TRUE(fresh.appearance().isBorder);
    for (bool flag : { fresh.appearance().isTransparence, fresh.appearance().isGradient, fresh.appearance().isBackGroundImage,
             fresh.templateChooseMode(), fresh.dividerDrag().isClassicBordhasChange, fresh.bSelected(), fresh.isAddSubViewFinished() })
        EXPECT_FALSE(flag);
    EXPECT_EQ(fresh.editingMarks(), EditingMarks {}) << "no divider marked, no item a drag's target";
    EXPECT_FLOAT_EQ(fresh.appearance().xoffset, 2);
    EXPECT_FLOAT_EQ(fresh.appearance().yoffset, -2);
    EXPECT_FLOAT_EQ(fresh.appearance().blur, 0);
    EXPECT_FLOAT_EQ(fresh.appearance().nOpacity, 0.5f);
    EXPECT_FLOAT_EQ(fresh.appearance().nbordwidth, 2);
    EXPECT_EQ(fresh.appearance().fangle, 0);
    // Rects are compared through stringFromRect, so a failure prints them readably.
    for (const Rect& r : { fresh.appearance().padrect, fresh.dividerDrag().cbrect, fresh.dividerDrag().ur, fresh.dividerDrag().dr, fresh.dividerDrag().lr, fresh.dividerDrag().rr })
        EXPECT_EQ(stringFromRect(r), stringFromRect(Rect()));
    for (float v : { fresh.dividerDrag().xDragLeftMax, fresh.dividerDrag().xDragRightMax, fresh.dividerDrag().yDragUpMax, fresh.dividerDrag().yDragDownMax,
             fresh.dividerDrag().nDragLeftW, fresh.dividerDrag().nDragRightW, fresh.dividerDrag().nDragUpH, fresh.dividerDrag().nDragDownH, fresh.dividerDrag().wDragValue,
             fresh.dividerDrag().hDragValue })
        EXPECT_EQ(v, 0);
    EXPECT_EQ(fresh.dividerDrag().nrIndex, 0);
    EXPECT_EQ(fresh.assetCount(), 0);
    EXPECT_EQ(fresh.addedCount(), 0);
    EXPECT_TRUE(fresh.nodes().empty());
    EXPECT_TRUE(fresh.nodesShadow().empty());
    EXPECT_TRUE(fresh.images().empty());
    EXPECT_TRUE(fresh.randomfillset().empty());
    for (auto* list : { &fresh.rectArray(), &fresh.cgpath(), &fresh.cgbigrect(), &fresh.divRects(),
             &fresh.gridRects(), &fresh.circularRects(), &fresh.heartRects(), &fresh.irrigularRects(),
             &fresh.scatterRects() })
        EXPECT_TRUE(list->empty());
    EXPECT_EQ(fresh.appearance().backgroundColor, Color::rgb(0.89, 0.89, 0.89, 0.9));
    EXPECT_EQ(fresh.appearance().gradientColorb, Color::rgb(0.6, 0.6, 0.6, 0.6));
    EXPECT_EQ(fresh.appearance().gradientColore, Color::rgb(1, 1, 1, 0.6));
    EXPECT_EQ(fresh.appearance().shadowcolor, Color::rgb(1, 1, 1, 1));
    EXPECT_TRUE(fresh.acceptsFirstResponder());
    // The root layer is the view's own layer, and the page starts with no image layer.
    EXPECT_EQ(fresh.rootLayer(), fresh.layer());
    EXPECT_EQ(fresh.imageLayer(), nullptr);
}

// The page's size in pixels is the canvas's own: undo puts it back with
// the rest of the page, and a new size alone is a change worth a step.
TEST_F(CanvasState, ThePixelSizeTravelsWithThePageState)
{
    EXPECT_EQ(canvas->acvOriginSize(), (Size { 0, 0 }));
    canvas->setAcvOriginSize({ 1600, 1200 });
    PageState before = canvas->pageState();
    EXPECT_EQ(before.page.pixelSize, (Size { 1600, 1200 }));
    canvas->setAcvOriginSize({ 800, 800 });
    // sameContent reports a difference when only the pixel size changed, so a resize alone counts
    // as a change.
    EXPECT_FALSE(before.sameContent(canvas->pageState()));
    canvas->restorePageState(before);
    EXPECT_EQ(canvas->acvOriginSize(), (Size { 1600, 1200 }));
}

// A page taken into a value that held another page, larger or smaller,
// with a text where it had a photo and a bare slot where it had a path, is
// the page taken afresh: nothing of the value's former page stays behind.
TEST_F(CanvasState, APageTakenIntoAnotherPagesValueIsThePageTakenAfresh)
{
    // This page holds a long path, a long text, three scatter rects and more items. That makes its
    // state differ in every size from the smaller page below.
    auto many = wokenCanvas({ 0, 0, 400, 300 }, kFreeStyle);
    SlideCarrierView& photo = addItemNode(*many, container.get(), { 10, 10, 100, 80 }, 12, false, { 8, 8 });
    photo.imageView()->setImagepath("/photos/a-path-longer-than-any-short-string-holds.jpg");
    photo.setTsarray("typed");
    addItemNode(*many, container.get(), { 50, 40, 90, 70 }, 0, false, {});
    SlideCarrierView& text = addItemNode(*many, container.get(), { 120, 30, 60, 40 }, -5, true, {});
    TextAttributes words;
    words.textstring = "a text long enough to be held apart from its string";
    words.fontname = "Courier";
    text.setTextAttributes(words);
    many->scatterRects() = { "{{1, 2}, {3, 4}}", "{{5, 6}, {7, 8}}", "{{9, 10}, {11, 12}}" };
    many->images() = { "/photos/one.jpg", "/photos/two.jpg" };
    many->appearance().nPlace = 9;

    auto few = wokenCanvas({ 0, 0, 300, 200 }, kFreeStyle);
    addItemNode(*few, container.get(), { 5, 5, 40, 40 }, 0, true, {});
    addItemNode(*few, container.get(), { 60, 5, 40, 40 }, 30, false, {});
    few->scatterRects() = { "{{0, 0}, {1, 1}}" };

    // Runs both ways, larger into smaller and smaller into larger. The copy must equal the source
    // exactly, leaving no element or string of the receiving page behind.
    for (auto [first, second] : { std::pair { many, few }, std::pair { few, many } }) {
        PageState value = first->pageState();
        second->pageState(value);
        EXPECT_EQ(value, second->pageState());
    }
}

// The page's layout is what its maker gives, whatever the user chose last.
TEST_F(CanvasState, ANewCanvasTakesTheLayoutItIsGivenNotTheUsersLast)
{
    // The user's last choice is set to grid, but the heart layout given to the constructor still
    // wins.
    setLayout(layoutvalue::kGrid);
    AssetCollectionView heart({ 0, 0, 10, 10 }, layoutvalue::kHeart);
    EXPECT_EQ(heart.layoutValue(), layoutvalue::kHeart);
}

TEST_F(CanvasState, DefaultBackgroundPictureIsTheShippedBlueprint)
{
    // The default path names a resource that must load as an image with a positive width.
    std::string path = canvas->appearance().strBackgroundImage;
    EXPECT_EQ(std::filesystem::path(path).filename(), "BlueprintBackground.png");
    auto image = Image::fromFile(path);
    ASSERT_TRUE(image) << path;
    EXPECT_GT(image.value().size().width, 0);
    EXPECT_EQ(path, resourcePath("BlueprintBackground", "png"));
}

TEST_F(CanvasState, AwakeFromNibClipsTheRootLayerAndFollowsTheViewSize)
{
    EXPECT_TRUE(canvas->rootLayer()->masksToBounds());
    EXPECT_EQ(canvas->rootLayer()->autoresizingMask(), Layer::WidthSizable | Layer::HeightSizable);
}

// Each appearance action stores its value and then either re-places the
// decoration layers or repaints, never both and never the wrong one.
struct ActionCase {
    const char* name;
    std::function<void(AssetCollectionView&)> action;
    std::function<bool(const AssetCollectionView&)> stored;
    bool decorates;
    // The decoration's width after the pass, for a 100-point item: the item
    // and a border band of nbordwidth (2 unless changed) on both sides,
    // none with the border off.
    double decoratedWidth = 0;
};

TEST_F(CanvasState, AppearanceActionsStoreThenDecorateOrRedraw)
{
    // The bordWidth width is computed from 4.1f widened to double, so it matches the float the
    // page stores.
    const std::vector<ActionCase> cases = {
        { "photoBorder", [](auto& c) { c.photoBorder(false); }, [](auto& c) { return !c.appearance().isBorder; }, true, 100 },
        { "photoShadowview", [](auto& c) { c.photoShadowview(false); }, [](auto& c) { return !c.appearance().isShadow; }, true, 104 },
        { "shadowOffsetXview", [](auto& c) { c.shadowOffsetXview(5.25); }, [](auto& c) { return c.appearance().xoffset == 5.25f; }, true, 104 },
        { "shadowOffsetYview", [](auto& c) { c.shadowOffsetYview(-7.5); }, [](auto& c) { return c.appearance().yoffset == -7.5f; }, true, 104 },
        { "bordWidth", [](auto& c) { c.bordWidth(4.1); }, [](auto& c) { return c.appearance().nbordwidth == 4.1f; }, true, 100 + 2 * double(4.1f) },
        { "shadowColorview", [](auto& c) { c.shadowColorview(Color::rgb(1, 0, 0)); }, [](auto& c) { return c.appearance().shadowcolor == Color::rgb(1, 0, 0); }, true, 104 },
        { "shadowOpacity", [](auto& c) { c.shadowOpacity(0.25); }, [](auto& c) { return c.appearance().nOpacity == 0.25f; }, true, 104 },
        { "shadowBlurview", [](auto& c) { c.shadowBlurview(6); }, [](auto& c) { return c.appearance().blur == 6; }, true, 104 },
        { "transparent", [](auto& c) { c.transparent(true); }, [](auto& c) { return c.appearance().isTransparence; }, false },
        { "pagebackgroundcolor", [](auto& c) { c.pagebackgroundcolor(Color::gray(0.2)); }, [](auto& c) { return c.appearance().backgroundColor == Color::gray(0.2); }, false },
        { "pagegradient", [](auto& c) { c.pagegradient(true); }, [](auto& c) { return c.appearance().isGradient; }, false },
        { "gradientColorb", [](auto& c) { c.gradientColorb(Color::rgb(0, 0, 1)); }, [](auto& c) { return c.appearance().gradientColorb == Color::rgb(0, 0, 1); }, false },
        { "gradientColore", [](auto& c) { c.gradientColore(Color::rgb(0, 1, 0)); }, [](auto& c) { return c.appearance().gradientColore == Color::rgb(0, 1, 0); }, false },
        { "changegradientangle", [](auto& c) { c.changegradientangle(135); }, [](auto& c) { return c.appearance().fangle == 135; }, false },
        { "gradientlinear", [](auto& c) { c.gradientlinear(false); }, [](auto& c) { return !c.appearance().isLinear; }, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets a fresh, woken page, so a decoration shown by one case cannot carry into
        // the next. The fixture's canvas is pointed at it so that addItem and decorationOf act on
        // this page.
        auto page = std::make_shared<AssetCollectionView>(Rect { 0, 0, 400, 300 }, layoutvalue::kFreeStyle);
        container->addSubview(page);
        page->awakeFromNib();
        canvas = page;
        addItem({ 10, 10, 100, 80 });
        // Zeroed after setup, so only the action's own repaint is counted.
        displays = 0;
        test.action(*page);
        EXPECT_TRUE(test.stored(*page));
        // A decoration pass is the only thing that ever shows a decoration
        // layer here (both settings were on before the action).
        EXPECT_EQ(!decorationOf(0).isHidden(), test.decorates);
        if (test.decorates) {
            EXPECT_EQ(decorationOf(0).bounds().size.width, test.decoratedWidth);
        }
        // Exactly one repaint when the action does not decorate, and none when it does.
        EXPECT_EQ(displays, test.decorates ? 0 : 1);
        // Detached so that the container holds only the next case's page.
        page->removeFromSuperview();
    }
}

TEST_F(CanvasState, PropertySettersOnlyStore)
{
    addItem({ 10, 10, 100, 80 });
    displays = 0;
    // Writing through the appearance reference only stores: no repaint, no layout pass, and the
    // decoration stays hidden.
    canvas->appearance().nPlace = 12;
    canvas->appearance().isBorder = false;
    canvas->appearance().nbordwidth = 9;
    canvas->appearance().backgroundColor = Color::rgb(1, 0, 0);
    canvas->appearance().padrect = { 1, 2, 3, 4 };
    EXPECT_EQ(displays, 0);
    EXPECT_EQ(layoutPasses, 0);
    EXPECT_TRUE(decorationOf(0).isHidden());
    EXPECT_EQ(canvas->appearance().nPlace, 12);
}

TEST_F(CanvasState, ShadowColourActionWithTheHeldColourDoesNothingButPageColourStillRedraws)
{
    addItem({ 10, 10, 100, 80 });
    // Setting the shadow colour it already holds skips the decoration pass. Setting the page
    // colour it already holds still repaints once.
    canvas->shadowColorview(canvas->appearance().shadowcolor);
    EXPECT_TRUE(decorationOf(0).isHidden()) << "no decoration pass for the colour already held";

    displays = 0;
    canvas->pagebackgroundcolor(canvas->appearance().backgroundColor);
    EXPECT_EQ(displays, 1);
}

TEST_F(CanvasState, BackgroundKindFollowsTheRadioRow)
{
    struct Case {
        int row;
        bool gradient;
        bool picture;
    };
    // Row 0 picks a gradient and row 1 a plain colour. Row 2 and any other row, such as 7 or -1,
    // pick the picture.
    for (Case c : { Case { 0, true, false }, Case { 1, false, false }, Case { 2, false, true },
             Case { 7, false, true }, Case { -1, false, true } }) {
        SCOPED_TRACE(c.row);
        // Transparency is set before each row to show that the radio choice leaves it untouched.
        canvas->appearance().isTransparence = true;
        displays = 0;
        canvas->matrixselected(c.row);
        EXPECT_EQ(canvas->appearance().isGradient, c.gradient);
        EXPECT_EQ(canvas->appearance().isBackGroundImage, c.picture);
        EXPECT_TRUE(canvas->appearance().isTransparence) << "the transparency flag is not the radio group's";
        EXPECT_EQ(displays, 1);
    }
}

TEST_F(CanvasState, UpDateLayoutStoresMarginsLaysOutAndRedraws)
{
    // Starting from changeType 0 shows that upDateLayout sets it to 2 itself, along with one
    // layout pass and one repaint.
    canvas->setChangeType(0);
    canvas->upDateLayout({ 10, 20, 30, 40 });
    Rect margins = canvas->appearance().padrect;
    EXPECT_EQ(margins.origin.x, 10); // top
    EXPECT_EQ(margins.origin.y, 20); // right
    EXPECT_EQ(margins.size.width, 30); // left
    EXPECT_EQ(margins.size.height, 40); // bottom
    EXPECT_EQ(canvas->changeType(), 2);
    EXPECT_EQ(layoutPasses, 1);
    EXPECT_EQ(displays, 1);
}

// A finished scan completes the load only when every announced file has
// its node; only then does the decoration pass follow the layout pass.
TEST_F(CanvasState, FinishedScanCompletesTheLoadOnlyWhenTheCountsMatch)
{
    // added is the page's count of added nodes going in, and announced is the count the finished
    // scan reports. assetCount and addedCount are the values expected afterwards. When the counts
    // match, the page is finished and resets them to -1 and 0. Otherwise it keeps the announced
    // count and its added count, as with 4 of 5.
    struct Case {
        const char* name;
        int added;
        int announced;
        bool finished;
        int assetCount;
        int addedCount;
    };
    const Case cases[] = {
        { "nothing new, nothing added", 0, 0, true, -1, 0 },
        { "five announced, four added", 4, 5, false, 5, 4 },
        { "three announced, three added", 3, 3, true, -1, 0 },
        { "a node removed meanwhile", 2, 1, false, 1, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = std::make_shared<AssetCollectionView>(Rect { 0, 0, 400, 300 }, layoutvalue::kFreeStyle);
        container->addSubview(page);
        canvas = page;
        int passes = 0;
        // Replaces the page's layout pass with a counter, so the test sees how many passes ran
        // without a real layout.
        page->setLayoutPass([&](AssetCollectionView&) { ++passes; });
        addItem({ 10, 10, 100, 80 });
        page->setAddedCount(c.added);
        // Called directly with a notification record of name, sender and count. Its work is queued
        // and runs only at the pump below.
        page->loadFinish({ AssetCollection::PhotoLoadFinishedNotification, nullptr, c.announced });
        MainThread::pump();
        EXPECT_EQ(page->isAddSubViewFinished(), c.finished);
        EXPECT_EQ(page->assetCount(), c.assetCount);
        EXPECT_EQ(page->addedCount(), c.addedCount);
        // A scan that brought nothing leaves the page where it was.
        EXPECT_EQ(passes, c.announced > 0 ? 1 : 0);
        // The decoration is shown only when the load completed, because the decoration pass runs
        // only then.
        EXPECT_EQ(decorationOf(0).isHidden(), !c.finished);
        page->removeFromSuperview();
    }
}

// Two windows, each with a folder of its own: one window's scan must not
// lay out the other's page.
TEST_F(CanvasState, OnlyThePagesOwnFolderScanReachesIt)
{
    // The paths do not exist; the collections serve only as notification senders. The page follows
    // only mine, set below.
    auto mine = std::make_shared<AssetCollection>(std::string("/nonexistent/mine"));
    auto theirs = std::make_shared<AssetCollection>(std::string("/nonexistent/theirs"));
    canvas->setAssetCollection(mine);
    int passes = 0;
    canvas->setLayoutPass([&](AssetCollectionView&) { ++passes; });
    // Set first, so that a started scan clearing the flag is visible and one from the other folder
    // is seen to leave it.
    canvas->setIsAddSubViewFinished(true);
    auto& center = NotificationCenter::defaultCenter();
    center.post(AssetCollection::PhotoLoadStartedNotification, theirs.get());
    center.post(AssetCollection::PhotoLoadFinishedNotification, theirs.get(), 3);
    MainThread::pump();
    EXPECT_EQ(passes, 0);
    EXPECT_TRUE(canvas->isAddSubViewFinished());
    center.post(AssetCollection::PhotoLoadStartedNotification, mine.get());
    MainThread::pump();
    EXPECT_FALSE(canvas->isAddSubViewFinished());
    center.post(AssetCollection::PhotoLoadFinishedNotification, mine.get(), 3);
    MainThread::pump();
    EXPECT_EQ(passes, 1);
    // Detaches the page from mine before the test's collections are released.
    canvas->setAssetCollection(nullptr);
}

TEST_F(CanvasState, StartedScanMarksTheLoadIncomplete)
{
    canvas->setIsAddSubViewFinished(true);
    // The started-scan work runs only when pumped, as the message on the next check says.
    canvas->startLoad({ AssetCollection::PhotoLoadStartedNotification, nullptr, {} });
    EXPECT_TRUE(canvas->isAddSubViewFinished()) << "the work waits for the main thread";
    MainThread::pump();
    EXPECT_FALSE(canvas->isAddSubViewFinished());
}

TEST_F(CanvasState, ScanNotificationsFromAWorkerRunOnTheMainThreadInPostingOrder)
{
    std::vector<int> seen;
    std::vector<bool> onMain;
    // Because added never matches, each finished scan leaves assetCount at its announced count,
    // and the layout pass records that count.
    canvas->setAddedCount(1000); // never matches, so each count stays as announced
    canvas->setLayoutPass([&](AssetCollectionView& page) {
        seen.push_back(page.assetCount());
        onMain.push_back(MainThread::isMainThread());
    });
    constexpr int kScans = 50;
    // Posts 50 start and finish pairs from another thread, with counts 1 to 50. They must reach
    // the page on the main thread in posting order.
    std::thread worker([] {
        auto& center = NotificationCenter::defaultCenter();
        for (int i = 1; i <= kScans; ++i) {
            center.post(AssetCollection::PhotoLoadStartedNotification);
            center.post(AssetCollection::PhotoLoadFinishedNotification, nullptr, i);
        }
    });
    worker.join();
    // Pumps until all 50 passes have run, giving up after five seconds so a lost notification
    // fails the test instead of hanging it.
    ASSERT_TRUE(MainThread::pumpUntil([&] { return seen.size() == kScans; }, 5s));
    for (int i = 0; i < kScans; ++i) {
        EXPECT_EQ(seen[size_t(i)], i + 1);
        EXPECT_TRUE(onMain[size_t(i)]);
    }
}

TEST_F(CanvasState, WorkQueuedByTheScanIsDroppedOnceTheCanvasIsGone)
{
    auto passes = std::make_shared<int>(0);
    auto page = std::make_shared<AssetCollectionView>(Rect { 0, 0, 10, 10 }, layoutvalue::kFreeStyle);
    // The pass captures a shared counter rather than the page, so the count can still be read
    // after the page is destroyed.
    page->setLayoutPass([passes](AssetCollectionView&) { ++*passes; });
    std::thread worker([] {
        NotificationCenter::defaultCenter().post(AssetCollection::PhotoLoadStartedNotification);
        NotificationCenter::defaultCenter().post(AssetCollection::PhotoLoadFinishedNotification, nullptr, 0);
    });
    worker.join();
    // The page is destroyed while the scan's work is still queued; running that work afterwards
    // must do nothing.
    page.reset();
    MainThread::pump();
    EXPECT_EQ(*passes, 0);
    // A canvas gone stops following the scan at all.
    NotificationCenter::defaultCenter().post(AssetCollection::PhotoLoadFinishedNotification, nullptr, 0);
    MainThread::pump();
    EXPECT_EQ(*passes, 0);
}

// Installs scripted dialogs as the shared Dialogs for each test's lifetime. The destructor removes
// them so later tests do not get them.
class PictureChooser : public CanvasFixture {
protected:
    PictureChooser() { Dialogs::setShared(dialogs); }
    ~PictureChooser() override { Dialogs::setShared(nullptr); }

    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
};

TEST_F(PictureChooser, OffersImageFilesSeveralAtOnce)
{
    canvas->backgroundimage();
    ASSERT_EQ(dialogs->openPanelRequests().size(), 1u);
    const OpenPanelOptions& options = dialogs->openPanelRequests()[0];
    EXPECT_TRUE(options.canChooseFiles);
    EXPECT_TRUE(options.allowsMultipleSelection);
    EXPECT_TRUE(options.directory.empty());
    // The list is exact, including the upper-case spellings, which are given as separate entries.
    EXPECT_EQ(options.allowedFileTypes, (std::vector<std::string> { "png", "jpeg", "jpg", "tiff", "TIFF", "PNG", "JPG" }));
}

TEST_F(PictureChooser, ChoosingSeveralPicturesKeepsTheLastAndShowsIt)
{
    // OK with three files: the page keeps the last one and turns the picture on.
    dialogs->scriptOpenPanel({ Dialogs::OK, { "/pics/a.png", "/pics/b.jpg", "/pics/c.tiff" } });
    displays = 0;
    canvas->backgroundimage();
    EXPECT_EQ(canvas->appearance().strBackgroundImage, "/pics/c.tiff");
    EXPECT_TRUE(canvas->appearance().isBackGroundImage);
    EXPECT_EQ(displays, 1);
}

TEST_F(PictureChooser, APipeOrADeviceChosenAsThePictureIsRefusedAtOnceAndThePageStaysPlain)
{
    TemporaryFolder photos;
    // Supplies the paths that the test names as pipes and devices. Each one is chosen in turn and
    // then painted.
    HostilePhotoPaths hostile(photos.path());
    for (const auto& path : hostile.all()) {
        SCOPED_TRACE(path);
        dialogs->scriptOpenPanel({ Dialogs::OK, { path } });
        canvas->backgroundimage();
        ASSERT_TRUE(canvas->appearance().isBackGroundImage);
        std::vector<std::string> warnings;
        // Installed after the picture is chosen, so only warnings from the paint and its read are
        // collected. It is cleared before the checks below.
        setLogSink([&](LogLevel level, std::string_view text) {
            if (level >= LogLevel::Warning)
                warnings.emplace_back(text);
        });
        MainThreadFileReads reads;
        // The paint must return promptly, must not read the file on the main thread, and must log
        // exactly one warning with this exact text. It must leave no visible picture.
        EXPECT_TRUE(hostile.endsPromptly([&] {
            BitmapContext context(400, 300);
            // As the window paints.
            context.setImageArrival([] { });
            ViewRenderer::drawView(*canvas, context);
        }));
        EXPECT_TRUE(picturesArrived(*canvas));
        setLogSink({});
        EXPECT_EQ(reads.paths(), std::vector<std::string> {}) << "read in a paint";
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "background picture " + path + ": The file " + path + " cannot be opened: it is not a regular file");
        // Accepts no image layer, a hidden one, or one with empty contents.
        EXPECT_TRUE(!canvas->imageLayer() || canvas->imageLayer()->isHidden() || canvas->imageLayer()->contents().isNull());
    }
}

TEST_F(PictureChooser, CancellingChangesNothing)
{
    std::string before = canvas->appearance().strBackgroundImage;
    // A cancelled panel leaves the path and the picture flag as they were, with no repaint.
    dialogs->scriptOpenPanel({ Dialogs::Cancel, {} });
    displays = 0;
    canvas->backgroundimage();
    EXPECT_EQ(canvas->appearance().strBackgroundImage, before);
    EXPECT_FALSE(canvas->appearance().isBackGroundImage) << "the default picture must not turn on by itself";
    EXPECT_EQ(displays, 0);
}

TEST_F(PictureChooser, SetimagestrStoresWithoutRedrawing)
{
    displays = 0;
    // setimagestr only stores the path: the picture flag stays off and nothing repaints.
    canvas->setimagestr("/pics/x.png");
    EXPECT_EQ(canvas->appearance().strBackgroundImage, "/pics/x.png");
    EXPECT_FALSE(canvas->appearance().isBackGroundImage);
    EXPECT_EQ(displays, 0);
}

TEST_F(CanvasState, NewFolderModelEmptiesTheCanvasAndIsFollowed)
{
    addItem({ 10, 10, 100, 80 });
    canvas->setNTotalView(3);
    canvas->randomfillset() = { 0, 1 };
    canvas->rectArray() = { "{{0, 0}, {1, 1}}" };
    std::vector<std::pair<int, size_t>> changes;
    // Records each change the followed model reports, as a kind and an index, in the order they
    // happen.
    canvas->onAssetsChange = [&](AssetCollection&, int kind, size_t index) { changes.emplace_back(kind, index); };

    auto folder = std::make_shared<AssetCollection>("/photos");
    // A new model empties the nodes, subviews, sublayers and nTotalView. The filled-slot set and
    // rectArray are kept.
    canvas->setAssetCollection(folder);
    EXPECT_TRUE(canvas->nodes().empty());
    EXPECT_TRUE(canvas->nodesShadow().empty());
    EXPECT_TRUE(canvas->subviews().empty());
    EXPECT_TRUE(canvas->rootLayer()->sublayers().empty());
    EXPECT_EQ(canvas->nTotalView(), 0);
    EXPECT_EQ(canvas->randomfillset().size(), 2u) << "emptying keeps the filled-slot set";
    EXPECT_EQ(canvas->rectArray().size(), 1u);

    folder->insertObject(std::make_shared<Asset>("/photos/a.jpg"), 0);
    folder->removeObjectFromAssetsAtIndex(0);
    // One insert and one remove arrive, in that order, both at index 0.
    EXPECT_EQ(changes, (std::vector<std::pair<int, size_t>> { { 2, 0 }, { 3, 0 } }));

    // Setting the same model again does not empty the page.
    addItem({ 10, 10, 100, 80 });
    canvas->setAssetCollection(folder);
    EXPECT_EQ(canvas->nodes().size(), 1u);

    // A replaced model is no longer followed.
    canvas->setAssetCollection(nullptr);
    EXPECT_TRUE(canvas->nodes().empty());
    folder->insertObject(std::make_shared<Asset>("/photos/b.jpg"), 0);
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(CanvasState, MouseEventsGoOnToTheContainer)
{
    Event event = Event::mouse(Event::Type::LeftMouseDown, { 5, 5 });
    canvas->mouseDown(event);
    canvas->mouseUp(event.withType(Event::Type::LeftMouseUp));
    canvas->mouseDragged(event.withType(Event::Type::LeftMouseDragged));
    canvas->mouseMoved(event.withType(Event::Type::MouseMoved));
    // The container records each forwarded event, so the list shows all four arrived in order.
    EXPECT_EQ(container->calls, (std::vector<std::string> { "mouseDown", "mouseUp", "mouseDragged", "mouseMoved" }));
}

// A window closed while its page's photos, a drop, a fill, a browsed
// folder's photo and its background are still being read: the reads end
// after the page is gone, and what they hand the main thread finds nothing
// to fill and does nothing.
TEST(PageClosedEarly, PicturesArrivingAfterThePageIsGoneDoNothing)
{
    // Runs without the fixture, so this thread is marked as the main one for the page's
    // main-thread work.
    MainThread::markCurrentThreadAsMain();
    TemporaryFolder photos;
    std::string red = photos.file("red.png");
    ASSERT_TRUE(ImageFile::writePNG(solidImage(40, 30, Color::rgb(1, 0, 0)).bitmap(), red));
    // What the reads post is held here until the page is gone; shared, so
    // that a post still on its way when the test ends finds it alive.
    struct Posted {
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<MainThread::Task> tasks;
    };
    auto posted = std::make_shared<Posted>();
    // Work posted by the reads is held in the shared Posted rather than run. The notify wakes the
    // wait below as each task lands.
    MainThread::setDispatcher([posted](MainThread::Task task) {
        std::lock_guard held(posted->lock);
        posted->tasks.push_back(std::move(task));
        posted->arrived.notify_all();
    });
    {
        auto page = std::make_shared<AssetCollectionView>(Rect { 0, 0, 400, 300 }, layoutvalue::kFreeStyle);
        page->awakeFromNib();
        auto folder = std::make_shared<AssetCollection>(photos.path());
        page->setAssetCollection(folder);
        auto photo = std::make_shared<Asset>(red);
        // Its thumbnail in hand, so that only the picture is read.
        photo->setPreviewImage(solidImage(4, 3, Color::rgb(1, 0, 0)));
        folder->insertObject(photo, 0);
        // Returns the node for the empty slot it inserts, whose picture is then read in the
        // background.
        AssetCollectionViewNode* restored = page->insertEmptyNodeToAssetAtIndex(0);
        restored->imageView()->setImagepath(red);
        page->fillPhotoInBackground(*restored);
        AssetCollectionViewNode* target = page->insertEmptyNodeToAssetAtIndex(1);
        EXPECT_TRUE(page->dragImages({ { red }, target->rootView().get() }));
        page->insertEmptyNodeToAssetAtIndex(3);
        page->setImages({ red });
        page->setNodeImage(3);
        bool filled = false;
        page->afterFill([&filled] { filled = true; });
        page->setimagestr(red);
        page->appearance().isBackGroundImage = true;
        BitmapContext screen(400, 300);
        screen.setImageArrival([] { });
        ViewRenderer::drawView(*page, screen);
        // A use count of 1 shows the reads in flight hold no strong reference. The page dies at
        // the closing brace while they still run.
        EXPECT_EQ(page.use_count(), 1) << "nothing on its way holds the page";
        EXPECT_FALSE(filled);
    }
    std::deque<MainThread::Task> tasks;
    {
        std::unique_lock held(posted->lock);
        // Waits up to ten seconds for all five reads to post their work; the message reports how
        // many arrived.
        EXPECT_TRUE(posted->arrived.wait_for(held, 10s, [&] { return posted->tasks.size() >= 5; }))
            << posted->tasks.size() << " of the 5 reads ended";
        // Swapped out under the lock, so running the tasks below does not hold the lock the
        // dispatcher takes.
        tasks.swap(posted->tasks);
    }
    // Clears the holding dispatcher before the tasks run, so anything they post no longer lands in
    // posted.
    MainThread::setDispatcher({});
    for (auto& task : tasks)
        task();
    // What those start (a drop's check of its picture) ends before the
    // test does: a read still in Qt while the process tears Qt down
    // crashes it.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls every 10 ms for up to ten seconds until no background decode remains.
    while (Image::backgroundDecodesUnderWay() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Image::backgroundDecodesUnderWay(), 0u);
}

}
}
