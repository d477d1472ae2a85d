#include "AppFixture.h"

#include <fstream>
#include <string>

#include <sys/stat.h>

#include <QMainWindow>

#include "canvas/AssetCollectionViewNode.h"
#include "canvas/ProjectFile.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editing/SuperAssetCollectionView.h"
#include "editor/BrowseViewController.h"
#include "platform/archive/PropertyList.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/TextLayer.h"
#include "platform/qt/WindowHostWidget.h"
#include "window/MainWindowController.h"
#include "support/NotRootForFiles.h"

namespace montrelle {
namespace {

PageAppearance unusualSettings()
{
    PageAppearance s;
    s.nPlace = 12;
    s.padrect = { { 10, 20 }, { 30, 40 } };
    s.isTransparence = true;
    s.isGradient = true;
    s.isLinear = true;
    s.isBackGroundImage = true;
    s.isBorder = true;
    s.isShadow = true;
    s.isHorizontal = true;
    s.fangle = 33.25;
    s.blur = 4.5f;
    s.nOpacity = 0.75f;
    s.nbordwidth = 6;
    s.backgroundColor = Color::rgb(0.2, 0.4, 0.6, 1);
    s.gradientColorb = Color::gray(0.3, 1);
    s.gradientColore = Color::rgb(1, 0.5, 0, 1);
    s.shadowcolor = Color::rgb(0, 0, 0.5, 1);
    s.strBackgroundImage = "/usr/share/backgrounds/paper.png";
    s.xoffset = 7;
    s.yoffset = -9;
    return s;
}

SlideCarrierView& item(AssetCollectionView& canvas, size_t index)
{
    return *canvas.nodes().at(index)->rootView();
}

SlideImageView& photoOf(AssetCollectionView& canvas, size_t index)
{
    return *canvas.nodes().at(index)->imageView();
}

class ProjectDocumentTest : public AppTest {
protected:
    // A new page with a photo, a text item and unusual settings.
    MyDocument& decoratedDocument()
    {
        MyDocument& document = newCollage(*controller);
        AssetCollectionView& canvas = *canvases.back();
        canvas.appearance() = unusualSettings();
        SlideCarrierView& photo = item(canvas, 0);
        photoOf(canvas, 0).setImagepath("/photos/beach.jpg");
        photo.setFrameCenterRotation(12.345678901234);
        photo.setFrame({ { 11.5, 22.25 }, { 300.125, 200.5 } });
        photoOf(canvas, 0).setFrameCenterRotation(-3.3);
        photoOf(canvas, 0).setFrame({ { -10, -20 }, { 320, 240 } });
        SlideCarrierView& text = item(canvas, 1);
        text.setIsText(true);
        TextAttributes t;
        t.textAlignModel = 1;
        t.textstring = "Summer 2026";
        t.textcolor = Color::rgb(1, 0, 0, 1);
        t.textshadowcolor = Color::gray(0.2, 1);
        t.tsblur = 0.8f;
        t.nfontSize = 40;
        t.fontname = "DejaVu Serif";
        t.isShadow = true;
        t.tsoffsetX = 2;
        t.tsoffsetY = -3;
        text.setTextAttributes(t);
        text.setFrameCenterRotation(-45);
        text.setFrame({ { 400, 300 }, { 500, 90 } });
        return document;
    }
};

TEST_F(ProjectDocumentTest, NewDocumentShowsTheDefaultPageUnchanged)
{
    MyDocument& document = newCollage(*controller);
    AssetCollectionView& canvas = *canvases.back();
    EXPECT_EQ(canvas.nodes().size(), 20u);
    EXPECT_FALSE(canvas.isHidden());
    EXPECT_EQ(document.windowController()->getbvc()->getPagesize(), (Size { 1600, 1200 }));
    EXPECT_EQ(document.windowController()->getbvc()->getdoc(), &document);
    // The page is fitted into the room the menus, the left pane and the
    // page label leave.
    auto* host = document.windowController()->window()->centralWidget()->findChild<WindowHostWidget*>();
    ASSERT_NE(host, nullptr);
    Size room = document.windowController()->container().frame().size;
    EXPECT_EQ(room, (Size { double(host->width()), double(host->height()) }));
    EXPECT_LT(room.height, MainWindowController::kInitialSize.height);
    EXPECT_EQ(canvas.frame(), BrowseViewController::fitPage({ 1600, 1200 }, room));
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_FALSE(document.fileURL().has_value());
}

TEST_F(ProjectDocumentTest, SaveAndReopenRestoresItemsAndPageSettings)
{
    MyDocument& original = decoratedDocument();
    original.updateChangeCount(EditorDocument::ChangeDone);
    std::filesystem::path path = folder / "trip";
    dialogs.answerSave(path.string());
    original.saveDocument();
    // Written on the document's writer.
    original.waitForSaves();
    // The extension is added to a name typed without it.
    path += ".montrelle";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(original.fileURL(), path.string());
    EXPECT_FALSE(original.isDocumentEdited());
    auto written = ProjectFile::readRecordsFromPath(path.string());
    ASSERT_FALSE(written.isError());
    EXPECT_EQ(written->nodes.size(), 20u);
    ASSERT_TRUE(written->page.has_value());

    MyDocument* reopened = controller->openDocumentWithContentsOfFile(path.string());
    // The file is already open: its window comes to the front instead.
    EXPECT_EQ(reopened, &original);
    auto bytes = readFile(path);
    std::filesystem::path copy = folder / "copy.montrelle";
    writeFile(copy, bytes);
    // Opened beside the original its window would step aside, and the
    // saved window frame with it.
    std::unique_ptr<DocumentController> earlier = std::move(controller);
    startApplication();
    reopened = controller->openDocumentWithContentsOfFile(copy.string());
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(defaults().boolForKey("IsFromSaveProject"));
    AssetCollectionView& before = *canvases[0];
    AssetCollectionView& after = *canvases.back();

    ASSERT_EQ(after.nodes().size(), before.nodes().size());
    for (size_t i = 0; i < before.nodes().size(); ++i) {
        SCOPED_TRACE(i);
        SlideCarrierView& a = item(before, i);
        SlideCarrierView& b = item(after, i);
        EXPECT_EQ(b.isText(), a.isText());
        EXPECT_EQ(b.frame(), a.frame());
        EXPECT_EQ(b.frameCenterRotation(), static_cast<double>(static_cast<float>(a.frameCenterRotation())));
        EXPECT_EQ(photoOf(after, i).frame(), photoOf(before, i).frame());
        EXPECT_EQ(photoOf(after, i).frameCenterRotation(), static_cast<double>(static_cast<float>(photoOf(before, i).frameCenterRotation())));
        if (a.isText())
            EXPECT_EQ(b.textAttributes(), a.textAttributes());
        else
            EXPECT_EQ(photoOf(after, i).getImagepath(), photoOf(before, i).getImagepath());
    }
    EXPECT_EQ(item(after, 1).getTextLayer()->string(), "Summer 2026");
    EXPECT_EQ(item(after, 1).getTextLayer()->alignmentMode(), TextLayer::Alignment::Center);

    PageAppearance expected = unusualSettings();
    PageAppearance restored = after.appearance();
    EXPECT_EQ(restored.nPlace, expected.nPlace);
    EXPECT_EQ(restored.padrect, expected.padrect);
    EXPECT_EQ(std::tie(restored.isTransparence, restored.isGradient, restored.isLinear, restored.isBackGroundImage, restored.isBorder, restored.isShadow, restored.isHorizontal),
        std::tie(expected.isTransparence, expected.isGradient, expected.isLinear, expected.isBackGroundImage, expected.isBorder, expected.isShadow, expected.isHorizontal));
    EXPECT_EQ(restored.fangle, expected.fangle);
    EXPECT_EQ(restored.blur, expected.blur);
    EXPECT_EQ(restored.nOpacity, expected.nOpacity);
    EXPECT_EQ(restored.nbordwidth, expected.nbordwidth);
    EXPECT_EQ(restored.backgroundColor, expected.backgroundColor);
    EXPECT_EQ(restored.gradientColorb, expected.gradientColorb);
    EXPECT_EQ(restored.gradientColore, expected.gradientColore);
    EXPECT_EQ(restored.shadowcolor, expected.shadowcolor);
    EXPECT_EQ(restored.strBackgroundImage, expected.strBackgroundImage);
    EXPECT_EQ(restored.xoffset, expected.xoffset);
    EXPECT_EQ(restored.yoffset, expected.yoffset);
    EXPECT_EQ(reopened->windowController()->getbvc()->getPagesize(), (Size { 1600, 1200 }));
    EXPECT_EQ(after.nTotalView(), 19);
    EXPECT_FALSE(reopened->isDocumentEdited());

    // Saving the reopened page without edits writes the same bytes.
    ASSERT_TRUE(reopened->saveDocumentWithResult());
    EXPECT_EQ(readFile(copy), bytes);
}

TEST_F(ProjectDocumentTest, SavePanelHidesTheExtensionAndOrdersNamesByPlainComparison)
{
    MyDocument& document = newCollage(*controller);
    dialogs.answerSave(std::nullopt);
    document.saveDocumentAs();
    ASSERT_EQ(dialogs.panelsShown().size(), 1u);
    const Dialogs::FilePanel& panel = dialogs.panelsShown()[0];
    EXPECT_TRUE(panel.extensionHidden);
    ASSERT_TRUE(panel.compareFilenames);
    struct Case {
        const char* name1;
        const char* name2;
        bool caseSensitive;
        int order;
    };
    const Case cases[] = {
        { "a.montrelle", "b.montrelle", false, -1 },
        { "b", "a", true, 1 },
        { "same", "same", false, 0 },
        // Not folded even when the panel asks for a case-insensitive order:
        // 'B' (0x42) comes before 'a' (0x61).
        { "a", "B", false, 1 },
        { "trip", "trip 2", false, -1 },
        // UTF-16 units, not code points: U+FF21 (one unit 0xFF21) comes
        // after U+1F600 (surrogates 0xD83D 0xDE00), though its code point
        // is smaller.
        { "\xEF\xBC\xA1", "\xF0\x9F\x98\x80", true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name1) + " / " + c.name2);
        EXPECT_EQ(panel.compareFilenames(c.name1, c.name2, c.caseSensitive), c.order);
    }
}

TEST_F(ProjectDocumentTest, SecondSaveRefillsTheOnePageRecord)
{
    MyDocument& document = newCollage(*controller);
    ASSERT_TRUE(document.saveToPath((folder / "a.montrelle").string()));
    canvases.back()->appearance() = unusualSettings();
    ASSERT_TRUE(document.saveToPath((folder / "a.montrelle").string()));
    auto written = ProjectFile::readRecordsFromPath((folder / "a.montrelle").string());
    ASSERT_FALSE(written.isError());
    ASSERT_TRUE(written->page.has_value());
    EXPECT_EQ(written->page->nplace(), 12);
    EXPECT_EQ(written->page->ntotal(), 20);
}

TEST_F(ProjectDocumentTest, GridPageKeepsItsRowsAndColumns)
{
    MyDocument& document = newCollage(*controller);
    defaults().setInteger(1, "layout");
    document.windowController()->getbvc()->applyModelItem({ 1200, 900, 3, 3, 20 });
    ASSERT_TRUE(document.saveToPath((folder / "grid.montrelle").string()));
    auto written = ProjectFile::readRecordsFromPath((folder / "grid.montrelle").string());
    ASSERT_FALSE(written.isError());
    ASSERT_TRUE(written->page.has_value());
    EXPECT_EQ(written->page->nrow(), 3);
    EXPECT_EQ(written->page->ncol(), 3);
    EXPECT_EQ(written->page->ntotal(), 9);
    EXPECT_EQ(written->page->ntype(), 1);
}

TEST_F(ProjectDocumentTest, PageWithoutItemsSavesAnEmptyItemArray)
{
    MyDocument& document = newCollage(*controller);
    canvases.back()->reloadData();
    ASSERT_TRUE(document.saveToPath((folder / "empty.montrelle").string()));
    auto contents = ProjectFile::readRecords(readFile(folder / "empty.montrelle"));
    ASSERT_FALSE(contents.isError());
    EXPECT_TRUE(contents->nodes.empty());
    ASSERT_TRUE(contents->page.has_value());
    EXPECT_EQ(contents->page->ntotal(), 0);
}

TEST_F(ProjectDocumentTest, FractionalPageSizeReopensAsWholePixels)
{
    CreatingCardProperty page;
    page.setPagesize({ 1600.7, 1200.2 });
    page.setNtype(3);
    page.setNrow(2);
    page.setNcol(3);
    page.setNtotal(1);
    NodeViewProperty item;
    item.setNvpRect({ { 5, 5 }, { 100, 100 } });
    auto bytes = ProjectFile::writeRecords({ item }, page);
    ASSERT_FALSE(bytes.isError());
    writeFile(folder / "odd.montrelle", *bytes);

    MyDocument* document = controller->openDocumentWithContentsOfFile((folder / "odd.montrelle").string());
    ASSERT_NE(document, nullptr);
    BrowseViewController& bvc = *document->windowController()->getbvc();
    EXPECT_EQ(bvc.getPagesize(), (Size { 1600, 1200 }));
    EXPECT_EQ(bvc.data(), (BrowseViewController::PageModel { 1600, 1200, 2, 3, 1 }));
    EXPECT_EQ(canvases.back()->layoutValue(), 3);
    // Each new document seeds the layout last chosen with "Free Style"; the
    // page opened keeps its own and leaves the seed alone.
    EXPECT_EQ(defaults().integerForKey("layout"), 4);
    EXPECT_EQ(canvases.back()->nodes().size(), 1u);
}

TEST_F(ProjectDocumentTest, FileWithoutPageRecordOpensTheDefaultPage)
{
    auto bytes = ProjectFile::writeRecords({ NodeViewProperty {} }, CreatingCardProperty {});
    ASSERT_FALSE(bytes.isError());
    auto plist = PropertyList::read(*bytes);
    ASSERT_FALSE(plist.isError());
    plist->dictionary().remove("ccpNodes");
    auto stripped = plist->write(PropertyList::Format::XML);
    ASSERT_FALSE(stripped.isError());
    writeFile(folder / "nopage.montrelle", *stripped);

    MyDocument* document = controller->openDocumentWithContentsOfFile((folder / "nopage.montrelle").string());
    ASSERT_NE(document, nullptr);
    AssetCollectionView& canvas = *canvases.back();
    EXPECT_EQ(defaults().integerForKey("layout"), 4);
    EXPECT_EQ(document->windowController()->getbvc()->getPagesize(), (Size { 2000, 2600 }));
    EXPECT_EQ(canvas.nRow(), 3);
    EXPECT_EQ(canvas.nCol(), 3);
    EXPECT_EQ(canvas.nodes().size(), 20u);
    EXPECT_TRUE(dialogs.alertsShown().empty());
}

TEST_F(ProjectDocumentTest, DamagedFileIsRefusedAndLeftAlone)
{
    const std::vector<std::string> damaged = {
        "",
        "not a property list at all",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>nvpNodes</key><data>AAAA</data></dict></plist>",
    };
    int index = 0;
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        std::filesystem::path path = folder / ("bad" + std::to_string(index++) + ".montrelle");
        std::vector<uint8_t> bytes(text.begin(), text.end());
        writeFile(path, bytes);
        size_t alertsBefore = dialogs.alertsShown().size();

        EXPECT_EQ(controller->openDocumentWithContentsOfFile(path.string()), nullptr);
        EXPECT_TRUE(controller->documents().empty());
        ASSERT_EQ(dialogs.alertsShown().size(), alertsBefore + 1);
        const auto& alert = dialogs.alertsShown().back();
        EXPECT_TRUE(alert.critical);
        EXPECT_NE(alert.messageText.find(path.filename().string()), std::string::npos);
        EXPECT_FALSE(alert.informativeText.empty());
        EXPECT_EQ(readFile(path), bytes);
    }
    EXPECT_EQ(controller->openDocumentWithContentsOfFile((folder / "missing.montrelle").string()), nullptr);
}

