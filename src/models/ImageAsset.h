#pragma once

#include <optional>

#include "models/Asset.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle {

// A photo file: its size and orientation read from the header when first
// asked, its thumbnail made from the file's own EXIF thumbnail where there
// is one.
class ImageAsset : public Asset {
public:
    using Asset::Asset;

    // The extensions a folder scan takes, exactly as written: the lower- and
    // upper-case forms of the formats the image files read, no mixed case.
    static const std::vector<std::string>& fileTypes();
    static bool isImageFileType(const std::string& extensionWithoutDot);

    // Reads the header; answers whether the file is an image we read. A
    // file that is none holds nothing afterwards.
    bool createImageSource();
    bool loadMetadata() override;
    // Upright, in pixels; 0 when the file is unreadable.
    int pixelsWide();
    int pixelsHigh();

private:
    std::optional<ImageFile::Info> m_imageSource;
};

}
