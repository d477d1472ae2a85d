/*
 * mkdtemp makes the folder under a unique name, and the destructor removes it recursively,
 * ignoring errors, unless the path is empty.
 */
#include "support/TemporaryFolder.h"

#include <stdlib.h>

#include <system_error>

namespace montrelle::test {

std::string makeTemporaryFolder(const std::string& prefix, const std::filesystem::path& parent)
{
    std::string pattern = ((parent.empty() ? std::filesystem::temp_directory_path() : parent) / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so on success pattern holds the new
    // folder's path.
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

TemporaryFolder::TemporaryFolder(const std::string& prefix, const std::filesystem::path& parent)
    : m_path(makeTemporaryFolder(prefix, parent))
{
}

TemporaryFolder::~TemporaryFolder()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}
