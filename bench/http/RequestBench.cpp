// The request engine against curl, in the same run, on nginx on loopback:
// a 1 GiB download to a file (throughput and the peak memory it takes) and
// 10,000 small GETs over kept-alive connections (requests per second).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpRequest.h"
#include "platform/MainThread.h"

extern char** environ;

using namespace montrelle;

namespace {

constexpr uint64_t kBigSize = 1ull << 30;
constexpr int kSmallRequests = 10000;

pid_t spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
}

bool runToEnd(const std::vector<std::string>& argv)
{
    pid_t pid = spawn(argv);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool portAnswers(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// nginx serving a sparse 1 GiB file and a small one, keeping connections
// alive for as many requests as the benchmark makes.
struct Nginx {
    std::string dir;
    int port = 0;
    pid_t pid = -1;

    bool start()
    {
        char templ[] = "/var/tmp/montrelle-bench-XXXXXX";
        if (!mkdtemp(templ))
            return false;
        dir = templ;
        namespace fs = std::filesystem;
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(dir + "/www");
        fs::create_directories(dir + "/logs");
        fs::create_directories(dir + "/out");
        std::ofstream(dir + "/www/big").close();
        fs::resize_file(dir + "/www/big", kBigSize);
        std::ofstream(dir + "/www/small") << "a small answer\n";
        port = freePort();
        std::ofstream(dir + "/nginx.conf") << "worker_processes 1;\ndaemon off;\npid " << dir << "/nginx.pid;\nerror_log " << dir
                                           << "/logs/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n  sendfile on;\n"
                                           << "  keepalive_requests 1000000;\n  keepalive_timeout 120s;\n"
                                           << "  client_body_temp_path " << dir << "/tmp;\n  proxy_temp_path " << dir << "/tmp;\n"
                                           << "  fastcgi_temp_path " << dir << "/tmp;\n  uwsgi_temp_path " << dir << "/tmp;\n"
                                           << "  scgi_temp_path " << dir << "/tmp;\n"
                                           << "  server { listen 127.0.0.1:" << port << "; root " << dir << "/www; }\n}\n";
        pid = spawn({ "nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/logs/error.log" });
        if (pid < 0)
            return false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!portAnswers(port)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    ~Nginx()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + name; }
};

Nginx* g_nginx = nullptr;
double g_requestBytesBest = 0;
double g_curlBytesBest = 0;
double g_requestRateBest = 0;
double g_curlRateBest = 0;
double g_peakMiB = 0;

// Peak resident memory since the last reset, in MiB.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

bool runAndWait(const std::shared_ptr<HttpRequest>& request)
{
    request->startAsynchronous();
    MainThread::pumpUntil([&] { return request->isFinished(); }, std::chrono::minutes(5));
    MainThread::pump();
    return request->isFinished() && !request->error();
}

void BM_RequestDownloadToFile(benchmark::State& state)
{
    auto destination = g_nginx->dir + "/out/request.bin";
    double baseline = peakMemoryMiB();
    for (auto _ : state) {
        resetPeakMemory();
        baseline = std::min(baseline, peakMemoryMiB());
        auto start = std::chrono::steady_clock::now();
        auto request = HttpRequest::requestWithURL(Url::parse(g_nginx->url("big")).value());
        request->setDownloadDestinationPath(destination);
        if (!runAndWait(request) || std::filesystem::file_size(destination) != kBigSize)
            state.SkipWithError("download failed");
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_requestBytesBest = std::max(g_requestBytesBest, kBigSize / seconds);
        g_peakMiB = std::max(g_peakMiB, peakMemoryMiB() - baseline);
        std::filesystem::remove(destination);
    }
    state.counters["peak_rss_growth_MiB"] = g_peakMiB;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void BM_CurlDownloadToFile(benchmark::State& state)
{
    auto destination = g_nginx->dir + "/out/curl.bin";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!runToEnd({ "curl", "-s", "-o", destination, g_nginx->url("big") }))
            state.SkipWithError("curl failed");
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_curlBytesBest = std::max(g_curlBytesBest, kBigSize / seconds);
        std::filesystem::remove(destination);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void BM_RequestSmallKeepAliveGets(benchmark::State& state)
{
    auto url = Url::parse(g_nginx->url("small")).value();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int failures = 0;
        for (int i = 0; i < kSmallRequests; ++i) {
            auto request = HttpRequest::requestWithURL(url);
            request->startSynchronous();
            failures += request->error() || request->responseStatusCode() != 200;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failures)
            state.SkipWithError("requests failed");
        g_requestRateBest = std::max(g_requestRateBest, kSmallRequests / seconds);
    }
    state.SetItemsProcessed(state.iterations() * kSmallRequests);
}

void BM_CurlSmallKeepAliveGets(benchmark::State& state)
{
    // One curl process, one connection, every URL in turn: curl's best case.
    auto config = g_nginx->dir + "/curl-small.conf";
    {
        std::ofstream out(config);
        for (int i = 0; i < kSmallRequests; ++i)
            out << "url = \"" << g_nginx->url("small") << "\"\noutput = \"/dev/null\"\n";
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!runToEnd({ "curl", "-s", "-K", config }))
            state.SkipWithError("curl failed");
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_curlRateBest = std::max(g_curlRateBest, kSmallRequests / seconds);
    }
    state.SetItemsProcessed(state.iterations() * kSmallRequests);
}

}

BENCHMARK(BM_CurlDownloadToFile)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestDownloadToFile)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlSmallKeepAliveGets)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestSmallKeepAliveGets)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    MainThread::markCurrentThreadAsMain();
    benchmark::Initialize(&argc, argv);
    Nginx nginx;
    if (!nginx.start()) {
        std::fprintf(stderr, "nginx could not be started (is nginx installed?)\n");
        return 1;
    }
    g_nginx = &nginx;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_curlBytesBest > 0 && g_requestBytesBest > 0)
        std::printf("1 GiB to a file: requests %.0f MiB/s, curl %.0f MiB/s: %.0f%% of curl; peak memory growth %.1f MiB\n",
            g_requestBytesBest / (1 << 20), g_curlBytesBest / (1 << 20), 100.0 * g_requestBytesBest / g_curlBytesBest, g_peakMiB);
    if (g_curlRateBest > 0 && g_requestRateBest > 0)
        std::printf("%d kept-alive GETs: requests %.0f/s, curl %.0f/s: %.0f%% of curl\n", kSmallRequests, g_requestRateBest, g_curlRateBest,
            100.0 * g_requestRateBest / g_curlRateBest);
    return 0;
}
