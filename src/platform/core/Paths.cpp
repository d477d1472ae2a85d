/*
 * Works out each folder from environment variables, the password database and user-dirs.dirs, or
 * under a test root whenever one is set. Each public folder goes through resolve(), which checks
 * the mutex-guarded test root first and only then calls the lambda that finds the real folder.
 * Helpers answer empty when no home folder is known, and under() carries that emptiness through,
 * so no path ends up relative to the current folder. distinctFolderTitles builds display names for
 * a list of paths, adding parent names where folder names clash.
 */
#include "platform/core/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace montrelle {

namespace {

std::mutex g_mutex;
// Written by setTestRoot and read by every resolve(); empty means the real folders.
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

// HOME when it is an absolute path, else the password database's entry for
// the user; empty when neither says, and never relative to the folder the
// application was started in.
std::string realHome()
{
    std::string home = env("HOME");
    if (!home.empty() && home.front() == '/')
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 for no fixed limit, so 16384 bytes are tried then; on ERANGE the
    // buffer doubles while it is under 1 MB.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // No entry, or a relative pw_dir, gives empty rather than a relative path.
    if (found && found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// The XDG variables count only when they hold an absolute path. Empty when
// no home folder is known.
std::string baseDirectory(const char* variable, const char* fallbackUnderHome)
{
    std::string value = env(variable);
    if (!value.empty() && value.front() == '/')
        return value;
    std::string home = realHome();
    return home.empty() ? home : home + "/" + fallbackUnderHome;
}

// base/name, or empty when base is.
std::string under(const std::string& base, const char* name)
{
    return base.empty() ? base : base + "/" + name;
}

// A value from user-dirs.dirs: `XDG_PICTURES_DIR="$HOME/Pictures"`; only
// "$HOME/…" and absolute paths are valid there.
std::string userDirectory(const char* key, const char* fallbackName)
{
    std::ifstream file(under(baseDirectory("XDG_CONFIG_HOME", ".config"), "user-dirs.dirs"));
    std::string line;
    std::string prefix = std::string(key) + "=";
    std::string found;
    // Every line is read and the last valid matching one wins.
    while (std::getline(file, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(start + prefix.size());
        // Only a double-quoted value counts; text after the closing quote is ignored.
        if (value.size() < 2 || value.front() != '"')
            continue;
        size_t close = value.find('"', 1);
        if (close == std::string::npos)
            continue;
        value = value.substr(1, close - 1);
        // "$HOME" must be the whole value or be followed by '/', so "$HOME/Photos" becomes the
        // home plus "/Photos", while "$HOMEX" and relative values are skipped.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/') && !realHome().empty())
            found = realHome() + value.substr(5);
        else if (!value.empty() && value.front() == '/')
            found = value;
    }
    if (!found.empty())
        return found;
    return under(realHome(), fallbackName);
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
    return resolve("data/montrelle", [] { return under(baseDirectory("XDG_DATA_HOME", ".local/share"), "montrelle"); });
}

std::string Paths::scratch()
{
    return under(applicationSupport(), "tempimage");
}

std::string Paths::config()
{
    return resolve("config/montrelle", [] { return under(baseDirectory("XDG_CONFIG_HOME", ".config"), "montrelle"); });
}

std::string Paths::cache()
{
    return resolve("cache/montrelle", [] { return under(baseDirectory("XDG_CACHE_HOME", ".cache"), "montrelle"); });
}

std::string Paths::temp()
{
    return resolve("tmp", [] {
        std::string value = env("TMPDIR");
        // A relative TMPDIR is ignored.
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

std::string Paths::firstExistingFolder(const std::vector<std::string>& folders)
{
    std::error_code error;
    for (const std::string& folder : folders) {
        // The error_code overload makes a missing or unreadable folder count as absent instead of
        // throwing.
        if (!folder.empty() && std::filesystem::is_directory(folder, error))
            return folder;
    }
    return {};
}

void Paths::setTestRoot(std::string root)
{
    // Trailing slashes are trimmed so joined paths get no double separators; a lone "/" is kept.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::lock_guard lock(g_mutex);
    g_testRoot = std::move(root);
}

std::vector<std::string> distinctFolderTitles(const std::vector<std::string>& paths)
{
    namespace fs = std::filesystem;
    // Each path's components, last first, without a trailing separator.
    std::vector<std::vector<std::string>> parts;
    for (const auto& path : paths) {
        std::vector<std::string> upward;
        // Walking up parents lists components last first: "/home/ann/Pictures/" gives Pictures,
        // ann, home, the empty name of the trailing separator being skipped.
        for (fs::path p = fs::path(path).lexically_normal(); !p.empty() && p != p.parent_path(); p = p.parent_path())
            if (!p.filename().empty())
                upward.push_back(p.filename().string());
        // A path with no named component, such as "/", keeps the whole path as its only part.
        if (upward.empty())
            upward.push_back(path);
        parts.push_back(std::move(upward));
    }
    std::vector<std::string> titles;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& mine = parts[i];
        // The fewest parents that set this folder apart from every other of
        // its name.
        size_t depth = 0;
        // For each other path with the same last name, `same` counts components matching from the
        // end; /home/ann/Pictures against /home/bob/Pictures gives 1, so each gets depth 1.
        for (size_t j = 0; j < parts.size(); ++j) {
            const auto& other = parts[j];
            if (j == i || other.front() != mine.front())
                continue;
            size_t same = 1;
            while (same < mine.size() && same < other.size() && mine[same] == other[same])
                ++same;
            // A path that is wholly a tail of the other has no parent left to set it apart, so its
            // depth is not raised.
            if (same < mine.size())
                depth = std::max(depth, same);
        }
        std::string title = mine.front();
        if (depth > 0) {
            std::string parents;
            // Parents run from the farthest chosen to the nearest: depth 2 on /a/x/Pictures gives
            // "Pictures (a/x)".
            for (size_t k = depth; k >= 1; --k)
                parents += (parents.empty() ? "" : "/") + mine[k];
            title += " (" + parents + ")";
        }
        titles.push_back(std::move(title));
    }
    return titles;
}

}
