#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <QSlider>

#include "EditorFixture.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editor/FrameController.h"
#include "editor/TextSettingView.h"
#include "editor/TextViewForFont.h"
#include "layout/LayoutValue.h"
#include "models/Asset.h"
#include "platform/core/UndoManager.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/Window.h"
#include "platform/gui/TextLayer.h"
#include "platform/graphics/BitmapContext.h"
#include "output/PageRenderer.h"
#include "support/PixelCompare.h"
#include "support/RenderCheck.h"

namespace montrelle {
namespace {

using PageModel = BrowseViewController::PageModel;

// The editor on a real page canvas inside a window, so that mouse gestures
// travel as the host delivers them, with the window's undo manager as the
// page's history and the text inspector the window gives it.
class UndoTest : public EditorFixture {
public:
    // The table's rows drive the fixture from outside.
    using EditorFixture::bvc;
    using EditorFixture::document;
    using EditorFixture::folder;
    using EditorFixture::container;

    void SetUp() override
    {
        EditorFixture::SetUp();
        dialogs = std::make_shared<ScriptedDialogs>();
        Dialogs::setShared(dialogs);
        window.setContentView(container);
        window.setUndoManager(std::make_shared<UndoManager>());
        window.makeKeyWindow();
        bvc.setUndoManager(window.undoManager());
        bvc.setTextPanelControls(&inspector);
        photo = (folder / "photo.png").string();
        other = (folder / "other.png").string();
        ASSERT_FALSE(ImageFile::writePNG(Bitmap(40, 30), photo).isError());
        ASSERT_FALSE(ImageFile::writePNG(Bitmap(30, 50), other).isError());
    }
    void TearDown() override
    {
        Dialogs::setShared(nullptr);
        EditorFixture::TearDown();
    }

    UndoManager& undo() { return *window.undoManager(); }
    AssetCollectionView& acv() { return canvas; }
    SlideCarrierView& item(size_t i) { return *acv().nodes().at(i)->rootView(); }
    size_t itemCount() { return acv().nodes().size(); }
    // A drop goes in once its files have been read off the main thread.
    void dropOn(size_t i, const std::string& file)
    {
        acv().dragImages({ { file }, &item(i) });
        EXPECT_TRUE(MainThread::pumpUntil([&] { return !acv().isReadingPictures(); }, std::chrono::seconds(10)));
    }

    // A new page of the layout with its first `photos` cells filled, and a
    // history that starts there.
    void newPage(int layout, PageModel model, int photos)
    {
        setLayout(layout);
        bvc.applyModelItem(model);
        for (int i = 0; i < photos && size_t(i) < itemCount(); ++i)
            ASSERT_TRUE(acv().dragImage(i, i % 2 ? other : photo));
        undo().removeAllActions();
        document.changes.clear();
    }
    void select(size_t i)
    {
        for (size_t k = 0; k < itemCount(); ++k)
            item(k).setSelected(k == i);
    }

    // Mouse gestures through the window, in page coordinates.
    Point onScreen(Point onPage) { return acv().convertPointToView(onPage, nullptr); }
    Point centreOf(size_t i)
    {
        Rect b = item(i).bounds();
        return item(i).convertPointToView({ b.width() / 2, b.height() / 2 }, nullptr);
    }
    void send(Event::Type type, Point p, uint32_t flags = 0) { window.sendEvent(Event::mouse(type, p, flags, clock)); }
    void drag(Point from, Point to, uint32_t flags = 0)
    {
        clock += 10;
        send(Event::Type::LeftMouseDown, from, flags);
        send(Event::Type::LeftMouseDragged, { (from.x + to.x) / 2, (from.y + to.y) / 2 }, flags);
        send(Event::Type::LeftMouseDragged, to, flags);
        send(Event::Type::LeftMouseUp, to, flags);
    }
    void click(Point p)
    {
        clock += 10;
        send(Event::Type::LeftMouseDown, p);
        send(Event::Type::LeftMouseUp, p);
    }
    void doubleClick(Point p)
    {
        click(p);
        clock += 0.1;
        send(Event::Type::LeftMouseDown, p);
        send(Event::Type::LeftMouseUp, p);
    }
    // Drags the first divider of a Classic or Focus page across, by `by`
    // points along its axis.
    void dragDivider(double by)
    {
        ASSERT_FALSE(acv().cgpath().empty());
        Rect strip = rectFromString(acv().cgpath()[0]);
        double half = acv().appearance().nPlace / 2.0;
        bool vertical = strip.width() <= strip.height();
        Point p = vertical ? Point { strip.x() + half + 0.5, strip.y() + strip.height() / 2 }
                           : Point { strip.x() + strip.width() / 2, strip.y() + half + 0.5 };
        send(Event::Type::MouseMoved, onScreen(p));
        ASSERT_TRUE(acv().editingMarks().divider.has_value());
        Point from = onScreen(p);
        drag(from, vertical ? Point { from.x + by, from.y } : Point { from.x, from.y + by });
    }
    // The shape overlay's point at (x, y) of its own bounds, on screen.
    Point onShape(double x, double y) { return container->shapeViewnode().convertPointToView({ x, y }, nullptr); }
    Point onPhotoOverlay(double x, double y) { return container->imageViewnode().convertPointToView({ x, y }, nullptr); }

    Window window { Size { 1000, 700 } };
    TextSettingView inspector { bvc };
    std::shared_ptr<ScriptedDialogs> dialogs;
    std::string photo;
    std::string other;
    double clock = 100;
};

struct StepRow {
    const char* name;
    int layout;
    PageModel model;
    int photos;
    // Run before the page is taken as "before"; selects what the step
    // acts on.
    std::function<void(UndoTest&)> prepare;
    std::function<void(UndoTest&)> step;
};

// What the page saves for each photo and the picture it shows cannot part:
// after a swap by dragging, a drop that replaces a photo, and undo and redo
// of both, each item's saved path names the file whose picture it shows,
// also once the thumbnails asked for on the way have all come in.
TEST_F(UndoTest, SavedPathsAndShownPhotosAgreeThroughSwapReplaceUndoAndRedo)
{
    std::string third = (folder / "third.png").string();
    ASSERT_FALSE(ImageFile::writePNG(Bitmap(50, 20), third).isError());
    newPage(layoutvalue::kGrid, { 800, 600, 2, 2, 4 }, 2);
    auto expectAgreeing = [&](const std::vector<std::string>& files) {
        // The thumbnails of every asset the page has held come in first.
        for (size_t i = 0; i < itemCount(); ++i) {
            auto asset = acv().nodes()[i]->asset();
            EXPECT_TRUE(MainThread::pumpUntil([&] { return !asset || !asset->isLoadingPreview(); }, std::chrono::seconds(10)));
        }
        MainThread::pump();
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(acv().nodes()[i]->imageView()->getImagepath(), files[i]);
            EXPECT_EQ(item(i).imageView()->image().path(), files[i]);
            // And the asset whose thumbnail the item would show.
            const auto& asset = acv().nodes()[i]->asset();
            EXPECT_EQ(asset ? asset->url() : "(no asset)", files[i]);
        }
    };
    expectAgreeing({ photo, other });

    click(centreOf(0));
    drag(centreOf(0), centreOf(1));
    ASSERT_EQ(undo().undoActionName(), "Swap");
    expectAgreeing({ other, photo });

    dropOn(1, third);
    ASSERT_EQ(undo().undoActionName(), "Drop");
    expectAgreeing({ other, third });

