// Downloads 1 GiB of random bytes from nginx on loopback as the application
// does (download-as-app: a Qt application whose event loop runs the main
// thread's tasks, the request on the shared queue and the network thread)
// and with curl, each a whole process, taking turns and both kept to the
// same two cores: each repetition runs curl and ours on the same file and
// to the same place (discarded, or written to a file on disk), the one
// that goes first alternating. Each repetition gives one pair: ours is the
// benchmark's time, the peer's is the counter "peer_s" (see
// bench/README.md); the processor time of each, on all its threads, is the
// row's "[cpu]" twin. The program ends with the median and the spread of
// each side and of the ratio, beside the goal of no more than curl's time.
//
// Discarded, the request hands each piece it reads to a data block on the
// main thread, which drops it; to a file, it writes each piece to its
// temporary file and moves that into place at the end. curl writes a
// download to a file through stdio, in pieces of about 8 KiB.
//
// Each repetition also times both programs fetching a few bytes: a Qt
// application's start and end, a fixed cost curl does not have, printed at
// the end as what bounds the ratio.
//
// The limit ("limit_s") is the same response read off the socket with
// nothing but read(), as cat would (common/LoopbackCat.h), in the 256 KiB
// pieces the request reads a large body in, written where ours writes them,
// in this process.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/LoopbackCat.h"
#include "common/NginxServer.h"
#include "common/ProcessOutput.h"
#include "common/TwoCores.h"

using namespace montrelle;

