#include "AppFixture.h"
#include "PageGestures.h"

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMainWindow>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/ProjectFile.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editor/BrowseViewController.h"
#include "layout/LayoutValue.h"
#include "output/PageRenderer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/gui/DraggingInfo.h"
#include "platform/gui/Event.h"
#include "platform/gui/ShadowPictures.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/Window.h"
#include "support/PixelCompare.h"
#include "support/RenderCheck.h"
#include "window/MainWindowController.h"

// A page saved after the edits a user makes and opened again is the page
// that was saved: the same records, the same pixels on the screen and in
// an export, whatever the layout, the edits and the window's size.
namespace montrelle {
namespace {

// One window's page and the edits made on it, as a user makes them.
struct Editing {
    MyDocument& document;
    MainWindowController& window;
    BrowseViewController& bvc;
    AssetCollectionView& page;
    const std::vector<std::string>& photos;
    double clock = 100;

    void send(Event::Type type, Point onPage)
    {
        window.hostedWindow().sendEvent(Event::mouse(type, page.convertPointToBase(onPage), 0, clock));
        QApplication::processEvents();
    }
    Point middleOf(size_t item) const
    {
        SlideCarrierView& view = *page.nodes()[item]->rootView();
        Rect b = view.bounds();
        return view.convertPointToView({ b.x() + b.width() / 2, b.y() + b.height() / 2 }, &page);
    }
    void leave() { window.hostedWindow().sendEvent(Event::mouse(Event::Type::MouseMoved, { 1, 1 }, 0, clock += 10)); }

    // Photo k dropped on item i.
    void drop(size_t item, size_t k)
    {
        ASSERT_LT(item, page.nodes().size());
        EXPECT_TRUE(page.nodes()[item]->imageView()->performDragOperation(DraggingInfo::files({ photos[k % photos.size()] }, {})));
        ASSERT_TRUE(picturesArrived(page));
    }
    // Each photo slot a photo of its own, from the kth on.
    void dropAll(size_t k = 0)
    {
        for (size_t i = 0; i < page.nodes().size(); ++i)
            if (!page.nodes()[i]->rootView()->isText())
                drop(i, k + i);
    }
    // The second divider pushed one way and the last pulled the other.
    void dragDividers()
    {
        ASSERT_GE(page.cgpath().size(), 2u);
        ASSERT_TRUE(test::dragDivider(page, page.cgpath()[1], 37));
        ASSERT_TRUE(test::dragDivider(page, page.cgpath().back(), -23));
        leave();
    }
    // The photo of item i moved inside it: a double click, then a drag.
    void pan(size_t item, double dx, double dy)
    {
        Point at = middleOf(item);
        clock += 10;
        send(Event::Type::LeftMouseDown, at);
        send(Event::Type::LeftMouseUp, at);
        clock += 0.1;
        send(Event::Type::LeftMouseDown, at);
        send(Event::Type::LeftMouseUp, at);
        clock += 10;
        send(Event::Type::LeftMouseDown, at);
        send(Event::Type::LeftMouseDragged, at.translated(dx / 2, dy / 2));
        send(Event::Type::LeftMouseDragged, at.translated(dx, dy));
        send(Event::Type::LeftMouseUp, at.translated(dx, dy));
        bvc.selectNonePhotos();
        leave();
    }
    void select(size_t item)
    {
        bvc.selectNonePhotos();
        page.setViewSelected(page.nodes()[item]->rootView().get());
    }
    void zoomPhoto(size_t item, float factor)
    {
        select(item);
        bvc.zoomImageSize(factor);
        bvc.selectNonePhotos();
    }
    void turnLeft(size_t item)
    {
        select(item);
        bvc.roundAdd90();
        bvc.selectNonePhotos();
    }
    void text()
    {
        bvc.addTextViewNode();
        bvc.selectNonePhotos();
    }
    // A text restyled in the inspector: its font, alignment, colours and
    // shadow.
    void styledText()
    {
        bvc.addTextViewNode();
        bvc.fontChange(Font("DejaVu Serif", 40));
        bvc.textRight();
        bvc.textColor(Color::rgb(0.8, 0.1, 0.2));
        bvc.textShadowColor(Color::rgb(0.1, 0.1, 0.6));
        bvc.chooseTextShadow(0.7f);
        bvc.textOffsetX(5);
        bvc.selectNonePhotos();
    }
    void maximise()
    {
        window.window()->resize(1900, 1150);
        QApplication::processEvents();
    }
};

std::string described(const NodeViewProperty& item)
{
    return "item " + stringFromRect(item.nvpRect()) + " turned " + std::to_string(item.nvpRotation()) + ", photo "
        + stringFromRect(item.nvpimgRect()) + " turned " + std::to_string(item.nvpimgRotation()) + ", "
        + (item.isText() ? "text " + item.textstring().value_or("") : "file " + item.imgfile().value_or("(none)"));
}

// What a page shows and keeps, once its pictures have all arrived.
struct Shown {
    std::vector<NodeViewProperty> items;
    CreatingCardProperty page;
    // What the page keeps beside its records: the cells its dividers cut
    // and the Free Style arrangement a layout pass leaves alone.
    Page value;
    Bitmap screen;
    Bitmap output;
};

Shown shown(AssetCollectionView& page)
{
    Shown s;
    EXPECT_TRUE(picturesArrived(page));
    MainThread::pumpUntil([] {
        QApplication::processEvents();
        return ShadowPictures::shared().waitingCount() == 0;
    },
        std::chrono::seconds(10));
    PageState state = page.pageState();
    // The window's frame is the window's: the page's records are compared.
    ProjectFile::Records records = ProjectFile::records(state, {});
    s.items = records.nodes;
    s.page = *records.page;
    s.value = state.page;
    Size size = page.bounds().size;
    BitmapContext context(int(size.width), int(size.height));
    ViewRenderer::drawView(page, context);
    s.screen = context.bitmap();
    // At the page's pixel width, as an export renders it.
    double width = state.page.pixelSize.width;
    auto output = creatDestImage(state, { width, std::trunc(width * size.height / size.width) });
    EXPECT_FALSE(output.isError()) << (output.isError() ? output.error().fullDescription() : "");
    if (!output.isError())
        s.output = *output;
    return s;
}

// The window a page is edited, saved and reopened in.
enum WindowSize {
    kSmall,
    kMaximised,
    // A page given a size smaller than its window is fitted to it, and
    // opened, is shown at its own size, as the page-size command and the
    // window's fit each have it: the screens show the page at two scales,
    // and its export alone is compared.
    kMaximisedShownAnew,
};

// Small photos (a page's cells are larger than they are) of several
// proportions, each with shades of its own, so that one drawn smaller,
// shifted or stretched shows.
class ReopenedPageTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        const QSize sizes[] = { { 240, 360 }, { 360, 240 }, { 216, 384 }, { 300, 400 }, { 400, 300 }, { 250, 250 }, { 180, 320 } };
        int n = 0;
        for (QSize size : sizes) {
            QImage photo(size, QImage::Format_RGB32);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    photo.setPixelColor(x, y, QColor::fromHsv((n * 47 + x * 120 / size.width()) % 360, 80 + y * 150 / size.height(), 230));
            std::string path = (folder / ("photo-" + std::to_string(n++) + ".png")).string();
            ASSERT_TRUE(photo.save(QString::fromStdString(path)));
            photos.push_back(path);
        }
    }

