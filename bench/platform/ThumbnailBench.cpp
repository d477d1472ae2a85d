// Thumbnails of camera photos, as the photo strip makes them: one photo on
// one thread against libjpeg-turbo's own djpeg at 1/8 scale on the same
// files, and the whole set on four threads against vipsthumbnail on four.
//
// The photos are the camera set of bench/common/CameraPhotos.h (4000 × 3000
// JPEGs, some with an embedded EXIF thumbnail, some tagged orientation 6),
// in build/bench-photos, checked whole each run.
//
// Timing djpeg fairly: it is a program, so each run pays for fork, exec and
// dynamic loading that our in-process call doesn't. Every djpeg iteration
// runs it twice, on a tiny 8 × 8 JPEG and on the photo, with the same flags,
// and counts only the difference: what remains is its decoding, scaling and
// writing (PPM to /dev/null, next to nothing). The repetitions of both
// sides take turns (bench/README.md), so that both see the same cache and
// clock conditions.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/CameraPhotos.h"
#include "common/ProcessOutput.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ExifInfo.h"
#include "platform/graphics/ImageFile.h"
#include "platform/graphics/JpegFile.h"

extern char** environ;

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

constexpr int kThumbnailSide = 160;

struct Photos {
    std::vector<std::string> withThumbnail;
    std::vector<std::string> withoutThumbnail;
    std::string tiny;
    std::string error;
};

const Photos& photos()
{
    static const Photos set = [] {
        Photos p;
        bench::CameraPhotoSet camera = bench::cameraPhotoSet(MONTRELLE_SOURCE_DIR, MONTRELLE_BINARY_DIR, "bench-photos", 24);
        if (!camera.error.empty()) {
            p.error = camera.error;
            return p;
        }
        fs::path dir = fs::path(camera.files.front()).parent_path();
        // The set is checked whole: every fourth JPEG carries a thumbnail.
        for (size_t i = 0; i < camera.files.size(); ++i) {
            if (fs::path(camera.files[i]).extension() == ".jpg")
                ((i + 1) % 4 == 0 ? p.withThumbnail : p.withoutThumbnail).push_back(camera.files[i]);
        }
        BitmapContext tiny(8, 8);
        tiny.fillRect({ 0, 0, 8, 8 });
        p.tiny = (dir / "tiny.jpg").string();
        if (ImageFile::writeJPEG(tiny.bitmap(), p.tiny, 0.9).isError())
            p.error = "cannot write the tiny JPEG";
        if (p.withThumbnail.empty() || p.withoutThumbnail.empty())
            p.error = "the photo folder lacks JPEGs with and without embedded thumbnails";
        return p;
    }();
    return set;
}

bool ready(benchmark::State& state)
{
    if (!photos().error.empty()) {
        state.SkipWithError(photos().error.c_str());
        return false;
    }
    return true;
}

double runDjpeg(const std::string& file)
{
    const char* argv[] = { "djpeg", "-scale", "1/8", "-outfile", "/dev/null", file.c_str(), nullptr };
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DjpegScaleEighth(benchmark::State& state)
{
    if (!ready(state))
        return;
    const auto& files = photos().withoutThumbnail;
    size_t i = 0;
    for (auto _ : state) {
        double startup = runDjpeg(photos().tiny);
        double whole = runDjpeg(files[i++ % files.size()]);
        if (startup < 0 || whole < 0) {
            state.SkipWithError("djpeg (libjpeg-turbo-progs) did not run");
            return;
        }
        state.SetIterationTime(std::max(whole - startup, 0.0));
    }
    state.SetLabel("djpeg -scale 1/8, start-up taken off");
}
BENCHMARK(BM_DjpegScaleEighth)->Name("thumbnail/one photo by a scaled decode, one thread/peer")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

template <bool embedded>
void BM_Thumbnail(benchmark::State& state)
{
    if (!ready(state))
        return;
    const auto& files = embedded ? photos().withThumbnail : photos().withoutThumbnail;
    size_t i = 0;
    for (auto _ : state) {
        auto thumbnail = ImageFile::loadThumbnail(files[i++ % files.size()], kThumbnailSide);
        if (thumbnail.isError()) {
            state.SkipWithError(thumbnail.error().fullDescription().c_str());
            return;
        }
        benchmark::DoNotOptimize(thumbnail->bits());
    }
}
BENCHMARK(BM_Thumbnail<true>)->Name("thumbnail/one photo from its embedded EXIF thumbnail")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail<false>)->Name("thumbnail/one photo by a scaled decode, one thread/ours")->UseRealTime()->Unit(benchmark::kMillisecond);

