#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/core/Assert.h"
#include "platform/qt/BitmapData.h"

namespace montrelle {

namespace {

// Past this a bitmap's memory is mapped for it alone.
constexpr size_t kMappedBytes = 1024 * 1024;
// A large page, where the system gives them.
constexpr size_t kLargePage = 2 * 1024 * 1024;

using Mapping = std::pair<void*, size_t>;

// The mappings of large bitmaps gone while a Bitmap::MemoryReuse lives.
struct KeptMappings {
    std::mutex lock;
    int reusers = 0;
    size_t bytes = 0;
    std::vector<Mapping> kept;

    static KeptMappings& shared()
    {
        static auto* instance = new KeptMappings;
        return *instance;
    }

    // The smallest kept mapping of at least `length` bytes, taken out.
    std::optional<Mapping> take(size_t length)
    {
        std::lock_guard guard(lock);
        auto best = kept.end();
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->second >= length && (best == kept.end() || it->second < best->second))
                best = it;
        }
        if (best == kept.end())
            return std::nullopt;
        Mapping found = *best;
        kept.erase(best);
        bytes -= found.second;
        return found;
    }

    // False when it is not kept: the caller gives it back.
    bool keep(const Mapping& mapping)
    {
        std::lock_guard guard(lock);
        if (reusers == 0 || bytes + mapping.second > Bitmap::MemoryReuse::kKeptBytes)
            return false;
        kept.push_back(mapping);
        bytes += mapping.second;
        return true;
    }
};

// Fresh pages starting on a large page's edge, in large pages where the
// system allows them. The system places a mapping of a photo's few
// megabytes anywhere, and a large page only fits where its 2 MB lie whole
// in the mapping on their edge: most of such a bitmap came in 4 KB pages,
// a fault each, twice the cost on a virtual machine. The mapping is made
// 2 MB longer and cut to start on the edge; what ends it short of a whole
// large page comes in small ones. Null when there is no memory.
void* mapAligned(size_t length)
{
    size_t pageSize = size_t(::sysconf(_SC_PAGESIZE));
    length = (length + pageSize - 1) / pageSize * pageSize;
    void* mapped = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto* start = static_cast<uint8_t*>(mapped);
    size_t before = (kLargePage - reinterpret_cast<uintptr_t>(start) % kLargePage) % kLargePage;
    if (before > 0)
        ::munmap(start, before);
    ::munmap(start + before + length, kLargePage - before);
    ::madvise(start + before, length, MADV_HUGEPAGE);
    return start + before;
}

void unmapPixels(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    if (!KeptMappings::shared().keep(*mapping))
        ::munmap(mapping->first, mapping->second);
    delete mapping;
}

// The pixels of a mapping, which `release` gives back with the last copy.
QImage imageOnMapping(Mapping* mapping, int width, int height, QImageCleanupFunction release)
{
    QImage image(static_cast<uchar*>(mapping->first), width, height, qsizetype(width) * 4, QImage::Format_ARGB32_Premultiplied,
        release, mapping);
    if (image.isNull())
        release(mapping);
    return image;
}

// Large pixels in memory of their own: a kept mapping when there is one,
// else fresh pages, which the system hands over zeroed (clearing them
// again was a pass over every byte of a page-sized surface, and its 4 KB
// page faults cost more still on a virtual machine). Large pages where the
// system allows them, so that a poster's hundred megabytes come in a few
// dozen faults.
QImage mappedPixels(int width, int height, bool transparent)
{
    size_t rowBytes = size_t(width) * 4;
    size_t length = rowBytes * size_t(height);
    std::optional<Mapping> reused = KeptMappings::shared().take(length);
    void* memory = nullptr;
    if (reused) {
        memory = reused->first;
        // What the last bitmap left there.
        if (transparent)
            std::memset(memory, 0, length);
    } else {
        memory = mapAligned(length);
        if (!memory)
            return {};
    }
    return imageOnMapping(new Mapping(memory, reused ? reused->second : length), width, height, unmapPixels);
}

// A large one is in memory of its own: a decode writing a photo's rows
// into it takes its memory in large pages too.
QImage pixels(int width, int height, bool transparent)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height > Bitmap::maxPixels())
        return {};
    if (size_t(width) * size_t(height) * 4 >= kMappedBytes)
        return mappedPixels(width, height, transparent);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (transparent && !image.isNull())
        image.fill(Qt::transparent);
    return image;
}

}

Bitmap::Bitmap(int width, int height)
    : Bitmap(std::make_shared<BitmapData>(pixels(width, height, true)))
{
}

