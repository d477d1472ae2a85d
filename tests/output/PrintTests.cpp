/*
 * Checks how a page is printed. `PrintView::placement` fits a page frame into a sheet's printable
 * rectangle, turning the page when its long side then runs along the sheet's long side.
 * `PrintView::drawRect` paints the view's image turned that way. `PrintRoadTest` replaces the
 * print panel with a callback that records what the printer offers and then prints to a PDF file
 * in a temporary folder, so `PageExportRoads::senderToPrint` runs from page state to printed
 * sheet. The fixture's constructor installs the scripted dialogs and the panel, and its destructor
 * removes both again.
 */
#include <optional>

#include <gtest/gtest.h>

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include "PdfSheets.h"
#include "output/PageExportRoads.h"
#include "output/PrintOperation.h"
#include "output/PrintView.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/Dialogs.h"
#include "support/CanvasFixture.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {
namespace {

TEST(PrintView, FillsTheSheetKeepingProportionsTurnedToTheSheet)
{
    // A4 inside 20-point margins: 555.28 × 801.89 points, or turned.
    const Rect portrait { 0, 0, 555.28, 801.89 };
    const Rect landscape { 0, 0, 801.89, 555.28 };
    struct Case {
        const char* what;
        Rect sheet;
        Rect frame;
        Rect placed;
        bool turned;
    };
    // The page is turned whenever its orientation differs from the sheet's, and a square page
    // never is. It is scaled to the largest size that fits and centred across the side that is
    // left over: the wide page turned is 900 × 1600, and 801.89 / 1600 gives 451.063 by 801.89,
    // set 52.11 in.
    const Case cases[] = {
        // Turned, 900 × 1600: the height binds, 801.89 / 1600 = 0.501181,
        // 451.063 wide, (555.28 − 451.063) / 2 = 52.11 in.
        { "wide page, portrait sheet", portrait, { 0, 0, 1600, 900 }, { 52.11, 0, 451.063, 801.89 }, true },
        // Not turned: the width binds at the same scale.
        { "wide page, landscape sheet", landscape, { 0, 0, 1600, 900 }, { 0, 52.11, 801.89, 451.063 }, false },
        // 801.89 / 3000 = 0.267297 → 267.297 wide, 143.99 in.
        { "tall page", portrait, { 0, 0, 1000, 3000 }, { 143.99, 0, 267.297, 801.89 }, false },
        { "tall page, landscape sheet", landscape, { 0, 0, 1000, 3000 }, { 0, 143.99, 801.89, 267.297 }, true },
        // Turned, 800 × 1000: 555.28 / 800 = 0.6941 → 694.1 high.
        { "1000 × 800", portrait, { 0, 0, 1000, 800 }, { 0, 53.895, 555.28, 694.1 }, true },
        // Enlarged to fill: turned, 100 × 200 × 4.00945.
        { "smaller than the sheet", portrait, { 0, 0, 200, 100 }, { 77.1675, 0, 400.945, 801.89 }, true },
        // A square page stays upright: 555.28 square, (801.89 − 555.28) / 2.
        { "square page", portrait, { 0, 0, 500, 500 }, { 0, 123.305, 555.28, 555.28 }, false },
        // A fractional frame is made integral first: 101 × 51, turned,
        // 51 × 101 × 7.93950 = 404.915 wide.
        { "fractional frame", portrait, { 0, 0, 100.5, 50.25 }, { 75.1826, 0, 404.915, 801.89 }, true },
        { "no size", portrait, { 0, 0, 0, 300 }, { 0, 0, 0, 0 }, false },
    };
    // SCOPED_TRACE names the case in any failure, because all cases share the same EXPECT lines.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // The placed rectangle is in sheet coordinates, and `turned` says whether the page was
        // rotated to get it.
        PrintView::Placement placed = PrintView::placement(test.frame, test.sheet);
        EXPECT_EQ(placed.turned, test.turned);
        // A tolerance of 0.01 points covers the expected values, which are rounded to two or three
        // decimals.
        EXPECT_NEAR(placed.rect.origin.x, test.placed.origin.x, 0.01);
        EXPECT_NEAR(placed.rect.origin.y, test.placed.origin.y, 0.01);
        EXPECT_NEAR(placed.rect.size.width, test.placed.size.width, 0.01);
        EXPECT_NEAR(placed.rect.size.height, test.placed.size.height, 0.01);
    }
}

