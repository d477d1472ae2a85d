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
// no more of them than a folder of five hundred. A thumbnail that arrives
// updates the rows that asked for its path since the list was last shown
// (a row never drawn has nothing to redraw), so neither showing a list nor
// an arrival costs a walk over the whole list. A thumbnail that failed,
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
        // The rows drawn with it since the last reload.
        std::vector<int> rows;
    };

    // Asks for the path's thumbnail on behalf of the row, unless it is kept
    // or on its way; either way the row is told when one arrives.
    void requestThumbnail(const std::string& path, int row) const;
    void thumbnailArrived(
        const std::string& path, QImage image, std::string reason, Stamp stamp, bool settling, std::vector<int> rows);
    void forget(const std::string& path);
    void updateRecheckTimer();
    static Stamp stampOf(const std::string& path);
    // Those of the rows that still show the path: the list may have
    // changed since they asked.
    std::vector<int> rowsShowing(const std::string& path, std::vector<int> rows) const;

    std::function<const Paths&()> m_paths;
    std::shared_ptr<ThumbnailCache> m_cache;
    mutable std::unordered_map<std::string, Kept> m_kept;
    // Most recently drawn first.
    mutable std::list<std::string> m_recent;
    QTimer* m_recheck = nullptr;
};

}
