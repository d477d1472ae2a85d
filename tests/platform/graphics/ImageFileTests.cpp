#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "ImageFixtures.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/MainThread.h"
#include "platform/core/SystemError.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ExifInfo.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFile.h"
#include "platform/graphics/JpegFile.h"
#include "platform/qt/BitmapData.h"
#include "support/Files.h"
#include "support/HostilePhotoPaths.h"
#include "support/StalledFile.h"
#include "support/Watchdog.h"

using namespace montrelle;

namespace {

// A reader's result with its value dropped: readers of every kind in one
// table of cases.
template <typename Result>
ErrorOr<void> erased(Result result)
{
    if (result.isError())
        return result.error();
    return {};
}

enum class Hue { Red,
    Green,
    Blue,
    White,
    Other };

Hue hueOf(PixelARGB p)
{
    auto high = [](int c) { return c > 180; };
    auto low = [](int c) { return c < 90; };
    if (high(p.red) && low(p.green) && low(p.blue))
        return Hue::Red;
    if (low(p.red) && high(p.green) && low(p.blue))
        return Hue::Green;
    if (low(p.red) && low(p.green) && high(p.blue))
        return Hue::Blue;
    if (high(p.red) && high(p.green) && high(p.blue))
        return Hue::White;
    return Hue::Other;
}

// Noise: every pixel differs from its neighbours, so that a pixel read
// out of place, turned wrongly or left unread shows.
QImage noisyPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t noise = 7;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            row[x] = 0xFF000000u | (noise >> 8);
        }
    }
    return image;
}

Bitmap solidBitmap(int width, int height, const Color& colour)
{
    BitmapContext context(width, height);
    context.setFillColor(colour);
    context.fillRect({ 0, 0, double(width), double(height) });
    return context.bitmap();
}

// Where the upright picture's features should be, in a bitmap of any size.
void expectUpright(const Bitmap& b, Hue marker, const std::string& what)
{
    ASSERT_FALSE(b.isNull()) << what;
    EXPECT_LT(b.width(), b.height()) << what << ": the picture is taller than wide";
    EXPECT_EQ(hueOf(b.pixel(b.width() / 2, b.height() / 10)), Hue::Red) << what << ": the bar is at the top";
    EXPECT_EQ(hueOf(b.pixel(b.width() / 2, b.height() / 2)), Hue::White) << what;
    EXPECT_EQ(hueOf(b.pixel(b.width() / 10, b.height() * 9 / 10)), marker) << what << ": marker at the bottom left";
    EXPECT_EQ(hueOf(b.pixel(b.width() * 9 / 10, b.height() * 9 / 10)), Hue::White) << what;
}

class ImageFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // A 600 × 800 upright photo stored on its side with orientation 6,
    // optionally carrying a 120 × 160 preview stored the same way, whose
    // marker is green where the main image's is blue.
    std::string sidewaysPhoto(const std::string& name, bool withThumbnail)
    {
        auto main = fixtures::jpegBytes(fixtures::storedForOrientation6(fixtures::uprightPicture(600, 800)));
        std::vector<uint8_t> preview;
        if (withThumbnail)
            preview = fixtures::jpegBytes(fixtures::storedForOrientation6(fixtures::uprightPicture(120, 160, Qt::green)));
        return fixtures::writeFile(dir, name, fixtures::withApp1(main, fixtures::exifSegment(6, preview)));
    }
};

}

TEST_F(ImageFileTest, ExifOrientationSixStandsPhotosAndThumbnailsUpright)
{
    struct Case {
        const char* what;
        bool withThumbnail;
        Hue thumbnailMarker;
        int thumbnailLongerSide;
    };
    const Case cases[] = {
        { "embedded thumbnail", true, Hue::Green, 160 },
        { "reduced decode", false, Hue::Blue, 160 },
    };
    for (const auto& c : cases) {
        std::string path = sidewaysPhoto(std::string(c.what) + ".jpg", c.withThumbnail);
        auto info = ImageFile::readInfo(path);
        ASSERT_FALSE(info.isError()) << info.error().fullDescription();
        EXPECT_EQ(info->orientation, 6);
        EXPECT_EQ(info->pixelSize, (Size { 600, 800 })) << c.what;

        auto thumbnail = ImageFile::loadThumbnail(path, 160);
        ASSERT_FALSE(thumbnail.isError()) << thumbnail.error().fullDescription();
        EXPECT_EQ(std::max(thumbnail->width(), thumbnail->height()), c.thumbnailLongerSide) << c.what;
        expectUpright(*thumbnail, c.thumbnailMarker, std::string("thumbnail from ") + c.what);

        auto whole = ImageFile::load(path);
        ASSERT_FALSE(whole.isError()) << whole.error().fullDescription();
        EXPECT_EQ(whole->pixelSize(), (Size { 600, 800 }));
        expectUpright(*whole, Hue::Blue, std::string("whole image, ") + c.what);
    }
}

TEST_F(ImageFileTest, ThumbnailsFitTheAskedSizeAndNeverGrow)
{
    auto landscape = fixtures::writeFile(dir, "wide.jpg", fixtures::jpegBytes(fixtures::uprightPicture(1000, 500)));
    QImage png = fixtures::uprightPicture(300, 600);
    std::string pngPath = dir.filePath("tall.png").toStdString();
    ASSERT_TRUE(png.save(QString::fromStdString(pngPath)));
    struct Case {
        std::string path;
        int maxSide;
        Size expected;
    };
    const Case cases[] = {
        { landscape, 160, { 160, 80 } },
        { landscape, 999, { 999, 500 } },
        { landscape, 4000, { 1000, 500 } },
        { pngPath, 160, { 80, 160 } },
        { pngPath, 1000, { 300, 600 } },
    };
    for (const auto& c : cases) {
        auto thumbnail = ImageFile::loadThumbnail(c.path, c.maxSide);
        ASSERT_FALSE(thumbnail.isError()) << thumbnail.error().fullDescription();
        EXPECT_NEAR(thumbnail->width(), c.expected.width, 1) << c.path << " " << c.maxSide;
        EXPECT_NEAR(thumbnail->height(), c.expected.height, 1) << c.path << " " << c.maxSide;
    }
    EXPECT_TRUE(ImageFile::loadThumbnail(landscape, 0).isError());
}

TEST_F(ImageFileTest, ReducedDecodesUseTheSmallestDctScaleThatCovers)
{
    EXPECT_EQ(JpegFile::scaleEighths(4000, 3000, 160, 0), 1);
    EXPECT_EQ(JpegFile::scaleEighths(4000, 3000, 501, 0), 2);
    EXPECT_EQ(JpegFile::scaleEighths(4000, 3000, 0, 376), 2);
    EXPECT_EQ(JpegFile::scaleEighths(4000, 3000, 3999, 10), 8);
    EXPECT_EQ(JpegFile::scaleEighths(4000, 3000, 9000, 9000), 8);
    EXPECT_EQ(JpegFile::scaleEighths(4000, 3000, 0, 0), 8);

    auto path = fixtures::writeFile(dir, "photo.jpg", fixtures::jpegBytes(fixtures::uprightPicture(800, 600)));
    auto reduced = ImageFile::loadForSize(path, 150, 10);
    ASSERT_FALSE(reduced.isError());
    EXPECT_EQ(reduced->pixelSize(), (Size { 200, 150 }));
}

// A photo read for a size: the size it comes at.
struct ReadAtSize {
    std::string path;
    Size asked;
    Size expected;
};

// Photos drawn through a smooth transform (a page's export) keep the size
// the DCT gives them when it exceeds the size asked by less than a quarter
// a side, and are shrunk to it while read past that.
TEST_F(ImageFileTest, LoadNearSizeKeepsTheDctSizeWithinAQuarterOfTheSizeAsked)
{
    auto photo = fixtures::writeFile(dir, "near.jpg", fixtures::jpegBytes(fixtures::uprightPicture(800, 600), 95));
    auto sideways = sidewaysPhoto("near-sideways.jpg", false);
    const ReadAtSize cases[] = {
        { photo, { 450, 338 }, { 500, 375 } }, // 5/8, within a quarter
        { photo, { 390, 293 }, { 400, 300 } }, // 4/8
        { photo, { 300, 225 }, { 300, 225 } }, // 3/8 exactly
        { photo, { 260, 195 }, { 300, 225 } }, // 3/8, 1.15 times
        { photo, { 230, 173 }, { 231, 173 } }, // 3/8 would be 1.3 times: shrunk
        { photo, { 2000, 1500 }, { 800, 600 } }, // never enlarged
        { sideways, { 338, 450 }, { 375, 500 } }, // upright, stored turned
    };
    for (const auto& c : cases) {
        std::string what = c.path + " at " + std::to_string(int(c.asked.width)) + "×" + std::to_string(int(c.asked.height));
        auto read = ImageFile::loadNearSize(c.path, c.asked.width, c.asked.height);
        ASSERT_FALSE(read.isError()) << read.error().fullDescription();
        EXPECT_EQ(read->pixelSize(), c.expected) << what;
        if (c.path == sideways)
            expectUpright(*read, Hue::Blue, what);
    }
}

