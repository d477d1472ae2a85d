#pragma once

#include <QAbstractListModel>
#include <QIcon>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace montrelle {

struct ThumbnailCache;

// A list of photo paths as icons for a QListView in icon mode. The
// thumbnails are made on the thumbnail threads, at most kThumbnailSize
// pixels a side, and stored on the main thread; until one comes, its row
// shows a clear icon of full size.
class ThumbnailListModel : public QAbstractListModel {
public:
    // The longer side of a thumbnail, in pixels.
    static constexpr int kThumbnailSize = 160;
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
    size_t thumbnailCount() const;

    // What a row shows under its icon; the file's name without its
    // extension unless set.
    std::function<QString(const std::string& path)> title;
    // After each thumbnail has been stored.
    std::function<void()> onThumbnailArrived;

private:
    void requestThumbnail(const std::string& path);
    void thumbnailArrived(const std::string& path);

    std::function<const Paths&()> m_paths;
    std::shared_ptr<ThumbnailCache> m_cache;
    mutable std::map<std::string, QIcon> m_icons;
};

}
