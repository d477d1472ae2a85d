#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "output/PageRenderer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/ViewRenderer.h"
#include "support/CanvasFixture.h"
#include "support/RenderCheck.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {
namespace {

// The fixture's 400 × 300 page exported at scale 4 (1600 × 1200), or at
// scale 1 to compare; each render is written as a PNG file beside the test
// program and checked on the file's pixels, which count from the bottom.
class ExportEdgeCase : public CanvasFixture {
protected:
    static constexpr double s = 4;

    PngRender exportAt(double scale, const std::string& name)
    {
        auto page = creatDestImage(canvas->pageState(), { 400 * scale, 300 * scale });
        EXPECT_FALSE(page.isError()) << page.error().message;
        return PngRender(page.isError() ? Bitmap(1, 1) : *page, "export-" + name);
    }

    // A photo item whose picture is one colour, drawn larger than on screen.
    SlideCarrierView& photoItem(const Rect& frame, const Color& color, double rotation = 0)
    {
        SlideCarrierView& item = addItem(frame, rotation);
        item.imageView()->setImage(solidImage(int(frame.size.width), int(frame.size.height), color));
        return item;
    }

    std::string writePicture(const std::string& name, const Bitmap& bitmap)
    {
        std::string path = files.file(name);
        EXPECT_FALSE(ImageFile::writePNG(bitmap, path).isError());
        return path;
    }

    // Where the paint of `with` that `without` lacks lies on average,
    // relative to `origin`.
    static Point addedPaintCentre(const PngRender& with, const PngRender& without, Point origin)
    {
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x) {
                int extra = with.at(x, y).alpha() - without.at(x, y).alpha();
                if (extra > 10) {
                    sx += extra * x;
                    sy += extra * y;
                    n += extra;
                }
            }
        return n > 0 ? Point { sx / n - origin.x, sy / n - origin.y } : Point {};
    }

    TemporaryFolder files { "montrelle-export" };
};

TEST_F(ExportEdgeCase, AtScaleOneTheExportIsTheScreen)
{
    canvas->pagegradient(true);
    photoItem({ 40, 40, 120, 90 }, Color::rgb(1, 0, 0), 15);
    photoItem({ 120, 90, 160, 100 }, Color::rgb(0, 0, 1), -20);
    addTextItem({ 60, 200, 280, 60 }, 10, [](TextAttributes& attributes) {
        attributes.textstring = "Montrelle";
        attributes.nfontSize = 30;
    });
    canvas->LayoutShadowView();

    BitmapContext screen(400, 300);
    ViewRenderer::drawView(*canvas, screen);
    auto page = creatDestImage(canvas->pageState(), { 400, 300 });
    ASSERT_FALSE(page.isError());
    Bitmap shown = screen.bitmap();
    int differing = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            differing += shown.row(y)[x] != page->row(y)[x];
    EXPECT_EQ(differing, 0);
}

TEST_F(ExportEdgeCase, LengthsScaleByFour)
{
    // A 2-point border becomes 8 pixels: the white band around a green
    // photo on a transparent page, counted along the middle row.
    canvas->transparent(true);
    canvas->photoShadowview(false);
    canvas->bordWidth(2);
    photoItem({ 100, 100, 100, 50 }, Color::rgb(0, 0.8, 0));
    PngRender page = exportAt(s, "border-s4");
    int white = 0;
    for (int x = 380; x < 420; ++x)
        white += isColor(page.at(x, 500), 255, 255, 255, 12);
    EXPECT_NEAR(white, 8, 1);
    // The band lies around the item: 392 to 399.
    EXPECT_TRUE(isColor(page.at(395, 500), 255, 255, 255, 12));
    EXPECT_TRUE(isColor(page.at(401, 500), 0, 204, 0));
    EXPECT_EQ(page.at(389, 500).alpha(), 0);
}

