// Downloads 1 GiB of random bytes from nginx on loopback with the request
// client the application uses (HttpRequest on the shared queue and the
// network thread, its delivery to the main thread included) and with curl,
// taking turns: each repetition runs curl, then a request, on the same file
// and to the same place (discarded, or written to a file on disk). Each
// repetition gives one pair: ours is the benchmark's time, the peer's is
// the counter "peer_s" (see bench/README.md); the program ends with the
// median and the spread of each side and of the ratio.
//
// Discarded, the request hands each piece it reads to a data block on the
// main thread, which drops it; to a file, it writes each piece to its
// temporary file and moves that into place at the end. curl writes a
// download to a file through stdio, in pieces of about 8 KiB.
//
// The limit ("limit_s") is the same response read off the socket with
// nothing but read(), as cat would (common/LoopbackCat.h), in the 256 KiB
// pieces the request reads a large body in, written where ours writes them.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/LoopbackCat.h"
#include "common/NginxServer.h"
#include "http/HttpRequest.h"
#include "platform/core/MainThread.h"

using namespace montrelle;

namespace {

constexpr uint64_t kSize = 1ull << 30;
constexpr size_t kLimitPiece = 256 * 1024;

bench::NginxServer* g_nginx = nullptr;
// The random file is written the first time a download runs, not when the
// program is only asked for its list of benchmarks.
bool g_haveFile = false;

struct Turns {
    std::vector<double> ours;
    std::vector<double> peer;
};
std::map<std::string, Turns> g_turns;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A request's download of the file, to `file` or, with none, handed piece
// by piece to the main thread and dropped; the bytes that arrived.
uint64_t requestDownload(const std::string& file)
{
    auto request = HttpRequest::requestWithURL(Url::parse(g_nginx->url("big")).value());
    uint64_t received = 0;
    if (file.empty())
        request->setDataReceivedBlock([&received](const std::string& piece) { received += piece.size(); });
    else
        request->setDownloadDestinationPath(file);
    // Steady on loopback, the body never comes near the timeout; it is
    // left at its default, as the application leaves it.
    request->startAsynchronous();
    MainThread::pumpUntil([&] { return request->isFinished(); }, std::chrono::minutes(5));
    MainThread::pump();
    if (!request->isFinished() || request->error() || request->responseStatusCode() != 200)
        return 0;
    if (!file.empty()) {
        std::error_code error;
        received = std::filesystem::file_size(file, error);
    }
    return received;
}

// Removes a downloaded file and lets the disk write back what is pending,
// untimed, so that the next side does not pay for the last one's writes.
void settle(bool toFile, const std::string& file)
{
    if (!toFile)
        return;
    std::filesystem::remove(file);
    sync();
}

// One pair per repetition: curl first, then ours, then the limit.
void download(benchmark::State& state, const std::string& name, bool toFile)
{
    if (!g_nginx) {
        state.SkipWithError("nginx could not be started (is nginx-light installed?)");
        return;
    }
    if (!g_haveFile && !(g_haveFile = g_nginx->addRandomFile("big", kSize))) {
        state.SkipWithError("the 1 GiB file of random bytes could not be written");
        return;
    }
    std::string curlOut = toFile ? g_nginx->dir + "/out/curl.bin" : "/dev/null";
    std::string oursOut = toFile ? g_nginx->dir + "/out/request.bin" : "";
    Turns& turns = g_turns[name];
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!bench::runCommand({ "curl", "-s", "-o", curlOut, g_nginx->url("big") })) {
            state.SkipWithError("curl failed");
            return;
        }
        double peer = seconds(start);
        settle(toFile, curlOut);

        start = std::chrono::steady_clock::now();
        uint64_t received = requestDownload(oursOut);
        double ours = seconds(start);
        settle(toFile, oursOut);
        if (received != kSize) {
            state.SkipWithError("the request's download fell short or failed");
            return;
        }

        std::string limitOut = g_nginx->dir + "/out/cat.bin";
        start = std::chrono::steady_clock::now();
        int fd = toFile ? open(limitOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
        // Headers and all: the body is all but a few hundred bytes of it.
        received = bench::catOverLoopback(g_nginx->port, "big", kLimitPiece, fd) >= kSize ? kSize : 0;
        if (fd >= 0)
            close(fd);
        double limit = seconds(start);
        settle(toFile, limitOut);
        if (received != kSize) {
            state.SkipWithError("the plain socket read fell short");
            return;
        }
        state.SetIterationTime(ours);
        state.counters["peer_s"] = peer;
        state.counters["limit_s"] = limit;
        turns.ours.push_back(ours);
        turns.peer.push_back(peer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
    state.SetLabel(toFile ? "curl -o FILE (writes ~8 KiB pieces); limit: cat over loopback to a file"
                          : "curl -o /dev/null; limit: cat over loopback");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nothing when no download ran: asked for its list of benchmarks, the
// program prints their names and nothing else.
void printTurns()
{
    if (std::none_of(g_turns.begin(), g_turns.end(), [](const auto& entry) { return !entry.second.ours.empty(); }))
        return;
    for (const auto& [name, turns] : g_turns) {
        if (turns.ours.empty())
            continue;
        std::vector<double> ratios;
        for (size_t i = 0; i < turns.ours.size(); ++i)
            ratios.push_back(turns.ours[i] / turns.peer[i]);
        auto mib = [](double s) { return double(kSize >> 20) / s; };
        std::printf("%s, %zu turns each: requests %.0f MiB/s (%.0f-%.0f), curl %.0f MiB/s (%.0f-%.0f); "
                    "time ours/curl %.2f (%.2f-%.2f)\n",
            name.c_str(), turns.ours.size(), mib(median(turns.ours)), mib(*std::max_element(turns.ours.begin(), turns.ours.end())),
            mib(*std::min_element(turns.ours.begin(), turns.ours.end())), mib(median(turns.peer)),
            mib(*std::max_element(turns.peer.begin(), turns.peer.end())), mib(*std::min_element(turns.peer.begin(), turns.peer.end())),
            median(ratios), *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    }
    std::printf("curl writes a download to a file in pieces of about 8 KiB (stdio); a request writes what each read gives.\n");
}

}

int main(int argc, char** argv)
{
    MainThread::markCurrentThreadAsMain();
    benchmark::Initialize(&argc, argv);
    bench::NginxServer nginx;
    // The files written go to a disk, not to a memory file system. Without
    // nginx the benchmarks still stand, each saying why it has no figures.
    if (nginx.start("", "/var/tmp")) {
        std::filesystem::create_directories(nginx.dir + "/out");
        g_nginx = &nginx;
    }
    struct Variant {
        const char* name;
        bool toFile;
    };
    for (const Variant& v : { Variant { "download/1 GiB of random bytes discarded", false },
             Variant { "download/1 GiB of random bytes to a file", true } }) {
        benchmark::RegisterBenchmark(v.name, download, std::string(v.name), v.toFile)
            ->Iterations(1)
            ->Repetitions(7)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTurns();
    return 0;
}
