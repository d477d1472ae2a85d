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
    std::string extension = fs::path(path).extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension.size() < 2)
        return false;
    const auto& readable = ImageFile::readableExtensions();
    return std::binary_search(readable.begin(), readable.end(), extension.substr(1));
}

std::vector<std::string> ImageBrowserList::sortedEntries(const std::string& folder)
{
    std::vector<std::string> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path().string());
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
    if (!isImagePath(path))
        return false;
    std::error_code error;
    if (!fs::is_directory(path, error)) {
        m_strimages->push_back(path);
        return true;
    }
    size_t before = count();
    for (const auto& entry : sortedEntries(path)) {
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
        if (seen.insert(image).second)
            m_strimages->push_back(image);
    }
    return count() - before;
}

size_t ImageBrowserList::addDroppedPaths(const std::vector<std::string>& paths)
{
    size_t before = count();
    for (const auto& path : paths)
        addImagesWithPath(path, false);
    return count() - before;
}

void ImageBrowserList::removeItemsAtIndexes(std::vector<size_t> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        if (*it < count())
            m_strimages->erase(m_strimages->begin() + std::ptrdiff_t(*it));
    }
}

void ImageBrowserList::moveItemsAtIndexes(std::vector<size_t> indexes, size_t destination)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    std::erase_if(indexes, [&](size_t i) { return i >= count(); });
    destination = std::min(destination, count());
    Paths moved;
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        if (*it < destination)
            --destination;
        moved.insert(moved.begin(), (*m_strimages)[*it]);
        m_strimages->erase(m_strimages->begin() + std::ptrdiff_t(*it));
    }
    m_strimages->insert(m_strimages->begin() + std::ptrdiff_t(destination), moved.begin(), moved.end());
}

std::string ImageBrowserList::label() const
{
    return std::to_string(count()) + " Images";
}

}
