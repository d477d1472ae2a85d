#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layout/LayoutValue.h"
#include "output/PageRenderer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/ViewRenderer.h"
#include "support/CanvasFixture.h"
#include "support/RenderCheck.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {
namespace {

bool isPhotoRed(const QColor& c)
{
    return c.alpha() > 0 && c.red() > 40 && c.red() > 3 * std::max(c.green(), c.blue());
}

// Red photos in items whose photo frames hang out of them on every side the
// table names, on a white page; the items of the free layouts are turned.
class PhotoCrop : public CanvasFixture {
protected:
    PhotoCrop()
    {
        canvas->appearance().isBorder = false;
        canvas->appearance().isShadow = false;
        canvas->appearance().backgroundColor = Color::rgb(1, 1, 1);
    }

    std::string picture(const std::string& name, int width, int height)
    {
        std::string path = files.file(name);
        EXPECT_FALSE(ImageFile::writePNG(solidImage(width, height, Color::rgb(1, 0, 0)).bitmap(), path).isError());
        return path;
    }

    // How many photo pixels of the render lie farther than a pixel (the
    // edge's smoothing) from every item.
    int spilled(const PngRender& render) const
    {
        int outside = 0;
        for (int y = 0; y < render.height(); ++y) {
            for (int x = 0; x < render.width(); ++x) {
                if (!isPhotoRed(render.at(x, y)))
                    continue;
                Point centre { x + 0.5, y + 0.5 };
                bool inItem = false;
                for (const auto& node : canvas->nodes()) {
                    SlideCarrierView& item = *node->rootView();
                    Point p = item.convertPointFromView(centre, canvas.get());
                    inItem = inItem || item.bounds().inset(-1, -1).contains(p);
                }
                outside += inItem ? 0 : 1;
            }
        }
        return outside;
    }

    TemporaryFolder files { "montrelle-crop" };
};

TEST_F(PhotoCrop, NoPhotoPixelLiesOutsideItsItemOnScreenInPartialRepaintsOrInTheExport)
{
    // Each item is 120 × 90; the photo frames are those of a picture
    // covering the cell (Grid, Classic, Focus), or of a saved file whose
    // photo is larger than its item (the others), also turned inside it.
    struct Shape {
        const char* name;
        int width, height;
        Rect photo;
        double photoRotation;
    };
    const Shape shapes[] = {
        // 300 × 100 fitted to the cell's height: 270 wide, centred.
        { "wider", 300, 100, { -75, 0, 270, 90 }, 0 },
        // 100 × 300 fitted to the cell's width: 360 high, centred.
        { "taller", 100, 300, { 0, -135, 120, 360 }, 0 },
        { "wider-turned", 300, 100, { -75, 0, 270, 90 }, 30 },
    };
    const int layouts[] = { layoutvalue::kCircular, layoutvalue::kGrid, layoutvalue::kHeart, layoutvalue::kClassic,
        layoutvalue::kFreeStyle, layoutvalue::kFocus };
    for (int layout : layouts) {
        double turn = layoutvalue::tilesThePage(layout) ? 0 : 20;
        for (const Shape& shape : shapes) {
            std::string name = std::to_string(layout) + "-" + shape.name;
            SCOPED_TRACE(name);
            canvas->setLayoutValue(layout);
            std::string path = picture(name + ".png", shape.width, shape.height);
            for (Rect frame : { Rect { 20, 20, 120, 90 }, Rect { 240, 160, 120, 90 } }) {
                SlideCarrierView& item = addItem(frame, turn, false, false);
                auto image = Image::fromFile(path);
                ASSERT_FALSE(image.isError());
                item.imageView()->setImagepath(path);
                item.imageView()->setImage(*image);
                item.imageView()->setImageScaling(ImageView::ImageScaling::AxesIndependently);
                item.imageView()->setFrame(shape.photo);
                item.imageView()->setFrameCenterRotation(shape.photoRotation);
            }
            canvas->LayoutShadowView();

            BitmapContext screen(400, 300);
            ViewRenderer::drawView(*canvas, screen);
            PngRender shown(screen.bitmap(), "crop-screen-" + name);
            // The window repainted in two parts, as after a partial change.
            BitmapContext parts(400, 300);
            ViewRenderer::drawWindow(window, parts, std::vector<Rect> { { 0, 0, 200, 300 }, { 200, 0, 200, 300 } });
            PngRender repainted(parts.bitmap(), "crop-parts-" + name);
            auto page = creatDestImage(canvas->pageState(), { 400, 300 });
            ASSERT_FALSE(page.isError()) << page.error().message;
            PngRender exported(*page, "crop-export-" + name);

            EXPECT_EQ(spilled(shown), 0) << shown.path();
            EXPECT_EQ(spilled(repainted), 0) << repainted.path();
            EXPECT_EQ(spilled(exported), 0) << exported.path();
            // The photos are there, filling their items' middles.
            EXPECT_TRUE(isPhotoRed(exported.at(80, 65))) << exported.path();
            EXPECT_TRUE(isPhotoRed(exported.at(300, 205))) << exported.path();
            canvas->reloadData();
        }
    }
}

// A clip keeps whole pixels: one on the very edge of a photo that fills its
// item took half of the photo's smoothed edge, so that a page drawn small
// (zoomed out, or exported small) showed its photos a quarter smaller in
// area and came out lighter than the same page drawn large.
TEST_F(PhotoCrop, PhotosFillingTheirItemsKeepTheirAreaWhenThePageIsDrawnSmall)
{
    std::string path = picture("red.png", 160, 120);
    // The photo's share of the page: how far from white its pixels are.
    auto ink = [](const Bitmap& page) {
        double sum = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x)
                sum += (255 - page.pixel(x, y).green) / 255.0;
        }
        return sum;
    };
    for (double turn : { 0.0, 3.0 }) {
        SCOPED_TRACE(turn);
        canvas->reloadData();
        for (int row = 0; row < 12; ++row) {
            for (int column = 0; column < 16; ++column) {
                SlideCarrierView& item = addItem({ 5.0 + column * 24, 5.0 + row * 24, 18, 14 }, turn * ((row + column) % 3 - 1), false, false);
                auto image = Image::fromFile(path);
                ASSERT_FALSE(image.isError());
                item.imageView()->setImagepath(path);
                item.imageView()->setImage(*image);
                item.imageView()->setImageScaling(ImageView::ImageScaling::AxesIndependently);
                item.imageView()->setFrame({ 0, 0, 18, 14 });
            }
        }
        canvas->LayoutShadowView();
        auto whole = creatDestImage(canvas->pageState(), { 400, 300 });
        ASSERT_FALSE(whole.isError()) << whole.error().message;
        double full = ink(*whole);
        ASSERT_GT(full, 192 * 18 * 14 * 0.9);
        for (double scale : { 0.41, 0.25 }) {
            SCOPED_TRACE(scale);
            BitmapContext screen(int(400 * scale), int(300 * scale));
            screen.scaleCTM(scale, scale);
            ViewRenderer::drawView(*canvas, screen);
            EXPECT_NEAR(ink(screen.bitmap()) / (scale * scale), full, full * 0.02) << "on screen";
            auto exported = creatDestImage(canvas->pageState(), { 400 * scale, 300 * scale });
            ASSERT_FALSE(exported.isError()) << exported.error().message;
            EXPECT_NEAR(ink(*exported) / (scale * scale), full, full * 0.02) << "exported";
        }
    }
}

}
}
