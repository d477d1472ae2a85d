#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/ProjectFile.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "layout/LayoutValue.h"
#include "output/PageRenderer.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/Event.h"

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

// Each item's size as a share of the page's, in the page's coordinates.
std::vector<Size> itemShares(AssetCollectionView& page)
{
    std::vector<Size> shares;
    Size whole = page.bounds().size;
    for (const auto& node : page.nodes()) {
        Size item = node->rootView()->frame().size;
        shares.push_back({ item.width / whole.width, item.height / whole.height });
    }
    return shares;
}

void expectSameShares(const std::vector<Size>& expected, const std::vector<Size>& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].width, expected[i].width, 1e-9) << "item " << i;
        EXPECT_NEAR(actual[i].height, expected[i].height, 1e-9) << "item " << i;
    }
}

// The same photos dropped on the same page give items of the same size on
// it, whether the page was made in the window at its first size or in a
// maximised one, or the window was maximised before the page was laid out
// again: the window only scales the page.
TEST_F(PageRelayoutTest, ThePageIsTheSameInASmallAndAMaximisedWindow)
{
    const std::string photos[] = { photo("wide.png", 400, 200), photo("tall.png", 200, 400), photo("square.png", 300, 300) };
    struct Case {
        const char* name;
        int layout;
        int popupIndex;
    };
    const Case cases[] = { { "Free Style", kFreeStyle, 3 }, { "Circular", kCircular, 4 }, { "Heart", kHeart, 5 } };
    const Size small { 1000, 700 };
    const Size maximised { 1900, 1040 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto makePage = [&](Size window) {
            container->setFrame({ { 0, 0 }, window });
            bvc.applyResizePage({});
            setLayout(c.layout);
            bvc.applyModelItem({ 1600, 1200, 4, 5, 17 });
            for (int i = 0; i < 17; ++i)
                EXPECT_TRUE(acv().dragImage(i, photos[i % 3]));
            return itemShares(acv());
        };
        std::vector<Size> inSmall = makePage(small);
        ASSERT_EQ(inSmall.size(), 17u);
        Size smallPage = acv().bounds().size;

        container->setFrame({ { 0, 0 }, maximised });
        bvc.applyResizePage({ maximised.width - small.width, maximised.height - small.height });
        EXPECT_GT(acv().frame().size.width, 1.4 * smallPage.width) << "the window shows the page larger";
        bvc.chooseLayout(c.popupIndex);
        expectSameShares(inSmall, itemShares(acv()));

        std::vector<Size> inMaximised = makePage(maximised);
        EXPECT_EQ(acv().bounds().size, smallPage) << "the page's coordinates are its own";
        expectSameShares(inSmall, inMaximised);
    }
}

