// How a collage starts: a new document at the template chooser alone, a
// reopened one straight on its page, the chooser again from Change Style,
// and the browsed folder looked at again whenever the window becomes key.

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/PageCanvasFactory.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/ProjectFile.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editor/PageCanvas.h"
#include "layout/LayoutValue.h"
#include "models/AssetCollection.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/DraggingInfo.h"
#include "window/TemplateImageBrowserController.h"

namespace montrelle {
namespace {

bool settle(const std::function<bool()>& condition)
{
    return MainThread::pumpUntil([&] {
        QApplication::processEvents();
        return condition();
    },
        std::chrono::seconds(10));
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
    PageCanvas& page = *window.getbvc()->pageCanvas();
    EXPECT_EQ(page.layoutValue(), layoutvalue::kHeart);
    EXPECT_EQ(page.nodeCount(), 20);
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
    EXPECT_EQ(page.nodeCount(), 20) << "4 rows of 5";
}

TEST_F(NewCollageTest, AReopenedCollageOpensOnItsPageWithoutTheChooser)
{
    CreatingCardProperty saved;
    saved.setNvpRect({ { 40, 30 }, { 900, 700 } });
    saved.setPagesize({ 1200, 900 });
    saved.setNtype(layoutvalue::kClassic);
    saved.setNrow(4);
    saved.setNcol(5);
    saved.setNtotal(0);
    auto bytes = ProjectFile::write({}, saved);
    ASSERT_FALSE(bytes.isError());
    std::filesystem::path path = folder / "saved.montrelle";
    writeFile(path, *bytes);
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
    // Placed by the page's layout: apart from one another and on the page.
    std::set<std::pair<double, double>> origins;
    for (const auto& node : page.nodes()) {
        Rect frame = node->rootView()->frame();
        origins.insert({ frame.x(), frame.y() });
        EXPECT_TRUE(page.bounds().intersects(frame)) << stringFromRect(frame);
    }
    EXPECT_EQ(origins.size(), 4u) << "the photos lie on one another";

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
    EXPECT_EQ(target.getImagepath(), dropped);
}

}
}
