#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "layout/LayoutDriver.h"
#include "platform/core/Random.h"
#include "support/CanvasFixture.h"

namespace montrelle {
namespace {

using test::CanvasFixture;

// Random sequences of divider drags, deletes, page resizes and shuffles on
// "Classic" and "Focus" pages cut by the real division. After every step
// the cells must still tile the page inside its margins, and the lists the
// divider editing keeps must still agree with each other and with the
// items.
class DividerSequenceTest : public CanvasFixture {
protected:
    DividerSequenceTest()
    {
        // Out of the window: nothing here is drawn, and each change would
        // otherwise ask the window for a paint that never comes.
        canvas->removeFromSuperview();
        canvas->setLayoutPass({});
    }

    // Brings the page to `photos` photo items and `texts` text items
    // (text items at random places in nodes, a quarter of the photo items
    // empty), reusing the items left from the last sequence: making item
    // views is most of what a sequence would otherwise cost.
    void populate(std::minstd_rand& rng, int photos, int texts)
    {
        std::vector<bool> kinds(size_t(photos), false);
        for (int t = 0; t < texts; ++t)
            kinds.insert(kinds.begin() + std::ptrdiff_t(rng() % (kinds.size() + 1)), true);
        while (canvas->nodes().size() > kinds.size())
            canvas->removeNodeAndTwinAtIndex(canvas->nodes().size() - 1);
        while (canvas->nodes().size() < kinds.size())
            addItem({ 0, 0, 40, 30 }, 0, false, false);
        for (size_t i = 0; i < kinds.size(); ++i) {
            SlideCarrierView& item = *canvas->nodes()[i]->rootView();
            item.setSelected(false);
            item.setIsText(kinds[i]);
            bool picture = !kinds[i] && rng() % 4 != 0;
            item.imageView()->setImage(picture ? m_picture : Image());
        }
        canvas->setNTotalView(photos);
    }

    // The canvas's layout pass without its glides, which this many passes
    // would spend most of their time on.
    void cutAfresh()
    {
        canvas->clearDividerHover();
        LayoutDriver::layoutSubviews(canvas->layoutCanvas());
    }

    Point zonePoint(const Rect& strip)
    {
        double h = canvas->appearance().nPlace / 2;
        if (strip.width() <= strip.height())
            return { strip.x() + h + 0.5, strip.y() + strip.height() / 2 };
        return { strip.x() + strip.width() / 2, strip.y() + h + 0.5 };
    }

    void dragDivider(std::minstd_rand& rng)
    {
        auto& strips = canvas->cgpath();
        if (strips.empty())
            return;
        auto before = canvas->rectArray();
        // The page's side of the gesture, as the canvas container drives it
        // from a press at `at`.
        Point at = zonePoint(rectFromString(strips[rng() % strips.size()]));
        int divider = canvas->dividerToDrag(at);
        if (divider < 0)
            return;
        canvas->pressDivider(divider);
        for (int steps = 1 + int(rng() % 4); steps > 0; --steps)
            canvas->dragDivider(double(int(rng() % 161) - 80), double(int(rng() % 161) - 80));
        canvas->releaseDivider();
        if (canvas->rectArray() != before)
            ++movingDrags;
    }

    void deleteOne(std::minstd_rand& rng)
    {
        auto& nodes = canvas->nodes();
        if (nodes.empty())
            return;
        nodes[rng() % nodes.size()]->rootView()->setSelected(true);
        size_t dividers = canvas->cgpath().size();
        canvas->deleteShape();
        if (canvas->cgpath().size() < dividers)
            ++closings;
    }

    void resize(std::minstd_rand& rng)
    {
        Rect old = canvas->bounds();
        double w = 400 + rng() % 1201;
        double h = rng() % 3 == 0 ? old.height() : 300 + rng() % 901;
        canvas->setFrame({ 0, 0, w, h });
        canvas->calculateDivRectInfoFromParentView(old, canvas->bounds());
        canvas->chagePlace();
    }

    void shuffle(std::minstd_rand& rng)
    {
        Random::seed(uint32_t(rng()));
        if (rng() % 2 == 0)
            cutAfresh();
        canvas->changeTheMidImage();
    }

