// How a collage starts: a new document at the template chooser alone, a
// reopened one straight on its page, the chooser again from Change Style,
// and the browsed folder looked at again whenever the window becomes key.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "AppFixture.h"
#include "support/RenderCheck.h"
#include "app/PageCanvasFactory.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/ProjectFile.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editor/PageDefaults.h"
#include "layout/LayoutValue.h"
#include "models/AssetCollection.h"
#include "platform/core/MainThread.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/DraggingInfo.h"
#include "support/MainThreadFileReads.h"
#include "window/TemplateImageBrowserController.h"
#include "support/PixelCompare.h"

namespace montrelle {

using test::differingPixels;
namespace {

bool settle(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return MainThread::pumpUntil([&] {
        QApplication::processEvents();
        return condition();
    },
        limit);
}

class NewCollageTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        MainThread::markCurrentThreadAsMain();
        controller = std::make_unique<DocumentController>(makePageCanvas);
        controller->onTerminate = [this] { ++terminations; };
    }

    // A project of an empty 1200 x 900 page in the layout, saved in the
    // test's folder.
    std::filesystem::path savedPage(const std::string& name, int layout, int rows, int cols, int total, Rect window = {})
    {
        CreatingCardProperty saved;
        saved.setNvpRect(window);
        saved.setPagesize({ 1200, 900 });
        saved.setNtype(layout);
        saved.setNrow(rows);
        saved.setNcol(cols);
        saved.setNtotal(total);
        auto bytes = ProjectFile::writeRecords({}, saved);
        EXPECT_FALSE(bytes.isError());
        std::filesystem::path path = folder / name;
        writeFile(path, bytes ? *bytes : std::vector<uint8_t> {});
        return path;
    }
};

TEST_F(NewCollageTest, ANewDocumentShowsTheChooserAloneUntilAPictureIsChosen)
{
    MyDocument& document = controller->newDocument();
    MainWindowController& window = *document.windowController();
    TemplateWindow& sheet = *window.gettwin();
    EXPECT_TRUE(sheet.isShown());
    EXPECT_FALSE(sheet.isCancelShown()) << "a new collage needs a page";
    EXPECT_FALSE(window.window()->isVisible()) << "the chooser comes first, alone";
    EXPECT_FALSE(window.getbvc()->hasPage());

    // Double-clicking "Heart": layout 2 with the sheet's defaults.
    sheet.chooser().imageBrowserCellWasDoubleClickedAtIndex(5);
    EXPECT_FALSE(sheet.isShown());
    EXPECT_TRUE(window.window()->isVisible());
    AssetCollectionView& page = *window.getbvc()->acv();
    EXPECT_EQ(page.layoutValue(), layoutvalue::kHeart);
    EXPECT_EQ(page.nodes().size(), 20u);
    EXPECT_EQ(window.getbvc()->getPagesize(), (Size { 1600, 1200 }));
    EXPECT_FALSE(document.isDocumentEdited());

    // Change Style brings the sheet back over the window, now with Cancel,
    // and cancelling leaves the page alone.
    QAction* changeStyle = nullptr;
    for (QAction* action : window.window()->findChildren<QAction*>())
        if (action->text() == QStringLiteral("Change St&yle…"))
            changeStyle = action;
    ASSERT_NE(changeStyle, nullptr);
    changeStyle->trigger();
    EXPECT_TRUE(sheet.isShown());
    EXPECT_TRUE(sheet.isCancelShown());
    sheet.ibcancel()->click();
    EXPECT_FALSE(sheet.isShown());
    EXPECT_EQ(page.layoutValue(), layoutvalue::kHeart);

    // OK there re-lays the page in the picture chosen.
    changeStyle->trigger();
    sheet.chooser().selectIndex(1);
    sheet.choose();
    EXPECT_EQ(page.layoutValue(), layoutvalue::kGrid);
    EXPECT_EQ(page.nodes().size(), 20u) << "4 rows of 5";
}