    undo().undo();
    expectAgreeing({ other, photo });
    undo().undo();
    expectAgreeing({ photo, other });
    undo().redo();
    expectAgreeing({ other, photo });
    undo().redo();
    expectAgreeing({ other, third });
}

// Each edit is one step named for the Edit menu: undo gives back the page
// as it was before, items, frames, turns, crops, order, division, text,
// appearance and selection, and redo the page as it was after.
TEST_F(UndoTest, EveryEditIsOneStepThatUndoAndRedoPutBackWhole)
{
    using namespace layoutvalue;
    const PageModel free4 { 800, 600, 0, 0, 4 };
    const PageModel grid { 800, 600, 2, 2, 4 };
    auto none = [](UndoTest&) { };
    auto first = [](UndoTest& t) { t.select(0); };
    auto textItem = [](UndoTest& t) {
        t.bvc.addTextViewNode();
        t.undo().removeAllActions();
        t.document.changes.clear();
    };
    const StepRow rows[] = {
        { "Drop", kFreeStyle, free4, 2, none, [](UndoTest& t) { t.dropOn(3, t.other); } },
        // A single file dropped on a photo replaces it.
        { "Drop", kClassic, free4, 4, none, [](UndoTest& t) { t.dropOn(0, t.other); } },
        { "Delete", kFreeStyle, free4, 4, first, [](UndoTest& t) { t.bvc.removeViewNode(); } },
        // On a Classic page the deleted photo's cell closes over its
        // neighbours: the division comes back with it.
        { "Delete", kClassic, free4, 4, [](UndoTest& t) { t.select(2); }, [](UndoTest& t) { t.bvc.removeViewNode(); } },
        { "Clear All", kClassic, free4, 4, none, [](UndoTest& t) { t.bvc.clearall(); } },
        { "Clear Photo", kFocus, free4, 4, first, [](UndoTest& t) { t.bvc.deleteImage(); } },
        { "Add Cell", kClassic, free4, 2, none, [](UndoTest& t) { t.bvc.addViewNode(); } },
        { "Add Cell", kFreeStyle, free4, 2, none, [](UndoTest& t) { t.bvc.addViewNode(); } },
        { "Layout", kClassic, free4, 4, none, [](UndoTest& t) { t.bvc.chooseLayout(1); } },
        { "Layout", kGrid, grid, 4, none, [](UndoTest& t) { t.bvc.chooseLayout(2); } },
        { "Rows and Columns", kGrid, grid, 4, none,
            [](UndoTest& t) {
                t.bvc.setRowColumnFields(1, 3);
                t.bvc.applyRowAndCol();
            } },
        { "Shuffle", kClassic, free4, 4, none, [](UndoTest& t) { t.bvc.changeShuffle(); } },
        { "Shuffle", kFocus, free4, 4, none, [](UndoTest& t) { t.bvc.changeShuffle(); } },
        { "Browse Folder", kFreeStyle, free4, 4, none, [](UndoTest& t) { t.bvc.browseFolder((t.folder / "empty").string()); } },
        // The press selects the item it lands on: a click first makes the
        // page before the gesture the one undo gives back.
        { "Move", kFreeStyle, free4, 4, [](UndoTest& t) { t.click(t.centreOf(1)); },
            [](UndoTest& t) { t.drag(t.centreOf(1), t.centreOf(1).translated(30, -20)); } },
        { "Resize", kFreeStyle, free4, 4, [](UndoTest& t) { t.click(t.centreOf(0)); },
            [](UndoTest& t) {
                Rect shape = t.container->shapeViewnode().bounds();
                Point handle = t.onShape(shape.width() - 6, shape.height() / 2);
                t.drag(handle, handle.translated(12, 0));
            } },
        { "Rotate", kFreeStyle, free4, 4, [](UndoTest& t) { t.click(t.centreOf(0)); },
            [](UndoTest& t) {
                Rect shape = t.container->shapeViewnode().bounds();
                Point knob = t.onShape(shape.width() / 2 + 20, shape.height() / 2);
                t.drag(knob, knob.translated(5, 30));
            } },
        { "Swap", kGrid, grid, 2, [](UndoTest& t) { t.click(t.centreOf(0)); }, [](UndoTest& t) { t.drag(t.centreOf(0), t.centreOf(1)); } },
        { "Move Photo", kGrid, grid, 4, [](UndoTest& t) { t.doubleClick(t.centreOf(0)); },
            [](UndoTest& t) { t.drag(t.centreOf(0), t.centreOf(0).translated(7, -3)); } },
        { "Resize Photo", kGrid, grid, 4, [](UndoTest& t) { t.doubleClick(t.centreOf(0)); },
            [](UndoTest& t) {
                Rect overlay = t.container->imageViewnode().bounds();
                Point corner = t.onPhotoOverlay(overlay.width() - 6, 6);
                t.drag(corner, corner.translated(10, 0));
            } },
        { "Move Divider", kClassic, free4, 4, none, [](UndoTest& t) { t.dragDivider(15); } },
        { "Rotate", kFreeStyle, free4, 4, first, [](UndoTest& t) { t.bvc.zoomShapeRatation(30); } },
        { "Rotate Photo", kFreeStyle, free4, 4, first, [](UndoTest& t) { t.bvc.zoomImageRatation(-20); } },
        { "Resize", kFreeStyle, free4, 4, first, [](UndoTest& t) { t.bvc.zoomShapeSize(1.5); } },
        { "Scale Photo", kFreeStyle, free4, 4, first, [](UndoTest& t) { t.bvc.zoomImageSize(0.5); } },
        { "Turn Left", kFreeStyle, free4, 4, first, [](UndoTest& t) { t.bvc.roundAdd90(); } },
        // On a cell page the photo turns inside its cell, through its own
        // undoable setter.
        { "Turn Right", kGrid, grid, 4, first, [](UndoTest& t) { t.bvc.roundReduce90(); } },
        { "Upright", kFreeStyle, free4, 4, [](UndoTest& t) { t.select(1); }, [](UndoTest& t) { t.bvc.roundhorizontal(); } },
        { "Straighten All", kFreeStyle, free4, 4, none, [](UndoTest& t) { t.bvc.rHorizontalImgsBox(); } },
        { "Bring to Front", kFreeStyle, free4, 4, first, [](UndoTest& t) { t.bvc.goFront(); } },
        { "Bring Forward", kFreeStyle, free4, 4, first, [](UndoTest& t) { t.bvc.moveUp(); } },
        { "Send Backward", kFreeStyle, free4, 4, [](UndoTest& t) { t.select(2); }, [](UndoTest& t) { t.bvc.moveDown(); } },
        { "Send to Back", kFreeStyle, free4, 4, [](UndoTest& t) { t.select(3); }, [](UndoTest& t) { t.bvc.goBack(); } },
        { "Add Text", kClassic, free4, 4, none, [](UndoTest& t) { t.bvc.addTextViewNode(); } },
        { "Typing", kFreeStyle, free4, 2, textItem,
            [](UndoTest& t) {
                t.inspector.setString("Summer at the lake");
                t.bvc.textChange();
            } },
        { "Text Color", kFreeStyle, free4, 2, textItem, [](UndoTest& t) { t.bvc.textColor(Color::rgb(0.9, 0.2, 0.1, 1)); } },
        { "Alignment", kFreeStyle, free4, 2, textItem, [](UndoTest& t) { t.bvc.textRight(); } },
        { "Font", kFreeStyle, free4, 2, textItem, [](UndoTest& t) { t.bvc.fontChange(Font("Helvetica", 40)); } },
        { "Text Glow", kFreeStyle, free4, 2, textItem, [](UndoTest& t) { t.bvc.chooseTextGlow(0.8f); } },
        { "Page Size", kClassic, free4, 4, none, [](UndoTest& t) { t.bvc.choosePageSize(3); } },
        { "Page Size", kGrid, grid, 4, none,
            [](UndoTest& t) {
                t.bvc.setPageSizeFields(1200, 900);
                t.bvc.applyCustomSize();
            } },
        { "Orientation", kClassic, free4, 4, none, [](UndoTest& t) { t.bvc.matrixActionOrientation(1); } },
        { "Margins", kClassic, free4, 4, none, [](UndoTest& t) { t.bvc.upDateLayout(20, 10, 30, 40); } },
        { "Spacing", kGrid, grid, 4, none, [](UndoTest& t) { t.bvc.changePlace(18); } },
        { "Spacing", kFocus, free4, 4, none, [](UndoTest& t) { t.bvc.changePlace(14); } },
        { "Border", kFreeStyle, free4, 4, none, [](UndoTest& t) { t.bvc.photoBorder(false); } },
        { "Border Width", kFreeStyle, free4, 4, none, [](UndoTest& t) { t.bvc.bordWidth(9); } },
        { "Border Color", kFreeStyle, free4, 4, none, [](UndoTest& t) { t.bvc.bordColor(Color::rgb(0, 0, 1, 1)); } },
        { "Shadow", kFreeStyle, free4, 4, none, [](UndoTest& t) { t.bvc.photoShadow(false); } },
        { "Shadow Offset", kFreeStyle, free4, 4, none, [](UndoTest& t) { t.bvc.shadowOffsetX(9); } },
        { "Background Color", kFreeStyle, free4, 4, none, [](UndoTest& t) { t.bvc.pagebackgroundcolor(Color::rgb(0.2, 0.4, 0.1, 1)); } },
        { "Gradient", kFreeStyle, free4, 4, none, [](UndoTest& t) { t.bvc.pagegradient(true); } },
        { "Gradient Angle", kFreeStyle, free4, 4, none, [](UndoTest& t) { t.bvc.changegradientangle(75); } },
        { "Background Picture", kFreeStyle, free4, 4, none, [](UndoTest& t) { t.acv().openPanelDidEnd(Dialogs::OK, { t.other }); } },
        { "Change Style", kHeart, free4, 3, none,
            [](UndoTest& t) {
                pagedefaults::setLayout(kCircular);
                t.bvc.changeStyle({ 800, 600, 0, 0, 5 });
            } },
        { "Change Style", kGrid, grid, 4, textItem,
            [](UndoTest& t) {
                pagedefaults::setLayout(kClassic);
                t.bvc.changeStyle({ 1200, 600, 0, 0, 3 });
            } },
    };
    std::filesystem::create_directories(folder / "empty");
    for (const StepRow& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " on layout " + std::to_string(row.layout));
        newPage(row.layout, row.model, row.photos);
        row.prepare(*this);
        PageState before = bvc.pageState();
        size_t count = itemCount();
        row.step(*this);
        PageState after = bvc.pageState();
        ASSERT_FALSE(before.sameContent(after)) << "the step changed nothing";
        ASSERT_TRUE(undo().canUndo());
        EXPECT_EQ(undo().undoActionName(), row.name);
        EXPECT_EQ(document.changes, std::vector<EditorDocument::ChangeType> { EditorDocument::ChangeDone });

        undo().undo();
        EXPECT_EQ(bvc.pageState(), before);
        EXPECT_EQ(itemCount(), count);
        // The rows and columns fields show the grid of the page put back.
        EXPECT_EQ(bvc.controls().rowTextField, before.page.nRow);
        EXPECT_EQ(bvc.controls().colTextField, before.page.nCol);
        EXPECT_FALSE(undo().canUndo()) << "one step, not one per change";
        EXPECT_EQ(undo().redoActionName(), row.name);

        undo().redo();
        EXPECT_EQ(bvc.pageState(), after);
        EXPECT_EQ(bvc.controls().rowTextField, after.page.nRow);
        EXPECT_EQ(undo().undoActionName(), row.name);
        EXPECT_FALSE(undo().canRedo());
    }
}

