#pragma once

#include <string>

#include "output/ImageFileWriter.h"

namespace montrelle {

// The folder of the scratch images handed to mail and sharing:
// "tempimage" in the application's data folder. A new document empties it.
std::string scratchImageFolder();

// Writes the page to "Untitled.<ext>" in the scratch folder, the extension
// following the format so that the name never lies about the content.
// Gives the path written.
ErrorOr<std::string> writeScratchImage(const Bitmap& image, const OutputFormat& format);

}