// Photos drawn at a size read straight to it: the pixels must be the
// picture's, every row and column of them (none left as memory had them),
// whatever the ratio of the sizes.
TEST_F(ImageFileTest, LoadAtSizeShrinksToTheDrawnSizeWhileReading)
{
    QImage stored = fixtures::uprightPicture(803, 601);
    auto landscape = fixtures::writeFile(dir, "wide.jpg", fixtures::jpegBytes(stored, 95));
    std::string pngPath = dir.filePath("wide.png").toStdString();
    ASSERT_TRUE(stored.save(QString::fromStdString(pngPath)));
    auto sideways = sidewaysPhoto("sideways.jpg", false);
    const ReadAtSize cases[] = {
        { landscape, { 296, 222 }, { 297, 222 } },
        { landscape, { 401, 10 }, { 401, 301 } },
        { landscape, { 100, 100 }, { 134, 100 } },
        { landscape, { 799, 598 }, { 799, 599 } },
        { landscape, { 2000, 1500 }, { 803, 601 } },
        { pngPath, { 296, 222 }, { 297, 222 } },
        { sideways, { 150, 200 }, { 150, 200 } },
    };
    for (const auto& c : cases) {
        std::string what = c.path + " at " + std::to_string(int(c.asked.width)) + "×" + std::to_string(int(c.asked.height));
        auto shrunk = ImageFile::loadAtSize(c.path, c.asked.width, c.asked.height);
        ASSERT_FALSE(shrunk.isError()) << shrunk.error().fullDescription();
        EXPECT_EQ(shrunk->pixelSize(), c.expected) << what;
        if (c.path == sideways) {
            expectUpright(*shrunk, Hue::Blue, what);
            continue;
        }
        // Against the whole picture shrunk by Qt, which also averages.
        auto whole = ImageFile::load(c.path);
        ASSERT_FALSE(whole.isError());
        QImage reference = whole->data()->image.scaled(shrunk->width(), shrunk->height(), Qt::IgnoreAspectRatio,
            Qt::SmoothTransformation);
        double total = 0;
        int far = 0;
        for (int y = 0; y < shrunk->height(); ++y) {
            for (int x = 0; x < shrunk->width(); ++x) {
                PixelARGB ours = shrunk->pixel(x, y);
                QRgb theirs = reference.pixel(x, y);
                int worst = std::max({ std::abs(ours.red - qRed(theirs)), std::abs(ours.green - qGreen(theirs)),
                    std::abs(ours.blue - qBlue(theirs)) });
                total += worst;
                far += worst > 64;
                EXPECT_EQ(ours.alpha, 255) << what << " at " << x << "," << y;
            }
        }
        double pixels = double(shrunk->width()) * shrunk->height();
        EXPECT_LT(total / pixels, 3) << what;
        // Only where colours meet may the two filters disagree much.
        EXPECT_LT(far, pixels / 100) << what;
    }
}

TEST_F(ImageFileTest, FileImageKnowsItsSizeAndDecodesOnlyWhatIsDrawn)
{
    std::string path = sidewaysPhoto("lazy.jpg", false);
    auto made = Image::fromFile(path);
    ASSERT_FALSE(made.isError()) << made.error().fullDescription();
    Image image = *made;
    EXPECT_EQ(image.pixelSize(), (Size { 600, 800 }));
    EXPECT_EQ(image.path(), path);
    EXPECT_TRUE(image.cachedSizes().empty());
    {
        BitmapContext flattened(10, 10);
        flattened.scaleCTM(1, 0);
        flattened.drawImage(image, { 0, 0, 10, 10 });
    }
    EXPECT_TRUE(image.cachedSizes().empty());

    // Drawn at a quarter of its size, it decodes a quarter: upright.
    BitmapContext context(150, 200);
    context.drawImage(image, { 0, 0, 150, 200 });
    ASSERT_EQ(image.cachedSizes(), (std::vector<Size> { { 150, 200 } }));
    EXPECT_EQ(hueOf(context.pixelAt(75, 190)), Hue::Red);
    EXPECT_EQ(hueOf(context.pixelAt(10, 10)), Hue::Blue);

    // The screen draws a held decode that covers a smaller size; a draw
    // that decodes keeps no more than its own size, a larger one decodes
    // more.
    EXPECT_EQ(image.coveringCachedBitmap(100, 120).pixelSize(), (Size { 150, 200 }));
    EXPECT_EQ(image.bitmapForDrawing(100, 120).pixelSize(), (Size { 100, 134 }));
    EXPECT_EQ(image.bitmap().pixelSize(), (Size { 600, 800 }));
    EXPECT_EQ(image.cachedSizes(), (std::vector<Size> { { 600, 800 }, { 100, 134 }, { 150, 200 } }));
    EXPECT_EQ(image.bitmapForDrawing(300, 400).pixelSize(), (Size { 300, 400 }));
    // Past the cap the least recently used size went.
    EXPECT_EQ(image.cachedSizes(), (std::vector<Size> { { 300, 400 }, { 600, 800 }, { 100, 134 } }));
    // Copies share the cache.
    Image copy = image;
    EXPECT_EQ(copy.cachedSizes().size(), Image::kCachedSizes);
}

// Drawn with headroom, a photo keeps up to that many times the size each
// way where the read gives it anyway, and never more than that gives.
TEST_F(ImageFileTest, DrawingWithHeadroomKeepsWhatTheReadGivesAnyway)
{
    // An eighth of 1200 × 1600 is 150 × 200, two eighths 300 × 400.
    std::string photo = fixtures::writeFile(dir, "camera.jpg", fixtures::jpegBytes(fixtures::uprightPicture(1200, 1600)));
    std::string withPreview = sidewaysPhoto("preview.jpg", true);
    QImage png = fixtures::uprightPicture(600, 800);
    std::string pngPath = dir.filePath("upright.png").toStdString();
    ASSERT_TRUE(png.save(QString::fromStdString(pngPath)));
    struct Case {
        const char* what;
        std::string path;
        Size asked;
        double headroom;
        Size expected;
        Hue marker;
    };
    const Case cases[] = {
        { "within the eighth", photo, { 30, 40 }, 2, { 60, 80 }, Hue::Blue },
        { "no headroom", photo, { 30, 40 }, 1, { 30, 40 }, Hue::Blue },
        // 200 × 268 is past the eighth that covers 100 × 134: no more is read.
        { "the eighth's size at most", photo, { 100, 134 }, 2, { 150, 200 }, Hue::Blue },
        { "two eighths' size at most", photo, { 160, 214 }, 2, { 300, 400 }, Hue::Blue },
        // The 120 × 160 preview covers 60 × 80 twice over, 80 × 107 not.
        { "within the preview", withPreview, { 60, 80 }, 2, { 120, 160 }, Hue::Green },
        { "the preview's size at most", withPreview, { 75, 100 }, 2, { 120, 160 }, Hue::Green },
        { "a picture read whole", pngPath, { 150, 200 }, 2, { 300, 400 }, Hue::Blue },
        { "a picture read whole, its size at most", pngPath, { 400, 534 }, 2, { 600, 800 }, Hue::Blue },
    };
    for (const auto& c : cases) {
        auto drawn = ImageFile::loadForDrawing(c.path, c.asked.width, c.asked.height, c.headroom);
        ASSERT_FALSE(drawn.isError()) << c.what << ": " << drawn.error().fullDescription();
        EXPECT_EQ(drawn->pixelSize(), c.expected) << c.what;
        expectUpright(*drawn, c.marker, c.what);
    }
}