    // Saves the document, opens the file again in a window of the same
    // size, and expects the page it shows to be the one saved: the same
    // records and cells, the same pixels on the screen and in an export.
    // A file keeps no Free Style frame list, and an opened page takes one:
    // unless `withFreeStyleList`, the page saved was given none either.
    void savesAndReopensAlike(MyDocument& document, AssetCollectionView& page, const std::string& name, WindowSize window,
        bool withFreeStyleList = true)
    {
        std::filesystem::path path = folder / (name + ".montrelle");
        ASSERT_TRUE(document.saveToPath(path.string()));
        // A file keeps turns in single precision: the page saved is the one
        // with its turns as the file holds them, whose records the file has.
        PageState turned = page.pageState();
        for (PageState::Item& item : turned.items) {
            item.rotation = double(float(item.rotation));
            item.photoRotation = double(float(item.photoRotation));
        }
        page.restorePageState(turned);
        Shown saved = shown(page);
        auto written = ProjectFile::readRecordsFromPath(path.string());
        ASSERT_FALSE(written.isError());
        written->page->setNvpRect({});
        EXPECT_TRUE(*written->page == saved.page && written->nodes == saved.items) << "the file holds another page";

        std::filesystem::path copy = folder / (name + "-copy.montrelle");
        std::filesystem::copy_file(path, copy);
        MyDocument* reopened = controller->openDocumentWithContentsOfFile(copy.string());
        ASSERT_NE(reopened, nullptr);
        // The screen compared at the scale it was saved at: the page shows
        // its own coordinates scaled to the window.
        if (window != kSmall) {
            Editing { *reopened, *reopened->windowController(), *reopened->windowController()->getbvc(),
                *reopened->windowController()->getbvc()->acv(), photos }
                .maximise();
        }
        Shown back = shown(*reopened->windowController()->getbvc()->acv());

        EXPECT_TRUE(back.page == saved.page) << "the page record differs";
        EXPECT_EQ(back.value.rectArray, saved.value.rectArray);
        EXPECT_EQ(back.value.cgpath, saved.value.cgpath);
        EXPECT_EQ(back.value.cgbigrect, saved.value.cgbigrect);
        EXPECT_EQ(back.value.divRects, saved.value.divRects);
        // Its entries are those of some earlier moment; that there are some
        // keeps a Free Style pass from fitting the photos afresh.
        if (withFreeStyleList) {
            EXPECT_EQ(back.value.scatterRects.empty(), saved.value.scatterRects.empty());
        }
        ASSERT_EQ(back.items.size(), saved.items.size());
        for (size_t i = 0; i < saved.items.size(); ++i)
            EXPECT_TRUE(back.items[i] == saved.items[i])
                << "item " << i << " saved as " << described(saved.items[i]) << ", reopened as " << described(back.items[i]);
        int screen = test::differingPixels(back.screen, saved.screen);
        int output = test::differingPixels(back.output, saved.output);
        if (window != kMaximisedShownAnew) {
            EXPECT_EQ(screen, 0) << "pixels on the screen differ";
        }
        EXPECT_EQ(output, 0) << "pixels of the export differ";
        if (screen != 0 || output != 0) {
            test::PngRender(saved.screen, name + "-saved-screen");
            test::PngRender(back.screen, name + "-reopened-screen");
            test::PngRender(saved.output, name + "-saved-output");
            test::PngRender(back.output, name + "-reopened-output");
        }
    }

