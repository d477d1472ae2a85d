#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/core/FileSystem.h"
#include "platform/core/MainThread.h"

namespace montrelle::test {

// Notes, while it lives, every file the main thread opens for reading
// through the file system's one gate for photos and projects: a photo read
// there would freeze the window for as long as the file takes.
class MainThreadFileReads {
public:
    MainThreadFileReads()
    {
        std::lock_guard held(s_lock);
        s_paths.clear();
        FileSystem::setOpenObserver(&record);
    }
    ~MainThreadFileReads() { FileSystem::setOpenObserver(nullptr); }
    MainThreadFileReads(const MainThreadFileReads&) = delete;
    MainThreadFileReads& operator=(const MainThreadFileReads&) = delete;

    std::vector<std::string> paths() const
    {
        std::lock_guard held(s_lock);
        return s_paths;
    }

private:
    static void record(const std::string& path)
    {
        if (!MainThread::isMainThread())
            return;
        std::lock_guard held(s_lock);
        s_paths.push_back(path);
    }

    static inline std::mutex s_lock;
    static inline std::vector<std::string> s_paths;
};

}
