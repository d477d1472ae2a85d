#pragma once

#include <functional>
#include <algorithm>
#include <string>
#include <vector>

namespace montrelle::test {

// Paths that name no regular file but something a plain open or read never
// finishes with: a named pipe nobody writes to (its open waits for a writer)
// and a symbolic link to /dev/zero (it never ends). A photo reader must refuse
// both at once.
class HostilePhotoPaths {
public:
    // Made inside folder, which must exist.
    explicit HostilePhotoPaths(const std::string& folder);

    const std::string& pipe() const { return m_pipe; }
    const std::string& zeros() const { return m_zeros; }
    std::vector<std::string> all() const { return { m_pipe, m_zeros }; }
    // What refusing each of them says, sorted: their reads answer in no set
    // order.
    std::vector<std::string> sortedRefusals() const
    {
        std::vector<std::string> said;
        for (const auto& path : all())
            said.push_back("The file " + path + " cannot be opened: it is not a regular file");
        std::sort(said.begin(), said.end());
        return said;
    }

    // Runs work on this thread and answers whether it ended within three
    // seconds: a reader stuck on either path never does, while a paint
    // slowed down by a sanitizer on a busy machine still does. Past that the
    // pipe gets a writer that leaves at once, over and over, so that a
    // reader stuck on it ends and the test fails instead of hanging.
    bool endsPromptly(const std::function<void()>& work) const;

private:
    std::string m_pipe;
    std::string m_zeros;
};

}