TEST_F(ExportEdgeCase, ShadowOffsetScalesWithThePage)
{
    // The offset (2, -2) points throws the shadow 8 pixels right and 8
    // down at scale 4: four times as far as at scale 1.
    canvas->transparent(true);
    canvas->photoBorder(false);
    photoItem({ 100, 100, 100, 50 }, Color::rgb(0, 0.8, 0));
    Point offset[2];
    double scales[2] = { 1, s };
    for (int i = 0; i < 2; ++i) {
        canvas->photoShadowview(true);
        PngRender shadowed = exportAt(scales[i], "shadow-x" + std::to_string(int(scales[i])));
        canvas->photoShadowview(false);
        PngRender plain = exportAt(scales[i], "no-shadow-x" + std::to_string(int(scales[i])));
        // Relative to the item's centre.
        offset[i] = addedPaintCentre(shadowed, plain, { 150 * scales[i], 125 * scales[i] });
    }
    EXPECT_GT(offset[0].x, 0.5);
    EXPECT_LT(offset[0].y, -0.5);
    EXPECT_NEAR(offset[1].x / offset[0].x, 4, 0.8);
    EXPECT_NEAR(offset[1].y / offset[0].y, 4, 0.8);
}

TEST_F(ExportEdgeCase, TextGrowsFourfoldInOpaqueInk)
{
    canvas->appearance().backgroundColor = Color::white();
    addTextItem({ 40, 100, 320, 100 }, 0, [](TextAttributes& attributes) {
        attributes.textstring = "Montrelle";
        attributes.fontname = "Helvetica-Bold";
        attributes.nfontSize = 24;
        // Half-transparent ink is drawn opaque.
        attributes.textcolor = Color::rgb(0, 0, 0, 0.5);
        attributes.isShadow = false;
    });

    PngRender small = exportAt(1, "text-x1");
    PngRender large = exportAt(s, "text-x4");
    Rect inkSmall = small.inkBounds();
    Rect inkLarge = large.inkBounds();
    ASSERT_FALSE(inkSmall.isEmpty());
    ASSERT_FALSE(inkLarge.isEmpty());
    EXPECT_NEAR(inkLarge.size.height / inkSmall.size.height, 4, 0.5) << "a 24-point font is 96 pixels";
    EXPECT_NEAR(inkLarge.size.width / inkSmall.size.width, 4, 0.5);
    EXPECT_NEAR(inkLarge.origin.x / inkSmall.origin.x, 4, 0.3);

    int darkest = 255;
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            darkest = std::min(darkest, large.at(x, y).red());
    EXPECT_LT(darkest, 10) << "the ink is black, not half-transparent grey";
}

TEST_F(ExportEdgeCase, RotationTurnsTheItemAtOutputSize)
{
    canvas->transparent(true);
    canvas->photoShadowview(false);
    canvas->photoBorder(false);
    photoItem({ 150, 110, 100, 80 }, Color::rgb(0, 0.8, 0), 30);
    PngRender page = exportAt(s, "rotated");
    // The centre stays at (200, 150) points = (800, 600) pixels. A point
    // 45 points out along the turned x axis (cos 30°, sin 30°) is inside;
    // the unturned corner region is outside.
    EXPECT_TRUE(isColor(page.at(800, 600), 0, 204, 0));
    EXPECT_TRUE(isColor(page.at(int(4 * (200 + 45 * 0.866)), int(4 * (150 + 45 * 0.5))), 0, 204, 0));
    EXPECT_EQ(page.at(4 * 248, 4 * 112).alpha(), 0) << "the corner of the unturned frame";
}

TEST_F(ExportEdgeCase, LaterItemsLieOnTop)
{
    canvas->transparent(true);
    canvas->bordWidth(6);
    photoItem({ 100, 100, 120, 80 }, Color::rgb(1, 0, 0));
    photoItem({ 160, 140, 120, 80 }, Color::rgb(0, 0, 1));
    PngRender page = exportAt(s, "stacking");
    // Overlap (170..220, 150..180): the blue item, added last, is on top.
    EXPECT_TRUE(isColor(page.at(4 * 200, 4 * 165), 0, 0, 255));
    EXPECT_TRUE(isColor(page.at(4 * 120, 4 * 120), 255, 0, 0));
    // As on screen, each decoration lies just under its own item: the blue
    // item's border covers the red photo, as it covers the page above it.
    EXPECT_TRUE(isColor(page.at(4 * 160 - 4, 4 * 150), 255, 255, 255, 16)) << "over the red item it shows";
    EXPECT_TRUE(isColor(page.at(4 * 160 - 4, 4 * 200), 255, 255, 255, 16)) << "above the red item it shows";

    std::swap(canvas->nodes()[0], canvas->nodes()[1]);
    std::swap(canvas->nodesShadow()[0], canvas->nodesShadow()[1]);
    // The views' own order follows the list, as the item commands keep it.
    View* red = canvas->nodes()[1]->rootView().get();
    red->removeFromSuperview();
    canvas->addSubview(canvas->nodes()[1]->rootView());
    PngRender swapped = exportAt(s, "stacking-swapped");
    EXPECT_TRUE(isColor(swapped.at(4 * 200, 4 * 165), 255, 0, 0));
}

