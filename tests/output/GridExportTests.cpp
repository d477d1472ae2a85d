/*
 * Checks the whole export path on a Grid page built through the editor. SetUp writes six
 * single-colour JPEGs and lays them out as 2 × 3 cells on an 1800 × 1200 page. It waits until the
 * photos have been read in the background. One test renders the page, saves it as a JPEG and
 * samples each cell's centre against its photo's colour. The other sends the page to a printer
 * that writes a PDF, then rasterises that PDF and checks the placement inside the margins.
 * centreOn converts an item's frame into pixel coordinates on either output.
 */
#include <chrono>

#include <gtest/gtest.h>

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include "../editor/EditorFixture.h"
#include "PdfSheets.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "layout/LayoutValue.h"
#include "output/ImageFileWriter.h"
#include "output/PageExportRoads.h"
#include "output/PageRenderer.h"
#include "output/PrintOperation.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/Dialogs.h"

namespace montrelle {
namespace {

// Pairs a file that was written with the colour it was filled with, so a pixel read back can be
// matched to it.
struct Photo {
    std::string path;
    int r, g, b;
};

// A 2 × 3 Grid page of 1800 × 1200 pixels filled by the editor with six
// photos of one solid colour each, as a user makes it.
class GridExportTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        const int colours[][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 0 }, { 0, 255, 255 },
            { 255, 0, 255 } };
        for (const auto& c : colours) {
            // The names run photo0.jpg to photo5.jpg, taken from the count written so far.
            Photo photo { (folder / ("photo" + std::to_string(photos.size()) + ".jpg")).string(), c[0], c[1], c[2] };
            BitmapContext picture(600, 400);
            picture.setFillColor(Color::rgb(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0));
            picture.fillRect({ 0, 0, 600, 400 });
            // Written at a high quality so that the solid colour survives compression within the
            // tolerance used later.
            ASSERT_FALSE(ImageFile::writeJPEG(picture.bitmap(), photo.path, 0.95).isError());
            photos.push_back(photo);
        }
        setLayout(layoutvalue::kGrid);
        bvc.applyModelItem({ 1800, 1200, 2, 3, 6 });
        std::vector<std::string> paths;
        for (const auto& photo : photos)
            paths.push_back(photo.path);
        bvc.setImagesarray(paths);
        // The photos land in cells in an arbitrary order, so the tests look up each item by its
        // image path instead of by its position.
        bvc.fillAndRandom();
        acv = &canvas;
        // The photos are read off the main thread.
        ASSERT_TRUE(MainThread::pumpUntil([&] { return !acv->isReadingPictures(); }, std::chrono::seconds(10)));
        // One more pump after reading ends runs whatever the readers queued, so the node count is
        // final.
        MainThread::pump();
        ASSERT_EQ(acv->nodes().size(), 6u);
    }

    const Photo& photoOf(AssetCollectionViewNode& node)
    {
        const std::string& path = node.rootView()->imageView()->getImagepath();
        for (const auto& photo : photos)
            if (photo.path == path)
                return photo;
        // Falls back to the first photo so that callers still get a reference; the failure is
        // already recorded.
        ADD_FAILURE() << "an item without one of the photos: " << path;
        return photos.front();
    }

    // Where the item's centre falls on an image of the page `width` pixels
    // wide, counted from the image's top left.
    QPointF centreOn(AssetCollectionViewNode& node, double width, double height)
    {
        Rect page = acv->frame();
        Rect item = node.rootView()->frame();
        double x = (item.origin.x + item.size.width / 2) / page.size.width * width;
        double y = (item.origin.y + item.size.height / 2) / page.size.height * height;
        // Page frames count y upward and images count it downward. For example, a centre at y 900
        // on a 1200-high page falls on image row 1200 − 900 = 300.
        return { x, height - y };
    }

    std::vector<Photo> photos;
    AssetCollectionView* acv = nullptr;
};

