#include <gtest/gtest.h>

#include "output/PageRenderer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/ViewRenderer.h"
#include "support/CanvasFixture.h"
#include "support/RenderCheck.h"

namespace montrelle::test {
namespace {

// Two photos on a Free Style page, the green one over the blue one: its
// white border and its shadow lie over the blue photo where they overlap.
class DecorationOrder : public CanvasFixture {
protected:
    DecorationOrder()
    {
        canvas->appearance().backgroundColor = Color::rgb(1, 1, 1);
        SlideCarrierView& below = addItem({ 50, 50, 200, 150 });
        below.imageView()->setImage(solidImage(200, 150, Color::rgb(0, 0, 1)));
        SlideCarrierView& above = addItem({ 150, 100, 150, 120 });
        above.imageView()->setImage(solidImage(150, 120, Color::rgb(0, 0.8, 0)));
        canvas->bordWidth(6);
        canvas->shadowOffsetXview(4);
        canvas->shadowOffsetYview(-4);
        canvas->LayoutShadowView();
    }

    // The screen's drawing and the export's, each 400 x 300.
    std::vector<PngRender> renders(const std::string& name)
    {
        std::vector<PngRender> out;
        BitmapContext screen(400, 300);
        ViewRenderer::drawView(*canvas, screen);
        out.emplace_back(screen.bitmap(), "decoration-screen-" + name);
        auto exported = creatDestImage(canvas->pageState(), { 400, 300 });
        EXPECT_FALSE(exported.isError());
        if (!exported.isError())
            out.emplace_back(*exported, "decoration-export-" + name);
        return out;
    }
};

TEST_F(DecorationOrder, AnItemsBorderAndShadowShowOverThePhotoBelowIt)
{
    std::vector<PngRender> shadowed = renders("shadow");
    canvas->photoShadowview(false);
    std::vector<PngRender> plain = renders("plain");
    ASSERT_EQ(shadowed.size(), 2u);
    ASSERT_EQ(plain.size(), 2u);
    for (size_t road = 0; road < 2; ++road) {
        SCOPED_TRACE(road == 0 ? "screen" : "export");
        const PngRender& render = shadowed[road];
        EXPECT_TRUE(isColor(render.at(100, 150), 0, 0, 255)) << "the lower photo " << render.path();
        EXPECT_TRUE(isColor(render.at(220, 140), 0, 204, 0)) << "the upper photo " << render.path();
        // The upper item's left band (x 144 to 150) over the blue photo.
        EXPECT_TRUE(isColor(render.at(147, 140), 255, 255, 255, 12)) << "the border " << render.path();
        EXPECT_TRUE(isColor(plain[road].at(147, 140), 255, 255, 255, 12)) << "the border " << plain[road].path();
        // Below the upper item's lower band (y 94 to 100), over the blue
        // photo, the shadow thrown down darkens it.
        int darker = 0;
        for (int x = 160; x < 240; x += 4) {
            QColor lit = plain[road].at(x, 91);
            QColor dimmed = render.at(x, 91);
            EXPECT_TRUE(isColor(lit, 0, 0, 255)) << x << " " << plain[road].path();
            darker += dimmed.blue() + 10 < lit.blue() ? 1 : 0;
        }
        EXPECT_GT(darker, 15) << render.path();
    }
}

}
}