TEST(PrintView, APageTurnedToTheSheetHasItsTopOnTheLeft)
{
    // A 200 × 100 page, its upper half red and its lower half blue (the
    // bitmap is y-up), on a 100 × 200 sheet.
    BitmapContext context(200, 100);
    context.setFillColor(Color::rgb(0, 0, 1));
    context.fillRect({ 0, 0, 200, 50 });
    context.setFillColor(Color::rgb(1, 0, 0));
    context.fillRect({ 0, 50, 200, 50 });
    PrintView view;
    view.setFrame({ 0, 0, 200, 100 });
    view.setCGImage(context.bitmap());
    // The portrait 100 × 200 target takes the 200 × 100 page turned, at scale 1, with nothing to
    // spare.
    QImage target(100, 200, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        view.drawRect(painter, QRectF(0, 0, 100, 200));
    }
    // Columns near x = 20 lie on the left of the turned page, where its top should land.
    EXPECT_TRUE(nearRgb(target.pixel(20, 100), 255, 0, 0)) << "the page's top on the left";
    EXPECT_TRUE(nearRgb(target.pixel(80, 100), 0, 0, 255)) << "its bottom on the right";
    // A pixel 3 rows from the sheet's edge is red or blue, so the turned page reaches the sheet's
    // edge and leaves no white band.
    EXPECT_TRUE(nearRgb(target.pixel(50, 3), 255, 0, 0) || nearRgb(target.pixel(50, 3), 0, 0, 255)) << "the sheet filled";
}

