#pragma once

#include <memory>
#include <cstdint>
#include <unordered_set>
#include <string>
#include <vector>

namespace montrelle {

// The thumbnail strip's one list of photo paths: what the strip shows, in
// the order it shows them, is exactly the list the editor fills the page
// from, so the two can never drift apart. The editor holds the same list.
class ImageBrowserList {
public:
    using Paths = std::vector<std::string>;

    ImageBrowserList();

    const std::shared_ptr<Paths>& strimages() const { return m_strimages; }
    size_t count() const { return m_strimages->size(); }
    const std::string& at(size_t index) const { return m_strimages->at(index); }

    // The extensions of every format a page shows, in any case; the name
    // alone decides. A file of such a name that does not read is listed
    // and shown as unreadable, never left out.
    static bool isImagePath(const std::string& path);

    // A folder's entries, full paths in name order, as the strip lists
    // them; none when it cannot be read.
    static std::vector<std::string> sortedEntries(const std::string& folder);
    // The folder's image files (not folders named like images), full paths
    // in name order. With a limit, a folder of more entries than that gives
    // none and clears *complete: it is for a thread to list.
    static Paths imageFilesOf(const std::string& folder, size_t entryLimit = SIZE_MAX, bool* complete = nullptr);

    // Empties the list, keeping the same list object.
    void clear() { m_strimages->clear(); }
    // A path with an image extension: a file (or nothing on disk yet) is
    // appended; a folder so named has its image entries appended, and those
    // of its subfolders with the flag. False when nothing was taken.
    bool addImagesWithPath(const std::string& path, bool recursive);
    // The image files of one folder, in name order.
    void addoutlineImagesWithPaths(const std::string& folder);
    // The image files of the folder not in `seen`, appended in name order
    // and added to `seen`: a photo taken out of the list stays out. Answers
    // how many.
    size_t addNewImagesOfFolder(const std::string& folder, std::unordered_set<std::string>& seen);
    // The same with the folder's image files already listed.
    size_t addNewImages(const Paths& images, std::unordered_set<std::string>& seen);
    // Dropped or chosen files: only images are taken. Answers how many.
    size_t addDroppedPaths(const std::vector<std::string>& paths);

    // Indexes past the end are ignored.
    void removeItemsAtIndexes(std::vector<size_t> indexes);
    // The items at the indexes land as one block at the destination, in
    // their former order; the destination counts positions before the move.
    void moveItemsAtIndexes(std::vector<size_t> indexes, size_t destination);

    // "%d Images" with the list's count.
    std::string label() const;

private:
    // A mark for each row whose index is given; indexes past the end and
    // repeated ones count once or not at all.
    std::vector<bool> marked(const std::vector<size_t>& indexes) const;

    std::shared_ptr<Paths> m_strimages;
};

}
