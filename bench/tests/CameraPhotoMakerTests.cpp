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

// The photos of a collage of a camera photo each: JPEGs all, with an
// embedded thumbnail in every fourth as make-photos writes them, in every
// one as a camera writes them, or in none.
TEST(CameraPhotoMakerTest, ACameraSetCarriesThumbnailsAsAsked)
{
    test::TemporaryFolder folder("montrelle-camera-set");
    struct Case {
        const char* name;
        bench::Thumbnails thumbnails;
        // Photo 4 is a fourth one; photo 5 is not, and is turned by its tag.
        bool inFourth;
        bool inFifth;
    };
    for (const Case& c : { Case { "every-fourth", bench::Thumbnails::EveryFourth, true, false },
             Case { "every", bench::Thumbnails::Every, true, true }, Case { "none", bench::Thumbnails::None, false, false } }) {
        SCOPED_TRACE(c.name);
        for (int index : { 4, 5 }) {
            std::filesystem::path path = folder.fsPath() / (std::string(c.name) + "-" + std::to_string(index) + ".jpg");
            ASSERT_TRUE(bench::makeCameraPhoto(path, index, 7, c.thumbnails));
            JpegFile::Options headerOnly;
            headerOnly.headerOnly = true;
            auto header = JpegFile::decodeFile(path.string(), headerOnly);
            ASSERT_FALSE(header.isError()) << header.error().fullDescription();
            ExifInfo exif = ExifInfo::parse(header->header.exif);
            EXPECT_EQ(exif.orientation, index == 5 ? 6 : 1);
            EXPECT_EQ(!exif.thumbnail.empty(), index == 4 ? c.inFourth : c.inFifth) << path;
        }
    }
}

}
}