    // Fails with a message on the first broken rule.
    void check()
    {
        auto& cells = canvas->rectArray();
        ASSERT_EQ(canvas->cgpath().size(), canvas->cgbigrect().size());
        ASSERT_EQ(canvas->nodesShadow().size(), canvas->nodes().size());
        ASSERT_EQ(canvas->divRects(), cells);
        std::vector<SlideCarrierView*> photos;
        for (auto& node : canvas->nodes()) {
            if (!node->rootView()->isText())
                photos.push_back(node->rootView().get());
        }
        ASSERT_EQ(photos.size(), cells.size());
        if (cells.empty())
            return;

        constexpr double eps = 0.01;
        Rect page = LayoutDriver::paddedRect(canvas->bounds(), canvas->appearance().padrect);
        double area = 0;
        std::vector<Rect> inner;
        for (size_t k = 0; k < cells.size(); ++k) {
            Rect cell = rectFromString(cells[k]);
            ASSERT_TRUE(page.inset(-eps, -eps).contains(cell)) << "cell " << k << " " << cells[k] << " outside " << stringFromRect(page);
            area += cell.width() * cell.height();
            inner.push_back(cell.inset(eps, eps));
            Rect item = photos[k]->frame();
            Rect expected = LayoutDriver::cellFrame(cell, page, canvas->appearance().nPlace);
            ASSERT_TRUE(item == expected) << "item of cell " << k << " " << stringFromRect(item) << " for " << cells[k];
            ASSERT_GT(cell.width(), 0);
            ASSERT_GT(cell.height(), 0);
        }
        for (size_t a = 0; a < inner.size(); ++a) {
            for (size_t b = a + 1; b < inner.size(); ++b)
                ASSERT_FALSE(inner[a].intersects(inner[b])) << "cells " << a << " and " << b << " overlap: " << cells[a] << " " << cells[b];
        }
        double pageArea = page.width() * page.height();
        ASSERT_NEAR(area, pageArea, pageArea * 1e-4) << "the cells leave a hole";
    }

    // Reads the division again from the item frames alone, as a reopened
    // page must. A page as the layout cut it comes back exactly. Once
    // dividers have moved or the page was resized, the cells may no longer
    // tell which cut came first (three cells in a row, or four meeting at a
    // cross); the same cells come back with as many dividers, and the page
    // goes on being edited on the division read back, which the check after
    // every step holds to the same rules.
    void checkRecovery(bool fresh)
    {
        auto cells = canvas->rectArray();
        auto strips = canvas->cgpath();
        auto regions = canvas->cgbigrect();
        canvas->recoverDivision();
        if (fresh) {
            ASSERT_EQ(canvas->rectArray(), cells);
            ASSERT_EQ(canvas->cgpath(), strips);
            ASSERT_EQ(canvas->cgbigrect(), regions);
            return;
        }
        // A resized page holds coordinates of all 53 bits, and taking the
        // gap off a frame again may round the last of them.
        const auto& got = canvas->rectArray();
        ASSERT_EQ(got.size(), cells.size());
        for (size_t k = 0; k < cells.size(); ++k) {
            Rect p = rectFromString(got[k]);
            Rect q = rectFromString(cells[k]);
            ASSERT_TRUE(std::abs(p.x() - q.x()) < 1e-9 && std::abs(p.y() - q.y()) < 1e-9 && std::abs(p.width() - q.width()) < 1e-9
                && std::abs(p.height() - q.height()) < 1e-9)
                << "cell " << k << " read back as " << got[k] << " for " << cells[k];
        }
        ASSERT_EQ(canvas->cgpath().size(), strips.size());
    }

    void runSequences(bool readBack)
    {
        constexpr uint32_t kSeed = 25101;
        constexpr int kSequences = 10000;
        for (int s = 0; s < kSequences; ++s) {
            uint32_t seed = kSeed + uint32_t(s);
            SCOPED_TRACE(testing::Message() << "sequence seed " << seed);
            std::minstd_rand rng(seed);
            canvas->setLayoutValue(rng() % 2 == 0 ? 3 : 5);
            canvas->appearance().nPlace = 2 + int(rng() % 11);
            canvas->appearance().padrect = { double(rng() % 30), double(rng() % 30), double(rng() % 30), double(rng() % 30) };
            canvas->setFrame({ 0, 0, 800, 600 });
            populate(rng, 1 + int(rng() % 9), int(rng() % 3));
            Random::seed(uint32_t(rng()));
            cutAfresh();
            check();
            if (readBack)
                checkRecovery(true);
            for (int step = int(rng() % 8); step >= 0 && !HasFailure(); --step) {
                int op = int(rng() % 4);
                switch (op) {
                case 0:
                    dragDivider(rng);
                    break;
                case 1:
                    deleteOne(rng);
                    break;
                case 2:
                    resize(rng);
                    break;
                default:
                    shuffle(rng);
                    break;
                }
                check();
                if (readBack)
                    checkRecovery(false);
            }
            if (HasFailure())
                return;
        }
    }

    Image m_picture = test::solidImage(8, 6, Color::rgb(0, 0.8, 0));
    int movingDrags = 0;
    int closings = 0;
};

TEST_F(DividerSequenceTest, TenThousandSequencesKeepTheCellsTilingThePage)
{
    runSequences(false);
    if (HasFailure())
        return;
    // The sequences did reach the editing they are about.
    EXPECT_GT(movingDrags, 2000);
    EXPECT_GT(closings, 2000);
}

// A suite of its own, so that it runs beside the one above rather than
// after it: each is ten thousand sequences.
class DividerReadBackTest : public DividerSequenceTest { };

// A page saved at any point of its editing reopens with a division read
// back from its item frames, and edits on from there as the page would.
TEST_F(DividerReadBackTest, TheDivisionIsReadBackFromTheItemFramesAtEveryStep)
{
    runSequences(true);
}

}
}
