/*
 * Tests for a canvas item, checked across three layers: the node (AssetCollectionViewNode), its
 * item view (SlideCarrierView) and the photo view inside it (SlideImageView). The node reads its
 * asset and selection through the item view, and the item view stacks the photo layer under six
 * overlays. The tests press items, drag files, rotate photos under the window's UndoManager, and
 * move pictures between slots while their files are still being read. Background work is waited
 * for with MainThread::pumpUntil or picturesArrived before results are checked. The fixture
 * supplies the canvas, the window, a container that records the names of calls made on it, and
 * helpers such as addItem and solidImage.
 */
#include <algorithm>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "canvas/NodeViewProperty.h"
#include "canvas/PageState.h"
#include "layout/LayoutCanvas.h"
#include "layout/LayoutPhotoView.h"
#include "support/CanvasFixture.h"
#include "support/MainThreadFileReads.h"
#include "support/TemporaryFolder.h"
#include "platform/graphics/ImageFile.h"
#include "platform/core/MainThread.h"

namespace montrelle::test {
namespace {

using namespace std::chrono_literals;

// Empty subclasses of CanvasFixture serve only to group the tests under a name; each test gets a
// fresh fixture.
class ItemNode : public CanvasFixture { };

TEST_F(ItemNode, LoadsItsItemViewOnceWithThePhotoViewInside)
{
    AssetCollectionViewNode node;
    const auto& first = node.rootView();
    ASSERT_NE(first, nullptr);
    // Asking for the root view a second time must return the same object, so the node builds its
    // item view once and keeps it.
    EXPECT_EQ(node.rootView().get(), first.get());
    ASSERT_NE(node.imageView(), nullptr);
    EXPECT_EQ(node.imageView(), first->imageView());
    // Checking the superview proves the photo view is installed inside the item view, not merely
    // referenced by it.
    EXPECT_EQ(node.imageView()->superview(), first.get());
}

// The node keeps no asset of its own: the item view's is the only one, so
// the two cannot disagree, and the photo follows the previews of that one.
TEST_F(ItemNode, TheAssetIsTheItemViewsAndSettingItAgainTouchesNothing)
{
    AssetCollectionViewNode node;
    // An asset with an empty path has no file to read, so its preview exists only because it is
    // set by hand.
    auto asset = std::make_shared<Asset>("");
    asset->setPreviewImage(solidImage(2, 2, Color::black()));
    node.setAsset(asset);
    EXPECT_EQ(node.rootView()->asset(), asset);
    // The shown image is replaced by a 4 x 4 one, so that any later reapplying of the 2 x 2
    // preview would show up as a width of 2.
    Image shown = solidImage(4, 4, Color::white());
    node.imageView()->setImage(shown);

    node.setAsset(asset);
    EXPECT_EQ(node.imageView()->image().size().width, 4) << "the image view was not touched";

    // The asset is cleared on the item view, not on the node, to prove the node's asset is read
    // through the item view.
    node.rootView()->setAsset(nullptr);
    EXPECT_EQ(node.asset(), nullptr) << "taken from the item view, taken from the node";
    // A new 3 x 3 preview on the detached asset must leave the 4-wide image in place.
    asset->setPreviewImage(solidImage(3, 3, Color::black()));
    EXPECT_EQ(node.imageView()->image().size().width, 4) << "the asset gone, its previews no longer show";
}

TEST_F(ItemNode, PhotoViewFollowsLaterPreviewsButKeepsTheFullPictureOfItsOwnFile)
{
    // A real PNG is written so that the photo asset names a file that can be read.
    TemporaryFolder folder { "montrelle-canvas" };
    std::string path = folder.file("photo.png");
    ASSERT_TRUE(ImageFile::writePNG(solidImage(40, 30, Color::white()).bitmap(), path));
    auto slot = std::make_shared<Asset>("");
    auto photo = std::make_shared<Asset>(path);
    {
        AssetCollectionViewNode node;
        node.setAsset(slot);
        // The preview is set after setAsset, so the image view must follow previews that arrive
        // later, not only the one present when the asset was set.
        slot->setPreviewImage(solidImage(3, 2, Color::black()));
        EXPECT_EQ(node.imageView()->image().size(), Size(3, 2));

        // The full 40 x 30 picture from the file is shown before the asset naming that same file
        // is attached. The later 4 x 3 preview must then not replace it.
        node.imageView()->setImage(Image::fromFile(path).value());
        node.setAsset(photo);
        photo->setPreviewImage(solidImage(4, 3, Color::black()));
        EXPECT_EQ(node.imageView()->image().size(), Size(40, 30)) << "no thumbnail over the full picture";
        // The slot asset was replaced by the photo asset, so its 5 x 5 preview must not reach the
        // image view.
        slot->setPreviewImage(solidImage(5, 5, Color::black()));
        EXPECT_EQ(node.imageView()->image().size(), Size(40, 30)) << "the old asset is no longer followed";
    }
    // A node gone stops following.
    photo->setPreviewImage(solidImage(6, 6, Color::black()));
}

TEST_F(ItemNode, ShowsTheAssetPreviewOrLoadsIt)
{
    AssetCollectionViewNode withPreview;
    auto ready = std::make_shared<Asset>("");
    // The preview is set before setAsset here, so it must be shown at once without any pumping.
    ready->setPreviewImage(solidImage(16, 12, Color::white()));
    withPreview.setAsset(ready);
    EXPECT_EQ(withPreview.imageView()->image().size().width, 16);
    EXPECT_EQ(withPreview.rootView()->asset(), ready);

    TemporaryFolder folder { "montrelle-canvas" };
    ASSERT_TRUE(ImageFile::writePNG(solidImage(320, 200, Color::rgb(1, 0, 0)).bitmap(), folder.file("p.png")));
    AssetCollectionViewNode waiting;
    // This asset names a file but has no preview, so attaching it must start a preview load
    // instead of showing anything.
    auto photo = std::make_shared<Asset>(folder.file("p.png"));
    waiting.setAsset(photo);
    EXPECT_TRUE(waiting.imageView()->image().isNull()) << "nothing to show yet";
    // ASSERT rather than EXPECT so that a timeout after 5 seconds ends the test before the size of
    // a null preview is read.
    ASSERT_TRUE(MainThread::pumpUntil([&] { return !photo->previewImage().isNull(); }, 5s));
    EXPECT_EQ(photo->previewImage().size().width, Asset::kPreviewSize);
}

TEST_F(ItemNode, TearDownClearsTheItemViewAsset)
{
    // The item view is held outside the block by shared_ptr, so it outlives the node and its asset
    // can be checked after the node is destroyed.
    std::shared_ptr<SlideCarrierView> view;
    {
        AssetCollectionViewNode node;
        node.setAsset(std::make_shared<Asset>(""));
        view = node.rootView();
        ASSERT_NE(view->asset(), nullptr);
    }
    // The node's destruction must have cleared the asset on the item view it leaves behind.
    EXPECT_EQ(view->asset(), nullptr);
}

TEST_F(ItemNode, SelectionIsTheItemViewsAndTheNodeKeepsACopy)
{
    AssetCollectionViewNode node;
    // Selection set only on the item view must be reported by the node.
    node.rootView()->setSelected(true);
    EXPECT_TRUE(node.getSelected());

    // The node's own setSelected(false) must not win once the item view is selected again, because
    // getSelected asks the item view.
    node.setSelected(false);
    node.rootView()->setSelected(true);
    EXPECT_TRUE(node.getSelected()) << "the node's own flag counts only until it asks again";
}

TEST_F(ItemNode, DecorationNodesGoToTheEndOrTheFrontHidden)
{
    // Each call to shadowview() with no argument appends a decoration node, whose shadow layer
    // becomes the last sublayer of the canvas root layer.
    canvas->shadowview();
    canvas->shadowview();
    ASSERT_EQ(canvas->nodesShadow().size(), 2u);
    const auto& sublayers = canvas->rootLayer()->sublayers();
    ASSERT_EQ(sublayers.size(), 2u);
    EXPECT_EQ(sublayers.back(), canvas->nodesShadow().back()->rootView()->getShadowLayer());
    EXPECT_TRUE(sublayers.back()->isHidden());

    // With index 0 the decoration node and its shadow layer go to the front instead; they are
    // still hidden.
    canvas->shadowview(0);
    ASSERT_EQ(canvas->nodesShadow().size(), 3u);
    EXPECT_EQ(canvas->rootLayer()->sublayers().front(), canvas->nodesShadow().front()->rootView()->getShadowLayer());
    EXPECT_TRUE(canvas->rootLayer()->sublayers().front()->isHidden());
}

class ItemView : public CanvasFixture { };

TEST_F(ItemView, StartsWithTheTextDefaults)
{
    // A bare item view, not created through a node, shows the defaults before any setup.
    SlideCarrierView view({ 0, 0, 120, 90 });
    const TextAttributes& text = view.textAttributes();
    EXPECT_EQ(text.textstring, "Input Your Text");
    // fontname stays empty while font already holds Helvetica-Bold 24, so the two fields are kept
    // separately.
    EXPECT_EQ(text.fontname, "");
    EXPECT_EQ(text.nfontSize, 24);
    EXPECT_EQ(text.font, Font("Helvetica-Bold", 24));
    EXPECT_EQ(text.textcolor, Color::rgb(0.1, 0.2, 0.3, 0.8));
    EXPECT_EQ(text.tstrokecolor, Color::rgb(0.9, 0.1, 0.1, 0.8));
    EXPECT_EQ(text.textshadowcolor, Color::rgb(0.4, 0.4, 0.4, 0.8));
    EXPECT_TRUE(text.isShadow);
    EXPECT_FLOAT_EQ(text.tsoffsetX, 3);
    EXPECT_FLOAT_EQ(text.tsoffsetY, -3);
    EXPECT_FLOAT_EQ(text.tsblur, 0.6f);
    EXPECT_FLOAT_EQ(text.ntwidth, 1);
    EXPECT_TRUE(text.isStroke);
    EXPECT_EQ(text.textAlignModel, 0);
    EXPECT_TRUE(view.tsarray().empty());
    EXPECT_TRUE(view.isWantShadowChange());
    EXPECT_FALSE(view.isText());
    EXPECT_FALSE(view.getSelected());
    EXPECT_FALSE(view.isDoubleClick());
    // getLayer() is the selection outline, checked later for its yellow border; it does not exist
    // until setup.
    EXPECT_EQ(view.getLayer(), nullptr) << "no overlays before the view is set up";
}

TEST_F(ItemView, SetUpStacksSixHiddenOverlaysAboveThePhoto)
{
    // Creating the node sets up its item view, which is why the layers below exist here but not in
    // the previous test.
    AssetCollectionViewNode node;
    SlideCarrierView& view = *node.rootView();
    const auto& root = view.getRootLayer()->sublayers();
    // Seven sublayers: the photo's layer first, then the six overlays in the order listed below,
    // so later overlays draw above earlier ones.
    ASSERT_EQ(root.size(), 7u);
    EXPECT_EQ(root[0], view.imageView()->layer()) << "the photo lies under every overlay";
    const std::vector<Layer*> order = { view.getFrameLayer().get(), view.getShadowLayer().get(),
        view.getbackgroundLayer().get(), view.getTextLayer().get(), view.getdragframeLayer().get(),
        view.getLayer().get() };
    // Overlays are compared with the item's bounds at origin 0,0, because they sit in the item's
    // own coordinates while its frame is placed on the canvas.
    Rect itemBounds { 0, 0, view.frame().size.width, view.frame().size.height };
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(root[i + 1].get(), order[i]);
        EXPECT_TRUE(order[i]->isHidden());
        // Rects are compared as strings, so a mismatch prints both rectangles in readable form.
        EXPECT_EQ(stringFromRect(order[i]->frame()), stringFromRect(itemBounds));
    }
    // An autoresizing mask of 0 keeps the shadow layer's size fixed when the item is resized.
    EXPECT_EQ(view.getShadowLayer()->autoresizingMask(), 0u) << "the decoration layer does not follow the item";
    EXPECT_EQ(view.getLayer()->borderColor(), Color::rgb(1, 1, 0, 1));
    EXPECT_EQ(view.getLayer()->borderWidth(), 2);
    EXPECT_EQ(view.getShadowLayer()->backgroundColor(), Color::rgb(1, 1, 1, 1));
    EXPECT_EQ(view.getShadowLayer()->shadowOffset().width, 2);
    EXPECT_EQ(view.getShadowLayer()->shadowOffset().height, -2);
    EXPECT_EQ(view.getTextLayer()->font(), Font("Helvetica-Bold", 24));
    EXPECT_TRUE(view.getTextLayer()->isWrapped());
    EXPECT_EQ(view.getTextLayer()->truncationMode(), TextLayer::Truncation::End);
    EXPECT_FALSE(view.getRootLayer()->masksToBounds());
    // selectedsize starts equal to the item's frame size.
    EXPECT_EQ(view.selectedsize().width, view.frame().size.width);
    EXPECT_EQ(view.selectedsize().height, view.frame().size.height);
}

// Each overlay's outline: its border colour, width and corner radius.
TEST_F(ItemView, OverlaysAreOutlinedEachInItsOwnStyle)
{
    AssetCollectionViewNode node;
    SlideCarrierView& view = *node.rootView();
    struct Case {
        const char* name;
        Layer* layer;
        Color border;
        double borderWidth;
        double cornerRadius;
    };
    // One row per overlay, covering all six stacked by setup; only the selection outline and the
    // drag frame have fully saturated colours.
    const Case cases[] = {
        { "selection outline", view.getLayer().get(), Color::rgb(1, 1, 0, 1), 2, 0 },
        { "frame", view.getFrameLayer().get(), Color::rgb(0.4, 0.4, 0.4, 0.5), 0.5, 3 },
        { "drag frame", view.getdragframeLayer().get(), Color::rgb(0, 1, 1, 0.5), 2, 3 },
        { "shadow layer", view.getShadowLayer().get(), Color::rgb(1, 1, 1, 0.6), 1, 2 },
        { "placeholder", view.getbackgroundLayer().get(), Color::rgb(0.5, 0.5, 0.5, 0.5), 1.5, 1 },
        { "text layer", view.getTextLayer().get(), Color::rgb(0.5, 0.5, 0.5, 0.5), 0, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.layer->borderColor(), c.border);
        EXPECT_EQ(c.layer->borderWidth(), c.borderWidth);
        EXPECT_EQ(c.layer->cornerRadius(), c.cornerRadius);
    }
}

TEST_F(ItemView, TextLayerUpdateAppliesTheStoredAttributes)
{
    struct Case {
        const char* name;
        std::function<void(TextAttributes&)> set;
        std::function<void(const TextLayer&)> check;
    };
    // Each case edits a copy of the stored attributes, stores it back, and then calls
    // upDateTextLayer. Each case checks only the layer properties its change affects.
    const std::vector<Case> cases = {
        { "text colour drawn opaque", [](auto& v) { v.textcolor = Color::rgb(0.2, 0.4, 0.6, 0.8); },
            [](const TextLayer& t) { EXPECT_EQ(t.foregroundColor(), Color::rgb(0.2, 0.4, 0.6, 1)); } },
        { "grey text colour stays grey", [](auto& v) { v.textcolor = Color::gray(0.3, 0.5); },
            [](const TextLayer& t) { EXPECT_EQ(t.foregroundColor(), Color::gray(0.3, 1)); } },
        { "CMYK colour converted, not refused", [](auto& v) { v.textshadowcolor = Color::cmyk(0, 1, 1, 0, 0.4); },
            [](const TextLayer& t) {
                EXPECT_EQ(t.shadowColor().space(), Color::Space::RGB);
                EXPECT_NEAR(t.shadowColor().red(), 1, 1e-9);
                EXPECT_NEAR(t.shadowColor().green(), 0, 1e-9);
                EXPECT_EQ(t.shadowColor().alpha(), 1);
            } },
        { "alignment 5 is right", [](auto& v) { v.textAlignModel = 5; },
            [](const TextLayer& t) { EXPECT_EQ(t.alignmentMode(), TextLayer::Alignment::Right); } },
        { "alignment 1 is centre", [](auto& v) { v.textAlignModel = 1; },
            [](const TextLayer& t) { EXPECT_EQ(t.alignmentMode(), TextLayer::Alignment::Center); } },
        { "no shadow whatever its strength", [](auto& v) { v.isShadow = false; v.tsblur = 0.9f; },
            [](const TextLayer& t) { EXPECT_EQ(t.shadowOpacity(), 0); } },
        { "shadow strength and offset", [](auto& v) { v.tsblur = 0.25f; v.tsoffsetX = -4; v.tsoffsetY = 5; },
            [](const TextLayer& t) {
                EXPECT_EQ(t.shadowOpacity(), 0.25);
                EXPECT_EQ(t.shadowOffset().width, -4);
                EXPECT_EQ(t.shadowOffset().height, 5);
            } },
        { "font by name and size", [](auto& v) { v.fontname = "Times-Roman"; v.nfontSize = 40; v.textstring = "Hi"; },
            [](const TextLayer& t) {
                EXPECT_EQ(t.font().name(), "Times-Roman");
                EXPECT_EQ(t.fontSize(), 40);
                EXPECT_EQ(t.string(), "Hi");
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh node per case keeps the changes of one case out of the next.
        AssetCollectionViewNode node;
        SlideCarrierView& view = *node.rootView();
        TextAttributes text = view.textAttributes();
        c.set(text);
        view.setTextAttributes(text);
        view.upDateTextLayer();
        c.check(*view.getTextLayer());
        // Wrapping and the corner radius of 2 must survive every update, whichever attribute
        // changed.
        EXPECT_TRUE(view.getTextLayer()->isWrapped());
        EXPECT_EQ(view.getTextLayer()->cornerRadius(), 2);
    }
}

TEST_F(ItemView, CopyFromAnotherItemTakesTheTextStateOnly)
{
    AssetCollectionViewNode source;
    AssetCollectionViewNode target;
    SlideCarrierView& from = *source.rootView();
    SlideCarrierView& to = *target.rootView();
    from.setIsText(true);
    // A default TextAttributes is filled with values that all differ from the view defaults, so a
    // field left uncopied would fail its check.
    TextAttributes text;
    text.textstring = "Summer";
    text.fontname = "Courier";
    text.nfontSize = 31;
    text.textcolor = Color::rgb(1, 0, 0);
    text.tstrokecolor = Color::rgb(0, 1, 0);
    text.textshadowcolor = Color::rgb(0, 0, 1);
    text.isStroke = false;
    text.ntwidth = 3;
    text.isShadow = false;
    text.tsoffsetX = 7;
    text.tsoffsetY = 8;
    text.tsblur = 0.1f;
    text.textAlignModel = 2;
    text.font = Font("Courier", 31);
    from.setTextAttributes(text);
    // The tsarray, selection and double-click state set on the source must not be copied.
    from.setTsarray("edited");
    from.setSelected(true);
    from.setDoubleClick(true);
    // The target's asset must also survive, since only text state moves across.
    auto keep = std::make_shared<Asset>("");
    target.setAsset(keep);

    // upDateWithOther copies the text flag and every TextAttributes field from the other view.
    to.upDateWithOther(from);
    EXPECT_TRUE(to.isText());
    EXPECT_EQ(to.textAttributes().textstring, "Summer");
    EXPECT_EQ(to.textAttributes().fontname, "Courier");
    EXPECT_EQ(to.textAttributes().nfontSize, 31);
    EXPECT_EQ(to.textAttributes().textcolor, Color::rgb(1, 0, 0));
    EXPECT_EQ(to.textAttributes().tstrokecolor, Color::rgb(0, 1, 0));
    EXPECT_EQ(to.textAttributes().textshadowcolor, Color::rgb(0, 0, 1));
    EXPECT_FALSE(to.textAttributes().isStroke);
    EXPECT_FLOAT_EQ(to.textAttributes().ntwidth, 3);
    EXPECT_FALSE(to.textAttributes().isShadow);
    EXPECT_FLOAT_EQ(to.textAttributes().tsoffsetX, 7);
    EXPECT_FLOAT_EQ(to.textAttributes().tsoffsetY, 8);
    EXPECT_FLOAT_EQ(to.textAttributes().tsblur, 0.1f);
    EXPECT_EQ(to.textAttributes().textAlignModel, 2);
    EXPECT_EQ(to.textAttributes().font, Font("Courier", 31));
    EXPECT_TRUE(to.tsarray().empty());
    EXPECT_FALSE(to.getSelected());
    EXPECT_FALSE(to.isDoubleClick());
    EXPECT_EQ(to.asset(), keep);
}

TEST_F(ItemView, PressSelectsTheItemAndTellsTheContainerWhichSettingsToShow)
{
    // The second item is added with the third argument true. Pressing it is what leads the
    // container to showTextView.
    SlideCarrierView& photo = addItem({ 10, 10, 100, 80 });
    SlideCarrierView& text = addItem({ 150, 10, 100, 80 }, 0, true);
    Event press = Event::mouse(Event::Type::LeftMouseDown, { 20, 20 });
    press.setClickCount(1);

    photo.mouseDown(press);
    EXPECT_TRUE(photo.getSelected());
    EXPECT_FALSE(photo.getLayer()->isHidden());
    // The container records call names in order, and the exact sequence is compared, duplicates
    // included.
    EXPECT_EQ(container->calls, (std::vector<std::string> { "hideShapeView", "hideTextView", "hideTextView", "mouseDown" }));

    // The record is cleared so the next list holds only the calls caused by the second press.
    container->calls.clear();
    text.mouseDown(press);
    EXPECT_TRUE(text.getSelected());
    // Selecting the second item deselects the first and hides its selection outline.
    EXPECT_FALSE(photo.getSelected());
    EXPECT_TRUE(photo.getLayer()->isHidden());
    EXPECT_EQ(container->calls, (std::vector<std::string> { "hideShapeView", "hideTextView", "showTextView", "mouseDown" }));
}

TEST_F(ItemView, DoubleClickShowsTheFrameInsteadOfTheOutline)
{
    SlideCarrierView& item = addItem({ 10, 10, 100, 80 });
    Event press = Event::mouse(Event::Type::LeftMouseDown, { 20, 20 });
    // A click count of 2 makes the press a double click.
    press.setClickCount(2);
    item.mouseDown(press);
    EXPECT_TRUE(item.isDoubleClick());
    EXPECT_TRUE(item.getSelected());
    // On a double click the selection outline stays hidden and the frame layer is shown instead.
    EXPECT_TRUE(item.getLayer()->isHidden());
    EXPECT_FALSE(item.getFrameLayer()->isHidden());
}

TEST_F(ItemView, SingleRightPressTogglesTheAssetAndGoesUpButADoubleOneStops)
{
    SlideCarrierView& item = addItem({ 10, 10, 100, 80 });
    // The flags are first set away from their defaults, so the single right press can be seen
    // resetting them.
    item.setDoubleClick(true);
    item.setShadowChange(false);
    Event press = Event::mouse(Event::Type::RightMouseDown, { 20, 20 });
    press.setClickCount(1);
    // A single right press flips the asset's own selection, clears the double-click flag, turns
    // shadow change back on and forwards rightMouseDown to the container.
    item.rightMouseDown(press);
    EXPECT_TRUE(item.asset()->isSelected());
    EXPECT_FALSE(item.isDoubleClick());
    EXPECT_TRUE(item.isWantShadowChange());
    EXPECT_EQ(container->calls, (std::vector<std::string> { "rightMouseDown" }));

    // A second single press flips the asset's selection back, so it toggles rather than sets.
    item.rightMouseDown(press);
    EXPECT_FALSE(item.asset()->isSelected());

    container->calls.clear();
    press.setClickCount(2);
    // A double right press still flips the asset's selection but is not forwarded.
    item.rightMouseDown(press);
    EXPECT_TRUE(item.asset()->isSelected());
    EXPECT_TRUE(container->calls.empty()) << "a double right press does not reach the canvas";
}

class PhotoView : public CanvasFixture { };

TEST_F(PhotoView, MarginBarsFillWhatAProportionalPhotoLeavesFree)
{
    struct Case {
        const char* name;
        Size image;
        Size view;
        ImageView::ImageScaling scaling;
        std::vector<Rect> bars;
    };
    // Worked example for the wide photo: 400 x 200 scaled into 100 x 100 by 0.25 gives 100 x 50.
    // The 50 points left free split into two bands of 25, at y 0 and y 75. The tall photo mirrors
    // this on the x axis.
    const Case cases[] = {
        { "wide photo: bands below and above", { 400, 200 }, { 100, 100 }, ImageView::ImageScaling::ProportionallyDown,
            { { 0, 0, 100, 25 }, { 0, 75, 100, 25 } } },
        { "tall photo: bands left and right", { 200, 400 }, { 100, 100 }, ImageView::ImageScaling::ProportionallyDown,
            { { 0, 0, 25, 100 }, { 75, 0, 25, 100 } } },
        { "same proportions", { 300, 150 }, { 100, 50 }, ImageView::ImageScaling::ProportionallyDown, {} },
        { "view of height 0", { 400, 200 }, { 100, 0 }, ImageView::ImageScaling::ProportionallyDown, {} },
        { "scaled independently", { 400, 200 }, { 100, 100 }, ImageView::ImageScaling::AxesIndependently, {} },
        { "not scaled", { 400, 200 }, { 100, 100 }, ImageView::ImageScaling::None, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlideImageView view({ 0, 0, c.view.width, c.view.height });
        view.setImage(solidImage(int(c.image.width), int(c.image.height), Color::white()));
        view.setImageScaling(c.scaling);
        auto bars = view.marginBars();
        // ASSERT on the count so the loop below never indexes past either list.
        ASSERT_EQ(bars.size(), c.bars.size());
        for (size_t i = 0; i < bars.size(); ++i)
            EXPECT_EQ(stringFromRect(bars[i]), stringFromRect(c.bars[i]));
    }
    // A view with no image has no bars either.
    SlideImageView empty({ 0, 0, 100, 100 });
    EXPECT_TRUE(empty.marginBars().empty());
}

TEST_F(PhotoView, RotationCanBeUndoneAndRedone)
{
    SlideCarrierView& item = addItem({ 50, 50, 100, 80 });
    SlideImageView& photo = *item.imageView();
    UndoManager& undo = *window.undoManager();
    // Automatic grouping by event is turned off, so that each undo step is exactly the group the
    // test opens and closes.
    undo.setGroupsByEvent(false);

    // Setting the angle the photo already has must register no undo step.
    photo.setNewFrameCenterRotation(0);
    EXPECT_FALSE(undo.canUndo()) << "the same angle registers nothing";

    undo.beginUndoGrouping();
    photo.setNewFrameCenterRotation(30);
    undo.endUndoGrouping();
    // One call sets both rotation() and frameCenterRotation(), and undo and redo move both
    // together.
    EXPECT_EQ(photo.rotation(), 30);
    EXPECT_EQ(photo.frameCenterRotation(), 30);

    undo.undo();
    EXPECT_EQ(photo.rotation(), 0);
    EXPECT_EQ(photo.frameCenterRotation(), 0);
    ASSERT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(photo.rotation(), 30);
    EXPECT_EQ(photo.frameCenterRotation(), 30);
}

TEST_F(PhotoView, UndoableRotationReturnsToTheLastUndoableAngle)
{
    SlideCarrierView& item = addItem({ 50, 50, 100, 80 });
    SlideImageView& photo = *item.imageView();
    UndoManager& undo = *window.undoManager();
    undo.setGroupsByEvent(false);

    // setFrameCenterRotation turns the frame without registering undo.
    photo.setFrameCenterRotation(45); // as a restored item is turned
    photo.setNewFrameCenterRotation(0);
    // setNewFrameCenterRotation compares against the last angle set through it, still 0 here. So
    // asking for 0 registers nothing and leaves the frame at 45.
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(photo.frameCenterRotation(), 45);

    undo.beginUndoGrouping();
    photo.setNewFrameCenterRotation(90);
    undo.endUndoGrouping();
    undo.undo();
    // Undo returns to that last undoable angle, 0, and not to the 45 set directly.
    EXPECT_EQ(photo.frameCenterRotation(), 0);
}

TEST_F(PhotoView, UndoAfterTheItemIsGoneDoesNothing)
{
    UndoManager& undo = *window.undoManager();
    undo.setGroupsByEvent(false);
    // A weak_ptr watches the photo view without keeping it alive.
    std::weak_ptr<View> gone;
    {
        SlideCarrierView& item = addItem({ 50, 50, 100, 80 });
        gone = item.imageView()->weak_from_this();
        undo.beginUndoGrouping();
        item.imageView()->setNewFrameCenterRotation(15);
        undo.endUndoGrouping();
        // reloadData drops the item and its photo view while the rotation step is still on the
        // undo stack.
        canvas->reloadData();
    }
    ASSERT_TRUE(undo.canUndo()) << "the turn left no step to undo";
    // The pending undo step holds no strong reference to the photo view.
    EXPECT_TRUE(gone.expired()) << "the photo view outlived its item";
    // The step stays on the stack but finds no photo view to turn, and
    // turns no other.
    SlideCarrierView& other = addItem({ 50, 50, 100, 80 });
    undo.undo();
    // The undo step is consumed even though it finds no view to turn.
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(other.imageView()->frameCenterRotation(), 0);
    EXPECT_EQ(other.frameCenterRotation(), 0);
}

TEST_F(PhotoView, KeepsItsPathAndShowsInsideTheItemMargin)
{
    SlideCarrierView& item = addItem({ 50, 60, 100, 80 });
    SlideImageView& photo = *item.imageView();
    EXPECT_EQ(photo.getImagepath(), "");
    // The path is stored as given, and can be set back to empty.
    photo.setImagepath("/photos/a.jpg");
    EXPECT_EQ(photo.getImagepath(), "/photos/a.jpg");
    photo.setImagepath("");
    EXPECT_EQ(photo.getImagepath(), "");
    // Worked example: an item at 50,60 of 100 x 80 shows its photo at 54,64 of 92 x 72, inset by 4
    // on every side, in canvas coordinates.
    EXPECT_EQ(stringFromRect(photo.visibleRect()), stringFromRect({ 54, 64, 92, 72 }));
    EXPECT_TRUE(photo.acceptsFirstResponder());
}

TEST_F(PhotoView, DroppedFilesReachTheCanvasWithTheItemAndOnlyPlacedPicturesAreTaken)
{
    TemporaryFolder folder { "montrelle-canvas" };
    std::string picture = folder.file("a.png");
    ASSERT_TRUE(ImageFile::writePNG(solidImage(40, 30, Color::rgb(1, 0, 0)).bitmap(), picture));
    SlideCarrierView& item = addItem({ 50, 60, 100, 80 }, 0, false, false);
    SlideImageView& photo = *item.imageView();
    // Linking the photo view to the container lets dropped files reach the canvas.
    photo.setsacv(container.get());
    EXPECT_TRUE(photo.acceptsDrag(DraggingInfo::files({ "/a.jpg" }, {})));

    DraggingInfo colour;
    colour.types = { DraggingInfo::ColorType, DraggingInfo::FilenamesType };
    colour.color = Color::rgb(1, 0, 0);
    colour.filenames = { picture };
    // A colour drag is refused even though it also carries a readable file name.
    EXPECT_FALSE(photo.performDragOperation(colour));
    DraggingInfo text;
    text.types = { "text" };
    EXPECT_FALSE(photo.performDragOperation(text));
    // A list holding only a missing file is refused too.
    EXPECT_FALSE(photo.performDragOperation(DraggingInfo::files({ folder.file("missing.jpg") }, {})));
    // Pumping after the refused drops lets any stray read land, so that hasImage below would catch
    // it.
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_FALSE(photo.hasImage());

    // With a missing file listed first and a readable one second, the drop is taken and the
    // readable picture is used.
    EXPECT_TRUE(photo.performDragOperation(DraggingInfo::files({ folder.file("missing.jpg"), picture }, {})));
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_EQ(photo.getImagepath(), picture);
    EXPECT_EQ(photo.image().size(), Size(40, 30));
    // The item's thumbnail arrives from its own thread and leaves the full
    // picture shown.
    const auto& asset = canvas->nodes()[0]->asset();
    EXPECT_EQ(asset->url(), picture);
    EXPECT_TRUE(MainThread::pumpUntil([&] { return !asset->isLoadingPreview(); }, 10s));
    // The preview keeps the 40 x 30 size of the dropped picture.
    EXPECT_EQ(asset->previewImage().size(), Size(40, 30));
    EXPECT_EQ(photo.image().path(), picture);
}

// Items restored from a project stand with their paths before their
// pictures are read. Whatever happens to them meanwhile, each picture lands,
// when it arrives, in the photos that name its file then, and nowhere else.
TEST_F(PhotoView, PicturesReadInTheBackgroundLandWhereTheirFilesAreNamedOnArrival)
{
    TemporaryFolder folder;
    std::string red = folder.file("red.png");
    std::string blue = folder.file("blue.png");
    ASSERT_TRUE(ImageFile::writePNG(solidImage(40, 30, Color::rgb(1, 0, 0)).bitmap(), red));
    ASSERT_TRUE(ImageFile::writePNG(solidImage(30, 40, Color::rgb(0, 0, 1)).bitmap(), blue));
    struct Case {
        const char* what;
        std::function<void(AssetCollectionView&)> meanwhile;
        // The file each item shows at the end, by its path.
        std::vector<std::string> shown;
    };
    // Photos are reached through the canvas nodes by index, so after a removal index 0 is the item
    // that was second.
    auto photoOf = [](AssetCollectionView& page, size_t i) -> SlideImageView& { return *page.nodes().at(i)->imageView(); };
    const Case cases[] = {
        { "left alone", [](AssetCollectionView&) { }, { red, blue } },
        { "swapped", [](AssetCollectionView& page) { page.layoutCanvas().photoView(0).exchangePhoto(page.layoutCanvas().photoView(1)); }, { blue, red } },
        { "given the other's file", [&](AssetCollectionView& page) { photoOf(page, 0).setImagepath(blue); }, { blue, blue } },
        { "emptied", [&](AssetCollectionView& page) { photoOf(page, 0).setImagepath(""); }, { "", blue } },
        { "the first removed", [](AssetCollectionView& page) { page.removeNodeForAssetAtIndex(0); }, { blue } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an emptied canvas with two fresh items, the first naming red and
        // the second blue.
        canvas->reloadData();
        addItem({ 10, 10, 100, 80 }, 0, false, false);
        addItem({ 150, 10, 100, 80 }, 0, false, false);
        photoOf(*canvas, 0).setImagepath(red);
        photoOf(*canvas, 1).setImagepath(blue);
        // MainThreadFileReads records the paths of files read on the main thread while it exists;
        // the list must stay empty.
        MainThreadFileReads reads;
        for (const auto& node : canvas->nodes())
            canvas->fillPhotoInBackground(*node);
        // Checked right after the reads start: if the picture were already shown, it would have
        // been read synchronously.
        EXPECT_FALSE(photoOf(*canvas, 0).hasImage()) << "read on the main thread";
        // The disturbing action runs while both reads are still in flight.
        c.meanwhile(*canvas);
        ASSERT_TRUE(picturesArrived(*canvas));
        EXPECT_EQ(reads.paths(), std::vector<std::string> {});
        ASSERT_EQ(canvas->nodes().size(), c.shown.size());
        for (size_t i = 0; i < c.shown.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(photoOf(*canvas, i).image().path(), c.shown[i]);
            // Both the shown picture's path and the stored path must match, so a picture cannot
            // land under a path that no longer names it.
            EXPECT_EQ(photoOf(*canvas, i).getImagepath(), c.shown[i]);
        }
    }
}

// A page put back by undo may have been taken while a picture was still
// being read: the photo names its file and shows nothing, and has it read
// again rather than staying blank.
TEST_F(PhotoView, AStateTakenBeforeAPictureArrivedGetsItBackWhenPutBack)
{
    TemporaryFolder folder;
    std::string red = folder.file("red.png");
    ASSERT_TRUE(ImageFile::writePNG(solidImage(40, 30, Color::rgb(1, 0, 0)).bitmap(), red));
    addItem({ 10, 10, 100, 80 }, 0, false, false);
    SlideImageView& photo = *canvas->nodes().at(0)->imageView();
    photo.setImagepath(red);
    // The state is taken right after the read starts, while the photo names red but shows nothing
    // yet.
    canvas->fillPhotoInBackground(*canvas->nodes().at(0));
    PageState pending = canvas->pageState();
    ASSERT_TRUE(picturesArrived(*canvas));
    ASSERT_EQ(photo.image().path(), red);

    // Restoring the earlier state must start the read again, or the photo would stay blank.
    canvas->restorePageState(pending);
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_EQ(photo.image().path(), red);
}

// A shuffle moves pictures and paths between photo views while the dropped
// files' thumbnails are still loading; when they arrive, every item shows
// the picture its path names, never the one it held before.
TEST_F(PhotoView, PicturesMovedBeforeTheirThumbnailsArriveStayWithTheirPaths)
{
    TemporaryFolder folder;
    std::string red = folder.file("red.png");
    std::string blue = folder.file("blue.png");
    ASSERT_TRUE(ImageFile::writePNG(solidImage(40, 30, Color::rgb(1, 0, 0)).bitmap(), red));
    ASSERT_TRUE(ImageFile::writePNG(solidImage(30, 40, Color::rgb(0, 0, 1)).bitmap(), blue));
    addItem({ 10, 10, 100, 80 }, 0, false, false);
    addItem({ 150, 10, 100, 80 }, 0, false, false);
    // dragImage gives each item its file and starts its thumbnail load; the photos are exchanged
    // before those loads finish.
    ASSERT_TRUE(canvas->dragImage(0, red));
    ASSERT_TRUE(canvas->dragImage(1, blue));
    LayoutCanvas& page = canvas->layoutCanvas();
    page.photoView(0).exchangePhoto(page.photoView(1));

    // The assets are copied out first, so the wait below polls the same objects throughout.
    std::vector<std::shared_ptr<Asset>> assets = { canvas->nodes()[0]->asset(), canvas->nodes()[1]->asset() };
    ASSERT_TRUE(MainThread::pumpUntil([&] {
        return std::none_of(assets.begin(), assets.end(), [](const auto& a) { return a->isLoadingPreview(); });
    },
        10s));
    // One more pump delivers anything still queued when the loading flags cleared.
    MainThread::pump();
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const SlideImageView& photo = *canvas->nodes()[i]->imageView();
        EXPECT_EQ(photo.image().path(), photo.getImagepath());
    }
    // After the exchange the first item names blue, so the exchange moved paths and not just
    // pictures.
    EXPECT_EQ(canvas->nodes()[0]->imageView()->getImagepath(), blue);
}

// A photo smaller than its frame moved into an empty slot, by the layout's
// exchange of photos or by a change of stacking order, is drawn filling the
// frame it stands in, as the page saved and opened draws it.
TEST_F(PhotoView, APhotoMovedIntoAnEmptySlotFillsItsFrameAsTheFileReopensIt)
{
    TemporaryFolder folder;
    std::string small = folder.file("small.png");
    ASSERT_TRUE(ImageFile::writePNG(solidImage(40, 30, Color::rgb(1, 0, 0)).bitmap(), small));
    struct Case {
        const char* what;
        std::function<void(AssetCollectionView&)> move;
    };
    const Case cases[] = {
        { "photos exchanged", [](AssetCollectionView& page) { page.layoutCanvas().photoView(0).exchangePhoto(page.layoutCanvas().photoView(1)); } },
        { "sent backward", [](AssetCollectionView& page) { page.exChangeFirstNodePos(0, 1); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        canvas->reloadData();
        addItem({ 10, 10, 200, 160 }, 0, false, false);
        addItem({ 250, 10, 200, 160 }, 0, false, false);
        ASSERT_TRUE(canvas->dragImage(0, small));
        c.move(*canvas);
        SlideImageView& moved = *canvas->nodes()[1]->imageView();
        ASSERT_EQ(moved.image().path(), small);
        // The slot the photo left must end up empty, not hold a copy of it.
        EXPECT_FALSE(canvas->nodes()[0]->imageView()->hasImage());
        // The picture's rectangle equals the view bounds, so the 40 x 30 picture fills its 200 x
        // 160 frame.
        EXPECT_EQ(stringFromRect(moved.imageRect()), stringFromRect(moved.bounds()));
        // A round trip through toRecord and fromRecord stands for saving and reopening; the live
        // scaling must match the reopened one.
        PageState::Item reopened = PageState::Item::fromRecord(canvas->pageState().items[1].toRecord());
        EXPECT_EQ(moved.imageScaling(), reopened.photoScaling);
    }
}

// The cover table's third and fourth rows part where the grown height t
// equals the cell's height exactly: then the photo is grown to the cell's
// height, not its width.
TEST_F(PhotoView, FilledPictureOnACellWhoseHeightTheGrownPhotoMatchesExactly)
{
    TemporaryFolder folder;
    std::string picture = folder.file("wide.png");
    ASSERT_TRUE(ImageFile::writePNG(solidImage(200, 100, Color::rgb(0, 1, 0)).bitmap(), picture));
    setLayout(1); // "Grid"
    // Page 400 x 300 with 24 slots, picture 200 x 100:
    //   h = int(sqrt(400 x 300 x 100 / (24 x 200))) = int(sqrt(2500)) = 50,
    //   w = int(200 / 100 x 50) = 100.
    // Cell 201 x 100: both sides larger, t = int(201 x 50 / 100) = 100,
    // which is not above 100, so H = 100 and W = int(100 x 100 / 50) = 200,
    // which falls short of the cell and so takes its 201: a photo a point
    // narrower than its cell showed the page beside it.
    canvas->setNTotalView(24);
    // The cell is exactly 201 x 100, so the grown height lands on the cell's height as the comment
    // above traces.
    SlideCarrierView& item = addItem({ 0, 0, 201, 100 }, 0, false, false);
    canvas->setImages({ picture });
    canvas->setNodeImage(0);
    ASSERT_TRUE(picturesArrived(*canvas));
    ASSERT_EQ(item.imageView()->getImagepath(), picture);
    // Filling the photo leaves the item's own frame unchanged.
    EXPECT_EQ(item.frame(), Rect(0, 0, 201, 100));
    // The photo view covers the whole cell, with no point left uncovered beside it.
    EXPECT_EQ(item.imageView()->frame(), Rect(0, 0, 201, 100));
}

TEST_F(PhotoView, PressReachesTheItemAndSelectsIt)
{
    SlideCarrierView& item = addItem({ 50, 60, 100, 80 });
    // The point is in canvas coordinates and lies inside the item at 50,60.
    Event press = Event::mouse(Event::Type::LeftMouseDown, { 60, 70 });
    press.setClickCount(1);
    // The press is sent to the photo view, yet it must select the item and reach the container as
    // mouseDown.
    item.imageView()->mouseDown(press);
    EXPECT_TRUE(item.getSelected());
    EXPECT_EQ(container->calls.back(), "mouseDown");
}

}
}
