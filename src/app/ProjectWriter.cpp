#include "app/ProjectWriter.h"

#include "platform/core/FileSystem.h"
#include "platform/core/HeapMemory.h"
#include "platform/core/Thread.h"

#include <utility>

namespace montrelle {

ProjectWriter::Page ProjectWriter::page(PageState page, const Rect& windowFrame)
{
    for (PageState::Item& item : page.items) {
        item.picture = {};
        item.asset.reset();
    }
    return { std::move(page), windowFrame };
}

ErrorOr<void> ProjectWriter::writeNow(const std::string& path, Page page)
{
    ProjectFile::Records records = ProjectFile::records(page.page, page.windowFrame);
    page = {};
    auto bytes = MONTRELLE_TRY(ProjectFile::writeRecords(records.nodes, *records.page));
    records = {};
    return FileSystem::writeAtomically(path, bytes);
}

void ProjectWriter::write(uint64_t number, std::string path, Page page, std::function<void()> arrived)
{
    std::unique_lock lock(m_lock);
    m_jobs.push_back({ number, std::move(path), std::move(page), std::move(arrived) });
    if (m_running)
        return;
    m_running = true;
    lock.unlock();
    // The thread keeps the writer alive to the end of its writes, past the
    // document if need be: a save begun is never cut short.
    if (!Thread::detach("project-save", [self = shared_from_this()] { self->drain(); }))
        drain();
}

void ProjectWriter::drain()
{
    std::unique_lock lock(m_lock);
    while (!m_jobs.empty()) {
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        ErrorOr<void> result = writeNow(job.path, std::move(job.page));
        // The archive and its text, many times the records, were freed in
        // this thread's own arena.
        HeapMemory::giveBackFreed();
        lock.lock();
        m_written.push_back({ job.number, std::move(job.path), std::move(result) });
        if (job.arrived) {
            lock.unlock();
            job.arrived();
            lock.lock();
        }
    }
    m_running = false;
    m_idle.notify_all();
}

void ProjectWriter::waitUntilIdle()
{
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [this] { return !m_running; });
}

bool ProjectWriter::isIdle()
{
    std::lock_guard lock(m_lock);
    return !m_running;
}

std::vector<ProjectWriter::Written> ProjectWriter::takeWritten()
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_written, {});
}

}
