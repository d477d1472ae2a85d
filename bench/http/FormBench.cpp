// A 1 GiB file uploaded as a multipart form to nginx on loopback, by a form
// request and by `curl -F` in the same run, taking turns: throughput, and
// the peak memory the request's upload takes (flat: the file is streamed,
// never held). nginx reads each body whole before it answers: the upload
// location passes the request on to a second server without its body,
// which nginx only does once it has the body in full.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/NginxServer.h"
#include "common/PeakMemory.h"
#include "http/HttpFormDataRequest.h"
#include "platform/core/MainThread.h"

using namespace montrelle;

namespace {

constexpr uint64_t kBigSize = 1ull << 30;

bench::NginxServer* g_nginx = nullptr;
std::string g_bigFile;
std::string g_uploadUrl;

double g_requestSeconds = 0;
double g_curlSeconds = 0;
int g_uploads = 0;
double g_peakMiB = 0;

template <typename Work>
double timed(Work&& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bytes curl says it uploaded; 0 when it failed.
uint64_t curlUpload()
{
    std::string command = "curl -s -f -o /dev/null -w '%{size_upload}' -F 'file=@" + g_bigFile + "' '" + g_uploadUrl + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    char answer[64] = {};
    size_t length = std::fread(answer, 1, sizeof answer - 1, pipe);
    bool ok = pclose(pipe) == 0;
    answer[length] = '\0';
    return ok ? std::strtoull(answer, nullptr, 10) : 0;
}

// The bytes the request sent; 0 when it failed.
uint64_t requestUpload()
{
    auto request = HttpFormDataRequest::requestWithURL(Url::parse(g_uploadUrl).value());
    request->addFile(g_bigFile, "file");
    request->startAsynchronous();
    MainThread::pumpUntil([&] { return request->isFinished(); }, std::chrono::minutes(5));
    MainThread::pump();
    if (!request->isFinished() || request->error() || request->responseStatusCode() != 204)
        return 0;
    return request->totalBytesSent() == request->postLength() ? request->postLength() : 0;
}

void BM_MultipartUploadBesideCurl(benchmark::State& state)
{
    for (auto _ : state) {
        double curl = timed([&] {
            if (curlUpload() < kBigSize)
                state.SkipWithError("curl's upload failed");
        });
        g_curlSeconds += curl;
        bench::resetPeakMemory();
        double baseline = bench::peakMemoryMiB();
        double ours = timed([&] {
            if (requestUpload() < kBigSize)
                state.SkipWithError("the form's upload failed");
        });
        g_requestSeconds += ours;
        state.SetIterationTime(ours);
        state.counters["peer_s"] = curl;
        g_peakMiB = std::max(g_peakMiB, bench::peakMemoryMiB() - baseline);
        ++g_uploads;
    }
    state.counters["request_MiB_per_s"] = g_uploads * double(kBigSize >> 20) / g_requestSeconds;
    state.counters["curl_MiB_per_s"] = g_uploads * double(kBigSize >> 20) / g_curlSeconds;
    state.counters["request_peak_rss_growth_MiB"] = g_peakMiB;
    state.SetLabel("curl -F");
}

}

// One turn of each side per repetition (bench/README.md).
BENCHMARK(BM_MultipartUploadBesideCurl)->Name("upload/multipart form with a large file")->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    MainThread::markCurrentThreadAsMain();
    benchmark::Initialize(&argc, argv);
    // nginx keeps the bodies it reads in a memory file system, so that a
    // disk's speed is not what both sides measure.
    std::string bodies = "/dev/shm/montrelle-bench-bodies-XXXXXX";
    if (!mkdtemp(bodies.data())) {
        std::fprintf(stderr, "no folder in /dev/shm for nginx's bodies\n");
        return 1;
    }
    // nginx's worker runs as an unprivileged user and writes there.
    std::filesystem::permissions(bodies, std::filesystem::perms::all);
    int sink = bench::TestServer::freePort();
    std::string sinkUrl = "http://127.0.0.1:" + std::to_string(sink) + "/";
    std::string config = "  server {\n    listen 127.0.0.1:" + std::to_string(sink) + ";\n"
                                                                                      "    location = /upload {\n      client_max_body_size 0;\n      client_body_buffer_size 1m;\n"
                                                                                      "      client_body_temp_path "
        + bodies + ";\n      proxy_pass_request_body off;\n"
                   "      proxy_set_header Content-Length \"\";\n      proxy_pass "
        + sinkUrl + "done;\n    }\n"
                    "    location = /done { return 204; }\n  }\n";
    bench::NginxServer nginx;
    bool started = nginx.start(config, "/var/tmp");
    if (!started || !bench::TestServer::waitForPort(sink)) {
        std::fprintf(stderr, "nginx could not be started (is nginx installed?)\n");
        std::filesystem::remove_all(bodies);
        return 1;
    }
    g_nginx = &nginx;
    g_uploadUrl = sinkUrl + "upload";
    // Sparse: a gigabyte to send without a gigabyte of disk.
    g_bigFile = nginx.dir + "/photo.bin";
    std::ofstream(g_bigFile).close();
    std::filesystem::resize_file(g_bigFile, kBigSize);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(bodies);
    if (g_uploads > 0)
        std::printf("1 GiB multipart upload, %d turns each: requests %.0f MiB/s, curl -F %.0f MiB/s: %.0f%% of curl; peak memory growth %.1f MiB\n",
            g_uploads, g_uploads * 1024.0 / g_requestSeconds, g_uploads * 1024.0 / g_curlSeconds, 100.0 * g_curlSeconds / g_requestSeconds,
            g_peakMiB);
    return 0;
}
