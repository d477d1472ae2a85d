/*
 * Lists a folder tree lazily. Each child item is owned by its parent through unique_ptr and points
 * back to it. Full paths are rebuilt on each call by joining relative paths up the parent chain.
 * Children are listed once and cached. subfolderNames and hasSubfolder read the folder afresh with
 * opendir and readdir every time, without making items.
 */
#include "models/FileSystemItem.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace montrelle {

FileSystemItem::FileSystemItem(std::string path, const FileSystemItem* parent)
    : m_relativePath(std::move(path))
    , m_parent(parent)
{
}

std::string FileSystemItem::fullPath() const
{
    // A root item's path is taken as given, since nothing is joined to it.
    if (!m_parent)
        return m_relativePath;
    return (std::filesystem::path(m_parent->fullPath()) / m_relativePath).string();
}

void FileSystemItem::listChildren()
{
    // The optional tells "not yet listed" apart from "listed and empty".
    if (m_children)
        return;
    // Set up before listing, so a folder that cannot be read is cached as empty and never read
    // again.
    m_children.emplace();
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(fullPath(), error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (auto& name : names)
        m_children->push_back(std::make_unique<FileSystemItem>(std::move(name), this));
}

size_t FileSystemItem::numberOfChildren()
{
    listChildren();
    return m_children->size();
}

FileSystemItem& FileSystemItem::childAtIndex(size_t index)
{
    listChildren();
    // at() throws std::out_of_range for an index past the last child.
    return *m_children->at(index);
}

namespace {

// Straight from the listing, whose entries know their own type: a folder of
// a hundred thousand photos is neither copied nor looked at one file at a
// time (only links and file systems that give no type are).
bool isFolderEntry(DIR* folder, const dirent* entry)
{
    // readdir returns these entries too; they are not subfolders.
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
        return false;
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
    struct stat info {};
    // fstatat resolves the name against the open folder and follows links, so a link to a folder
    // counts. A failed stat counts as no folder.
    return ::fstatat(::dirfd(folder), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

}

std::vector<std::string> FileSystemItem::subfolderNames() const
{
    std::vector<std::string> names;
    DIR* folder = ::opendir(fullPath().c_str());
    if (!folder)
        return names;
    while (const dirent* entry = ::readdir(folder)) {
        if (isFolderEntry(folder, entry))
            names.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

bool FileSystemItem::hasSubfolder(size_t entryLimit, bool* complete)
{
    if (complete)
        *complete = true;
    DIR* folder = ::opendir(fullPath().c_str());
    // An unopenable folder answers false with *complete still true.
    if (!folder)
        return false;
    bool found = false;
    // "." and ".." count toward the limit: with a limit of 3 and entries ".", "..", "a.jpg", the
    // loop stops at 3 and clears *complete.
    for (size_t entries = 0; !found; ++entries) {
        if (entries == entryLimit) {
            if (complete)
                *complete = false;
            break;
        }
        const dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        found = isFolderEntry(folder, entry);
    }
    ::closedir(folder);
    return found;
}

}