Bitmap Bitmap::unfilled(int width, int height)
{
    return Bitmap(std::make_shared<BitmapData>(pixels(width, height, false)));
}

Bitmap Bitmap::onDemand(int width, int height)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height > maxPixels())
        return {};
    size_t length = size_t(width) * 4 * size_t(height);
    // Not a kept mapping, whose pages are all backed already. In large
    // pages all the same: on a virtual machine a fault for each 4 KB of
    // a photo's rows cost more than decoding them.
    void* memory = mapAligned(length);
    if (!memory)
        return {};
    QImage image = imageOnMapping(new Mapping(memory, length), width, height, [](void* info) {
        auto* mapped = static_cast<Mapping*>(info);
        ::munmap(mapped->first, mapped->second);
        delete mapped;
    });
    if (image.isNull())
        return {};
    auto data = std::make_shared<BitmapData>(std::move(image));
    data->onDemand = true;
    return Bitmap(std::move(data));
}

void Bitmap::giveBackRows(int rows)
{
    if (!m_data || !m_data->onDemand || rows <= 0)
        return;
    QImage& image = m_data->image;
    // Whole large pages only, from the mapping's start on a large page's
    // edge: a large page given back in part is split, and the page the
    // next row begins in is still read.
    size_t bytes = size_t(std::min(rows, image.height())) * size_t(image.bytesPerLine()) / kLargePage * kLargePage;
    // constBits: bits() would detach the image from the pixels it shares.
    if (bytes > 0)
        ::madvise(const_cast<uchar*>(image.constBits()), bytes, MADV_DONTNEED);
}

Bitmap::MemoryReuse::MemoryReuse()
{
    KeptMappings& shared = KeptMappings::shared();
    std::lock_guard guard(shared.lock);
    ++shared.reusers;
}

Bitmap::MemoryReuse::~MemoryReuse()
{
    KeptMappings& shared = KeptMappings::shared();
    std::vector<Mapping> released;
    {
        std::lock_guard guard(shared.lock);
        if (--shared.reusers > 0)
            return;
        released.swap(shared.kept);
        shared.bytes = 0;
    }
    for (const auto& [memory, length] : released)
        ::munmap(memory, length);
}

Bitmap::Bitmap(std::shared_ptr<BitmapData> data)
    : m_data(std::move(data))
{
    if (m_data && m_data->image.isNull())
        m_data.reset();
    else if (m_data && m_data->image.format() != QImage::Format_ARGB32_Premultiplied)
        m_data->image = m_data->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int Bitmap::width() const { return m_data ? m_data->image.width() : 0; }
int Bitmap::height() const { return m_data ? m_data->image.height() : 0; }
int Bitmap::bytesPerRow() const { return m_data ? int(m_data->image.bytesPerLine()) : 0; }

const uint8_t* Bitmap::bits() const
{
    return m_data ? std::as_const(m_data->image).constBits() : nullptr;
}

uint8_t* Bitmap::mutableBits()
{
    if (!m_data)
        return nullptr;
    // Other Bitmaps may share this BitmapData; writing must not reach them.
    if (m_data.use_count() > 1)
        m_data = std::make_shared<BitmapData>(m_data->image.copy());
    return m_data->image.bits();
}

const uint32_t* Bitmap::row(int y) const
{
    MONTRELLE_ASSERT(m_data && y >= 0 && y < height(), "row out of the bitmap");
    return reinterpret_cast<const uint32_t*>(std::as_const(m_data->image).constScanLine(y));
}

uint32_t* Bitmap::mutableRow(int y)
{
    MONTRELLE_ASSERT(m_data && y >= 0 && y < height(), "row out of the bitmap");
    mutableBits();
    return reinterpret_cast<uint32_t*>(m_data->image.scanLine(y));
}

PixelARGB Bitmap::pixel(int x, int y) const
{
    MONTRELLE_ASSERT(m_data && x >= 0 && x < width() && y >= 0 && y < height(), "pixel out of the bitmap");
    uint32_t value = row(y)[x];
    return { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
}

Bitmap Bitmap::scaledToFit(int maxSide) const
{
    if (!m_data || maxSide <= 0 || (width() <= maxSide && height() <= maxSide))
        return *this;
    QImage scaled = m_data->image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return Bitmap(std::make_shared<BitmapData>(std::move(scaled)));
}

std::string Bitmap::tooManyPixelsText(int64_t width, int64_t height, int64_t limit)
{
    return std::to_string(width) + " × " + std::to_string(height) + " pixels, more than the " + std::to_string(limit / 1'000'000)
        + " megapixels allowed";
}

}
