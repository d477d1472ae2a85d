#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/graphics/Bitmap.h"

namespace montrelle {

// The output format every road writes in: the choice of the save panel's
// accessory, kept for the next export of any road.
struct OutputFormat {
    // 0 JPEG, 1 TIFF, any other value PNG.
    int nFormat = 0;
    // JPEG quality, 0 to 1.
    float nQuality = 0.9f;
};

// "jpg", "tiff" or "png": the extension a file of that format must carry.
const char* requiredExtension(int nFormat);

// The format a file extension names (".jpg", ".JPEG", ".tif", ".png", …),
// none for any other.
std::optional<int> formatOfExtension(const std::string& extension);

// Lays a page with see-through parts on the colour the screen shows through
// them, for a format that keeps no alpha.
void layOnBackdrop(Bitmap& image);

// The same a row at a time, for an encoder that finishes each row as it
// reads it.
class Backdrop {
public:
    Backdrop();
    void layRow(uint32_t* row, int width) const;

private:
    uint32_t m_under[3] = {};
};

// Writes one rendered page in the chosen format, whatever the path's
// extension says; a JPEG laid on the backdrop first. A null image, a missing or read-only folder and a failed
// encode all come back as an Error, and leave no file behind. A JPEG is
// laid on the backdrop in place when the caller hands over its only copy
// (a page of hundreds of megabytes is not copied for it), in a copy of its
// own otherwise.
ErrorOr<void> saveImage3(Bitmap image, const std::string& path, const OutputFormat& format);

}
