/*
 * Keeps the photo assets of one folder in order and tells observers of each insertion, removal or
 * replacement. Every change to the list runs on the main thread. A rescan runs on a thread of its
 * own. It lists the folder, compares the names with a snapshot of the list, and sends each removal
 * and addition back to the main thread one at a time, waiting for each. The atomic refreshing flag
 * lets only one scan run at once.
 */
#include "models/AssetCollection.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "models/ImageAsset.h"
#include "platform/core/MainThread.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Thread.h"

namespace montrelle {

namespace {

// Runs task on the main thread and waits for it, so the list is only ever
// touched there while the scan still sees each step done in order.
void performOnMainThreadAndWait(const MainThread::Task& task)
{
    // Running inline here avoids waiting on a post that only this thread could run.
    if (MainThread::isMainThread()) {
        task();
        return;
    }
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto finished = std::make_shared<bool>(false);
    // The flag is set under the mutex, so the waiter cannot check it between the set and the
    // notify and then sleep for good.
    MainThread::post([task, done, finished] {
        task();
        std::lock_guard lock(done->first);
        *finished = true;
        done->second.notify_all();
    });
    std::unique_lock lock(done->first);
    // The predicate covers spurious wakeups. Since the call returns only after the task ran, tasks
    // may capture locals by reference.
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
    // Observers get the clamped index: inserting at 9 into three assets reports 3.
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
    // A setting carries no meaningful index; observers should reload the whole list.
    m_observers.notify(*this, { Change::Kind::Setting, 0 });
}

void AssetCollection::addAsset(std::shared_ptr<Asset> asset)
{
    insertObject(std::move(asset), m_assets.size());
}

void AssetCollection::removeAsset(const std::shared_ptr<Asset>& asset)
{
    // Matches by pointer, and only the first occurrence goes.
    auto found = std::find(m_assets.begin(), m_assets.end(), asset);
    if (found != m_assets.end())
        removeObjectFromAssetsAtIndex(size_t(found - m_assets.begin()));
}

void AssetCollection::startRefresh()
{
    // exchange sets the flag and returns the old value, so a second call during a scan returns
    // here.
    if (m_refreshing.exchange(true))
        return;
    // The thread holds a shared_ptr to the collection, keeping it alive until the scan ends.
    auto started = Thread::detach("folder-scan", [self = shared_from_this()] { self->refreshInBackgroundThread(); });
    if (!started) {
        logWarning("scan of " + m_rootURL + ": " + started.error().message);
        // Cleared so that a later call can try again.
        m_refreshing = false;
    }
}

std::vector<std::string> AssetCollection::findAssetFilesInRootURL() const
{
    std::vector<std::string> names;
    std::error_code error;
    // Any error ends the loop, so a missing or unreadable folder gives no names.
    for (std::filesystem::directory_iterator it(m_rootURL, error), end; !error && it != end; it.increment(error)) {
        std::string extension = it->path().extension().string();
        // The extension keeps its dot: "a.jpg" gives ".jpg", tested as "jpg". A bare "." or no
        // extension is skipped.
        if (extension.size() > 1 && ImageAsset::isImageFileType(extension.substr(1)))
            names.push_back(it->path().filename().string());
    }
    // The listing's own order changes with the file system; name order
    // keeps the scan limit taking the same files every time.
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<Asset> AssetCollection::assetForFilename(const std::vector<std::shared_ptr<Asset>>& assets, const std::string& name) const
{
    for (const auto& asset : assets) {
        if (asset->filename() == name)
            return asset;
    }
    return nullptr;
}

void AssetCollection::refreshInBackgroundThread()
{
    auto& center = NotificationCenter::defaultCenter();
    center.post(PhotoLoadStartedNotification, this);

    std::vector<std::string> names = findAssetFilesInRootURL();
    std::vector<std::shared_ptr<Asset>> known;
    // The list is copied on the main thread, where it is changed.
    performOnMainThreadAndWait([&] { known = m_assets; });
    // Names matched below are erased, leaving the known assets whose file was not looked at.
    std::vector<std::shared_ptr<Asset>> notYetSeen = known;
    std::vector<std::shared_ptr<Asset>> toRemove;
    std::vector<std::string> newNames;

    // A negative limit counts as 0; then no name is looked at, and every asset with a url is
    // removed.
    int limit = std::max(int(m_nTotal), 0);
    size_t looked = 0;
    for (const std::string& name : names) {
        if (looked == size_t(limit))
            break;
        ++looked;
        if (auto asset = assetForFilename(known, name)) {
            std::error_code error;
            // The file is checked again since it may have gone after the listing.
            if (!std::filesystem::exists(std::filesystem::path(m_rootURL) / name, error))
                toRemove.push_back(asset);
            std::erase(notYetSeen, asset);
        } else {
            newNames.push_back(name);
        }
    }
    // With 1500 names and a limit of 1000, 500 are left out.
    m_leftOut = int(names.size() - looked);
    // Assets of files gone, and of files past the limit, leave the list.
    toRemove.insert(toRemove.end(), notYetSeen.begin(), notYetSeen.end());
    for (const auto& asset : toRemove) {
        // Items made for empty slots and text are not the folder's.
        if (!asset->url().empty())
            performOnMainThreadAndWait([&] { removeAsset(asset); });
    }

    int added = 0;
    for (const std::string& name : newNames) {
        auto asset = std::make_shared<ImageAsset>((std::filesystem::path(m_rootURL) / name).string());
        performOnMainThreadAndWait([&] { addAsset(asset); });
        ++added;
    }

    // Cleared before the finished notification, so an observer of it can start another scan.
    m_refreshing = false;
    center.post(PhotoLoadFinishedNotification, this, added);
}

}
