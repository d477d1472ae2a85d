/*
 * Renders a canvas page through the same drawing path the screen and exports use, then checks the
 * pixels of the result. `render` sizes a bitmap to the canvas bounds, so each pixel is one page
 * point, draws the view into it with `ViewRenderer`, and wraps it as a `PngRender` named after the
 * test. Most tests first shrink the page with `useSmallPage`, then change colour, gradient,
 * picture, transparency or editing marks, and then render. Picture tests write a two-pixel PNG
 * into the fixture's temporary folder. Some also check the hidden picture layer kept at the bottom
 * of the root layer.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/RenderCheck.h"
#include "support/TemporaryFolder.h"
#include "support/CanvasFixture.h"
#include "support/MainThreadFileReads.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/ViewRenderer.h"

namespace montrelle::test {
namespace {

// Renders of a 200 × 100 page (or the fixture's 400 × 300 one with items),
// written as PNG files and checked on the files' pixels.
class PageRender : public CanvasFixture {
protected:
    PngRender render(const std::string& name)
    {
        // Sizing from the bounds, not a fixed size, keeps bitmap pixels and page points one to
        // one; `int` drops any fraction of the size.
        Size size = canvas->bounds().size;
        BitmapContext context(int(size.width), int(size.height));
        ViewRenderer::drawView(*canvas, context);
        return PngRender(context.bitmap(), "canvas-" + name);
    }

    void useSmallPage()
    {
        // Both the frame and the bounds are set, so the view's place and its own coordinates both
        // match the 200 × 100 bitmap that `render` makes.
        canvas->setFrame({ 0, 0, 200, 100 });
        canvas->setBounds({ 0, 0, 200, 100 });
    }

    // Left half red, right half blue.
    std::string writeTwoColourPicture(const std::string& name)
    {
        // Two pixels are enough: once the picture is stretched over the page, x 10 lands in the
        // red half and x 190 in the blue half.
        BitmapContext picture(2, 1);
        picture.setFillColor(Color::rgb(1, 0, 0));
        picture.fillRect({ 0, 0, 1, 1 });
        picture.setFillColor(Color::rgb(0, 0, 1));
        picture.fillRect({ 1, 0, 1, 1 });
        std::string path = pictures.file(name);
        // `EXPECT` rather than `ASSERT`, so the path is still returned and the calling test
        // reports its own failures.
        EXPECT_TRUE(ImageFile::writePNG(picture.bitmap(), path));
        return path;
    }

    void paintRedToBlueGradient(double degrees, bool linear)
    {
        // The begin colour is red and the end colour blue; `pagegradient(true)` turns the gradient
        // on after its colours, angle and form are set.
        canvas->gradientColorb(Color::rgb(1, 0, 0));
        canvas->gradientColore(Color::rgb(0, 0, 1));
        canvas->changegradientangle(degrees);
        canvas->gradientlinear(linear);
        canvas->pagegradient(true);
    }

    TemporaryFolder pictures { "montrelle-canvas" };
};

TEST_F(PageRender, PlainColourFillsThePageButItsRoundedCorners)
{
    useSmallPage();
    PngRender page = render("plain");
    // The plain page is expected to be grey near 227 at alpha near 230, within 2 either way.
    QColor centre = page.at(100, 50);
    EXPECT_NEAR(centre.red(), 227, 2);
    EXPECT_NEAR(centre.green(), 227, 2);
    EXPECT_NEAR(centre.blue(), 227, 2);
    EXPECT_NEAR(centre.alpha(), 230, 2);
    for (auto [x, y] : { std::pair { 0, 0 }, { 199, 0 }, { 0, 99 }, { 199, 99 } }) {
        // Folds a corner into one number for the failure message, for example (199, 99) becomes
        // 199099.
        SCOPED_TRACE(x * 1000 + y);
        EXPECT_LT(page.at(x, y).alpha(), 128) << "corners outside the radius stay unpainted";
    }
    EXPECT_NEAR(page.at(3, 3).alpha(), 230, 2);
    EXPECT_NEAR(page.at(100, 0).alpha(), 230, 2) << "the edges between the corners are painted";
}

TEST_F(PageRender, LinearGradientAtNinetyDegreesRunsBottomToTopIntoTheCorners)
{
    useSmallPage();
    paintRedToBlueGradient(90, true);
    PngRender page = render("gradient-90");
    // Row 0 carries the begin colour and row 99 the end colour; the middle row at y 50 is about
    // half of each, so red and blue are both near 128.
    EXPECT_TRUE(isColor(page.at(100, 0), 255, 0, 0, 10));
    EXPECT_TRUE(isColor(page.at(100, 99), 0, 0, 255, 10));
    EXPECT_TRUE(isColor(page.at(0, 0), 255, 0, 0, 10)) << "square corners";
    EXPECT_TRUE(isColor(page.at(199, 99), 0, 0, 255, 10));
    QColor middle = page.at(100, 50);
    EXPECT_NEAR(middle.red(), 128, 10);
    EXPECT_NEAR(middle.blue(), 128, 10);
    EXPECT_EQ(page.at(10, 30), page.at(190, 30)) << "nothing changes across a row";
}

TEST_F(PageRender, OtherGradientFormRunsLeftToRightInsideTheRoundedPage)
{
    useSmallPage();
    paintRedToBlueGradient(90, false);
    PngRender page = render("gradient-rounded");
    EXPECT_TRUE(isColor(page.at(1, 50), 255, 0, 0, 10));
    EXPECT_TRUE(isColor(page.at(198, 50), 0, 0, 255, 10));
    EXPECT_LT(page.at(0, 0).alpha(), 128);
}

TEST_F(PageRender, TransparentPagePaintsNothingWhateverElseIsOn)
{
    useSmallPage();
    // Gradient and picture are both switched on, so the test shows that `transparent(true)`
    // overrides them both.
    canvas->appearance().isGradient = true;
    canvas->appearance().isBackGroundImage = true;
    canvas->transparent(true);
    PngRender page = render("transparent");
    // `ASSERT` stops at the first painted pixel instead of reporting all 20 000.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            ASSERT_EQ(page.at(x, y).alpha(), 0) << x << "," << y;
    ASSERT_NE(canvas->imageLayer(), nullptr);
    // The picture layer is still made, only hidden.
    EXPECT_TRUE(canvas->imageLayer()->isHidden());
}

TEST_F(PageRender, PictureBackgroundFillsTheBoundsFromTheBottomLayer)
{
    useSmallPage();
    addItem({ 60, 30, 80, 40 });
    canvas->setimagestr(writeTwoColourPicture("two.png"));
    canvas->appearance().isGradient = true;
    // With `matrixselected(2)` the picture is expected to be drawn although `isGradient` is also
    // set.
    canvas->matrixselected(2);
    PngRender page = render("picture");
    EXPECT_TRUE(isColor(page.at(10, 50), 255, 0, 0));
    EXPECT_TRUE(isColor(page.at(190, 50), 0, 0, 255));
    EXPECT_TRUE(isColor(page.at(0, 0), 255, 0, 0)) << "stretched into the corners";
    EXPECT_TRUE(isColor(page.at(199, 99), 0, 0, 255));
    // The item spans x 60 to 140 and y 30 to 70, so the centre (100, 50) shows the item's green
    // and not the picture.
    EXPECT_TRUE(isColor(page.at(100, 50), 0, 204, 0)) << "the item lies above the picture";
    ASSERT_NE(canvas->imageLayer(), nullptr);
    // Index 0 among the root layer's sublayers is the bottom, under every item.
    EXPECT_EQ(canvas->rootLayer()->indexOfSublayer(canvas->imageLayer().get()), 0u);
    EXPECT_EQ(stringFromRect(canvas->imageLayer()->frame()), stringFromRect(canvas->bounds()));
}

// The screen never waits for the picture's file: its first paint shows the
// plain page and asks for the picture, which is read on the decode threads
// and painted when it arrives. An export still draws it at once.
TEST_F(PageRender, ScreenPaintsThePictureOnceReadOffTheMainThread)
{
    useSmallPage();
    canvas->setimagestr(writeTwoColourPicture("two.png"));
    canvas->matrixselected(2);
    auto paintScreen = [&](const std::string& name) {
        BitmapContext context(200, 100);
        // Giving the context an arrival callback makes this a screen paint that may put off the
        // picture. `render` sets no callback, so it draws the picture at once, as an export does.
        context.setImageArrival([] { });
        ViewRenderer::drawView(*canvas, context);
        return PngRender(context.bitmap(), "canvas-" + name);
    };
    // Records every file the main thread reads while `reads` exists; the empty list at the check
    // below shows the picture was read elsewhere.
    MainThreadFileReads reads;
    PngRender first = paintScreen("screen-first");
    EXPECT_FALSE(isColor(first.at(10, 50), 255, 0, 0)) << "read in a paint";
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_EQ(reads.paths(), std::vector<std::string> {});
    PngRender arrived = paintScreen("screen-arrived");
    EXPECT_TRUE(isColor(arrived.at(10, 50), 255, 0, 0));
    EXPECT_TRUE(isColor(arrived.at(190, 50), 0, 0, 255));

    // Another picture chosen while the first is read: the late one is not
    // taken for it, and an export does not wait for the screen's read.
    std::string other = writeTwoColourPicture("other.png");
    // A missing file starts a screen read that cannot succeed. The other picture is chosen before
    // it ends, and the layer must end up holding the other picture, not the late result.
    canvas->setimagestr(pictures.file("missing.png"));
    paintScreen("screen-missing");
    canvas->setimagestr(other);
    PngRender exported = render("export-other");
    EXPECT_TRUE(isColor(exported.at(10, 50), 255, 0, 0));
    ASSERT_TRUE(picturesArrived(*canvas));
    EXPECT_EQ(canvas->imageLayer()->contents().path(), other);
}

TEST_F(PageRender, PictureLayerCoversThePageWhenOnlyPartOfItIsRepainted)
{
    useSmallPage();
    canvas->setimagestr(writeTwoColourPicture("two.png"));
    canvas->appearance().isBackGroundImage = true;
    BitmapContext context(200, 100);
    // Only a 30 × 15 patch is redrawn, yet the picture layer must still take the whole bounds.
    canvas->drawRect(context, { 20, 10, 30, 15 });
    ASSERT_NE(canvas->imageLayer(), nullptr);
    EXPECT_EQ(stringFromRect(canvas->imageLayer()->frame()), stringFromRect(canvas->bounds()));
}

TEST_F(PageRender, PictureIsReadOnceNotOnEveryPaint)
{
    useSmallPage();
    std::string path = writeTwoColourPicture("once.png");
    canvas->setimagestr(path);
    canvas->appearance().isBackGroundImage = true;
    render("picture-first");
    // The file is gone before the second paint, so red at x 10 shows the picture kept from the
    // first read.
    std::filesystem::remove(path);
    PngRender again = render("picture-again");
    EXPECT_TRUE(isColor(again.at(10, 50), 255, 0, 0));
}

TEST_F(PageRender, UnreadablePictureFallsBackToThePlainColour)
{
    useSmallPage();
    std::string path = pictures.file("broken.png");
    // Text in a `.png` file makes a picture that cannot be decoded.
    std::ofstream(path) << "not a picture";
    // A green of 0.5 is expected back as 128 (127.5 rounded), within 2.
    canvas->appearance().backgroundColor = Color::rgb(0, 0.5, 0);
    canvas->setimagestr(path);
    canvas->matrixselected(2);
    PngRender page = render("picture-unreadable");
    EXPECT_TRUE(isColor(page.at(100, 50), 0, 128, 0, 2));
    // A file that does not exist must fall back the same way as one that does not decode.
    canvas->setimagestr(pictures.file("missing.png"));
    PngRender missing = render("picture-missing");
    EXPECT_TRUE(isColor(missing.at(100, 50), 0, 128, 0, 2));
}

TEST_F(PageRender, FirstPaintOfAFreshPageMakesAHiddenPictureLayerAtTheBottom)
{
    useSmallPage();
    addItem({ 60, 30, 80, 40 });
    render("fresh-page");
    std::shared_ptr<Layer> first = canvas->imageLayer();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isHidden());
    EXPECT_EQ(canvas->rootLayer()->indexOfSublayer(first.get()), 0u);
    EXPECT_EQ(stringFromRect(first->frame()), stringFromRect(canvas->bounds()));
    EXPECT_TRUE(first->masksToBounds());
    // `nnewdocument` counts paints: 1 after the first, 2 after the second.
    EXPECT_EQ(canvas->nnewdocument(), 1);

    render("fresh-page-again");
    EXPECT_EQ(canvas->imageLayer(), first) << "later paints keep it";
    EXPECT_EQ(canvas->nnewdocument(), 2);

    // Applying a template empties the page and restarts the counter.
    canvas->reloadData();
    // Resetting the counter to 0 after `reloadData` makes the next paint build a new picture layer
    // in place of the first.
    canvas->setNnewdocument(0);
    render("fresh-page-template");
    ASSERT_NE(canvas->imageLayer(), first);
    EXPECT_EQ(canvas->rootLayer()->indexOfSublayer(canvas->imageLayer().get()), 0u);
    EXPECT_TRUE(canvas->imageLayer()->isHidden());
}

TEST_F(PageRender, DividerMarkShowsOnlyOverADividerOfAClassicPage)
{
    // The mark is expected under `setLayout(3)`, and not after `setLayout(1)` near the end of the
    // test.
    setLayout(3);
    canvas->appearance().backgroundColor = Color::white();
    canvas->cgpath() = { "{{10, 20}, {6, 300}}" };
    canvas->appearance().nPlace = 7;
    EditingMarks marks;
    marks.divider = Rect { 100, 20, 6, 200 };
    canvas->setEditingMarks(marks);
    PngRender marked = render("divider");
    // Moved by (3 - 0.5, 3): covers x 102.5 to 108.5.
    QColor inside = marked.at(105, 100);
    EXPECT_GT(inside.red(), 240);
    EXPECT_LT(inside.green(), 140);
    EXPECT_GT(inside.blue(), 240);
    EXPECT_TRUE(isColor(marked.at(101, 100), 255, 255, 255, 2));

    canvas->setEditingMarks({});
    PngRender unmarked = render("divider-off");
    EXPECT_TRUE(isColor(unmarked.at(105, 100), 255, 255, 255, 2));

    setLayout(1);
    canvas->setEditingMarks(marks);
    PngRender grid = render("divider-grid");
    EXPECT_TRUE(isColor(grid.at(105, 100), 255, 255, 255, 2));
}

// The mark sits half a pixel off the strip across its length: with nPlace 6
// (h = 3) an upright strip (10, 20, 6, 300) is marked at (12.5, 23, 6, 300)
// and a lying one (10, 20, 300, 6) at (13, 22.5, 300, 6). Magenta at alpha
// 0.5 over white leaves green at 255 - 0.5 x 255 = 127.5 where a pixel is
// covered whole, 191.25 where half of it is, 255 outside.
TEST_F(PageRender, DividerMarkIsShiftedHalfAPixelAcrossItsStrip)
{
    setLayout(3);
    canvas->appearance().backgroundColor = Color::white();
    canvas->cgpath() = { "{{10, 20}, {6, 300}}" };
    // With nPlace 6 the shift is 3 along the strip and 2.5 across it.
    canvas->appearance().nPlace = 6;
    struct Expected {
        int x, y, green;
    };
    struct Case {
        const char* name;
        Rect strip;
        std::vector<Expected> pixels;
    };
    // The bitmap keeps the page's own coordinates: row y holds y to y + 1.
    const Case cases[] = {
        { "upright", { 10, 20, 6, 300 }, { { 11, 150, 255 }, { 12, 150, 191 }, { 13, 150, 128 }, { 17, 150, 128 }, { 18, 150, 191 }, { 19, 150, 255 } } },
        { "lying", { 10, 20, 300, 6 }, { { 100, 21, 255 }, { 100, 22, 191 }, { 100, 23, 128 }, { 100, 27, 128 }, { 100, 28, 191 }, { 100, 29, 255 }, { 12, 25, 255 }, { 13, 25, 128 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditingMarks marks;
        marks.divider = c.strip;
        canvas->setEditingMarks(marks);
        PngRender page = render(std::string("divider-shift-") + c.name);
        for (const Expected& e : c.pixels)
            EXPECT_NEAR(page.at(e.x, e.y).green(), e.green, 4) << e.x << ", " << e.y;
    }
}

// How many pixels of the render have any paint at all, and where the paint
// that `other` lacks lies on average.
struct PaintDifference {
    int extra = 0;
    double meanX = 0;
    double meanY = 0;
};

// Counts pixels with alpha above 20 in `with` and alpha exactly 0 in `without`, and sums their
// coordinates. The means are divided only when something was found; otherwise they stay 0.
PaintDifference paintAdded(const PngRender& with, const PngRender& without)
{
    PaintDifference d;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.at(x, y).alpha() > 20 && without.at(x, y).alpha() == 0) {
                ++d.extra;
                d.meanX += x;
                d.meanY += y;
            }
    if (d.extra) {
        d.meanX /= d.extra;
        d.meanY /= d.extra;
    }
    return d;
}

TEST_F(PageRender, RotatedPhotoItemGetsARotatedBorderAndADropShadow)
{
    // With a transparent page, only the item, its border and its shadow carry alpha, which
    // `paintAdded` relies on.
    canvas->transparent(true);
    SlideCarrierView& item = addItem({ 150, 110, 100, 80 }, 30);
    item.imageView()->setImage(solidImage(100, 80, Color::rgb(0, 0.8, 0)));
    canvas->bordWidth(4);
    PngRender shadowed = render("rotated-item");

    EXPECT_TRUE(isColor(shadowed.at(200, 150), 0, 204, 0)) << "the photo";
    // 52 points out along the item's turned x axis: inside the 4-point band.
    EXPECT_TRUE(isColor(shadowed.at(245, 176), 255, 255, 255, 12)) << "the border";
    EXPECT_TRUE(isColor(shadowed.at(155, 124), 255, 255, 255, 12)) << "the border, other side";
    // Where the band's corner would be were the layer not turned.
    EXPECT_EQ(shadowed.at(252, 192).alpha(), 0);

    canvas->photoShadowview(false);
    PngRender plain = render("rotated-item-no-shadow");
    PaintDifference shadow = paintAdded(shadowed, plain);
    // The second render differs only in the shadow, so the pixels it lacks are the shadow. Their
    // mean lies right of x 200 and above row 150.
    EXPECT_GT(shadow.extra, 100);
    EXPECT_GT(shadow.meanX, 200) << "the offset (2, -2) throws it right";
    EXPECT_LT(shadow.meanY, 150) << "and down";
}

TEST_F(PageRender, TextItemDrawsItsTextInsideTheItem)
{
    canvas->appearance().backgroundColor = Color::white();
    addTextItem({ 80, 100, 240, 80 }, 0, [](TextAttributes& attributes) {
        attributes.textstring = "Montrelle";
        attributes.fontname = "Helvetica-Bold";
        attributes.nfontSize = 36;
        attributes.textcolor = Color::rgb(0, 0, 0, 0.5);
        attributes.isShadow = false;
    });
    // Called before rendering so the item's shadow layout matches its new attributes.
    canvas->LayoutShadowView();
    PngRender page = render("text-item");
    Rect ink = page.inkBounds();
    ASSERT_FALSE(ink.isEmpty()) << "the text shows, drawn opaque";
    EXPECT_GT(page.inkCount(), 300);
    // The ink must stay within the item's frame, x 80 to 320 and y 100 to 180.
    EXPECT_GE(ink.minX(), 80);
    EXPECT_LE(ink.maxX(), 320);
    EXPECT_GE(ink.minY(), 100);
    EXPECT_LE(ink.maxY(), 180);
    EXPECT_GT(ink.minY(), 130) << "text starts from the top edge down";
}

}
}
