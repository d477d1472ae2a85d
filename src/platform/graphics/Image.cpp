#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "platform/graphics/ImageFile.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/Thread.h"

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

// Screen decodes run here, a few at a time, so that a page opening with a
// thousand photos never holds the main thread. Made once and never torn
// down: decodes still running at exit must find it.
class DecodeOperation : public Operation {
public:
    explicit DecodeOperation(std::function<void()> work)
        : m_work(std::move(work))
    {
    }
    // The queue starts its operations from one thread of its own: each
    // decode runs on a thread of its own, so that as many decode side by
    // side as the queue is wide, not one after another.
    bool isConcurrent() const override { return true; }
    void start() override
    {
        auto self = std::static_pointer_cast<DecodeOperation>(shared_from_this());
        try {
            std::thread([self] {
                // A page's photos decoding on every core must not slow the
                // paints that show them.
                Thread::runBelowTheMainThread();
                self->run();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: decoded here, late rather than never.
            run();
        }
    }

private:
    void run()
    {
        if (!isCancelled())
            m_work();
        markOperationFinished();
    }

    std::function<void()> m_work;
};

// A size to draw at in whole pixels: what a decode is asked for and what a
// held one is measured against, so that the two agree to the pixel and a
// decode once made always serves the request that made it. A transform's
// rounding a hair over a whole pixel asks for no more.
double wholePixels(double pixels) { return std::max(1.0, std::ceil(pixels - 1e-3)); }

OperationQueue& decodeQueue()
{
    static auto* queue = new std::shared_ptr<OperationQueue>(
        OperationQueue::create(std::clamp<size_t>(Thread::usableCores(), 1, 4)));
    return **queue;
}

}

class ImageData;

namespace {

// The images read from files that are alive, by path, so that another
// image of the same unchanged file shares their decodes.
class OpenFiles {
public:
    static OpenFiles& shared()
    {
        static auto* instance = new OpenFiles;
        return *instance;
    }

    std::shared_ptr<ImageData> find(const std::string& path, const FileStamp& stamp)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_files.find(path);
        if (it == m_files.end())
            return nullptr;
        auto data = it->second.data.lock();
        if (!data || !(it->second.stamp == stamp)) {
            m_files.erase(it);
            return nullptr;
        }
        return data;
    }

    void remember(const std::string& path, const FileStamp& stamp, const std::shared_ptr<ImageData>& data)
    {
        std::lock_guard lock(m_mutex);
        // Entries of images gone are dropped as others come, so that the
        // table does not grow with every file ever opened.
        if (++m_additions % 256 == 0)
            std::erase_if(m_files, [](const auto& entry) { return entry.second.data.expired(); });
        m_files[path] = { stamp, data };
    }

private:
    struct Entry {
        FileStamp stamp;
        std::weak_ptr<ImageData> data;
    };
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_files;
    size_t m_additions = 0;
};

}

