#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "canvas/ProjectFile.h"
#include "platform/core/Error.h"

namespace montrelle {

// Writes one document's project files on a thread of its own, one after
// another in the order they were given, each atomically: a save holds the
// window only while it takes the page's records, and a second save waits
// for the first, so that an older page never lands over a newer one.
class ProjectWriter : public std::enable_shared_from_this<ProjectWriter> {
public:
    struct Written {
        uint64_t number = 0;
        std::string path;
        ErrorOr<void> result;
    };

    static std::shared_ptr<ProjectWriter> create() { return std::shared_ptr<ProjectWriter>(new ProjectWriter); }

    // Writes the records to path after every write given before; then
    // `arrived` runs on the writer's thread (to post a call to the main
    // thread, which collects the result with takeWritten).
    void write(uint64_t number, std::string path, ProjectFile::Records records, std::function<void()> arrived);
    // Blocks until every write given has ended.
    void waitUntilIdle();
    bool isIdle();
    // The writes ended since the last call, in order.
    std::vector<Written> takeWritten();

    // What a write does, on whatever thread runs it.
    static ErrorOr<void> writeNow(const std::string& path, const ProjectFile::Records& records);

private:
    ProjectWriter() = default;
    struct Job {
        uint64_t number;
        std::string path;
        ProjectFile::Records records;
        std::function<void()> arrived;
    };
    void drain();

    std::mutex m_lock;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    std::vector<Written> m_written;
    bool m_running = false;
};

}
