#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace montrelle {

class FileSystem {
public:
    // The whole of a file the application reads in one piece (a project,
    // the settings, a key). Anything but a regular file is refused, and so
    // is a file larger than maxBytes, before a byte of it is read: a folder
    // or a 500 MB file in a project's place costs neither a crash nor the
    // memory. The error says why, in the system's words where it has them.
    static ErrorOr<std::vector<uint8_t>> readFile(const std::string& path, size_t maxBytes);
    // As readFile, for a file whose reads may never answer (a photo on a
    // network mount that has stalled): each read is given up once it has
    // not answered within BoundedRead::kAnswerTime, and the error says so,
    // its code BoundedRead::kNoAnswer.
    static ErrorOr<std::vector<uint8_t>> readFileAnswering(const std::string& path, size_t maxBytes);
    // A file the application only reads (a photo, a project), opened without
    // blocking: a named pipe or a device in its place would otherwise hang
    // the open or the reads for ever. Anything but a regular file, or a
    // symbolic link to one, is refused. The caller owns the descriptor.
    static ErrorOr<int> openRegularFile(const std::string& path);
    // Called with the path of every file openRegularFile is asked for, on
    // the asking thread, before it opens: lets a test tell which thread
    // reads photos. None by default; set it before the threads that open
    // files start and clear it after they end.
    using OpenObserver = void (*)(const std::string& path);
    static void setOpenObserver(OpenObserver observer);
    // The errno of a refusal by openRegularFile for the kind of file.
    static constexpr int kNotRegular = EINVAL;
    // The errno of a refusal by readFile for the size.
    static constexpr int kTooLarge = EFBIG;

    // Replaces the file at path with bytes so that a crash or a full disk
    // leaves either the old file or the new one, never a mix: the bytes go to
    // a temporary file in the same folder, reach the disk, and the temporary
    // file is then renamed over the old one. The folder must exist. With a
    // mode the new file has exactly that one, whatever the old file had; it
    // is never more open than 0600 before, so secrets are never exposed.
    static ErrorOr<void> writeAtomically(const std::string& path, std::span<const uint8_t> bytes,
        std::optional<unsigned> mode = std::nullopt);
    // The same for a copy of the file at from, read in pieces so that a large
    // file never has to fit in memory.
    static ErrorOr<void> copyAtomically(const std::string& from, const std::string& to);
    // Removes what writes of the file at path that were killed left beside
    // it: temporaries named as those writes name theirs, the user's own, that
    // no running write holds. Each write clears its own file's; a file
    // opened clears them too, as killed saves may be followed by no other.
    static void removeStaleTemporaries(const std::string& path);

    // The folder where the application keeps something of the user's own
    // (settings, a token, cookies, credentials), made with the missing ones
    // above it, each new one 0700. One already there must belong to the
    // user, and is closed to others if it was open to them. A path that is
    // not absolute (no home folder is known) is refused: nothing is ever
    // stored relative to wherever the application was started.
    static ErrorOr<void> makePrivateFolder(const std::string& folder);

    // A folder of the user's alone where other users may make names too
    // (the temporary folder) or that a start empties (the scratch folder):
    // made 0700 when missing. One already there is taken only as lstat shows
    // it, a folder and not a link to one, the user's, closed to others;
    // nothing is followed and no mode is changed, so a link or a folder
    // someone else put there stays as it is and the error says which of the
    // four it is (its code one of the constants below). Its parent must
    // exist.
    static ErrorOr<void> claimPrivateFolder(const std::string& folder);
    static constexpr int kIsALink = ELOOP;
    static constexpr int kNotOurs = EPERM;
    static constexpr int kOpenToOthers = EACCES;

    // Removes the folder with everything in it, as a start empties its
    // scratch folder. Nothing is done through a link: the folder must be
    // one itself (not a link to one), and a link inside goes as a link,
    // whatever it points to, each entry reached from its folder's open
    // descriptor so that nothing swapped in on the way is followed either.
    // The folder must be the user's and writable by nobody else, or what
    // others put there would be deleted in their stead. A folder that is
    // not there is no error.
    static ErrorOr<void> removeFolderTree(const std::string& folder);
};

}
