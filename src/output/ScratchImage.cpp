#include "output/ScratchImage.h"

#include <filesystem>
#include <system_error>

#include "output/PageWriter.h"
#include "platform/core/Paths.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle {

std::string scratchImageFolder()
{
    return Paths::applicationSupport() + "/tempimage";
}

namespace {

// The scratch file's path, its folder made when missing.
ErrorOr<std::string> scratchPath(const OutputFormat& format)
{
    std::string folder = scratchImageFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder))
        return Error(ImageFile::kErrorDomain, error ? error.value() : ENOTDIR,
            "The folder " + folder + " for the exported image cannot be made"
                + (error ? ": " + error.message() : std::string(": a file of that name is in the way.")));
    return folder + "/Untitled." + requiredExtension(format.nFormat);
}

}

ErrorOr<std::string> writeScratchImage(const Bitmap& image, const OutputFormat& format)
{
    std::string path = MONTRELLE_TRY(scratchPath(format));
    MONTRELLE_TRY(saveImage3(image, path, format));
    return path;
}

ErrorOr<std::string> writeScratchPage(AssetCollectionView& canvas, Size outputSize, const OutputFormat& format,
    ProgressIndicator* progress, UndrawnPictures* undrawn)
{
    std::string path = MONTRELLE_TRY(scratchPath(format));
    MONTRELLE_TRY(writePage(canvas, outputSize, path, format, progress, undrawn));
    return path;
}

}