class ImageData : public std::enable_shared_from_this<ImageData> {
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
        pixelsWide = wholePixels(pixelsWide);
        pixelsHigh = wholePixels(pixelsHigh);
        {
            std::lock_guard lock(m_mutex);
            // A cached decode serves when it covers the request and is no
            // larger than a fresh decode would be.
            Size fresh = ImageFile::drawnSizeFor(m_info, pixelsWide, pixelsHigh);
            if (Bitmap held = takeCached(pixelsWide, pixelsHigh, fresh); !held.isNull())
                return held;
        }
        if (FailedDecodes::shared().knows(m_path))
            return {};
        // Decoding happens outside the lock: other threads drawing other
        // sizes need not wait for it.
        return decode(pixelsWide, pixelsHigh);
    }

    Bitmap coveringCached(double pixelsWide, double pixelsHigh)
    {
        if (!m_bitmap.isNull())
            return m_bitmap;
        std::lock_guard lock(m_mutex);
        return takeCached(wholePixels(pixelsWide), wholePixels(pixelsHigh), std::nullopt);
    }

    Bitmap largestCached()
    {
        if (!m_bitmap.isNull())
            return m_bitmap;
        std::lock_guard lock(m_mutex);
        auto largest = std::max_element(m_cache.begin(), m_cache.end(),
            [](const Bitmap& a, const Bitmap& b) { return int64_t(a.width()) * a.height() < int64_t(b.width()) * b.height(); });
        return largest == m_cache.end() ? Bitmap {} : *largest;
    }

    void decodeInBackground(double pixelsWide, double pixelsHigh, std::function<void()> arrived)
    {
        if (!m_bitmap.isNull() || !coveringCached(pixelsWide, pixelsHigh).isNull() || FailedDecodes::shared().knows(m_path))
            return;
        pixelsWide = wholePixels(pixelsWide);
        pixelsHigh = wholePixels(pixelsHigh);
        Size fresh = ImageFile::drawnSizeFor(m_info, pixelsWide, pixelsHigh);
        std::pair<double, double> key { fresh.width, fresh.height };
        {
            std::lock_guard lock(m_mutex);
            // A request that a decode already on its way covers waits for
            // that one: items drawn at many sizes make few decodes.
            auto pending = std::find_if(m_pending.begin(), m_pending.end(),
                [&](const auto& entry) { return entry.first.first >= key.first && entry.first.second >= key.second; });
            bool first = pending == m_pending.end();
            if (first)
                pending = m_pending.try_emplace(key).first;
            if (arrived)
                pending->second.push_back(std::move(arrived));
            if (!first)
                return;
        }
        std::weak_ptr<ImageData> weak = weak_from_this();
        double headroom = std::clamp(std::sqrt(double(Image::kMaxCachedPixels) / (fresh.width * fresh.height)), 1.0, Image::kScreenHeadroom);
        decodeQueue().addOperation(std::make_shared<DecodeOperation>([weak, key, pixelsWide, pixelsHigh, headroom] {
            auto data = weak.lock();
            if (!data)
                return;
            data->decode(pixelsWide, pixelsHigh, headroom);
            std::vector<std::function<void()>> waiting;
            {
                std::lock_guard lock(data->m_mutex);
                auto pending = data->m_pending.find(key);
                if (pending != data->m_pending.end()) {
                    waiting = std::move(pending->second);
                    data->m_pending.erase(pending);
                }
            }
            for (auto& call : waiting)
                MainThread::post(std::move(call));
        }));
    }

    bool isUnreadable() const { return m_bitmap.isNull() && FailedDecodes::shared().knows(m_path); }

    // The smallest decode held that covers the request (no larger than
    // `atMost`, when given), made the most recently used; none without the
    // lock held.
    Bitmap takeCached(double pixelsWide, double pixelsHigh, std::optional<Size> atMost)
    {
        // Never more than the whole image is asked of a decode.
        double wide = std::min(pixelsWide, m_pixelSize.width);
        double high = std::min(pixelsHigh, m_pixelSize.height);
        auto best = m_cache.end();
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
            bool covers = it->width() >= wide && it->height() >= high;
            bool fits = !atMost || (it->width() <= atMost->width && it->height() <= atMost->height);
            if (covers && fits && (best == m_cache.end() || it->width() < best->width()))
                best = it;
        }
        if (best == m_cache.end())
            return {};
        std::rotate(m_cache.begin(), best, best + 1);
        return m_cache.front();
    }

    Bitmap decode(double pixelsWide, double pixelsHigh, double headroom = 1)
    {
        // No more pixels than drawn (and the screen's headroom) are kept: a
        // thousand photos shown small hold a thousand small bitmaps, not a
        // thousand eighth-size decodes. A larger draw later (a zoom past
        // the headroom, an export) decodes again at its own size.
        auto decoded = ImageFile::loadForDrawing(m_path, pixelsWide, pixelsHigh, headroom);
        if (decoded.isError()) {
            if (FailedDecodes::shared().remember(m_path))
                logWarning(decoded.error().fullDescription());
            return {};
        }
        Bitmap made = decoded.releaseValue();
        if (int64_t(made.width()) * made.height() > Image::kMaxCachedPixels)
            return made;
        std::lock_guard lock(m_mutex);
        // The newest first, the least recently used dropped past the cap.
        if (m_cache.size() < Image::kCachedSizes)
            m_cache.emplace_back();
        std::move_backward(m_cache.begin(), m_cache.end() - 1, m_cache.end());
        m_cache.front() = made;
        return made;
    }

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
    // Background decodes on their way, by the size they make, with what
    // runs when each is done.
    std::map<std::pair<double, double>, std::vector<std::function<void()>>> m_pending;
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
    auto stamp = stampOf(path);
    if (stamp) {
        if (auto shared = OpenFiles::shared().find(path, *stamp))
            return Image(std::move(shared));
    }
    auto info = MONTRELLE_TRY(ImageFile::readInfo(path));
    auto data = std::make_shared<ImageData>(path, info);
    if (stamp)
        OpenFiles::shared().remember(path, *stamp, data);
    return Image(std::move(data));
}

void Image::fromFileInBackground(std::string path, Check check, std::function<void(ErrorOr<Image>)> arrived)
{
    decodeQueue().addOperation(std::make_shared<DecodeOperation>(
        [path = std::move(path), check = std::move(check), arrived = std::move(arrived)]() mutable {
            ErrorOr<Image> read = fromFile(path);
            if (check)
                read = check(std::move(read));
            auto answer = std::make_shared<ErrorOr<Image>>(std::move(read));
            MainThread::post([answer, arrived = std::move(arrived)] { arrived(std::move(*answer)); });
        }));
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

Bitmap Image::coveringCachedBitmap(double pixelsWide, double pixelsHigh) const
{
    return m_data ? m_data->coveringCached(pixelsWide, pixelsHigh) : Bitmap {};
}

Bitmap Image::largestCachedBitmap() const
{
    return m_data ? m_data->largestCached() : Bitmap {};
}

void Image::decodeInBackground(double pixelsWide, double pixelsHigh, std::function<void()> arrived) const
{
    if (m_data)
        m_data->decodeInBackground(pixelsWide, pixelsHigh, std::move(arrived));
}

bool Image::isUnreadable() const { return m_data && m_data->isUnreadable(); }

size_t Image::backgroundDecodesUnderWay() { return decodeQueue().operationCount(); }

std::vector<Size> Image::cachedSizes() const { return m_data ? m_data->cachedSizes() : std::vector<Size> {}; }

}
