/*
 * Decides which file extensions count as photos and reads an image's header on demand. The header
 * info is cached after the first success, so later size queries do not touch the file again.
 */
#include "models/ImageAsset.h"

#include <algorithm>
#include <cctype>

namespace montrelle {

const std::vector<std::string>& ImageAsset::fileTypes()
{
    // Built once, on the first call. "jpg" yields "jpg" and "JPG", so "Jpg" is not matched.
    static const std::vector<std::string> types = [] {
        std::vector<std::string> both;
        for (const auto& lower : ImageFile::readableExtensions()) {
            std::string upper = lower;
            for (char& c : upper)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            both.push_back(lower);
            both.push_back(upper);
        }
        return both;
    }();
    return types;
}

bool ImageAsset::isImageFileType(const std::string& extension)
{
    const auto& types = fileTypes();
    return std::find(types.begin(), types.end(), extension) != types.end();
}

bool ImageAsset::createImageSource()
{
    // Only success is cached; after a failure, each later call reads the file again.
    if (m_imageSource)
        return true;
    // An asset without a url has no file to read.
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
    // Answers 0 when the header cannot be read.
    return loadMetadata() ? static_cast<int>(m_imageSource->pixelSize.width) : 0;
}

int ImageAsset::pixelsHigh()
{
    return loadMetadata() ? static_cast<int>(m_imageSource->pixelSize.height) : 0;
}

}
