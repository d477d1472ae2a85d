#pragma once

#include <string>

#include "output/ImageFileWriter.h"
#include "output/PageRenderer.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class ProgressIndicator;

// Renders the page value at outputSize (as creatDestImage does, telling
// the pictures it could not draw to `undrawn`) and writes it to path in the
// chosen format (as saveImage3 does). With a progress, the drawing and the
// encoding run on a thread of their own while the progress, told by the
// calling (main) thread, keeps the windows painted and stays up until the
// file is written. The page's pixels are given back to the system before it
// returns: an export of a poster-sized page must not leave the application
// hundreds of megabytes larger.
// The page value drawn as creatDestImage draws it; with a progress, on a
// thread of its own while the calling (main) thread tells the progress,
// which keeps the windows painted.
ErrorOr<Bitmap> drawPage(const PageState& page, Size outputSize, ProgressIndicator* progress = nullptr,
    UndrawnPictures* undrawn = nullptr);

ErrorOr<void> writePage(const PageState& page, Size outputSize, const std::string& path,
    const OutputFormat& format, ProgressIndicator* progress = nullptr, UndrawnPictures* undrawn = nullptr);

// A large page written as JPEG is never held whole: writePage draws it a
// band of rowsABand(width) rows at a time, each band handed to the encoder
// as it is drawn and the next drawn in the same memory, and the file
// decodes to the pixels of the page drawn and encoded whole. This is that
// writing, on the calling thread, in bands of `rows` rows, a multiple of
// JpegFile::StripWriter::kRowsPerStrip.
int rowsABand(int width);
ErrorOr<void> writeJPEGInBands(const PageState& page, Size outputSize, const std::string& path,
    const OutputFormat& format, int rows, ProgressIndicator* progress = nullptr, UndrawnPictures* undrawn = nullptr);

}
