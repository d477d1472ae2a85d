#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/CameraPhotos.h"
#include "support/Files.h"
#include "support/TemporaryFolder.h"

namespace montrelle {
namespace {

// A checkout with no make-photos script beside it still gets the set the
// benchmarks check for (portrait, orientation 6, EXIF thumbnails, the PNG
// and the TIFF), every photo its own and the JPEGs of a camera's size.
TEST(CameraPhotoMakerTest, WithoutTheScriptTheSetIsMadeHereAndPassesTheSameCheck)
{
    test::TemporaryFolder checkout("montrelle-clone");
    test::TemporaryFolder build("montrelle-clone-build");
    unsetenv("MONTRELLE_MAKE_PHOTOS");
    ASSERT_EQ(bench::makePhotosScript(checkout.path()), "") << "a script was found above " << checkout.path();

    // Six: photo 3 portrait, 4 with a thumbnail, 5 the PNG, 6 the TIFF.
    bench::CameraPhotoSet set = bench::cameraPhotoSet(checkout.path(), build.path(), "photos", 6);
    ASSERT_EQ(set.error, "");
    ASSERT_EQ(set.files.size(), 6u);
    EXPECT_EQ(bench::cameraPhotoSetFault(build.fsPath() / "photos", 6), "");
    std::set<std::string> distinct;
    for (const auto& file : set.files)
        distinct.insert(test::readText(file));
    EXPECT_EQ(distinct.size(), 6u);
    for (int i = 0; i < 4; ++i) {
        auto size = std::filesystem::file_size(set.files[size_t(i)]);
        EXPECT_GT(size, 1'000'000u) << set.files[size_t(i)] << " is too small to stand for a camera photo";
    }

    // A set that has lost a photo is made whole again.
    std::filesystem::remove(set.files[1]);
    EXPECT_NE(bench::cameraPhotoSetFault(build.fsPath() / "photos", 6), "");
    EXPECT_EQ(bench::cameraPhotoSet(checkout.path(), build.path(), "photos", 6).error, "");
    EXPECT_EQ(bench::cameraPhotoSetFault(build.fsPath() / "photos", 6), "");
}

// The photos of a collage of a camera photo each: JPEGs all, and with
// `thumbnailInEvery` an embedded thumbnail in every one, as a camera writes
// them, where the set above has one in every fourth.
TEST(CameraPhotoMakerTest, ACameraSetCarriesAThumbnailInEveryPhoto)
{
    test::TemporaryFolder folder("montrelle-camera-set");
    for (bool inEvery : { false, true }) {
        // Photo 5: not a fourth one, and turned by its EXIF tag.
        std::filesystem::path path = folder.fsPath() / (inEvery ? "every.jpg" : "fourth.jpg");
        ASSERT_TRUE(bench::makeCameraPhoto(path, 5, 7, inEvery));
        JpegFile::Options headerOnly;
        headerOnly.headerOnly = true;
        auto header = JpegFile::decodeFile(path.string(), headerOnly);
        ASSERT_FALSE(header.isError()) << header.error().fullDescription();
        ExifInfo exif = ExifInfo::parse(header->header.exif);
        EXPECT_EQ(exif.orientation, 6);
        EXPECT_EQ(!exif.thumbnail.empty(), inEvery) << path;
    }
}

}
}
