// Drawing a page of 20 camera photos (1600 × 1200, the photos of
// bench/common/CameraPhotos.h) at scale 1 and 4 and writing it as a JPEG,
// from the photos' file names to the written file, beside PhotoCollage's
// library (Debian's photocollage, driven by bench/peers/photocollage_export.py)
// and ImageMagick's montage making a page of the same photos at the same
// size. Each side runs as a process of its own, turn about: the first draw
// is the first in a fresh process, the repeated draw the same page drawn
// again in it (PhotoCollage's driver exports twice too), and the peak
// memory is each process's whole peak.
//
// Then, drawing a collage page through the view tree: 50 turned items, each with
// its decoration layer (border and soft shadow) under it and a selection
// overlay, plus a shadowed text item, at 1600 × 1200. The peer draws the
// same rectangles straight into the context with the context's own shadow,
// no views or layers: the difference is what the tree and its per-layer
// groups cost.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "common/CameraPhotos.h"
#include "common/GuiBenchMain.h"
#include "common/PeakMemory.h"
#include "common/PhotoPage.h"
#include "common/ProcessOutput.h"
#include "output/ImageFileWriter.h"
#include "output/PageRenderer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/Layer.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/Window.h"

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

constexpr int kPhotos = 20;
constexpr int kFreeStyle = 4;
const char* const kDrawFlag = "--draw-page-twice";

struct PhotoSetup {
    std::vector<std::string> photos;
    fs::path out;
    std::string error;
};

const PhotoSetup& photoSetup()
{
    static const PhotoSetup setup = [] {
        PhotoSetup s;
        auto all = bench::cameraPhotos(MONTRELLE_SOURCE_DIR, MONTRELLE_BINARY_DIR, s.error);
        if (s.error.empty() && all.size() < size_t(kPhotos))
            s.error = "fewer than 20 camera photos";
        if (!s.error.empty())
            return s;
        s.photos.assign(all.begin(), all.begin() + kPhotos);
        s.out = fs::path(MONTRELLE_BINARY_DIR) / "bench-render";
        fs::create_directories(s.out);
        return s;
    }();
    return setup;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The child's work: the page made from the photos' names, drawn at `scale`
// and written, twice; prints both times and the peak memory after the
// first.
int drawPageTwice(double scale, const std::string& out)
{
    const PhotoSetup& s = photoSetup();
    if (!s.error.empty()) {
        std::fprintf(stderr, "%s\n", s.error.c_str());
        return 1;
    }
    double times[2];
    double peak = 0;
    std::unique_ptr<bench::PhotoPage> page;
    for (double& time : times) {
        auto start = std::chrono::steady_clock::now();
        if (!page) {
            page = std::make_unique<bench::PhotoPage>(s.photos, kPhotos);
            page->canvas->setLayoutValue(kFreeStyle);
        }
        auto image = creatDestImage(page->canvas->pageState(), { bench::PhotoPage::kWidth * scale, bench::PhotoPage::kHeight * scale });
        if (image.isError() || saveImage3(*image, out, { 0, 0.9f }).isError())
            return 1;
        time = secondsSince(start);
        if (peak == 0)
            peak = bench::peakMemoryMiB();
    }
    std::printf("%.6f %.6f %.1f\n", times[0], times[1], peak);
    return 0;
}

struct Turn {
    double first = 0;
    double repeated = 0;
    double peakMiB = 0;
};

std::optional<Turn> oursInAFreshProcess(double scale, const std::string& out)
{
    auto run = bench::runProcess({ fs::read_symlink("/proc/self/exe").string(), kDrawFlag, std::to_string(scale), out });
    Turn turn;
    if (!run || !(std::istringstream(run->output) >> turn.first >> turn.repeated))
        return std::nullopt;
    turn.peakMiB = run->peakMiB;
    return turn;
}

// One turn of each side per repetition, the peer first.
void photoPage(benchmark::State& state, double scale, bool montage)
{
    const PhotoSetup& s = photoSetup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    int width = int(bench::PhotoPage::kWidth * scale), height = int(bench::PhotoPage::kHeight * scale);
    std::string theirs = (s.out / (montage ? "montage.jpg" : "photocollage.jpg")).string();
    std::string ours = (s.out / "montrelle.jpg").string();
    for (auto _ : state) {
        Turn peer;
        if (montage) {
            // Each photo fitted into its fifth-by-quarter cell with the same
            // margins as ours, read at reduced size where JPEG allows (as
            // ours is).
            int cellWidth = width / 5 - int(24 * scale), cellHeight = height / 4 - int(24 * scale);
            std::string cell = std::to_string(cellWidth) + "x" + std::to_string(cellHeight);
            std::vector<std::string> command { "montage", "-define", "jpeg:size=" + cell };
            command.insert(command.end(), s.photos.begin(), s.photos.end());
            for (std::string arg : { "-auto-orient", "-tile", "5x4", "-geometry" })
                command.push_back(arg);
            command.push_back(cell + "+" + std::to_string(int(12 * scale)) + "+" + std::to_string(int(12 * scale)));
            command.insert(command.end(), { "-quality", "90", theirs });
            auto start = std::chrono::steady_clock::now();
            auto run = bench::runProcess(command);
            if (!run) {
                state.SkipWithError("ImageMagick's montage did not run");
                return;
            }
            peer = { secondsSince(start), 0, run->peakMiB };
        } else {
            std::vector<std::string> command { (fs::path(MONTRELLE_SOURCE_DIR) / "bench" / "peers" / "photocollage_export.py").string(),
                "--twice", std::to_string(width), std::to_string(height), theirs };
            command.insert(command.end(), s.photos.begin(), s.photos.end());
            auto run = bench::runProcess(command);
            double w = 0, h = 0;
            if (!run || !(std::istringstream(run->output) >> peer.first >> w >> h >> peer.repeated)) {
                state.SkipWithError("PhotoCollage did not run (apt-get install photocollage)");
                return;
            }
            peer.peakMiB = run->peakMiB;
        }
        auto turn = oursInAFreshProcess(scale, ours);
        if (!turn) {
            state.SkipWithError("our page did not draw");
            return;
        }
        state.SetIterationTime(turn->first);
        state.counters["peer_s"] = peer.first;
        state.counters["ours_MiB"] = turn->peakMiB;
        state.counters["peer_MiB"] = peer.peakMiB;
        if (!montage) {
            state.counters["ours_repeated_s"] = turn->repeated;
            state.counters["peer_repeated_s"] = peer.repeated;
        }
    }
    state.SetLabel(montage ? "ImageMagick montage" : "PhotoCollage");
}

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
    if (argc == 4 && std::strcmp(argv[1], kDrawFlag) == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QApplication app(argc, argv);
        return drawPageTwice(std::stod(argv[2]), argv[3]);
    }
    for (double scale : { 1.0, 4.0 }) {
        for (bool montage : { false, true }) {
            std::string name = "render/20 camera photos drawn and written, scale " + std::to_string(int(scale)) + ", beside "
                + (montage ? "montage" : "PhotoCollage");
            benchmark::RegisterBenchmark(name.c_str(), photoPage, scale, montage)
                ->Iterations(1)
                ->Repetitions(5)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    // Text needs the GUI application's fonts.
    return bench::runGuiBenchmarks(argc, argv);
}
