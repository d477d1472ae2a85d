/*
 * Runs a single-selection thumbnail browser of picture files. The model reads m_images through a
 * callback, so each reload shows that vector as it stands. New paths pass through collect and
 * collectOne into m_importedImages, and updateDatasource moves them into m_images. Folder loads
 * post that move to the main thread, and user additions gather on a worker thread. Both posted
 * tasks check the alive token first.
 */
#include "window/BGViewController.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QListView>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <set>

#include "canvas/Resources.h"
#include "platform/core/MainThread.h"
#include "platform/core/Thread.h"
#include "platform/gui/Dialogs.h"
#include "window/ImageBrowserList.h"
#include "window/MainWindowDocument.h"
#include "window/ThumbnailListModel.h"

namespace montrelle {

namespace fs = std::filesystem;

namespace {

const std::set<QString>& readableTypes()
{
    // Built once on first use from the types the image reader reports; later calls reuse the set.
    static const std::set<QString> types = [] {
        std::set<QString> names;
        for (const QByteArray& name : QImageReader::supportedMimeTypes())
            names.insert(QString::fromLatin1(name));
        return names;
    }();
    return types;
}

// fs::status follows links. Any error, a folder or a non-picture leaves found untouched and gives
// false.
bool collectOne(const std::string& path, std::vector<std::string>& found)
{
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    // A folder is never a picture here: one whose name has an extension is
    // a package, and one without has no content type.
    if (error || status.type() != fs::file_type::regular || !BGViewController::isImageFile(path))
        return false;
    found.push_back(path);
    return true;
}

// The pictures under a path, as the browser takes them: apart from the
// browser, so the add thread can run it without touching it.
bool collect(const std::string& path, bool recursive, std::vector<std::string>& found)
{
    // Answers true for any path the name check accepts, even when nothing under it is taken.
    if (!ImageBrowserList::isImagePath(path))
        return false;
    std::error_code error;
    if (!fs::is_directory(path, error)) {
        collectOne(path, found);
        return true;
    }
    // Without the recursive flag each entry must be a picture file itself; with it, each entry
    // goes through the name check again and may open further folders.
    for (const auto& entry : ImageBrowserList::sortedEntries(path)) {
        if (recursive)
            collect(entry, true, found);
        else
            collectOne(entry, found);
    }
    return true;
}

}

BGViewController::BGViewController()
    : m_alive(this)
{
    m_widget = new QWidget;
    m_widget->setObjectName(QStringLiteral("BackgroundPictures"));
    m_widget->setWindowTitle(QStringLiteral("Background Pictures"));
    auto* layout = new QVBoxLayout(m_widget);
    m_view = new QListView(m_widget);
    m_view->setObjectName(QStringLiteral("bgImageBrowser"));
    // The model borrows m_images through this callback, so every change to the vector needs a
    // reload.
    m_model = new ThumbnailListModel([this]() -> const std::vector<std::string>& { return m_images; }, m_view);
    m_model->title = [](const std::string& path) {
        QFileInfo file(QString::fromStdString(path));
        QString extension = file.suffix();
        return extension.isEmpty() ? file.completeBaseName() : file.completeBaseName() + QLatin1Char('\n') + extension;
    };
    m_view->setModel(m_model);
    m_view->setViewMode(QListView::IconMode);
    m_view->setMovement(QListView::Static);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setWordWrap(true);
    layout->addWidget(m_view, 1);

    auto* bar = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add…"), m_widget);
    add->setToolTip(QStringLiteral("Add pictures to the browser"));
    QObject::connect(add, &QPushButton::clicked, m_widget, [this] { addImageButtonClicked(); });
    bar->addWidget(add);
    bar->addStretch(1);
    auto* zoom = new QSlider(Qt::Horizontal, m_widget);
    zoom->setRange(0, 100);
    zoom->setValue(20);
    zoom->setMaximumWidth(120);
    // The slider's 0..100 becomes a 0..1 zoom; its starting 20 matches the 0.2 applied below.
    QObject::connect(zoom, &QSlider::valueChanged, m_widget, [this](int value) { zoomSliderDidChange(value / 100.0); });
    bar->addWidget(zoom);
    layout->addLayout(bar);

    QObject::connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, m_widget,
        [this] { imageBrowserSelectionDidChange(); });
    QObject::connect(m_view, &QListView::doubleClicked, m_widget, [this](const QModelIndex& index) {
        if (index.isValid())
            cellWasDoubleClickedAtIndex(size_t(index.row()));
    });

    zoomSliderDidChange(0.2);
    loadimage();
}