// Turn Left, Turn Right, Upright and the Image Box sliders take the overlay
// shown with what they turn or size, on every layout: the item overlay
// stands on the item and the photo overlay on the photo inside it, corner
// for corner and at its angle, and so again after each Undo.
TEST_F(UndoTest, TurningOrSizingTakesTheShownOverlayWithIt)
{
    using namespace layoutvalue;
    enum class Pick { Click, DoubleClick, Text };
    enum class Shows { Neither, Item, Photo };
    struct Row {
        int layout;
        Pick pick;
        Shows shows;
    };
    const Row rows[] = {
        // Free pages: a click shows the item overlay, a double click the
        // photo overlay over the photo edited inside its item.
        { kFreeStyle, Pick::Click, Shows::Item },
        { kFreeStyle, Pick::DoubleClick, Shows::Photo },
        { kFreeStyle, Pick::Text, Shows::Item },
        { kCircular, Pick::Click, Shows::Item },
        { kCircular, Pick::DoubleClick, Shows::Photo },
        { kCircular, Pick::Text, Shows::Item },
        { kHeart, Pick::Click, Shows::Item },
        { kHeart, Pick::DoubleClick, Shows::Photo },
        { kHeart, Pick::Text, Shows::Item },
        // Cell pages: a selected cell shows its outline alone and its photo
        // turns unseen by any overlay; a text item is edited as on Free
        // Style.
        { kGrid, Pick::Click, Shows::Neither },
        { kGrid, Pick::DoubleClick, Shows::Photo },
        { kGrid, Pick::Text, Shows::Item },
        { kClassic, Pick::Click, Shows::Neither },
        { kClassic, Pick::DoubleClick, Shows::Photo },
        { kClassic, Pick::Text, Shows::Item },
        { kFocus, Pick::Click, Shows::Neither },
        { kFocus, Pick::DoubleClick, Shows::Photo },
        { kFocus, Pick::Text, Shows::Item },
    };
    struct Command {
        const char* name;
        std::function<void(BrowseViewController&)> run;
    };
    // Each from where the one before left: left to 90, right back to 0 and
    // on to -90, upright to 0; then the sliders.
    const Command commands[] = {
        { "Turn Left", [](BrowseViewController& b) { b.roundAdd90(); } },
        { "Turn Right", [](BrowseViewController& b) { b.roundReduce90(); } },
        { "Turn Right", [](BrowseViewController& b) { b.roundReduce90(); } },
        { "Upright", [](BrowseViewController& b) { b.roundhorizontal(); } },
        { "Rotate", [](BrowseViewController& b) { b.zoomShapeRatation(30); } },
        { "Rotate Photo", [](BrowseViewController& b) { b.zoomImageRatation(-20); } },
        { "Resize", [](BrowseViewController& b) { b.zoomShapeSize(1.5); } },
        { "Scale Photo", [](BrowseViewController& b) { b.zoomImageSize(0.5); } },
    };
    ShapeView& itemOverlay = container->shapeViewnode();
    editing::ImageView& photoOverlay = container->imageViewnode();
    // The overlay lies on the view when their bounds' corners meet on the
    // screen and it is turned as the view shows.
    auto expectOn = [](const View& overlay, const View& view, double angle) {
        EXPECT_NEAR(overlay.frameRotation(), angle, 1e-9);
        Rect o = overlay.bounds();
        Rect v = view.bounds();
        for (auto [fx, fy] : { std::pair { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } }) {
            Point a = overlay.convertPointToView({ o.x() + fx * o.width(), o.y() + fy * o.height() }, nullptr);
            Point b = view.convertPointToView({ v.x() + fx * v.width(), v.y() + fy * v.height() }, nullptr);
            EXPECT_NEAR(a.x, b.x, 1e-6) << "corner " << fx << fy;
            EXPECT_NEAR(a.y, b.y, 1e-6) << "corner " << fx << fy;
        }
    };
    auto expectOverlaysOn = [&](SlideCarrierView& item) {
        if (!itemOverlay.isHidden())
            expectOn(itemOverlay, item, item.frameRotation());
        if (!photoOverlay.isHidden())
            expectOn(photoOverlay, *item.imageView(), item.imageView()->frameRotation() + item.frameRotation());
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("layout " + std::to_string(row.layout) + ", pick " + std::to_string(int(row.pick)));
        newPage(row.layout, row.layout == kGrid ? PageModel { 800, 600, 2, 2, 4 } : PageModel { 800, 600, 0, 0, 4 }, 4);
        size_t picked = 0;
        if (row.pick == Pick::Text) {
            bvc.addTextViewNode();
            picked = itemCount() - 1;
        }
        if (row.pick == Pick::DoubleClick)
            doubleClick(centreOf(picked));
        else
            click(centreOf(picked));
        int subject = acv().firstSelectedIndex();
        ASSERT_GE(subject, 0) << "the click selected nothing";
        SlideCarrierView& item = this->item(size_t(subject));
        ASSERT_EQ(itemOverlay.isHidden(), row.shows != Shows::Item);
        ASSERT_EQ(photoOverlay.isHidden(), row.shows != Shows::Photo);
        for (const Command& command : commands) {
            SCOPED_TRACE(command.name);
            command.run(bvc);
            EXPECT_EQ(itemOverlay.isHidden(), row.shows != Shows::Item);
            EXPECT_EQ(photoOverlay.isHidden(), row.shows != Shows::Photo);
            expectOverlaysOn(item);
        }
        // Back to the page as the pick left it: the added text stays.
        while (undo().canUndo() && undo().undoActionName() != "Add Text") {
            SCOPED_TRACE("undo of " + undo().undoActionName());
            undo().undo();
            expectOverlaysOn(this->item(size_t(subject)));
        }
    }
}

