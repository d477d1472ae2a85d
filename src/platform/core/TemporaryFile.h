#pragma once

#include <string>

#include "platform/core/Error.h"

namespace montrelle {

// A file made new for this process, readable and writable by the user
// alone. It holds the open descriptor until destroyed or released; the file
// itself stays until its owner removes it by path.
class TemporaryFile {
public:
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    ~TemporaryFile();

    // $TMPDIR when set, else /tmp.
    static std::string temporaryDirectory();
    // The temporary folder joined with a string unique to this call.
    static std::string uniquePath();
    // Creates the file with O_EXCL, so nothing already there (a link an
    // attacker planted included) is ever opened.
    static ErrorOr<TemporaryFile> create(const std::string& directory = temporaryDirectory());

    const std::string& path() const { return m_path; }
    int fd() const { return m_fd; }
    int releaseFd();

private:
    TemporaryFile(std::string path, int fd);

    std::string m_path;
    int m_fd = -1;
};

}
