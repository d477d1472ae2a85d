#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace montrelle {

// File access as another user while this lives, on this thread: root reads
// every file whatever its mode, so a test of an unreadable file run as root
// would read it. A change of the file-system user from root drops the
// capabilities that override file modes; changing it back restores them.
class NotRootForFiles {
public:
    NotRootForFiles()
    {
        if (::geteuid() == 0)
            m_previous = ::setfsuid(65534);
    }
    ~NotRootForFiles()
    {
        if (m_previous >= 0)
            ::setfsuid(uid_t(m_previous));
    }
    NotRootForFiles(const NotRootForFiles&) = delete;
    NotRootForFiles& operator=(const NotRootForFiles&) = delete;

private:
    int m_previous = -1;
};

}