// Every road that fits photos to their items leaves no page between a photo
// and its item's edge: exported at 2400 x 1800, no pixel inside an item
// shows the page's colour.
TEST_F(PageRelayoutTest, EveryRoadCoversEachItemToTheOutputPixel)
{
    // Mid grey photos on a magenta page, without borders or shadows.
    auto grey = [&](const char* name, int width, int height) {
        std::string path = (folder / name).string();
        BitmapContext picture(width, height);
        picture.setFillColor(Color::rgb(0.5, 0.5, 0.5));
        picture.fillRect({ 0, 0, double(width), double(height) });
        EXPECT_FALSE(ImageFile::writePNG(picture.bitmap(), path).isError());
        return path;
    };
    const std::string photos[] = { grey("wide.png", 400, 200), grey("tall.png", 200, 400), grey("square.png", 300, 300) };
    setLayout(kClassic);
    bvc.applyModelItem({ 1600, 1200, 2, 3, 6 });
    acv().appearance().isBorder = false;
    acv().appearance().isShadow = false;
    acv().appearance().backgroundColor = Color::rgb(1, 0, 1);

    auto dropAll = [&] {
        for (size_t i = 0; i < acv().nodes().size(); ++i)
            ASSERT_TRUE(acv().dragImage(int(i), photos[i % 3]));
    };
    auto select = [&](size_t i) { acv().setViewSelected(acv().nodes().at(i)->rootView().get()); };
    // A press on the first divider, moved by 37.3 points along its axis.
    auto dragDivider = [&] {
        ASSERT_FALSE(acv().cgpath().empty());
        Rect strip = rectFromString(acv().cgpath().front());
        double h = acv().appearance().nPlace / 2;
        Point at { strip.midX() + h, strip.midY() + h };
        auto send = [&](Event::Type type, Point p, double dx, double dy) {
            Event e = Event::mouse(type, acv().convertPointToView(p, nullptr));
            e.setDelta(dx, dy);
            return e;
        };
        acv().mouseMoved(send(Event::Type::MouseMoved, at, 0, 0));
        ASSERT_TRUE(acv().editingMarks().divider.has_value());
        acv().mouseDown(send(Event::Type::LeftMouseDown, at, 0, 0));
        bool vertical = strip.width() <= strip.height();
        acv().mouseDragged(send(Event::Type::LeftMouseDragged, at, vertical ? 37.3 : 0, vertical ? 0 : -37.3));
        acv().mouseUp(send(Event::Type::LeftMouseUp, at, 0, 0));
    };
    struct Road {
        const char* name;
        std::function<void()> take;
    };
    const Road roads[] = {
        { "drop on Classic", dropAll },
        { "layout pass on Focus", [&] { bvc.chooseLayout(2); } },
        { "divider drag", dragDivider },
        { "margins", [&] { bvc.upDateLayout(13.3f, 7.6f, 21.1f, 9.45f); } },
        { "spacing", [&] { bvc.changePlace(9); } },
        { "delete", [&] { select(2); bvc.removeViewNode(); } },
        { "add cell", [&] { select(0); bvc.addViewNode(); dropAll(); } },
        { "layout pass on Classic", [&] { bvc.chooseLayout(0); } },
        { "divider drag on Classic", dragDivider },
        { "Grid", [&] { bvc.setRowColumnFields(3, 2); bvc.chooseLayout(1); } },
    };
    const Size output { 2400, 1800 };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        road.take();
        auto rendered = creatDestImage(acv().pageState(), output);
        ASSERT_FALSE(rendered.isError()) << rendered.error().message;
        const Bitmap& page = *rendered;
        double scale = output.width / acv().bounds().size.width;
        int pageColoured = 0;
        for (const auto& node : acv().nodes()) {
            SlideCarrierView& item = *node->rootView();
            if (!item.imageView()->hasImage())
                continue;
            Rect photo = item.imageView()->frame();
            Size cell = item.frame().size;
            EXPECT_LE(photo.x(), 1e-3);
            EXPECT_LE(photo.y(), 1e-3);
            EXPECT_GE(photo.maxX(), cell.width - 1e-3);
            EXPECT_GE(photo.maxY(), cell.height - 1e-3);
            // The pixels wholly inside the item; the output's rows run top
            // down.
            Rect f = item.frame();
            int x0 = int(std::ceil(f.x() * scale)), x1 = int(std::floor(f.maxX() * scale));
            int top = int(std::ceil(output.height - f.maxY() * scale)), bottom = int(std::floor(output.height - f.y() * scale));
            for (int y = std::max(top, 0); y < std::min(bottom, page.height()); ++y)
                for (int x = std::max(x0, 0); x < std::min(x1, page.width()); ++x)
                    pageColoured += ((page.row(y)[x] >> 8) & 0xff) < 110 ? 1 : 0;
        }
        EXPECT_EQ(pageColoured, 0);
    }
}


// How many of a grid of points inside the item, a tenth of its sides in from
// its edges and turned with it, are not red in the page rendered at 1600 x
// 1200 pixels, as the export renders it.
int notRedInside(AssetCollectionView& page, SlideCarrierView& item)
{
    const Size output { 1600, 1200 };
    auto rendered = creatDestImage(page.pageState(), output);
    EXPECT_FALSE(rendered.isError()) << rendered.error().message;
    if (rendered.isError())
        return -1;
    double scale = output.width / page.bounds().width();
    Rect b = item.bounds();
    int notRed = 0;
    for (int i = 1; i < 10; ++i) {
        for (int j = 1; j < 10; ++j) {
            Point p = item.convertPointToView({ b.x() + b.width() * i / 10, b.y() + b.height() * j / 10 }, &page);
            // The output's rows run top down.
            PixelARGB pixel = rendered->pixel(int(p.x * scale), int(output.height - p.y * scale));
            notRed += pixel.red > 200 && pixel.green < 60 && pixel.blue < 60 ? 0 : 1;
        }
    }
    return notRed;
}