TEST_F(ExportEdgeCase, BackgroundPrecedenceAndTransparency)
{
    // A picture of 1600 one-pixel stripes, red and blue in turn: drawn from
    // the file at output size they stay apart; drawn from a screen-sized
    // copy they would blur into purple.
    Bitmap stripes(1600, 1200);
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1600; ++x)
            stripes.mutableRow(y)[x] = x % 2 ? 0xFF0000FF : 0xFFFF0000;
    std::string picture = writePicture("stripes.png", stripes);

    canvas->setimagestr(picture);
    canvas->gradientColorb(Color::rgb(0, 1, 0));
    canvas->gradientColore(Color::rgb(0, 1, 0));
    canvas->appearance().backgroundColor = Color::rgb(1, 1, 0);
    struct Case {
        const char* what;
        bool picture, gradient, transparent;
        int r, g, b, alpha;
    };
    const Case cases[] = {
        { "picture over gradient", true, true, false, -1, -1, -1, 255 },
        { "gradient over plain colour", false, true, false, 0, 255, 0, 255 },
        { "plain colour", false, false, false, 255, 255, 0, 255 },
        { "transparent over everything", true, true, true, 0, 0, 0, 0 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        canvas->appearance().isBackGroundImage = test.picture;
        canvas->appearance().isGradient = test.gradient;
        canvas->appearance().isTransparence = test.transparent;
        PngRender page = exportAt(s, std::string("background-") + test.what);
        QColor centre = page.at(800, 600);
        EXPECT_EQ(centre.alpha(), test.alpha);
        if (test.alpha == 0) {
            EXPECT_EQ(page.at(2, 2).alpha(), 0);
            EXPECT_EQ(page.at(1597, 1197).alpha(), 0);
        } else if (test.r < 0) {
            QColor left = page.at(800, 600), right = page.at(801, 600);
            EXPECT_GT(std::abs(left.red() - right.red()), 150) << "the stripes keep apart at output size";
            EXPECT_GT(std::abs(left.blue() - right.blue()), 150);
        } else {
            EXPECT_TRUE(isColor(centre, test.r, test.g, test.b, 10));
        }
    }
}

TEST_F(ExportEdgeCase, LayoutsOneThreeAndFiveExportWithoutBorders)
{
    canvas->transparent(true);
    canvas->photoShadowview(false);
    canvas->bordWidth(6);
    photoItem({ 100, 100, 100, 50 }, Color::rgb(0, 0.8, 0));
    for (int layout : { 1, 3, 5, 0, 2, kFreeStyle }) {
        SCOPED_TRACE(layout);
        setLayout(layout);
        PngRender page = exportAt(s, "borders-layout" + std::to_string(layout));
        // A point outside the item's left edge: in the 6-point band, or
        // nothing.
        QColor band = page.at(4 * 99, 4 * 125);
        bool borderless = layout == 1 || layout == 3 || layout == 5;
        if (borderless)
            EXPECT_EQ(band.alpha(), 0);
        else
            EXPECT_TRUE(isColor(band, 255, 255, 255, 12));
        EXPECT_TRUE(isColor(page.at(4 * 101, 4 * 125), 0, 204, 0));
        EXPECT_TRUE(canvas->appearance().isBorder) << "the page keeps its border setting";
        EXPECT_EQ(canvas->appearance().nbordwidth, 6);
    }
}

TEST_F(ExportEdgeCase, TheSelectionIsNotPartOfThePage)
{
    canvas->transparent(true);
    canvas->photoShadowview(false);
    canvas->photoBorder(false);
    SlideCarrierView& item = photoItem({ 100, 100, 100, 50 }, Color::rgb(0, 0.8, 0));
    item.awakeFromNib();
    canvas->setViewSelected(&item);
    ASSERT_FALSE(item.getLayer()->isHidden());
    PngRender page = exportAt(s, "selected");
    // The yellow outline runs along the item's edge on screen.
    EXPECT_TRUE(isColor(page.at(4 * 100 + 2, 4 * 125), 0, 204, 0));
    EXPECT_TRUE(isColor(page.at(4 * 150, 4 * 150 - 2), 0, 204, 0));
    EXPECT_FALSE(item.getLayer()->isHidden()) << "the selection shows again on screen";
}

