#include "models/AssetCollection.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/core/AsciiText.h"
#include "platform/core/MainThread.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Thread.h"

namespace montrelle {

namespace {

bool isPhotoFileName(const std::filesystem::path& path)
{
    std::string extension = asciiLowercase(path.extension().string());
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png" || extension == ".tif"
        || extension == ".tiff";
}

// Runs task on the main thread and waits for it, so the list is only ever
// touched there while the scan still sees each step done in order.
void performOnMainThreadAndWait(const MainThread::Task& task)
{
    if (MainThread::isMainThread()) {
        task();
        return;
    }
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto finished = std::make_shared<bool>(false);
    MainThread::post([task, done, finished] {
        task();
        std::lock_guard lock(done->first);
        *finished = true;
        done->second.notify_all();
    });
    std::unique_lock lock(done->first);
    done->second.wait(lock, [&] { return *finished; });
}

}

AssetCollection::AssetCollection(std::string rootURL)
    : m_rootURL(std::move(rootURL))
{
}

void AssetCollection::insertObject(std::shared_ptr<Asset> asset, size_t index)
{
    index = std::min(index, m_assets.size());
    m_assets.insert(m_assets.begin() + std::ptrdiff_t(index), std::move(asset));
    m_observers.notify(*this, { Change::Kind::Insertion, index });
}

void AssetCollection::removeObjectFromAssetsAtIndex(size_t index)
{
    if (index >= m_assets.size())
        return;
    m_assets.erase(m_assets.begin() + std::ptrdiff_t(index));
    m_observers.notify(*this, { Change::Kind::Removal, index });
}

void AssetCollection::setAssets(std::vector<std::shared_ptr<Asset>> assets)
{
    m_assets = std::move(assets);
    m_observers.notify(*this, { Change::Kind::Setting, 0 });
}

void AssetCollection::startRefresh()
{
    if (m_refreshing.exchange(true))
        return;
    auto started = Thread::detach("folder-scan", [self = shared_from_this()] { self->refreshInBackgroundThread(); });
    if (!started) {
        logWarning("scan of " + m_rootURL + ": " + started.error().message);
        m_refreshing = false;
    }
}

void AssetCollection::refreshInBackgroundThread()
{
    auto& center = NotificationCenter::defaultCenter();
    center.post(PhotoLoadStartedNotification);

    std::set<std::string> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(m_rootURL, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && isPhotoFileName(it->path()))
            found.insert(it->path().string());
    }

    int added = 0;
    for (const std::string& path : found) {
        bool isNew = false;
        performOnMainThreadAndWait([&] {
            bool known = std::any_of(m_assets.begin(), m_assets.end(), [&](const auto& a) { return a->url() == path; });
            if (!known) {
                insertObject(std::make_shared<Asset>(path), m_assets.size());
                isNew = true;
            }
        });
        added += isNew ? 1 : 0;
    }
    performOnMainThreadAndWait([&] {
        for (size_t i = m_assets.size(); i-- > 0;) {
            if (!m_assets[i]->url().empty() && !found.contains(m_assets[i]->url()))
                removeObjectFromAssetsAtIndex(i);
        }
    });

    m_refreshing = false;
    center.post(PhotoLoadFinishedNotification, nullptr, added);
}

}
