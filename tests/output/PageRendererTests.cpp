#include <gtest/gtest.h>
#include <thread>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include <QComboBox>
#include <QWidget>

#include "support/CanvasFixture.h"
#include "support/Files.h"
#include "support/PixelCompare.h"
#include "support/TemporaryFolder.h"
#include "output/MailHandOff.h"
#include "output/PageExportRoads.h"
#include "output/PageRenderer.h"
#include "output/PageWriter.h"
#include "output/QualityView.h"
#include "output/ScratchImage.h"
#include "output/SharingHandOff.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Paths.h"
#include "platform/core/ProgressIndicator.h"
#include "output/SaveToDisk.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Workspace.h"
#include "canvas/AssetCollectionView.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle::test {
namespace {

// How far two image files of the same size decode apart: the largest
// difference of a colour channel, how many pixels differ and the first
// row that does.
struct FilesApart {
    int largest = 0;
    int differing = 0;
    int firstRow = -1;
};

class PageRendererTest : public CanvasFixture {
protected:
    static bool near(PixelARGB pixel, int r, int g, int b, int tolerance = 12)
    {
        return std::abs(int(pixel.red) - r) <= tolerance && std::abs(int(pixel.green) - g) <= tolerance
            && std::abs(int(pixel.blue) - b) <= tolerance;
    }
    // A 300 × 200 photo of colour bands across, written to a file (its
    // path; empty when it cannot be written), on a page whose items have
    // wide soft shadows and thick borders: what crosses a band's edge.
    std::string gradientPhotoWithDeepShadows()
    {
        BitmapContext gradient(300, 200);
        for (int x = 0; x < 300; x += 10) {
            gradient.setFillColor(Color::rgb(x / 300.0, 0.3, 1 - x / 300.0));
            gradient.fillRect({ double(x), 0, 10, 200 });
        }
        std::string path = photos.file("gradient.png");
        if (ImageFile::writePNG(gradient.bitmap(), path).isError())
            return {};
        canvas->photoShadowview(true);
        canvas->shadowBlurview(12);
        canvas->shadowOpacity(0.8);
        canvas->bordWidth(5);
        return path;
    }
    // The page drawn whole and written at once, and written in bands of
    // 128 rows, each as JPEG at 0.9, and how far the two files decode
    // apart; the banded writing tells no picture undrawn.
    FilesApart bandedApart(Size size);
    TemporaryFolder photos;
};

FilesApart filesApart(const std::string& one, const std::string& other);

FilesApart PageRendererTest::bandedApart(Size size)
{
    const OutputFormat jpeg { 0, 0.9f };
    auto whole = creatDestImage(canvas->pageState(), size);
    EXPECT_FALSE(whole.isError());
    std::string once = photos.file("once.jpg"), banded = photos.file("banded.jpg");
    if (whole.isError() || saveImage3(*whole, once, jpeg).isError())
        return { 255, -1, -1 };
    UndrawnPictures undrawn { "left from before" };
    auto written = writeJPEGInBands(canvas->pageState(), size, banded, jpeg, 128, nullptr, &undrawn);
    EXPECT_FALSE(written.isError()) << written.error().message;
    EXPECT_TRUE(undrawn.empty());
    return filesApart(once, banded);
}

FilesApart filesApart(const std::string& one, const std::string& other)
{
    auto a = ImageFile::load(one), b = ImageFile::load(other);
    EXPECT_FALSE(a.isError());
    EXPECT_FALSE(b.isError());
    FilesApart apart;
    if (a.isError() || b.isError() || a->pixelSize() != b->pixelSize()) {
        apart.largest = 255;
        return apart;
    }
    for (int y = 0; y < a->height(); ++y) {
        for (int x = 0; x < a->width(); ++x) {
            PixelARGB p = a->pixel(x, y), q = b->pixel(x, y);
            int difference = std::max({ std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue) });
            if (difference > 0 && apart.firstRow < 0)
                apart.firstRow = y;
            apart.differing += difference > 0;
            apart.largest = std::max(apart.largest, difference);
        }
    }
    return apart;
}

TEST_F(PageRendererTest, UnsizedOrOversizedPagesAreErrorsNotBlankImages)
{
    for (Size size : { Size { 0, 0 }, Size { 400, 0 }, Size { -10, 300 }, Size { 400000, 300000 } }) {
        SCOPED_TRACE(size.width);
        auto page = creatDestImage(canvas->pageState(), size);
        ASSERT_TRUE(page.isError());
        EXPECT_FALSE(page.error().message.empty());
    }
}

TEST_F(PageRendererTest, ScaleFourPlacesItemsAndDecodesPhotosAtOutputSize)
{
    // An 800 × 400 photo, left red and right blue, in an item 100 × 50
    // points that shows a green 100 × 50 picture on screen.
    BitmapContext picture(800, 400);
    picture.setFillColor(Color::rgb(1, 0, 0));
    picture.fillRect({ 0, 0, 400, 400 });
    picture.setFillColor(Color::rgb(0, 0, 1));
    picture.fillRect({ 400, 0, 400, 400 });
    std::string path = photos.file("two.png");
    ASSERT_FALSE(ImageFile::writePNG(picture.bitmap(), path).isError());

    canvas->appearance().isShadow = false;
    canvas->appearance().isBorder = false;
    SlideCarrierView& item = addItem({ 100, 100, 100, 50 });
    item.imageView()->setImagepath(path);
    Image screenPicture = solidImage(100, 50, Color::rgb(0, 0.8, 0));
    item.imageView()->setImage(screenPicture);

    auto page = creatDestImage(canvas->pageState(), { 1600, 1200 });
    ASSERT_FALSE(page.isError()) << page.error().message;
    ASSERT_EQ(page->width(), 1600);
    ASSERT_EQ(page->height(), 1200);
    // The page counts up from its bottom edge: the item covers 400..800
    // across and 600..800 down from the top, drawn from the file rather than
    // the screen picture.
    EXPECT_TRUE(near(page->pixel(480, 700), 255, 0, 0));
    EXPECT_TRUE(near(page->pixel(720, 700), 0, 0, 255));
    EXPECT_FALSE(near(page->pixel(300, 700), 255, 0, 0));
    EXPECT_EQ(item.imageView()->image().size().width, 100) << "the screen picture comes back";

    // A picture shown from its file is decoded for the output as well, and
    // the file-backed picture comes back.
    auto fromFile = Image::fromFile(path);
    ASSERT_TRUE(fromFile);
    SlideCarrierView& second = addItem({ 100, 200, 100, 50 });
    second.imageView()->setImagepath(path);
    second.imageView()->setImage(*fromFile);
    page = creatDestImage(canvas->pageState(), { 1600, 1200 });
    ASSERT_FALSE(page.isError()) << page.error().message;
    EXPECT_TRUE(near(page->pixel(480, 300), 255, 0, 0));
    EXPECT_TRUE(near(page->pixel(720, 300), 0, 0, 255));
    EXPECT_EQ(second.imageView()->image().path(), path);
}