    std::vector<std::string> photos;
};

TEST_F(ReopenedPageTest, APageReopensAsItWasSavedAfterAnyEdits)
{
    struct Case {
        const char* name;
        int layout;
        BrowseViewController::PageModel model;
        WindowSize window;
        std::function<void(Editing&)> edit;
    };
    const Case cases[] = {
        { "Classic, dividers and a pan", layoutvalue::kClassic, { 1600, 1200, 2, 3, 6 }, kSmall,
            [](Editing& e) {
                e.dropAll();
                e.dragDividers();
                e.pan(1, 14, -9);
                e.text();
            } },
        { "Classic maximised, dividers and a zoom", layoutvalue::kClassic, { 1600, 1200, 2, 3, 5 }, kMaximised,
            [](Editing& e) {
                e.dropAll(2);
                e.dragDividers();
                e.zoomPhoto(0, 1.3f);
            } },
        { "Classic maximised, a page smaller than the window", layoutvalue::kClassic, { 1600, 1200, 2, 3, 4 }, kMaximisedShownAnew,
            [](Editing& e) {
                // Another shape, and smaller than the window.
                e.bvc.setPageSizeFields(500, 300);
                e.bvc.applyCustomSize();
                e.dropAll(5);
                e.dragDividers();
            } },
        { "Grid, pans, a zoom, a new page size", layoutvalue::kGrid, { 1600, 1200, 2, 3, 6 }, kSmall,
            [](Editing& e) {
                e.dropAll(1);
                e.turnLeft(3);
                e.styledText();
                e.pan(2, -12, 6);
                e.zoomPhoto(4, 1.5f);
                // 1920 × 1080: a page of another shape.
                e.bvc.choosePageSize(17);
                e.drop(0, 6);
            } },
        { "Focus, dividers and a pan", layoutvalue::kFocus, { 1600, 1200, 2, 3, 5 }, kSmall,
            [](Editing& e) {
                e.dropAll();
                e.dragDividers();
                e.pan(0, 0, 18);
            } },
        { "Focus maximised, portrait photos and dividers", layoutvalue::kFocus, { 1600, 1200, 2, 3, 5 }, kMaximised,
            [](Editing& e) {
                for (size_t i = 0; i < e.page.nodes().size(); ++i)
                    e.drop(i, i % 2 == 0 ? 0 : 2);
                e.dragDividers();
                e.drop(0, 6);
            } },
        { "Free Style, turned, zoomed, text, turned page", layoutvalue::kFreeStyle, { 1600, 1200, 3, 3, 6 }, kSmall,
            [](Editing& e) {
                e.dropAll(3);
                e.turnLeft(1);
                e.zoomPhoto(2, 1.4f);
                e.text();
                e.bvc.matrixActionOrientation(1);
            } },
        { "Free Style maximised", layoutvalue::kFreeStyle, { 2000, 2600, 3, 3, 5 }, kMaximised,
            [](Editing& e) {
                e.dropAll();
                e.pan(0, 10, 10);
                e.turnLeft(3);
            } },
        { "Circular, a turn and a page size", layoutvalue::kCircular, { 2000, 2000, 3, 3, 7 }, kSmall,
            [](Editing& e) {
                e.dropAll(1);
                e.turnLeft(0);
                // 3200 × 1800.
                e.bvc.choosePageSize(18);
            } },
        { "Heart maximised, a zoom and text", layoutvalue::kHeart, { 2000, 2000, 3, 3, 8 }, kMaximised,
            [](Editing& e) {
                e.dropAll(4);
                e.zoomPhoto(5, 0.8f);
                e.text();
                e.styledText();
            } },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyDocument& document = newCollage(*controller);
        defaults().setInteger(c.layout, "layout");
        MainWindowController& window = *document.windowController();
        BrowseViewController& bvc = *window.getbvc();
        bvc.applyModelItem(c.model);
        AssetCollectionView& page = *bvc.acv();
        ASSERT_EQ(page.layoutValue(), c.layout);
        Editing editing { document, window, bvc, page, photos };
        if (c.window != kSmall)
            editing.maximise();
        c.edit(editing);
        if (::testing::Test::HasFatalFailure())
            return;
        bvc.selectNonePhotos();
        editing.leave();
        // What glides after the edits has come to rest.
        now += 60;

        savesAndReopensAlike(document, page, "reopened-" + std::to_string(n++), c.window);
    }
}