// Change Style opens on the page as it is: its layout's picture, its size
// and its number of photos. Cancel or Escape after choosing another picture
// leaves the page, and the layout new pages start from, as they were.
TEST_F(NewCollageTest, ChangeStyleOpensOnThePageAsItIsAndCancellingLeavesItSo)
{
    MyDocument& document = controller->newDocument();
    MainWindowController& window = *document.windowController();
    TemplateWindow& sheet = *window.gettwin();
    sheet.chooser().selectIndex(0); // Classic
    sheet.tfWidth()->setText("1200");
    sheet.tfHeight()->setText("900");
    sheet.tfTotal()->setText("7");
    sheet.choose();
    AssetCollectionView& page = *window.getbvc()->acv();
    ASSERT_EQ(page.layoutValue(), layoutvalue::kClassic);
    ASSERT_EQ(page.nodes().size(), 7u);
    // The sheet's fields move on; the page must not follow them.
    sheet.tfTotal()->setText("3");

    for (bool byEscape : { false, true }) {
        SCOPED_TRACE(byEscape ? "Escape" : "Cancel");
        window.newStytle();
        ASSERT_TRUE(sheet.isShown());
        EXPECT_EQ(sheet.tfWidth()->text(), "1200");
        EXPECT_EQ(sheet.tfHeight()->text(), "900");
        EXPECT_EQ(sheet.tfTotal()->text(), "7");
        ASSERT_GE(sheet.chooser().selectedIndex(), 0);
        EXPECT_EQ(sheet.chooser().imageBrowserItemAtIndex(sheet.chooser().selectedIndex()).imageTitle(), "Classic");
        EXPECT_EQ(pagedefaults::layout(), layoutvalue::kClassic);

        sheet.chooser().selectIndex(5); // Heart
        sheet.tfTotal()->setText("12");
        EXPECT_EQ(pagedefaults::layout(), layoutvalue::kHeart);
        if (byEscape)
            sheet.window()->reject();
        else
            sheet.ibcancel()->click();
        EXPECT_FALSE(sheet.isShown());
        EXPECT_EQ(page.layoutValue(), layoutvalue::kClassic);
        EXPECT_EQ(page.nodes().size(), 7u);
        EXPECT_EQ(window.getbvc()->getPagesize(), (Size { 1200, 900 }));
        EXPECT_EQ(pagedefaults::layout(), layoutvalue::kClassic);
    }
    // OK with nothing changed gives the same kind of page back.
    window.newStytle();
    sheet.choose();
    EXPECT_EQ(page.layoutValue(), layoutvalue::kClassic);
    EXPECT_EQ(page.nodes().size(), 7u);
    EXPECT_EQ(window.getbvc()->getPagesize(), (Size { 1200, 900 }));
}