BGViewController::~BGViewController()
{
    // Revoked before the widget goes, so tasks already posted to the main thread find the token
    // dead and skip.
    m_alive.revoke();
    delete m_widget;
}

QListView* BGViewController::imageBrowser() const
{
    return m_view;
}

bool BGViewController::isImageFile(const std::string& path)
{
    static const QMimeDatabase types;
    QFileInfo file(QString::fromStdString(path));
    QMimeType type = file.suffix().isEmpty() ? types.mimeTypeForFile(file, QMimeDatabase::MatchContent)
                                             : types.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    // The default type is what the database returns when nothing matches, so an unknown file is
    // refused.
    if (!type.isValid() || type.isDefault())
        return false;
    const auto& readable = readableTypes();
    if (readable.count(type.name()))
        return true;
    // A type the reader does not list is still accepted when any type it derives from is listed.
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), [&](const QString& name) { return readable.count(name) > 0; });
}

void BGViewController::loadimage()
{
    addoutlineImagesWithPaths(resourcePath("mask", "bundle"));
}

bool BGViewController::addAnImageWithPath(const std::string& path)
{
    return collectOne(path, m_importedImages);
}

bool BGViewController::addImagesWithPath(const std::string& path, bool recursive)
{
    return collect(path, recursive, m_importedImages);
}

void BGViewController::addoutlineImagesWithPaths(const std::string& folder)
{
    // What an earlier folder left waiting for the view goes too: the view
    // shows this folder in place of what was there.
    m_images.clear();
    m_importedImages.clear();
    // Each entry that both the name check and addImagesWithPath accept is also recorded in
    // m_strimages.
    for (const auto& entry : ImageBrowserList::sortedEntries(folder)) {
        if (ImageBrowserList::isImagePath(entry) && addImagesWithPath(entry, false))
            m_strimages.push_back(entry);
    }
    // This reload shows the emptied list; the posted updateDatasource then brings the found
    // pictures into view unless the controller is gone.
    m_model->reload();
    auto alive = m_alive.watch();
    MainThread::post([this, alive] {
        if (alive.get())
            updateDatasource();
    });
}

void BGViewController::addImagesWithPaths(std::vector<std::string> paths)
{
    auto alive = m_alive.watch();
    // The paths are copied into the task and results gather in a local vector, so the worker reads
    // no member; only the main-thread task touches m_importedImages.
    auto work = [this, alive, paths] {
        std::vector<std::string> found;
        for (const auto& path : paths)
            collect(path, false, found);
        MainThread::post([this, alive, found] {
            if (!alive.get())
                return;
            m_importedImages.insert(m_importedImages.end(), found.begin(), found.end());
            updateDatasource();
        });
    };
    // When no thread can be started, the same work runs here and still posts its result.
    if (!Thread::detach("add-pictures", work))
        work();
}

void BGViewController::updateDatasource()
{
    // Appending and then clearing shows each added path once, after what was already shown.
    m_images.insert(m_images.end(), m_importedImages.begin(), m_importedImages.end());
    m_importedImages.clear();
    m_model->reload();
}

void BGViewController::addImageButtonClicked()
{
    Dialogs::FilePanel panel;
    panel.title = "Add Pictures";
    panel.allowsMultipleSelection = true;
    std::vector<std::string> chosen = Dialogs::shared().runOpenPanel(panel);
    if (!chosen.empty())
        addImagesWithPaths(std::move(chosen));
}

void BGViewController::zoomSliderDidChange(double zoom)
{
    // A zoom of 0 gives 48-pixel icons and 1 gives kThumbnailSize; the grid adds 16 across and 40
    // down for the two-line titles.
    int side = 48 + int(zoom * (ThumbnailListModel::kThumbnailSize - 48));
    m_view->setIconSize({ side, side });
    m_view->setGridSize({ side + 16, side + 40 });
}

void BGViewController::removeimage()
{
    m_images.clear();
    m_importedImages.clear();
    m_model->reload();
    // Only the list view is hidden; the buttons stay.
    m_view->hide();
}

void BGViewController::imageBrowserSelectionDidChange()
{
    QModelIndexList chosen = m_view->selectionModel()->selectedIndexes();
    if (chosen.isEmpty() || !m_document)
        return;
    // Single selection leaves at most one index; the bound check guards against a row past the end
    // of m_images.
    size_t row = size_t(chosen.front().row());
    if (row < m_images.size())
        m_document->selectBgPicture(m_images[row], "0");
}

void BGViewController::cellWasDoubleClickedAtIndex(size_t index)
{
    if (m_document && index < m_images.size())
        m_document->selectBgPicture(m_images[index], "1");
}

}
