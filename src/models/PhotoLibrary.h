#pragma once

#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace montrelle {

// The albums of a photo library, read from its album file "AlbumData.xml"
// (a property list). Only the album list, the album names and key lists,
// and the image paths of the master image list are read.
class PhotoLibrary {
public:
    static constexpr const char* kAlbumFileName = "AlbumData.xml";
    static constexpr const char* kDefaultFolder = "Pictures/iPhoto Library";

    struct Location {
        // Relative to the home folder, e.g. "Pictures/iPhoto Library".
        std::string libraryFolder;
        // Absolute; empty when there is no album file.
        std::string albumFile;
    };

    struct Album {
        std::string name;
        // Absolute paths, in the album's key order; keys without an image
        // or a path are left out.
        std::vector<std::string> imagePaths;
    };

    // How deep below Pictures the album file is looked for.
    static constexpr int kSearchDepth = 6;

    // The usual place first, then the first album file found below
    // home/Pictures in name order, breadth first, at most kSearchDepth
    // folders down, never through a symbolic link. Reads the disk: call it
    // off the main thread.
    static Location locate(const std::string& home);

    // Every album with a name, in list order. An album without a name is
    // skipped (and logged), the others stay.
    static ErrorOr<std::vector<Album>> readAlbums(const std::string& albumFile);
};

}
