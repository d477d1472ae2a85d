#include "platform/graphics/Bitmap.h"

#include <utility>

#include <sys/mman.h>

#include "platform/core/Assert.h"
#include "platform/qt/BitmapData.h"

namespace montrelle {

namespace {

// Past this a bitmap's memory is mapped for it alone.
constexpr size_t kMappedBytes = 1024 * 1024;

void unmapPixels(void* info)
{
    auto* mapping = static_cast<std::pair<void*, size_t>*>(info);
    ::munmap(mapping->first, mapping->second);
    delete mapping;
}

// Transparent pixels in fresh pages, which the system hands over zeroed:
// clearing them again was a pass over every byte of a page-sized surface,
// and its 4 KB page faults cost more still on a virtual machine. Large
// pages where the system allows them, so that a poster's hundred megabytes
// come in a few dozen faults.
QImage mappedTransparent(int width, int height)
{
    size_t rowBytes = size_t(width) * 4;
    size_t length = rowBytes * size_t(height);
    void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return {};
    ::madvise(memory, length, MADV_HUGEPAGE);
    auto* mapping = new std::pair<void*, size_t>(memory, length);
    QImage image(static_cast<uchar*>(memory), width, height, qsizetype(rowBytes), QImage::Format_ARGB32_Premultiplied,
        unmapPixels, mapping);
    if (image.isNull())
        unmapPixels(mapping);
    return image;
}

}

Bitmap::Bitmap(int width, int height)
    : Bitmap(unfilled(width, height))
{
    if (m_data && size_t(width) * size_t(height) * 4 < kMappedBytes)
        m_data->image.fill(Qt::transparent);
}

// A large one is transparent all the same, its pages fresh: a decode
// writing a photo's rows into it takes its memory in large pages too.
Bitmap Bitmap::unfilled(int width, int height)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height > maxPixels())
        return {};
    QImage image = size_t(width) * size_t(height) * 4 >= kMappedBytes
        ? mappedTransparent(width, height)
        : QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    return Bitmap(std::make_shared<BitmapData>(std::move(image)));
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
