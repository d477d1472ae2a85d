#include "window/SourceViewController.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPersistentModelIndex>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QStandardItemModel>
#include <QFileSystemWatcher>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "editor/BrowseViewController.h"
#include "models/FileSystemItem.h"
#include "platform/core/Log.h"
#include "platform/gui/Dialogs.h"
#include "platform/core/MainThread.h"
#include "platform/core/Paths.h"
#include "platform/core/Thread.h"
#include "window/ImageBrowserController.h"

namespace montrelle {

namespace fs = std::filesystem;

namespace {

// Stands in for the children of a folder not opened yet, so that it shows
// an arrow.
const int kPlaceholderRole = Qt::UserRole + 1;

QIcon iconFor(const ChildNode& node)
{
    static QFileIconProvider provider;
    if (node.nodeIcon().empty())
        return {};
    return QIcon::fromTheme(QString::fromStdString(node.nodeIcon()), provider.icon(QFileIconProvider::Folder));
}

}

// The outline's view: takes dropped folders between rows and on empty
// space, never onto a row or a heading.
class SourceTreeView : public QTreeView {
public:
    SourceTreeView(SourceViewController& controller, QWidget* parent)
        : QTreeView(parent)
        , m_controller(controller)
    {
    }

protected:
    // Rows leave with the outline's own type only; nothing takes it, so
    // the drag moves nothing.
    void startDrag(Qt::DropActions) override
    {
        QMimeData* rows = m_controller.writeItems(selectionModel()->selectedRows());
        if (!rows)
            return;
        auto* drag = new QDrag(this);
        drag->setMimeData(rows);
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    }

    bool acceptsDrop(QDropEvent* event)
    {
        if (!event->mimeData()->hasUrls())
            return false;
        QModelIndex at = indexAt(event->position().toPoint());
        if (!at.isValid())
            return SourceViewController::validateDrop(false, false, 0);
        QRect row = visualRect(at);
        int y = event->position().toPoint().y();
        bool between = y < row.top() + 4 || y > row.bottom() - 4;
        auto node = m_controller.nodeAt(at);
        bool section = node && node->role() == ChildNode::Role::Section;
        return SourceViewController::validateDrop(true, section, between ? at.row() : -1);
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
        if (acceptsDrop(event))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent* event) override
    {
        if (!acceptsDrop(event)) {
            event->ignore();
            return;
        }
        std::vector<std::string> paths;
        for (const QUrl& url : event->mimeData()->urls()) {
            if (url.isLocalFile())
                paths.push_back(url.toLocalFile().toStdString());
        }
        event->acceptProposedAction();
        m_controller.addFileFolderwithPath(std::move(paths));
    }

private:
    SourceViewController& m_controller;
};

SourceViewController::Places SourceViewController::userPlaces()
{
    return { Paths::home(), Paths::pictures(), Paths::documents(), AddedFoldersFile::defaultPath() };
}

SourceViewController::SourceViewController(BrowseViewController* bvc, ImageBrowserController* ibc, Places places)
    : m_bvc(bvc)
    , m_ibc(ibc)
    , m_places(std::move(places))
    , m_addedFolders(m_places.addedFoldersFile)
    , m_libraryName(fs::path(PhotoLibrary::kDefaultFolder).filename().string())
    , m_alive(this)
{
    m_widget = new QWidget;
    auto* layout = new QVBoxLayout(m_widget);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SourceTreeView(*this, m_widget);
    m_view->setObjectName(QStringLiteral("sourceOutline"));
    m_watcher = new QFileSystemWatcher(m_widget);
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_widget,
        [this](const QString& folder) { folderChanged(folder.toStdString()); });
    m_model = new QStandardItemModel(m_view);
    m_view->setModel(m_model);
    m_view->header()->hide();
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setDragEnabled(true);
    m_view->setAcceptDrops(true);
    m_view->setDropIndicatorShown(true);
    m_view->setDragDropMode(QAbstractItemView::DragDrop);
    m_view->setIconSize({ 16, 16 });
    layout->addWidget(m_view, 1);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+"), m_widget);
    add->setToolTip(QStringLiteral("Add a folder of photos"));
    m_removeButton = new QPushButton(QStringLiteral("−"), m_widget);
    m_removeButton->setToolTip(QStringLiteral("Remove the chosen folder"));
    m_removeButton->setEnabled(false);
    buttons->addWidget(add);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    QObject::connect(add, &QPushButton::clicked, m_widget, [this] { addFileFolder(); });
    QObject::connect(m_removeButton, &QPushButton::clicked, m_widget, [this] { removeFileFolder(); });
    // Opening a row chooses it too, so the strip shows what was opened.
    QObject::connect(m_view, &QTreeView::expanded, m_widget, [this](const QModelIndex& index) {
        if (canSelect(index))
            select(index);
        expandNode(index);
    });
    QObject::connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, m_widget,
        [this] { selectionDidChange(); });

    if (auto opened = m_addedFolders.open(); !opened)
        logError("Could not write document out... (" + opened.error().message + ")");
}