TEST_F(PageRendererTest, APageDrawnInBandsHasThePixelsOfThePageDrawnWhole)
{
    // A 400 × 300 page at ×8 (3200 × 2400) in bands of 128 rows, the last
    // one short: turned items with soft shadows and borders straddle band
    // edges, photos decoded from a file among them.
    std::string path = gradientPhotoWithDeepShadows();
    ASSERT_FALSE(path.empty());
    auto fromFile = Image::fromFile(path);
    ASSERT_TRUE(fromFile);

    struct Placed {
        Rect frame;
        double rotation;
        bool fromFile;
    };
    const Placed items[] = {
        { { 30, 20, 150, 100 }, 0, true }, // its shadow reaches over several band edges
        { { 200, 60, 120, 90 }, 30, true },
        { { 60, 150, 100, 120 }, -15, false },
        { { 250, 190, 110, 70 }, 75, true },
    };
    for (const auto& placed : items) {
        SlideCarrierView& item = addItem(placed.frame, placed.rotation);
        if (placed.fromFile) {
            item.imageView()->setImagepath(path);
            item.imageView()->setImage(*fromFile);
        }
    }

    const Size size { 3200, 2400 };
    auto whole = creatDestImage(canvas->pageState(), size);
    ASSERT_FALSE(whole.isError()) << whole.error().message;
    auto bands = PageBands::prepare(canvas->pageState(), size);
    ASSERT_FALSE(bands.isError()) << bands.error().message;
    ASSERT_EQ((*bands)->width(), 3200);
    ASSERT_EQ((*bands)->height(), 2400);
    // Qt's rasterizer steps the smoothed edges of a turned picture from the
    // first row it draws, so that a few edge pixels round one way or the
    // other by a level or so: that much, and no more, is allowed; an item, a
    // border or a shadow cut or missed at a band's edge differs by far more,
    // over whole rows.
    // Every band is drawn in the same memory: what the one before left
    // there must not show through (the last band's rounded corners fall
    // where the one before had the page's fill).
    int differing = 0, largest = 0, firstDiffering = -1;
    const uint8_t* firstBandBits = nullptr;
    for (int top = 0; top < 2400; top += 128) {
        int count = std::min(128, 2400 - top);
        auto band = (*bands)->draw(top, count);
        ASSERT_FALSE(band.isError()) << band.error().message;
        ASSERT_EQ(band->height(), count);
        if (!firstBandBits)
            firstBandBits = band->bits();
        EXPECT_EQ(band->bits(), firstBandBits) << "band from row " << top;
        for (int y = 0; y < count; ++y) {
            for (int x = 0; x < 3200; ++x) {
                PixelARGB a = band->pixel(x, y), b = whole->pixel(x, top + y);
                int difference = std::max({ std::abs(a.alpha - b.alpha), std::abs(a.red - b.red),
                    std::abs(a.green - b.green), std::abs(a.blue - b.blue) });
                if (difference > 0 && firstDiffering < 0)
                    firstDiffering = top + y;
                differing += difference > 0;
                largest = std::max(largest, difference);
            }
        }
    }
    EXPECT_LE(largest, 5) << "from row " << firstDiffering;
    EXPECT_LT(differing, 3200 * 2400 / 2000) << "from row " << firstDiffering;
    EXPECT_TRUE((*bands)->draw(2300, 128).isError()) << "past the bottom";
    bands->reset();
    // The screen pictures are back once the bands are done.
    EXPECT_EQ(canvas->nodes()[0]->imageView()->image(), *fromFile);
}

// The window's fit is the window's: a page exports the same pixels
// whatever window it was shown in, whole or in bands. A fit is worked out
// in single precision and comes a hair off the page's proportions; a
// zoomed page is shown at another scale again.
TEST_F(PageRendererTest, APageExportsTheSamePixelsFromAnyWindowFit)
{
    canvas->photoShadowview(true);
    canvas->shadowBlurview(6);
    canvas->shadowOpacity(0.8);
    canvas->bordWidth(3);
    addItem({ 30, 20.375, 150, 100.625 });
    addItem({ 200, 60, 120, 90 }, 30);
    addItem({ 60, 150.25, 100, 120 }, -15);
    const PageState shown = canvas->pageState();
    const Size own = shown.pageBounds.size;
    const Size size { own.width * 2, own.height * 2 };
    auto reference = creatDestImage(shown, size);
    ASSERT_FALSE(reference.isError()) << reference.error().message;

    struct Fit {
        const char* window;
        Rect frame;
    };
    const Fit fits[] = {
        // 2.912 times, the height from the width by a single-precision
        // proportion, as a maximised window fits the page.
        { "maximised", { 5, 103.2, own.width * 2.912, double(float(own.height / own.width) * float(own.width * 2.912)) } },
        { "zoomed out", { 40, 30, own.width / 2, own.height / 2 } },
        { "own size", { 0, 0, own.width, own.height } },
    };
    for (const Fit& fit : fits) {
        SCOPED_TRACE(fit.window);
        PageState state = shown;
        state.pageFrame = fit.frame;
        auto whole = creatDestImage(state, size);
        ASSERT_FALSE(whole.isError()) << whole.error().message;
        EXPECT_EQ(differingPixels(*whole, *reference), 0);
        auto bands = PageBands::prepare(state, size);
        ASSERT_FALSE(bands.isError()) << bands.error().message;
        auto band = (*bands)->draw(0, (*bands)->height());
        ASSERT_FALSE(band.isError()) << band.error().message;
        EXPECT_EQ(differingPixels(*band, *reference), 0) << "in one band";
    }
}

TEST_F(PageRendererTest, AJpegWrittenInBandsDecodesToThePageEncodedWhole)
{
    // A 400 × 300 page at ×4 (1600 × 1200) in bands of 128 rows, the last
    // one 48: photos from a file with borders and soft shadows across band
    // edges. The encoder is handed each band as it is drawn, the next band
    // drawn over it: the file must decode to what the page drawn whole and
    // encoded at once with the same quality decodes to, pixel for pixel.
    // A turned item is the one exception, and only by JPEG's rounding of
    // the level or so Qt's rasterizer puts on the smoothed edges of a
    // turned picture drawn from another first row (see the test above).
    std::string path = gradientPhotoWithDeepShadows();
    ASSERT_FALSE(path.empty());
    const Rect frames[] = { { 30, 20, 150, 100 }, { 200, 60, 120, 90 }, { 250, 190, 110, 70 } };
    for (const Rect& frame : frames)
        addItem(frame).imageView()->setImagepath(path);

    const Size size { 1600, 1200 };
    const OutputFormat jpeg { 0, 0.9f };
    struct Case {
        double turn;
        // The largest difference of a channel, and how many pixels differ.
        int largest;
        int differing;
    };
    for (const Case& c : { Case { 0, 0, 0 }, Case { 30, 12, 1600 * 1200 / 200 } }) {
        SCOPED_TRACE(c.turn);
        canvas->nodes()[1]->rootView()->setFrameCenterRotation(c.turn);
        FilesApart apart = bandedApart(size);
        EXPECT_LE(apart.largest, c.largest) << "from row " << apart.firstRow;
        EXPECT_LE(apart.differing, c.differing) << "from row " << apart.firstRow;
    }

    // Bands that do not end on the encoder's joints are refused, and no
    // file is left half written.
    std::string refused = photos.file("refused.jpg");
    EXPECT_TRUE(writeJPEGInBands(canvas->pageState(), size, refused, jpeg, 100).isError());
    EXPECT_FALSE(std::filesystem::exists(refused));
}

