// Downloads 1 GiB from nginx on loopback through the read stream and with
// curl, in the same run, and prints the read stream's share of curl's
// throughput.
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
#include <thread>
#include <vector>

#include "platform/net/HttpReadStream.h"
#include "platform/net/RunLoop.h"

extern char** environ;

using namespace montrelle;

namespace {

constexpr uint64_t kSize = 1ull << 30;

pid_t spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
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

// nginx serving a sparse 1 GiB file from a temporary folder.
struct Nginx {
    std::string dir;
    int port = 0;
    pid_t pid = -1;

    bool start()
    {
        char templ[] = "/tmp/montrelle-bench-XXXXXX";
        if (!mkdtemp(templ))
            return false;
        dir = templ;
        // nginx's worker runs as an unprivileged user and must read the folder.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec
                | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
        std::filesystem::create_directories(dir + "/www");
        std::filesystem::create_directories(dir + "/logs");
        std::ofstream(dir + "/www/big").close();
        // Sparse: a gigabyte to serve without a gigabyte of disk.
        std::filesystem::resize_file(dir + "/www/big", kSize);
        port = freePort();
        std::ofstream(dir + "/nginx.conf") << "worker_processes 1;\ndaemon off;\npid " << dir << "/nginx.pid;\nerror_log " << dir
                                           << "/logs/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n  sendfile on;\n"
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
};

Nginx* g_nginx = nullptr;
double g_streamBest = 0;
double g_curlBest = 0;

std::string url()
{
    return "http://127.0.0.1:" + std::to_string(g_nginx->port) + "/big";
}

void BM_ReadStreamDownload(benchmark::State& state)
{
    auto loop = RunLoop::create();
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto stream = HttpReadStream::create(HttpRequestMessage("GET", Url::parse(url()).value()));
        uint64_t received = 0;
        bool done = false;
        HttpReadStream* raw = stream.get();
        stream->setClient([&](HttpReadStream::Event event) {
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
        stream->schedule(*loop);
        stream->open();
        while (!done)
            loop->runOnce(std::chrono::seconds(1));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (received != kSize)
            state.SkipWithError("short download");
        g_streamBest = std::max(g_streamBest, kSize / seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_CurlDownload(benchmark::State& state)
{
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pid_t pid = spawn({ "curl", "-s", "-o", "/dev/null", url() });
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

BENCHMARK(BM_CurlDownload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStreamDownload)->Arg(256 * 1024)->Arg(64 * 1024)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Nginx nginx;
    if (!nginx.start()) {
        std::fprintf(stderr, "nginx could not be started (is nginx-light installed?)\n");
        return 1;
    }
    g_nginx = &nginx;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_curlBest > 0 && g_streamBest > 0)
        std::printf("best throughput: read stream %.0f MiB/s, curl %.0f MiB/s: %.0f%% of curl\n", g_streamBest / (1 << 20), g_curlBest / (1 << 20),
            100.0 * g_streamBest / g_curlBest);
    return 0;
}
