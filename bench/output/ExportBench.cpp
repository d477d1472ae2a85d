// Exporting a 1600 × 1200 page of 20 camera photos at scale 4 (6400 × 4800)
// to a JPEG file, beside PhotoCollage (Debian's photocollage, its library
// driven by bench/peers/photocollage_export.py under the system Python) making a poster of the same
// photos at the same size, and beside djpeg decoding the 20 photos at 1/4,
// one after another.
//
// Each iteration runs the three in turn, so that they see the same cache
// and clock conditions; the iteration time is ours, and the counters give
// the median of each side over the run and our peak memory. PhotoCollage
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

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a program to its end; its standard output, or nothing when it
// failed.
std::optional<std::string> run(const std::vector<std::string>& command)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const auto& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while (spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, size_t(n));
    close(pipeFds[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The page as the editor makes it: 20 items in a 5 × 4 grid, each photo
// fitted into its cell and shown from its file, with the default border
// and shadow.
struct Page {
    std::shared_ptr<AssetCollectionView> canvas = std::make_shared<AssetCollectionView>(Rect { 0, 0, kPageWidth, kPageHeight });

    explicit Page(const std::vector<std::string>& photos)
    {
        canvas->awakeFromNib();
        canvas->appearance().isBackGroundImage = false;
        for (int i = 0; i < kPhotos; ++i) {
            const std::string& path = photos[size_t(i) % photos.size()];
            auto picture = Image::fromFile(path);
            if (!picture)
                std::abort();
            Size size = picture->size();
            double cellWidth = kPageWidth / 5, cellHeight = kPageHeight / 4;
            double fit = std::min((cellWidth - 24) / size.width, (cellHeight - 24) / size.height);
            Size drawn { size.width * fit, size.height * fit };
            Rect frame { (i % 5) * cellWidth + (cellWidth - drawn.width) / 2,
                (i / 5) * cellHeight + (cellHeight - drawn.height) / 2, drawn.width, drawn.height };
            canvas->shadowview();
            auto node = std::make_unique<AssetCollectionViewNode>();
            const auto& view = node->rootView();
            view->setFrame(frame);
            view->imageView()->setFrame({ 0, 0, drawn.width, drawn.height });
            view->imageView()->setImagepath(path);
            view->imageView()->setImage(*picture);
            canvas->addSubview(view);
            canvas->nodes().push_back(std::move(node));
        }
        canvas->LayoutShadowView();
    }
};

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
        if (!run({ "djpeg", "-scale", "1/4", "-outfile", "/dev/null", tiny }))
            return std::nullopt;
        double startup = seconds(start);
        start = std::chrono::steady_clock::now();
        if (!run({ "djpeg", "-scale", "1/4", "-outfile", "/dev/null", photo }))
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
    Page page(s.photos);
    std::string ours = (s.out / "montrelle.jpg").string();
    std::string theirs = (s.out / "photocollage.jpg").string();
    std::vector<double> oursTimes, peerTimes, djpegTimes;
    double peak = 0;
    bool peerRuns = true;
    for (auto _ : state) {
        bench::resetPeakMemory();
        auto start = std::chrono::steady_clock::now();
        {
            auto image = creatDestImage(*page.canvas, { kPageWidth * kScale, kPageHeight * kScale }, kFreeStyle);
            if (image.isError() || saveImage3(*image, ours, { 0, 0.9f }).isError()) {
                state.SkipWithError("the export failed");
                return;
            }
        }
        double elapsed = seconds(start);
        peak = std::max(peak, bench::peakMemoryMiB());
        state.SetIterationTime(elapsed);
        oursTimes.push_back(elapsed);

        if (peerRuns) {
            std::vector<std::string> command { s.peer, std::to_string(int(kPageWidth * kScale)),
                std::to_string(int(kPageHeight * kScale)), theirs };
            command.insert(command.end(), s.photos.begin(), s.photos.end());
            auto output = run(command);
            if (output)
                peerTimes.push_back(std::stod(*output));
            else
                peerRuns = false;
        }
        if (auto djpeg = djpegQuarter(s.photos, s.tiny))
            djpegTimes.push_back(*djpeg);
    }
    double oursMedian = median(oursTimes);
    state.counters["ours_median_s"] = oursMedian;
    state.counters["peak_MiB"] = peak;
    if (!peerTimes.empty()) {
        state.counters["photocollage_median_s"] = median(peerTimes);
        state.counters["vs_photocollage"] = oursMedian / median(peerTimes);
    } else {
        std::fprintf(stderr, "PhotoCollage did not run (apt-get install photocollage)\n");
    }
    if (!djpegTimes.empty()) {
        state.counters["djpeg_quarter_median_s"] = median(djpegTimes);
        state.counters["vs_djpeg"] = oursMedian / median(djpegTimes);
    }
}
BENCHMARK(BM_ExportPageAtScale4)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    return bench::runGuiBenchmarks(argc, argv);
}
