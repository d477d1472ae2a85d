// Exporting a 1600 × 1200 page of 20 camera photos at scale 4 (6400 × 4800)
// to a JPEG file, beside PhotoCollage (Debian's photocollage, its library
// driven by bench/peers/photocollage_export.py under the system Python) making a poster of the same
// photos at the same size, and beside djpeg decoding the 20 photos at 1/4,
// one after another.
//
// Each repetition runs the three in turn, so that they see the same cache
// and clock conditions; the iteration time is ours, and the counters give
// the peers' times and our peak memory beside its goal, 300 MB. PhotoCollage
// times itself from reading the photos to the written file, without the
// interpreter's start-up; djpeg's start-up is taken off as in the thumbnail
// benchmark (each photo's run less a run on a tiny JPEG).
//
// Both sides do the same work: open the 20 photos, turn them by their EXIF
// tags, scale them to their places on the page, compose the page and write
// it as JPEG. Ours also draws each photo's border and soft shadow.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "common/GuiBenchMain.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "common/CameraPhotos.h"
#include "common/PeakMemory.h"
#include "common/PhotoPage.h"
#include "common/ProcessOutput.h"
#include "output/ImageFileWriter.h"
#include "output/PageRenderer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFile.h"

extern char** environ;

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

constexpr double kPageWidth = 1600;
constexpr double kPageHeight = 1200;
constexpr double kScale = 4;
constexpr int kPhotos = 20;
constexpr int kFreeStyle = 4;
constexpr double kPeakGoalMB = 300;
constexpr double kMebibyte = 1024 * 1024;
constexpr double kMegabyte = 1000 * 1000;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Setup {
    std::vector<std::string> photos;
    std::string error;
    std::string peer;
    std::string tiny;
    fs::path out;
};

const Setup& setup()
{
    static const Setup s = [] {
        Setup setup;
        auto all = bench::cameraPhotos(MONTRELLE_SOURCE_DIR, MONTRELLE_BINARY_DIR, setup.error);
        if (all.size() < size_t(kPhotos)) {
            if (setup.error.empty())
                setup.error = "fewer than 20 camera photos";
            return setup;
        }
        setup.photos.assign(all.begin(), all.begin() + kPhotos);
        setup.peer = (fs::path(MONTRELLE_SOURCE_DIR) / "bench" / "peers" / "photocollage_export.py").string();
        setup.out = fs::path(MONTRELLE_BINARY_DIR) / "bench-output";
        fs::create_directories(setup.out);
        BitmapContext tiny(8, 8);
        tiny.fillRect({ 0, 0, 8, 8 });
        setup.tiny = (setup.out / "tiny.jpg").string();
        if (ImageFile::writeJPEG(tiny.bitmap(), setup.tiny, 0.9).isError())
            setup.error = "cannot write the tiny JPEG";
        return setup;
    }();
    return s;
}

// djpeg at 1/4 over the 20 photos, each run less its start-up.
std::optional<double> djpegQuarter(const std::vector<std::string>& photos, const std::string& tiny)
{
    double total = 0;
    for (const auto& photo : photos) {
        auto start = std::chrono::steady_clock::now();
        if (!bench::processOutput({ "djpeg", "-scale", "1/4", "-outfile", "/dev/null", tiny }))
            return std::nullopt;
        double startup = seconds(start);
        start = std::chrono::steady_clock::now();
        if (!bench::processOutput({ "djpeg", "-scale", "1/4", "-outfile", "/dev/null", photo }))
            return std::nullopt;
        total += std::max(seconds(start) - startup, 0.0);
    }
    return total;
}

void BM_ExportPageAtScale4(benchmark::State& state)
{
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    bench::PhotoPage page(s.photos, kPhotos);
    page.canvas->setLayoutValue(kFreeStyle);
    std::string ours = (s.out / "montrelle.jpg").string();
    std::string theirs = (s.out / "photocollage.jpg").string();
    for (auto _ : state) {
        bench::resetPeakMemory();
        auto start = std::chrono::steady_clock::now();
        {
            auto image = creatDestImage(*page.canvas, { kPageWidth * kScale, kPageHeight * kScale });
            if (image.isError() || saveImage3(*image, ours, { 0, 0.9f }).isError()) {
                state.SkipWithError("the export failed");
                return;
            }
        }
        double elapsed = seconds(start);
        double peak = bench::peakMemoryMiB();
        state.SetIterationTime(elapsed);

        std::vector<std::string> command { s.peer, std::to_string(int(kPageWidth * kScale)),
            std::to_string(int(kPageHeight * kScale)), theirs };
        command.insert(command.end(), s.photos.begin(), s.photos.end());
        auto output = bench::processOutput(command);
        if (!output) {
            state.SkipWithError("PhotoCollage did not run (apt-get install photocollage)");
            return;
        }
        auto djpeg = djpegQuarter(s.photos, s.tiny);
        if (!djpeg) {
            state.SkipWithError("djpeg (libjpeg-turbo-progs) did not run");
            return;
        }
        state.counters["peer_s"] = std::stod(*output);
        state.counters["ours_djpeg_s"] = elapsed;
        state.counters["peer_djpeg_s"] = *djpeg;
        state.counters["ours_MB"] = peak * kMebibyte / kMegabyte;
        state.counters["peer_MB"] = kPeakGoalMB;
    }
    state.SetLabel("PhotoCollage; djpeg_s: djpeg -scale 1/4 of each photo; MB: goal");
}
// One turn of each side per repetition; the runner's repetitions, shuffled
// among the program's other benchmarks, give the median.
BENCHMARK(BM_ExportPageAtScale4)->Name("export/1600x1200 page of 20 photos at scale 4")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    return bench::runGuiBenchmarks(argc, argv);
}