TEST_F(PageRendererTest, APhotoReadAsTheBandsReachItDrawsAsThePhotoReadWhole)
{
    // A JPEG photo, read a band at a time and its rows given back in
    // large pages of 2 MB once no band below shows them: a 2400 × 1800
    // photo whose every row differs, drawn 1200 × 800 and more at ×8 in
    // bands of 128 rows. Upright, turned a little (each band reaching
    // rows above and below its own) and upside down (the first band
    // reaching its last rows), the file decodes to the page drawn whole:
    // a row missed or given back too early shows as the backdrop.
    BitmapContext stripes(2400, 1800);
    for (int y = 0; y < 1800; y += 6) {
        stripes.setFillColor(Color::rgb(double(y % 240) / 240, 0.4, 1 - y / 1800.0));
        stripes.fillRect({ 0, double(y), 2400, 6 });
    }
    std::string path = photos.file("stripes.jpg");
    ASSERT_FALSE(ImageFile::writeJPEG(stripes.bitmap(), path, 0.95).isError());
    const Rect frames[] = { { 20, 20, 180, 120 }, { 210, 40, 150, 100 }, { 60, 160, 160, 110 } };
    for (const Rect& frame : frames)
        addItem(frame).imageView()->setImagepath(path);

    const Size size { 3200, 2400 };
    struct Case {
        double turn;
        // As the turned item of the test above.
        int largest;
        int differing;
    };
    for (const Case& c : { Case { 0, 0, 0 }, Case { 12, 12, 3200 * 2400 / 200 }, Case { 180, 12, 3200 * 2400 / 200 } }) {
        SCOPED_TRACE(c.turn);
        for (int i : { 0, 2 })
            canvas->nodes()[size_t(i)]->rootView()->setFrameCenterRotation(c.turn);
        FilesApart apart = bandedApart(size);
        EXPECT_LE(apart.largest, c.largest) << "from row " << apart.firstRow;
        EXPECT_LE(apart.differing, c.differing) << "from row " << apart.firstRow;
    }
}

TEST_F(PageRendererTest, APageInBandsDecodesEachPhotoOnceAndTellsOfThoseItCouldNotDraw)
{
    struct Recorder : ProgressIndicator {
        std::vector<double> maxima, values;
        void setMaxValue(double value) override { maxima.push_back(value); }
        void setDoubleValue(double value) override { values.push_back(value); }
    };
    std::string red = photos.file("red.png");
    ASSERT_FALSE(ImageFile::writePNG(solidImage(400, 200, Color::rgb(1, 0, 0)).bitmap(), red).isError());
    std::string broken = photos.file("broken.jpg");
    ASSERT_TRUE(writeText(broken, "\xFF\xD8\xFF not a photo at all"));
    canvas->appearance().isBorder = false;
    // One photo across the middle, reached by many bands; a broken one
    // near the bottom, reached only by the last ones.
    SlideImageView& middle = *addItem({ 100, 100, 200, 100 }).imageView();
    middle.setImagepath(red);
    Image screen = middle.image();
    addItem({ 100, 10, 100, 40 }).imageView()->setImagepath(broken);

    Recorder progress;
    UndrawnPictures undrawn;
    auto bands = PageBands::prepare(canvas->pageState(), { 3200, 2400 }, &progress, &undrawn);
    ASSERT_FALSE(bands.isError()) << bands.error().message;
    for (int top = 0; top < 2400; top += 128) {
        auto band = (*bands)->draw(top, std::min(128, 2400 - top));
        ASSERT_FALSE(band.isError()) << band.error().message;
        // The photo covers rows 800 to 1600, drawn from its file in every
        // band it reaches, the last one too.
        for (int row : { 810, 1200, 1590 }) {
            if (row >= top && row < top + 128) {
                EXPECT_TRUE(near(band->pixel(1600, row - top), 255, 0, 0)) << "row " << row;
            }
        }
    }
    ASSERT_EQ(undrawn.size(), 1u);
    EXPECT_NE(undrawn[0].find("broken.jpg"), std::string::npos) << undrawn[0];
    // Two photos, decoded once each however many bands reach them, then
    // the drawing.
    EXPECT_EQ(progress.maxima, std::vector<double> { 3 });
    ASSERT_FALSE(progress.values.empty());
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
    EXPECT_EQ(progress.values.back(), 3);
    bands->reset();
    EXPECT_EQ(middle.image(), screen) << "the screen shows what it showed";
}

// A page written whole is encoded on a thread of its own: the progress hears
// from the main thread while the file is written, in one step more than
// the drawing's, and ends at its maximum once the file is whole, in every
// format.
TEST_F(PageRendererTest, APageIsWrittenAsideTheProgressTurningUntilTheFileIsWhole)
{
    struct Recorder : ProgressIndicator {
        std::vector<double> maxima, values;
        std::vector<bool> onCaller;
        std::thread::id caller = std::this_thread::get_id();
        std::string path;
        bool wholeAtEnd = false;
        void setMaxValue(double value) override { maxima.push_back(value); }
        void setDoubleValue(double value) override
        {
            values.push_back(value);
            onCaller.push_back(std::this_thread::get_id() == caller);
            if (!maxima.empty() && value >= maxima.back())
                wholeAtEnd = std::filesystem::exists(path);
        }
    };
    std::string red = photos.file("red.png");
    ASSERT_FALSE(ImageFile::writePNG(solidImage(400, 200, Color::rgb(1, 0, 0)).bitmap(), red).isError());
    addItem({ 100, 100, 200, 100 }).imageView()->setImagepath(red);
    for (int format : { 0, 1, 2 }) {
        SCOPED_TRACE(format);
        Recorder progress;
        progress.path = photos.file("page-" + std::to_string(format) + "." + requiredExtension(format));
        OutputFormat chosen;
        chosen.nFormat = format;
        ASSERT_FALSE(writePage(canvas->pageState(), { 3200, 2400 }, progress.path, chosen, &progress).isError());
        // One photo, the drawing, then the writing.
        EXPECT_EQ(progress.maxima, std::vector<double> { 3 });
        ASSERT_FALSE(progress.values.empty());
        EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
        EXPECT_EQ(progress.values.back(), 3);
        EXPECT_TRUE(progress.wholeAtEnd) << "the bar ended before the file was written";
        EXPECT_EQ(std::count(progress.onCaller.begin(), progress.onCaller.end(), false), 0);
        auto written = ImageFile::load(progress.path);
        ASSERT_FALSE(written.isError());
        EXPECT_EQ(written->width(), 3200);
    }
}

