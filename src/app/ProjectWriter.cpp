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

void ProjectWriter::write(uint64_t number, std::string path, Page page, std::function<void()> arrived)
{
    enqueue({ number, std::move(path), std::move(page), std::move(arrived), false, 0 });
}

void ProjectWriter::prepareSpare(size_t items)
{
    enqueue({ 0, {}, {}, {}, true, items });
}

PageState ProjectWriter::takeSpare()
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_spare, {});
}

void ProjectWriter::enqueue(Job job)
{
    std::unique_lock lock(m_lock);
    m_jobs.push_back(std::move(job));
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
        if (job.onlySpare) {
            if (m_spare.items.size() < job.spareItems) {
                lock.unlock();
                // Made here, so that the pages it takes are handed over
                // to this thread rather than to the window's.
                PageState spare;
                spare.items.resize(job.spareItems);
                lock.lock();
                if (m_spare.items.size() < spare.items.size())
                    m_spare = std::move(spare);
            }
            continue;
        }
        lock.unlock();
        ProjectFile::Records records = ProjectFile::records(job.page.page, job.page.windowFrame);
        lock.lock();
        m_spare = std::move(job.page.page);
        lock.unlock();
        ErrorOr<void> result = writeRecords(job.path, std::move(records));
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

ErrorOr<void> ProjectWriter::writeRecords(const std::string& path, ProjectFile::Records records)
{
    auto bytes = MONTRELLE_TRY(ProjectFile::writeRecords(records.nodes, *records.page));
    records = {};
    return FileSystem::writeAtomically(path, bytes);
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
