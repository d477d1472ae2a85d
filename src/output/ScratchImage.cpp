/*
 * Writes an image, or a page rendered at a given size, to one fixed scratch path and returns that
 * path. Both public functions first ask scratchPath for the path, which also makes sure the
 * scratch folder exists and is private. Only then do they write. An error from either step is
 * returned at once, so nothing is written when the path cannot be made. The name is always
 * "Untitled", so every call for a given format writes to the same file name.
 */
#include "output/ScratchImage.h"

#include <cerrno>

#include "output/PageWriter.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Paths.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle {

namespace {

// The scratch file's path, its folder made when missing.
ErrorOr<std::string> scratchPath(const OutputFormat& format)
{
    std::string folder = Paths::scratch();
    // An empty scratch path means no home folder is known. ENOENT is returned with a readable
    // message before any folder is touched.
    if (folder.empty())
        return Error(ImageFile::kErrorDomain, ENOENT,
            "There is no folder for the exported image: no home folder is known.");
    // The application-support folder is made first, and the scratch folder is claimed only when
    // that succeeds. A failure in making the parent is the error reported.
    auto made = FileSystem::makePrivateFolder(Paths::applicationSupport());
    if (!made.isError()) {
        made = FileSystem::claimPrivateFolder(folder);
        // One an earlier version made open to others, with nothing in it but
        // its own scratch images: made again, closed.
        if (made.isError() && made.error().code == FileSystem::kOpenToOthers
            && !FileSystem::removeFolderTree(folder).isError())
            made = FileSystem::claimPrivateFolder(folder);
    }
    if (made.isError())
        return made.error();
    // For example, a format whose required extension is png gives "<scratch folder>/Untitled.png".
    return folder + "/Untitled." + requiredExtension(format.nFormat);
}

}

ErrorOr<std::string> writeScratchImage(const Bitmap& image, const OutputFormat& format)
{
    // MONTRELLE_TRY returns the path error unchanged, so the image is never written when the
    // folder could not be claimed.
    std::string path = MONTRELLE_TRY(scratchPath(format));
    MONTRELLE_TRY(saveImage3(image, path, format));
    return path;
}

ErrorOr<std::string> writeScratchPage(const PageState& page, Size outputSize, const OutputFormat& format,
    ProgressIndicator* progress, UndrawnPictures* undrawn)
{
    std::string path = MONTRELLE_TRY(scratchPath(format));
    MONTRELLE_TRY(writePage(page, outputSize, path, format, progress, undrawn));
    return path;
}

}
