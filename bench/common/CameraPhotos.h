#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/CameraPhotoMaker.h"
#include "platform/graphics/ExifInfo.h"
#include "platform/graphics/ImageFile.h"
#include "platform/graphics/JpegFile.h"

namespace montrelle::bench {

// The camera photos of the shared make-photos script (or, where there is
// none, of CameraPhotoMaker.h), made once into a folder of the build: photo-001 … photo-COUNT, 4000 × 3000 JPEGs at
// quality 90, every third portrait, every fourth carrying an embedded EXIF
// thumbnail, every fifth tagged orientation 6, the last two a PNG and a
// TIFF of half the size.

// The make-photos script: MONTRELLE_MAKE_PHOTOS, else shared/bench/make-photos
// in the first folder above the source folder that has it (a clone with
// shared/ beside it). Empty when there is none.
inline std::string makePhotosScript(const std::string& sourceDir)
{
    namespace fs = std::filesystem;
    if (const char* env = std::getenv("MONTRELLE_MAKE_PHOTOS"); env && *env)
        return env;
    std::error_code ignored;
    for (fs::path dir = fs::absolute(sourceDir).lexically_normal(); !dir.empty(); dir = dir.parent_path()) {
        fs::path script = dir / "shared" / "bench" / "make-photos";
        if (fs::is_regular_file(script, ignored))
            return script.string();
        if (dir == dir.parent_path())
            break;
    }
    return {};
}

// The file make-photos writes as photo `index` (from 1) of `count`.
inline std::string cameraPhotoName(int index, int count)
{
    char name[32];
    std::snprintf(name, sizeof name, "photo-%03d.%s", index, index == count ? "tif" : index == count - 1 ? "png"
                                                                                                       : "jpg");
    return name;
}

// What is wrong with the set in `dir`, or empty when every photo is there as
// the script makes it: its format, its upright size, and for JPEGs the
// orientation tag and the embedded thumbnail where expected.
inline std::string cameraPhotoSetFault(const std::filesystem::path& dir, int count)
{
    for (int i = 1; i <= count; ++i) {
        std::string path = (dir / cameraPhotoName(i, count)).string();
        auto info = ImageFile::readInfo(path);
        if (info.isError())
            return path + " does not read";
        bool jpeg = i < count - 1;
        int scale = jpeg ? 1 : 2;
        bool portrait = i % 3 == 0;
        int orientation = jpeg && i % 5 == 0 ? 6 : 1;
        Size stored = portrait ? Size { 3000.0 / scale, 4000.0 / scale } : Size { 4000.0 / scale, 3000.0 / scale };
        Size upright = ExifInfo::swapsSides(orientation) ? Size { stored.height, stored.width } : stored;
        if (info->isJpeg != jpeg || info->pixelSize.width != upright.width || info->pixelSize.height != upright.height
            || info->orientation != orientation)
            return path + " is not the photo the script makes";
        if (jpeg) {
            JpegFile::Options headerOnly;
            headerOnly.headerOnly = true;
            auto header = JpegFile::decodeFile(path, headerOnly);
            bool embedded = !header.isError() && !ExifInfo::parse(header->header.exif).thumbnail.empty();
            if (embedded != (i % 4 == 0))
                return path + (embedded ? " has an EXIF thumbnail it should not have" : " lacks its EXIF thumbnail");
        }
    }
    return {};
}

struct CameraPhotoSet {
    // Every photo, in order.
    std::vector<std::string> files;
    // Empty when the set is whole.
    std::string error;
};

// The `count` photos in `binaryDir`/`folder`, checked whole each time and
// made again when anything is missing or wrong (as a machine without the
// script's font makes them).
inline CameraPhotoSet cameraPhotoSet(const std::string& sourceDir, const std::string& binaryDir, const std::string& folder,
    int count)
{
    namespace fs = std::filesystem;
    CameraPhotoSet set;
    fs::path dir = fs::path(binaryDir) / folder;
    std::string fault = cameraPhotoSetFault(dir, count);
    if (!fault.empty()) {
        std::string script = makePhotosScript(sourceDir);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        if (script.empty()) {
            std::fprintf(stderr, "The benchmark photos in %s are not whole (%s); making them here, as there is no "
                                 "make-photos script (MONTRELLE_MAKE_PHOTOS names one)\n",
                dir.c_str(), fault.c_str());
            fs::create_directories(dir, ignored);
            for (int i = 1; i <= count; ++i) {
                if (!makeCameraPhoto(dir / cameraPhotoName(i, count), i, count)) {
                    set.error = "the photo " + (dir / cameraPhotoName(i, count)).string() + " could not be written";
                    return set;
                }
            }
        } else {
            std::fprintf(stderr, "The benchmark photos in %s are not whole (%s); making them again\n", dir.c_str(), fault.c_str());
            std::string command = "'" + script + "' '" + dir.string() + "' " + std::to_string(count);
            if (std::system(command.c_str()) != 0) {
                set.error = "make-photos failed (" + command + "); it needs ImageMagick, exiftool and fonts-dejavu-core, "
                                                               "and MONTRELLE_MAKE_PHOTOS can name the script";
                return set;
            }
        }
        fault = cameraPhotoSetFault(dir, count);
        if (!fault.empty()) {
            set.error = "the photos were made wrong: " + fault;
            return set;
        }
    }
    for (int i = 1; i <= count; ++i)
        set.files.push_back((dir / cameraPhotoName(i, count)).string());
    return set;
}

// The JPEGs of the default set of 24 in `binaryDir`/bench-photos, in order;
// empty, with `error` set, when they cannot be made.
inline std::vector<std::string> cameraPhotos(const std::string& sourceDir, const std::string& binaryDir,
    std::string& error)
{
    CameraPhotoSet set = cameraPhotoSet(sourceDir, binaryDir, "bench-photos", 24);
    error = set.error;
    std::vector<std::string> jpegs;
    for (const auto& file : set.files) {
        if (std::filesystem::path(file).extension() == ".jpg")
            jpegs.push_back(file);
    }
    return jpegs;
}

// `count` distinct camera photos, one for each item of a big collage, as
// a user's collage has them: JPEGs of 4000 × 3000 made as above, every
// third portrait, every fifth turned by its EXIF tag, with embedded
// thumbnails as `thumbnails` says.
// Made here on every core rather than by make-photos, whose ImageMagick
// takes seconds a photo (thousands would take hours) and which gives no set
// a thumbnail in every photo. Made once into a folder under the system's
// temporary folder that every build shares; a row of fewer photos takes the
// first of the same ones. Empty, with `error` set, when they cannot be made.
inline std::vector<std::string> distinctCameraPhotos(int count, Thumbnails thumbnails, std::string& error)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "montrelle-bench-distinct-photos"
        / (thumbnails == Thumbnails::Every ? "thumbnail-in-every" : thumbnails == Thumbnails::None ? "no-thumbnail" : "thumbnail-in-every-fourth");
    std::error_code failed;
    fs::create_directories(dir, failed);
    std::vector<std::string> files;
    std::vector<int> missing;
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo-%05d.jpg", i);
        files.push_back((dir / name).string());
        // Written whole under another name and renamed: one that is there is whole.
        if (!fs::is_regular_file(files.back(), failed))
            missing.push_back(i);
    }
    if (!missing.empty()) {
        std::fprintf(stderr, "Making %zu distinct camera photos in %s\n", missing.size(), dir.c_str());
        std::atomic<size_t> next = 0;
        std::atomic<bool> wrong = false;
        std::vector<std::thread> makers;
        for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
            makers.emplace_back([&] {
                for (size_t k; (k = next++) < missing.size() && !wrong;) {
                    int index = missing[k];
                    // Any count past the index makes a JPEG.
                    if (!makeCameraPhoto(files[size_t(index - 1)], index, index + 2, thumbnails))
                        wrong = true;
                }
            });
        }
        for (auto& maker : makers)
            maker.join();
        if (wrong) {
            error = "the distinct camera photos could not be written into " + dir.string();
            return {};
        }
    }
    return files;
}

}