// Opens of each photo file, from every thread, while it lives.
class PhotoOpens {
public:
    PhotoOpens() { FileSystem::setOpenObserver(&record); }
    ~PhotoOpens()
    {
        FileSystem::setOpenObserver(nullptr);
        std::lock_guard held(s_lock);
        s_counts.clear();
    }
    PhotoOpens(const PhotoOpens&) = delete;
    PhotoOpens& operator=(const PhotoOpens&) = delete;
    int of(const std::string& path) const
    {
        std::lock_guard held(s_lock);
        return s_counts[path];
    }
    // Whether the file is opened within `timeout`, on whatever thread.
    bool opened(const std::string& path, std::chrono::seconds timeout) const
    {
        std::unique_lock held(s_lock);
        return s_opened.wait_for(held, timeout, [&] { return s_counts[path] > 0; });
    }

private:
    static void record(const std::string& path)
    {
        std::lock_guard held(s_lock);
        ++s_counts[path];
        s_opened.notify_all();
    }
    static inline std::mutex s_lock;
    static inline std::condition_variable s_opened;
    static inline std::map<std::string, int> s_counts;
};

// A page of many items over two photos, all but one the same size: each
// photo is read once for the items that draw it at one size, however many
// they are, whether the page is drawn whole or in bands; every item still
// shows its own photo.
TEST_F(PageRendererTest, ItemsShowingOnePhotoAtOneSizeShareItsDecode)
{
    std::string red = photos.file("red.png"), blue = photos.file("blue.png");
    ASSERT_FALSE(ImageFile::writePNG(solidImage(400, 200, Color::rgb(1, 0, 0)).bitmap(), red).isError());
    ASSERT_FALSE(ImageFile::writePNG(solidImage(400, 200, Color::rgb(0, 0, 1)).bitmap(), blue).isError());
    int opensOfOneRead = 0;
    {
        PhotoOpens opens;
        ASSERT_FALSE(ImageFile::loadNearSize(red, 160, 80).isError());
        opensOfOneRead = opens.of(red);
    }
    ASSERT_GT(opensOfOneRead, 0);
    canvas->appearance().isBorder = false;
    canvas->appearance().isShadow = false;
    // Five rows of eight, red and blue in turn; one larger red item apart.
    std::vector<std::pair<Rect, bool>> items;
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 8; ++column)
            items.push_back({ Rect { 10.0 + column * 45, 10.0 + row * 45, 40, 20 }, (row + column) % 2 == 0 });
    }
    items.push_back({ Rect { 10, 240, 120, 50 }, true });
    for (const auto& [frame, isRed] : items)
        addItem(frame).imageView()->setImagepath(isRed ? red : blue);

    struct Road {
        const char* name;
        bool inBands;
    };
    for (Road road : { Road { "whole", false }, Road { "in bands", true } }) {
        SCOPED_TRACE(road.name);
        PhotoOpens opens;
        // Each item's middle, checked in the rows drawn at `top`: at four
        // times the canvas, which counts up from its bottom edge.
        auto check = [&](const Bitmap& rows, int top) {
            for (const auto& [frame, isRed] : items) {
                int row = 1200 - int(frame.midY() * 4) - 1 - top;
                if (row < 0 || row >= rows.height())
                    continue;
                PixelARGB middle = rows.pixel(int(frame.midX() * 4), row);
                EXPECT_TRUE(isRed ? near(middle, 255, 0, 0) : near(middle, 0, 0, 255))
                    << "the item at " << frame.x() << ", " << frame.y();
            }
        };
        if (road.inBands) {
            // Bands of 64 rows, 16 of the canvas.
            auto bands = PageBands::prepare(canvas->pageState(), { 1600, 1200 });
            ASSERT_FALSE(bands.isError()) << bands.error().message;
            for (int top = 0; top < 1200; top += 64) {
                auto band = (*bands)->draw(top, std::min(64, 1200 - top));
                ASSERT_FALSE(band.isError()) << band.error().message;
                check(*band, top);
            }
        } else {
            auto page = creatDestImage(canvas->pageState(), { 1600, 1200 });
            ASSERT_FALSE(page.isError()) << page.error().message;
            check(*page, 0);
        }
        if (road.inBands) {
            // A band gives back the photos of the items above it: a later
            // band may read one again, but never once an item.
            EXPECT_LT(opens.of(red), 21 * opensOfOneRead);
            EXPECT_LT(opens.of(blue), 20 * opensOfOneRead);
        } else {
            EXPECT_EQ(opens.of(red), 2 * opensOfOneRead) << "once for the small items, once for the large one";
            EXPECT_EQ(opens.of(blue), opensOfOneRead);
        }
    }
}

// A column of photos on file down the page, one of them broken, drawn at
// ×8 in bands of 256 rows (32 of the canvas): the photos of the next band
// are read while a band draws.
class PhotosReadAheadTest : public PageRendererTest {
protected:
    struct Photo {
        Rect frame;
        Color color;
        bool broken;
    };
    static constexpr int kRows = 256;
    // Each in a band of its own or two, so that every band reads ahead.
    const std::vector<Photo> column {
        { { 100, 235, 200, 50 }, Color::rgb(1, 0, 0), false },
        { { 100, 165, 200, 50 }, Color::rgb(0, 1, 0), false },
        { { 100, 95, 200, 50 }, Color::rgb(1, 1, 1), true },
        { { 100, 25, 200, 50 }, Color::rgb(0, 0, 1), false },
    };
    std::vector<Image> screens;

    void SetUp() override
    {
        PageRendererTest::SetUp();
        canvas->appearance().isBorder = false;
        for (size_t i = 0; i < column.size(); ++i) {
            std::string path = photos.file("p" + std::to_string(i) + (column[i].broken ? ".jpg" : ".png"));
            if (column[i].broken)
                ASSERT_TRUE(writeText(path, "\xFF\xD8\xFF not a photo at all"));
            else
                ASSERT_FALSE(ImageFile::writePNG(solidImage(400, 100, column[i].color).bitmap(), path).isError());
            SlideImageView& view = *addItem(column[i].frame).imageView();
            view.setImagepath(path);
            screens.push_back(view.image());
        }
    }
    // The screen pictures are back, whatever became of the export.
    void expectScreenPicturesBack()
    {
        for (size_t i = 0; i < column.size(); ++i)
            EXPECT_EQ(canvas->nodes()[i]->imageView()->image(), screens[i]) << "photo " << i;
    }
};

