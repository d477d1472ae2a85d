// The request engine against curl, in the same run, on nginx on loopback:
// a 1 GiB download of random bytes to a file (throughput and the peak memory it takes) and
// 10,000 small GETs over kept-alive connections (requests per second). The
// two sides take turns within each iteration.
#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/LoopbackCat.h"
#include "common/NginxServer.h"
#include "common/PeakMemory.h"
#include "http/HttpRequest.h"
#include "platform/core/MainThread.h"

using namespace montrelle;

namespace {

constexpr uint64_t kBigSize = 1ull << 30;
constexpr int kSmallRequests = 10000;

bench::NginxServer* g_nginx = nullptr;

// Seconds spent by each side over the whole run: the ratio of the totals,
// with both sides taking turns, holds up on a machine whose load changes.
double g_requestDownloadSeconds = 0;
double g_curlDownloadSeconds = 0;
int g_downloads = 0;
double g_requestBatchSeconds = 0;
double g_curlBatchSeconds = 0;
int g_batches = 0;
double g_peakMiB = 0;

using bench::peakMemoryMiB;
using bench::resetPeakMemory;

template <typename Work>
double timed(Work&& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool runAndWait(const std::shared_ptr<HttpRequest>& request)
{
    request->startAsynchronous();
    MainThread::pumpUntil([&] { return request->isFinished(); }, std::chrono::minutes(5));
    MainThread::pump();
    return request->isFinished() && !request->error();
}

// Each iteration: curl fetches the file, then a request does, then the
// limit (cat over loopback, 256 KiB reads), all to disk.
void BM_DownloadToFileBesideCurl(benchmark::State& state)
{
    auto curlFile = g_nginx->dir + "/out/curl.bin";
    auto requestFile = g_nginx->dir + "/out/request.bin";
    auto catFile = g_nginx->dir + "/out/cat.bin";
    // Written when the download first runs, not when the program is only
    // asked for its list of benchmarks.
    static const bool haveFile = g_nginx->addRandomFile("big", kBigSize);
    if (!haveFile) {
        state.SkipWithError("the 1 GiB file of random bytes could not be written");
        return;
    }
    for (auto _ : state) {
        double curl = timed([&] {
            if (!bench::runCommand({ "curl", "-s", "-o", curlFile, g_nginx->url("big") }))
                state.SkipWithError("curl failed");
        });
        g_curlDownloadSeconds += curl;
        // Untimed: the disk writes back what the last side left pending.
        std::filesystem::remove(curlFile);
        sync();
        resetPeakMemory();
        double baseline = peakMemoryMiB();
        double ours = timed([&] {
            auto request = HttpRequest::requestWithURL(Url::parse(g_nginx->url("big")).value());
            request->setDownloadDestinationPath(requestFile);
            if (!runAndWait(request) || std::filesystem::file_size(requestFile) != kBigSize)
                state.SkipWithError("download failed");
        });
        g_requestDownloadSeconds += ours;
        state.SetIterationTime(ours);
        state.counters["peer_s"] = curl;
        g_peakMiB = std::max(g_peakMiB, peakMemoryMiB() - baseline);
        std::filesystem::remove(requestFile);
        sync();
        state.counters["limit_s"] = timed([&] {
            int fd = open(catFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || bench::catOverLoopback(g_nginx->port, "big", 256 * 1024, fd) < kBigSize)
                state.SkipWithError("the plain socket read fell short");
            if (fd >= 0)
                close(fd);
        });
        std::filesystem::remove(catFile);
        sync();
        ++g_downloads;
    }
    state.counters["request_MiB_per_s"] = g_downloads * double(kBigSize >> 20) / g_requestDownloadSeconds;
    state.counters["curl_MiB_per_s"] = g_downloads * double(kBigSize >> 20) / g_curlDownloadSeconds;
    state.counters["request_peak_rss_growth_MiB"] = g_peakMiB;
    state.SetLabel("curl -o FILE; limit: cat over loopback to a file");
}

// Each iteration: one curl process fetches the small file 10,000 times over
// one connection (curl's best case), then requests do, one after another.
void BM_SmallKeepAliveGetsBesideCurl(benchmark::State& state)
{
    auto config = g_nginx->dir + "/curl-small.conf";
    {
        std::ofstream out(config);
        for (int i = 0; i < kSmallRequests; ++i)
            out << "url = \"" << g_nginx->url("small") << "\"\noutput = \"/dev/null\"\n";
    }
    auto url = Url::parse(g_nginx->url("small")).value();
    for (auto _ : state) {
        double curl = timed([&] {
            if (!bench::runCommand({ "curl", "-s", "-K", config }))
                state.SkipWithError("curl failed");
        });
        g_curlBatchSeconds += curl;
        double ours = timed([&] {
            int failures = 0;
            for (int i = 0; i < kSmallRequests; ++i) {
                auto request = HttpRequest::requestWithURL(url);
                request->startSynchronous();
                failures += request->error() || request->responseStatusCode() != 200;
            }
            if (failures)
                state.SkipWithError("requests failed");
        });
        g_requestBatchSeconds += ours;
        state.SetIterationTime(ours);
        state.counters["peer_s"] = curl;
        ++g_batches;
    }
    state.counters["request_per_s"] = g_batches * kSmallRequests / g_requestBatchSeconds;
    state.counters["curl_per_s"] = g_batches * kSmallRequests / g_curlBatchSeconds;
    state.SetLabel("curl -K, one connection");
}

}

// One turn of each side per repetition (bench/README.md).
BENCHMARK(BM_DownloadToFileBesideCurl)->Name("request/1 GiB downloaded to a file")->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallKeepAliveGetsBesideCurl)->Name("request/10,000 kept-alive GETs")->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    MainThread::markCurrentThreadAsMain();
    benchmark::Initialize(&argc, argv);
    // Kept-alive connections for as many requests as the benchmark makes; the
    // downloads go to a disk, not to a memory file system.
    bench::NginxServer nginx;
    if (!nginx.start("  keepalive_requests 1000000;\n  keepalive_timeout 120s;\n", "/var/tmp")) {
        std::fprintf(stderr, "nginx could not be started (is nginx installed?)\n");
        return 1;
    }
    std::ofstream(nginx.www() + "/small") << "a small answer\n";
    std::filesystem::create_directories(nginx.dir + "/out");
    g_nginx = &nginx;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_downloads > 0)
        std::printf("1 GiB to a file, %d turns each: requests %.0f MiB/s, curl %.0f MiB/s: %.0f%% of curl; peak memory growth %.1f MiB\n",
            g_downloads, g_downloads * 1024.0 / g_requestDownloadSeconds, g_downloads * 1024.0 / g_curlDownloadSeconds,
            100.0 * g_curlDownloadSeconds / g_requestDownloadSeconds, g_peakMiB);
    if (g_batches > 0)
        std::printf("%d kept-alive GETs, %d turns each: requests %.0f/s, curl %.0f/s: %.0f%% of curl\n", kSmallRequests, g_batches,
            g_batches * kSmallRequests / g_requestBatchSeconds, g_batches * kSmallRequests / g_curlBatchSeconds,
            100.0 * g_curlBatchSeconds / g_requestBatchSeconds);
    return 0;
}
