/*
 * Runs the template chooser: a search field, an add button and a wrapping icon list whose rows
 * come from m_allImages, with m_filePictures holding a decoded picture at the same index and
 * m_images the indices the current search leaves shown. The built-in layout pictures are loaded by
 * awakeFromNib, and reloadData rebuilds the list from m_images. Choosing or double-clicking a row
 * sets the page layout and tells the template window. Added files are found and decoded on a
 * detached thread, then moved on the main thread through m_importedImages into the lists by
 * updateDatasource. A shared alive flag, cleared first in the destructor, makes posted work and
 * open-panel callbacks return without touching the controller.
 */
#include "window/TemplateImageBrowserController.h"

#include <filesystem>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "editor/PageDefaults.h"
#include "layout/LayoutValue.h"
#include "platform/core/AsciiText.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/core/Thread.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/Dialogs.h"
#include "window/BGViewController.h"
#include "window/ImageBrowserList.h"
#include "window/TemplateImageBrowserCell.h"
#include "window/TemplateImageBrowserView.h"
#include "window/TemplatePictures.h"
#include "window/TemplateWindow.h"

namespace montrelle {

namespace fs = std::filesystem;

namespace {

// Deep enough for any real photo tree; it also stops a folder that holds
// itself through a link from being walked for ever.
constexpr int kMaxFolderDepth = 16;

// Adds the path only when fs::status calls it a regular file and it passes isImageFile; folders,
// broken links and any status error leave it out.
void collectOne(const std::string& path, std::vector<std::string>& found)
{
    // A folder never qualifies here: it has no image type.
    std::error_code error;
    // fs::status follows links, so a link to an image file is taken as the image.
    if (fs::status(path, error).type() == fs::file_type::regular && !error
        && TemplateImageBrowserController::isImageFile(path))
        found.push_back(path);
}

// A plain path goes straight to collectOne. A folder's sorted entries are each checked, and a
// subfolder is walked only when recursive, under kMaxFolderDepth and not a link; otherwise it
// reaches collectOne, which drops it. For example, a non-recursive add of a folder takes only its
// own image files.
void collect(const std::string& path, bool recursive, std::vector<std::string>& found, int depth = 0)
{
    std::error_code error;
    if (!fs::is_directory(path, error)) {
        collectOne(path, found);
        return;
    }
    for (const std::string& entry : ImageBrowserList::sortedEntries(path)) {
        if (recursive && depth < kMaxFolderDepth && !fs::is_symlink(entry, error))
            collect(entry, true, found, depth + 1);
        else
            collectOne(entry, found);
    }
}

// The folder's entries that the browse of a folder takes, by name alone.
std::vector<std::string> folderPictures(const std::string& folder)
{
    std::vector<std::string> paths;
    for (const std::string& entry : ImageBrowserList::sortedEntries(folder)) {
        // Lowercased first, so "Beach.JPG" passes; collect still checks that the entry is a
        // regular image file.
        std::string extension = asciiLowercase(fs::path(entry).extension().string());
        for (const char* accepted : { ".jpg", ".jpeg", ".png", ".tif", ".gif", ".tiff" }) {
            if (extension == accepted) {
                collect(entry, false, paths);
                break;
            }
        }
    }
    return paths;
}

QImage pictureOf(const std::string& path)
{
    // The thumbnail's longer side is bounded by the larger of the chooser picture's width and
    // height.
    auto loaded = ImageFile::loadThumbnail(path, std::max(TemplatePictures::kWidth, TemplatePictures::kHeight));
    if (!loaded) {
        logWarning("template picture " + path + ": " + loaded.error().message);
        return {};
    }
    // The QImage is built over the loaded buffer without owning it; copy() gives it its own pixels
    // before `loaded` is freed.
    return QImage(loaded->bits(), loaded->width(), loaded->height(), loaded->bytesPerRow(), QImage::Format_ARGB32_Premultiplied).copy();
}

std::vector<TemplateImageBrowserController::Imported> withPictures(const std::vector<std::string>& paths)
{
    // Only what the chooser can hold is decoded; the rest is counted.
    std::vector<TemplateImageBrowserController::Imported> imported;
    // Past the first kMaxPictures paths, each entry keeps its path but gets a null picture, so
    // updateDatasource can still count what it leaves out.
    for (size_t i = 0; i < paths.size(); ++i)
        imported.push_back({ paths[i], i < TemplateImageBrowserController::kMaxPictures ? pictureOf(paths[i]) : QImage() });
    return imported;
}

}

std::string templateImageObject::imageTitle() const
{
    // The file name without its last extension: "/a/Beach.Day.jpg" gives "Beach.Day".
    return std::filesystem::path(m_path).stem().string();
}

TemplateImageBrowserController::TemplateImageBrowserController(TemplateWindow& templateWindow, QWidget* parent, PictureLookup hasPicture)
    : m_templateWindow(templateWindow)
    , m_hasPicture(std::move(hasPicture))
    , m_receiver(std::make_unique<QObject>())
{
    m_searchField = new QLineEdit(parent);
    m_searchField->setPlaceholderText(QStringLiteral("Search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setObjectName(QStringLiteral("templateSearch"));
    m_addButton = new QPushButton(QStringLiteral("Add…"), parent);
    m_addButton->setObjectName(QStringLiteral("templateAdd"));
    m_addButton->setToolTip(QStringLiteral("Add pictures to the chooser"));
    m_imageBrowser = new TemplateImageBrowserView(parent);
    m_imageBrowser->setItemDelegate(new TemplateImageBrowserCell(m_imageBrowser));
    m_imageBrowser->setObjectName(QStringLiteral("templateBrowser"));
    m_imageBrowser->setViewMode(QListView::IconMode);
    m_imageBrowser->setIconSize(QSize(TemplatePictures::kWidth, TemplatePictures::kHeight));
    // The cell's own rectangle holds the spacing between cells.
    m_imageBrowser->setGridSize(TemplateImageBrowserCell::itemSize());
    m_imageBrowser->setResizeMode(QListView::Adjust);
    m_imageBrowser->setMovement(QListView::Static);
    m_imageBrowser->setSelectionMode(QAbstractItemView::SingleSelection);
    m_imageBrowser->setWrapping(true);
    m_imageBrowser->setUniformItemSizes(true);

    QObject::connect(m_imageBrowser, &QListWidget::itemSelectionChanged, m_receiver.get(), [this] {
        // reloadData clears and re-selects rows; without this guard those changes would set the
        // page layout as if the user had chosen.
        if (m_reloading)
            return;
        std::vector<int> selection;
        for (const QModelIndex& index : m_imageBrowser->selectionModel()->selectedIndexes())
            selection.push_back(index.row());
        imageBrowserSelectionDidChange(selection);
    });
    QObject::connect(m_imageBrowser, &QListWidget::itemDoubleClicked, m_receiver.get(), [this](QListWidgetItem* item) {
        imageBrowserCellWasDoubleClickedAtIndex(m_imageBrowser->row(item));
    });
    QObject::connect(m_searchField, &QLineEdit::textChanged, m_receiver.get(), [this](const QString& text) {
        searchFieldChanged(text.toStdString());
    });
    QObject::connect(m_addButton, &QPushButton::clicked, m_receiver.get(), [this] { addImageButtonClicked(); });
}

TemplateImageBrowserController::~TemplateImageBrowserController()
{
    *m_alive = false;
    m_receiver.reset();
    // Widgets made without a parent are the controller's own.
    if (!m_imageBrowser->parent())
        delete m_imageBrowser;
    if (!m_searchField->parent())
        delete m_searchField;
    if (!m_addButton->parent())
        delete m_addButton;
}

// kLayoutPictures and kLayoutOfPicture are read side by side. Each kept name gets an empty entry
// in m_filePictures so indices stay aligned with m_allImages; built-ins are drawn from
// TemplatePictures by title instead.
void TemplateImageBrowserController::awakeFromNib()
{
    m_allImages.clear();
    m_filePictures.clear();
    for (size_t place = 0; place < std::size(kLayoutPictures); ++place) {
        std::string name = kLayoutPictures[place];
        if (m_hasPicture && !m_hasPicture(name))
            continue;
        m_allImages.emplace_back("templates/" + name + ".png", kLayoutOfPicture[place]);
        m_filePictures.emplace_back();
    }
    // "Free Style" first.
    selectLayout(kLayoutOfPicture[kFirstSelected]);
}

void TemplateImageBrowserController::selectLayout(int layout)
{
    // Every picture shown again: the one asked for may be filtered out.
    m_search.clear();
    if (!m_searchField->text().isEmpty()) {
        // Blocked so that clearing the text does not reach searchFieldChanged and reload a second
        // time.
        QSignalBlocker quiet(m_searchField);
        m_searchField->clear();
    }
    reloadData();
    // In single selection, when several rows match, the last one ends selected; the layout is set
    // below even when no row shows it.
    for (int i = 0; i < numberOfItemsInImageBrowser(); ++i) {
        if (imageBrowserItemAtIndex(i).layout() == layout)
            selectIndex(i);
    }
    pagedefaults::setLayout(layout);
    m_templateWindow.upTemplateInfo();
}

std::vector<std::string> TemplateImageBrowserController::titles() const
{
    std::vector<std::string> shown;
    for (int i = 0; i < numberOfItemsInImageBrowser(); ++i)
        shown.push_back(imageBrowserItemAtIndex(i).imageTitle());
    return shown;
}

void TemplateImageBrowserController::reloadData()
{
    // The selected picture stays selected while it is shown.
    const templateImageObject* selected = nullptr;
    if (int index = selectedIndex(); index >= 0)
        selected = &imageBrowserItemAtIndex(index);
    m_images.clear();
    for (size_t i = 0; i < m_allImages.size(); ++i) {
        if (m_search.empty() || keywordMatchSearch(m_allImages[i].imageTitle(), m_search))
            m_images.push_back(i);
    }
    m_reloading = true;
    // Items are recreated from m_images, so a row number is an index into m_images, not into
    // m_allImages.
    m_imageBrowser->clear();
    for (int i = 0; i < numberOfItemsInImageBrowser(); ++i) {
        const templateImageObject& object = imageBrowserItemAtIndex(i);
        auto* item = new QListWidgetItem(QString::fromStdString(object.imageTitle()), m_imageBrowser);
        const QImage& file = m_filePictures[m_images[size_t(i)]];
        // Imported files carry kNoLayout and show their decoded picture; layout pictures come from
        // TemplatePictures by title.
        item->setData(Qt::DecorationRole, object.layout() == kNoLayout ? file : TemplatePictures::picture(object.imageTitle()));
        if (&object == selected)
            item->setSelected(true);
    }
    m_reloading = false;
}

int TemplateImageBrowserController::selectedIndex() const
{
    const auto selected = m_imageBrowser->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

void TemplateImageBrowserController::selectIndex(int index)
{
    if (index < 0 || index >= numberOfItemsInImageBrowser())
        return;
    // setCurrentRow selects the row, which fires the selection handler and sets the layout.
    m_imageBrowser->setCurrentRow(index);
}

void TemplateImageBrowserController::setLayoutOfPicture(int shownIndex)
{
    if (shownIndex < 0 || shownIndex >= numberOfItemsInImageBrowser())
        return;
    // Imported pictures have kNoLayout, so choosing one leaves the page layout as it was.
    if (int layout = imageBrowserItemAtIndex(shownIndex).layout(); layout != kNoLayout)
        pagedefaults::setLayout(layout);
}

void TemplateImageBrowserController::imageBrowserSelectionDidChange(const std::vector<int>& selection)
{
    if (!selection.empty())
        setLayoutOfPicture(selection.front());
    m_templateWindow.upTemplateInfo();
}

// The layout is set and the info refreshed before the window reads its data and acts on the page
// model.
void TemplateImageBrowserController::imageBrowserCellWasDoubleClickedAtIndex(int index)
{
    setLayoutOfPicture(index);
    m_templateWindow.upTemplateInfo();
    m_templateWindow.getDataInfo();
    m_templateWindow.doubleClick(m_templateWindow.pageModel());
}

void TemplateImageBrowserController::searchFieldChanged(const std::string& search)
{
    m_search = search;
    reloadData();
}

bool TemplateImageBrowserController::keywordMatchSearch(const std::string& title, const std::string& search)
{
    // Qt folds case beyond ASCII, as a search field should.
    return QString::fromStdString(title).contains(QString::fromStdString(search), Qt::CaseInsensitive);
}

void TemplateImageBrowserController::addImagesWithPath(const std::string& path, bool recursive)
{
    std::vector<std::string> paths;
    // Runs here, not on a thread; the pictures wait in m_importedImages until the next
    // updateDatasource moves them into the lists.
    collect(path, recursive, paths);
    for (auto& imported : withPictures(paths))
        m_importedImages.push_back(std::move(imported));
}

void TemplateImageBrowserController::addAnImageWithPath(const std::string& path)
{
    std::vector<std::string> paths;
    collectOne(path, paths);
    for (auto& imported : withPictures(paths))
        m_importedImages.push_back(std::move(imported));
}

bool TemplateImageBrowserController::isImageFile(const std::string& path)
{
    return BGViewController::isImageFile(path);
}

void TemplateImageBrowserController::addImagesWithPaths(std::vector<std::string> paths)
{
    readOnThread(std::move(paths), false);
}

void TemplateImageBrowserController::addoutlineImagesWithPaths(const std::string& folder)
{
    // Drops the built-in pictures too, and reloads at once so the list empties before the thread's
    // folder pictures arrive.
    m_allImages.clear();
    m_filePictures.clear();
    reloadData();
    readOnThread({ folder }, true);
}

void TemplateImageBrowserController::readOnThread(std::vector<std::string> paths, bool folder)
{
    // The thread reads only the files; the lists are the main thread's, so
    // two adds at once never touch them together.
    std::weak_ptr<bool> alive = m_alive;
    // The thread touches no member; `this` is used only inside the posted task, after the alive
    // check on the main thread.
    auto work = [this, alive, paths = std::move(paths), folder] {
        std::vector<std::string> found;
        if (folder)
            found = folderPictures(paths.front());
        else {
            for (const std::string& path : paths)
                collect(path, false, found);
        }
        auto imported = std::make_shared<std::vector<Imported>>(withPictures(found));
        MainThread::post([this, alive, imported] {
            if (auto held = alive.lock(); !held || !*held)
                return;
            for (auto& one : *imported)
                m_importedImages.push_back(std::move(one));
            updateDatasource();
        });
    };
    // When no thread can be started, the work runs here, and its result still arrives through
    // MainThread::post.
    if (!Thread::detach("template-add", work))
        work();
}

void TemplateImageBrowserController::updateDatasource()
{
    // With three pictures imported and room for one, leftOut is 2: the first picture is added, the
    // last two are dropped, and the alert says "2 pictures were not added."
    size_t room = kMaxPictures > m_allImages.size() ? kMaxPictures - m_allImages.size() : 0;
    size_t leftOut = m_importedImages.size() > room ? m_importedImages.size() - room : 0;
    for (size_t i = 0; i < m_importedImages.size() - leftOut; ++i) {
        m_allImages.emplace_back(m_importedImages[i].path, kNoLayout);
        m_filePictures.push_back(std::move(m_importedImages[i].picture));
    }
    m_importedImages.clear();
    reloadData();
    if (leftOut) {
        Dialogs::Alert alert;
        alert.messageText = std::to_string(leftOut) + (leftOut == 1 ? " picture was" : " pictures were") + " not added.";
        alert.informativeText = "The template chooser holds at most " + std::to_string(kMaxPictures) + " pictures.";
        alert.buttons = { "OK" };
        alert.informational = true;
        Dialogs::shared().runAlert(alert);
    }
}

void TemplateImageBrowserController::addImageButtonClicked()
{
    OpenPanelOptions options;
    options.canChooseFiles = true;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = true;
    std::weak_ptr<bool> alive = m_alive;
    // The panel can answer after the controller is gone, so the weak alive flag is checked before
    // anything else.
    Dialogs::shared().beginOpenPanel(nullptr, options, [this, alive](int returnCode, const std::vector<std::string>& paths) {
        if (auto held = alive.lock(); !held || !*held)
            return;
        if (returnCode != Dialogs::OK || paths.empty()) {
            logInfo("No files selected, return...");
            return;
        }
        addImagesWithPaths(paths);
    });
}

}