// The first chooser is not a trap: Ctrl+O there opens a project, which
// takes the place of the collage not yet begun, and Ctrl+Q quits.
TEST_F(NewCollageTest, TheFirstChooserOpensAProjectInsteadOrQuits)
{
    std::filesystem::path path = savedPage("trip.montrelle", layoutvalue::kGrid, 2, 2, 4);

    auto shortcutOf = [](TemplateWindow& sheet, QKeySequence keys) -> QAction* {
        for (QAction* action : sheet.window()->actions())
            if (action->shortcut() == keys)
                return action;
        return nullptr;
    };
    MyDocument& fresh = controller->newDocument();
    TemplateWindow& sheet = *fresh.windowController()->gettwin();
    ASSERT_TRUE(sheet.isShown());
    QAction* open = shortcutOf(sheet, QKeySequence(QKeySequence::Open));
    ASSERT_NE(open, nullptr) << "Ctrl+O on the first chooser";
    dialogs.answerOpen({ path.string() });
    open->trigger();
    EXPECT_FALSE(sheet.isShown());
    ASSERT_TRUE(settle([&] { return controller->documents().size() == 1; }));
    MyDocument& project = *controller->documents().front();
    EXPECT_EQ(project.fileURL().value_or(""), std::filesystem::absolute(path).string());
    EXPECT_TRUE(project.windowController()->window()->isVisible());

    MyDocument& another = controller->newDocument();
    QAction* quit = shortcutOf(*another.windowController()->gettwin(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    ASSERT_NE(quit, nullptr) << "Ctrl+Q on the first chooser";
    quit->trigger();
    EXPECT_EQ(terminations, 1);
}

// The first chooser shows Open… beside OK: a saved collage chosen there
// opens in place of the new one, leaving one window. The chooser brought
// back by Change Style, which has Cancel, has no Open….
TEST_F(NewCollageTest, TheFirstChoosersOpenButtonOpensACollageInPlaceOfTheNewOne)
{
    std::filesystem::path path = savedPage("last-week.montrelle", layoutvalue::kHeart, 3, 3, 9);
    MyDocument& fresh = controller->newDocument();
    TemplateWindow& sheet = *fresh.windowController()->gettwin();
    ASSERT_TRUE(sheet.isShown());
    QPushButton* open = sheet.openButton();
    ASSERT_TRUE(open->isVisible()) << "Open… on the first chooser";
    EXPECT_TRUE(open->isEnabled());

    // Cancelled: the chooser stays, and so does the new collage.
    dialogs.answerOpen({});
    open->click();
    EXPECT_TRUE(sheet.isShown());
    EXPECT_EQ(controller->documents().size(), 1u);

    dialogs.answerOpen({ path.string() });
    open->click();
    ASSERT_TRUE(settle([&] { return controller->documents().size() == 1 && controller->documents().front()->fileURL(); }));
    MyDocument& project = *controller->documents().front();
    EXPECT_EQ(project.fileURL().value_or(""), std::filesystem::absolute(path).string());
    EXPECT_TRUE(project.windowController()->window()->isVisible());
    EXPECT_FALSE(project.windowController()->gettwin()->isShown());

    project.changeStyle();
    TemplateWindow& again = *project.windowController()->gettwin();
    ASSERT_TRUE(again.isShown());
    EXPECT_FALSE(again.openButton()->isVisible());
    EXPECT_TRUE(again.ibcancel()->isVisible());
    again.cancel();
}

// Open… on the first chooser starts in a folder that is there, with no
// file named: a new account has no Documents folder, and a file panel sent
// to a missing folder opens in its parent with "Documents" as the file to
// open, which is none, and Open stays greyed.
TEST_F(NewCollageTest, TheFirstChoosersOpenStartsInAFolderThatIsThere)
{
    struct Case {
        const char* name;
        bool documents;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        { "Documents there", true, folder / "Documents" },
        { "no Documents: the home folder", false, folder },
    };
    Paths::setTestRoot(folder.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder / "Documents");
        if (c.documents)
            std::filesystem::create_directories(folder / "Documents");
        MyDocument& fresh = controller->newDocument();
        TemplateWindow& sheet = *fresh.windowController()->gettwin();
        dialogs.answerOpen({});
        sheet.openButton()->click();
        EXPECT_EQ(dialogs.panelsShown().size(), size_t(&c - cases + 1));
        if (!dialogs.panelsShown().empty()) {
            const Dialogs::FilePanel& panel = dialogs.panelsShown().back();
            EXPECT_EQ(panel.directory, c.expected.string());
            EXPECT_TRUE(panel.nameFieldValue.empty());
        }
        sheet.choose();
    }
    Paths::setTestRoot({});
}

TEST_F(NewCollageTest, AReopenedCollageOpensOnItsPageWithoutTheChooser)
{
    std::filesystem::path path = savedPage("saved.montrelle", layoutvalue::kClassic, 4, 5, 0, { { 40, 30 }, { 900, 700 } });
    MyDocument* document = controller->openDocumentWithContentsOfFile(path.string());
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(document->windowController()->gettwin()->isShown());
    EXPECT_TRUE(document->windowController()->window()->isVisible());
    EXPECT_EQ(document->windowController()->getbvc()->getPagesize(), (Size { 1200, 900 }));
}

TEST_F(NewCollageTest, TheBrowsedFolderIsLookedAtAgainWhenTheWindowBecomesKey)
{
    MyDocument& document = newCollage(*controller);
    MainWindowController& window = *document.windowController();
    std::filesystem::path photos = folder / "photos";
    std::filesystem::create_directories(photos);
    auto photo = [&](const char* name) {
        BitmapContext context(40, 30);
        context.fillRect({ 0, 0, 40, 30 });
        ASSERT_FALSE(ImageFile::writeJPEG(context.bitmap(), (photos / name).string(), 0.8).isError());
    };
    photo("a.jpg");
    window.getbvc()->browseFolder(photos.string());
    const auto& collection = window.getbvc()->assetCollection();
    ASSERT_NE(collection, nullptr);
    ASSERT_TRUE(settle([&] { return collection->count() == 1; }));

    // Another window takes the keyboard; a photo arrives meanwhile; the
    // document's window comes back.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == &other; }));
    photo("b.jpg");
    window.window()->activateWindow();
    EXPECT_TRUE(settle([&] { return collection->count() == 2; })) << "no rescan on becoming key";
}

// Every frame of the page, items and their photos, and what it draws.
struct PageSeen {
    std::vector<Rect> frames;
    std::vector<double> turns;
    Bitmap pixels;

    static PageSeen of(AssetCollectionView& page)
    {
        PageSeen seen;
        for (const auto& node : page.nodes()) {
            seen.frames.push_back(node->rootView()->frame());
            seen.frames.push_back(node->imageView()->frame());
            seen.turns.push_back(node->rootView()->frameRotation());
            seen.turns.push_back(node->imageView()->frameRotation());
        }
        Size size = page.bounds().size;
        BitmapContext context(static_cast<int>(size.width), static_cast<int>(size.height));
        ViewRenderer::drawView(page, context);
        seen.pixels = context.bitmap();
        return seen;
    }
};

// How many pixels differ; -1 for bitmaps of different sizes.
void expectSame(const PageSeen& before, const PageSeen& after, const std::string& name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(after.frames, before.frames);
    EXPECT_EQ(after.turns, before.turns);
    EXPECT_EQ(differingPixels(before.pixels, after.pixels), 0);
}

// A "Free Style" page with borders that follows a folder, beside a "Grid"
// page: going from one window to the other and back (each return rescans
// the folder) moves nothing on either page.
TEST_F(NewCollageTest, SwitchingWindowsLeavesBothPagesAsTheyWere)
{
    std::filesystem::path photos = folder / "photos";
    std::filesystem::create_directories(photos);
    const Color colours[] = { Color::rgb(0.8, 0.25, 0.1), Color::rgb(0.1, 0.45, 0.75), Color::rgb(0.2, 0.6, 0.3) };
    for (size_t i = 0; i < std::size(colours); ++i) {
        BitmapContext context(300 + 100 * static_cast<int>(i), 200);
        context.setFillColor(colours[i]);
        context.fillRect({ 0, 0, 300 + 100 * static_cast<double>(i), 200 });
        ASSERT_FALSE(ImageFile::writePNG(context.bitmap(), (photos / ("p" + std::to_string(i) + ".png")).string()).isError());
    }
    std::atomic<int> scans { 0 };
    auto token = NotificationCenter::defaultCenter().addObserver(AssetCollection::PhotoLoadFinishedNotification, nullptr,
        [&](const Notification&) { ++scans; });

    MyDocument& freeDocument = newCollage(*controller);
    MainWindowController& freeWindow = *freeDocument.windowController();
    BrowseViewController& freeEditor = *freeWindow.getbvc();
    AssetCollectionView& freePage = *freeEditor.acv();
    PageAppearance look = freePage.appearance();
    look.isBorder = true;
    look.nbordwidth = 8;
    freePage.appearance() = look;
    freeEditor.browseFolder(photos.string());
    ASSERT_TRUE(settle([&] { return scans == 1 && freePage.nodes().size() == 3; }));
    // The items glide to their places after the scan: the user arranges
    // them, and what the pages show is taken, once they rest.
    auto atRest = [&](AssetCollectionView& page) {
        PageSeen seen = PageSeen::of(page);
        settle([&] {
            settle([] { return false; }, std::chrono::milliseconds(250));
            PageSeen again = PageSeen::of(page);
            bool same = differingPixels(again.pixels, seen.pixels) == 0;
            seen = std::move(again);
            return same;
        });
        return seen;
    };
    atRest(freePage);
    // The user's own arrangement: one photo moved and turned by hand.
    freePage.nodes()[1]->rootView()->setFrameOrigin({ 40, 50 });
    freePage.nodes()[1]->rootView()->setFrameCenterRotation(12);
    freePage.LayoutShadowView();
    freePage.getScatterRects();

    // Double-clicking "Grid" in the chooser.
    MyDocument& gridDocument = controller->newDocument();
    gridDocument.windowController()->gettwin()->chooser().imageBrowserCellWasDoubleClickedAtIndex(1);
    MainWindowController& gridWindow = *gridDocument.windowController();
    AssetCollectionView& gridPage = *gridWindow.getbvc()->acv();
    ASSERT_EQ(gridPage.layoutValue(), layoutvalue::kGrid);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(gridPage.dragImage(i, (photos / ("p" + std::to_string(i) + ".png")).string()));
    // A photo slid inside its cell by hand.
    gridPage.nodes()[0]->imageView()->setFrameOrigin({ -12, 0 });
    gridPage.LayoutShadowView();

    PageSeen freeBefore = atRest(freePage);
    PageSeen gridBefore = atRest(gridPage);
    test::PngRender(freeBefore.pixels, "switching-free-style-before");

    for (MainWindowController* next : { &gridWindow, &freeWindow, &gridWindow, &freeWindow }) {
        int seenScans = scans;
        next->window()->activateWindow();
        ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == next->window(); }));
        if (next == &freeWindow) {
            ASSERT_TRUE(settle([&] { return scans > seenScans; })) << "the folder is rescanned on becoming key";
        }
        settle([] { return false; }, std::chrono::milliseconds(200));
    }
    PageSeen freeAfter = atRest(freePage);
    test::PngRender(freeAfter.pixels, "switching-free-style-after");
    expectSame(freeBefore, freeAfter, "Free Style page");
    expectSame(gridBefore, atRest(gridPage), "Grid page");
    NotificationCenter::defaultCenter().removeObserver(token);
}