TEST_F(PhotosReadAheadTest, EachBandShowsItsOwnPhotosAndABrokenOneReadAheadIsToldWithItsBand)
{
    UndrawnPictures undrawn;
    auto bands = PageBands::prepare(canvas->pageState(), { 3200, 2400 }, nullptr, &undrawn);
    ASSERT_FALSE(bands.isError()) << bands.error().message;
    // The broken photo's first row on the page: canvas 145, counted down.
    const int brokenTop = (300 - 145) * 8;
    for (int top = 0; top < 2400; top += kRows) {
        int count = std::min(kRows, 2400 - top);
        auto band = (*bands)->draw(top, count);
        ASSERT_FALSE(band.isError()) << band.error().message;
        for (int row = top; row < top + count; row += 8) {
            double canvasY = 300 - (row + 0.5) / 8;
            const Photo* over = nullptr;
            for (const auto& photo : column) {
                if (photo.frame.contains(Point { 200, canvasY }))
                    over = &photo;
            }
            if (!over || over->broken)
                continue;
            PixelARGB pixel = band->pixel(1600, row - top);
            EXPECT_TRUE(near(pixel, int(over->color.red() * 255), int(over->color.green() * 255), int(over->color.blue() * 255)))
                << "row " << row << " shows " << int(pixel.red) << "," << int(pixel.green) << "," << int(pixel.blue);
        }
        // Told once the band showing it is drawn (a band ending a little
        // above may reach its shadow), never lost for being read ahead of
        // it, never told twice.
        auto told = std::count_if(undrawn.begin(), undrawn.end(),
            [](const std::string& reason) { return reason.find("p2.jpg") != std::string::npos; });
        if (top + count > brokenTop) {
            EXPECT_EQ(told, 1) << "after the band from row " << top;
        } else if (top + count < brokenTop - 64) {
            EXPECT_EQ(told, 0) << "after the band from row " << top;
        }
    }
    EXPECT_EQ(undrawn.size(), 1u);
    bands->reset();
    expectScreenPicturesBack();
}

// The photos of the bands below are read while the first is drawn and
// written, as far as memory allows, not only the next band's: the third
// photo, four bands down, is read with the first band alone drawn. Read a
// band ahead only, the photos of a poster's next row were read while the
// band first reaching them waited, the cores idle.
TEST_F(PhotosReadAheadTest, PhotosSeveralBandsDownAreReadWhileTheFirstIsDrawn)
{
    PhotoOpens opens;
    auto bands = PageBands::prepare(canvas->pageState(), { 3200, 2400 });
    ASSERT_FALSE(bands.isError()) << bands.error().message;
    ASSERT_FALSE((*bands)->draw(0, kRows).isError());
    // Rows 1240 to 1640: the band from row 1024.
    EXPECT_TRUE(opens.opened(photos.file("p2.jpg"), std::chrono::seconds(20)));
    bands->reset();
    expectScreenPicturesBack();
}

TEST_F(PhotosReadAheadTest, AnExportGivenUpWhilePhotosAreReadAheadPutsTheScreenBackAndTheNextExportIsWhole)
{
    // Given up before any band, after the first (the second band's photo
    // being read) and after two.
    for (int bandsDrawn : { 0, 1, 2 }) {
        SCOPED_TRACE("given up after " + std::to_string(bandsDrawn) + " bands");
        auto bands = PageBands::prepare(canvas->pageState(), { 3200, 2400 });
        ASSERT_FALSE(bands.isError()) << bands.error().message;
        for (int i = 0; i < bandsDrawn; ++i)
            ASSERT_FALSE((*bands)->draw(i * kRows, kRows).isError());
        bands->reset();
        expectScreenPicturesBack();
    }
    UndrawnPictures undrawn;
    auto whole = creatDestImage(canvas->pageState(), { 400, 300 }, nullptr, &undrawn);
    ASSERT_FALSE(whole.isError()) << whole.error().message;
    for (const auto& photo : column) {
        if (photo.broken)
            continue;
        Point centre = photo.frame.center();
        PixelARGB pixel = whole->pixel(int(centre.x), int(300 - centre.y));
        EXPECT_TRUE(near(pixel, int(photo.color.red() * 255), int(photo.color.green() * 255), int(photo.color.blue() * 255)));
    }
    EXPECT_EQ(undrawn.size(), 1u);
    expectScreenPicturesBack();
}

TEST_F(PageRendererTest, ProgressCountsThePhotosDecodedThenTheDrawing)
{
    struct Recorder : ProgressIndicator {
        std::vector<double> maxima, values;
        void setMaxValue(double value) override { maxima.push_back(value); }
        void setDoubleValue(double value) override { values.push_back(value); }
    };
    // Two photos on file drawn larger than their screen pictures, one
    // item without a file.
    for (int i = 0; i < 2; ++i) {
        std::string path = photos.file("p" + std::to_string(i) + ".png");
        ASSERT_FALSE(ImageFile::writePNG(solidImage(400, 200, Color::rgb(0, 0, 1)).bitmap(), path).isError());
        SlideCarrierView& item = addItem({ 20.0 + 120 * i, 20, 100, 50 });
        item.imageView()->setImagepath(path);
    }
    addItem({ 20, 150, 100, 50 });
    Recorder progress;
    ASSERT_FALSE(creatDestImage(canvas->pageState(), { 1600, 1200 }, &progress).isError());
    EXPECT_EQ(progress.maxima, std::vector<double> { 3 });
    // Decodes that end together are reported together: the values climb,
    // reach 2 once both photos are in, and 3 once the page is drawn.
    ASSERT_GE(progress.values.size(), 3u);
    EXPECT_EQ(progress.values.front(), 0);
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
    EXPECT_EQ(progress.values[progress.values.size() - 2], 2);
    EXPECT_EQ(progress.values.back(), 3);

    Recorder none;
    ASSERT_TRUE(creatDestImage(canvas->pageState(), { 0, 0 }, &none).isError());
    EXPECT_TRUE(none.maxima.empty()) << "a page that cannot render shows no progress";
    Recorder refused;
    ASSERT_TRUE(writePage(canvas->pageState(), { 0, 0 }, photos.file("none.png"), { 1, 0.9f }, &refused).isError());
    EXPECT_TRUE(refused.maxima.empty() && refused.values.empty()) << "nor when it is to be written";
}

