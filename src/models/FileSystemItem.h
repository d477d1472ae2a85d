#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace montrelle {

// A folder tree listed lazily: an item's children are read the first time
// they are asked for, one item per entry of its folder in name order. A
// file, or a path that is no folder, has none.
class FileSystemItem {
public:
    explicit FileSystemItem(std::string path, const FileSystemItem* parent = nullptr);

    const std::string& relativePath() const { return m_relativePath; }
    const FileSystemItem* parent() const { return m_parent; }
    std::string fullPath() const;

    size_t numberOfChildren();
    FileSystemItem& childAtIndex(size_t index);
    // Whether any entry is itself a folder (or a link to one). With a
    // limit, a folder whose first entryLimit entries hold none answers false
    // and clears *complete: the rest is for a thread to look through.
    bool hasSubfolder(size_t entryLimit = SIZE_MAX, bool* complete = nullptr);
    // The names of the entries that are folders (or links to one), in name
    // order, without an item made for every file beside them.
    std::vector<std::string> subfolderNames() const;

private:
    void listChildren();

    std::string m_relativePath;
    const FileSystemItem* m_parent;
    std::optional<std::vector<std::unique_ptr<FileSystemItem>>> m_children;
};

}
