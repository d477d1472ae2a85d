#include "platform/graphics/ExifInfo.h"

#include <memory>

#include <QImage>
#include <QTransform>
#include <libexif/exif-data.h>

#include "platform/core/Log.h"
#include "platform/core/SharedLibrary.h"
#include "platform/qt/BitmapData.h"

namespace montrelle {

namespace {

// libexif is loaded when a photo's metadata is first read, not at every
// start (see SharedLibrary).
#define MONTRELLE_LIBEXIF_FUNCTIONS(F) \
    F(exif_content_get_entry)          \
    F(exif_data_get_byte_order)        \
    F(exif_data_load_data)             \
    F(exif_data_new)                   \
    F(exif_data_unref)                 \
    F(exif_data_unset_option)          \
    F(exif_get_short)

struct ExifLibrary {
    MONTRELLE_LIBEXIF_FUNCTIONS(MONTRELLE_SHARED_LIBRARY_FUNCTION)
};

// Null without libexif. Photos then stand as stored and have their
// thumbnails made from their pixels: worse, but no reason to stop the
// program over. Said once, not once a photo.
const ExifLibrary* exifLibrary()
{
    static const ErrorOr<ExifLibrary> loaded = [] {
        auto exif = MONTRELLE_LOAD_SHARED_LIBRARY(ExifLibrary, "libexif.so.12", MONTRELLE_LIBEXIF_FUNCTIONS);
        if (exif.isError())
            logError("photos will not be turned upright nor their cameras' thumbnails used: " + exif.error().message);
        return exif;
    }();
    return loaded.isError() ? nullptr : &*loaded;
}

// The first IFD that has the tag, in the order of libexif's
// exif_data_get_entry, a macro over the function the table holds.
ExifEntry* entryOf(const ExifLibrary& exif, ExifData* data, ExifTag tag)
{
    for (ExifIfd ifd : { EXIF_IFD_0, EXIF_IFD_1, EXIF_IFD_EXIF, EXIF_IFD_GPS, EXIF_IFD_INTEROPERABILITY }) {
        if (ExifEntry* entry = exif.exif_content_get_entry(data->ifd[ifd], tag))
            return entry;
    }
    return nullptr;
}

}

ExifInfo ExifInfo::parse(const std::vector<uint8_t>& segment)
{
    ExifInfo info;
    if (segment.size() < 6)
        return info;
    const ExifLibrary* exif = exifLibrary();
    if (!exif)
        return info;
    std::unique_ptr<ExifData, void (*)(ExifData*)> data(exif->exif_data_new(), exif->exif_data_unref);
    if (!data)
        return info;
    // Leave the entries as the camera wrote them; the default options would
    // rewrite them to the standard's liking, which we don't need.
    exif->exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif->exif_data_load_data(data.get(), segment.data(), static_cast<unsigned int>(segment.size()));
    if (ExifEntry* entry = entryOf(*exif, data.get(), EXIF_TAG_ORIENTATION)) {
        if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data && entry->size >= 2) {
            int value = exif->exif_get_short(entry->data, exif->exif_data_get_byte_order(data.get()));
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