SourceViewController::~SourceViewController()
{
    m_alive.revoke();
    delete m_widget;
}

QTreeView* SourceViewController::outlineView() const
{
    return m_view;
}

void SourceViewController::hideOutLineView()
{
    m_widget->hide();
}

void SourceViewController::showOutLineView()
{
    m_widget->show();
}

SourceViewController::Entry SourceViewController::examine(const std::string& path, size_t entryLimit)
{
    Entry entry { path, false, false };
    std::error_code error;
    entry.isFolder = fs::is_directory(path, error);
    if (entry.isFolder)
        entry.hasSubfolder = FileSystemItem(path).hasSubfolder(entryLimit, &entry.subfolderKnown);
    return entry;
}

QStandardItem* SourceViewController::appendNode(QStandardItem* parent, std::shared_ptr<ChildNode> node)
{
    auto* item = new QStandardItem(iconFor(*node), QString::fromStdString(node->nodeTitle()));
    item->setEditable(false);
    item->setDropEnabled(false);
    if (node->role() == ChildNode::Role::Section) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        item->setSelectable(false);
    }
    if (parent) {
        parent->appendRow(item);
        if (auto owner = nodeAt(parent->index()))
            owner->mutableChildren().push_back(node);
    } else {
        m_model->appendRow(item);
        m_contents.push_back(node);
    }
    if (node->urlString())
        item->setToolTip(QString::fromStdString(*node->urlString()));
    m_nodes[item] = std::move(node);
    return item;
}

QStandardItem* SourceViewController::addFolderEntry(QStandardItem* parent, const Entry& entry)
{
    if (!entry.isFolder)
        return nullptr;
    std::string title = fs::path(entry.path).filename().string();
    if (title.empty())
        title = entry.path;
    auto node = entry.hasSubfolder ? ChildNode::makeGroup(title, entry.path) : ChildNode::makeLeaf(title, entry.path);
    // Only the outline's own headings are sections; a folder named like one
    // stays a folder.
    node->setRole(ChildNode::Role::Folder);
    if (entry.path == m_places.pictures)
        node->setNodeIcon("folder-pictures");
    else if (entry.path == m_places.documents)
        node->setNodeIcon("folder-documents");
    else
        node->setNodeIcon("folder");
    QStandardItem* item = appendNode(parent, std::move(node));
    if (entry.hasSubfolder)
        addPlaceholder(item);
    else if (!entry.subfolderKnown)
        lookForSubfolderInBackground(item, entry.path);
    return item;
}

void SourceViewController::addPlaceholder(QStandardItem* item)
{
    auto* placeholder = new QStandardItem;
    placeholder->setData(true, kPlaceholderRole);
    placeholder->setSelectable(false);
    item->appendRow(placeholder);
}

void SourceViewController::lookForSubfolderInBackground(QStandardItem* item, const std::string& path)
{
    // The item is found again through a persistent index kept here, on the
    // main thread: the thread carries only a number.
    uint64_t look = ++m_lastSubfolderLook;
    m_subfolderLooks.emplace(look, QPersistentModelIndex(item->index()));
    auto alive = m_alive.watch();
    auto started = Thread::detach("folder-look", [alive, look, path] {
        Thread::runBelowTheMainThread();
        bool found = FileSystemItem(path).hasSubfolder();
        MainThread::post([alive, look, path, found] {
            SourceViewController* self = alive.get();
            if (!self)
                return;
            if (found)
                self->subfolderFound(look, path);
            self->m_subfolderLooks.erase(look);
        });
    });
    if (!started) {
        logWarning("looking for subfolders of " + path + ": " + started.error().message);
        m_subfolderLooks.erase(look);
    }
}

