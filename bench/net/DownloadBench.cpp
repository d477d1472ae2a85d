// Downloads 1 GiB from nginx on loopback through the read stream and with
// curl, in the same run, and prints the read stream's share of curl's
// throughput.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "common/NginxServer.h"
#include "platform/net/HttpReadStream.h"
#include "platform/core/RunLoop.h"

using namespace montrelle;

namespace {

// One GiB: both the size of the file nginx serves and the byte count every download must reach.
constexpr uint64_t kSize = 1ull << 30;

// Set by main before any benchmark runs; url() dereferences it, so no benchmark may run before
// that.
bench::NginxServer* g_nginx = nullptr;
// Best bytes per second over every iteration, across both buffer sizes, kept for the summary main
// prints.
double g_streamBest = 0;
double g_curlBest = 0;

std::string url()
{
    return g_nginx->url("big");
}

void BM_ReadStreamDownload(benchmark::State& state)
{
    auto loop = RunLoop::create();
    // state.range(0) is the buffer size given by Arg, 256 KiB or 64 KiB; each read takes at most
    // that much.
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto stream = HttpReadStream::create(HttpRequestMessage("GET", Url::parse(url()).value()));
        uint64_t received = 0;
        bool done = false;
        HttpReadStream* raw = stream.get();
        stream->setClient([&](HttpReadStream::Event event) {
            // A positive count adds to the total and a negative one ends the download; zero leaves
            // it waiting for the next event. Any other event also ends it.
            if (event == HttpReadStream::HasBytesAvailable) {
                ssize_t count = raw->read(buffer.data(), buffer.size());
                if (count > 0)
                    received += static_cast<uint64_t>(count);
                else if (count < 0)
                    done = true;
            } else {
                done = true;
            }
        });
        // Events are delivered on this loop, so the wait below must keep driving runOnce until the
        // client sets done.
        stream->schedule(*loop);
        stream->open();
        while (!done)
            loop->runOnce(std::chrono::seconds(1));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (received != kSize)
            state.SkipWithError("short download");
        // For example, 1 GiB in 2 s gives 536870912 bytes a second, shown as 512 MiB/s in the
        // summary.
        g_streamBest = std::max(g_streamBest, kSize / seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_CurlDownload(benchmark::State& state)
{
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The time includes starting curl's process; its body goes to /dev/null.
        pid_t pid = bench::spawn({ "curl", "-s", "-o", "/dev/null", url() });
        int status = 0;
        waitpid(pid, &status, 0);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("curl failed");
        g_curlBest = std::max(g_curlBest, kSize / seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

}

// Wall time, since curl's work runs in a child process, outside this process's processor time.
BENCHMARK(BM_CurlDownload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStreamDownload)->Arg(256 * 1024)->Arg(64 * 1024)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::NginxServer nginx;
    if (!nginx.start()) {
        std::fprintf(stderr, "nginx could not be started (is nginx-light installed?)\n");
        return 1;
    }
    nginx.addSparseFile("big", kSize);
    g_nginx = &nginx;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A best stays zero when its side never ran, as when filtered out. For example, 400 against
    // 500 MiB/s prints 80%.
    if (g_curlBest > 0 && g_streamBest > 0)
        std::printf("best throughput: read stream %.0f MiB/s, curl %.0f MiB/s: %.0f%% of curl\n", g_streamBest / (1 << 20), g_curlBest / (1 << 20),
            100.0 * g_streamBest / g_curlBest);
    return 0;
}