// A photo turned inside its cell, the page then laid out on a free layout
// and back: the photo stays on its item, turned as it was turned, on the
// screen's view tree, in the export and in the project saved and opened
// again. It was fitted to the free item as if it stood upright, and its
// frame, turned about its new origin, put it beside the item, which showed
// blank.
TEST_F(PageRelayoutTest, APhotoTurnedInItsCellStaysOnItsItemOnAFreeLayoutAndBack)
{
    auto solid = [&](const char* name, const Color& colour) {
        std::string path = (folder / name).string();
        BitmapContext picture(400, 300);
        picture.setFillColor(colour);
        picture.fillRect({ 0, 0, 400, 300 });
        EXPECT_FALSE(ImageFile::writePNG(picture.bitmap(), path).isError());
        return path;
    };
    const std::string red = solid("red.png", Color::rgb(1, 0, 0));
    const std::string grey = solid("grey.png", Color::rgb(0.5, 0.5, 0.5));
    struct Layout {
        const char* name;
        int popupIndex;
        int value;
    };
    const Layout cellLayouts[] = { { "Focus", 2, kFocus }, { "Classic", 0, kClassic }, { "Grid", 1, kGrid } };
    const Layout freeLayouts[] = { { "Free Style", 3, kFreeStyle }, { "Circular", 4, kCircular }, { "Heart", 5, kHeart } };
    SlideCarrierView* turned = nullptr;
    // The photo on its item, turned a quarter, and the item red in the
    // export. Turned by the command it is only turned about its centre:
    // a quarter turn of a photo cut by its cell along its longer side can
    // leave a band of the cell beside it, until the page is laid out again.
    auto expectOnItsItem = [&](const std::string& step, bool laidOut = true) {
        SCOPED_TRACE(step);
        SlideCarrierView& item = *acv().nodes().at(3)->rootView();
        SlideImageView& photo = *item.imageView();
        EXPECT_EQ(photo.getImagepath(), red);
        EXPECT_EQ(photo.frameRotation(), 90);
        Size size = item.frame().size;
        Rect shown = photo.transformToSuperview().apply(photo.bounds());
        EXPECT_NEAR(shown.midX(), size.width / 2, 1e-6);
        EXPECT_NEAR(shown.midY(), size.height / 2, 1e-6);
        if (!laidOut)
            return;
        EXPECT_LE(shown.minX(), 1e-6);
        EXPECT_LE(shown.minY(), 1e-6);
        EXPECT_GE(shown.maxX(), size.width - 1e-6);
        EXPECT_GE(shown.maxY(), size.height - 1e-6);
        EXPECT_EQ(notRedInside(acv(), item), 0);
        turned = &item;
    };
    for (const Layout& cells : cellLayouts) {
        for (const Layout& free : freeLayouts) {
            SCOPED_TRACE(std::string(cells.name) + " to " + free.name);
            setLayout(cells.value);
            bvc.setRowColumnFields(2, 2);
            bvc.applyModelItem({ 1600, 1200, 2, 2, 4 });
            ASSERT_EQ(acv().nodes().size(), 4u);
            // Neither border nor shadow over the item's edge.
            acv().appearance().isBorder = false;
            acv().appearance().isShadow = false;
            for (int i = 0; i < 4; ++i)
                ASSERT_TRUE(acv().dragImage(i, i == 3 ? red : grey));
            // The front item: the free layouts lay items over each other.
            acv().setViewSelected(acv().nodes()[3]->rootView().get());
            bvc.roundAdd90();
            expectOnItsItem("turned in its cell", false);

            bvc.chooseLayout(free.popupIndex);
            ASSERT_EQ(acv().layoutValue(), free.value);
            expectOnItsItem("free");
            // On its side, the photo gives the free item its shape.
            EXPECT_GT(turned->frame().height(), turned->frame().width());

            auto bytes = ProjectFile::write(acv().pageState(), {});
            ASSERT_FALSE(bytes.isError()) << bytes.error().message;
            auto opened = ProjectFile::read(*bytes);
            ASSERT_FALSE(opened.isError()) << opened.error().message;
            ASSERT_TRUE(opened->page.has_value());
            bvc.setPageFromSaveFile(std::move(*opened->page));
            bvc.finishRestoring();
            ASSERT_EQ(acv().nodes().size(), 4u);
            expectOnItsItem("saved and opened again");

            bvc.chooseLayout(cells.popupIndex);
            ASSERT_EQ(acv().layoutValue(), cells.value);
            expectOnItsItem("back in its cell");
        }
    }
}

}
}
