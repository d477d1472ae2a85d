/*
 * Wraps an ImageBrowserList in a thumbnail strip with a count label, a busy bar, an add button and
 * a zoom slider. The nested StripView turns drags, drops and Delete keys into edits of the
 * controller's m_list. Every such edit ends in listChanged, which refreshes the model, label and
 * busy bar and then calls onListChanged. The model reads the list's strimages through a callback.
 * It reports each finished thumbnail, so the busy bar shows only while thumbnails are pending.
 */
#include "window/ImageBrowserController.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/core/Log.h"
#include "window/ThumbnailListModel.h"

namespace montrelle {

// Zoom sizes come from the controller's constant while the model draws at its own, so the two must
// agree.
static_assert(ImageBrowserController::kThumbnailSize == ThumbnailListModel::kThumbnailSize);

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
    // Builds its own drag of local file URLs for the selected rows, in row order, with the first
    // row's thumbnail as the drag picture; the default action is a copy.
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
        // Only payloads with URLs are taken; anything else is refused.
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
        // A drop from this same view reorders: the sorted selected rows move before the row under
        // the cursor, or to the end over empty space.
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
        // Only local file URLs become paths; other URLs in the drop are skipped.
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
        // Delete and Backspace remove the selected rows; every other key keeps the list view's own
        // handling.
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            m_controller.m_list.removeItemsAtIndexes(selectedRows());
            m_controller.listChanged();
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    // Sorted ascending, because the selection model gives indexes in no set order, and the list's
    // move and remove calls receive these rows.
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
{
    m_widget = new QWidget;
    m_widget->setObjectName(QStringLiteral("ImageBrowser"));
    auto* layout = new QVBoxLayout(m_widget);
    layout->setContentsMargins(0, 0, 0, 0);

    m_view = new StripView(*this, m_widget);
    m_view->setObjectName(QStringLiteral("imageBrowserView"));
    // The model reads the list's strimages through this callback, so it sees the list as it stands
    // at each reload.
    m_model = new ThumbnailListModel([this]() -> const ImageBrowserList::Paths& { return *m_list.strimages(); }, m_view);
    // Each finished thumbnail rechecks whether the busy bar should stay shown.
    m_model->onThumbnailArrived = [this] { thumbnailArrived(); };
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
    // A 0..0 range turns the progress bar into an indeterminate busy indicator; it starts hidden.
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

    // Matches the slider's starting 20, then fills the strip, label and busy bar once.
    zoomSliderDidChange(0.2);
    updateDatasource();
}

ImageBrowserController::~ImageBrowserController()
{
    // Deleting the widget also deletes the view and, with it, the model parented to the view.
    delete m_widget;
}

QListView* ImageBrowserController::browserView() const
{
    return m_view;
}

void ImageBrowserController::addoutlineImagesWithPaths(const std::string& folder)
{
    // Refreshes the view but does not call onListChanged.
    m_list.addoutlineImagesWithPaths(folder);
    updateDatasource();
}

void ImageBrowserController::updateDatasource()
{
    m_model->reload();
    m_label->setText(QString::fromStdString(m_list.label()));
    // Rechecked here as well as on each thumbnail, so the bar matches the pending count after any
    // change.
    thumbnailArrived();
}

void ImageBrowserController::listChanged()
{
    updateDatasource();
    if (onListChanged)
        onListChanged();
}

void ImageBrowserController::thumbnailArrived()
{
    m_busy->setVisible(m_model->pendingThumbnails() > 0);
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
    // Chosen files join the list the same way as files dropped from elsewhere.
    m_list.addDroppedPaths(paths);
    listChanged();
}

void ImageBrowserController::zoomSliderDidChange(double zoom)
{
    // A zoom of 0 gives 48-pixel icons and 1 gives kThumbnailSize; the grid adds 16 across and 32
    // down for the title.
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
    return m_model->pendingThumbnails();
}

size_t ImageBrowserController::thumbnailCount() const
{
    return m_model->thumbnailCount();
}

bool ImageBrowserController::isBusyIndicatorShown() const
{
    // isHidden reflects the bar's own hide and show, so the answer holds even while the browser
    // widget itself is not on screen.
    return !m_busy->isHidden();
}

}
