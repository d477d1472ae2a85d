// Drawing a collage page through the view tree: 50 turned items, each with
// its decoration layer (border and soft shadow) under it and a selection
// overlay, plus a shadowed text item, at 1600 × 1200. The peer draws the
// same rectangles straight into the context with the context's own shadow,
// no views or layers: the difference is what the tree and its per-layer
// groups cost.

#include <memory>
#include <vector>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "common/GuiBenchMain.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/Layer.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/Window.h"

using namespace montrelle;

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1200;
constexpr int kItems = 50;

struct Item {
    Rect frame;
    double rotation;
};

std::vector<Item> items()
{
    std::vector<Item> out;
    for (int i = 0; i < kItems; ++i) {
        double x = 40 + (i % 10) * 150;
        double y = 40 + (i / 10) * 220;
        out.push_back({ { x, y, 130, 180 }, double((i * 37) % 60 - 30) });
    }
    return out;
}

struct Page {
    Window window { { kWidth, kHeight } };

    Page()
    {
        View& canvas = *window.contentView();
        canvas.layer()->setBackgroundColor(Color::rgb(0.89, 0.89, 0.89, 0.9));
        for (const Item& item : items()) {
            auto decoration = std::make_shared<Layer>();
            decoration->setBounds({ 0, 0, item.frame.width() + 8, item.frame.height() + 8 });
            decoration->setPosition(item.frame.center());
            decoration->setAffineTransform(AffineTransform::rotationDegrees(item.rotation));
            decoration->setBackgroundColor(Color::white());
            decoration->setBorderColor(Color::white());
            decoration->setBorderWidth(4);
            decoration->setShadowOpacity(0.5);
            decoration->setShadowOffset({ 2, -2 });
            canvas.layer()->addSublayer(decoration);

            auto view = std::make_shared<View>(item.frame);
            view->layer()->setBackgroundColor(Color::rgb(0.3, 0.5, 0.7));
            auto outline = std::make_shared<Layer>();
            outline->setFrame({ { 0, 0 }, item.frame.size });
            outline->setBorderColor(Color::rgb(1, 1, 0));
            outline->setBorderWidth(2);
            view->layer()->addSublayer(outline);
            canvas.addSubview(view);
            view->setFrameCenterRotation(item.rotation);
        }
        auto text = std::make_shared<TextLayer>();
        text->setFrame({ 200, 1100, 1200, 80 });
        text->setString("Summer at the lake, with everyone who came");
        text->setFont(Font("Helvetica-Bold", 48));
        text->setFontSize(48);
        text->setForegroundColor(Color::rgb(0.1, 0.2, 0.3));
        text->setShadowOpacity(0.6);
        text->setShadowOffset({ 2, -2 });
        text->setWrapped(true);
        text->setTruncationMode(TextLayer::Truncation::End);
        canvas.layer()->addSublayer(text);
    }
};

void BM_ViewTreePage(benchmark::State& state)
{
    Page page;
    for (auto _ : state) {
        BitmapContext context(kWidth, kHeight);
        ViewRenderer::drawWindow(page.window, context);
        benchmark::DoNotOptimize(context.pixelAt(800, 600));
    }
}
BENCHMARK(BM_ViewTreePage)->Unit(benchmark::kMillisecond);

void BM_PeerStraightDrawing(benchmark::State& state)
{
    std::vector<Item> all = items();
    for (auto _ : state) {
        BitmapContext context(kWidth, kHeight);
        context.setFillColor(Color::rgb(0.89, 0.89, 0.89, 0.9));
        context.fillRoundedRect({ 0, 0, kWidth, kHeight }, 2, 2);
        for (const Item& item : all) {
            context.saveGState();
            context.translateCTM(item.frame.midX(), item.frame.midY());
            context.rotateCTM(degreesToRadians(item.rotation));
            Rect decoration { -item.frame.width() / 2 - 4, -item.frame.height() / 2 - 4, item.frame.width() + 8, item.frame.height() + 8 };
            context.saveGState();
            context.setShadow({ 2, -2 }, 6, Color::black().withAlpha(0.5));
            context.setFillColor(Color::white());
            context.fillRect(decoration);
            context.restoreGState();
            Rect body { -item.frame.width() / 2, -item.frame.height() / 2, item.frame.width(), item.frame.height() };
            context.setFillColor(Color::rgb(0.3, 0.5, 0.7));
            context.fillRect(body);
            context.setStrokeColor(Color::rgb(1, 1, 0));
            context.setLineWidth(2);
            context.strokeRect(body.inset(1, 1));
            context.restoreGState();
        }
        benchmark::DoNotOptimize(context.pixelAt(800, 600));
    }
}
BENCHMARK(BM_PeerStraightDrawing)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    // Text needs the GUI application's fonts.
    return bench::runGuiBenchmarks(argc, argv);
}
