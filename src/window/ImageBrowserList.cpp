/*
 * Keeps the strip's photo paths in one shared vector and fills it from folders, drops and sets of
 * paths already seen, or reorders and trims it in place. Folders are listed through
 * std::filesystem with error codes, so a folder that cannot be read gives no entries instead of
 * throwing, and listings are sorted by full path string. Each change works on the vector
 * m_strimages points to and never replaces it, so every holder of that pointer sees the change.
 * Removing and moving both start from marked(), which gives one flag per row.
 */
#include "window/ImageBrowserList.h"

#include <algorithm>
#include <filesystem>

#include "platform/graphics/ImageFile.h"

namespace montrelle {

namespace fs = std::filesystem;

ImageBrowserList::ImageBrowserList()
    : m_strimages(std::make_shared<Paths>())
{
}

bool ImageBrowserList::isImagePath(const std::string& path)
{
    // The extension keeps its leading dot, and lowercasing lets "PHOTO.JPG" match like
    // "photo.jpg".
    std::string extension = fs::path(path).extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Under two characters means no extension or a bare dot. Otherwise the dot is dropped, and
    // std::binary_search needs readableExtensions() sorted and in lowercase.
    if (extension.size() < 2)
        return false;
    const auto& readable = ImageFile::readableExtensions();
    return std::binary_search(readable.begin(), readable.end(), extension.substr(1));
}

std::vector<std::string> ImageBrowserList::sortedEntries(const std::string& folder)
{
    std::vector<std::string> entries;
    std::error_code error;
    // A failed open or a failed step ends the loop without throwing, keeping whatever was listed
    // before it.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path().string());
    // std::sort compares bytes, so "B.jpg" sorts before "a.jpg".
    std::sort(entries.begin(), entries.end());
    return entries;
}

ImageBrowserList::Paths ImageBrowserList::imageFilesOf(const std::string& folder, size_t entryLimit, bool* complete)
{
    if (complete)
        *complete = true;
    Paths images;
    size_t entries = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Every entry counts toward the limit, images or not: with a limit of 3, a folder of four
        // text files still gives none and clears *complete.
        if (++entries > entryLimit) {
            if (complete)
                *complete = false;
            return {};
        }
        std::string path = it->path().string();
        std::error_code typeError;
        // The entry's type comes with the listing: no look at each file.
        if (isImagePath(path) && !it->is_directory(typeError))
            images.push_back(std::move(path));
    }
    std::sort(images.begin(), images.end());
    return images;
}

bool ImageBrowserList::addImagesWithPath(const std::string& path, bool recursive)
{
    // Even a folder must carry an image extension; a plain folder path returns false.
    if (!isImagePath(path))
        return false;
    std::error_code error;
    // is_directory reports false for a path that does not exist, so such a path is appended as a
    // file.
    if (!fs::is_directory(path, error)) {
        m_strimages->push_back(path);
        return true;
    }
    size_t before = count();
    for (const auto& entry : sortedEntries(path)) {
        // The recursive call checks isImagePath first, so it descends only into subfolders that
        // are themselves named like images.
        if (fs::is_directory(entry, error)) {
            if (recursive)
                addImagesWithPath(entry, true);
        } else if (isImagePath(entry)) {
            m_strimages->push_back(entry);
        }
    }
    return count() > before;
}

void ImageBrowserList::addoutlineImagesWithPaths(const std::string& folder)
{
    Paths images = imageFilesOf(folder);
    m_strimages->insert(m_strimages->end(), std::make_move_iterator(images.begin()), std::make_move_iterator(images.end()));
}

size_t ImageBrowserList::addNewImagesOfFolder(const std::string& folder, std::unordered_set<std::string>& seen)
{
    return addNewImages(imageFilesOf(folder), seen);
}

size_t ImageBrowserList::addNewImages(const Paths& images, std::unordered_set<std::string>& seen)
{
    size_t before = count();
    for (const auto& image : images) {
        // insert answers false for a path already in seen, which skips both repeats within images
        // and paths taken earlier.
        if (seen.insert(image).second)
            m_strimages->push_back(image);
    }
    return count() - before;
}

size_t ImageBrowserList::addDroppedPaths(const std::vector<std::string>& paths)
{
    size_t before = count();
    // Not recursive: a dropped folder named like an image gives only its direct image entries.
    for (const auto& path : paths)
        addImagesWithPath(path, false);
    return count() - before;
}

// Both in one pass over the list, whatever the rows: a block of fifty
// thousand rows taken out of a strip of a hundred thousand one at a time
// moved the rows behind it fifty thousand times.
std::vector<bool> ImageBrowserList::marked(const std::vector<size_t>& indexes) const
{
    std::vector<bool> marks(count(), false);
    for (size_t index : indexes) {
        // Repeated indexes set the same flag again, so they count once.
        if (index < marks.size())
            marks[index] = true;
    }
    return marks;
}

void ImageBrowserList::removeItemsAtIndexes(std::vector<size_t> indexes)
{
    std::vector<bool> removed = marked(indexes);
    Paths& paths = *m_strimages;
    size_t kept = 0;
    // Compacts in one pass and keeps the order: for a,b,c,d with rows 1 and 2 removed, d moves to
    // row 1 and the erase leaves a,d.
    for (size_t row = 0; row < paths.size(); ++row) {
        if (removed[row])
            continue;
        if (kept != row)
            paths[kept] = std::move(paths[row]);
        ++kept;
    }
    paths.erase(paths.begin() + std::ptrdiff_t(kept), paths.end());
}

void ImageBrowserList::moveItemsAtIndexes(std::vector<size_t> indexes, size_t destination)
{
    std::vector<bool> moving = marked(indexes);
    // A destination past the end means the end.
    destination = std::min(destination, count());
    Paths moved;
    Paths staying;
    staying.reserve(count());
    for (size_t row = 0; row < count(); ++row) {
        if (!moving[row]) {
            staying.push_back(std::move((*m_strimages)[row]));
        } else {
            moved.push_back(std::move((*m_strimages)[row]));
            // The destination counts positions before the move.
            if (row < destination)
                --destination;
        }
    }
    staying.insert(staying.begin() + std::ptrdiff_t(destination), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
    // The same list object: the editor holds it.
    m_strimages->swap(staying);
}

std::string ImageBrowserList::label() const
{
    // An empty list gives "0 Images".
    return std::to_string(count()) + " Images";
}

}