void SourceViewController::subfolderFound(uint64_t look, const std::string& path)
{
    auto found = m_subfolderLooks.find(look);
    if (found == m_subfolderLooks.end() || !found->second.isValid())
        return;
    QStandardItem* item = m_model->itemFromIndex(found->second);
    auto node = nodeAt(found->second);
    // Removed, or its row now another folder's: nothing to open.
    if (!item || !node || node->urlString() != path || !node->isLeaf())
        return;
    node->setLeaf(false);
    addPlaceholder(item);
}

void SourceViewController::populateOutlineContents()
{
    m_buildingOutlineView = true;
    auto library = ChildNode::makeGroup("iPhoto Library", std::nullopt);
    library->setRole(ChildNode::Role::Library);
    library->setNodeIcon("applications-graphics");
    m_libraryItem = appendNode(nullptr, library);
    // Listed only once a library is found: most homes have none, and an
    // empty heading leads to an empty strip.
    m_view->setRowHidden(m_libraryItem->row(), QModelIndex(), true);
    appendNode(nullptr, ChildNode::makeGroup("FOLDER", std::nullopt));
    // The window waits for these: a folder of a hundred thousand photos is
    // looked through for subfolders on a thread.
    addFolderEntry(nullptr, examine(m_places.pictures, kEntriesListedAtOnce));
    addFolderEntry(nullptr, examine(m_places.documents, kEntriesListedAtOnce));
    for (const auto& path : m_addedFolders.paths())
        addFolderEntry(nullptr, examine(path, kEntriesListedAtOnce));
    retitleListedFolders();
    m_buildingOutlineView = false;

    if (!m_addedFolders.notice().empty() && onNotice)
        onNotice(m_addedFolders.notice());

    m_view->selectionModel()->clear();
    select(m_model->index(2, 0));

    // The search below Pictures may meet a large tree or a slow disk: it
    // runs on a thread of its own and hands its albums to the main thread.
    m_lookingForLibrary = true;
    auto alive = m_alive.watch();
    std::string home = m_places.home;
    auto started = Thread::detach("photo-library", [this, alive, home] {
        // Walking a big Pictures tree must not slow the window's first paint.
        Thread::runBelowTheMainThread();
        auto location = PhotoLibrary::locate(home);
        std::vector<PhotoLibrary::Album> albums;
        std::string notice;
        if (!location.albumFile.empty()) {
            auto read = PhotoLibrary::readAlbums(location.albumFile);
            if (read) {
                albums = std::move(read.value());
            } else {
                // The library is left out and the rest of the outline stays.
                const Error& error = read.error();
                logError(error.message + (error.underlying ? " " + error.underlying->message : std::string()));
                notice = error.message + " Its albums are not shown.";
            }
        }
        MainThread::post([this, alive, location, albums, notice] {
            if (!alive.get())
                return;
            addLibrary(location, albums);
            if (!notice.empty() && onNotice)
                onNotice(notice);
        });
    });
    if (!started)
        m_lookingForLibrary = false;
}

void SourceViewController::addLibrary(PhotoLibrary::Location location, std::vector<PhotoLibrary::Album> albums)
{
    m_lookingForLibrary = false;
    std::string title = fs::path(location.libraryFolder).filename().string();
    m_libraryName = title;
    auto library = m_nodes[m_libraryItem];
    if (!location.albumFile.empty()) {
        library->setNodeTitle(title);
        m_libraryItem->setText(QString::fromStdString(title));
        m_view->setRowHidden(m_libraryItem->row(), QModelIndex(), false);
    }
    m_albums = std::move(albums);
    for (size_t i = 0; i < m_albums.size(); ++i) {
        std::string path = (fs::path(m_places.home) / location.libraryFolder / m_albums[i].name).string();
        auto album = ChildNode::makeLeaf(m_albums[i].name, path);
        album->setRole(ChildNode::Role::Album);
        album->setAlbumIndex(int(i));
        album->setNodeIcon("folder-pictures");
        appendNode(m_libraryItem, album);
    }
}