// Change Style on a page that holds photos and a text item keeps them:
// the photos go into the new cells in the order the page held them, those
// the cells cannot hold are said, and the text stays where it was on the
// page.
TEST_F(UndoTest, ChangeStyleKeepsThePhotosInOrderAndTheTextInPlace)
{
    using namespace layoutvalue;
    struct Row {
        int from;
        PageModel fromModel;
        int to;
        PageModel toModel;
        size_t cellsAfter;
        bool saysLeftOut;
    };
    const Row rows[] = {
        { kHeart, { 800, 600, 0, 0, 5 }, kCircular, { 800, 600, 0, 0, 5 }, 5, false },
        // More cells than photos: the photos take the first cells.
        { kFreeStyle, { 800, 600, 0, 0, 5 }, kGrid, { 800, 600, 2, 4, 0 }, 8, false },
        // Fewer: the last two photos are left out, and the window says so.
        { kCircular, { 800, 600, 0, 0, 5 }, kClassic, { 800, 600, 0, 0, 3 }, 3, true },
        // A page of another shape.
        { kGrid, { 800, 600, 2, 3, 0 }, kFocus, { 600, 900, 0, 0, 5 }, 5, false },
    };
    std::string said;
    bvc.onStatus = [&](const std::string& text) { said = text; };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " to " + std::to_string(row.to));
        newPage(row.from, row.fromModel, 5);
        bvc.addTextViewNode();
        bvc.hideTextView();
        SlideCarrierView& text = item(itemCount() - 1);
        ASSERT_TRUE(text.isText());
        auto centreOf = [](const SlideCarrierView& v) {
            return v.transformToSuperview().apply(Point { v.bounds().width() / 2, v.bounds().height() / 2 });
        };
        Size page = acv().bounds().size;
        // Where a new page of any of these shapes has room for it whole: a
        // text reaching past the page's edge is moved back onto it.
        Point at = centreOf(text);
        text.setFrameOrigin(text.frame().origin.translated(0.4 * page.width - at.x, 0.6 * page.height - at.y));
        Point centre { centreOf(text).x / page.width, centreOf(text).y / page.height };
        std::vector<std::string> order;
        for (size_t i = 0; i < itemCount(); ++i) {
            if (!item(i).isText() && !item(i).imageView()->getImagepath().empty())
                order.push_back(item(i).imageView()->getImagepath());
        }
        ASSERT_EQ(order.size(), 5u);
        undo().removeAllActions();
        document.changes.clear();
        said.clear();
        PageState before = bvc.pageState();

        // The chooser writes the layout last chosen; the page keeps its own
        // until the change.
        pagedefaults::setLayout(row.to);
        bvc.changeStyle(row.toModel);

        EXPECT_EQ(acv().layoutValue(), row.to);
        std::vector<std::string> shown;
        size_t cells = 0;
        const SlideCarrierView* kept = nullptr;
        for (size_t i = 0; i < itemCount(); ++i) {
            if (item(i).isText()) {
                kept = &item(i);
                continue;
            }
            ++cells;
            if (item(i).imageView()->hasImage())
                shown.push_back(item(i).imageView()->image().path());
        }
        EXPECT_EQ(cells, row.cellsAfter);
        std::vector<std::string> expected(order.begin(), order.begin() + std::ptrdiff_t(std::min(order.size(), row.cellsAfter)));
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(said.find("2 of the 5 photos did not fit") != std::string::npos, row.saysLeftOut) << said;
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->textAttributes().textstring, BrowseViewController::kTextPlaceholder);
        Size after = acv().bounds().size;
        EXPECT_NEAR(centreOf(*kept).x / after.width, centre.x, 1 / after.width);
        EXPECT_NEAR(centreOf(*kept).y / after.height, centre.y, 1 / after.height);
        // Changed, never clean: Quit asks about it.
        EXPECT_EQ(document.changes, std::vector<EditorDocument::ChangeType> { EditorDocument::ChangeDone });
        EXPECT_EQ(undo().undoActionName(), "Change Style");
        undo().undo();
        EXPECT_EQ(bvc.pageState(), before);
        EXPECT_FALSE(undo().canUndo());
    }
}