TEST_F(GridExportTest, TheJpegCarriesEachPhotosColourAtItsCellCentre)
{
    ASSERT_EQ(bvc.getPagesize(), (Size { 1800, 1200 }));
    auto page = creatDestImage(acv->pageState(), bvc.getPagesize());
    ASSERT_FALSE(page.isError()) << page.error().message;
    std::string path = (folder / "grid.jpg").string();
    ASSERT_FALSE(saveImage3(*page, path, { 0, 0.9f }).isError());

    QImage written(QString::fromStdString(path));
    ASSERT_EQ(written.size(), QSize(1800, 1200));
    std::set<std::string> seen;
    for (const auto& node : acv->nodes()) {
        const Photo& photo = photoOf(*node);
        seen.insert(photo.path);
        // Cell centres sit well inside each 600 × 400 cell, away from the photo edges where
        // colours can bleed.
        QPoint centre = centreOn(*node, 1800, 1200).toPoint();
        SCOPED_TRACE(photo.path + " at " + std::to_string(centre.x()) + ", " + std::to_string(centre.y()));
        EXPECT_TRUE(test::nearRgb(written.pixel(centre), photo.r, photo.g, photo.b, 16));
    }
    // The set of paths proves each of the six photos was placed once, not one photo twice.
    EXPECT_EQ(seen.size(), 6u) << "every photo is on the page once";
}

TEST_F(GridExportTest, PrintedToPdfItIsOnePageInsideTheMargins)
{
    if (!test::havePdfTools())
        GTEST_SKIP() << "pdfinfo and pdftoppm (poppler-utils) are needed";
    auto dialogs = std::make_shared<ScriptedDialogs>();
    Dialogs::setShared(dialogs);
    std::string pdf = (folder / "grid.pdf").string();
    // The print panel is replaced by one that accepts at once and points the printer at an A4
    // landscape PDF file.
    PrintOperation::setPanel([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    });
    PageExportRoads roads([this] { return PageExportRoads::Page { acv->pageState(), "Grid" }; });
    roads.senderToPrint();
    // Restored before any assertion, so an early return on failure does not leave the shared panel
    // and dialogs set.
    PrintOperation::setPanel({});
    Dialogs::setShared(nullptr);
    // Any alert means printing failed; its text is read only when the assertion fails.
    ASSERT_TRUE(dialogs->alertsShown().empty()) << dialogs->alertsShown().front().informativeText;

    EXPECT_EQ(test::pdfPageCount(pdf), 1);
    auto sheets = test::pdfSheets(pdf, (folder / "grid-sheet").string());
    ASSERT_EQ(sheets.size(), 1u);
    const QImage& sheet = sheets[0];
    // An A4 landscape sheet is 842 × 595 points, so each rasterised pixel here is one point.
    ASSERT_EQ(sheet.size(), QSize(842, 595));
    // The 3:2 page in the 802 × 555 points inside the margins: the height
    // binds, 555 × 1.5 = 832.5 > 802, so the width: 802 × 534.67, in the
    // middle of the height, (555.28 − 534.67) / 2 = 10.3 below the margin.
    double width = 842 - 40, height = width * 1200 / 1800;
    double top = 20 + (595 - 40 - height) / 2;
    for (const auto& node : acv->nodes()) {
        const Photo& photo = photoOf(*node);
        QPointF centre = centreOn(*node, width, height) + QPointF(20, top);
        SCOPED_TRACE(photo.path);
        EXPECT_TRUE(test::nearRgb(sheet.pixel(centre.toPoint()), photo.r, photo.g, photo.b, 20));
    }
    // The points cover the outer margins and the bands just above and below the page, all of which
    // must stay white.
    for (QPoint margin : { QPoint(10, 10), QPoint(832, 300), QPoint(400, 585), QPoint(400, int(top) - 4),
             QPoint(400, int(top + height) + 4) })
        EXPECT_TRUE(test::nearRgb(sheet.pixel(margin), 255, 255, 255)) << margin.x() << ", " << margin.y();
}

}
}
