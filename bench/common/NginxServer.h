#pragma once

// nginx on loopback for benchmarks that measure a client beside curl, and
// the process helper they share.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestServer.h"

extern char** environ;

namespace montrelle::bench {

inline pid_t spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
}

using test::runCommand;
using test::TestServer;

// nginx serving the files put in www() from a temporary folder, which goes
// with it.
struct NginxServer {
    std::string dir;
    int port = 0;
    pid_t pid = -1;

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
        pid = spawn({ "nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/logs/error.log" });
        if (pid < 0)
            return false;
        return TestServer::waitForPort(port);
    }

    // A sparse file: a gigabyte to serve without a gigabyte of disk.
    void addSparseFile(const std::string& name, uint64_t size) const
    {
        std::ofstream(www() + "/" + name).close();
        std::filesystem::resize_file(www() + "/" + name, size);
    }

    std::string www() const { return dir + "/www"; }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + name; }

    ~NginxServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};

}
