// Thumbnails of a folder of 200 camera photos appearing in the strip, on
// every core, against libjpeg-turbo's djpeg at 1/8 scale on the same files.
//
// The photos are the camera set of bench/common/CameraPhotos.h (4000 × 3000
// JPEGs, every fourth with an embedded EXIF thumbnail as cameras write);
// the folder the strip shows links 200 times to its JPEGs in turn, so that
// djpeg can read every one.
//
// Each iteration does both sides, one after the other, so they see the
// same machine: a fresh strip shows the folder and the event loop runs until
// the last thumbnail is in; then djpeg scales each photo in turn. Cost is
// CPU time per photo: ours is the whole process's (every thread, the event
// loop included), djpeg's is the child's, less that of a run on an 8 × 8
// JPEG (start-up and loading). Our wall time per photo is reported beside
// it, to show the cores at work. The longest
// stretch the main thread was busy is measured by a 1 ms timer:
// the largest gap between its firings while the thumbnails arrive, in wall
// time and in the main thread's own CPU time.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/CameraPhotos.h"
#include "common/GuiBenchMain.h"
#include "common/ProcessCpu.h"
#include "platform/core/MainThread.h"
#include "platform/core/Thread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "window/ImageBrowserController.h"

extern char** environ;

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

constexpr int kPhotoCount = 200;

struct Photos {
    std::string folder; // the strip's folder of links
    std::vector<std::string> files;
    std::string tiny;
    std::string error;
};

const Photos& photos()
{
    static const Photos set = [] {
        Photos p;
        std::vector<std::string> jpegs = bench::cameraPhotos(MONTRELLE_SOURCE_DIR, MONTRELLE_BINARY_DIR, p.error);
        if (jpegs.empty())
            return p;
        fs::path made = fs::path(jpegs.front()).parent_path();
        fs::path folder = fs::path(MONTRELLE_BINARY_DIR) / "bench-strip-folder";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (int i = 0; i < kPhotoCount; ++i) {
            fs::path link = folder / ("photo-" + std::to_string(1000 + i) + ".jpg");
            fs::create_symlink(jpegs[size_t(i) % jpegs.size()], link);
            p.files.push_back(link.string());
        }
        p.folder = folder.string();
        BitmapContext tiny(8, 8);
        tiny.fillRect({ 0, 0, 8, 8 });
        p.tiny = (made / "tiny.jpg").string();
        if (ImageFile::writeJPEG(tiny.bitmap(), p.tiny, 0.9).isError())
            p.error = "cannot write the tiny JPEG";
        return p;
    }();
    return set;
}

using bench::processCpuSeconds;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The child's CPU seconds; negative when djpeg did not run.
double djpegCpu(const std::string& file)
{
    const char* argv[] = { "djpeg", "-scale", "1/8", "-outfile", "/dev/null", file.c_str(), nullptr };
    pid_t pid = 0;
    if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_StripThumbnailsVsDjpeg(benchmark::State& state)
{
    const Photos& set = photos();
    if (!set.error.empty()) {
        state.SkipWithError(set.error.c_str());
        return;
    }
    std::vector<double> oursCpu, oursWall, djpegCpus, blocks, busyBlocks;
    for (auto _ : state) {
        // Ours: a fresh strip, so that nothing is cached.
        {
            ImageBrowserController strip;
            strip.widget()->resize(300, 900);
            strip.widget()->show();
            QApplication::processEvents();
            double longest = 0;
            double longestBusy = 0;
            double busy0 = threadCpuSeconds();
            QElapsedTimer sinceTick;
            QTimer tick;
            // Every millisecond: a zero interval would keep the main thread
            // spinning and charge its core to our side.
            tick.setInterval(1);
            tick.setTimerType(Qt::PreciseTimer);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                double gap = double(sinceTick.nsecsElapsed()) * 1e-6;
                double busy = (threadCpuSeconds() - busy0) * 1000;
                longest = std::max(longest, gap);
                longestBusy = std::max(longestBusy, busy);
                busy0 = threadCpuSeconds();
                sinceTick.restart();
            });
            double cpu0 = processCpuSeconds();
            auto wall0 = std::chrono::steady_clock::now();
            sinceTick.start();
            busy0 = threadCpuSeconds();
            tick.start();
            strip.addoutlineImagesWithPaths(set.folder);
            while (strip.pendingThumbnails() > 0)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QApplication::processEvents();
            tick.stop();
            oursWall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count() / kPhotoCount);
            oursCpu.push_back((processCpuSeconds() - cpu0) / kPhotoCount);
            blocks.push_back(longest);
            busyBlocks.push_back(longestBusy);
            if (strip.thumbnailCount() != size_t(kPhotoCount)) {
                state.SkipWithError("not every thumbnail was made");
                return;
            }
        }
        // djpeg on the same files, one at a time.
        double cpu = 0;
        for (const auto& file : set.files) {
            double startup = djpegCpu(set.tiny);
            double whole = djpegCpu(file);
            if (startup < 0 || whole < 0) {
                state.SkipWithError("djpeg (libjpeg-turbo-progs) did not run");
                return;
            }
            cpu += std::max(whole - startup, 0.0);
        }
        djpegCpus.push_back(cpu / kPhotoCount);
        state.counters["ours_cpu_s"] = oursCpu.back() * kPhotoCount;
        state.counters["peer_cpu_s"] = cpu;
    }
    state.SetLabel("djpeg -scale 1/8 one photo after another, start-up taken off");
    state.counters["threads"] = double(Thread::usableCores());
    state.counters["strip_cpu_ms_per_photo"] = median(oursCpu) * 1000;
    state.counters["djpeg_cpu_ms_per_photo"] = median(djpegCpus) * 1000;
    state.counters["cpu_vs_djpeg"] = median(oursCpu) / median(djpegCpus);
    state.counters["strip_wall_ms_per_photo"] = median(oursWall) * 1000;
    // Wall gaps include time the system gave the main thread's core to
    // another process; busy time is what our own code kept it from its events.
    state.counters["main_gap_longest_ms"] = *std::max_element(blocks.begin(), blocks.end());
    state.counters["main_busy_longest_ms"] = *std::max_element(busyBlocks.begin(), busyBlocks.end());
}
// One turn of each side per repetition; the table pairs their CPU time
// (bench/README.md).
BENCHMARK(BM_StripThumbnailsVsDjpeg)->Name("strip/200 camera photos to thumbnails")->Iterations(1)->Repetitions(5)->Unit(benchmark::kSecond);

}

int main(int argc, char** argv)
{
    return bench::runGuiBenchmarks(argc, argv, bench::MainThreadTasks::OnTheEventLoop);
}
