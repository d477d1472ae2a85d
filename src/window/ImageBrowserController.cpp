#include "window/ImageBrowserController.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>

#include <map>
#include <set>

#include "models/ThumbnailQueue.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle {

// Thumbnails by path, shared with the loads in flight: a load that ends
// after the strip is gone finds the cache gone too and drops its image.
struct ThumbnailCache {
    std::map<std::string, QImage> images; // a null image: the file is unreadable
    std::set<std::string> pending;
    ImageBrowserController* owner = nullptr;
};

class StripModel : public QAbstractListModel {
public:
    StripModel(ImageBrowserList& list, ThumbnailCache& cache, QObject* parent)
        : QAbstractListModel(parent)
        , m_list(list)
        , m_cache(cache)
    {
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_list.count()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || size_t(index.row()) >= m_list.count())
            return {};
        const std::string& path = m_list.at(size_t(index.row()));
        if (role == Qt::DisplayRole)
            return QFileInfo(QString::fromStdString(path)).completeBaseName();
        if (role == Qt::ToolTipRole)
            return QString::fromStdString(path);
        if (role == Qt::DecorationRole) {
            // An icon, which the view scales to its icon size; made once
            // per thumbnail, here on the main thread where pixmaps live.
            if (auto icon = m_icons.find(path); icon != m_icons.end())
                return icon->second;
            auto found = m_cache.images.find(path);
            if (found != m_cache.images.end() && !found->second.isNull())
                return m_icons.emplace(path, QIcon(QPixmap::fromImage(found->second))).first->second;
            // Until the thumbnail comes, a clear one of full size: items
            // are measured once, from the first, and must not come out small.
            static const QIcon waiting = [] {
                QPixmap clear(ImageBrowserController::kThumbnailSize, ImageBrowserController::kThumbnailSize);
                clear.fill(Qt::transparent);
                return QIcon(clear);
            }();
            return waiting;
        }
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
    }

    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    void pathChanged(const std::string& path)
    {
        for (size_t i = 0; i < m_list.count(); ++i) {
            if (m_list.at(i) == path)
                emit dataChanged(index(int(i)), index(int(i)), { Qt::DecorationRole });
        }
    }

private:
    ImageBrowserList& m_list;
    ThumbnailCache& m_cache;
    mutable std::map<std::string, QIcon> m_icons;
};

