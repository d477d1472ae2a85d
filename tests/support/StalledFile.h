#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace montrelle::test {

// A regular file whose reads stop answering, as a file on a network mount
// or FUSE file system that has stalled: a FUSE file system of the test's
// own, served from a thread of this process and mounted at a folder, that
// holds one file. Reads of its first bytes (`answered`) are answered; a
// read past them is never answered but with EINTR when the reading thread
// is signalled (as a process that ends signals its threads), so that a
// program stuck on it can still be ended. Mounting needs root; when it
// fails, mounted() is false and reason() says why. Everything is unmounted,
// and every read still waiting fails, when this goes.
class StalledFile {
public:
    StalledFile(const std::string& folder, const std::string& name, std::vector<uint8_t> answered, uint64_t size);
    ~StalledFile();
    StalledFile(const StalledFile&) = delete;
    StalledFile& operator=(const StalledFile&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& reason() const { return m_reason; }
    // The file's path.
    const std::string& path() const { return m_path; }
    // Reads received that are not answered and not given up, now.
    int readsWaiting() const { return m_waiting.load(); }
    // From now on every read past the answered bytes fails (EIO), the
    // waiting ones first: a test whose reader is stuck fails instead of
    // hanging. Safe from any thread.
    void failReads();

private:
    void serve();

    std::string m_mountPoint;
    std::string m_path;
    std::string m_name;
    std::vector<uint8_t> m_answered;
    uint64_t m_size;
    int m_device = -1;
    int m_stop = -1;
    int m_fail = -1;
    bool m_mounted = false;
    std::string m_reason;
    std::atomic<int> m_waiting { 0 };
    std::thread m_server;
};

}