std::shared_ptr<ChildNode> SourceViewController::nodeAt(const QModelIndex& index) const
{
    auto found = m_nodes.find(m_model->itemFromIndex(index));
    return found == m_nodes.end() ? nullptr : found->second;
}

QModelIndex SourceViewController::indexOf(const BaseNode* node) const
{
    for (const auto& [item, held] : m_nodes) {
        if (held.get() == node)
            return item->index();
    }
    return {};
}

bool SourceViewController::canSelect(const QModelIndex& index) const
{
    auto node = nodeAt(index);
    return node && node->role() != ChildNode::Role::Section;
}

void SourceViewController::select(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void SourceViewController::expandNode(const QModelIndex& index)
{
    QStandardItem* item = m_model->itemFromIndex(index);
    auto node = nodeAt(index);
    if (!item || !node || !node->urlString())
        return;
    if (std::find(m_expanded.begin(), m_expanded.end(), item) != m_expanded.end())
        return;
    m_expanded.push_back(item);
    m_buildingOutlineView = true;
    for (int row = item->rowCount(); row-- > 0;) {
        if (item->child(row)->data(kPlaceholderRole).toBool())
            item->removeRow(row);
    }
    // Only the subfolders: the photos beside them, a hundred thousand of
    // them, are not each made into an item while the window waits.
    FileSystemItem folder(*node->urlString());
    for (const auto& name : folder.subfolderNames()) {
        // Packages, libraries and hidden folders hold no photos of the
        // user's own arranging.
        if (name.find('.') != std::string::npos || name == m_libraryName || name == "Photo Booth Library")
            continue;
        addFolderEntry(item, examine((fs::path(*node->urlString()) / name).string(), kEntriesListedAtOnce));
    }
    m_buildingOutlineView = false;
}

bool SourceViewController::canRemoveFileFolder() const
{
    return m_view->selectionModel()->selectedRows().size() == 1;
}

QMimeData* SourceViewController::writeItems(const QModelIndexList& rows)
{
    std::vector<std::shared_ptr<ChildNode>> nodes;
    QString paths;
    for (const QModelIndex& row : rows) {
        auto node = nodeAt(row);
        if (!node)
            continue;
        paths += QString::fromStdString(node->urlString().value_or("")) + QLatin1Char('\n');
        nodes.push_back(std::move(node));
    }
    if (nodes.empty())
        return nullptr;
    m_dragNodesArray = std::move(nodes);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kNodesPBoardType), paths.toUtf8());
    return data;
}

void SourceViewController::selectionDidChange()
{
    m_removeButton->setEnabled(canRemoveFileFolder());
    if (m_buildingOutlineView)
        return;
    QModelIndexList chosen = m_view->selectionModel()->selectedRows();
    if (chosen.size() != 1)
        return;
    auto node = nodeAt(chosen.front());
    if (!node)
        return;
    std::string path = node->urlString().value_or("");
    ImageBrowserList& list = m_ibc->list();
    list.clear();
    ++m_listing;
    m_listingShownFolder = false;
    m_listAgain = false;
    bool isFolder = node->role() != ChildNode::Role::Album && !path.empty();
    bool bigFolder = false;
    if (node->role() == ChildNode::Role::Album && node->albumIndex() >= 0 && size_t(node->albumIndex()) < m_albums.size()) {
        for (const auto& image : m_albums[size_t(node->albumIndex())].imagePaths)
            list.addImagesWithPath(image, false);
    } else if (!path.empty()) {
        bool complete = false;
        ImageBrowserList::Paths images = ImageBrowserList::imageFilesOf(path, kEntriesListedAtOnce, &complete);
        list.strimages()->assign(std::make_move_iterator(images.begin()), std::make_move_iterator(images.end()));
        // Tens of thousands of files: listed and sorted off the main thread,
        // which takes the list as it is handed over.
        bigFolder = !complete;
    }
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    m_shownFolder.clear();
    m_seenInFolder.clear();
    if (bigFolder) {
        // Watching a folder costs the kernel a walk over the entries it
        // knows: a big one is watched at the next turn of the event loop,
        // just before its listing starts, not while the window waits.
        m_listingShownFolder = true;
        auto alive = m_alive.watch();
        uint64_t listing = m_listing;
        MainThread::post([alive, listing, path] {
            SourceViewController* self = alive.get();
            if (!self || self->m_listing != listing)
                return;
            self->watchShownFolder(path);
            self->listInBackground(path, [self, path](Listing listed) { self->bigFolderListed(path, std::move(listed)); });
        });
    } else if (isFolder) {
        watchShownFolder(path);
    }
    if (m_bvc) {
        m_bvc->setStrFolder(path);
        m_bvc->setImagesarray(list.strimages());
    }
    m_ibc->updateDatasource();
}

