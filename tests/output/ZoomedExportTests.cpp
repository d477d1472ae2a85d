#include <gtest/gtest.h>

#include "support/CanvasFixture.h"
#include "support/TemporaryFolder.h"
#include "output/PageRenderer.h"
#include "platform/graphics/ImageFile.h"
#include "support/PixelCompare.h"

namespace montrelle::test {
namespace {

// The editor's zoom scales the page view on screen: the frame changes, the
// bounds (the page's own coordinates, where the items are) stay.
void zoom(AssetCollectionView& page, double factor)
{
    Size kept = page.bounds().size;
    Rect frame = page.frame();
    page.setFrame({ frame.origin, { frame.width() * factor, frame.height() * factor } });
    page.setBoundsSize(kept);
}

class ZoomedExportTest : public CanvasFixture {
protected:
    TemporaryFolder photos;
};

TEST_F(ZoomedExportTest, ExportAfterZoomEqualsExportBefore)
{
    // Finer than the screen shows: the export decodes it at the size the
    // page is drawn, which the zoom must not change.
    BitmapContext picture(480, 320);
    for (int x = 0; x < 480; ++x) {
        picture.setFillColor(x % 3 ? Color::rgb(1, 0, 0) : Color::rgb(0, 0, 1));
        picture.fillRect({ double(x), 0, 1, 320 });
    }
    std::string path = photos.file("two.png");
    ASSERT_FALSE(ImageFile::writePNG(picture.bitmap(), path).isError());
    SlideCarrierView& item = addItem({ 50, 40, 120, 80 }, 10);
    item.imageView()->setImagepath(path);
    addItem({ 250, 150, 100, 100 }, -20);

    auto before = creatDestImage(canvas->pageState(), { 800, 600 });
    ASSERT_FALSE(before.isError()) << before.error().message;
    for (double factor : { 0.5, 4.0 }) {
        SCOPED_TRACE(factor);
        zoom(*canvas, factor);
        auto after = creatDestImage(canvas->pageState(), { 800, 600 });
        ASSERT_FALSE(after.isError()) << after.error().message;
        ASSERT_EQ(after->pixelSize(), before->pixelSize());
        EXPECT_EQ(differingPixels(*before, *after), 0);
    }
}

}
}
