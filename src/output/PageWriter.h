#pragma once

#include <string>

#include "output/ImageFileWriter.h"
#include "output/PageRenderer.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class ProgressIndicator;

// Renders the page at outputSize (as creatDestImage does, telling the
// pictures it could not draw to `undrawn`) and writes it to path in the
// chosen format (as saveImage3 does), the encoding on a thread of its own
// while the progress, when given, keeps the windows painted and stays up
// until the file is written. The page's pixels are given back to
// the system before it returns: an export of a poster-sized page must not
// leave the application hundreds of megabytes larger.
ErrorOr<void> writePage(const PageState& page, Size outputSize, const std::string& path,
    const OutputFormat& format, ProgressIndicator* progress = nullptr, UndrawnPictures* undrawn = nullptr);

}
