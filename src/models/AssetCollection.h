#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "models/Asset.h"
#include "models/ObserverList.h"

namespace montrelle {

// The photos of one folder, in the model's order. The list changes on the
// main thread only, one asset at a time, and every change is told to the
// observers of "assets".
class AssetCollection : public std::enable_shared_from_this<AssetCollection> {
public:
    // Both are posted with the collection as their object.
    static constexpr const char* PhotoLoadStartedNotification = "PhotoLoadStartedNotification";
    // Its value is an int: the assets this scan added.
    static constexpr const char* PhotoLoadFinishedNotification = "PhotoLoadFinishedNotification";

    struct Change {
        enum class Kind { Setting = 1,
            Insertion = 2,
            Removal = 3 };
        Kind kind = Kind::Setting;
        // The index inserted at or removed from; none for a setting.
        size_t index = 0;
    };
    using Observer = std::function<void(AssetCollection&, const Change&)>;

    explicit AssetCollection(std::string rootURL);

    const std::string& rootURL() const { return m_rootURL; }
    const std::vector<std::shared_ptr<Asset>>& assets() const { return m_assets; }
    int count() const { return static_cast<int>(m_assets.size()); }

    // The most photos a scan takes, the first in name order: a page holds
    // a thousand items well, and a folder of tens of thousands would not.
    int nTotal() const { return m_nTotal; }
    void setNTotal(int total) { m_nTotal = total; }
    // How many photo files of the folder the last scan left out for the
    // limit, for the window to say; 0 before the first scan ends.
    int leftOut() const { return m_leftOut; }
    int64_t previewImagePixelsPerSide() const { return 80; }

    // Main thread only. An index past the end appends; one past the last
    // removes nothing.
    void insertObject(std::shared_ptr<Asset> asset, size_t index);
    void removeObjectFromAssetsAtIndex(size_t index);
    void setAssets(std::vector<std::shared_ptr<Asset>> assets);
    // Appends; removes the asset wherever it is, or nothing when it is not
    // in the list. Main thread only.
    void addAsset(std::shared_ptr<Asset> asset);
    void removeAsset(const std::shared_ptr<Asset>& asset);

    uint64_t addAssetsObserver(Observer observer) { return m_observers.add(std::move(observer)); }
    void removeAssetsObserver(uint64_t token) { m_observers.remove(token); }

    // Scans the folder on a thread of its own unless a scan is running: new
    // photo files become assets and vanished ones go, each on the main
    // thread while the scan waits. The collection must be held by a
    // std::shared_ptr. The notifications are posted from the scan's thread.
    void startRefresh();
    bool isRefreshing() const { return m_refreshing; }

    // The photo file names of the folder, in name order, one level only.
    std::vector<std::string> findAssetFilesInRootURL() const;

private:
    void refreshInBackgroundThread();
    std::shared_ptr<Asset> assetForFilename(const std::vector<std::shared_ptr<Asset>>& assets, const std::string& name) const;

    std::string m_rootURL;
    std::vector<std::shared_ptr<Asset>> m_assets;
    std::atomic<bool> m_refreshing { false };
    std::atomic<int> m_nTotal { 1000 };
    std::atomic<int> m_leftOut { 0 };
    ObserverList<AssetCollection&, const Change&> m_observers;
};

}
