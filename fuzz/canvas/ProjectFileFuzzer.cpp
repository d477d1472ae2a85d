// Opens arbitrary bytes as a whole project file, the way the application
// opens one: from a path, through the file reader's bounds, the property
// list, the root's keys and both keyed archives. Opening must end in the
// records or an Error, and records that opened must save and open again
// unchanged, since a project that opens but cannot be saved loses the
// user's work at the next save. The seeds in fuzz/corpus/project_file are
// projects as this application writes them and as written by
// tests/canvas/data/original_project.py, in the older layout of the format
// (binary keyed archives in an XML property list, older records lacking
// keys).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "canvas/ProjectFile.h"

using namespace montrelle;

namespace {

// A file in memory with a path: no disk traffic per input.
const std::string& scratchPath(int& fd)
{
    static int file = memfd_create("project", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    fd = file;
    return path;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = -1;
    const std::string& path = scratchPath(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size && ::pwrite(fd, data, size, 0) != ssize_t(size)))
        std::abort();

    auto contents = ProjectFile::readRecordsFromPath(path);
    if (contents.isError())
        return 0;
    CreatingCardProperty page = contents->page.value_or(CreatingCardProperty {});
    auto saved = ProjectFile::writeRecords(contents->nodes, page);
    if (saved.isError())
        std::abort();
    auto reopened = ProjectFile::readRecords(*saved);
    if (reopened.isError() || reopened->nodes != contents->nodes || reopened->page != page)
        std::abort();
    // The page value the document takes from the records saves too.
    auto value = ProjectFile::contents(*contents);
    if (value.page && ProjectFile::write(*value.page, value.windowFrame).isError())
        std::abort();
    return 0;
}
