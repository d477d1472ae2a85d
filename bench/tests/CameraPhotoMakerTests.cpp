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

}
}