TEST_F(PageRendererTest, LayoutsWithoutBordersGiveTheBorderSettingBack)
{
    for (int layout : { 1, 3, 5, kFreeStyle }) {
        SCOPED_TRACE(layout);
        canvas->setLayoutValue(layout);
        canvas->appearance().isBorder = true;
        canvas->appearance().nbordwidth = 6;
        ASSERT_FALSE(creatDestImage(canvas->pageState(), { 800, 600 }).isError());
        EXPECT_TRUE(canvas->appearance().isBorder);
        EXPECT_EQ(canvas->appearance().nbordwidth, 6);
    }
}

}
}

namespace montrelle::test {
namespace {

class SaveRoadTest : public CanvasFixture {
protected:
    SaveRoadTest()
    {
        Workspace::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    ~SaveRoadTest() override { Workspace::setOpener({}); }

    TemporaryFolder out;
    ScriptedDialogs dialogs;
    SaveToDiskState state;
    std::vector<std::string> opened;
};

TEST_F(SaveRoadTest, WritesTheChosenFileRemembersItsNameAndOpensTheFolderOnYes)
{
    dialogs.answerSave(out.file("first.jpg"));
    dialogs.answerAlert(0);
    ASSERT_TRUE(saveToDisk(canvas->pageState(), { 800, 600 }, state, dialogs));
    EXPECT_TRUE(std::filesystem::exists(out.file("first.jpg")));
    ASSERT_EQ(dialogs.alertsShown().size(), 1u);
    EXPECT_EQ(dialogs.alertsShown()[0].informativeText, "Export image successfully! Open the output folder?");
    EXPECT_EQ(opened, std::vector<std::string> { "file://" + out.path() });

    // The next save proposes the name, in the format chosen since; No opens
    // nothing.
    state.format.nFormat = 2;
    dialogs.answerSave(out.file("first.png"));
    dialogs.answerAlert(1);
    ASSERT_TRUE(saveToDisk(canvas->pageState(), { 800, 600 }, state, dialogs));
    EXPECT_EQ(dialogs.panelsShown().at(1).nameFieldValue, "first");
    EXPECT_EQ(dialogs.panelsShown().at(1).extensions, std::vector<std::string> { "png" });
    EXPECT_EQ(opened.size(), 1u);
}

// The name the export is written to is the one asked about, whatever road
// it took: a typed name holding a dot gets the format's extension after
// the panel has closed, a name without one too, a typed format extension
// stands, and a name the panel completed is taken whole. Answering Cancel
// brings the panel back (cancelled here) and leaves the file byte for byte;
// Replace writes it.
TEST_F(SaveRoadTest, AnExistingFileIsNeverReplacedWithoutTheQuestion)
{
    struct Case {
        const char* name;
        const char* chosen; // what the panel returns
        const char* written; // the existing file the export would replace
    };
    const Case cases[] = {
        { "a dot in the typed name", "trip.2023", "trip.2023.jpg" },
        { "no extension", "x", "x.jpg" },
        { "a format's extension, the JPEG popup", "y.png", "y.png" },
        { "completed by the panel", "z.jpg", "z.jpg" },
    };
    const std::string old = "an earlier export, kept";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeText(out.file(c.written), old));
        state.format.nFormat = 0;
        for (int answer : { 1, 0 }) {
            ScriptedDialogs asking;
            asking.answerSave(out.file(c.chosen));
            asking.answerAlert(answer); // Replace, or Cancel
            bool replaced = answer == 0;
            if (replaced)
                asking.answerAlert(1); // the success alert: not the folder
            EXPECT_EQ(saveToDisk(canvas->pageState(), { 80, 60 }, state, asking), replaced);
            ASSERT_GE(asking.alertsShown().size(), 1u);
            EXPECT_EQ(asking.alertsShown()[0].messageText, std::string("“") + c.written + "” already exists. Do you want to replace it?");
            EXPECT_EQ(asking.alertsShown()[0].buttons, (std::vector<std::string> { "Replace", "Cancel" }));
            std::vector<uint8_t> bytes = readBytes(out.file(c.written));
            if (replaced) {
                EXPECT_NE(std::string(bytes.begin(), bytes.end()), old);
            } else {
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), old);
                // Back to the panel on the name given, which is cancelled.
                ASSERT_EQ(asking.panelsShown().size(), 2u);
                EXPECT_EQ(asking.panelsShown()[1].nameFieldValue, std::filesystem::path(c.written).stem().string());
            }
            EXPECT_FALSE(asking.panelsShown()[0].asksToReplace) << "the panel would ask about another name";
        }
    }
    // A new name asks nothing.
    ScriptedDialogs asking;
    asking.answerSave(out.file("new.2024"));
    asking.answerAlert(1);
    EXPECT_TRUE(saveToDisk(canvas->pageState(), { 80, 60 }, state, asking));
    ASSERT_EQ(asking.alertsShown().size(), 1u);
    EXPECT_EQ(asking.alertsShown()[0].messageText, "Export image");
    EXPECT_TRUE(std::filesystem::exists(out.file("new.2024.jpg")));
}

// A user who switches the format in the panel's accessory, then types a
// name without an extension.
class FormatChoosingDialogs : public ScriptedDialogs {
public:
    struct Panel : SavePanel {
        std::vector<std::string> required;
        void setRequiredFileType(const std::string& extension) override { required.push_back(extension); }
    };
    std::optional<std::string> runSavePanel(const FilePanel& panel) override
    {
        auto* view = dynamic_cast<QualityView*>(panel.accessory);
        if (!view)
            return ScriptedDialogs::runSavePanel(panel);
        view->setSp(&sp);
        view->popFormat()->setCurrentIndex(format);
        view->setSp(nullptr);
        return ScriptedDialogs::runSavePanel(panel);
    }
    Panel sp;
    int format = 2;
};

TEST_F(SaveRoadTest, TheFormatChosenInThePanelIsTheOneWrittenAndKeptForTheNextRoad)
{
    FormatChoosingDialogs choosing;
    QualityView qualityview(state.format);
    choosing.answerSave(out.file("page"));
    choosing.answerAlert(1);
    ASSERT_TRUE(saveToDisk(canvas->pageState(), { 800, 600 }, state, choosing, &qualityview));
    EXPECT_EQ(choosing.panelsShown().at(0).extensions, std::vector<std::string> { "jpg" });
    EXPECT_EQ(choosing.sp.required, (std::vector<std::string> { "jpg", "png" }));
    auto bytes = readBytes(out.file("page.png"));
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[1], 'P') << "PNG data under the PNG name";
    EXPECT_EQ(state.format.nFormat, 2);
}