// A window enlarged, even maximised, asks for every photo larger: the
// screen's decodes keep room for that, so that it shows them sharp from
// what they hold and reads a photo again only when drawn past that room,
// showing its smaller picture meanwhile. Pictures for output stay exact.
TEST_F(ImageFileTest, TheScreenDecodesWithRoomToGrowAndReadsAgainOnlyPastIt)
{
    // An eighth of 1200 × 1600 is 150 × 200.
    auto made = Image::fromFile(fixtures::writeFile(dir, "camera.jpg", fixtures::jpegBytes(fixtures::uprightPicture(1200, 1600))));
    ASSERT_FALSE(made.isError()) << made.error().fullDescription();
    Image image = *made;
    int arrivals = 0;
    auto drawOnScreen = [&](double wide, double high) {
        BitmapContext screen { int(wide), int(high) };
        screen.setImageArrival([&] { ++arrivals; });
        screen.drawImage(image, { 0, 0, wide, high });
        EXPECT_EQ(hueOf(screen.pixelAt(int(wide) / 2, int(high) / 2)), Hue::White) << "the photo shows at " << wide << " x " << high;
    };
    drawOnScreen(60, 80);
    ASSERT_TRUE(MainThread::pumpUntil([&] { return arrivals == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(image.cachedSizes(), (std::vector<Size> { { 120, 160 } })) << "twice the size, from the eighth read anyway";

    // Drawn up to twice as large each way: served sharp by what is held.
    drawOnScreen(90, 120);
    drawOnScreen(120, 160);
    EXPECT_FALSE(MainThread::pumpUntil([&] { return arrivals > 1; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(image.cachedSizes(), (std::vector<Size> { { 120, 160 } })) << "a photo drawn larger was read again";
    EXPECT_EQ(image.coveringCachedBitmap(120, 160).pixelSize(), (Size { 120, 160 }));

    // Past it the photo is read again, at most at the eighth's size.
    drawOnScreen(140, 187);
    ASSERT_TRUE(MainThread::pumpUntil([&] { return arrivals == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(image.cachedSizes(), (std::vector<Size> { { 150, 200 }, { 120, 160 } }));

    // Output asks for the size it draws at, whatever the screen holds.
    EXPECT_EQ(image.bitmapForDrawing(60, 80).pixelSize(), (Size { 60, 80 }));
}

TEST_F(ImageFileTest, DecodesPastTheCacheLimitAreNotKept)
{
    // 2400 × 1800 is just over the 2048 × 2048 pixels an image keeps.
    auto path = fixtures::writeFile(dir, "big.jpg", fixtures::jpegBytes(fixtures::uprightPicture(2400, 1800), 50));
    auto made = Image::fromFile(path);
    ASSERT_FALSE(made.isError());
    EXPECT_EQ(made->bitmap().pixelSize(), (Size { 2400, 1800 }));
    EXPECT_TRUE(made->cachedSizes().empty());
    EXPECT_EQ(made->bitmapForDrawing(1000, 700).pixelSize(), (Size { 1000, 750 }));
    EXPECT_EQ(made->cachedSizes(), (std::vector<Size> { { 1000, 750 } }));
}

// A photo drawn small is read at the drawn size, from the camera's embedded
// preview when that covers it: a preview too small, of another shape (a
// letterboxed one would show its bars) or broken leaves it to the photo.
TEST_F(ImageFileTest, DrawingReadsTheDrawnSizeFromTheEmbeddedThumbnailWhenItCovers)
{
    auto main = fixtures::jpegBytes(fixtures::storedForOrientation6(fixtures::uprightPicture(600, 800)));
    auto preview = [](int width, int height) {
        return fixtures::jpegBytes(fixtures::storedForOrientation6(fixtures::uprightPicture(width, height, Qt::green)));
    };
    auto photo = [&](const std::string& name, const std::vector<uint8_t>& thumbnail) {
        return fixtures::writeFile(dir, name, fixtures::withApp1(main, fixtures::exifSegment(6, thumbnail)));
    };
    std::string withPreview = photo("preview.jpg", preview(120, 160));
    std::string offByOne = photo("preview-121.jpg", preview(121, 160));
    std::string square = photo("square.jpg", preview(160, 160));
    std::string broken = photo("broken.jpg", { 0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02, 0x01 });
    std::string none = photo("none.jpg", {});
    struct Case {
        const char* what;
        std::string path;
        Size asked;
        Size expected;
        Hue marker;
    };
    const Case cases[] = {
        { "preview covers", withPreview, { 60, 80 }, { 60, 80 }, Hue::Green },
        { "preview is the drawn size", withPreview, { 120, 160 }, { 120, 160 }, Hue::Green },
        // One side asked for sets the size; the other follows the photo.
        { "one side asked", withPreview, { 0, 40 }, { 30, 40 }, Hue::Green },
        { "preview a pixel off the photo's shape", offByOne, { 60, 80 }, { 60, 80 }, Hue::Green },
        { "preview too small", withPreview, { 150, 200 }, { 150, 200 }, Hue::Blue },
        { "preview of another shape", square, { 60, 80 }, { 60, 80 }, Hue::Blue },
        { "broken preview", broken, { 60, 80 }, { 60, 80 }, Hue::Blue },
        { "no preview", none, { 30, 40 }, { 30, 40 }, Hue::Blue },
        { "no preview, past an eighth", none, { 90, 110 }, { 90, 120 }, Hue::Blue },
        { "larger than the photo", withPreview, { 900, 1000 }, { 600, 800 }, Hue::Blue },
    };
    for (const auto& c : cases) {
        auto drawn = ImageFile::loadForDrawing(c.path, c.asked.width, c.asked.height);
        ASSERT_FALSE(drawn.isError()) << c.what << ": " << drawn.error().fullDescription();
        EXPECT_EQ(drawn->pixelSize(), c.expected) << c.what;
        expectUpright(*drawn, c.marker, c.what);
        auto info = ImageFile::readInfo(c.path);
        ASSERT_FALSE(info.isError());
        EXPECT_EQ(ImageFile::drawnSizeFor(*info, c.asked.width, c.asked.height), c.expected) << c.what;
    }
}

// A size a hair over whole pixels, as a transform's rounding gives, is the
// whole pixels: the decode it makes must cover it when asked again at the
// next paint, or every paint would decode the photo anew.
TEST_F(ImageFileTest, ADrawAHairOverWholePixelsIsServedByTheDecodeItMade)
{
    auto made = Image::fromFile(sidewaysPhoto("hair.jpg", false));
    ASSERT_FALSE(made.isError());
    EXPECT_EQ(made->bitmapForDrawing(60.0004, 80.0002).pixelSize(), (Size { 60, 80 }));
    EXPECT_EQ(made->coveringCachedBitmap(60.0004, 80.0002).pixelSize(), (Size { 60, 80 }));
    EXPECT_EQ(made->bitmapForDrawing(60.0004, 80.0002).pixelSize(), (Size { 60, 80 }));
    EXPECT_EQ(made->cachedSizes(), (std::vector<Size> { { 60, 80 } }));
    // A real fraction of a pixel more is a pixel more.
    EXPECT_EQ(made->bitmapForDrawing(60.2, 80).pixelSize(), (Size { 61, 82 }));
}

TEST_F(ImageFileTest, DamagedOrAbsurdFilesAreErrors)
{
    auto good = fixtures::jpegBytes(fixtures::uprightPicture(200, 100));
    std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<uint8_t> bomb = good;
    // The frame header's height and width, set to 60000 × 60000.
    for (size_t i = 0; i + 8 < bomb.size(); ++i) {
        if (bomb[i] == 0xFF && bomb[i + 1] == 0xC0) {
            bomb[i + 5] = bomb[i + 7] = 0xEA;
            bomb[i + 6] = bomb[i + 8] = 0x60;
            break;
        }
    }
    std::vector<uint8_t> garbage(4000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 7919 + 13);
    std::vector<uint8_t> badPreview = fixtures::withApp1(good, fixtures::exifSegment(6, { 0xFF, 0xD8, 0xFF, 0x00 }));
    std::vector<uint8_t> badExif = fixtures::withApp1(good, { 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0xFF, 0xFF });

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool infoFails;
    };
    // A marker whose length runs past the file's end: libjpeg skips it two
    // bytes of the end marker standing in for the rest at a time.
    auto pastTheEnd = [](uint8_t marker, uint8_t high, uint8_t low) {
        std::vector<uint8_t> bytes { 0xFF, 0xD8, 0xFF, marker, high, low };
        for (char c : std::string("not the rest of a picture"))
            bytes.push_back(uint8_t(c));
        return bytes;
    };
    const std::vector<Case> cases = {
        { "empty.jpg", {}, true },
        { "garbage.png", garbage, true },
        { "jpeg-start-only.jpg", { 0xFF, 0xD8, 0xFF }, true },
        { "truncated.jpg", truncated, false },
        { "bomb.jpg", bomb, true },
        { "application-block-past-the-end.jpg", pastTheEnd(0xE0, 'n', 'o'), true },
        { "comment-past-the-end.jpg", pastTheEnd(0xFE, 0xFF, 0xFF), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = fixtures::writeFile(dir, c.name, c.bytes);
        // The end of a file is read once: each read is a hand-off between
        // threads, and thousands of them held a thumbnail for seconds on a
        // busy machine.
        auto readsOnce = [](const std::function<void()>& reading) {
            uint64_t before = BoundedRead::readsMade();
            reading();
            EXPECT_LE(BoundedRead::readsMade() - before, 8u);
        };
        readsOnce([&] { EXPECT_EQ(ImageFile::readInfo(path).isError(), c.infoFails); });
        readsOnce([&] { EXPECT_EQ(Image::fromFile(path).isError(), c.infoFails); });
        readsOnce([&] {
            auto whole = ImageFile::load(path);
            ASSERT_TRUE(whole.isError());
            EXPECT_EQ(whole.error().domain, ImageFile::kErrorDomain);
            EXPECT_FALSE(whole.error().message.empty());
        });
        readsOnce([&] { EXPECT_TRUE(ImageFile::loadThumbnail(path, 160).isError()); });
    }
    auto bombInfo = ImageFile::readInfo(fixtures::writeFile(dir, "bomb.jpg", bomb));
    EXPECT_NE(bombInfo.error().fullDescription().find("too large"), std::string::npos);
    EXPECT_TRUE(ImageFile::load(dir.filePath("missing.jpg").toStdString()).isError());

    // A truncated file's image, once made, draws nothing rather than grey.
    auto lazy = Image::fromFile(fixtures::writeFile(dir, "truncated.jpg", truncated));
    ASSERT_FALSE(lazy.isError());
    EXPECT_TRUE(lazy->bitmap().isNull());

    // A broken preview or EXIF block doesn't hide the photo itself.
    for (const auto& bytes : { badPreview, badExif }) {
        std::string path = fixtures::writeFile(dir, "odd-exif.jpg", bytes);
        auto thumbnail = ImageFile::loadThumbnail(path, 50);
        ASSERT_FALSE(thumbnail.isError()) << thumbnail.error().fullDescription();
        EXPECT_EQ(std::max(thumbnail->width(), thumbnail->height()), 50);
    }
}

// A few bytes of GIF can declare 14000 × 14000 pixels, which Qt decodes
// whole before any shrinking: such a picture is refused from its header,
// naming it, by every road that reads it, while one at the ceiling still
// reads its header.
TEST_F(ImageFileTest, PicturesDecodedWholeAreRefusedFromTheirHeaderPastTheCeiling)
{
    std::string bomb = fixtures::writeFile(dir, "bomb.gif", test::gifDeclaring(14000, 14000));
    ASSERT_LT(QFileInfo(QString::fromStdString(bomb)).size(), 64);
    std::vector<std::pair<const char*, ErrorOr<Bitmap>>> reads;
    reads.emplace_back("thumbnail", ImageFile::loadThumbnail(bomb, 160));
    reads.emplace_back("for size", ImageFile::loadForSize(bomb, 100, 100));
    reads.emplace_back("at size", ImageFile::loadAtSize(bomb, 100, 100));
    reads.emplace_back("whole", ImageFile::load(bomb));
    auto info = ImageFile::readInfo(bomb);
    ASSERT_TRUE(info.isError());
    reads.emplace_back("header", ErrorOr<Bitmap>(info.error()));
    auto image = Image::fromFile(bomb);
    ASSERT_TRUE(image.isError());
    reads.emplace_back("image", ErrorOr<Bitmap>(image.error()));
    for (auto& [road, read] : reads) {
        SCOPED_TRACE(road);
        ASSERT_TRUE(read.isError());
        EXPECT_EQ(read.error().message,
            "The picture “bomb.gif” is too large: 14000 × 14000 pixels, more than the 100 megapixels allowed.");
    }

    // 10000 × 10000 is exactly the ceiling: its header reads.
    auto atCeiling = ImageFile::readInfo(fixtures::writeFile(dir, "ceiling.gif", test::gifDeclaring(10000, 10000)));
    ASSERT_FALSE(atCeiling.isError()) << atCeiling.error().message;
    EXPECT_EQ(atCeiling->pixelSize, (Size { 10000, 10000 }));
    // A small one of the same making decodes, so the bomb above is refused
    // for its size and not for how it is made.
    auto small = ImageFile::load(fixtures::writeFile(dir, "small.gif", test::gifDeclaring(3, 2)));
    ASSERT_FALSE(small.isError()) << small.error().message;
    EXPECT_EQ(small->pixelSize(), (Size { 3, 2 }));
}

// The ceiling counts the bytes a whole decode takes: a 16-bit RGBA PNG
// decodes into eight bytes a pixel, so 9999 × 9999 of it (800 MB) is
// refused where the same pixels of eight bits (400 MB) are not.
TEST_F(ImageFileTest, TheCeilingOfWholeDecodesCountsBytesNotPixels)
{
    struct Case {
        const char* name;
        uint32_t side;
        uint8_t bitDepth;
        uint8_t colourType;
        const char* refusal; // empty when the header reads
    };
    const Case cases[] {
        { "16-bit RGBA", 9999, 16, 6, "The picture “16-bit RGBA.png” is too large: 9999 × 9999 pixels of 8 bytes each, more than the 400 MB allowed." },
        { "16-bit RGB", 9999, 16, 2, "The picture “16-bit RGB.png” is too large: 9999 × 9999 pixels of 8 bytes each, more than the 400 MB allowed." },
        { "8-bit RGBA", 9999, 8, 6, "" },
        { "16-bit RGBA within", 7000, 16, 6, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = fixtures::writeFile(dir, std::string(c.name) + ".png", test::pngDeclaring(c.side, c.side, c.bitDepth, c.colourType));
        auto info = ImageFile::readInfo(path);
        auto thumbnail = ImageFile::loadThumbnail(path, 160);
        if (*c.refusal) {
            ASSERT_TRUE(info.isError());
            EXPECT_EQ(info.error().message, c.refusal);
            ASSERT_TRUE(thumbnail.isError());
            EXPECT_EQ(thumbnail.error().message, c.refusal);
        } else {
            ASSERT_FALSE(info.isError()) << info.error().message;
            EXPECT_EQ(info->pixelSize, (Size { double(c.side), double(c.side) }));
        }
    }
}

TEST_F(ImageFileTest, AFileOfSeveralMegabytesReadsInChunksLikeTheSameBytesInMemory)
{
    // Noise keeps the file large: several of the growing reads, and a
    // 60 KB segment skipped across the end of the first one.
    QImage noise(1800, 1400, QImage::Format_RGB32);
    uint32_t state = 7;
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = 0xFF000000u | (state >> 8);
        }
    }
    std::vector<uint8_t> plain = fixtures::jpegBytes(noise, 95);
    std::vector<uint8_t> bytes { 0xFF, 0xD8, 0xFF, 0xE2, 0xEA, 0x60 };
    bytes.resize(bytes.size() + 0xEA60 - 2, 0x5A);
    bytes.insert(bytes.end(), plain.begin() + 2, plain.end());
    ASSERT_GT(bytes.size(), size_t(2'000'000));
    std::string path = fixtures::writeFile(dir, "large.jpg", bytes);

    for (int minWidth : { 0, 400 }) {
        JpegFile::Options options;
        options.minWidth = minWidth;
        auto fromFile = JpegFile::decodeFile(path, options);
        auto fromMemory = JpegFile::decodeMemory(bytes.data(), bytes.size(), options);
        ASSERT_FALSE(fromFile.isError()) << fromFile.error().fullDescription();
        ASSERT_FALSE(fromMemory.isError());
        const Bitmap& a = fromFile->bitmap;
        const Bitmap& b = fromMemory->bitmap;
        ASSERT_EQ(a.pixelSize(), b.pixelSize());
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            differing += !std::equal(a.row(y), a.row(y) + a.width(), b.row(y));
        EXPECT_EQ(differing, 0) << "at " << minWidth;
    }

    // Cut inside the skipped segment and inside each later read: an error,
    // never a picture with grey rows.
    for (size_t cut : { size_t(30'000), size_t(70'000), size_t(300'000), size_t(1'500'000), bytes.size() - 100 }) {
        std::string cutPath = fixtures::writeFile(dir, "cut.jpg", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
        EXPECT_TRUE(JpegFile::decodeFile(cutPath, {}).isError()) << "cut at " << cut;
    }
}

TEST_F(ImageFileTest, AJpegWrittenInBandsReadsBackWholeAndAFailedBandLeavesNoFile)
{
    // Three colours in bands of 128, 128 and 44 rows.
    const Color colours[] = { Color::rgb(1, 0, 0), Color::rgb(0, 1, 0), Color::rgb(0, 0, 1) };
    auto band = [&](int top) -> ErrorOr<Bitmap> {
        int count = std::min(128, 300 - top);
        return solidBitmap(400, count, colours[top / 128]);
    };
    // Every row finished as it is encoded: its left quarter made black.
    auto finish = [](uint32_t* row, int width) { std::fill(row, row + width / 4, 0xFF000000u); };
    std::string path = dir.filePath("bands.jpg").toStdString();
    ASSERT_FALSE(ImageFile::writeJPEGInBands(path, 400, 300, 0.9, band, finish).isError());
    auto back = ImageFile::load(path);
    ASSERT_FALSE(back.isError()) << back.error().fullDescription();
    ASSERT_EQ(back->pixelSize(), (Size { 400, 300 }));
    EXPECT_EQ(hueOf(back->pixel(200, 60)), Hue::Red);
    EXPECT_EQ(hueOf(back->pixel(200, 190)), Hue::Green);
    EXPECT_EQ(hueOf(back->pixel(200, 280)), Hue::Blue);
    for (int y : { 0, 127, 128, 255, 256, 299 })
        EXPECT_LT(back->pixel(40, y).red + back->pixel(40, y).green + back->pixel(40, y).blue, 30) << "row " << y;

    std::string failed = dir.filePath("failed.jpg").toStdString();
    auto written = ImageFile::writeJPEGInBands(failed, 400, 300, 0.9, [&](int top) -> ErrorOr<Bitmap> {
        if (top > 0)
            return Error("test", 1, "the second band cannot be drawn");
        return band(top);
    });
    ASSERT_TRUE(written.isError());
    EXPECT_NE(written.error().fullDescription().find("the second band cannot be drawn"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(failed)));
}

TEST_F(ImageFileTest, PipesAndDevicesNamedAsPhotosAreRefusedAtOnceLikeAMissingFile)
{
    test::HostilePhotoPaths hostile(dir.path().toStdString());
    // A regular photo behind a symbolic link is still a photo.
    std::string real = fixtures::writeFile(dir, "real.jpg", fixtures::jpegBytes(fixtures::uprightPicture(40, 30)));
    std::string link = dir.filePath("link.jpg").toStdString();
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    EXPECT_FALSE(ImageFile::load(link).isError());

    struct Reader {
        const char* name;
        std::function<ErrorOr<void>(const std::string&)> read;
    };
    const Reader readers[] = {
        { "readInfo", [&](const std::string& p) { return erased(ImageFile::readInfo(p)); } },
        { "load", [&](const std::string& p) { return erased(ImageFile::load(p)); } },
        { "loadThumbnail", [&](const std::string& p) { return erased(ImageFile::loadThumbnail(p, 64)); } },
        { "loadAtSize", [&](const std::string& p) { return erased(ImageFile::loadAtSize(p, 10, 10)); } },
        { "Image::fromFile", [&](const std::string& p) { return erased(Image::fromFile(p)); } },
    };
    std::string missing = dir.filePath("missing.jpg").toStdString();
    for (const auto& reader : readers) {
        auto gone = reader.read(missing);
        ASSERT_TRUE(gone.isError()) << reader.name;
        for (const auto& path : hostile.all()) {
            SCOPED_TRACE(std::string(reader.name) + " " + path);
            std::optional<ErrorOr<void>> result;
            EXPECT_TRUE(hostile.endsPromptly([&] { result = reader.read(path); }));
            ASSERT_TRUE(result && result->isError());
            // Said as a missing photo is, with its own reason.
            EXPECT_EQ(result->error().domain, gone.error().domain);
            EXPECT_EQ(result->error().code, gone.error().code);
            EXPECT_EQ(result->error().message, "The file " + path + " cannot be opened: it is not a regular file");
        }
    }
}

TEST_F(ImageFileTest, WritesJpegPngAndTiffThatReadBack)
{
    BitmapContext context(64, 48);
    context.setFillColor(Color::rgb(0, 0, 1));
    context.fillRect({ 0, 0, 64, 48 });
    context.setFillColor(Color::rgb(1, 0, 0));
    context.fillRect({ 0, 24, 64, 24 });
    Bitmap picture = context.bitmap();

    struct Case {
        const char* name;
        ErrorOr<void> (*write)(const Bitmap&, const std::string&);
    };
    const Case cases[] = {
        { "out.jpg", [](const Bitmap& b, const std::string& p) { return ImageFile::writeJPEG(b, p, 0.9); } },
        { "out.png", ImageFile::writePNG },
        { "out.tiff", ImageFile::writeTIFF },
    };
    for (const auto& c : cases) {
        std::string path = dir.filePath(c.name).toStdString();
        auto written = c.write(picture, path);
        ASSERT_FALSE(written.isError()) << c.name << ": " << written.error().fullDescription();
        auto back = ImageFile::load(path);
        ASSERT_FALSE(back.isError()) << c.name << ": " << back.error().fullDescription();
        EXPECT_EQ(back->pixelSize(), (Size { 64, 48 })) << c.name;
        EXPECT_EQ(hueOf(back->pixel(32, 5)), Hue::Red) << c.name;
        EXPECT_EQ(hueOf(back->pixel(32, 40)), Hue::Blue) << c.name;
    }

    std::string low = dir.filePath("low.jpg").toStdString(), high = dir.filePath("high.jpg").toStdString();
    ASSERT_FALSE(ImageFile::writeJPEG(picture, low, 0.1).isError());
    ASSERT_FALSE(ImageFile::writeJPEG(picture, high, 1.0).isError());
    EXPECT_LT(QFileInfo(QString::fromStdString(low)).size(), QFileInfo(QString::fromStdString(high)).size());

    EXPECT_TRUE(ImageFile::writePNG(picture, dir.filePath("no/such/folder/x.png").toStdString()).isError());
    EXPECT_TRUE(ImageFile::writePNG(Bitmap(), dir.filePath("none.png").toStdString()).isError());
}

TEST_F(ImageFileTest, AWriteThatRunsOutOfRoomSaysWhyAndLeavesNothing)
{
    // Noise, so that no format packs it into the few kilobytes allowed.
    BitmapContext context(200, 150);
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 24) / 255.0;
    };
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            context.setFillColor(Color::rgb(next(), next(), next()));
            context.fillRect({ double(x), double(y), 1, 1 });
        }
    Bitmap noise = context.bitmap();
    struct Case {
        const char* name;
        ErrorOr<void> (*write)(const Bitmap&, const std::string&);
    };
    const Case cases[] = {
        { "full.jpg", [](const Bitmap& b, const std::string& p) { return ImageFile::writeJPEG(b, p, 1.0); } },
        { "full.png", ImageFile::writePNG },
        { "full.tiff", ImageFile::writeTIFF },
    };
    // A file-size limit fails writes past it as a full disk does, with
    // the system's own reason (EFBIG here, ENOSPC there).
    struct sigaction ignore {}, previousAction {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previousAction);
    rlimit previous {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<ErrorOr<void>> results;
    for (const auto& c : cases)
        results.push_back(c.write(noise, dir.filePath(c.name).toStdString()));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(results[i].isError());
        std::string said = results[i].error().fullDescription();
        EXPECT_NE(said.find(systemErrorText(EFBIG)), std::string::npos) << said;
        EXPECT_EQ(said.find("Unknown error"), std::string::npos) << said;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

TEST(JpegFile, RowsStoodUprightWhileDecodingAreTheTurnedDecode)
{
    // Noise, so that any pixel put in another's place shows; 403 × 301 so
    // that the rows gathered for a turn end in a short tile, at every
    // scale.
    const int width = 403, height = 301;
    QImage stored = noisyPicture(width, height);
    std::vector<uint8_t> bytes = fixtures::jpegBytes(stored, 95);
    struct Case {
        const char* name;
        JpegFile::Options options;
    };
    JpegFile::Options whole, shrunk, eighth;
    // Decoded as it is, into its rows straight or placed.
    whole.minWidth = width;
    // A DCT scale, then brought down to the fit as the rows come.
    shrunk.minWidth = 150;
    shrunk.fitWidth = 150;
    shrunk.fitHeight = 112;
    // The blocks' means read straight from the scan, then fitted.
    eighth.fast = true;
    eighth.minWidth = 40;
    eighth.fitWidth = 40;
    eighth.fitHeight = 30;
    const Case cases[] = { { "whole", whole }, { "shrunk", shrunk }, { "an eighth", eighth } };
    for (const auto& c : cases) {
        auto asStored = JpegFile::decodeMemory(bytes.data(), bytes.size(), c.options);
        ASSERT_FALSE(asStored.isError()) << asStored.error().fullDescription();
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation));
            JpegFile::Options turned = c.options;
            turned.orientation = orientation;
            auto upright = JpegFile::decodeMemory(bytes.data(), bytes.size(), turned);
            ASSERT_FALSE(upright.isError()) << upright.error().fullDescription();
            Bitmap expected = ExifInfo::applyOrientation(asStored->bitmap, orientation);
            const Bitmap& got = upright->bitmap;
            ASSERT_EQ(got.pixelSize(), expected.pixelSize());
            int wrongRows = 0;
            for (int y = 0; y < got.height(); ++y)
                wrongRows += std::memcmp(got.row(y), expected.row(y), size_t(got.width()) * 4) != 0;
            EXPECT_EQ(wrongRows, 0);
        }
    }
}

TEST(JpegFile, EncodesInPiecesAndStopsWhenTheWriterRefuses)
{
    // Large enough that the encoder hands its bytes over more than once;
    // the alpha byte must not leak into the colours.
    const int width = 1600, height = 1200;
    Bitmap picture = Bitmap::unfilled(width, height);
    uint32_t noise = 1;
    for (int y = 0; y < height; ++y) {
        uint32_t* row = picture.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            row[x] = (x < width / 2 ? 0x00E00000u : 0xFF00E000u) | ((noise >> 8) & 0x1F1F1Fu);
        }
    }
    std::vector<uint8_t> bytes;
    int pieces = 0;
    auto encoded = JpegFile::encode(picture, { 90, 96, 96 }, [&](const uint8_t* data, size_t size) {
        bytes.insert(bytes.end(), data, data + size);
        ++pieces;
        return true;
    });
    ASSERT_FALSE(encoded.isError()) << encoded.error().fullDescription();
    EXPECT_GT(pieces, 1);
    auto back = JpegFile::decodeMemory(bytes.data(), bytes.size(), {});
    ASSERT_FALSE(back.isError()) << back.error().fullDescription();
    ASSERT_EQ(back->bitmap.width(), width);
    ASSERT_EQ(back->bitmap.height(), height);
    EXPECT_EQ(hueOf(back->bitmap.pixel(100, 450)), Hue::Red);
    EXPECT_EQ(hueOf(back->bitmap.pixel(1100, 450)), Hue::Green);

    int calls = 0;
    auto refused = JpegFile::encode(picture, { 90, 96, 96 }, [&](const uint8_t*, size_t) { return ++calls < pieces; });
    ASSERT_TRUE(refused.isError());
    EXPECT_EQ(calls, pieces);
    EXPECT_FALSE(refused.error().message.empty());
    EXPECT_TRUE(JpegFile::encode(Bitmap(), {}, [](const uint8_t*, size_t) { return true; }).isError());
}

TEST(JpegFile, ALargeImageEncodedInStripsDecodesToTheSamePixelsAsOnePass)
{
    // Noise in every channel so that every block has coefficients; sizes
    // whose heights end inside an MCU row and strips of uneven lengths.
    struct Case {
        int width;
        int height;
        int threads;
    };
    const Case cases[] = {
        { 2400, 1000, 3 }, // 62.5 MCU rows: the last strip ends in a part row
        { 4000, 517, 8 }, // 5 groups of 8 MCU rows for 8 threads: 5 strips
        { 1000, 2100, 2 },
    };
    for (const auto& c : cases) {
        Bitmap picture = Bitmap::unfilled(c.width, c.height);
        uint32_t noise = uint32_t(c.width);
        for (int y = 0; y < c.height; ++y) {
            uint32_t* row = picture.mutableRow(y);
            for (int x = 0; x < c.width; ++x) {
                noise = noise * 1664525u + 1013904223u;
                row[x] = 0xFF000000u | ((x * 255 / c.width) << 16) | ((y * 255 / c.height) << 8) | ((noise >> 8) & 0x3F3F3Fu);
            }
        }
        auto encodeWith = [&](int threads) {
            std::vector<uint8_t> bytes;
            JpegFile::EncodeOptions options { 90, 96, 96 };
            options.threads = threads;
            auto encoded = JpegFile::encode(picture, options, [&](const uint8_t* data, size_t size) {
                bytes.insert(bytes.end(), data, data + size);
                return true;
            });
            EXPECT_FALSE(encoded.isError()) << encoded.error().fullDescription();
            return bytes;
        };
        auto once = encodeWith(1), striped = encodeWith(c.threads);
        auto single = JpegFile::decodeMemory(once.data(), once.size(), {});
        auto joined = JpegFile::decodeMemory(striped.data(), striped.size(), {});
        ASSERT_FALSE(single.isError());
        ASSERT_FALSE(joined.isError()) << c.width << " × " << c.height << ": " << joined.error().fullDescription();
        ASSERT_EQ(joined->bitmap.width(), c.width);
        ASSERT_EQ(joined->bitmap.height(), c.height);
        int differing = 0;
        for (int y = 0; y < c.height; ++y)
            differing += !std::equal(single->bitmap.row(y), single->bitmap.row(y) + c.width, joined->bitmap.row(y));
        EXPECT_EQ(differing, 0) << c.width << " × " << c.height << " in " << c.threads << " strips";
        // The restart markers make the difference in size, a few bytes a row.
        EXPECT_NE(once, striped);
    }

    // A writer that refuses partway fails the striped encode too.
    Bitmap large(2400, 1000);
    JpegFile::EncodeOptions options;
    options.threads = 4;
    int calls = 0;
    EXPECT_TRUE(JpegFile::encode(large, options, [&](const uint8_t*, size_t) { return ++calls < 2; }).isError());
}

TEST(JpegFile, AnImageGivenInBandsIsTheImageEncodedWhole)
{
    const int width = 1500, height = 1400;
    Bitmap picture = Bitmap::unfilled(width, height);
    uint32_t noise = 3;
    for (int y = 0; y < height; ++y) {
        uint32_t* row = picture.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            row[x] = 0xFF000000u | ((y * 255 / height) << 16) | ((noise >> 8) & 0x3F3F3Fu);
        }
    }
    auto rowsOf = [&](int top, int count) {
        Bitmap rows = Bitmap::unfilled(width, count);
        for (int y = 0; y < count; ++y)
            std::copy(picture.row(top + y), picture.row(top + y) + width, rows.mutableRow(y));
        return rows;
    };
    JpegFile::EncodeOptions options { 90, 96, 96 };
    options.threads = 3;
    auto inBands = [&](const std::vector<int>& bands) {
        std::vector<uint8_t> bytes;
        JpegFile::StripWriter writer(width, height, options, [&](const uint8_t* data, size_t size) {
            bytes.insert(bytes.end(), data, data + size);
            return true;
        });
        int top = 0;
        for (int count : bands) {
            auto added = writer.addRows(rowsOf(top, count));
            EXPECT_FALSE(added.isError()) << added.error().fullDescription();
            top += count;
        }
        EXPECT_FALSE(writer.finish().isError());
        return bytes;
    };
    // One band, bands of one strip each, bands of uneven multiples, the
    // last one short: the same stream every time.
    auto once = inBands({ height });
    EXPECT_EQ(inBands({ 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 120 }), once);
    EXPECT_EQ(inBands({ 384, 896, 120 }), once);
    auto decoded = JpegFile::decodeMemory(once.data(), once.size(), {});
    ASSERT_FALSE(decoded.isError()) << decoded.error().fullDescription();
    ASSERT_EQ(decoded->bitmap.pixelSize(), picture.pixelSize());
    std::vector<uint8_t> single;
    options.threads = 1;
    ASSERT_FALSE(JpegFile::encode(picture, options, [&](const uint8_t* data, size_t size) {
        single.insert(single.end(), data, data + size);
        return true;
    }).isError());
    auto reference = JpegFile::decodeMemory(single.data(), single.size(), {});
    ASSERT_FALSE(reference.isError());
    int differing = 0;
    for (int y = 0; y < height; ++y)
        differing += !std::equal(decoded->bitmap.row(y), decoded->bitmap.row(y) + width, reference->bitmap.row(y));
    EXPECT_EQ(differing, 0);

    // Rows that would not end on a joint, too many rows, too few.
    auto refuses = [&](const std::vector<int>& bands, bool atFinish) {
        JpegFile::StripWriter writer(width, height, options, [](const uint8_t*, size_t) { return true; });
        for (int count : bands) {
            if (writer.addRows(Bitmap(width, count)).isError())
                return !atFinish;
        }
        return atFinish && writer.finish().isError();
    };
    EXPECT_TRUE(refuses({ 100, 1300 }, false));
    EXPECT_TRUE(refuses({ 1280, 128 }, false));
    EXPECT_TRUE(refuses({ 1280 }, true));
}

TEST(ExifInfo, ReadsOrientationAndIgnoresNonsense)
{
    EXPECT_EQ(ExifInfo::parse(fixtures::exifSegment(8)).orientation, 8);
    EXPECT_TRUE(ExifInfo::parse(fixtures::exifSegment(8)).thumbnail.empty());
    EXPECT_EQ(ExifInfo::parse(fixtures::exifSegment(3, { 1, 2, 3 })).thumbnail, (std::vector<uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(ExifInfo::parse(fixtures::exifSegment(42)).orientation, 1);
    EXPECT_EQ(ExifInfo::parse({}).orientation, 1);
    EXPECT_EQ(ExifInfo::parse({ 'E', 'x', 'i', 'f', 0, 0, 'I', 'I' }).orientation, 1);
}

TEST(ExifInfo, EveryOrientationStandsTheSamePictureUpright)
{
    // Each orientation's stored form of one upright picture.
    QImage upright = fixtures::uprightPicture(40, 60);
    auto stored = [&](int orientation) {
        switch (orientation) {
        case 2:
            return upright.mirrored(true, false);
        case 3:
            return upright.transformed(QTransform().rotate(180));
        case 4:
            return upright.mirrored(false, true);
        // Transposing and transversing undo themselves.
        case 5:
            return upright.transformed(QTransform(0, 1, 1, 0, 0, 0));
        case 6:
            return upright.transformed(QTransform().rotate(-90));
        case 7:
            return upright.transformed(QTransform(0, -1, -1, 0, 0, 0));
        case 8:
            return upright.transformed(QTransform().rotate(90));
        default:
            return upright;
        }
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        QImage s = stored(orientation);
        Bitmap bitmap(s.width(), s.height());
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                bitmap.mutableRow(y)[x] = s.pixel(x, y);
        expectUpright(ExifInfo::applyOrientation(bitmap, orientation), Hue::Blue, "orientation " + std::to_string(orientation));
    }
}

namespace {

// Image files store pixels in many forms; every one must come back as the
// same 32-bit colours, whole and in place.
TEST_F(ImageFileTest, EveryStoredPixelFormatReadsAsItsColours)
{
    struct Case {
        const char* name;
        QImage::Format format;
        const char* type;
    };
    const Case cases[] = {
        { "one-bit palette", QImage::Format_Mono, "PNG" },
        { "eight-bit palette", QImage::Format_Indexed8, "PNG" },
        { "grey", QImage::Format_Grayscale8, "PNG" },
        { "packed RGB", QImage::Format_RGB888, "PNG" },
        { "RGB with alpha", QImage::Format_ARGB32, "PNG" },
        { "palette TIFF", QImage::Format_Indexed8, "TIFF" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // White with a red (grey: black) left third, 37 pixels wide so rows
        // are not a multiple of four bytes.
        QImage picture(37, 20, QImage::Format_RGB32);
        picture.fill(Qt::white);
        bool grey = c.format == QImage::Format_Grayscale8 || c.format == QImage::Format_Mono;
        QColor mark = grey ? QColor(Qt::black) : QColor(Qt::red);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < 12; ++x)
                picture.setPixelColor(x, y, mark);
        QImage stored = c.format == QImage::Format_Mono || c.format == QImage::Format_Indexed8
            ? picture.convertToFormat(c.format, Qt::ThresholdDither)
            : picture.convertToFormat(c.format);
        ASSERT_EQ(stored.format(), c.format);
        QString path = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".") + QString::fromUtf8(c.type).toLower());
        ASSERT_TRUE(stored.save(path, c.type));

        auto bitmap = ImageFile::load(path.toStdString());
        ASSERT_FALSE(bitmap.isError()) << bitmap.error().message;
        ASSERT_EQ(bitmap->width(), 37);
        ASSERT_EQ(bitmap->height(), 20);
        // Read as every drawing and scaling path reads them: 32-bit rows,
        // 0xAARRGGBB.
        uint32_t expectedMark = grey ? 0xff000000u : 0xffff0000u;
        ASSERT_GE(bitmap->bytesPerRow(), 37 * 4);
        for (int y : { 0, 10, 19 }) {
            const uint32_t* row = bitmap->row(y);
            EXPECT_EQ(row[3], expectedMark) << "row " << y;
            EXPECT_EQ(row[11], expectedMark) << "row " << y;
            EXPECT_EQ(row[12], 0xffffffffu) << "row " << y;
            EXPECT_EQ(row[36], 0xffffffffu) << "row " << y;
        }
    }
}

}

namespace {

// A one-bit palette PNG of a one-pixel checkerboard, as scanners and
// ImageMagick's -monochrome write them: shrunk by averaging it is an even
// grey; shrunk by picking pixels it is black and white noise.
// Each shrunk pixel is the mean of the area it covers, its weights adding
// up to exactly one: a flat picture stays exactly its colour at every
// ratio, white included (weights over one would wrap it to black, under
// one darken it), and at every column and row, the last ones too.
TEST_F(ImageFileTest, FlatPicturesShrinkToExactlyTheirColourAtEveryRatio)
{
    for (QColor colour : { QColor(Qt::white), QColor(Qt::black), QColor(200, 120, 40) }) {
        QImage flat(803, 601, QImage::Format_RGB32);
        flat.fill(colour);
        std::string path = fixtures::writeFile(dir, "flat.jpg", fixtures::jpegBytes(flat, 100));
        auto whole = ImageFile::load(path);
        ASSERT_FALSE(whole.isError());
        // What the JPEG gives back for the colour, the same in every pixel.
        const uint32_t expected = whole->row(0)[0];
        // Ratios from nearly the whole size (one tap past another) to a
        // twentieth, through the 2, 3 and 4 taps a photo's shrink takes.
        for (Size asked : { Size { 802, 600 }, Size { 700, 524 }, Size { 497, 372 }, Size { 401, 300 }, Size { 300, 224 },
                 Size { 211, 158 }, Size { 40, 30 } }) {
            auto shrunk = ImageFile::loadAtSize(path, asked.width, asked.height);
            ASSERT_FALSE(shrunk.isError()) << shrunk.error().fullDescription();
            int wrong = 0;
            for (int y = 0; y < shrunk->height(); ++y) {
                const uint32_t* row = shrunk->row(y);
                wrong += int(std::count_if(row, row + shrunk->width(), [&](uint32_t p) { return p != expected; }));
            }
            EXPECT_EQ(wrong, 0) << colour.name().toStdString() << " at " << asked.width << " x " << asked.height;
        }
    }
}

TEST_F(ImageFileTest, OneBitPicturesShrinkToGreyNotToNoise)
{
    QImage board(120, 90, QImage::Format_Mono);
    board.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x)
            board.setPixel(x, y, (x + y) % 2);
    QString path = dir.filePath(QStringLiteral("board.png"));
    ASSERT_TRUE(board.save(path, "PNG"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray header = file.read(26);
    ASSERT_EQ(header.size(), 26);
    ASSERT_EQ(int(header[24]), 1) << "one bit a pixel";

    auto grey = [](const Bitmap& bitmap) {
        int worst = 0;
        // The border rows and columns average fewer pixels: left out.
        for (int y = 1; y + 1 < bitmap.height(); ++y) {
            for (int x = 1; x + 1 < bitmap.width(); ++x) {
                PixelARGB p = bitmap.pixel(x, y);
                worst = std::max(worst, std::abs(int(p.green) - 128));
            }
        }
        return worst;
    };
    struct Case {
        const char* road;
        std::function<ErrorOr<Bitmap>()> read;
        Size size;
    };
    std::string file8 = path.toStdString();
    const Case cases[] = {
        { "drawn at half size", [&] { return ImageFile::loadForSize(file8, 60, 45); }, { 60, 45 } },
        { "drawn at a third", [&] { return ImageFile::loadForSize(file8, 40, 30); }, { 40, 30 } },
        { "thumbnail", [&] { return ImageFile::loadThumbnail(file8, 48); }, { 48, 36 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        auto bitmap = c.read();
        ASSERT_FALSE(bitmap.isError()) << bitmap.error().message;
        EXPECT_EQ(bitmap->pixelSize(), c.size);
        // Half: two black and two white in every 2 × 2 (128 exactly); a
        // third: four or five of nine black (113 or 142).
        EXPECT_LE(grey(*bitmap), 20);
    }
    // At full size it keeps its pixels.
    auto whole = ImageFile::load(file8);
    ASSERT_FALSE(whole.isError());
    EXPECT_EQ(whole->pixel(0, 0), (PixelARGB { 255, 0, 0, 0 }));
    EXPECT_EQ(whole->pixel(1, 0), (PixelARGB { 255, 255, 255, 255 }));
}

}

namespace {

bool sameRows(const Bitmap& a, const Bitmap& b, int first, int end)
{
    for (int y = first; y < end; ++y) {
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0)
            return false;
    }
    return true;
}

}

// A page drawn in bands reads each photo's rows as the bands reach them:
// read a band at a time, they are the rows of the photo read whole, at the
// DCT's size or shrunk on the way; a photo stored on its side is read whole
// at once; rows given back read as transparent, the rest as read.
TEST_F(ImageFileTest, RowsReadABandAtATimeAreTheRowsOfTheWholeRead)
{
    auto photo = fixtures::writeFile(dir, "rows.jpg", fixtures::jpegBytes(noisyPicture(1600, 1200), 95));
    auto sideways = sidewaysPhoto("rows-sideways.jpg", false);
    struct Case {
        std::string path;
        Size asked;
        bool inRows;
    };
    const Case cases[] = {
        { photo, { 1600, 1200 }, true }, // 8/8
        { photo, { 950, 713 }, true }, // 5/8 kept: 1000 × 750
        { photo, { 700, 525 }, true }, // 4/8 would be 1.14 times: kept, 800 × 600
        { photo, { 520, 390 }, true }, // 3/8 would be 1.15 times: kept; 600 × 450
        { photo, { 460, 345 }, true }, // 3/8 would be 1.3 times: shrunk while read
        { sideways, { 300, 400 }, false }, // stored turned: read whole
    };
    for (const auto& c : cases) {
        std::string what = c.path + " at " + std::to_string(int(c.asked.width)) + "×" + std::to_string(int(c.asked.height));
        auto whole = ImageFile::loadNearSize(c.path, c.asked.width, c.asked.height);
        ASSERT_FALSE(whole.isError()) << whole.error().fullDescription();
        auto opened = ImageFile::openNearSize(c.path, c.asked.width, c.asked.height);
        ASSERT_FALSE(opened.isError()) << opened.error().fullDescription();
        JpegFile::RowDecode& rows = **opened;
        const Bitmap& read = rows.bitmap();
        ASSERT_EQ(read.pixelSize(), whole->pixelSize()) << what;
        int height = read.height();
        EXPECT_EQ(rows.rowsRead(), c.inRows ? 0 : height) << what;
        for (int end = 37; end < height + 37; end += 37) {
            ASSERT_FALSE(rows.readTo(end).isError()) << what;
            EXPECT_GE(rows.rowsRead(), std::min(end, height)) << what;
            EXPECT_TRUE(sameRows(read, *whole, std::max(0, end - 40), std::min(end, height))) << what << ", up to row " << end;
        }
        EXPECT_EQ(rows.rowsRead(), height) << what;
    }

    // Given back in whole large pages of 2 MB: 6,400 bytes a row, 327 rows a page.
    auto opened = ImageFile::openNearSize(photo, 1600, 1200);
    ASSERT_FALSE(opened.isError());
    auto whole = ImageFile::loadNearSize(photo, 1600, 1200);
    ASSERT_FALSE(whole.isError());
    JpegFile::RowDecode& rows = **opened;
    ASSERT_FALSE(rows.readTo(700).isError());
    rows.giveBack(700);
    EXPECT_EQ(rows.bitmap().pixel(800, 0), PixelARGB {});
    EXPECT_EQ(rows.bitmap().pixel(800, 654), PixelARGB {});
    EXPECT_TRUE(sameRows(rows.bitmap(), *whole, 656, 700));
    ASSERT_FALSE(rows.readTo(1200).isError());
    EXPECT_TRUE(sameRows(rows.bitmap(), *whole, 656, 1200));
}

// A photo on a network mount that has stalled: its first bytes arrive, and
// a read past them never answers. The read is given up and the photo named
// unreadable, and while it waits nothing of Qt's is held: another thread
// loading a picture by Qt's own reader (as the style loads its pictures
// while a window paints) is not held up by it.
TEST_F(ImageFileTest, APhotoWhoseReadNeverAnswersIsGivenUpAndHoldsNothingOfQts)
{
    using namespace std::chrono_literals;
    // Checks every 10 ms until the condition holds or the time is up.
    auto waitUntil = [](const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    };
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    std::vector<uint8_t> pngBytes(png.begin(), png.end());
    std::vector<uint8_t> jpegBytes = fixtures::jpegBytes(picture);
    std::vector<uint8_t> largeBytes = fixtures::jpegBytes(fixtures::uprightPicture(1600, 1200));
    // Past the scan's own header, where the first row of blocks begins.
    auto throughScanHeader = [](const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i + 3 < bytes.size(); ++i) {
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
                return i + 2 + ((size_t(bytes[i + 2]) << 8) | bytes[i + 3]) + 16;
        }
        return bytes.size();
    };
    std::string local = fixtures::writeFile(dir, "local.png", pngBytes);

    auto firstBytes = [](const std::vector<uint8_t>& bytes, size_t n) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)); };
    struct Case {
        const char* name;
        // The bytes that arrive; the rest of the file's never do.
        std::vector<uint8_t> answered;
        uint64_t size;
        std::function<ErrorOr<void>(const std::string&)> read;
    };
    const Case cases[] = {
        // Its kind told from its first bytes, the rest of it read for Qt.
        { "photo.png", firstBytes(pngBytes, 8), pngBytes.size(), [&](const std::string& p) { return erased(ImageFile::readInfo(p)); } },
        // Decoded as it is read: the header arrives, the scan never does.
        { "photo.jpg", firstBytes(jpegBytes, 200), jpegBytes.size(),
            [&](const std::string& p) { return erased(ImageFile::loadAtSize(p, 20, 15)); } },
        // Not one byte arrives.
        { "nothing.jpg", {}, jpegBytes.size(), [&](const std::string& p) { return erased(Image::fromFile(p)); } },
        // A thumbnail at an eighth reads the whole file after its header:
        // the header arrives, the rest never does.
        { "large.jpg", firstBytes(largeBytes, throughScanHeader(largeBytes)), largeBytes.size(),
            [&](const std::string& p) { return erased(ImageFile::loadThumbnail(p, 100)); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).mkdir(c.name);
        std::optional<ErrorOr<void>> result;
        std::atomic<bool> returned { false };
        {
            test::StalledFile stalled(dir.filePath(c.name).toStdString(), c.name, c.answered, c.size);
            if (!stalled.mounted())
                GTEST_SKIP() << stalled.reason();
            std::thread reader([&] {
                result = c.read(stalled.path());
                returned = true;
            });
            EXPECT_TRUE(waitUntil([&] { return stalled.readsWaiting() > 0 || returned; }, 10s) && !returned)
                << "the read never reached the part that does not answer";
            // What the style does whenever it paints a window.
            QImage loaded;
            EXPECT_TRUE(test::returnsWithin(3s, [&] { loaded = QImage(QString::fromStdString(local)); }, [&] { stalled.failReads(); }))
                << "a picture read by Qt waited for the photo's read";
            EXPECT_EQ(loaded.size(), QSize(40, 30));
            EXPECT_TRUE(test::returnsWithin(BoundedRead::kAnswerTime + 10s, [&] { reader.join(); }, [&] { stalled.failReads(); }))
                << "the read was not given up";
            ASSERT_TRUE(result && result->isError());
            EXPECT_EQ(result->error().domain, ImageFile::kErrorDomain);
            EXPECT_EQ(result->error().message, "Cannot read \"" + stalled.path() + "\": " + BoundedRead::noAnswerText() + ".");
            // The read given up still waits for its file, on a thread of its own.
            EXPECT_GE(BoundedRead::unanswered(), 1u);
        }
        // Its file gone, the read ends, and its thread with it.
        EXPECT_TRUE(waitUntil([] { return BoundedRead::unanswered() == 0; }, 10s));
    }
}
