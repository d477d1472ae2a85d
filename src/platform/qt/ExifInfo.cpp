#include "platform/graphics/ExifInfo.h"

#include <memory>

#include <QImage>
#include <QTransform>
#include <libexif/exif-data.h>

#include "platform/qt/BitmapData.h"

namespace montrelle {

ExifInfo ExifInfo::parse(const std::vector<uint8_t>& segment)
{
    ExifInfo info;
    if (segment.size() < 6)
        return info;
    std::unique_ptr<ExifData, void (*)(ExifData*)> data(exif_data_new(), exif_data_unref);
    if (!data)
        return info;
    // Leave the entries as the camera wrote them; the default options would
    // rewrite them to the standard's liking, which we don't need.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), segment.data(), static_cast<unsigned int>(segment.size()));
    if (ExifEntry* entry = exif_data_get_entry(data.get(), EXIF_TAG_ORIENTATION)) {
        if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data && entry->size >= 2) {
            int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
            if (value >= 1 && value <= 8)
                info.orientation = value;
        }
    }
    if (data->data && data->size > 0)
        info.thumbnail.assign(data->data, data->data + data->size);
    return info;
}

Bitmap ExifInfo::applyOrientation(const Bitmap& stored, int orientation)
{
    if (stored.isNull() || orientation <= 1 || orientation > 8)
        return stored;
    const QImage& image = stored.data()->image;
    // QTransform::rotate turns clockwise on the y-down image.
    QImage upright;
    switch (orientation) {
    case 2:
        upright = image.mirrored(true, false);
        break;
    case 3:
        upright = image.transformed(QTransform().rotate(180));
        break;
    case 4:
        upright = image.mirrored(false, true);
        break;
    case 5:
        upright = image.transformed(QTransform().rotate(90)).mirrored(true, false);
        break;
    case 6:
        upright = image.transformed(QTransform().rotate(90));
        break;
    case 7:
        upright = image.transformed(QTransform().rotate(270)).mirrored(true, false);
        break;
    case 8:
        upright = image.transformed(QTransform().rotate(270));
        break;
    default:
        return stored;
    }
    return Bitmap(std::make_shared<BitmapData>(std::move(upright)));
}

}