// Change Style on a page without photos or text keeps what was done to it:
// the restyled page keeps its appearance, the restyle is one step and the
// document stays changed, and Undo gives back the page as it was, with
// every step before it still in reach. A new page nothing was done to is a
// step back too, and its restyled page, as new, counts as unchanged until
// the document has a file.
TEST_F(UndoTest, ChangeStyleOnAPageWithoutPhotosIsOneStepThatKeepsItsEdits)
{
    using namespace layoutvalue;
    using Change = EditorDocument::ChangeType;
    struct Row {
        const char* name;
        int from;
        PageModel fromModel;
        // None: the page as it was made.
        std::function<void(UndoTest&)> edit;
        int to;
        PageModel toModel;
        bool hasFile = false;
    };
    const Row rows[] = {
        { "a gradient", kFreeStyle, { 800, 600, 0, 0, 5 }, [](UndoTest& t) { t.bvc.pagegradient(true); }, kGrid, { 800, 600, 2, 3, 0 } },
        { "nothing", kHeart, { 800, 600, 0, 0, 5 }, nullptr, kCircular, { 800, 600, 0, 0, 5 } },
        { "nothing, saved", kHeart, { 800, 600, 0, 0, 5 }, nullptr, kCircular, { 800, 600, 0, 0, 5 }, true },
        { "a square page", kClassic, { 800, 600, 0, 0, 4 }, [](UndoTest& t) { t.bvc.choosePageSize(0); }, kFocus, { 800, 800, 0, 0, 5 } },
        { "a background colour", kGrid, { 800, 600, 2, 2, 0 },
            [](UndoTest& t) { t.bvc.pagebackgroundcolor(Color::rgb(0.2, 0.4, 0.1, 1)); }, kClassic, { 800, 600, 0, 0, 3 } },
    };
    // The document's change count as the marks it was given leave it: 0 is
    // a title without its star.
    auto count = [&] {
        int n = 0;
        for (Change change : document.changes)
            n = change == Change::ChangeCleared ? 0 : n + (change == Change::ChangeUndone ? -1 : 1);
        return n;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("a page with ") + row.name);
        document.file = false;
        newPage(row.from, row.fromModel, 0);
        document.file = row.hasFile;
        PageState made = bvc.pageState();
        int edits = row.edit ? 1 : 0;
        if (row.edit)
            row.edit(*this);
        PageState edited = bvc.pageState();
        ASSERT_EQ(count(), edits);

        pagedefaults::setLayout(row.to);
        bvc.changeStyle(row.toModel);
        int restyle = row.edit || row.hasFile ? 1 : 0;
        EXPECT_EQ(acv().layoutValue(), row.to);
        EXPECT_EQ(acv().appearance(), edited.page.appearance) << "the page's appearance was dropped";
        EXPECT_EQ(count(), edits + restyle) << "the restyled page counts as saved, or a new one as changed";
        PageState restyled = bvc.pageState();
        ASSERT_TRUE(undo().canUndo());
        EXPECT_EQ(undo().undoActionName(), "Change Style");

        undo().undo();
        EXPECT_EQ(bvc.pageState(), edited) << "one Undo did not give back the page as it was";
        EXPECT_EQ(count(), edits);
        if (row.edit) {
            ASSERT_TRUE(undo().canUndo()) << "the edit before the restyle is out of reach";
            undo().undo();
            EXPECT_EQ(bvc.pageState(), made);
            EXPECT_EQ(count(), 0);
            undo().redo();
            EXPECT_EQ(bvc.pageState(), edited);
        }
        undo().redo();
        EXPECT_EQ(bvc.pageState(), restyled);
        EXPECT_EQ(count(), edits + restyle);
        EXPECT_FALSE(undo().canRedo());
    }
    document.file = false;
}

// The page label counts the page's photo cells, a text item none, whatever
// road wrote it last: a restyle, a new page size, a cell added, the canvas
// after a scan, and undo and redo of each.
TEST_F(UndoTest, ThePageLabelCountsThePhotoCellsOnEveryRoad)
{
    using namespace layoutvalue;
    newPage(kFreeStyle, { 800, 600, 0, 0, 10 }, 10);
    bvc.addTextViewNode();
    bvc.hideTextView();
    auto label = [&](int cells) {
        Size page = bvc.getPagesize();
        return std::to_string(cells) + " Images / " + std::to_string(int(page.width)) + " × " + std::to_string(int(page.height)) + " pixels";
    };
    ASSERT_EQ(bvc.pageinfo(), label(10));
    struct Step {
        const char* name;
        std::function<void()> run;
        int cells;
    };
    const Step steps[] = {
        { "Change Style to a grid of 4 × 5",
            [&] {
                pagedefaults::setLayout(kGrid);
                bvc.changeStyle({ 800, 600, 4, 5, 0 });
            },
            20 },
        // 3600 × 2400, of another shape, then 2400 × 1600, of the same.
        { "a page of another shape", [&] { bvc.choosePageSize(15); }, 20 },
        { "a page of the same shape", [&] { bvc.choosePageSize(14); }, 20 },
        { "Change Style to Free Style",
            [&] {
                pagedefaults::setLayout(kFreeStyle);
                bvc.changeStyle({ 2400, 1600, 0, 0, 10 });
            },
            10 },
        { "Add Cell", [&] { bvc.addViewNode(); }, 11 },
    };
    // The road the canvas takes after a folder scan.
    CanvasEditor& editor = bvc;
    std::vector<std::string> shown { bvc.pageinfo() };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        EXPECT_EQ(bvc.pageinfo(), label(step.cells));
        editor.showPageInfo();
        EXPECT_EQ(bvc.pageinfo(), label(step.cells)) << "written again from the canvas";
        shown.push_back(bvc.pageinfo());
    }
    // Each page put back is counted as it was when first shown.
    for (size_t i = shown.size() - 1; i-- > 0;) {
        SCOPED_TRACE("undone to step " + std::to_string(i));
        ASSERT_TRUE(undo().canUndo());
        undo().undo();
        EXPECT_EQ(bvc.pageinfo(), shown[i]);
        editor.showPageInfo();
        EXPECT_EQ(bvc.pageinfo(), shown[i]);
    }
    for (size_t i = 1; i < shown.size(); ++i) {
        SCOPED_TRACE("redone to step " + std::to_string(i));
        undo().redo();
        EXPECT_EQ(bvc.pageinfo(), shown[i]);
        editor.showPageInfo();
        EXPECT_EQ(bvc.pageinfo(), shown[i]);
    }
}

// A page size chosen in a large window is shown where a new page of that
// size, a resized window, undo and redo show it: centred at its own size
// when the window holds it whole.
TEST_F(UndoTest, APageSizeChosenInAMaximisedWindowIsShownAsUndoAndRedoShowIt)
{
    using namespace layoutvalue;
    struct Row {
        const char* name;
        std::function<void(UndoTest&)> step;
    };
    const Row rows[] = {
        // 1080 × 720: of another shape than 800 × 600.
        { "a preset", [](UndoTest& t) { t.bvc.choosePageSize(13); } },
        { "a size of the page's shape", [](UndoTest& t) { t.bvc.updataPageSize({ 1200, 900 }); } },
        { "a size typed in",
            [](UndoTest& t) {
                t.bvc.setPageSizeFields(1000, 1000);
                t.bvc.applyCustomSize();
            } },
        { "portrait", [](UndoTest& t) { t.bvc.matrixActionOrientation(1); } },
    };
    const Size maximised { 1900, 1040 };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        container->setFrame({ { 0, 0 }, { 1000, 700 } });
        newPage(kClassic, { 800, 600, 0, 0, 4 }, 4);
        container->setFrame({ { 0, 0 }, maximised });
        bvc.applyResizePage({});
        row.step(*this);
        ASSERT_TRUE(undo().canUndo());
        Rect chosen = acv().frame();
        EXPECT_EQ(stringFromRect(chosen), stringFromRect(BrowseViewController::fitPage(bvc.getPagesize(), maximised)));
        undo().undo();
        undo().redo();
        EXPECT_EQ(stringFromRect(acv().frame()), stringFromRect(chosen)) << "redone, the page is shown at another size";
    }
}

// Undo and redo of a text edit give back the text item exactly as the edit
// showed it, shadow colour included.
TEST_F(UndoTest, UndoAndRedoShowTheTextAsTheEditShowedIt)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 0, 0, 2 }, 1);
    bvc.addTextViewNode();
    bvc.hideTextView();
    SlideCarrierView& text = item(itemCount() - 1);
    text.setSelected(true);
    struct Shown {
        Color shadow;
        Color foreground;
        double opacity;
        Size offset;
        bool operator==(const Shown&) const = default;
    };
    auto shown = [&] {
        const TextLayer& layer = *text.getTextLayer();
        return Shown { layer.shadowColor(), layer.foregroundColor(), layer.shadowOpacity(), layer.shadowOffset() };
    };
    const std::function<void()> edits[] = {
        [&] { bvc.textShadowColor(Color::rgb(0.9, 0.1, 0.2, 0.5)); },
        [&] { bvc.textColor(Color::rgb(0.1, 0.7, 0.2, 0.4)); },
        [&] { bvc.textBlur(0.3f); },
        [&] { bvc.textOffsetX(7); },
    };
    for (const auto& edit : edits) {
        Shown before = shown();
        edit();
        Shown after = shown();
        ASSERT_FALSE(after == before);
        undo().undo();
        EXPECT_TRUE(shown() == before);
        undo().redo();
        EXPECT_TRUE(shown() == after);
    }
}

