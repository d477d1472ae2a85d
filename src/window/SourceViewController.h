#pragma once

#include <functional>
#include <map>
#include <memory>
#include <cstdint>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

#include <QModelIndexList>
#include <QPersistentModelIndex>

#include "models/AddedFoldersFile.h"
#include "platform/core/AliveToken.h"
#include "models/ChildNode.h"
#include "models/PhotoLibrary.h"

class QFileSystemWatcher;
class QMimeData;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QWidget;

namespace montrelle {

class BrowseViewController;
class ImageBrowserController;
class SourceTreeView;

// The outline of where photos come from: the photo library's albums, a
// "FOLDER" heading, the Pictures and Documents folders and the folders the
// user added. Choosing an entry fills the thumbnail strip and hands the
// strip's list, shared, to the editor.
class SourceViewController {
public:
    // A folder of more entries than this is listed on a thread of its own:
    // its photos join the strip when the listing is done, and the outline
    // lets it open once that thread has found a subfolder in it.
    static constexpr size_t kEntriesListedAtOnce = 2000;

    struct Places {
        std::string home;
        std::string pictures;
        std::string documents;
        std::string addedFoldersFile;
    };
    // The user's XDG folders and the data folder's "filefolder.xml".
    static Places userPlaces();

    SourceViewController(BrowseViewController* bvc, ImageBrowserController* ibc, Places places = userPlaces());
    ~SourceViewController();

    SourceViewController(const SourceViewController&) = delete;
    SourceViewController& operator=(const SourceViewController&) = delete;

    QWidget* widget() const { return m_widget; }
    QTreeView* outlineView() const;
    ImageBrowserController* getibc() const { return m_ibc; }
    const std::vector<BaseNode::Ptr>& contents() const { return m_contents; }
    const AddedFoldersFile& addedFolders() const { return m_addedFolders; }

    // Builds the outline and chooses its third row; the photo library is
    // looked for on a thread of its own and joins the outline when found.
    void populateOutlineContents();
    // True until the library search has put its albums in.
    bool isLookingForLibrary() const { return m_lookingForLibrary; }
    // True while a thread looks through a big folder for subfolders.
    bool isLookingForSubfolders() const { return !m_subfolderLooks.empty(); }

    void hideOutLineView();
    void showOutLineView();

    // The node of a row; null for none.
    std::shared_ptr<ChildNode> nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(const BaseNode* node) const;
    void select(const QModelIndex& index);
    // Reads the folder's subfolders once, as the outline does when a row
    // opens.
    void expandNode(const QModelIndex& index);
    bool canSelect(const QModelIndex& index) const;

    // The add button: an open panel of folders, several at once.
    void addFileFolder();
    // Adds folders (as from the open panel, in its order) and records them:
    // the folders are examined on a thread, the outline and the file change
    // on the main thread. Paths that are no folders are recorded only.
    void addFileFolderwithPath(std::vector<std::string> paths);
    // Forgets the chosen node; an added folder leaves the file too.
    void removeFileFolder();
    // The pasteboard type of rows dragged out of the outline. Nothing here
    // takes it: a drag of rows moves nothing in the outline.
    static constexpr const char* kNodesPBoardType = "myNodesPBoardType";
    // The data of a drag of these rows, holding only kNodesPBoardType (the
    // rows' paths, one a line); the rows' nodes are kept as
    // dragNodesArray().
    QMimeData* writeItems(const QModelIndexList& rows);
    const std::vector<std::shared_ptr<ChildNode>>& dragNodesArray() const { return m_dragNodesArray; }
    // Whether the remove button is on: exactly one row is chosen.
    bool canRemoveFileFolder() const;

    // Whether a drop of files between rows (childIndex >= 0) or on empty
    // space (no parent) would be taken; none onto a row itself.
    static bool validateDrop(bool overItem, bool overSection, int childIndex);

    // The added folders file had to be put aside; shown once by the window.
    std::function<void(const std::string&)> onNotice;
    // Runs after an added folder's nodes are in, for tests and the window.
    std::function<void()> onFoldersAdded;

private:
    friend class SourceTreeView;
    struct Entry {
        std::string path;
        bool isFolder = false;
        bool hasSubfolder = false;
        // False when only the first entries were looked at and held no
        // folder: a thread looks through the rest.
        bool subfolderKnown = true;
    };
    // With a limit, at most that many entries are read here.
    static Entry examine(const std::string& path, size_t entryLimit = SIZE_MAX);

    QStandardItem* appendNode(QStandardItem* parent, std::shared_ptr<ChildNode> node);
    QStandardItem* addFolderEntry(QStandardItem* parent, const Entry& entry);
    // The row that makes a folder's item openable until it is opened.
    static void addPlaceholder(QStandardItem* item);
    // Looks through a big folder for a subfolder on a thread; the item
    // becomes openable when one is found.
    void lookForSubfolderInBackground(QStandardItem* item, const std::string& path);
    void subfolderFound(uint64_t look, const std::string& path);
    void addLibrary(PhotoLibrary::Location location, std::vector<PhotoLibrary::Album> albums);
    void selectionDidChange();
    void addFoldersExamined(const std::vector<Entry>& entries, int add);
    void forgetItem(const QStandardItem* item);
    // Gives the listed folders that share a name their distinguishing parent.
    void retitleListedFolders();

    BrowseViewController* m_bvc;
    ImageBrowserController* m_ibc;
    Places m_places;
    AddedFoldersFile m_addedFolders;
    std::vector<BaseNode::Ptr> m_contents;
    std::vector<PhotoLibrary::Album> m_albums;
    std::map<const QStandardItem*, std::shared_ptr<ChildNode>> m_nodes;
    std::vector<const QStandardItem*> m_expanded;
    std::vector<std::shared_ptr<ChildNode>> m_dragNodesArray;
    // The library's folder name, which expanding a folder never lists.
    std::string m_libraryName;
    QStandardItem* m_libraryItem = nullptr;
    // Where each add under way puts its folders: the group chosen when it
    // began (invalid: the top level).
    std::map<int, QPersistentModelIndex> m_addParents;
    int m_lastAdd = 0;
    AliveToken<SourceViewController> m_alive;
    bool m_lookingForLibrary = false;
    bool m_buildingOutlineView = false;
    QWidget* m_widget = nullptr;
    SourceTreeView* m_view = nullptr;
    QPushButton* m_removeButton = nullptr;
    // Watches the folder the strip shows, so that a photo saved into it
    // joins the strip without choosing the folder again.
    QFileSystemWatcher* m_watcher = nullptr;
    std::string m_shownFolder;
    std::unordered_set<std::string> m_seenInFolder;
    void folderChanged(const std::string& folder);
    // Watches the folder the strip now shows, its listed photos seen.
    void watchShownFolder(const std::string& path);
    // The folder's images as a thread lists them, with the set of them the
    // strip's watch starts from, made there too.
    struct Listing {
        std::vector<std::string> images;
        std::unordered_set<std::string> seen;
    };
    // Lists the folder's images on a thread and hands them to `listed` on
    // the main thread, unless another listing began since.
    void listInBackground(const std::string& folder, std::function<void(Listing)> listed);
    // The shown big folder's listing, handed over.
    void bigFolderListed(const std::string& path, Listing listed);
    uint64_t m_listing = 0;
    // The items whose folders a thread is looking through, by look.
    std::map<uint64_t, QPersistentModelIndex> m_subfolderLooks;
    uint64_t m_lastSubfolderLook = 0;
    bool m_listingShownFolder = false;
    bool m_listAgain = false;
    QStandardItemModel* m_model = nullptr;
};

}
