#pragma once

#include <string>

#include "output/ImageFileWriter.h"
#include "output/PageRenderer.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class ProgressIndicator;

// Writes the page to "Untitled.<ext>" in the scratch folder (Paths), made
// the user's alone when missing; one that is not (a link, another user's
// folder) is refused, named in the error. The extension
// following the format so that the name never lies about the content.
// Gives the path written.
ErrorOr<std::string> writeScratchImage(const Bitmap& image, const OutputFormat& format);

// The same for the page rendered at outputSize, its pixels given back once
// written (writePage, which tells `undrawn` what it could not draw).
ErrorOr<std::string> writeScratchPage(const PageState& page, Size outputSize, const OutputFormat& format,
    ProgressIndicator* progress = nullptr, UndrawnPictures* undrawn = nullptr);

}
