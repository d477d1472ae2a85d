#pragma once

#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace montrelle {

// The folders the user added to the photo source outline, kept in
// "filefolder.xml": root element "xmeml" with version="1", one "path"
// element per folder in the order they were added. Read and written whole,
// on the main thread only.
class AddedFoldersFile {
public:
    static constexpr const char* kFileName = "filefolder.xml";

    // The file in the application's data folder.
    static std::string defaultPath();

    explicit AddedFoldersFile(std::string path);

    // Reads the file. A missing or empty file starts an empty list and is
    // written at once. A file that is not ours or not well formed is kept
    // beside as "filefolder.xml.damaged", the list keeps the folders that
    // still read, and notice() says so; later writes work again.
    // Names that XML cannot carry as text (control bytes, invalid UTF-8)
    // are written as Base64 in an element marked encoding="base64".
    ErrorOr<void> open();

    const std::string& path() const { return m_path; }
    const std::vector<std::string>& paths() const { return m_paths; }
    // Set by open() when the file had to be put aside; the caller shows it once.
    const std::string& notice() const { return m_notice; }

    // Each change is written at once; the list keeps the change even when
    // the write fails.
    ErrorOr<void> appendPath(std::string folder);
    // The first element holding exactly this path; false when none does.
    bool removeFirstPath(const std::string& folder, ErrorOr<void>* written = nullptr);

    // Writes the whole list atomically, creating the folders above it.
    ErrorOr<void> write() const;

    static std::string serialize(const std::vector<std::string>& paths);
    // On failure, salvaged (when given) receives the folders that still
    // read exactly as they were written.
    static ErrorOr<std::vector<std::string>> parse(const std::string& bytes, std::vector<std::string>* salvaged = nullptr);

private:
    std::string m_path;
    std::vector<std::string> m_paths;
    std::string m_notice;
};

}
