#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "platform/graphics/ImageFile.h"
#include "platform/core/Log.h"

namespace montrelle {

namespace {

// What a file was when it was looked at: a file replaced or rewritten since
// differs in one of these.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileStamp { info.st_dev, info.st_ino, info.st_size, int64_t(info.st_mtim.tv_sec), info.st_mtim.tv_nsec };
}

// The files whose decode failed, process-wide: a page paints a broken photo
// many times a second, and several images may share its file. Each failure
// is decoded and logged once, and tried again only when the file changes.
class FailedDecodes {
public:
    static FailedDecodes& shared()
    {
        static FailedDecodes instance;
        return instance;
    }

    // True when the file failed before and has not changed since.
    bool knows(const std::string& path)
    {
        std::optional<FileStamp> was;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_failed.find(path);
            if (it == m_failed.end())
                return false;
            was = it->second;
        }
        if (stampOf(path) == was)
            return true;
        std::lock_guard lock(m_mutex);
        m_failed.erase(path);
        return false;
    }

    // True the first time this state of the file fails: the one time to log.
    bool remember(const std::string& path)
    {
        auto stamp = stampOf(path);
        std::lock_guard lock(m_mutex);
        auto [it, added] = m_failed.try_emplace(path, stamp);
        if (!added && it->second == stamp)
            return false;
        it->second = stamp;
        return true;
    }

private:
    std::mutex m_mutex;
    // No stamp: the file was gone.
    std::unordered_map<std::string, std::optional<FileStamp>> m_failed;
};

}

class ImageData {
public:
    explicit ImageData(Bitmap bitmap)
        : m_pixelSize(bitmap.pixelSize())
        , m_bitmap(std::move(bitmap))
    {
    }

    ImageData(std::string path, ImageFile::Info info)
        : m_pixelSize(info.pixelSize)
        , m_path(std::move(path))
        , m_info(info)
    {
    }

    Size pixelSize() const { return m_pixelSize; }
    const std::string& path() const { return m_path; }

    Bitmap bitmapFor(double pixelsWide, double pixelsHigh)
    {
        if (!m_bitmap.isNull())
            return m_bitmap;
        {
            std::lock_guard lock(m_mutex);
            // A cached decode serves when it covers the request and is no
            // larger than a fresh decode would be.
            Size fresh = ImageFile::decodedSizeFor(m_info, pixelsWide, pixelsHigh);
            auto serves = [&](const Bitmap& b) {
                return b.width() >= std::min(pixelsWide, fresh.width) && b.height() >= std::min(pixelsHigh, fresh.height)
                    && b.width() <= fresh.width && b.height() <= fresh.height;
            };
            auto best = std::find_if(m_cache.begin(), m_cache.end(), serves);
            if (best != m_cache.end()) {
                std::rotate(m_cache.begin(), best, best + 1);
                return m_cache.front();
            }
        }
        if (FailedDecodes::shared().knows(m_path))
            return {};
        // Decoding happens outside the lock: other threads drawing other
        // sizes need not wait for it.
        auto decoded = ImageFile::loadForSize(m_path, std::max(pixelsWide, 0.0), std::max(pixelsHigh, 0.0));
        if (decoded.isError()) {
            if (FailedDecodes::shared().remember(m_path))
                logWarning(decoded.error().fullDescription());
            return {};
        }
        if (int64_t(decoded->width()) * decoded->height() > Image::kMaxCachedPixels)
            return decoded.value();
        std::lock_guard lock(m_mutex);
        m_cache.insert(m_cache.begin(), decoded.value());
        if (m_cache.size() > Image::kCachedSizes)
            m_cache.pop_back();
        return decoded.value();
    }

    bool isUnreadable() const { return m_bitmap.isNull() && FailedDecodes::shared().knows(m_path); }

    std::vector<Size> cachedSizes()
    {
        std::lock_guard lock(m_mutex);
        std::vector<Size> sizes;
        for (const auto& b : m_cache)
            sizes.push_back(b.pixelSize());
        return sizes;
    }

private:
    const Size m_pixelSize;
    const Bitmap m_bitmap;
    const std::string m_path;
    const ImageFile::Info m_info;
    std::mutex m_mutex;
    std::vector<Bitmap> m_cache;
};

Image::Image(std::shared_ptr<ImageData> data)
    : m_data(std::move(data))
{
}

Image Image::fromBitmap(const Bitmap& bitmap)
{
    if (bitmap.isNull())
        return {};
    return Image(std::make_shared<ImageData>(bitmap));
}

ErrorOr<Image> Image::fromFile(const std::string& path)
{
    auto info = ImageFile::readInfo(path);
    if (info.isError())
        return info.error();
    return Image(std::make_shared<ImageData>(path, info.value()));
}

Size Image::size() const { return pixelSize(); }

Size Image::pixelSize() const { return m_data ? m_data->pixelSize() : Size {}; }

const std::string& Image::path() const
{
    static const std::string none;
    return m_data ? m_data->path() : none;
}

Bitmap Image::bitmapForDrawing(double pixelsWide, double pixelsHigh) const
{
    return m_data ? m_data->bitmapFor(pixelsWide, pixelsHigh) : Bitmap {};
}

Bitmap Image::bitmap() const
{
    return m_data ? m_data->bitmapFor(pixelSize().width, pixelSize().height) : Bitmap {};
}

bool Image::isUnreadable() const { return m_data && m_data->isUnreadable(); }

std::vector<Size> Image::cachedSizes() const { return m_data ? m_data->cachedSizes() : std::vector<Size> {}; }

}
