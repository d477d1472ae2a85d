#include "platform/core/Paths.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace montrelle {

namespace {

std::mutex g_mutex;
std::string g_testRoot;

std::string testRoot()
{
    std::lock_guard lock(g_mutex);
    return g_testRoot;
}

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string realHome()
{
    std::string home = env("HOME");
    if (!home.empty())
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

// The XDG variables count only when they hold an absolute path.
std::string baseDirectory(const char* variable, const char* fallbackUnderHome)
{
    std::string value = env(variable);
    if (!value.empty() && value.front() == '/')
        return value;
    return realHome() + "/" + fallbackUnderHome;
}

// A value from user-dirs.dirs: `XDG_PICTURES_DIR="$HOME/Pictures"`; only
// "$HOME/…" and absolute paths are valid there.
std::string userDirectory(const char* key, const char* fallbackName)
{
    std::ifstream file(baseDirectory("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    std::string prefix = std::string(key) + "=";
    std::string found;
    while (std::getline(file, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(start + prefix.size());
        if (value.size() < 2 || value.front() != '"')
            continue;
        size_t close = value.find('"', 1);
        if (close == std::string::npos)
            continue;
        value = value.substr(1, close - 1);
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            found = realHome() + value.substr(5);
        else if (!value.empty() && value.front() == '/')
            found = value;
    }
    if (!found.empty())
        return found;
    return realHome() + "/" + fallbackName;
}

}

// The folder under the test root while there is one, else the real one.
template <typename Real>
std::string resolve(const char* underTestRoot, Real real)
{
    if (auto root = testRoot(); !root.empty())
        return *underTestRoot ? root + "/" + underTestRoot : root;
    return real();
}

std::string Paths::applicationSupport()
{
    return resolve("data/montrelle", [] { return baseDirectory("XDG_DATA_HOME", ".local/share") + "/montrelle"; });
}

std::string Paths::config()
{
    return resolve("config/montrelle", [] { return baseDirectory("XDG_CONFIG_HOME", ".config") + "/montrelle"; });
}

std::string Paths::cache()
{
    return resolve("cache/montrelle", [] { return baseDirectory("XDG_CACHE_HOME", ".cache") + "/montrelle"; });
}

std::string Paths::temp()
{
    return resolve("tmp", [] {
        std::string value = env("TMPDIR");
        return !value.empty() && value.front() == '/' ? value : std::string("/tmp");
    });
}

std::string Paths::pictures()
{
    return resolve("Pictures", [] { return userDirectory("XDG_PICTURES_DIR", "Pictures"); });
}

std::string Paths::documents()
{
    return resolve("Documents", [] { return userDirectory("XDG_DOCUMENTS_DIR", "Documents"); });
}

std::string Paths::home() { return resolve("", realHome); }

void Paths::setTestRoot(std::string root)
{
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::lock_guard lock(g_mutex);
    g_testRoot = std::move(root);
}

}