// A text deleted and the delete undone comes back as a new item view: it
// shows its text again, and a photo item put back shows none.
TEST_F(UndoTest, ADeletedTextUndoneShowsItsTextAgain)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 0, 0, 2 }, 1);
    bvc.addTextViewNode();
    bvc.hideTextView();
    size_t text = itemCount() - 1;
    for (size_t deleted : { text, size_t(0) }) {
        SCOPED_TRACE(deleted == text ? "text" : "photo");
        acv().setViewSelected(&item(deleted));
        bvc.removeViewNode();
        ASSERT_EQ(itemCount(), text);
        undo().undo();
        ASSERT_EQ(itemCount(), text + 1);
        EXPECT_EQ(item(text).getTextLayer()->isHidden(), false);
        EXPECT_EQ(item(0).getTextLayer()->isHidden(), true);
    }
}

// A margin field ends its editing twice (Return, then the focus leaving
// it) with the same value: one step, and the second end deals nothing anew.
TEST_F(UndoTest, AMarginEndedTwiceIsOneStepAndTheSecondEndChangesNothing)
{
    newPage(layoutvalue::kClassic, { 800, 600, 0, 0, 6 }, 6);
    PageState before = bvc.pageState();
    bvc.upDateLayout(100, 10, 10, 10);
    PageState after = bvc.pageState();
    bvc.upDateLayout(100, 10, 10, 10);
    EXPECT_EQ(bvc.pageState(), after);
    EXPECT_EQ(document.changes, std::vector<EditorDocument::ChangeType> { EditorDocument::ChangeDone });
    undo().undo();
    EXPECT_EQ(bvc.pageState(), before);
    EXPECT_FALSE(undo().canUndo()) << "one step";
}

// Keys typed in the text entry change the page at once, and the run of
// them is one step once its editing ends: by the entry losing the focus,
// or by another command, which is then a step of its own.
TEST_F(UndoTest, TypingIsOneStepWhenItsEditingEnds)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 0, 0, 2 }, 2);
    bvc.addTextViewNode();
    undo().removeAllActions();
    document.changes.clear();
    PageState before = bvc.pageState();
    TextViewForFont& entry = inspector.tvfont();
    entry.selectAll();
    for (char key : std::string("Summer"))
        entry.insertPlainText(QString(QChar(key)));
    EXPECT_EQ(item(itemCount() - 1).textAttributes().textstring, "Summer") << "the page follows each key";
    EXPECT_FALSE(undo().canUndo()) << "no step per key";
    bvc.endTyping(); // what the entry losing the focus does
    PageState typed = bvc.pageState();
    for (char key : std::string(" lake"))
        entry.insertPlainText(QString(QChar(key)));
    bvc.bordWidth(9);
    EXPECT_EQ(undo().undoActionName(), "Border Width");
    EXPECT_EQ(document.changes, std::vector<EditorDocument::ChangeType>(3, EditorDocument::ChangeDone));

    undo().undo();
    EXPECT_EQ(item(itemCount() - 1).textAttributes().textstring, "Summer lake");
    EXPECT_EQ(undo().undoActionName(), "Typing");
    undo().undo();
    EXPECT_EQ(bvc.pageState(), typed);
    undo().undo();
    EXPECT_EQ(bvc.pageState(), before);
    EXPECT_FALSE(undo().canUndo());
}

// Escape ends the photo-in-cell edit a double-click began: the item stays
// selected, the photo overlay goes, and nothing is recorded as a step.
TEST_F(UndoTest, EscapeLeavesThePhotoInCellEdit)
{
    newPage(layoutvalue::kGrid, { 800, 600, 2, 2, 4 }, 4);
    doubleClick(centreOf(0));
    ASSERT_TRUE(item(0).isDoubleClick());
    ASSERT_FALSE(container->imageViewnode().isHidden());
    undo().removeAllActions();
    window.sendEvent(Event::key(Event::Type::KeyDown, Event::EscapeKeyCode, "\x1b"));
    EXPECT_FALSE(item(0).isDoubleClick());
    EXPECT_TRUE(item(0).getSelected());
    EXPECT_TRUE(container->imageViewnode().isHidden());
    EXPECT_FALSE(undo().canUndo());
    // A drag from the item now swaps it, as after a single click.
    drag(centreOf(0), centreOf(1));
    EXPECT_EQ(undo().undoActionName(), "Swap");
}

// Whether every pixel of each item showing a photo, a pixel in from its
// edge (the smoothing), is the red of the page's photos; names the first
// item that shows anything else. y counts from the page's bottom.
std::string bareItem(AssetCollectionView& page, const test::PngRender& render)
{
    for (size_t i = 0; i < page.nodes().size(); ++i) {
        const SlideCarrierView& item = *page.nodes()[i]->rootView();
        if (!item.imageView()->hasImage())
            continue;
        Rect f = item.frame();
        int bare = 0;
        for (int y = int(std::ceil(f.minY())) + 1; y < int(std::floor(f.maxY())) - 1; ++y) {
            for (int x = int(std::ceil(f.minX())) + 1; x < int(std::floor(f.maxX())) - 1; ++x) {
                QColor c = render.at(x, y);
                bare += !(c.red() > 200 && c.green() < 60 && c.blue() < 60);
            }
        }
        if (bare > 0)
            return "item " + std::to_string(i) + " at " + stringFromRect(f) + ": " + std::to_string(bare) + " pixels not of its photo";
    }
    return "";
}

