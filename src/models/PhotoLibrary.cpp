/*
 * Finds a photo library's album file under a home folder, then turns that property list into named
 * albums with their image paths. locate gives the absolute album file that readAlbums then opens.
 * The two share no state.
 */
#include "models/PhotoLibrary.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <utility>

#include "platform/archive/PropertyList.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"

namespace montrelle {

namespace fs = std::filesystem;

PhotoLibrary::Location PhotoLibrary::locate(const std::string& home)
{
    std::error_code error;
    // The usual place wins without any search, even when another album file lies below Pictures.
    fs::path usual = fs::path(home) / kDefaultFolder / kAlbumFileName;
    if (fs::is_regular_file(usual, error))
        return { kDefaultFolder, usual.string() };

    fs::path pictures = fs::path(home) / "Pictures";
    // Each queued folder carries its depth below Pictures, with Pictures itself at 0; taking from
    // the front and adding at the back makes the search breadth first.
    std::deque<std::pair<fs::path, int>> folders { { pictures, 0 } };
    while (!folders.empty()) {
        auto [folder, depth] = folders.front();
        folders.pop_front();
        std::vector<fs::directory_entry> entries;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            entries.push_back(*it);
        // A folder that can't be listed just yields fewer entries; the code is cleared so the
        // checks below don't see that folder's error.
        error.clear();
        // Directory order is unspecified, so sorting by name makes the first match the same from
        // run to run.
        std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        for (const auto& entry : entries) {
            if (entry.path().filename() == kAlbumFileName && entry.is_regular_file(error)) {
                fs::path below = folder.lexically_relative(pictures);
                // For a match in home/Pictures/Old/Lib, below is "Old/Lib" and relative is
                // "Pictures/Old/Lib"; a match in Pictures itself gives ".", hence plain
                // "Pictures".
                fs::path relative = below == "." ? fs::path("Pictures") : fs::path("Pictures") / below;
                return { relative.string(), entry.path().string() };
            }
        }
        // With kSearchDepth 6, folders at depth 6 are still searched, but their subfolders are not
        // queued.
        if (depth + 1 > kSearchDepth)
            continue;
        for (const auto& entry : entries) {
            // A link may lead back up the tree or across the whole disk.
            if (entry.is_directory(error) && !entry.is_symlink(error))
                folders.emplace_back(entry.path(), depth + 1);
        }
    }
    // Nothing was found: the usual folder with an empty albumFile.
    return { kDefaultFolder, {} };
}

ErrorOr<std::vector<PhotoLibrary::Album>> PhotoLibrary::readAlbums(const std::string& albumFile)
{
    // Its size is checked before a byte is read, and the bytes are read
    // once, into the buffer the reader parses.
    auto bytes = FileSystem::readFile(albumFile, PropertyList::Limits {}.maxBytes);
    // Code 1 is a failed read and code 2 below is a failed parse; both wrap the underlying error.
    if (bytes.isError())
        return Error { "montrelle.library", 1, "The album file " + albumFile + " cannot be read.",
            std::make_shared<Error>(bytes.error()) };
    auto read = PropertyList::read(*bytes);
    if (read.isError())
        return Error { "montrelle.library", 2, "The album file " + albumFile + " cannot be read.",
            std::make_shared<Error>(read.error()) };
    PropertyList plist = read.releaseValue();

    std::vector<Album> albums;
    // A file without an album list is not an error: it gives no albums.
    const PropertyList* list = plist.find("List of Albums");
    if (!list || !list->isArray())
        return albums;
    // Without the master list, every album keeps its name but gets no image paths.
    const PropertyList* master = plist.find("Master Image List");
    for (size_t i = 0; i < list->array().size(); ++i) {
        const PropertyList& entry = list->array()[i];
        const PropertyList* name = entry.find("AlbumName");
        if (!name || !name->isString()) {
            logWarning("album " + std::to_string(i) + " of " + albumFile + " has no name; it is left out");
            continue;
        }
        Album album { name->string(), {} };
        const PropertyList* keys = entry.find("KeyList");
        if (keys && keys->isArray() && master) {
            for (const auto& key : keys->array()) {
                if (!key.isString())
                    continue;
                const PropertyList* image = master->find(key.string());
                const PropertyList* path = image ? image->find("ImagePath") : nullptr;
                if (path && path->isString())
                    album.imagePaths.push_back(path->string());
            }
        }
        albums.push_back(std::move(album));
    }
    return albums;
}

}
