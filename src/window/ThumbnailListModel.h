#pragma once

#include <QAbstractListModel>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QTimer;

namespace montrelle {

struct ThumbnailCache;

// A list of photo paths as icons for a QListView in icon mode. The
// thumbnails are made on the thumbnail threads, at most kThumbnailSize
// pixels a side, and stored on the main thread; until one comes, its row
// shows a clear icon of full size.
//
// Thumbnails are made for the first rows of the list and for every row the
// view asks to draw, and kept for at most kCachedThumbnails paths, the least
// recently drawn going first: a folder of a hundred thousand photos holds
// no more of them than a folder of five hundred. A thumbnail that failed,
// or was made from a file still being written, is made again once the
// file's size or time changes, and a failed one whenever the list is
// shown again.
class ThumbnailListModel : public QAbstractListModel {
public:
    // The longer side of a thumbnail, in pixels.
    static constexpr int kThumbnailSize = 160;
    // The most thumbnails kept: at 160 × 160 × 4 bytes each, about 50 MB.
    static constexpr size_t kCachedThumbnails = 500;
    // How often files whose thumbnail may be stale are looked at.
    static constexpr int kRecheckMilliseconds = 1000;
    // A file changed this recently when its thumbnail was made may still
    // be being written.
    static constexpr int64_t kSettlingNanoseconds = 5'000'000'000;
    // The word on the tile of a file that does not read.
    static constexpr const char* kUnreadable = "Unreadable";
    using Paths = std::vector<std::string>;

    // The model reads the list through paths on every call: the owner keeps
    // the list and tells the model with reload() when it has changed.
    ThumbnailListModel(std::function<const Paths&()> paths, QObject* parent);
    ~ThumbnailListModel() override;

    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Shows the list as it is now and asks for the thumbnails it lacks.
    void reload();

    // Thumbnails asked for and not yet made.
    size_t pendingThumbnails() const;
    // Thumbnails kept, unreadable files' tiles included.
    size_t thumbnailCount() const;
    // Looks at once at the files whose thumbnails may be stale, as the
    // timer does every kRecheckMilliseconds.
    void recheckChangedFiles();

    // What a row shows under its icon; the file's name without its
    // extension unless set.
    std::function<QString(const std::string& path)> title;
    // After each thumbnail has been stored.
    std::function<void()> onThumbnailArrived;

private:
    friend struct ThumbnailCache;
    struct Stamp {
        int64_t size = -1;
        int64_t modified = 0; // nanoseconds
        bool operator==(const Stamp&) const = default;
    };
    struct Kept {
        QIcon icon; // none: the file is unreadable
        std::string reason;
        Stamp stamp;
        // Made again when the file changes.
        bool watched = false;
        std::list<std::string>::iterator recent;
    };

    void requestThumbnail(const std::string& path) const;
    void thumbnailArrived(const std::string& path, QImage image, std::string reason, Stamp stamp, bool settling);
    void forget(const std::string& path);
    void updateRecheckTimer();
    static Stamp stampOf(const std::string& path);
    std::vector<int> rowsOf(const std::string& path) const;

    std::function<const Paths&()> m_paths;
    std::shared_ptr<ThumbnailCache> m_cache;
    // Rows by their path's hash, made at each reload: an arriving
    // thumbnail finds its rows without walking the list. Open addressing
    // over a table at least twice the rows, a row of -1 marking a free slot:
    // a hundred thousand rows are laid in a few milliseconds, with none of
    // the allocations a node per row would cost.
    struct RowSlot {
        size_t hash = 0;
        int row = -1;
    };
    std::vector<RowSlot> m_rows;
    mutable std::unordered_map<std::string, Kept> m_kept;
    // Most recently drawn first.
    mutable std::list<std::string> m_recent;
    QTimer* m_recheck = nullptr;
};

}