// On "Classic" and "Focus", deleting a photo grows its neighbours over its
// cell and adding a cell cuts one in two: every photo whose item changed
// is fitted to it again, covering it edge to edge with no more of it cut
// off than the item's shape takes. On the screen and in the export no item
// shows anything but its photo, and one undo gives back the page as it
// was, pixel for pixel.
TEST_F(UndoTest, PhotosFitTheirCellsAfterADeleteOrAnAddedCell)
{
    using namespace layoutvalue;
    std::string red = (folder / "red.png").string();
    {
        BitmapContext context(400, 300);
        context.setFillColor(Color::rgb(1, 0, 0));
        context.fillRect({ 0, 0, 400, 300 });
        ASSERT_FALSE(ImageFile::writePNG(context.bitmap(), red).isError());
    }
    // The item deleted, or none for a cell added.
    const std::optional<size_t> deletions[] = { 0, 1, 2, 3, std::nullopt };
    for (int layout : { kClassic, kFocus }) {
        for (std::optional<size_t> deleted : deletions) {
            std::string name = std::string(layout == kClassic ? "classic-" : "focus-") + (deleted ? "delete-" + std::to_string(*deleted) : "add-cell");
            SCOPED_TRACE(name);
            setLayout(layout);
            bvc.applyModelItem({ 800, 600, 0, 0, 4 });
            for (size_t i = 0; i < itemCount(); ++i)
                ASSERT_TRUE(acv().dragImage(int(i), red));
            BitmapContext shownBefore(800, 600);
            ViewRenderer::drawView(acv(), shownBefore);
            if (deleted)
                select(*deleted);
            undo().removeAllActions();
            PageState before = bvc.pageState();

            if (deleted)
                bvc.removeViewNode();
            else
                bvc.addViewNode();
            // Unselected, as the page is exported.
            for (size_t i = 0; i < itemCount(); ++i)
                item(i).setSelected(false);
            acv().LayoutShadowView();
            for (size_t i = 0; i < itemCount(); ++i) {
                if (!item(i).imageView()->hasImage())
                    continue;
                Rect cell = item(i).bounds();
                Rect fitted = item(i).imageView()->frame();
                // Within the pixel the layout's whole-number sizes leave:
                // covering the item, one side as long as the item's, and
                // centred in it; not merely covering it.
                EXPECT_TRUE(fitted.inset(-1, -1).contains(cell)) << "item " << i << ": " << stringFromRect(fitted);
                EXPECT_LT(std::min(fitted.width() - cell.width(), fitted.height() - cell.height()), 1) << i;
                EXPECT_NEAR(fitted.midX(), cell.midX(), 0.5) << i;
                EXPECT_NEAR(fitted.midY(), cell.midY(), 0.5) << i;
            }
            BitmapContext screen(800, 600);
            ViewRenderer::drawView(acv(), screen);
            EXPECT_EQ(bareItem(acv(), test::PngRender(screen.bitmap(), "refit-screen-" + name)), "");
            auto exported = creatDestImage(acv().pageState(), { 800, 600 });
            ASSERT_FALSE(exported.isError()) << exported.error().message;
            EXPECT_EQ(bareItem(acv(), test::PngRender(*exported, "refit-export-" + name)), "");

            undo().undo();
            EXPECT_FALSE(undo().canUndo()) << "one step";
            EXPECT_EQ(bvc.pageState(), before);
            // Seen unselected, as before the step.
            for (size_t i = 0; i < itemCount(); ++i) {
                item(i).setSelected(false);
                item(i).getLayer()->setHidden(true);
            }
            BitmapContext shownAfter(800, 600);
            ViewRenderer::drawView(acv(), shownAfter);
            EXPECT_EQ(test::differingPixels(shownBefore.bitmap(), shownAfter.bitmap()), 0)
                << test::PngRender(shownBefore.bitmap(), "refit-before-" + name).path() << " "
                << test::PngRender(shownAfter.bitmap(), "refit-undone-" + name).path();
        }
    }
}

// A step taken in the window at its first size and undone once the window
// is maximised gives the page back at the maximised window's fit: its own
// coordinates come with the step, its place and scale are the window's as
// it is now. Redone after the window is restored, the page fits that one.
TEST_F(UndoTest, AStepUndoneAfterTheWindowIsResizedFitsThePageToTheWindowAsItIs)
{
    using namespace layoutvalue;
    const PageModel page { 1600, 1200, 0, 0, 4 };
    const Size first { 1000, 700 };
    const Size maximised { 1900, 1040 };
    const StepRow rows[] = {
        { "Drop", kFreeStyle, page, 3, [](UndoTest&) { }, [](UndoTest& t) { t.dropOn(3, t.other); } },
        { "Layout", kClassic, page, 4, [](UndoTest&) { }, [](UndoTest& t) { t.bvc.chooseLayout(1); } },
        // A page of another shape: the fit of the size put back.
        { "Page Size", kClassic, page, 4, [](UndoTest&) { }, [](UndoTest& t) { t.bvc.choosePageSize(3); } },
    };
    auto resize = [&](Size to) {
        container->setFrame({ { 0, 0 }, to });
        bvc.applyResizePage({});
    };
    // The window's pixels of the page as the container shows it.
    auto shown = [&](const std::string& name) {
        BitmapContext screen(int(container->frame().width()), int(container->frame().height()));
        ViewRenderer::drawView(*container, screen);
        test::PngRender(screen.bitmap(), name);
        return screen.bitmap();
    };
    for (const StepRow& row : rows) {
        SCOPED_TRACE(row.name);
        resize(first);
        newPage(row.layout, row.model, row.photos);
        row.prepare(*this);
        resize(maximised);
        Rect fitBefore = acv().frame();
        Rect boundsBefore = acv().bounds();
        Bitmap before = shown(std::string("resized-undo-before-") + row.name);
        PageState maximisedPage = bvc.pageState();
        resize(first);
        Rect fitFirst = acv().frame();
        ASSERT_NE(fitFirst, fitBefore);
        EXPECT_TRUE(bvc.pageState().sameContent(maximisedPage)) << "a fit alone is no change of the page";

        row.step(*this);
        ASSERT_TRUE(undo().canUndo());
        Rect boundsAfter = acv().bounds();
        resize(maximised);
        undo().undo();
        EXPECT_EQ(stringFromRect(acv().frame()), stringFromRect(fitBefore)) << "the page is not at the maximised window's fit";
        EXPECT_EQ(stringFromRect(acv().bounds()), stringFromRect(boundsBefore));
        Bitmap undone = shown(std::string("resized-undo-after-") + row.name);
        EXPECT_EQ(test::differingPixels(before, undone), 0) << "the page undone differs from the page before the step";

        resize(first);
        undo().redo();
        EXPECT_EQ(stringFromRect(acv().frame()), stringFromRect(BrowseViewController::fitPage(acv().acvOriginSize(), first))) << "the page redone is not at the restored window's fit";
        EXPECT_EQ(stringFromRect(acv().bounds()), stringFromRect(boundsAfter));
    }
}

// The fill is one step, taken when its photos are in: undone, its slots
// are empty and free again. A command given while the photos were read is
// a step of its own before it, and undoing both gives back the page as it
// was before either.
TEST_F(UndoTest, AFillIsOneStepOnceItsPhotosAreIn)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 0, 0, 4 }, 0);
    bvc.setImagesarray({ photo, other });
    // The page keeps the photo list a fill hands it, and is handed it at
    // once: the command given meanwhile has it in its page before.
    acv().setImages({ photo, other });
    PageState before = bvc.pageState();
    bvc.fillAndRandom();
    EXPECT_FALSE(undo().canUndo()) << "nothing is in yet";
    bvc.bordWidth(9);
    PageState bordered = bvc.pageState();
    EXPECT_EQ(undo().undoActionName(), "Border Width");
    EXPECT_TRUE(MainThread::pumpUntil([&] { return !acv().isReadingPictures(); }, std::chrono::seconds(10)));
    MainThread::pump();
    PageState after = bvc.pageState();
    for (size_t i = 0; i < itemCount(); ++i)
        EXPECT_TRUE(item(i).imageView()->hasImage()) << i;
    EXPECT_EQ(after.page.randomfillset, (std::set<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(undo().undoActionName(), "Fill");
    EXPECT_EQ(document.changes, (std::vector<EditorDocument::ChangeType> { EditorDocument::ChangeDone, EditorDocument::ChangeDone }));

    undo().undo();
    EXPECT_EQ(bvc.pageState(), bordered);
    EXPECT_TRUE(bvc.pageState().page.randomfillset.empty());
    undo().undo();
    EXPECT_EQ(bvc.pageState(), before);
    EXPECT_FALSE(undo().canUndo());
    undo().redo();
    undo().redo();
    EXPECT_EQ(bvc.pageState(), after);
    EXPECT_FALSE(undo().canRedo());
}

// The step that brings a deleted photo back brings back that photo, in its
// own place, whatever was added before it since; redo then removes that
// same item again, never another one by its index.
TEST_F(UndoTest, AStepActsOnTheItemsItChangedFoundByIdentity)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 0, 0, 4 }, 4);
    select(2);
    uint64_t deleted = acv().nodes()[2]->identity();
    Rect frame = item(2).frame();
    bvc.removeViewNode();
    ASSERT_EQ(itemCount(), 3u);

    undo().undo();
    ASSERT_EQ(itemCount(), 4u);
    EXPECT_EQ(acv().nodes()[2]->identity(), deleted);
    EXPECT_EQ(item(2).frame(), frame);
    EXPECT_TRUE(item(2).imageView()->hasImage());

    undo().redo();
    ASSERT_EQ(itemCount(), 3u);
    for (const auto& node : acv().nodes())
        EXPECT_NE(node->identity(), deleted);
}