// A file that is no collage at all is called that; a photo chosen in the
// Open panel also tells how photos reach a collage. A damaged collage keeps
// its own account of what is wrong.
TEST_F(ProjectDocumentTest, AFileThatIsNoCollageIsCalledThatAndAPhotoSaysHowPhotosAreAdded)
{
    BitmapContext context(40, 30);
    context.fillRect({ 0, 0, 40, 30 });
    std::filesystem::path photo = folder / "beach.jpg";
    ASSERT_FALSE(ImageFile::writeJPEG(context.bitmap(), photo.string(), 0.8).isError());
    std::filesystem::path png = folder / "screen.png";
    ASSERT_FALSE(ImageFile::writePNG(context.bitmap(), png.string()).isError());
    std::filesystem::path text = folder / "notes.txt";
    writeFile(text, { 'h', 'e', 'l', 'l', 'o' });
    std::filesystem::path damaged = folder / "cut.montrelle";
    std::string cut = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>nvpNodes</key>";
    writeFile(damaged, std::vector<uint8_t>(cut.begin(), cut.end()));
    struct Case {
        std::filesystem::path path;
        const char* says;
        bool mentionsBrowseFolder;
    };
    const Case cases[] = {
        { photo, "a picture, not a Montrelle collage", true },
        { png, "a picture, not a Montrelle collage", true },
        { text, "not a Montrelle collage", false },
        { damaged, "not a readable Montrelle project", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        size_t before = dialogs.alertsShown().size();
        EXPECT_EQ(controller->openDocumentWithContentsOfFile(c.path.string()), nullptr);
        ASSERT_EQ(dialogs.alertsShown().size(), before + 1);
        const std::string& why = dialogs.alertsShown().back().informativeText;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(why.find("Browse Folder") != std::string::npos, c.mentionsBrowseFolder) << why;
        EXPECT_EQ(why.find("property list"), std::string::npos) << why;
    }
}

// Kilobytes from a line of /proc/self/status.
long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

TEST_F(ProjectDocumentTest, WhatCannotBeOpenedIsRefusedWithTheReasonAndLeftAlone)
{
    auto saved = ProjectFile::writeRecords({ NodeViewProperty {} }, CreatingCardProperty {});
    ASSERT_FALSE(saved.isError());
    auto withKey = [&](std::string_view key) {
        std::string text(saved->begin(), saved->end());
        size_t at = text.find("<key>ccpNodes</key>");
        text.replace(at + 5, 8, key);
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        { "a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, "Is a directory" },
        { "an unreadable file",
            [&](const std::filesystem::path& p) {
                writeFile(p, *saved);
                ::chmod(p.c_str(), 0);
            },
            "Permission denied" },
        // One byte of "ccpNodes" flipped: 'N' (0x4E) to 0xCE, not UTF-8.
        { "a damaged key", [&](const std::filesystem::path& p) { writeFile(p, withKey("ccp\xCEodes")); }, "not a readable Montrelle project" },
        { "a key of another program", [&](const std::filesystem::path& p) { writeFile(p, withKey("ccpNodez")); }, "\"ccpNodez\", which is not a project's entry" },
        { "a 500 MB file",
            [](const std::filesystem::path& p) {
                std::ofstream(p) << "";
                std::filesystem::resize_file(p, 500u << 20);
            },
            "larger than allowed (500 MB, at most 64 MB)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path path = folder / (std::string(c.name) + ".montrelle");
        c.make(path);
        auto before = std::filesystem::is_regular_file(path) ? std::filesystem::file_size(path) : 0;
        size_t alertsBefore = dialogs.alertsShown().size();
        {
            NotRootForFiles asAUser;
            EXPECT_EQ(controller->openDocumentWithContentsOfFile(path.string()), nullptr);
        }
        EXPECT_TRUE(controller->documents().empty());
        ASSERT_EQ(dialogs.alertsShown().size(), alertsBefore + 1);
        const auto& alert = dialogs.alertsShown().back();
        EXPECT_TRUE(alert.critical);
        EXPECT_NE(alert.informativeText.find(c.reason), std::string::npos) << alert.informativeText;
        EXPECT_EQ(std::filesystem::is_regular_file(path) ? std::filesystem::file_size(path) : 0, before);
    }
}

TEST_F(ProjectDocumentTest, AHugeFileIsRefusedWithoutBeingReadIntoMemory)
{
    std::filesystem::path path = folder / "huge.montrelle";
    std::ofstream(path) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    std::filesystem::resize_file(path, 500u << 20);
    long before = statusKilobytes("VmRSS:");
    // Resets the peak to what is resident now (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
    EXPECT_EQ(controller->openDocumentWithContentsOfFile(path.string()), nullptr);
    long peak = statusKilobytes("VmHWM:");
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, 100 * 1024) << "peak " << peak << " kB, resident before " << before << " kB";
    ASSERT_EQ(dialogs.alertsShown().size(), 1u);
    EXPECT_NE(dialogs.alertsShown()[0].informativeText.find("larger than allowed"), std::string::npos);
}

TEST_F(ProjectDocumentTest, FailedSaveIsReportedAndKeepsTheChanges)
{
    MyDocument& document = newCollage(*controller);
    document.updateChangeCount(EditorDocument::ChangeDone);
    EXPECT_FALSE(document.saveToPath((folder / "no-such-folder" / "x.montrelle").string()));
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_FALSE(document.fileURL().has_value());
    ASSERT_EQ(dialogs.alertsShown().size(), 1u);
    EXPECT_TRUE(dialogs.alertsShown()[0].critical);
}

// The menu's Save takes the page at once and writes it on the document's
// writer: the document is clean when the file is written, less the
// changes made meanwhile; a failure is shown and keeps the changes; saves
// land in the order they were made.
TEST_F(ProjectDocumentTest, ASaveWrittenInTheBackgroundCountsTheChangesMadeMeanwhile)
{
    MyDocument& document = newCollage(*controller);
    AssetCollectionView& canvas = *canvases.back();
    document.updateChangeCount(EditorDocument::ChangeDone);
    std::filesystem::path path = folder / "later.montrelle";
    canvas.appearance().nPlace = 11;
    document.saveToPathInBackground(path.string());
    // A change after the page was taken, which the file does not hold.
    canvas.appearance().nPlace = 13;
    document.updateChangeCount(EditorDocument::ChangeDone);
    ASSERT_TRUE(MainThread::pumpUntil([&] { return !document.isSaving() && document.fileURL(); }, std::chrono::seconds(30)));
    EXPECT_EQ(document.fileURL(), path.string());
    EXPECT_TRUE(document.isDocumentEdited()) << "the change made while it was written is not saved";
    auto written = ProjectFile::readRecordsFromPath(path.string());
    ASSERT_FALSE(written.isError());
    EXPECT_EQ(written->page->nplace(), 11);
    // Undoing that change comes back to what the file holds.
    document.updateChangeCount(EditorDocument::ChangeUndone);
    EXPECT_FALSE(document.isDocumentEdited());

    // Two saves one after the other: the second page is the one on disk.
    canvas.appearance().nPlace = 21;
    document.saveToPathInBackground(path.string());
    canvas.appearance().nPlace = 22;
    document.saveToPathInBackground(path.string());
    document.waitForSaves();
    written = ProjectFile::readRecordsFromPath(path.string());
    ASSERT_FALSE(written.isError());
    EXPECT_EQ(written->page->nplace(), 22);
    EXPECT_TRUE(dialogs.alertsShown().empty());

    // A save that cannot be written says so and leaves the document as
    // it was, changed and named by the file it came from.
    document.updateChangeCount(EditorDocument::ChangeDone);
    document.saveToPathInBackground((folder / "no-such-folder" / "x.montrelle").string());
    document.waitForSaves();
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_EQ(document.fileURL(), path.string());
    ASSERT_EQ(dialogs.alertsShown().size(), 1u);
    EXPECT_TRUE(dialogs.alertsShown()[0].critical);
    EXPECT_NE(dialogs.alertsShown()[0].messageText.find("could not be saved"), std::string::npos);
}

// The document is clean exactly at the state last saved: undoing back to
// it clears the mark, redoing away from it sets it again, and a new change
// made after undoing past it leaves that state out of reach for good.
TEST_F(ProjectDocumentTest, UndoingBackToTheSavedStateLeavesTheDocumentClean)
{
    using C = EditorDocument::ChangeType;
    struct Row {
        const char* name;
        std::vector<C> changes;
        bool edited;
    };
    const Row rows[] = {
        { "one change", { C::ChangeDone }, true },
        { "undone", { C::ChangeDone, C::ChangeUndone }, false },
        { "redone", { C::ChangeDone, C::ChangeUndone, C::ChangeRedone }, true },
        { "saved after a change, then undone", { C::ChangeDone, C::ChangeCleared, C::ChangeUndone }, true },
        { "and redone to the save", { C::ChangeDone, C::ChangeCleared, C::ChangeUndone, C::ChangeRedone }, false },
        // Undone past the save, then a new change: no undo reaches it.
        { "a new branch", { C::ChangeDone, C::ChangeCleared, C::ChangeUndone, C::ChangeDone, C::ChangeUndone }, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MyDocument& document = newCollage(*controller);
        for (C change : row.changes)
            document.updateChangeCount(change);
        EXPECT_EQ(document.isDocumentEdited(), row.edited);
    }
}


// A real document saved to a file, edited and walked through its history
// with the Edit menu's Undo and Redo: it is clean exactly at the step the
// file holds, changed on either side of it, and the window's title shows
// "*" when it is changed. Undone past the save and edited anew, no step
// reaches the saved page again.
using UndoTest = AppTest;
TEST_F(UndoTest, TheDocumentIsCleanAgainAtTheSavedStep)
{
    MyDocument& document = newCollage(*controller);
    AssetCollectionView& canvas = *canvases.back();
    BrowseViewController& bvc = *document.windowController()->getbvc();
    QMainWindow& window = *document.windowController()->window();
    item(canvas, 0).setSelected(true);
    auto turn = [&] { return item(canvas, 0).frameRotation(); };
    auto expectEdited = [&](bool edited, const char* when) {
        EXPECT_EQ(document.isDocumentEdited(), edited) << when;
        EXPECT_EQ(window.isWindowModified(), edited) << when << ": the title's \"*\"";
    };
    expectEdited(false, "new");
    double upright = turn();

    bvc.roundAdd90();
    expectEdited(true, "turned");
    std::filesystem::path path = folder / "turned.montrelle";
    ASSERT_TRUE(document.saveToPath(path.string()));
    expectEdited(false, "saved");
    double saved = turn();
    auto written = ProjectFile::readRecordsFromPath(path.string());
    ASSERT_FALSE(written.isError()) << written.error().message;
    EXPECT_NEAR(written->nodes.at(0).nvpRotation(), saved, 1e-3);

    bvc.roundAdd90();
    expectEdited(true, "turned again after the save");
    bvc.undoOrRedo(true);
    EXPECT_EQ(turn(), saved);
    expectEdited(false, "undone to the saved step");
    bvc.undoOrRedo(true);
    EXPECT_EQ(turn(), upright);
    expectEdited(true, "undone past the saved step");
    bvc.undoOrRedo(false);
    expectEdited(false, "redone to the saved step");
    bvc.undoOrRedo(false);
    expectEdited(true, "redone past the saved step");
    bvc.undoOrRedo(true);
    expectEdited(false, "undone to the saved step again");

    // Back before the save, then another edit: the saved page is on a
    // branch no step leads to any more.
    bvc.undoOrRedo(true);
    bvc.roundReduce90();
    expectEdited(true, "a new edit before the saved step");
    bvc.undoOrRedo(true);
    EXPECT_EQ(turn(), upright);
    expectEdited(true, "undone on the new branch");
    bvc.undoOrRedo(false);
    expectEdited(true, "redone on the new branch");
}

}
}
