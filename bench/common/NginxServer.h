#pragma once

// nginx on loopback for benchmarks that measure a client beside curl, and
// the process helper they share.

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestServer.h"

namespace montrelle::bench {

using test::ChildProcess;
using test::runCommand;
using test::TestServer;

// nginx serving the files put in www() from a temporary folder, which goes
// with it. Its master and worker are stopped together, within a bound.
struct NginxServer {
    std::string dir;
    int port = 0;
    ChildProcess server;

    // `httpConfig` goes into nginx's http block as it is.
    bool start(const std::string& httpConfig = "", const char* parent = "/tmp")
    {
        std::string templ = std::string(parent) + "/montrelle-bench-XXXXXX";
        if (!mkdtemp(templ.data()))
            return false;
        dir = templ;
        namespace fs = std::filesystem;
        // nginx's worker runs as an unprivileged user and must read the folder.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(www());
        fs::create_directories(dir + "/logs");
        port = TestServer::freePort();
        std::ofstream(dir + "/nginx.conf") << "worker_processes 1;\ndaemon off;\npid " << dir << "/nginx.pid;\nerror_log " << dir
                                           << "/logs/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n  sendfile on;\n"
                                           << httpConfig << "  client_body_temp_path " << dir << "/tmp;\n  proxy_temp_path " << dir << "/tmp;\n"
                                           << "  fastcgi_temp_path " << dir << "/tmp;\n  uwsgi_temp_path " << dir << "/tmp;\n"
                                           << "  scgi_temp_path " << dir << "/tmp;\n"
                                           << "  server { listen 127.0.0.1:" << port << "; root " << www() << "; }\n}\n";
        server = ChildProcess({ "nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/logs/error.log" });
        if (!server.started())
            return false;
        return TestServer::waitForPort(port);
    }

    // A file of pseudo-random bytes, which no layer on the way (a
    // compressing disk or file system, a cache that keeps zeros cheaply)
    // can move for less than its size. Written once, in 4 MiB pieces.
    bool addRandomFile(const std::string& name, uint64_t size) const
    {
        std::ofstream out(www() + "/" + name, std::ios::binary | std::ios::trunc);
        std::vector<uint64_t> piece(512 * 1024);
        uint64_t state = 0x9e3779b97f4a7c15ull;
        for (uint64_t written = 0; written < size && out;) {
            for (auto& word : piece) {
                // xorshift64*: fast, and as incompressible as random bytes.
                state ^= state >> 12;
                state ^= state << 25;
                state ^= state >> 27;
                word = state * 0x2545f4914f6cdd1dull;
            }
            auto bytes = std::min<uint64_t>(size - written, piece.size() * sizeof(uint64_t));
            out.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(bytes));
            written += bytes;
        }
        out.close();
        return !out.fail() && std::filesystem::file_size(www() + "/" + name) == size;
    }

    std::string www() const { return dir + "/www"; }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + name; }

    ~NginxServer()
    {
        server.stop();
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};

}
