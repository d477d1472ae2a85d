#include "models/ImageAsset.h"

#include <algorithm>

namespace montrelle {

const std::vector<std::string>& ImageAsset::fileTypes()
{
    static const std::vector<std::string> types = {
        "jpg", "JPG", "jpeg", "JPEG", "png", "PNG", "tif", "TIF", "tiff", "TIFF", "gif", "GIF", "bmp", "BMP"
    };
    return types;
}

bool ImageAsset::isImageFileType(const std::string& extension)
{
    const auto& types = fileTypes();
    return std::find(types.begin(), types.end(), extension) != types.end();
}

bool ImageAsset::createImageSource()
{
    if (m_imageSource)
        return true;
    if (url().empty())
        return false;
    auto info = ImageFile::readInfo(url());
    if (!info)
        return false;
    m_imageSource = info.value();
    return true;
}

bool ImageAsset::loadMetadata()
{
    return createImageSource();
}

int ImageAsset::pixelsWide()
{
    return loadMetadata() ? static_cast<int>(m_imageSource->pixelSize.width) : 0;
}

int ImageAsset::pixelsHigh()
{
    return loadMetadata() ? static_cast<int>(m_imageSource->pixelSize.height) : 0;
}

}