// File › Browse Folder on a folder of photos smaller than the page's
// cells, on every layout: each photo is drawn filling the frame the page
// holds for it, and the page saved and opened again is the page that was
// shown. A small photo once sat at its own size on the screen and in an
// export while its record kept the frame, which the reopened page filled.
TEST_F(ReopenedPageTest, SmallPhotosOfABrowsedFolderReopenAsTheyWereShown)
{
    std::filesystem::path browsed = folder / "small";
    std::filesystem::create_directories(browsed);
    struct SmallPhoto {
        QSize size;
        const char* name;
    };
    // The sizes and formats of a camera's thumbnails and a scanner's
    // crops, each a quarter or less of a 1600 × 1200 page's cell.
    const SmallPhoto small[] = { { { 240, 180 }, "wide.jpg" }, { { 180, 240 }, "tall.jpg" }, { { 120, 90 }, "tiny-wide.png" },
        { { 90, 120 }, "tiny-tall.tiff" } };
    int hue = 0;
    for (const SmallPhoto& each : small) {
        QImage photo(each.size, QImage::Format_RGB32);
        for (int y = 0; y < each.size.height(); ++y)
            for (int x = 0; x < each.size.width(); ++x)
                photo.setPixelColor(x, y, QColor::fromHsv((hue + x * 90 / each.size.width()) % 360, 90 + y * 140 / each.size.height(), 220));
        hue += 83;
        ASSERT_TRUE(photo.save(QString::fromStdString((browsed / each.name).string()))) << each.name;
    }

    const int layouts[] = { layoutvalue::kClassic, layoutvalue::kGrid, layoutvalue::kFocus, layoutvalue::kFreeStyle,
        layoutvalue::kCircular, layoutvalue::kHeart };
    for (int layout : layouts) {
        SCOPED_TRACE(layout);
        MyDocument& document = newCollage(*controller);
        defaults().setInteger(layout, "layout");
        BrowseViewController& bvc = *document.windowController()->getbvc();
        bvc.applyModelItem({ 1600, 1200, 2, 2, 4 });
        AssetCollectionView& page = *bvc.acv();
        ASSERT_EQ(page.layoutValue(), layout);
        bvc.browseFolder(browsed.string());
        ASSERT_TRUE(MainThread::pumpUntil([&] {
            QApplication::processEvents();
            return page.isAddSubViewFinished() && !page.isReadingPictures();
        },
            std::chrono::seconds(10)));
        ASSERT_TRUE(picturesArrived(page));
        now += 60;

        ASSERT_EQ(page.nodes().size(), std::size(small));
        for (const auto& node : page.nodes()) {
            SlideImageView& photo = *node->imageView();
            SCOPED_TRACE(photo.getImagepath());
            ASSERT_TRUE(photo.hasImage());
            EXPECT_EQ(stringFromRect(photo.imageRect()), stringFromRect(photo.bounds())) << "drawn other than over the frame the page holds";
        }
        // The scan's pass leaves no Free Style list until the user's first
        // release.
        savesAndReopensAlike(document, page, "browsed-small-" + std::to_string(layout), kSmall, false);
    }
}

}
}
