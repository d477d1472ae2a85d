/*
 * Tests the export sheet and what sits around it. QualityView edits a shared OutputFormat and
 * tells an attached save panel which extension to require. ExportWindowController shows a sheet of
 * road buttons. A click or the Return or Enter key hides the sheet, stores the chosen road under
 * SAVEMODEL and then calls that road on the ExportRoads it was given. Escape and the cancel button
 * hide it without taking a road. ExportProgress decides whether to appear from the page size and
 * the number of steps.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSlider>
#include <QApplication>

#include "output/ExportProgress.h"
#include "output/ExportWindowController.h"
#include "output/QualityView.h"
#include "platform/archive/UserDefaultKeys.h"
#include "platform/archive/UserDefaults.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {
namespace {

// Keeps every extension the view asks for, in order, so a test can read the latest one or count
// how many arrived.
struct RecordingPanel : SavePanel {
    std::vector<std::string> required;
    void setRequiredFileType(const std::string& extension) override { required.push_back(extension); }
};

TEST(QualityView, FormatChoiceSetsTheExtensionAndTheSliderOnlyServesJpeg)
{
    // The view writes through to this object: the loop below reads format.nFormat after each menu
    // change, not the view.
    OutputFormat format;
    QualityView view(format);
    EXPECT_EQ(view.nFormat(), 0);
    EXPECT_FLOAT_EQ(view.nQuality(), 0.9f);
    EXPECT_TRUE(view.qualityslide()->isEnabled());

    RecordingPanel panel;
    // Attaching the panel pushes the extension of the current format at once, which is why
    // required holds "jpg" before any choice is made.
    view.setSp(&panel);
    EXPECT_EQ(panel.required, std::vector<std::string> { "jpg" }) << "the panel starts with the format in force";

    struct Step {
        int index;
        const char* extension;
        bool sliderEnabled;
    };
    // The steps end on index 0 so that the slider is enabled again for the quality checks that
    // follow.
    const Step steps[] = { { 1, "tiff", false }, { 2, "png", false }, { 0, "jpg", true } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.extension);
        view.popFormat()->setCurrentIndex(step.index);
        EXPECT_EQ(format.nFormat, step.index) << "the choice is the roads' format";
        EXPECT_EQ(panel.required.back(), step.extension);
        EXPECT_EQ(view.qualityslide()->isEnabled(), step.sliderEnabled);
    }

    // The slider maps linearly onto 0 to 1: a value of 50 reads 0.5, and the slider's own maximum
    // and minimum read 1.0 and 0.0.
    view.qualityslide()->setValue(50);
    EXPECT_FLOAT_EQ(format.nQuality, 0.5f);
    view.qualityslide()->setValue(view.qualityslide()->maximum());
    EXPECT_FLOAT_EQ(format.nQuality, 1.0f);
    view.qualityslide()->setValue(view.qualityslide()->minimum());
    EXPECT_FLOAT_EQ(format.nQuality, 0.0f);

    // The count stays at four, the first "jpg" plus one per step, because a detached panel takes
    // no fifth extension from the change to index 1.
    view.setSp(nullptr);
    view.popFormat()->setCurrentIndex(1);
    EXPECT_EQ(panel.required.size(), 4u) << "a closed panel hears nothing more";
}

// Records each road taken and whether the sheet was still up when it ran.
struct RecordingRoads : ExportRoads {
    std::vector<std::string> taken;
    QWidget* sheet = nullptr;
    bool sheetShownDuringRoad = false;
    void take(const char* road)
    {
        taken.push_back(road);
        // Read while the road runs, so a controller that hides the sheet only after calling the
        // road would record true.
        sheetShownDuringRoad = sheet && sheet->isVisible();
    }
    void saveToDisk() override { take("disk"); }
    void senderToPrint() override { take("print"); }
    void senderToEmail() override { take("email"); }
    void senderToFlickr() override { take("flickr"); }
    void senderToFacebook() override { take("facebook"); }
};

class ExportSheetTest : public ::testing::Test {
protected:
    ExportSheetTest()
    {
        // A starting SAVEMODEL that no key press may change; the Escape check later expects this
        // same value.
        defaults.setInteger(2, userdefault::SAVEMODEL.name);
        roads.sheet = &sheet;
    }

    QPushButton* button(const char* name) { return sheet.findChild<QPushButton*>(QString::fromLatin1(name)); }

    TemporaryFolder folder { "montrelle-export-sheet" };
    UserDefaults defaults { folder.path() };
    RecordingRoads roads;
    // Declared after roads and defaults, so both are built before the controller that keeps
    // references to them.
    ExportWindowController sheet { roads, defaults };
};

TEST_F(ExportSheetTest, EachButtonClosesTheSheetRemembersItsRoadAndTakesIt)
{
    struct Case {
        const char* button;
        int64_t saveModel;
        const char* road;
    };
    const Case cases[] = {
        { "btnDisk", 0, "disk" },
        { "btnPrint", 1, "print" },
        { "btnEmail", 2, "email" },
        { "btnFlickr", 3, "flickr" },
        { "btnFacebook", 4, "facebook" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.button);
        // Shown again each round, since every click hides it.
        sheet.beginSheet();
        ASSERT_TRUE(sheet.isVisible());
        roads.taken.clear();
        ASSERT_NE(button(test.button), nullptr);
        button(test.button)->click();
        EXPECT_FALSE(roads.sheetShownDuringRoad);
        EXPECT_FALSE(sheet.isVisible());
        // The stored SAVEMODEL is the button's place in the table, 0 to 4, the same numbering
        // ExportDispatch reads.
        EXPECT_EQ(defaults.integerForKey(userdefault::SAVEMODEL.name), test.saveModel);
        EXPECT_EQ(roads.taken, std::vector<std::string> { test.road });
    }
}

// Return and Enter take the first road, saving to disk, as its default
// button shows; Escape closes without exporting; other keys do nothing.
TEST_F(ExportSheetTest, ReturnSavesToDiskEscapeClosesWithoutExportingOtherKeysDoNothing)
{
    struct Case {
        int key;
        std::vector<std::string> taken;
    };
    const Case cases[] = {
        { Qt::Key_Space, {} },
        { Qt::Key_D, {} },
        { Qt::Key_1, {} },
        { Qt::Key_Return, { "disk" } },
        { Qt::Key_Enter, { "disk" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        sheet.beginSheet();
        roads.taken.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(&sheet, &press);
        EXPECT_EQ(roads.taken, c.taken);
        // A key that takes a road also hides the sheet, so the sheet stays up exactly when nothing
        // was taken.
        EXPECT_EQ(sheet.isVisible(), c.taken.empty());
    }
    EXPECT_TRUE(button("btnDisk")->isDefault());

    // Reset here so that the check after Escape proves Escape itself wrote nothing.
    defaults.setInteger(2, userdefault::SAVEMODEL.name);
    roads.taken.clear();
    sheet.beginSheet();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(roads.taken.empty());
    EXPECT_EQ(defaults.integerForKey(userdefault::SAVEMODEL.name), 2) << "SAVEMODEL keeps its value";

    sheet.beginSheet();
    // The cancel button acts like Escape: hidden, no road, no export.
    button("twCancel")->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(roads.taken.empty());
}

}
}

namespace montrelle::test {
namespace {

TEST(ExportProgress, ShowsForPhotosToDecodeOrALargePageOnly)
{
    struct Case {
        const char* what;
        bool largePage;
        double max;
        bool shown;
    };
    const Case cases[] = {
        { "small page, nothing to decode", false, 1, false },
        { "small page, two photos to decode", false, 3, true },
        { "large page, nothing to decode", true, 1, true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        ExportProgress progress(test.largePage);
        progress.setMaxValue(test.max);
        progress.setDoubleValue(test.max / 2);
        // Only the small page whose maximum is 1 stays hidden; a maximum above 1 or a large page
        // shows the progress at its halfway value.
        EXPECT_EQ(progress.isShown(), test.shown);
    }
}

}
}