// A page whose background is a picture declaring 14000 × 14000 pixels and
// whose photo file is damaged: the file is written without them, and the
// alert names both instead of calling the export a success.
TEST_F(SaveRoadTest, AnExportThatCouldNotDrawAPictureNamesItInsteadOfSuccess)
{
    std::string background = out.file("giant.gif");
    ASSERT_TRUE(writeBytes(background, gifDeclaring(14000, 14000)));
    std::string photo = out.file("broken.png");
    ASSERT_TRUE(writeText(photo, "\x89PNG but nothing after"));
    canvas->appearance().isBackGroundImage = true;
    canvas->appearance().isTransparence = false;
    canvas->appearance().strBackgroundImage = background;
    SlideCarrierView& item = addItem({ 100, 100, 100, 50 });
    item.imageView()->setImagepath(photo);

    dialogs.answerSave(out.file("page.jpg"));
    dialogs.answerAlert(1);
    ASSERT_TRUE(saveToDisk(canvas->pageState(), { 800, 600 }, state, dialogs));
    EXPECT_TRUE(std::filesystem::exists(out.file("page.jpg")));
    ASSERT_EQ(dialogs.alertsShown().size(), 1u);
    const auto& said = dialogs.alertsShown()[0];
    EXPECT_EQ(said.informativeText.find("successfully"), std::string::npos) << said.informativeText;
    EXPECT_NE(said.informativeText.find("without 2 pictures"), std::string::npos) << said.informativeText;
    EXPECT_NE(said.informativeText.find("“giant.gif” is too large"), std::string::npos) << said.informativeText;
    EXPECT_NE(said.informativeText.find(photo), std::string::npos) << said.informativeText;
    EXPECT_FALSE(said.informational);

    // Once the background reads, only the photo is missing.
    canvas->appearance().isBackGroundImage = false;
    dialogs.answerSave(out.file("again.jpg"));
    dialogs.answerAlert(1);
    ASSERT_TRUE(saveToDisk(canvas->pageState(), { 800, 600 }, state, dialogs));
    ASSERT_EQ(dialogs.alertsShown().size(), 2u);
    EXPECT_NE(dialogs.alertsShown()[1].informativeText.find("without a picture it could not draw"), std::string::npos)
        << dialogs.alertsShown()[1].informativeText;
}

// The name typed decides the format when it carries a format's extension;
// any other name takes the popup's, so no file is named for another format.
TEST_F(SaveRoadTest, TheTypedExtensionChoosesTheFormatAndOtherNamesTakeThePopups)
{
    struct Case {
        const char* typed;
        int popup;
        const char* written;
        const char* magic; // the file's first bytes
    };
    const Case cases[] = {
        { "x.png", 0, "x.png", "\x89PNG" },
        { "x.PNG", 1, "x.PNG", "\x89PNG" },
        { "x.jpeg", 2, "x.jpeg", "\xFF\xD8\xFF" },
        { "x.tif", 0, "x.tif", "II*" },
        { "Été.à.Paris", 0, "Été.à.Paris.jpg", "\xFF\xD8\xFF" },
        { "page", 1, "page.tiff", "II*" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        state.format.nFormat = c.popup;
        dialogs.answerSave(out.file(c.typed));
        dialogs.answerAlert(1);
        ASSERT_TRUE(saveToDisk(canvas->pageState(), { 80, 60 }, state, dialogs));
        auto bytes = readBytes(out.file(c.written));
        std::string magic(c.magic);
        ASSERT_GE(bytes.size(), magic.size());
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(magic.size())), magic);
        EXPECT_EQ(state.format.nFormat, c.popup) << "the popup keeps its choice for the next export";
    }
}

TEST_F(SaveRoadTest, TheFirstExportProposesTheDocumentsNameAndTheNextTheLastExported)
{
    state.documentName = "Trip to Lyon";
    dialogs.answerSave(out.file("Summer.jpg"));
    dialogs.answerAlert(1);
    ASSERT_TRUE(saveToDisk(canvas->pageState(), { 80, 60 }, state, dialogs));
    dialogs.answerSave(std::nullopt);
    EXPECT_FALSE(saveToDisk(canvas->pageState(), { 80, 60 }, state, dialogs));
    ASSERT_EQ(dialogs.panelsShown().size(), 2u);
    EXPECT_EQ(dialogs.panelsShown()[0].nameFieldValue, "Trip to Lyon");
    EXPECT_EQ(dialogs.panelsShown()[1].nameFieldValue, "Summer");
}

// The panel opens in the user's pictures folder (the home folder where
// there is none), never in the program's working folder, and then where
// the last export went.
TEST_F(SaveRoadTest, ThePanelOpensInThePicturesFolderAndThenWhereTheLastExportWent)
{
    TemporaryFolder root;
    struct TestRoot {
        explicit TestRoot(const std::string& path) { Paths::setTestRoot(path); }
        ~TestRoot() { Paths::setTestRoot({}); }
    } inRoot(root.path());
    std::filesystem::create_directories(Paths::pictures());
    dialogs.answerSave(out.file("Summer.jpg"));
    dialogs.answerAlert(1);
    ASSERT_TRUE(saveToDisk(canvas->pageState(), { 80, 60 }, state, dialogs));
    dialogs.answerSave(std::nullopt);
    EXPECT_FALSE(saveToDisk(canvas->pageState(), { 80, 60 }, state, dialogs));
    // Another window's first export, with no pictures folder.
    std::filesystem::remove(Paths::pictures());
    SaveToDiskState another;
    dialogs.answerSave(std::nullopt);
    EXPECT_FALSE(saveToDisk(canvas->pageState(), { 80, 60 }, another, dialogs));
    ASSERT_EQ(dialogs.panelsShown().size(), 3u);
    EXPECT_EQ(dialogs.panelsShown()[0].directory, Paths::pictures());
    EXPECT_EQ(dialogs.panelsShown()[1].directory, out.path());
    EXPECT_EQ(dialogs.panelsShown()[2].directory, Paths::home());
}

// The page's default colour is see-through: a JPEG shows it as the screen
// does, over the grey around the page, and a PNG keeps it see-through.
TEST_F(SaveRoadTest, AJpegShowsASeeThroughPageAsTheScreenDoes)
{
    canvas->appearance().backgroundColor = Color::rgb(227 / 255.0, 227 / 255.0, 227 / 255.0, 230 / 255.0);
    Color under = AssetCollectionView::backdropColor();
    double a = 230 / 255.0;
    double seen = 227 * a + under.red() * 255 * (1 - a);
    EXPECT_NEAR(seen, 0xDA, 1.5) << "the screen's #DADADA";
    struct Export {
        const char* name;
        Size size;
    };
    // The poster is drawn and encoded a band at a time, each row laid on
    // the backdrop as it is encoded.
    const Export exports[] = { { "page.jpg", { 1600, 1200 } }, { "poster.jpg", { 6000, 4000 } }, { "page.png", { 1600, 1200 } } };
    for (const auto& [name, size] : exports) {
        SCOPED_TRACE(name);
        dialogs.answerSave(out.file(name));
        dialogs.answerAlert(1);
        ASSERT_TRUE(saveToDisk(canvas->pageState(), size, state, dialogs));
        auto image = Image::fromFile(out.file(name));
        ASSERT_FALSE(image.isError());
        PixelARGB corner = image.value().bitmap().pixel(3, 3);
        if (std::string(name).ends_with(".jpg")) {
            EXPECT_EQ(corner.alpha, 255);
            EXPECT_NEAR(corner.red, seen, 3);
            EXPECT_NEAR(corner.green, seen, 3);
            EXPECT_NEAR(corner.blue, seen, 3);
        } else {
            EXPECT_NEAR(corner.alpha, 230, 1);
        }
    }
}