// Browse Folder on a collage: after the prompt, the folder's four photos
// are the page's photos, placed by its layout; a fifth copied into the
// folder joins them on the next look, one taken away leaves, and a photo
// dropped afterwards lands.
TEST_F(NewCollageTest, ABrowsedFolderFillsThePageAndFollowsTheFolder)
{
    MyDocument& document = newCollage(*controller);
    BrowseViewController& bvc = *document.windowController()->getbvc();
    AssetCollectionView& page = *bvc.getacv();
    ASSERT_FALSE(page.nodes().empty()) << "a page with slots, so that the prompt comes";
    std::filesystem::path photos = folder / "photos";
    std::filesystem::create_directories(photos);
    auto photo = [&](const std::string& name, int width, int height) {
        BitmapContext context(width, height);
        context.fillRect({ 0, 0, double(width), double(height) });
        std::string path = (photos / name).string();
        EXPECT_FALSE(ImageFile::writeJPEG(context.bitmap(), path, 0.8).isError());
        return path;
    };
    photo("a.jpg", 64, 48);
    photo("b.jpg", 48, 64);
    photo("c.jpg", 80, 40);
    photo("d.jpg", 50, 50);

    dialogs.answerAlert(0);
    test::MainThreadFileReads reads;
    ASSERT_TRUE(bvc.browseChosenPath(photos.string()));
    auto shownPhotos = [&] {
        std::vector<std::string> shown;
        for (const auto& node : page.nodes()) {
            SlideCarrierView& item = *node->rootView();
            if (!item.isHidden() && item.imageView()->hasImage() && item.superview() == &page)
                shown.push_back(std::filesystem::path(item.imageView()->getImagepath()).filename().string());
        }
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    using Names = std::vector<std::string>;
    ASSERT_TRUE(settle([&] { return shownPhotos() == Names { "a.jpg", "b.jpg", "c.jpg", "d.jpg" } && page.isAddSubViewFinished(); }));
    EXPECT_EQ(page.nTotalView(), 4);
    EXPECT_TRUE(settle([&] { return bvc.pageinfo().rfind("4 Images", 0) == 0; })) << bvc.pageinfo();
    // Placed by the page's layout: apart from one another and on the page.
    std::set<std::pair<double, double>> origins;
    for (const auto& node : page.nodes()) {
        Rect frame = node->rootView()->frame();
        origins.insert({ frame.x(), frame.y() });
        EXPECT_TRUE(page.bounds().intersects(frame)) << stringFromRect(frame);
    }
    EXPECT_EQ(origins.size(), 4u) << "the photos lie on one another";
    EXPECT_EQ(reads.paths(), std::vector<std::string> {}) << "read on the main thread";

    photo("e.jpg", 60, 40);
    bvc.refresh();
    ASSERT_TRUE(settle([&] { return shownPhotos().size() == 5 && page.isAddSubViewFinished(); }));
    std::filesystem::remove(photos / "b.jpg");
    bvc.refresh();
    ASSERT_TRUE(settle([&] { return shownPhotos() == Names { "a.jpg", "c.jpg", "d.jpg", "e.jpg" }; }));
    EXPECT_EQ(page.nTotalView(), 4);

    std::string dropped = (folder / "dropped.jpg").string();
    {
        BitmapContext context(30, 30);
        context.fillRect({ 0, 0, 30, 30 });
        ASSERT_FALSE(ImageFile::writeJPEG(context.bitmap(), dropped, 0.8).isError());
    }
    SlideImageView& target = *page.nodes().front()->rootView()->imageView();
    EXPECT_TRUE(target.performDragOperation(DraggingInfo::files({ dropped }, {})));
    ASSERT_TRUE(picturesArrived(page));
    EXPECT_EQ(target.getImagepath(), dropped);
}

}
}
