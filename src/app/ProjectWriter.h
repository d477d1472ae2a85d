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
// window only while it takes the page value, and a second save waits for
// the first, so that an older page never lands over a newer one. The page's
// records, its archive and the file's text are all made here: on a page of
// thousands of items the records alone held the window tens of
// milliseconds.
class ProjectWriter : public std::enable_shared_from_this<ProjectWriter> {
public:
    struct Written {
        uint64_t number = 0;
        std::string path;
        ErrorOr<void> result;
    };

    static std::shared_ptr<ProjectWriter> create() { return std::shared_ptr<ProjectWriter>(new ProjectWriter); }

    // What a save takes from the window: the page value, without the
    // pictures and photo assets it holds (the main thread's, which loads
    // and draws them; a file keeps their paths), and the window's frame.
    struct Page {
        PageState page;
        Rect windowFrame;
    };
    static Page page(PageState page, const Rect& windowFrame);

    // Writes the page to path after every write given before; then
    // `arrived` runs on the writer's thread (to post a call to the main
    // thread, which collects the result with takeWritten).
    void write(uint64_t number, std::string path, Page page, std::function<void()> arrived);
    // A page value whose memory the next save takes the page into: the
    // value the last write is done with, or `items` blank items made on
    // the writer's thread (prepareSpare, after the writes given before).
    // The first save of a page of thousands of items otherwise spent most
    // of its hold having the system hand the window's thread fresh pages.
    void prepareSpare(size_t items);
    PageState takeSpare();
    // Blocks until every write given has ended.
    void waitUntilIdle();
    bool isIdle();
    // The writes ended since the last call, in order.
    std::vector<Written> takeWritten();

private:
    ProjectWriter() = default;
    struct Job {
        uint64_t number;
        std::string path;
        Page page;
        std::function<void()> arrived;
        // Writes nothing: prepares a spare of spareItems items.
        bool onlySpare = false;
        size_t spareItems = 0;
    };
    void enqueue(Job job);
    void drain();
    static ErrorOr<void> writeRecords(const std::string& path, ProjectFile::Records records);

    std::mutex m_lock;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    std::vector<Written> m_written;
    PageState m_spare;
    bool m_running = false;
};

}
