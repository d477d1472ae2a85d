#include "platform/core/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/BoundedRead.h"
#include "platform/core/FileDescriptor.h"
#include "platform/core/SystemError.h"

namespace montrelle {

namespace {

// A sentence, as the save alert shows it under its title.
Error fileError(const std::string& what, const std::string& path, int errnoValue)
{
    Error error = systemError(errnoValue, what + " \"" + path + "\"");
    error.message += ".";
    return error;
}

// "64 MB" for 64 MiB: what a file manager shows for the size.
std::string sizeText(uint64_t bytes)
{
    constexpr uint64_t mebibyte = 1024 * 1024;
    if (bytes >= 10 * mebibyte)
        return std::to_string((bytes + mebibyte / 2) / mebibyte) + " MB";
    if (bytes >= 10 * 1024)
        return std::to_string((bytes + 512) / 1024) + " KB";
    return std::to_string(bytes) + " bytes";
}

Error tooLarge(const std::string& path, uint64_t size, size_t maxBytes)
{
    return Error(PosixErrorDomain, FileSystem::kTooLarge,
        "Cannot read \"" + path + "\": it is larger than allowed (" + sizeText(size) + ", at most " + sizeText(maxBytes) + ").");
}

// The mode a new file gets from open(2): 0666 less the process's umask,
// which Linux reports without the race of setting it to read it.
mode_t newFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

// Removes the temporaries a killed write of `name` left in `folder`: files
// named as mkstemp names ours (".name." and six letters or digits), owned
// by this user, that no running write holds. A write holds its temporary
// locked from its making to its rename, and a killed one lets go of the
// lock with its process; however recent, an unlocked temporary is remains.
// Anything else stays.
void clearStaleTemporaries(const std::string& folder, const std::string& name, const std::string& current)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::string prefix = "." + name + ".";
    while (const dirent* entry = ::readdir(dir)) {
        std::string candidate = entry->d_name;
        if (candidate.size() != prefix.size() + 6 || candidate.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool ours = true;
        for (size_t i = prefix.size(); i < candidate.size(); ++i)
            ours = ours && std::isalnum(static_cast<unsigned char>(candidate[i]));
        std::string full = folder + "/" + candidate;
        if (!ours || full == current)
            continue;
        FileDescriptor file(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat info { };
        if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()
            || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        ::unlink(full.c_str());
    }
    ::closedir(dir);
}

// A new temporary beside path (".name.XXXXXX"), locked for as long as this
// write runs so that another write's clearing leaves it alone. One removed
// as remains between its making and its locking is made afresh.
int makeLockedTemporary(const std::string& pattern, std::string& made)
{
    for (;;) {
        std::vector<char> temporary(pattern.begin(), pattern.end());
        temporary.push_back('\0');
        int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        // Where the file system keeps no locks nobody else can take one
        // either, and so nobody takes this temporary for remains.
        struct stat info { };
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &info) != 0 || info.st_nlink > 0) {
            made = temporary.data();
            return fd;
        }
        ::close(fd);
    }
}

// The folder a file's temporaries go to, and the file's name in it.
std::pair<std::string, std::string> folderAndName(const std::string& path)
{
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return { std::move(folder), std::move(name) };
}

// Makes a temporary file beside path, lets fill write into it, and renames
// it over path once it has reached the disk.
ErrorOr<void> replaceAtomically(const std::string& path, std::optional<unsigned> wantedMode, const std::function<ErrorOr<void>(int fd)>& fill)
{
    auto [folder, name] = folderAndName(path);
    if (name.empty())
        return Error(PosixErrorDomain, EINVAL, "Cannot write \"" + path + "\": it names a folder, not a file.");

    std::string temporaryPath;
    int fd = makeLockedTemporary(folder + "/." + name + ".XXXXXX", temporaryPath);
    if (fd < 0)
        return fileError("Cannot create a temporary file beside", path, errno);
    auto fail = [&](const char* what) -> ErrorOr<void> {
        int error = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporaryPath.c_str());
        return fileError(what, path, error);
    };

    // A replaced file keeps its permissions; a new one gets the usual ones
    // rather than mkstemp's private 0600.
    struct stat existing { };
    mode_t mode = wantedMode ? static_cast<mode_t>(*wantedMode)
                             : (::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode());
    if (::fchmod(fd, mode) != 0)
        return fail("Cannot set the permissions of the new");

    if (auto filled = fill(fd); filled.isError()) {
        ::close(fd);
        ::unlink(temporaryPath.c_str());
        return filled.error();
    }
    if (::fsync(fd) != 0)
        return fail("Cannot flush");
    int closing = ::close(fd);
    fd = -1;
    if (closing != 0)
        return fail("Cannot close");
    if (::rename(temporaryPath.c_str(), path.c_str()) != 0)
        return fail("Cannot replace");

    clearStaleTemporaries(folder, name, temporaryPath);

    // The rename itself reaches the disk only with its folder.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return {};
}