TEST_F(ExportEdgeCase, AnItemPartlyOffThePageKeepsItsVisiblePart)
{
    // Half the item lies left of the page: the clip follows the item's
    // scaled origin, so the half on the page shows whole.
    canvas->transparent(true);
    canvas->photoShadowview(false);
    canvas->photoBorder(false);
    photoItem({ -50, 100, 100, 50 }, Color::rgb(0, 0.8, 0));
    PngRender page = exportAt(s, "off-page");
    for (int x : { 1, 100, 195 })
        EXPECT_TRUE(isColor(page.at(x, 4 * 125), 0, 204, 0)) << x;
    EXPECT_EQ(page.at(205, 4 * 125).alpha(), 0);
}

}

TEST_F(ExportEdgeCase, APhotoWhoseFileCannotBeReadLeavesItsItemEmpty)
{
    // A JPEG of noise cut off half way: its header is whole, its pixels are
    // not. The screen marks it as broken; the page exported does not.
    Bitmap noise(200, 150);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.mutableRow(y)[x] = 0xff000000 | uint32_t(x * 37 % 256) << 16 | uint32_t(y * 53 % 256) << 8 | uint32_t((x * y) % 256);
    std::string whole = files.file("whole.jpg");
    ASSERT_FALSE(ImageFile::writeJPEG(noise, whole, 0.9).isError());
    std::ifstream in(whole, std::ios::binary);
    std::vector<char> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    std::string cut = files.file("cut.jpg");
    std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));

    canvas->photoShadowview(false);
    canvas->photoBorder(false);
    canvas->appearance().backgroundColor = Color::rgb(1, 1, 1);
    SlideCarrierView& item = addItem({ 100, 100, 200, 150 }, 0, false, false);
    auto image = Image::fromFile(cut);
    ASSERT_FALSE(image.isError());
    item.imageView()->setImagepath(cut);
    item.imageView()->setImage(*image);
    canvas->LayoutShadowView();
    BitmapContext screen(400, 300);
    ViewRenderer::drawView(*canvas, screen);
    ASSERT_TRUE(image->isUnreadable());

    PngRender page = exportAt(1, "unreadable-photo");
    int notWhite = 0;
    for (int y = 100; y < 250; ++y)
        for (int x = 100; x < 300; ++x)
            notWhite += isColor(page.at(x, y), 255, 255, 255) ? 0 : 1;
    EXPECT_EQ(notWhite, 0) << page.path();
    EXPECT_EQ(item.imageView()->image().path(), cut) << "the screen keeps its picture";
}

// A project just opened shows its items at once and their photos as they are
// read in the background; exported before they have arrived, the page still
// has them.
TEST_F(ExportEdgeCase, APhotoStillBeingReadIsInThePageExported)
{
    Bitmap red(200, 150);
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            red.mutableRow(y)[x] = 0xffff0000;
    std::string path = files.file("red.jpg");
    ASSERT_FALSE(ImageFile::writeJPEG(red, path, 0.9).isError());

    canvas->photoShadowview(false);
    canvas->photoBorder(false);
    canvas->appearance().backgroundColor = Color::rgb(1, 1, 1);
    SlideCarrierView& item = addItem({ 100, 100, 200, 150 }, 0, false, false);
    item.imageView()->setImagepath(path);
    ASSERT_TRUE(item.imageView()->image().isNull());
    canvas->LayoutShadowView();

    PngRender page = exportAt(1, "photo-being-read");
    int reds = 0;
    for (int y = 110; y < 240; ++y)
        for (int x = 110; x < 290; ++x) {
            QColor c = page.at(x, y);
            reds += c.red() > 200 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
        }
    EXPECT_EQ(reds, 180 * 130) << page.path();
    EXPECT_TRUE(item.imageView()->image().isNull()) << "the screen waits for its own read";
    EXPECT_FALSE(item.getbackgroundLayer()->isHidden()) << "the screen keeps its empty-slot look until then";
}
}