// The picture an item still shows is kept as it is when a step is put back;
// one the item had lost comes back as the same image, not read again.
TEST_F(UndoTest, PuttingBackKeepsThePicturesTheItemsShow)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 0, 0, 3 }, 3);
    Image kept = item(0).imageView()->image();
    Image cleared = item(1).imageView()->image();
    select(1);
    bvc.deleteImage();
    ASSERT_FALSE(item(1).imageView()->hasImage());
    undo().undo();
    EXPECT_TRUE(item(0).imageView()->image() == kept);
    EXPECT_TRUE(item(1).imageView()->image() == cleared);
    EXPECT_EQ(item(1).imageView()->getImagepath(), other);
}

// A slider's drag is one step, whatever number of values it sends; a
// press that only selects, and a command that changes nothing, make none.
TEST_F(UndoTest, ADragIsOneStepAndNothingChangedIsNoStep)
{
    newPage(layoutvalue::kFreeStyle, { 800, 600, 0, 0, 4 }, 4);
    FrameController panel(bvc, nullptr);
    QSlider* spacing = nullptr;
    for (QSlider* slider : panel.findChildren<QSlider*>()) {
        if (slider->maximum() == 20 && slider->minimum() == 0 && !spacing)
            spacing = slider; // the border width slider
    }
    ASSERT_NE(spacing, nullptr);
    PageState before = bvc.pageState();
    spacing->setSliderDown(true);
    for (int v : { 3, 5, 8, 12 })
        spacing->setValue(v);
    spacing->setSliderDown(false);
    EXPECT_EQ(acv().appearance().nbordwidth, 12);
    EXPECT_EQ(undo().undoActionName(), "Border Width");
    undo().undo();
    EXPECT_EQ(bvc.pageState(), before);
    EXPECT_FALSE(undo().canUndo());

    click(centreOf(1));
    EXPECT_FALSE(undo().canUndo()) << "a click that selects";
    bvc.goBack();
    bvc.goBack();
    select(0);
    bvc.goBack(); // already at the back
    EXPECT_EQ(undo().undoActionName(), "Send to Back");
    undo().undo();
    EXPECT_FALSE(undo().canUndo());
}

// Random edits, seeded: undoing them one by one walks the page back
// through every state it had, to the first; redoing walks it forward to
// the last.
TEST_F(UndoTest, TwoHundredRandomEditsUndoToTheFirstPageAndRedoToTheLast)
{
    struct Start {
        int layout;
        PageModel model;
    };
    const Start starts[] = {
        { layoutvalue::kClassic, { 800, 600, 0, 0, 6 } },
        { layoutvalue::kFreeStyle, { 800, 600, 0, 0, 6 } },
        { layoutvalue::kGrid, { 800, 600, 2, 3, 6 } },
    };
    using Edit = std::function<void(UndoTest&, std::mt19937&)>;
    auto pick = [](UndoTest& t, std::mt19937& random) {
        if (t.itemCount() > 0)
            t.select(random() % t.itemCount());
    };
    const std::vector<Edit> edits = {
        [&](UndoTest& t, std::mt19937& r) { pick(t, r); t.bvc.roundAdd90(); },
        [&](UndoTest& t, std::mt19937& r) { pick(t, r); t.bvc.roundReduce90(); },
        [&](UndoTest& t, std::mt19937& r) { pick(t, r); t.bvc.roundhorizontal(); },
        [&](UndoTest& t, std::mt19937& r) { pick(t, r); t.bvc.zoomShapeRatation(float(r() % 90)); },
        [&](UndoTest& t, std::mt19937& r) { pick(t, r); t.bvc.zoomImageSize(0.5f + float(r() % 10) / 10); },
        [&](UndoTest& t, std::mt19937& r) { pick(t, r); t.bvc.deleteImage(); },
        [&](UndoTest& t, std::mt19937& r) { pick(t, r); t.bvc.removeViewNode(); },
        [&](UndoTest& t, std::mt19937&) { t.bvc.addViewNode(); },
        [&](UndoTest& t, std::mt19937& r) { pick(t, r); t.bvc.goFront(); },
        [&](UndoTest& t, std::mt19937& r) { pick(t, r); t.bvc.moveDown(); },
        [&](UndoTest& t, std::mt19937& r) {
            if (t.itemCount() > 0)
                t.dropOn(r() % t.itemCount(), r() % 2 ? t.photo : t.other);
        },
        [&](UndoTest& t, std::mt19937& r) {
            if (t.itemCount() > 0) {
                size_t i = r() % t.itemCount();
                t.drag(t.centreOf(i), t.centreOf(i).translated(double(r() % 40) - 20, double(r() % 40) - 20));
            }
        },
        [&](UndoTest& t, std::mt19937&) { t.bvc.changeShuffle(); },
        [&](UndoTest& t, std::mt19937& r) { t.bvc.changePlace(int(r() % 30)); },
        [&](UndoTest& t, std::mt19937& r) { t.bvc.upDateLayout(float(r() % 30), float(r() % 30), float(r() % 30), float(r() % 30)); },
        [&](UndoTest& t, std::mt19937& r) { t.bvc.pagebackgroundcolor(Color::rgb(double(r() % 10) / 10, 0.5, 0.5, 1)); },
        [&](UndoTest& t, std::mt19937& r) { t.bvc.photoShadow(r() % 2); },
        [&](UndoTest& t, std::mt19937& r) { t.bvc.choosePageSize(int(r() % 4)); },
        [&](UndoTest& t, std::mt19937&) { t.bvc.addTextViewNode(); },
        [&](UndoTest& t, std::mt19937& r) { pick(t, r); t.bvc.textColor(Color::rgb(0.1, double(r() % 10) / 10, 0.3, 1)); },
        [&](UndoTest& t, std::mt19937& r) {
            if (t.acv().layoutValue() == layoutvalue::kGrid) {
                t.bvc.setRowColumnFields(int(1 + r() % 3), int(1 + r() % 3));
                t.bvc.applyRowAndCol();
            }
        },
        [&](UndoTest& t, std::mt19937& r) {
            int layout = t.acv().layoutValue();
            if ((layout == layoutvalue::kClassic || layout == layoutvalue::kFocus) && !t.acv().cgpath().empty())
                t.dragDivider(double(r() % 30) - 15);
        },
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.layout);
        std::mt19937 random(20261211u + unsigned(start.layout));
        newPage(start.layout, start.model, 4);
        std::vector<PageState> states { bvc.pageState() };
        for (int n = 0; n < 200; ++n) {
            size_t e = random() % edits.size();
            edits[e](*this, random);
            ASSERT_FALSE(HasFatalFailure()) << "edit " << n;
            PageState now = bvc.pageState();
            if (!now.sameContent(states.back()))
                states.push_back(now);
        }
        ASSERT_GT(states.size(), 100u);
        for (size_t k = states.size() - 1; k-- > 0;) {
            ASSERT_TRUE(undo().canUndo()) << "step " << k;
            undo().undo();
            ASSERT_TRUE(bvc.pageState().sameContent(states[k])) << "undone to " << k;
        }
        EXPECT_FALSE(undo().canUndo());
        while (undo().canRedo())
            undo().redo();
        EXPECT_TRUE(bvc.pageState().sameContent(states.back()));
    }
}

}
}