ErrorOr<void> writeAll(int fd, const uint8_t* bytes, size_t size, const std::string& path)
{
    if (!FileDescriptor::writeAll(fd, bytes, size))
        return fileError("Cannot write", path, errno);
    return {};
}

}

namespace {

std::atomic<FileSystem::OpenObserver> s_openObserver { nullptr };

}

void FileSystem::setOpenObserver(OpenObserver observer)
{
    s_openObserver.store(observer);
}

ErrorOr<int> FileSystem::openRegularFile(const std::string& path)
{
    if (OpenObserver observer = s_openObserver.load())
        observer(path);
    // Non-blocking, so that a named pipe in the file's place cannot hang the
    // open; it is refused below like any other file that is not regular.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen())
        return fileError("Cannot read", path, errno);
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return fileError("Cannot read", path, errno);
    if (S_ISDIR(info.st_mode))
        return fileError("Cannot read", path, EISDIR);
    if (!S_ISREG(info.st_mode))
        return Error(PosixErrorDomain, kNotRegular, "Cannot read \"" + path + "\": it is not a regular file.");
    return file.release();
}

namespace {

using ReadFully = ssize_t (*)(int fd, void* buffer, size_t length);

ErrorOr<std::vector<uint8_t>> readWholeFile(const std::string& path, size_t maxBytes, ReadFully readFully, size_t chunk)
{
    auto opened = FileSystem::openRegularFile(path);
    if (opened.isError())
        return opened.error();
    FileDescriptor file(*opened);
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return fileError("Cannot read", path, errno);
    if (uint64_t(info.st_size) > maxBytes)
        return tooLarge(path, uint64_t(info.st_size), maxBytes);

    // Read straight into the result, what the fstat says is left and a
    // byte more, so that the end shows in the same read: a buffer of a
    // whole piece, filled and copied for every small file, cost more than
    // the reading. The size is only what it was at the fstat: a file that
    // grows while it is read is still held to the bound.
    std::vector<uint8_t> bytes;
    for (;;) {
        size_t at = bytes.size();
        size_t left = size_t(info.st_size) > at ? size_t(info.st_size) - at : 0;
        size_t piece = left > 0 ? std::min(chunk, left + 1) : chunk;
        bytes.resize(at + piece);
        ssize_t got = readFully(file.get(), bytes.data() + at, piece);
        if (got < 0 && errno == BoundedRead::kNoAnswer)
            return BoundedRead::noAnswer(path);
        if (got < 0)
            return fileError("Cannot read", path, errno);
        bytes.resize(at + size_t(got));
        if (bytes.size() > maxBytes)
            return tooLarge(path, bytes.size(), maxBytes);
        if (size_t(got) < piece)
            return bytes;
    }
}

}

ErrorOr<std::vector<uint8_t>> FileSystem::readFile(const std::string& path, size_t maxBytes)
{
    return readWholeFile(path, maxBytes, FileDescriptor::readFully, 1 << 16);
}

ErrorOr<std::vector<uint8_t>> FileSystem::readFileAnswering(const std::string& path, size_t maxBytes)
{
    // Larger pieces than readFile's: each read is handed to another thread.
    return readWholeFile(
        path, maxBytes, [](int fd, void* buffer, size_t length) { return BoundedRead::readFully(fd, buffer, length); }, 1 << 20);
}

void FileSystem::removeStaleTemporaries(const std::string& path)
{
    auto [folder, name] = folderAndName(path);
    if (!name.empty())
        clearStaleTemporaries(folder, name, {});
}

ErrorOr<void> FileSystem::writeAtomically(const std::string& path, std::span<const uint8_t> bytes, std::optional<unsigned> wantedMode)
{
    return replaceAtomically(path, wantedMode, [&](int fd) { return writeAll(fd, bytes.data(), bytes.size(), path); });
}

namespace {

// Why the folder lstat described is not one of the user's alone; nothing
// when it is.
std::optional<Error> notPrivate(const std::string& folder, const struct stat& info)
{
    std::string what = "Cannot use the folder \"" + folder + "\": ";
    if (S_ISLNK(info.st_mode))
        return Error(PosixErrorDomain, FileSystem::kIsALink, what + "it is a link, and links are not followed there.");
    if (!S_ISDIR(info.st_mode))
        return fileError("Cannot use the folder", folder, ENOTDIR);
    if (info.st_uid != ::geteuid())
        return Error(PosixErrorDomain, FileSystem::kNotOurs, what + "it belongs to another user.");
    if ((info.st_mode & 077) != 0)
        return Error(PosixErrorDomain, FileSystem::kOpenToOthers, what + "it is open to other users.");
    return std::nullopt;
}

Error notAbsolute(const std::string& folder)
{
    return Error(PosixErrorDomain, EINVAL,
        "Cannot store anything in \"" + folder + "\": it is not an absolute path, and no home folder is known.");
}

// Deeper than this, a tree in the scratch folder is no tree of ours.
constexpr int kDeepestRemoval = 64;

// Removes everything in the open folder, each entry reached from the
// descriptor of the folder it is in; the folder itself stays.
ErrorOr<void> removeContents(int folder, const std::string& path, int depth)
{
    if (depth > kDeepestRemoval)
        return fileError("Cannot remove", path, ELOOP);
    DIR* listing = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing)
        return fileError("Cannot list", path, errno);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    ::closedir(listing);
    for (const auto& name : names) {
        std::string inside = path + "/" + name;
        // A link or a file goes as itself; only a folder is entered.
        if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT)
            continue;
        if (errno != EISDIR && errno != EPERM)
            return fileError("Cannot remove", inside, errno);
        FileDescriptor sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.isOpen())
            return fileError("Cannot remove", inside, errno);
        MONTRELLE_TRY(removeContents(sub.get(), inside, depth + 1));
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return fileError("Cannot remove", inside, errno);
    }
    return {};
}

}

