// Thumbnails of camera photos, as the photo strip makes them, against
// libjpeg-turbo's own djpeg at 1/8 scale on the same files.
//
// The photos come from the shared make-photos script (4000 × 3000 JPEGs,
// some with an embedded EXIF thumbnail, some tagged orientation 6), made
// once into build/bench-photos. MONTRELLE_MAKE_PHOTOS names the script
// (default ../shared/bench/make-photos beside the source folder).
//
// Timing djpeg fairly: it is a program, so each run pays for fork, exec and
// dynamic loading that our in-process call doesn't. Every djpeg iteration
// runs it twice, on a tiny 8 × 8 JPEG and on the photo, with the same flags,
// and counts only the difference: what remains is its decoding, scaling and
// writing (PPM to /dev/null, next to nothing). Runs alternate so that both
// see the same cache and clock conditions.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <benchmark/benchmark.h>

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

std::string makePhotosScript()
{
    if (const char* env = std::getenv("MONTRELLE_MAKE_PHOTOS"); env && *env)
        return env;
    return (fs::path(MONTRELLE_SOURCE_DIR) / ".." / "shared" / "bench" / "make-photos").lexically_normal().string();
}

const Photos& photos()
{
    static const Photos set = [] {
        Photos p;
        fs::path dir = fs::path(MONTRELLE_BINARY_DIR) / "bench-photos";
        std::string script = makePhotosScript();
        bool have = fs::exists(dir) && fs::exists(dir / "photo-024.tif");
        if (!have) {
            std::string command = "'" + script + "' '" + dir.string() + "'";
            std::fprintf(stderr, "Making the benchmark photos: %s\n", command.c_str());
            if (std::system(command.c_str()) != 0) {
                p.error = "make-photos failed; set MONTRELLE_MAKE_PHOTOS to the script";
                return p;
            }
        }
        JpegFile::Options headerOnly;
        headerOnly.headerOnly = true;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() != ".jpg")
                continue;
            auto header = JpegFile::decodeFile(entry.path().string(), headerOnly);
            if (header.isError())
                continue;
            bool embedded = !ExifInfo::parse(header->header.exif).thumbnail.empty();
            (embedded ? p.withThumbnail : p.withoutThumbnail).push_back(entry.path().string());
        }
        std::sort(p.withThumbnail.begin(), p.withThumbnail.end());
        std::sort(p.withoutThumbnail.begin(), p.withoutThumbnail.end());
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

double g_djpegSeconds = 0; // per photo, start-up subtracted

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
    double total = 0;
    for (auto _ : state) {
        double startup = runDjpeg(photos().tiny);
        double whole = runDjpeg(files[i++ % files.size()]);
        if (startup < 0 || whole < 0) {
            state.SkipWithError("djpeg (libjpeg-turbo-progs) did not run");
            return;
        }
        state.SetIterationTime(std::max(whole - startup, 0.0));
        total += whole - startup;
    }
    g_djpegSeconds = total / double(state.iterations());
}
BENCHMARK(BM_DjpegScaleEighth)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

template <bool embedded>
void BM_Thumbnail(benchmark::State& state)
{
    if (!ready(state))
        return;
    const auto& files = embedded ? photos().withThumbnail : photos().withoutThumbnail;
    size_t i = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto thumbnail = ImageFile::loadThumbnail(files[i++ % files.size()], kThumbnailSide);
        if (thumbnail.isError()) {
            state.SkipWithError(thumbnail.error().fullDescription().c_str());
            return;
        }
        benchmark::DoNotOptimize(thumbnail->bits());
    }
    double perPhoto = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
        / double(state.iterations());
    if (!embedded && g_djpegSeconds > 0)
        state.counters["vs_djpeg"] = perPhoto / g_djpegSeconds;
    state.counters["ms_per_photo"] = perPhoto * 1000;
}
BENCHMARK(BM_Thumbnail<true>)->Name("BM_ThumbnailFromEmbeddedExif")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail<false>)->Name("BM_ThumbnailFromScaledDecode")->Unit(benchmark::kMillisecond);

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
