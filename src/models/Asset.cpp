/*
 * Keeps a photo's path, its cached file size and its preview. requestPreviewImage queues one job
 * on the ThumbnailQueue, and the job runs loadPreviewImage on that thread. That call posts
 * setPreviewImage to the main thread, which notifies the observers, and the job then posts the
 * clearing of the in-flight flag. Each step holds the asset only weakly, so an asset destroyed
 * meanwhile is skipped.
 */
#include "models/Asset.h"

#include <filesystem>

#include "models/ThumbnailQueue.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle {

Asset::Asset(std::string url)
    : m_url(std::move(url))
{
}

const std::vector<std::string>& Asset::fileTypes()
{
    // A static empty list, so the returned reference stays valid.
    static const std::vector<std::string> none;
    return none;
}

std::string Asset::filename() const
{
    return std::filesystem::path(m_url).filename().string();
}

std::string Asset::localizedTypeDescription() const
{
    std::string extension = std::filesystem::path(m_url).extension().string();
    // Lowercased so that ".JPG" matches ".jpg".
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, const char*> kinds[] = {
        { ".jpg", "JPEG image" },
        { ".jpeg", "JPEG image" },
        { ".png", "PNG image" },
        { ".tif", "TIFF image" },
        { ".tiff", "TIFF image" },
        { ".gif", "GIF image" },
        { ".bmp", "BMP image" },
    };
    for (const auto& [suffix, description] : kinds) {
        if (extension == suffix)
            return description;
    }
    return "(Unrecognized file type)";
}

uint64_t Asset::fileSize()
{
    // A size of 0 doubles as the not-yet-read mark.
    if (m_fileSize == 0) {
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(m_url, error);
        // On error the size stays 0, and 0 is returned.
        if (!error)
            m_fileSize = size;
    }
    return m_fileSize;
}

void Asset::setPreviewImage(Image image)
{
    m_previewImage = std::move(image);
    m_observers.notify(*this);
}

bool Asset::loadPreviewImage()
{
    auto loaded = ImageFile::loadThumbnail(m_url, kPreviewSize);
    // A failed load is only logged; nothing is posted.
    if (!loaded) {
        logWarning("preview of " + m_url + ": " + loaded.error().message);
        return false;
    }
    Image image = Image::fromBitmap(loaded.value());
    // The image is captured by value, and the asset only weakly.
    MainThread::post([weak = weak_from_this(), image] {
        if (auto asset = weak.lock())
            asset->setPreviewImage(image);
    });
    return true;
}

void Asset::requestPreviewImage()
{
    // At most one request is outstanding at a time, and an asset with an empty URL is never
    // queued.
    if (m_previewImage || m_previewRequested || m_url.empty())
        return;
    m_previewRequested = true;
    ThumbnailQueue::shared().add([weak = weak_from_this()] {
        auto asset = weak.lock();
        if (!asset)
            return;
        // The flag is cleared even when loading fails, so a later request tries again.
        asset->loadPreviewImage();
        // Posted after the image, so that it is in place when the flag drops.
        MainThread::post([weak] {
            if (auto held = weak.lock())
                held->m_previewRequested = false;
        });
    });
}

}
