#include "window/ThumbnailListModel.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <time.h>

#include "models/ThumbnailQueue.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle {

// The requests in flight, shared with their jobs: a job that ends after
// the model is gone finds the cache gone too and drops its image. Touched
// on the main thread only.
struct ThumbnailCache {
    struct Request {
        uint64_t id = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::list<std::string>::iterator order;
        // The rows that asked for it.
        std::vector<int> rows;
    };
    std::unordered_map<std::string, Request> pending;
    // Oldest first: past the cap, requests for rows long scrolled past give
    // way to those the view asks for now.
    std::list<std::string> order;
    uint64_t nextId = 1;
    ThumbnailListModel* owner = nullptr;

    void cancel(const std::string& path)
    {
        auto found = pending.find(path);
        if (found == pending.end())
            return;
        *found->second.cancelled = true;
        order.erase(found->second.order);
        pending.erase(found);
    }
};

namespace {

void addRow(std::vector<int>& rows, int row)
{
    if (std::find(rows.begin(), rows.end(), row) == rows.end())
        rows.push_back(row);
}

// Every icon square and of one size, the picture in its middle: the view
// measures its items from one icon, and a portrait one drawn taller than
// that would cover its own name below it.
QImage squareIcon(const QImage& image)
{
    QImage square(ThumbnailListModel::kThumbnailSize, ThumbnailListModel::kThumbnailSize, QImage::Format_ARGB32_Premultiplied);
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
    m_recheck = new QTimer(this);
    m_recheck->setInterval(kRecheckMilliseconds);
    QObject::connect(m_recheck, &QTimer::timeout, this, [this] { recheckChangedFiles(); });
}

ThumbnailListModel::~ThumbnailListModel()
{
    m_cache->owner = nullptr;
    for (auto& [path, request] : m_cache->pending)
        *request.cancelled = true;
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
    auto kept = m_kept.find(path);
    if (role == Qt::ToolTipRole) {
        // A row left blank says why when pointed at.
        bool failed = kept != m_kept.end() && !kept->second.reason.empty();
        return QString::fromStdString(failed ? path + "\n" + kept->second.reason : path);
    }
    if (role == Qt::DecorationRole) {
        if (kept != m_kept.end()) {
            // Drawn now: the last to be given up.
            m_recent.splice(m_recent.begin(), m_recent, kept->second.recent);
            addRow(kept->second.rows, index.row());
            if (!kept->second.icon.isNull())
                return kept->second.icon;
            static const QIcon unreadable(unreadableIcon());
            return unreadable;
        }
        requestThumbnail(path, index.row());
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
    // Rows are numbered anew: each asks again as it is drawn.
    for (auto& [path, kept] : m_kept)
        kept.rows.clear();
    for (auto& [path, request] : m_cache->pending)
        request.rows.clear();
    endResetModel();
    const Paths& paths = m_paths();
    // Shown again: what failed is tried again, and what changed since it
    // was made is made again. At most kCachedThumbnails files are looked at.
    std::vector<std::string> stale;
    for (const auto& [path, kept] : m_kept) {
        if (!kept.reason.empty() || stampOf(path) != kept.stamp)
            stale.push_back(path);
    }
    for (const auto& path : stale)
        forget(path);
    // The first rows are what a strip shows first; further rows come as
    // the view asks for them.
    for (size_t row = 0; row < std::min(paths.size(), kCachedThumbnails); ++row) {
        auto kept = m_kept.find(paths[row]);
        if (kept != m_kept.end())
            addRow(kept->second.rows, int(row));
        else
            requestThumbnail(paths[row], int(row));
    }
    updateRecheckTimer();
}

size_t ThumbnailListModel::pendingThumbnails() const
{
    return m_cache->pending.size();
}

size_t ThumbnailListModel::thumbnailCount() const
{
    return m_kept.size();
}

ThumbnailListModel::Stamp ThumbnailListModel::stampOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return { int64_t(info.st_size), int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec };
}

std::vector<int> ThumbnailListModel::rowsShowing(const std::string& path, std::vector<int> rows) const
{
    const Paths& paths = m_paths();
    std::erase_if(rows, [&](int row) { return size_t(row) >= paths.size() || paths[size_t(row)] != path; });
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ThumbnailListModel::requestThumbnail(const std::string& path, int row) const
{
    ThumbnailCache& cache = *m_cache;
    if (auto kept = m_kept.find(path); kept != m_kept.end()) {
        addRow(kept->second.rows, row);
        return;
    }
    if (auto pending = cache.pending.find(path); pending != cache.pending.end()) {
        addRow(pending->second.rows, row);
        return;
    }
    while (cache.pending.size() >= kCachedThumbnails)
        cache.cancel(cache.order.front());
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    uint64_t id = cache.nextId++;
    cache.order.push_back(path);
    cache.pending.emplace(path, ThumbnailCache::Request { id, cancelled, std::prev(cache.order.end()), { row } });
    std::weak_ptr<ThumbnailCache> weak = m_cache;
    ThumbnailQueue::shared().add([weak, path, id, cancelled] {
        // A list closed, or scrolled far past this row, wants none of it.
        if (*cancelled || weak.expired())
            return;
        // Taken before the read: a change during it shows as a change.
        Stamp stamp = stampOf(path);
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        int64_t nowNs = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        bool settling = stamp.size < 0 || nowNs - stamp.modified < kSettlingNanoseconds;
        QImage image;
        std::string reason;
        auto loaded = ImageFile::loadThumbnail(path, kThumbnailSize);
        if (loaded) {
            // Made here, on the thumbnail thread, so the main thread only
            // stores it.
            image = squareIcon(QImage(loaded->bits(), loaded->width(), loaded->height(), loaded->bytesPerRow(),
                QImage::Format_ARGB32_Premultiplied));
        } else {
            reason = loaded.error().message;
            logWarning("thumbnail of " + path + ": " + reason);
        }
        MainThread::post([weak, path, id, image = std::move(image), reason, stamp, settling]() mutable {
            auto shared = weak.lock();
            if (!shared)
                return;
            auto request = shared->pending.find(path);
            if (request == shared->pending.end() || request->second.id != id)
                return;
            std::vector<int> rows = std::move(request->second.rows);
            shared->order.erase(request->second.order);
            shared->pending.erase(request);
            if (shared->owner)
                shared->owner->thumbnailArrived(path, std::move(image), std::move(reason), stamp, settling, std::move(rows));
        });
    });
}

void ThumbnailListModel::thumbnailArrived(
    const std::string& path, QImage image, std::string reason, Stamp stamp, bool settling, std::vector<int> rows)
{
    forget(path);
    while (m_kept.size() >= kCachedThumbnails) {
        m_kept.erase(m_recent.back());
        m_recent.pop_back();
    }
    m_recent.push_front(path);
    Kept& kept = m_kept[path];
    kept.recent = m_recent.begin();
    if (!image.isNull())
        kept.icon = QIcon(QPixmap::fromImage(std::move(image)));
    kept.reason = std::move(reason);
    kept.stamp = stamp;
    kept.watched = !kept.reason.empty() || settling;
    kept.rows = rowsShowing(path, std::move(rows));
    for (int row : kept.rows)
        emit dataChanged(index(row), index(row), { Qt::DecorationRole });
    updateRecheckTimer();
    if (onThumbnailArrived)
        onThumbnailArrived();
}

void ThumbnailListModel::forget(const std::string& path)
{
    auto kept = m_kept.find(path);
    if (kept == m_kept.end())
        return;
    m_recent.erase(kept->second.recent);
    m_kept.erase(kept);
}

void ThumbnailListModel::recheckChangedFiles()
{
    std::vector<std::pair<std::string, std::vector<int>>> changed;
    for (auto& [path, kept] : m_kept) {
        if (!kept.watched)
            continue;
        Stamp now = stampOf(path);
        if (now != kept.stamp) {
            changed.emplace_back(path, rowsShowing(path, kept.rows));
            continue;
        }
        // Left alone long enough, a file that read is taken as written.
        timespec clock {};
        clock_gettime(CLOCK_REALTIME, &clock);
        int64_t nowNs = int64_t(clock.tv_sec) * 1'000'000'000 + clock.tv_nsec;
        if (kept.reason.empty() && nowNs - now.modified >= kSettlingNanoseconds)
            kept.watched = false;
    }
    // Made again for the rows that show it; a row not drawn since asks
    // when it is.
    for (const auto& [path, rows] : changed) {
        forget(path);
        for (int row : rows)
            requestThumbnail(path, row);
    }
    updateRecheckTimer();
}

void ThumbnailListModel::updateRecheckTimer()
{
    bool watching = std::any_of(m_kept.begin(), m_kept.end(), [](const auto& entry) { return entry.second.watched; });
    if (watching && !m_recheck->isActive())
        m_recheck->start();
    else if (!watching && m_recheck->isActive())
        m_recheck->stop();
}

}
