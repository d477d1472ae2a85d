#include "output/ImageFileWriter.h"

#include <algorithm>

#include "platform/graphics/ImageFile.h"

namespace montrelle {

const char* requiredExtension(int nFormat)
{
    switch (nFormat) {
    case 0:
        return "jpg";
    case 1:
        return "tiff";
    default:
        return "png";
    }
}

ErrorOr<void> saveImage3(const Bitmap& image, const std::string& path, const OutputFormat& format)
{
    switch (format.nFormat) {
    case 0:
        return ImageFile::writeJPEG(image, path, std::clamp(double(format.nQuality), 0.0, 1.0));
    case 1:
        return ImageFile::writeTIFF(image, path);
    default:
        return ImageFile::writePNG(image, path);
    }
}

}
