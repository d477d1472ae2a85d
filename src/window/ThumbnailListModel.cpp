#include "window/ThumbnailListModel.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <set>

#include "models/ThumbnailQueue.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle {

// Thumbnails by path, shared with the loads in flight: a load that ends
// after the model is gone finds the cache gone too and drops its image.
struct ThumbnailCache {
    std::map<std::string, QImage> images; // a null image: the file is unreadable
    // Why each unreadable file is, for its row's tool tip.
    std::map<std::string, std::string> reasons;
    std::set<std::string> pending;
    ThumbnailListModel* owner = nullptr;
};

namespace {

// Every icon square and of one size, the picture in its middle: the view
// measures its items from one icon, and a portrait one drawn taller than
// that would cover its own name below it.
QPixmap squareIcon(const QImage& image)
{
    QPixmap square(ThumbnailListModel::kThumbnailSize, ThumbnailListModel::kThumbnailSize);
    square.fill(Qt::transparent);
    if (image.isNull())
        return square;
    QImage fitted = image.width() > square.width() || image.height() > square.height()
        ? image.scaled(square.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : image;
    QPainter painter(&square);
    painter.drawImage((square.width() - fitted.width()) / 2, (square.height() - fitted.height()) / 2, fitted);
    return square;
}

// A file that did not read: a framed tile that says so, rather than a
// blank one that looks like a thumbnail still on its way.
QPixmap unreadableIcon()
{
    QPixmap tile(ThumbnailListModel::kThumbnailSize, ThumbnailListModel::kThumbnailSize);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    QRect frame = tile.rect().adjusted(8, 8, -9, -9);
    painter.fillRect(frame, QColor(235, 235, 235));
    painter.setPen(QPen(QColor(170, 60, 60), 2));
    painter.drawRect(frame);
    painter.drawLine(frame.topLeft() + QPoint(16, 16), frame.bottomRight() - QPoint(16, 16));
    painter.drawLine(frame.topRight() + QPoint(-16, 16), frame.bottomLeft() + QPoint(16, -16));
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(120, 30, 30));
    painter.drawText(frame, Qt::AlignCenter, QString::fromUtf8(ThumbnailListModel::kUnreadable));
    return tile;
}

}

ThumbnailListModel::ThumbnailListModel(std::function<const Paths&()> paths, QObject* parent)
    : QAbstractListModel(parent)
    , m_paths(std::move(paths))
    , m_cache(std::make_shared<ThumbnailCache>())
{
    m_cache->owner = this;
}

ThumbnailListModel::~ThumbnailListModel()
{
    m_cache->owner = nullptr;
}

int ThumbnailListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_paths().size());
}

QVariant ThumbnailListModel::data(const QModelIndex& index, int role) const
{
    const Paths& paths = m_paths();
    if (!index.isValid() || size_t(index.row()) >= paths.size())
        return {};
    const std::string& path = paths[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return title ? title(path) : QFileInfo(QString::fromStdString(path)).completeBaseName();
    if (role == Qt::ToolTipRole) {
        // A row left blank says why when pointed at.
        auto reason = m_cache->reasons.find(path);
        return QString::fromStdString(reason == m_cache->reasons.end() ? path : path + "\n" + reason->second);
    }
    if (role == Qt::DecorationRole) {
        // An icon, which the view scales to its icon size; made once per
        // thumbnail, here on the main thread where pixmaps live.
        if (auto icon = m_icons.find(path); icon != m_icons.end())
            return icon->second;
        auto found = m_cache->images.find(path);
        if (found != m_cache->images.end() && !found->second.isNull())
            return m_icons.emplace(path, QIcon(squareIcon(found->second))).first->second;
        if (found != m_cache->images.end()) {
            static const QIcon unreadable(unreadableIcon());
            return unreadable;
        }
        // Until the thumbnail comes, a clear one of full size: items are
        // measured once, from the first, and must not come out small.
        static const QIcon waiting = [] {
            QPixmap clear(kThumbnailSize, kThumbnailSize);
            clear.fill(Qt::transparent);
            return QIcon(clear);
        }();
        return waiting;
    }
    return {};
}

Qt::ItemFlags ThumbnailListModel::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
}

void ThumbnailListModel::reload()
{
    beginResetModel();
    endResetModel();
    for (const auto& path : m_paths())
        requestThumbnail(path);
}

size_t ThumbnailListModel::pendingThumbnails() const
{
    return m_cache->pending.size();
}

size_t ThumbnailListModel::thumbnailCount() const
{
    return m_cache->images.size();
}

void ThumbnailListModel::requestThumbnail(const std::string& path)
{
    if (m_cache->images.count(path) || m_cache->pending.count(path))
        return;
    m_cache->pending.insert(path);
    std::weak_ptr<ThumbnailCache> weak = m_cache;
    ThumbnailQueue::shared().add([weak, path] {
        // A list closed while its thumbnails waited wants none of them.
        if (weak.expired())
            return;
        QImage image;
        std::string reason;
        auto loaded = ImageFile::loadThumbnail(path, kThumbnailSize);
        if (loaded) {
            // Made here, on the thumbnail thread, so the main thread only
            // stores it.
            image = QImage(loaded->bits(), loaded->width(), loaded->height(), loaded->bytesPerRow(),
                QImage::Format_ARGB32_Premultiplied)
                        .copy();
        } else {
            reason = loaded.error().message;
            logWarning("thumbnail of " + path + ": " + reason);
        }
        MainThread::post([weak, path, image, reason] {
            auto cache = weak.lock();
            if (!cache)
                return;
            cache->pending.erase(path);
            cache->images[path] = image;
            if (!reason.empty())
                cache->reasons[path] = reason;
            else
                cache->reasons.erase(path);
            if (cache->owner)
                cache->owner->thumbnailArrived(path);
        });
    });
}

void ThumbnailListModel::thumbnailArrived(const std::string& path)
{
    const Paths& paths = m_paths();
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i] == path)
            emit dataChanged(index(int(i)), index(int(i)), { Qt::DecorationRole });
    }
    if (onThumbnailArrived)
        onThumbnailArrived();
}

}