void SourceViewController::watchShownFolder(const std::string& path)
{
    if (!m_watcher->addPath(QString::fromStdString(path)))
        return;
    m_shownFolder = path;
    m_seenInFolder.insert(m_ibc->list().strimages()->begin(), m_ibc->list().strimages()->end());
}

void SourceViewController::bigFolderListed(const std::string& path, Listing listed)
{
    m_listingShownFolder = false;
    *m_ibc->list().strimages() = std::move(listed.images);
    m_seenInFolder = std::move(listed.seen);
    m_ibc->updateDatasource();
    if (std::exchange(m_listAgain, false))
        folderChanged(path);
}

void SourceViewController::folderChanged(const std::string& folder)
{
    if (folder != m_shownFolder)
        return;
    // A listing under way is listed again once it ends: a folder filling
    // with photos one by one is not listed once for each.
    if (m_listingShownFolder) {
        m_listAgain = true;
        return;
    }
    // Only what is new joins: the strip keeps the order and the removals the
    // user made in it. A big folder is listed again off the main thread.
    bool complete = false;
    ImageBrowserList::Paths images = ImageBrowserList::imageFilesOf(folder, kEntriesListedAtOnce, &complete);
    if (complete) {
        if (m_ibc->list().addNewImages(images, m_seenInFolder) > 0)
            m_ibc->updateDatasource();
        return;
    }
    m_listingShownFolder = true;
    listInBackground(folder, [this, folder](Listing listed) {
        m_listingShownFolder = false;
        if (m_ibc->list().addNewImages(listed.images, m_seenInFolder) > 0)
            m_ibc->updateDatasource();
        if (std::exchange(m_listAgain, false))
            folderChanged(folder);
    });
}

void SourceViewController::listInBackground(const std::string& folder, std::function<void(Listing)> listed)
{
    auto alive = m_alive.watch();
    uint64_t listing = m_listing;
    auto started = Thread::detach("folder-list", [alive, listing, folder, listed = std::move(listed)] {
        Thread::runBelowTheMainThread();
        auto made = std::make_shared<Listing>();
        made->images = ImageBrowserList::imageFilesOf(folder);
        made->seen.reserve(made->images.size());
        made->seen.insert(made->images.begin(), made->images.end());
        MainThread::post([alive, listing, listed, made] {
            SourceViewController* self = alive.get();
            if (self && self->m_listing == listing)
                listed(std::move(*made));
        });
    });
    if (!started) {
        logWarning("listing of " + folder + ": " + started.error().message);
        m_listingShownFolder = false;
    }
}

void SourceViewController::forgetItem(const QStandardItem* item)
{
    // The model deletes the item and those below it: none may stay known,
    // as a new item could be given the same address.
    for (int row = 0; row < item->rowCount(); ++row)
        forgetItem(item->child(row));
    std::erase(m_expanded, item);
    m_nodes.erase(item);
}

bool SourceViewController::validateDrop(bool overItem, bool overSection, int childIndex)
{
    if (!overItem)
        return true;
    return !overSection && childIndex != -1;
}

void SourceViewController::addFileFolder()
{
    if (m_bvc)
        m_bvc->hideTextView();
    OpenPanelOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = true;
    auto alive = m_alive.watch();
    Dialogs::shared().beginOpenPanel(nullptr, options, [this, alive](int returnCode, const std::vector<std::string>& paths) {
        if (!alive.get())
            return;
        if (returnCode != Dialogs::OK || paths.empty()) {
            logInfo("No files selected, return...");
            return;
        }
        addFileFolderwithPath(paths);
    });
}