// Twenty photos without an embedded thumbnail, each made into a thumbnail
// once a turn, one thread, against djpeg -scale 1/8 on the same twenty (its
// start-up taken off each run), the two taking turns within each
// repetition, djpeg first. The set of 28 (bench-photos-28) holds exactly
// 20 such JPEGs.
void BM_TwentyWithoutEmbedded(benchmark::State& state)
{
    static const std::pair<std::vector<std::string>, std::string> twenty = [] {
        bench::CameraPhotoSet camera = bench::cameraPhotoSet(MONTRELLE_SOURCE_DIR, MONTRELLE_BINARY_DIR, "bench-photos-28", 28);
        std::vector<std::string> files;
        for (size_t i = 0; i < camera.files.size(); ++i) {
            if (fs::path(camera.files[i]).extension() == ".jpg" && (i + 1) % 4 != 0)
                files.push_back(camera.files[i]);
        }
        std::string error = camera.error;
        if (error.empty() && files.size() != 20)
            error = "the set of 28 does not hold 20 JPEGs without a thumbnail";
        for (const auto& file : files) {
            JpegFile::Options headerOnly;
            headerOnly.headerOnly = true;
            auto header = JpegFile::decodeFile(file, headerOnly);
            if (error.empty() && (header.isError() || !ExifInfo::parse(header->header.exif).thumbnail.empty()))
                error = file + " does not read, or has an embedded thumbnail";
        }
        return std::make_pair(files, error);
    }();
    if (!ready(state))
        return;
    if (!twenty.second.empty()) {
        state.SkipWithError(twenty.second.c_str());
        return;
    }
    for (auto _ : state) {
        double peer = 0;
        for (const auto& file : twenty.first) {
            double startup = runDjpeg(photos().tiny);
            double whole = runDjpeg(file);
            if (startup < 0 || whole < 0) {
                state.SkipWithError("djpeg (libjpeg-turbo-progs) did not run");
                return;
            }
            peer += std::max(whole - startup, 0.0);
        }
        auto start = std::chrono::steady_clock::now();
        for (const auto& file : twenty.first) {
            auto thumbnail = ImageFile::loadThumbnail(file, kThumbnailSide);
            if (thumbnail.isError()) {
                state.SkipWithError(thumbnail.error().fullDescription().c_str());
                return;
            }
            benchmark::DoNotOptimize(thumbnail->bits());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["peer_s"] = peer;
    }
    state.SetLabel("djpeg -scale 1/8, start-up taken off (goal: 0.9)");
}
BENCHMARK(BM_TwentyWithoutEmbedded)->Name("thumbnail/20 photos without an embedded thumbnail, one thread")->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kThreads = 4;

// Every JPEG of the set, on four threads; the peer is vipsthumbnail with
// four threads of its own (VIPS_CONCURRENCY) making the same thumbnails,
// written as small JPEGs. The two take turns, vipsthumbnail first.
void BM_AllOnFourThreads(benchmark::State& state)
{
    if (!ready(state))
        return;
    std::vector<std::string> files = photos().withThumbnail;
    files.insert(files.end(), photos().withoutThumbnail.begin(), photos().withoutThumbnail.end());
    fs::path out = fs::path(MONTRELLE_BINARY_DIR) / "bench-vips-thumbnails";
    fs::create_directories(out);
    std::vector<std::string> command { "vipsthumbnail", "--size", std::to_string(kThumbnailSide), "-o", (out / "%s.jpg").string() };
    command.insert(command.end(), files.begin(), files.end());
    setenv("VIPS_CONCURRENCY", std::to_string(kThreads).c_str(), 1);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!bench::processOutput(command)) {
            state.SkipWithError("vipsthumbnail (libvips-tools) did not run");
            return;
        }
        double peer = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        std::atomic<size_t> next { 0 };
        std::atomic<bool> failed { false };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (size_t i; (i = next++) < files.size();) {
                    if (ImageFile::loadThumbnail(files[i], kThumbnailSide).isError())
                        failed = true;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (failed) {
            state.SkipWithError("a thumbnail could not be made");
            return;
        }
        state.counters["peer_s"] = peer;
    }
    state.SetLabel("vipsthumbnail, VIPS_CONCURRENCY=4");
}
BENCHMARK(BM_AllOnFourThreads)->Name("thumbnail/every JPEG of the set, 4 threads")->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SizeFromHeader(benchmark::State& state)
{
    if (!ready(state))
        return;
    const auto& files = photos().withoutThumbnail;
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageFile::readInfo(files[i++ % files.size()]).isError());
}
BENCHMARK(BM_SizeFromHeader)->Unit(benchmark::kMicrosecond);

void BM_FullDecodeForReference(benchmark::State& state)
{
    if (!ready(state))
        return;
    const auto& files = photos().withoutThumbnail;
    size_t i = 0;
    for (auto _ : state) {
        auto whole = ImageFile::load(files[i++ % files.size()]);
        if (whole.isError()) {
            state.SkipWithError(whole.error().fullDescription().c_str());
            return;
        }
        benchmark::DoNotOptimize(whole->bits());
    }
}
BENCHMARK(BM_FullDecodeForReference)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