// The list view: drags carry file lists (so the page takes them), drops
// from itself reorder, drops from elsewhere add images.
class StripView : public QListView {
public:
    StripView(ImageBrowserController& controller, QWidget* parent)
        : QListView(parent)
        , m_controller(controller)
    {
    }

protected:
    void startDrag(Qt::DropActions) override
    {
        std::vector<size_t> rows = selectedRows();
        if (rows.empty())
            return;
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (size_t row : rows)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(m_controller.m_list.at(row))));
        mime->setUrls(urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        QVariant icon = model()->data(model()->index(int(rows.front()), 0), Qt::DecorationRole);
        if (icon.canConvert<QIcon>())
            drag->setPixmap(icon.value<QIcon>().pixmap(64, 64));
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }

    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void dropEvent(QDropEvent* event) override
    {
        if (event->source() == this) {
            QModelIndex at = indexAt(event->position().toPoint());
            size_t destination = at.isValid() ? size_t(at.row()) : m_controller.m_list.count();
            m_controller.m_list.moveItemsAtIndexes(selectedRows(), destination);
            event->setDropAction(Qt::CopyAction);
            event->accept();
            m_controller.listChanged();
            return;
        }
        std::vector<std::string> paths;
        for (const QUrl& url : event->mimeData()->urls()) {
            if (url.isLocalFile())
                paths.push_back(url.toLocalFile().toStdString());
        }
        m_controller.m_list.addDroppedPaths(paths);
        event->acceptProposedAction();
        m_controller.listChanged();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            m_controller.m_list.removeItemsAtIndexes(selectedRows());
            m_controller.listChanged();
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    std::vector<size_t> selectedRows() const
    {
        std::vector<size_t> rows;
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            rows.push_back(size_t(index.row()));
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    ImageBrowserController& m_controller;
};

ImageBrowserController::ImageBrowserController()
    : m_cache(std::make_shared<ThumbnailCache>())
{
    m_cache->owner = this;
    m_widget = new QWidget;
    m_widget->setObjectName(QStringLiteral("ImageBrowser"));
    auto* layout = new QVBoxLayout(m_widget);
    layout->setContentsMargins(0, 0, 0, 0);

    m_view = new StripView(*this, m_widget);
    m_view->setObjectName(QStringLiteral("imageBrowserView"));
    m_model = new StripModel(m_list, *m_cache, m_view);
    m_view->setModel(m_model);
    m_view->setViewMode(QListView::IconMode);
    m_view->setMovement(QListView::Static);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setUniformItemSizes(true);
    // A folder of hundreds of photos is laid out a slice per event, so the
    // window never waits for the whole strip.
    m_view->setLayoutMode(QListView::Batched);
    m_view->setBatchSize(40);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setDragEnabled(true);
    m_view->setAcceptDrops(true);
    m_view->setDropIndicatorShown(true);
    m_view->setDragDropMode(QAbstractItemView::DragDrop);
    m_view->setWordWrap(true);
    layout->addWidget(m_view, 1);

    auto* bar = new QHBoxLayout;
    m_label = new QLabel(m_widget);
    m_label->setObjectName(QStringLiteral("ibtotalImages"));
    bar->addWidget(m_label);
    m_busy = new QProgressBar(m_widget);
    m_busy->setObjectName(QStringLiteral("busyIndicator"));
    m_busy->setRange(0, 0);
    m_busy->setMaximumWidth(80);
    m_busy->setTextVisible(false);
    m_busy->hide();
    bar->addWidget(m_busy);
    bar->addStretch(1);
    auto* add = new QPushButton(QStringLiteral("Add…"), m_widget);
    QObject::connect(add, &QPushButton::clicked, m_widget, [this] { addImageButtonClicked(); });
    bar->addWidget(add);
    auto* zoom = new QSlider(Qt::Horizontal, m_widget);
    zoom->setRange(0, 100);
    zoom->setValue(20);
    zoom->setMaximumWidth(100);
    QObject::connect(zoom, &QSlider::valueChanged, m_widget, [this](int value) { zoomSliderDidChange(value / 100.0); });
    bar->addWidget(zoom);
    layout->addLayout(bar);

    zoomSliderDidChange(0.2);
    updateDatasource();
}

ImageBrowserController::~ImageBrowserController()
{
    m_cache->owner = nullptr;
    delete m_widget;
}

QListView* ImageBrowserController::browserView() const
{
    return m_view;
}

void ImageBrowserController::addoutlineImagesWithPaths(const std::string& folder)
{
    m_list.addoutlineImagesWithPaths(folder);
    updateDatasource();
}

void ImageBrowserController::updateDatasource()
{
    m_model->reload();
    m_label->setText(QString::fromStdString(m_list.label()));
    for (size_t i = 0; i < m_list.count(); ++i)
        requestThumbnail(m_list.at(i));
    thumbnailArrived();
}

void ImageBrowserController::listChanged()
{
    updateDatasource();
    if (onListChanged)
        onListChanged();
}

void ImageBrowserController::requestThumbnail(const std::string& path)
{
    if (m_cache->images.count(path) || m_cache->pending.count(path))
        return;
    m_cache->pending.insert(path);
    std::weak_ptr<ThumbnailCache> weak = m_cache;
    ThumbnailQueue::shared().add([weak, path] {
        // A strip closed while its thumbnails waited wants none of them.
        if (weak.expired())
            return;
        QImage image;
        auto loaded = ImageFile::loadThumbnail(path, kThumbnailSize);
        if (loaded) {
            // Made here, on the thumbnail thread, so the main thread only
            // stores it.
            image = QImage(loaded->bits(), loaded->width(), loaded->height(), loaded->bytesPerRow(),
                QImage::Format_ARGB32_Premultiplied)
                        .copy();
        } else {
            logWarning("thumbnail of " + path + ": " + loaded.error().message);
        }
        MainThread::post([weak, path, image] {
            auto cache = weak.lock();
            if (!cache)
                return;
            cache->pending.erase(path);
            cache->images[path] = image;
            if (cache->owner) {
                cache->owner->m_model->pathChanged(path);
                cache->owner->thumbnailArrived();
            }
        });
    });
}

void ImageBrowserController::thumbnailArrived()
{
    m_busy->setVisible(!m_cache->pending.empty());
}

void ImageBrowserController::addImageButtonClicked()
{
    QStringList chosen = QFileDialog::getOpenFileNames(m_widget, QStringLiteral("Add Photos"));
    if (chosen.isEmpty()) {
        logInfo("No files selected, return...");
        return;
    }
    std::vector<std::string> paths;
    for (const QString& path : chosen)
        paths.push_back(path.toStdString());
    m_list.addDroppedPaths(paths);
    listChanged();
}

void ImageBrowserController::zoomSliderDidChange(double zoom)
{
    int side = 48 + int(zoom * (kThumbnailSize - 48));
    m_view->setIconSize({ side, side });
    m_view->setGridSize({ side + 16, side + 32 });
}

void ImageBrowserController::hideImageBrowseView()
{
    m_widget->hide();
}

void ImageBrowserController::showBrowseView()
{
    m_widget->show();
}

std::string ImageBrowserController::labelText() const
{
    return m_label->text().toStdString();
}

size_t ImageBrowserController::pendingThumbnails() const
{
    return m_cache->pending.size();
}

size_t ImageBrowserController::thumbnailCount() const
{
    return m_cache->images.size();
}

bool ImageBrowserController::isBusyIndicatorShown() const
{
    return !m_busy->isHidden();
}

}