ErrorOr<void> FileSystem::makePrivateFolder(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/')
        return notAbsolute(folder);
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return fileError("Cannot use the folder", folder, errno);
        size_t slash = folder.find_last_not_of('/');
        slash = slash == std::string::npos ? std::string::npos : folder.rfind('/', slash);
        if (slash != std::string::npos && slash > 0) {
            std::string parent = folder.substr(0, slash);
            if (::stat(parent.c_str(), &info) != 0) {
                if (auto made = makePrivateFolder(parent); made.isError())
                    return made;
            }
        }
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return fileError("Cannot create the folder", folder, errno);
        if (::stat(folder.c_str(), &info) != 0)
            return fileError("Cannot use the folder", folder, errno);
    }
    if (!S_ISDIR(info.st_mode))
        return fileError("Cannot use the folder", folder, ENOTDIR);
    if (info.st_uid != ::geteuid())
        return Error(PosixErrorDomain, EPERM, "Cannot use the folder \"" + folder + "\": it belongs to another user.");
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), info.st_mode & 0700) != 0)
        return fileError("Cannot close to other users the folder", folder, errno);
    return {};
}

ErrorOr<void> FileSystem::claimPrivateFolder(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/')
        return notAbsolute(folder);
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // Made here, so ours to set: a umask may have taken the owner's
        // own rights away. Whatever took its name since is not followed.
        if (::fchmodat(AT_FDCWD, folder.c_str(), 0700, AT_SYMLINK_NOFOLLOW) != 0)
            return fileError("Cannot use the folder", folder, errno);
        return {};
    }
    if (errno != EEXIST)
        return fileError("Cannot create the folder", folder, errno);
    struct stat info { };
    if (::lstat(folder.c_str(), &info) != 0)
        return fileError("Cannot use the folder", folder, errno);
    if (auto why = notPrivate(folder, info))
        return *why;
    return {};
}

ErrorOr<void> FileSystem::removeFolderTree(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/')
        return notAbsolute(folder);
    size_t end = folder.find_last_not_of('/');
    if (end == std::string::npos)
        return fileError("Cannot remove the folder", folder, EBUSY);
    size_t slash = folder.rfind('/', end);
    std::string name = folder.substr(slash + 1, end - slash);
    std::string parentPath = slash == 0 ? "/" : folder.substr(0, slash);
    if (name == "." || name == "..")
        return fileError("Cannot remove the folder", folder, EINVAL);

    FileDescriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen())
        return errno == ENOENT ? ErrorOr<void> {} : fileError("Cannot remove the folder", folder, errno);
    struct stat info { };
    if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? ErrorOr<void> {} : fileError("Cannot remove the folder", folder, errno);
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
        return *notPrivate(folder, info);
    FileDescriptor self(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!self.isOpen() || ::fstat(self.get(), &info) != 0)
        return fileError("Cannot remove the folder", folder, errno);
    // Checked on what was opened: a folder swapped in after the look above
    // is judged, not the one that was there.
    if (info.st_uid != ::geteuid())
        return Error(PosixErrorDomain, kNotOurs, "Cannot remove the folder \"" + folder + "\": it belongs to another user.");
    if ((info.st_mode & 022) != 0)
        return Error(PosixErrorDomain, kOpenToOthers,
            "Cannot remove the folder \"" + folder + "\": other users may write in it, and what they put there is not ours to delete.");
    MONTRELLE_TRY(removeContents(self.get(), folder, 0));
    if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return fileError("Cannot remove the folder", folder, errno);
    return {};
}

ErrorOr<void> FileSystem::copyAtomically(const std::string& from, const std::string& to)
{
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return fileError("Cannot open", from, errno);
    auto copied = replaceAtomically(to, std::nullopt, [&](int fd) -> ErrorOr<void> {
        std::vector<uint8_t> buffer(1 << 16);
        for (;;) {
            ssize_t n = ::read(source, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fileError("Cannot read", from, errno);
            }
            if (n == 0)
                return {};
            MONTRELLE_TRY(writeAll(fd, buffer.data(), static_cast<size_t>(n), to));
        }
    });
    ::close(source);
    return copied;
}

}
