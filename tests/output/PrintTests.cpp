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
#include "platform/gui/Dialogs.h"
#include "support/CanvasFixture.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {
namespace {

TEST(PrintView, FitsThePageInBothDirectionsAndNeverEnlargesIt)
{
    // A4 inside 20-point margins: 555.28 × 801.89 points.
    const Rect sheet { 0, 0, 555.28, 801.89 };
    struct Case {
        const char* what;
        Rect frame;
        Size placed;
    };
    const Case cases[] = {
        // Width binds: 555.28 / 1600 = 0.34705 → 900 × 0.34705.
        { "wide page", { 0, 0, 1600, 900 }, { 555.28, 312.345 } },
        // Height binds on a tall page: 801.89 / 3000 × 1000.
        { "tall page", { 0, 0, 1000, 3000 }, { 267.2967, 801.89 } },
        // 1000 × 800 against the sheet: 555.28 / 1000 = 0.55528.
        { "1000 × 800", { 0, 0, 1000, 800 }, { 555.28, 444.224 } },
        { "smaller than the sheet", { 0, 0, 200, 100 }, { 200, 100 } },
        // A fractional frame is made integral first: 100.5 → 101 wide.
        { "fractional frame", { 0, 0, 100.5, 50.25 }, { 101, 51 } },
        { "no size", { 0, 0, 0, 300 }, { 0, 0 } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        Rect placed = PrintView::placement(test.frame, sheet);
        EXPECT_NEAR(placed.size.width, test.placed.width, 0.01);
        EXPECT_NEAR(placed.size.height, test.placed.height, 0.01);
        EXPECT_LE(placed.size.width, sheet.size.width + 1e-9);
        EXPECT_LE(placed.size.height, sheet.size.height + 1e-9);
    }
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
        canvas->setAcvOriginSize({ 1600, 900 });
        PrintOperation::setPanel([this](QPrinter& printer) {
            ++panelsShown;
            marginsAtPanel = printer.pageLayout().margins(QPageLayout::Point);
            if (!printerAccepts)
                return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setPageOrientation(orientation);
            return true;
        });
    }
    ~PrintRoadTest() override
    {
        PrintOperation::setPanel({});
        Dialogs::setShared(nullptr);
    }

    TemporaryFolder out { "montrelle-print" };
    std::string pdf = out.file("page.pdf");
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    PageExportRoads roads { [this] { return PageExportRoads::Page { canvas.get(), "Print" }; } };
    bool printerAccepts = true;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    int panelsShown = 0;
    QMarginsF marginsAtPanel;
};

TEST_F(PrintRoadTest, AWidePagePrintsOnOneSheetInsideTwentyPointMargins)
{
    if (!havePdfTools())
        GTEST_SKIP() << "pdfinfo and pdftoppm (poppler-utils) are needed";
    // A 400 × 225 page exported at 1600 × 900, all red.
    canvas->setFrame({ 0, 0, 400, 225 });
    canvas->appearance().isTransparence = false;
    canvas->appearance().isBackGroundImage = false;
    canvas->appearance().isGradient = false;
    canvas->pagebackgroundcolor(Color::rgb(1, 0, 0));

    for (auto turn : { QPageLayout::Portrait, QPageLayout::Landscape }) {
        SCOPED_TRACE(turn == QPageLayout::Portrait ? "portrait" : "landscape");
        orientation = turn;
        std::filesystem::remove(pdf);
        roads.senderToPrint();
        ASSERT_TRUE(dialogs->alertsShown().empty()) << dialogs->alertsShown().front().informativeText;
        EXPECT_EQ(pdfPageCount(pdf), 1);

        auto images = pdfSheets(pdf, out.file("sheet"));
        ASSERT_EQ(images.size(), 1u);
        const QImage& sheet = images[0];
        // A4 is 595 × 842 points; the printable area starts 20 points in.
        bool portrait = turn == QPageLayout::Portrait;
        ASSERT_EQ(sheet.width(), portrait ? 595 : 842);
        ASSERT_EQ(sheet.height(), portrait ? 842 : 595);
        // The page fills the width between the margins (portrait) or the
        // height (landscape: 555 points high leave 986 > 802 wide, so
        // the width binds there too: 802 × 451).
        double placedWidth = sheet.width() - 40.0;
        double placedHeight = placedWidth * 900 / 1600;
        EXPECT_TRUE(nearRgb(sheet.pixel(22, 22), 255, 0, 0));
        EXPECT_TRUE(nearRgb(sheet.pixel(int(20 + placedWidth) - 3, int(20 + placedHeight) - 3), 255, 0, 0));
        for (QPoint margin : { QPoint(10, 10), QPoint(sheet.width() - 10, 30), QPoint(30, sheet.height() - 10),
                 QPoint(30, int(20 + placedHeight) + 5) })
            EXPECT_TRUE(nearRgb(sheet.pixel(margin), 255, 255, 255)) << margin.x() << ", " << margin.y();
    }
    QMarginsF margins = PrintOperation::sharedPrinter().pageLayout().margins(QPageLayout::Point);
    EXPECT_EQ(margins, QMarginsF(20, 20, 20, 20));
    EXPECT_EQ(marginsAtPanel, QMarginsF(20, 20, 20, 20)) << "the next print keeps the margins";
}

TEST_F(PrintRoadTest, CancellingPrintsNothingAndGivesTheBordersBack)
{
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
    canvas->setAcvOriginSize({ 0, 0 });
    roads.senderToPrint();
    EXPECT_EQ(panelsShown, 0) << "nothing to print: no panel";
    ASSERT_EQ(dialogs->alertsShown().size(), 1u);
    EXPECT_EQ(dialogs->alertsShown()[0].messageText, "The page could not be printed.");

    canvas->setAcvOriginSize({ 800, 600 });
    pdf = out.file("missing/page.pdf");
    roads.senderToPrint();
    ASSERT_EQ(dialogs->alertsShown().size(), 2u);
    EXPECT_EQ(dialogs->alertsShown()[1].messageText, "The page could not be printed.");
    EXPECT_NE(dialogs->alertsShown()[1].informativeText.find("missing/page.pdf"), std::string::npos);
}

}
}
