#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "layout/LayoutValue.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle {
namespace {

using namespace layoutvalue;

// The smallest rectangle, in the page's coordinates, that holds a view turned
// as it is.
Rect boxOnPage(View& view, View& page)
{
    Rect b = view.bounds();
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Point corner : { Point { b.x(), b.y() }, Point { b.maxX(), b.y() }, Point { b.x(), b.maxY() }, Point { b.maxX(), b.maxY() } }) {
        Point p = view.convertPointToView(corner, &page);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return { minX, minY, maxX - minX, maxY - minY };
}

// A page of six photos of three shapes, put through the commands that lay
// a page out again, one after another as a user would.
class PageRelayoutTest : public EditorFixture {
protected:
    AssetCollectionView& acv() { return canvas; }

    std::string photo(const char* name, int width, int height)
    {
        std::string path = (folder / name).string();
        EXPECT_FALSE(ImageFile::writePNG(Bitmap(width, height), path).isError());
        return path;
    }

    // Every photo covers its item, centred, in its own proportions, and
    // reaches past the item on one axis at most (a photo is cut by its item
    // along its longer side, never shown small inside it, never larger than
    // it needs); every item lies on the page.
    void expectFittedAndOnThePage(const std::string& step)
    {
        SCOPED_TRACE(step);
        View& page = acv();
        Rect onPage = page.bounds();
        const double slack = 1.0; // whole-point truncation of the fit
        for (size_t i = 0; i < acv().nodes().size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            SlideCarrierView& item = *acv().nodes()[i]->rootView();
            SlideImageView& photo = *item.imageView();
            ASSERT_TRUE(photo.hasImage());
            Size cell = item.frame().size;
            Rect p = photo.frame();
            EXPECT_EQ(photo.frameRotation(), 0);
            EXPECT_LE(p.x(), slack);
            EXPECT_LE(p.y(), slack);
            EXPECT_GE(p.maxX(), cell.width - slack);
            EXPECT_GE(p.maxY(), cell.height - slack);
            EXPECT_TRUE(p.width() <= cell.width + slack || p.height() <= cell.height + slack)
                << "photo " << p.width() << " x " << p.height() << " in an item of " << cell.width << " x " << cell.height;
            EXPECT_NEAR(p.midX(), cell.width / 2, slack);
            EXPECT_NEAR(p.midY(), cell.height / 2, slack);
            Size picture = photo.imageSize();
            EXPECT_NEAR(p.width() / p.height(), picture.width / picture.height, 0.02);

            Rect box = boxOnPage(item, page);
            EXPECT_GE(box.x(), onPage.x() - slack);
            EXPECT_GE(box.y(), onPage.y() - slack);
            EXPECT_LE(box.maxX(), onPage.maxX() + slack);
            EXPECT_LE(box.maxY(), onPage.maxY() + slack);
        }
    }
};

TEST_F(PageRelayoutTest, EveryRelayoutRefitsEachPhotoToItsItemOnThePage)
{
    const std::string photos[] = { photo("wide.png", 400, 200), photo("tall.png", 200, 400), photo("square.png", 300, 300) };
    setLayout(kFreeStyle);
    // The chooser's page: 1600 x 1200 pixels, fitted into the container.
    bvc.applyModelItem({ 1600, 1200, 2, 3, 6 });
    ASSERT_EQ(acv().nodes().size(), 6u);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(acv().dragImage(i, photos[i % 3]));
    bvc.setRowColumnFields(2, 3);

    struct Step {
        const char* name;
        std::function<void()> command;
        int layout;
    };
    auto choose = [this](int popupIndex) { return [this, popupIndex] { bvc.chooseLayout(popupIndex); }; };
    const Step steps[] = {
        { "Page > Portrait", [this] { bvc.matrixActionOrientation(1); }, kFreeStyle },
        { "margins", [this] { bvc.upDateLayout(20, 30, 40, 50); }, kFreeStyle },
        { "Classic", choose(0), kClassic },
        { "Grid 2 x 3", choose(1), kGrid },
        { "Focus", choose(2), kFocus },
        { "Free Style", choose(3), kFreeStyle },
        { "Circular", choose(4), kCircular },
        { "Heart", choose(5), kHeart },
        { "Page > Landscape", [this] { bvc.matrixActionOrientation(0); }, kHeart },
        { "Classic again", choose(0), kClassic },
        { "Page > Portrait on Classic", [this] { bvc.matrixActionOrientation(1); }, kClassic },
        { "margins on Classic", [this] { bvc.upDateLayout(0, 0, 0, 0); }, kClassic },
    };
    for (const Step& step : steps) {
        step.command();
        ASSERT_EQ(acv().layoutValue(), step.layout) << step.name;
        ASSERT_EQ(acv().nodes().size(), 6u) << step.name;
        expectFittedAndOnThePage(step.name);
    }
}

}
}