TEST(PrintView, WithoutAnImageDrawsNothing)
{
    QImage target(100, 100, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    PrintView view;
    view.setFrame({ 0, 0, 100, 100 });
    {
        QPainter painter(&target);
        view.drawRect(painter, QRectF(0, 0, 100, 100));
    }
    EXPECT_EQ(target.pixel(50, 50), QColor(Qt::white).rgb());

    view.setCGImage(solidImage(10, 10, Color::rgb(1, 0, 0)).bitmap());
    // `clear` has to drop the image set just before it, or the second draw would paint red.
    view.clear();
    {
        QPainter painter(&target);
        view.drawRect(painter, QRectF(0, 0, 100, 100));
    }
    EXPECT_EQ(target.pixel(50, 50), QColor(Qt::white).rgb()) << "a cleared view draws nothing either";
}

// The page's roads with a print panel that prints to a PDF file (or
// cancels), and alerts that are recorded.
class PrintRoadTest : public CanvasFixture {
protected:
    PrintRoadTest()
    {
        Dialogs::setShared(dialogs);
        // The export size for every test; the tests below change it to offer another shape or to
        // leave nothing to render.
        canvas->setAcvOriginSize({ 1600, 900 });
        // Stands in for the print dialog. It returns false to cancel, and true after redirecting
        // the printer to `pdf` on A4.
        PrintOperation::setPanel([this](QPrinter& printer) {
            ++panelsShown;
            // Read before the callback changes anything, so it shows the margins that an earlier
            // print left on the shared printer.
            marginsAtPanel = printer.pageLayout().margins(QPageLayout::Point);
            if (!printerAccepts)
                return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            printer.setPageSize(QPageSize(QPageSize::A4));
            // Read before the chosen orientation is applied, so it records the orientation the
            // print operation offered.
            orientationOffered = printer.pageLayout().orientation();
            if (orientation)
                printer.setPageOrientation(*orientation);
            return true;
        });
    }
    ~PrintRoadTest() override
    {
        // Leaves the panel and the shared dialogs unset for the tests that run later in the same
        // process.
        PrintOperation::setPanel({});
        Dialogs::setShared(nullptr);
    }

    TemporaryFolder out { "montrelle-print" };
    // Declared after `out` so that the folder exists when the path is built. The panel reads this
    // member on each call, so reassigning it redirects the next print.
    std::string pdf = out.file("page.pdf");
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    // The lambda reads the canvas's page state at each print, so changes a test makes after
    // construction are printed.
    PageExportRoads roads { [this] { return PageExportRoads::Page { canvas->pageState(), "Print" }; } };
    bool printerAccepts = true;
    // The sheet the user turns to in the panel; none leaves it as offered.
    std::optional<QPageLayout::Orientation> orientation;
    QPageLayout::Orientation orientationOffered = QPageLayout::Portrait;
    int panelsShown = 0;
    QMarginsF marginsAtPanel;
};

TEST_F(PrintRoadTest, AWidePageFillsOneSheetInsideTwentyPointMarginsWhicheverWayItLies)
{
    if (!havePdfTools())
        GTEST_SKIP() << "pdfinfo and pdftoppm (poppler-utils) are needed";
    // A 400 × 225 page exported at 1600 × 900, all red.
    canvas->setFrame({ 0, 0, 400, 225 });
    canvas->appearance().isTransparence = false;
    canvas->appearance().isBackGroundImage = false;
    canvas->appearance().isGradient = false;
    canvas->pagebackgroundcolor(Color::rgb(1, 0, 0));

    struct Case {
        const char* what;
        std::optional<QPageLayout::Orientation> chosen;
        bool landscapeSheet;
    };
    const Case cases[] = {
        { "the sheet as offered", std::nullopt, true },
        { "turned to portrait in the panel", QPageLayout::Portrait, false },
        { "landscape chosen", QPageLayout::Landscape, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orientation = c.chosen;
        // Removing the file means the page count and the sheets come from this run's PDF alone.
        std::filesystem::remove(pdf);
        roads.senderToPrint();
        // The message calls `front()` only when the assertion fails, which happens only when the
        // list is not empty.
        ASSERT_TRUE(dialogs->alertsShown().empty()) << dialogs->alertsShown().front().informativeText;
        // The 1600 × 900 page lies wide, so a landscape sheet is offered whatever the user picks
        // afterwards.
        EXPECT_EQ(orientationOffered, QPageLayout::Landscape) << "the sheet is offered as the page lies";
        EXPECT_EQ(pdfPageCount(pdf), 1);

        auto images = pdfSheets(pdf, out.file("sheet"));
        ASSERT_EQ(images.size(), 1u);
        const QImage& sheet = images[0];
        // A4 is 595 × 842 points; the printable area 20 points in.
        ASSERT_EQ(sheet.width(), c.landscapeSheet ? 842 : 595);
        ASSERT_EQ(sheet.height(), c.landscapeSheet ? 595 : 842);
        // The page fills the long side between the margins: 802 × 451,
        // (555 − 451) / 2 = 52 in across the short side.
        QRect page = c.landscapeSheet ? QRect(20, 72, 802, 451) : QRect(72, 20, 451, 802);
        // Probes sit 3 pixels inside the corners, clear of blended edge pixels.
        for (QPoint inside : { page.topLeft() + QPoint(3, 3), page.bottomRight() - QPoint(3, 3), page.center() })
            EXPECT_TRUE(nearRgb(sheet.pixel(inside), 255, 0, 0)) << inside.x() << ", " << inside.y();
        for (QPoint outside : { QPoint(10, 10), page.topLeft() - QPoint(5, 5), page.bottomRight() + QPoint(5, 5),
                 QPoint(sheet.width() - 10, sheet.height() - 10) })
            EXPECT_TRUE(nearRgb(sheet.pixel(outside), 255, 255, 255)) << outside.x() << ", " << outside.y();
    }
    // The printer outlives each print, and its margins stay at 20 points after all three runs.
    QMarginsF margins = PrintOperation::sharedPrinter().pageLayout().margins(QPageLayout::Point);
    EXPECT_EQ(margins, QMarginsF(20, 20, 20, 20));
    EXPECT_EQ(marginsAtPanel, QMarginsF(20, 20, 20, 20)) << "the next print keeps the margins";

    // A tall page is offered a portrait sheet.
    canvas->setAcvOriginSize({ 900, 1600 });
    orientation.reset();
    roads.senderToPrint();
    EXPECT_EQ(orientationOffered, QPageLayout::Portrait);
}

TEST_F(PrintRoadTest, CancellingPrintsNothingAndGivesTheBordersBack)
{
    // Layout 1 is printed without borders, so after a cancelled print the border settings must be
    // what they were before.
    setLayout(1);
    canvas->appearance().isBorder = true;
    canvas->appearance().nbordwidth = 6;
    printerAccepts = false;
    roads.senderToPrint();
    EXPECT_EQ(panelsShown, 1);
    EXPECT_FALSE(std::filesystem::exists(pdf));
    EXPECT_TRUE(dialogs->alertsShown().empty());
    EXPECT_TRUE(canvas->appearance().isBorder);
    EXPECT_EQ(canvas->appearance().nbordwidth, 6);
}

TEST_F(PrintRoadTest, APageThatCannotBeRenderedOrPrintedIsReported)
{
    // A zero export size leaves nothing to render, so the failure is reported before any panel
    // opens.
    canvas->setAcvOriginSize({ 0, 0 });
    roads.senderToPrint();
    EXPECT_EQ(panelsShown, 0) << "nothing to print: no panel";
    ASSERT_EQ(dialogs->alertsShown().size(), 1u);
    EXPECT_EQ(dialogs->alertsShown()[0].messageText, "The page could not be printed.");

    canvas->setAcvOriginSize({ 800, 600 });
    // The folder `missing` does not exist, so the PDF cannot be written. The panel reads `pdf` at
    // call time, so this print goes there.
    pdf = out.file("missing/page.pdf");
    roads.senderToPrint();
    ASSERT_EQ(dialogs->alertsShown().size(), 2u);
    EXPECT_EQ(dialogs->alertsShown()[1].messageText, "The page could not be printed.");
    EXPECT_NE(dialogs->alertsShown()[1].informativeText.find("missing/page.pdf"), std::string::npos);
}

}
}