TEST_F(SaveRoadTest, AFolderThatCannotBeOpenedIsReported)
{
    Workspace::setOpener([](const std::string&) { return false; });
    dialogs.answerSave(out.file("page.jpg"));
    dialogs.answerAlert(0);
    ASSERT_TRUE(saveToDisk(canvas->pageState(), { 800, 600 }, state, dialogs));
    ASSERT_EQ(dialogs.alertsShown().size(), 2u);
    EXPECT_EQ(dialogs.alertsShown()[1].messageText, "The output folder could not be opened.");
    EXPECT_NE(dialogs.alertsShown()[1].informativeText.find(out.path()), std::string::npos);
}

TEST_F(SaveRoadTest, CancelWritesNothingAndFailuresNeverShowTheSuccessAlert)
{
    dialogs.answerSave(std::nullopt);
    EXPECT_FALSE(saveToDisk(canvas->pageState(), { 800, 600 }, state, dialogs));
    EXPECT_TRUE(dialogs.alertsShown().empty());

    struct Case {
        const char* what;
        std::string path;
        Size size;
    };
    const Case cases[] = {
        { "missing folder", out.file("missing/page.jpg"), { 800, 600 } },
        { "page of no size", out.file("empty.jpg"), { 0, 0 } },
        { "page too large", out.file("huge.jpg"), { 200000, 150000 } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        size_t alerts = dialogs.alertsShown().size();
        dialogs.answerSave(test.path);
        dialogs.answerAlert(0);
        EXPECT_FALSE(saveToDisk(canvas->pageState(), test.size, state, dialogs));
        ASSERT_EQ(dialogs.alertsShown().size(), alerts + 1);
        EXPECT_TRUE(dialogs.alertsShown().back().critical);
        EXPECT_EQ(dialogs.alertsShown().back().messageText, "The image could not be exported.");
        EXPECT_FALSE(std::filesystem::exists(test.path));
        dialogs = ScriptedDialogs();
    }
    EXPECT_TRUE(opened.empty());
}

}
}

namespace montrelle::test {
namespace {

class HandOffRoadTest : public CanvasFixture {
protected:
    HandOffRoadTest()
    {
        Paths::setTestRoot(root.path());
        Dialogs::setShared(dialogs);
        canvas->setAcvOriginSize({ 800, 600 });
        // The mail program answers when the test says.
        MailHandOff::setLauncher([this](const std::vector<std::string>& command, MailHandOff::Finished finished) {
            mailed.push_back(command.back());
            mailAnswers.push_back(std::move(finished));
        });
    }
    ~HandOffRoadTest() override
    {
        MailHandOff::setLauncher({});
        Dialogs::setShared(nullptr);
        Paths::setTestRoot({});
    }

    TemporaryFolder root;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    QWidget documentWindow;
    PageExportRoads roads { [this] { return PageExportRoads::Page { canvas->pageState(), "Page", &documentWindow }; } };
    std::vector<std::string> mailed;
    std::vector<MailHandOff::Finished> mailAnswers;
};

// The road returns once the mail program is started; what it answers, and
// only a failure, comes as an alert when it answers.
TEST_F(HandOffRoadTest, MailAttachesTheScratchImageAndReportsAFailedHandOffWhenTheProgramAnswers)
{
    roads.state().format.nFormat = 2;
    roads.senderToEmail();
    ASSERT_EQ(mailed, std::vector<std::string> { Paths::scratch() + "/Untitled.png" });
    EXPECT_TRUE(std::filesystem::exists(mailed[0]));
    roads.senderToEmail();
    ASSERT_EQ(mailAnswers.size(), 2u);
    EXPECT_TRUE(dialogs->alertsShown().empty());

    mailAnswers[1](3);
    ASSERT_EQ(dialogs->alertsShown().size(), 1u);
    EXPECT_EQ(dialogs->alertsShown()[0].messageText, "The image could not be handed to your mail program.");
    EXPECT_NE(dialogs->alertsShown()[0].informativeText.find("No mail program"), std::string::npos);
    mailAnswers[0](0);
    EXPECT_EQ(dialogs->alertsShown().size(), 1u) << "a message the mail program took is no failure";
}

TEST_F(HandOffRoadTest, SharingWithoutItsWindowSaysSoAfterWritingTheImage)
{
    for (auto road : { &PageExportRoads::senderToFlickr, &PageExportRoads::senderToFacebook }) {
        size_t alerts = dialogs->alertsShown().size();
        (roads.*road)();
        ASSERT_EQ(dialogs->alertsShown().size(), alerts + 1);
        EXPECT_NE(dialogs->alertsShown().back().informativeText.find("not available"), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::exists(Paths::scratch() + "/Untitled.jpg"));
}
// The sheets open over the window whose page is shared, not whichever is
// active: the road hands its page's window on with the image.
TEST_F(HandOffRoadTest, SharingHandsThePagesWindowToTheSheet)
{
    struct Recorder : SharingDestination {
        std::vector<std::pair<std::string, QWidget*>> shown;
        std::string path;
        void setImagePath(const std::string& image) override { path = image; }
        void show(QWidget* owner) override { shown.emplace_back(path, owner); }
    };
    auto flickr = std::make_shared<Recorder>();
    auto facebook = std::make_shared<Recorder>();
    registerSharingDestination(SharingService::Flickr, flickr);
    registerSharingDestination(SharingService::Facebook, facebook);
    QWidget otherWindow;
    otherWindow.show();
    otherWindow.activateWindow();
    roads.senderToFlickr();
    roads.senderToFacebook();
    registerSharingDestination(SharingService::Flickr, nullptr);
    registerSharingDestination(SharingService::Facebook, nullptr);

    std::string image = Paths::scratch() + "/Untitled.jpg";
    using Shown = std::vector<std::pair<std::string, QWidget*>>;
    EXPECT_EQ(flickr->shown, (Shown { { image, &documentWindow } }));
    EXPECT_EQ(facebook->shown, (Shown { { image, &documentWindow } }));
    EXPECT_TRUE(dialogs->alertsShown().empty());
}

}
}