void SourceViewController::addFileFolderwithPath(std::vector<std::string> paths)
{
    // The selection moves up one level, and the new folders go at the end
    // of what is then chosen: a nested row's parent group, or the top level.
    // The file lists them at the top level, so they stay there only until
    // the next start.
    QModelIndex parent;
    QModelIndexList chosen = m_view->selectionModel()->selectedRows();
    if (chosen.size() == 1)
        parent = chosen.front().parent();
    m_buildingOutlineView = true;
    if (parent.isValid())
        select(parent);
    else
        m_view->selectionModel()->clear();
    m_buildingOutlineView = false;
    int add = ++m_lastAdd;
    m_addParents.emplace(add, QPersistentModelIndex(parent));

    // The last chosen first, as the file has always listed them.
    std::reverse(paths.begin(), paths.end());
    auto alive = m_alive.watch();
    auto work = [this, alive, paths, add] {
        std::vector<Entry> entries;
        for (const auto& path : paths)
            entries.push_back(examine(path));
        MainThread::post([this, alive, entries, add] {
            if (alive.get())
                addFoldersExamined(entries, add);
        });
    };
    if (!Thread::detach("add-folders", work))
        work();
}

void SourceViewController::addFoldersExamined(const std::vector<Entry>& entries, int add)
{
    QStandardItem* parent = nullptr;
    if (auto found = m_addParents.find(add); found != m_addParents.end()) {
        // A group removed meanwhile leaves the top level.
        if (found->second.isValid())
            parent = m_model->itemFromIndex(found->second);
        m_addParents.erase(found);
    }
    for (const auto& entry : entries) {
        addFolderEntry(parent, entry);
        // The list keeps the change even when the file cannot be written;
        // the failure is in the log, and the user hears it.
        if (!m_addedFolders.appendPath(entry.path))
            QApplication::beep();
    }
    retitleListedFolders();
    if (onFoldersAdded)
        onFoldersAdded();
}

void SourceViewController::retitleListedFolders()
{
    // The folders listed for themselves: at the top level or in a group,
    // not the subfolders shown below one of them.
    std::vector<QStandardItem*> listed;
    std::vector<std::string> paths;
    auto visit = [&](QStandardItem* parent) {
        int rows = parent ? parent->rowCount() : m_model->rowCount();
        for (int row = 0; row < rows; ++row) {
            QStandardItem* item = parent ? parent->child(row) : m_model->item(row);
            auto found = m_nodes.find(item);
            if (!item || found == m_nodes.end() || found->second->role() != ChildNode::Role::Folder || !found->second->urlString())
                continue;
            listed.push_back(item);
            paths.push_back(*found->second->urlString());
        }
    };
    visit(nullptr);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        auto found = m_nodes.find(m_model->item(row));
        if (found != m_nodes.end() && found->second->role() != ChildNode::Role::Folder)
            visit(m_model->item(row));
    }
    std::vector<std::string> titles = distinctFolderTitles(paths);
    for (size_t i = 0; i < listed.size(); ++i) {
        m_nodes[listed[i]]->setNodeTitle(titles[i]);
        if (listed[i]->text() != QString::fromStdString(titles[i]))
            listed[i]->setText(QString::fromStdString(titles[i]));
    }
}

void SourceViewController::removeFileFolder()
{
    if (m_bvc)
        m_bvc->hideTextView();
    QModelIndexList chosen = m_view->selectionModel()->selectedRows();
    if (chosen.size() != 1)
        return;
    QModelIndex index = chosen.front();
    auto node = nodeAt(index);
    if (!node)
        return;
    ErrorOr<void> written;
    if (node->urlString() && m_addedFolders.removeFirstPath(*node->urlString(), &written) && !written)
        QApplication::beep();
    for (auto& top : m_contents)
        top->removeObjectFromChildren(node.get());
    std::erase(m_contents, node);
    forgetItem(m_model->itemFromIndex(index));
    m_model->removeRow(index.row(), index.parent());
    retitleListedFolders();
}

}