namespace {

constexpr uint64_t kSize = 1ull << 30;
constexpr size_t kLimitPiece = 256 * 1024;
// What the start and end of each program cost, the download all but none.
constexpr uint64_t kSmallSize = 16;

bench::NginxServer* g_nginx = nullptr;
// The random file is written the first time a download runs, not when the
// program is only asked for its list of benchmarks.
bool g_haveFile = false;

struct Turns {
    std::vector<double> ours;
    std::vector<double> peer;
    std::vector<double> oursCpu;
    std::vector<double> peerCpu;
    std::vector<double> oursStart;
    std::vector<double> peerStart;
};
std::map<std::string, Turns> g_turns;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using bench::firstTwoCores;

struct Turn {
    double seconds = 0;
    double cpuSeconds = 0;
    std::string output;
};

// Runs a whole process on the two cores, stopped (SIGTERM, then SIGKILL
// five seconds on) should it outlive two minutes; nothing when it failed.
std::optional<Turn> timedProcess(const std::string& cores, std::vector<std::string> command)
{
    std::vector<std::string> bounded = { "timeout", "-k", "5", "120", "taskset", "-c", cores };
    bounded.insert(bounded.end(), command.begin(), command.end());
    auto start = std::chrono::steady_clock::now();
    auto run = bench::runProcess(bounded);
    double elapsed = seconds(start);
    if (!run)
        return std::nullopt;
    return Turn { elapsed, run->cpuSeconds, std::move(run->output) };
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

// One pair per repetition, curl and ours in turns whose order alternates,
// then the limit.
void download(benchmark::State& state, const std::string& name, bool toFile)
{
    if (!g_nginx) {
        state.SkipWithError("nginx could not be started (is nginx-light installed?)");
        return;
    }
    if (!g_haveFile && !(g_haveFile = g_nginx->addRandomFile("big", kSize) && g_nginx->addRandomFile("small", kSmallSize))) {
        state.SkipWithError("the 1 GiB file of random bytes could not be written");
        return;
    }
    std::string cores = firstTwoCores();
    if (cores.empty()) {
        state.SkipWithError("this program may run on fewer than two processors");
        return;
    }
    std::string curlOut = toFile ? g_nginx->dir + "/out/curl.bin" : "/dev/null";
    std::string oursOut = toFile ? g_nginx->dir + "/out/request.bin" : "";
    Turns& turns = g_turns[name];
    bool curlFirst = true;
    for (auto _ : state) {
        std::optional<Turn> peer;
        std::optional<Turn> ours;
        for (bool curlTurn : { curlFirst, !curlFirst }) {
            if (curlTurn) {
                peer = timedProcess(cores, { "curl", "-s", "-o", curlOut, g_nginx->url("big") });
                settle(toFile, curlOut);
            } else {
                std::vector<std::string> command = { MONTRELLE_APP_DOWNLOAD, g_nginx->url("big") };
                if (toFile)
                    command.push_back(oursOut);
                ours = timedProcess(cores, command);
                settle(toFile, oursOut);
            }
        }
        curlFirst = !curlFirst;
        if (!peer) {
            state.SkipWithError("curl failed");
            return;
        }
        if (!ours || std::strtoull(ours->output.c_str(), nullptr, 10) != kSize) {
            state.SkipWithError("the request's download fell short or failed");
            return;
        }
        // The same two programs fetching a few bytes: a Qt application's
        // start and end, which bound what ours can gain on curl here.
        auto peerStart = timedProcess(cores, { "curl", "-s", "-o", "/dev/null", g_nginx->url("small") });
        auto oursStart = timedProcess(cores, { MONTRELLE_APP_DOWNLOAD, g_nginx->url("small") });
        if (!peerStart || !oursStart) {
            state.SkipWithError("a download of a few bytes failed");
            return;
        }
        turns.oursStart.push_back(oursStart->seconds);
        turns.peerStart.push_back(peerStart->seconds);

        std::string limitOut = g_nginx->dir + "/out/cat.bin";
        auto start = std::chrono::steady_clock::now();
        int fd = toFile ? open(limitOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
        // Headers and all: the body is all but a few hundred bytes of it.
        uint64_t received = bench::catOverLoopback(g_nginx->port, "big", kLimitPiece, fd) >= kSize ? kSize : 0;
        if (fd >= 0)
            close(fd);
        double limit = seconds(start);
        settle(toFile, limitOut);
        if (received != kSize) {
            state.SkipWithError("the plain socket read fell short");
            return;
        }
        state.SetIterationTime(ours->seconds);
        state.counters["peer_s"] = peer->seconds;
        state.counters["limit_s"] = limit;
        state.counters["ours_cpu_s"] = ours->cpuSeconds;
        state.counters["peer_cpu_s"] = peer->cpuSeconds;
        turns.ours.push_back(ours->seconds);
        turns.peer.push_back(peer->seconds);
        turns.oursCpu.push_back(ours->cpuSeconds);
        turns.peerCpu.push_back(peer->cpuSeconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
    state.SetLabel(toFile ? "curl -o FILE (writes ~8 KiB pieces), both on two cores, goal <= 1.0x; limit: cat over loopback to a file"
                          : "curl -o /dev/null, both on two cores, goal <= 1.0x; limit: cat over loopback");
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
        double ratio = median(ratios);
        std::printf("%s, %zu turns each: requests %.0f MiB/s (%.0f-%.0f), curl %.0f MiB/s (%.0f-%.0f); "
                    "time ours/curl %.2f (%.2f-%.2f), goal <= 1.00: %s; processor time ours %.2f s, curl %.2f s\n",
            name.c_str(), turns.ours.size(), mib(median(turns.ours)), mib(*std::max_element(turns.ours.begin(), turns.ours.end())),
            mib(*std::min_element(turns.ours.begin(), turns.ours.end())), mib(median(turns.peer)),
            mib(*std::max_element(turns.peer.begin(), turns.peer.end())), mib(*std::min_element(turns.peer.begin(), turns.peer.end())),
            ratio, *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
            ratio <= 1.0 ? "met" : "missed", median(turns.oursCpu), median(turns.peerCpu));
        std::printf("  of which starting and ending the program (%llu bytes fetched): ours %.3f s, curl %.3f s\n",
            static_cast<unsigned long long>(kSmallSize), median(turns.oursStart), median(turns.peerStart));
    }
    std::printf("curl writes a download to a file in pieces of about 8 KiB (stdio); a request writes what each read gives.\n");
}

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Our side needs no screen: the offscreen platform runs the same glib
    // event loop as the desktop's, which is what the download goes through.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
