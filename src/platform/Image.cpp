/*
 * Image passes each query to its shared ImageData and answers with an empty Size or Bitmap when it
 * holds none.
 */
#include "platform/Image.h"

#include "platform/qt/ImageData.h"

namespace montrelle {

Image::Image(std::shared_ptr<ImageData> data)
    : m_data(std::move(data))
{
}

Image Image::fromBitmap(const Bitmap& bitmap)
{
    // A null bitmap gives a null Image rather than one wrapping empty data, so isNull stays the
    // one test.
    if (bitmap.isNull())
        return {};
    return Image(std::make_shared<ImageData>(bitmap));
}

Size Image::size() const { return pixelSize(); }

Size Image::pixelSize() const { return m_data ? m_data->pixelSize() : Size {}; }

Bitmap Image::bitmapForDrawing(double pixelsWide, double pixelsHigh) const
{
    return m_data ? m_data->bitmapForDrawing(pixelsWide, pixelsHigh) : Bitmap {};
}

Bitmap Image::bitmap() const { return m_data ? m_data->fullBitmap() : Bitmap {}; }

}
