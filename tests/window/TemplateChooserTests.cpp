// The template chooser and the new-collage sheet: the pictures and their
// layouts, the search, the fields each layout enables, the page sizes, and
// the checks that keep a page the renderer cannot make from being applied.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "editor/PageDefaults.h"
#include "layout/LayoutValue.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/MainThread.h"
#include "platform/gui/Dialogs.h"
#include "support/TemporaryFolder.h"
#include "window/TemplateImageBrowserController.h"
#include "window/TemplatePictures.h"
#include "window/TemplateWindow.h"

namespace montrelle {
namespace {

using PageModel = TemplateWindow::PageModel;
using test::TemporaryFolder;

int layout()
{
    return pagedefaults::layout();
}

// A sheet awake with its defaults, its applied models recorded, over a
// private user-defaults file.
class SheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setStorageFolder(folder.path());
        sheet.onApply = [this](const PageModel& model) { applied.push_back({ model, layout() }); };
        sheet.awakeFromNib();
    }

    struct Applied {
        PageModel model;
        int layout;
    };
    TemporaryFolder folder;
    TemplateWindow sheet { nullptr };
    TemplateImageBrowserController& chooser = sheet.chooser();
    std::vector<Applied> applied;
};

TEST_F(SheetTest, WakesWithTheSixPicturesFreeStyleSelectedAndTheDefaultPage)
{
    EXPECT_EQ(chooser.titles(), (std::vector<std::string> { "Classic", "Grid", "Focus", "Free Style", "Circular", "Heart" }));
    EXPECT_EQ(chooser.selectedIndex(), 3);
    EXPECT_EQ(layout(), layoutvalue::kFreeStyle);
    EXPECT_EQ(sheet.tfWidth()->text(), "1600");
    EXPECT_EQ(sheet.tfHeight()->text(), "1200");
    EXPECT_EQ(sheet.pbPageSize()->currentIndex(), 9) << "1600 x 1200 among the presets";
    // "Free Style" uses the number of items only.
    EXPECT_FALSE(sheet.tfRow()->isEnabled());
    EXPECT_FALSE(sheet.tfCol()->isEnabled());
    EXPECT_TRUE(sheet.tfTotal()->isEnabled());

    sheet.choose();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].model, (PageModel { 1600, 1200, 4, 5, 20 }));
    EXPECT_EQ(applied[0].layout, layoutvalue::kFreeStyle);
}

TEST_F(SheetTest, SelectingOrDoubleClickingAPictureWritesItsLayout)
{
    // Place in the chooser -> "layout": the table of the six pictures.
    const int expected[] = { 3, 1, 5, 4, 0, 2 };
    for (int place = 0; place < 6; ++place) {
        SCOPED_TRACE(chooser.titles()[size_t(place)]);
        chooser.selectIndex(place);
        EXPECT_EQ(layout(), expected[place]);
    }
    // An empty selection leaves the layout, yet the sheet still follows it.
    chooser.selectIndex(1);
    sheet.tfTotal()->setEnabled(true);
    chooser.imageBrowser()->clearSelection();
    EXPECT_EQ(layout(), layoutvalue::kGrid);
    EXPECT_FALSE(sheet.tfTotal()->isEnabled());

    // Double-clicking "Heart" applies layout 2 with the five fields.
    chooser.imageBrowserCellWasDoubleClickedAtIndex(5);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].layout, layoutvalue::kHeart);
    EXPECT_EQ(applied[0].model, (PageModel { 1600, 1200, 4, 5, 20 }));
    EXPECT_FALSE(sheet.isShown());
}

TEST_F(SheetTest, OkAndDoubleClickBothReadTheFieldsAsTheyStand)
{
    // Typed, never committed by the field's own action.
    sheet.tfWidth()->setText("2000");
    sheet.tfTotal()->setText("7");
    sheet.choose();
    chooser.imageBrowserCellWasDoubleClickedAtIndex(0);
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[0].model, (PageModel { 2000, 1200, 4, 5, 7 })) << "OK";
    EXPECT_EQ(applied[1].model, (PageModel { 2000, 1200, 4, 5, 7 })) << "double-click";
    EXPECT_EQ(applied[1].layout, layoutvalue::kClassic);
}

TEST_F(SheetTest, SearchFiltersByTitleAndClearingRestoresTheOrder)
{
    const std::vector<std::string> all { "Classic", "Grid", "Focus", "Free Style", "Circular", "Heart" };
    chooser.searchField()->setText("c");
    EXPECT_EQ(chooser.titles(), (std::vector<std::string> { "Classic", "Focus", "Circular" }));
    // A picture keeps its own layout while others are hidden.
    chooser.imageBrowserCellWasDoubleClickedAtIndex(1);
    EXPECT_EQ(layout(), layoutvalue::kFocus);
    // Searches one after another, and upper case, never shuffle the
    // pictures back in out of order.
    chooser.searchField()->setText("E");
    EXPECT_EQ(chooser.titles(), (std::vector<std::string> { "Free Style", "Heart" }));
    chooser.searchField()->setText("r");
    EXPECT_EQ(chooser.titles(), (std::vector<std::string> { "Grid", "Free Style", "Circular", "Heart" }));
    chooser.searchField()->setText("nothing like it");
    EXPECT_TRUE(chooser.titles().empty());
    chooser.searchField()->clear();
    EXPECT_EQ(chooser.titles(), all);
}

TEST_F(SheetTest, TheFieldsFollowTheLayout)
{
    using F = TemplateWindow::FieldsEnabled;
    struct Case {
        int layout;
        std::optional<F> enabled;
    };
    const Case cases[] = {
        { layoutvalue::kCircular, F { false, false, true } },
        { layoutvalue::kGrid, F { true, true, false } },
        { layoutvalue::kHeart, F { true, true, true } },
        { layoutvalue::kClassic, F { false, false, true } },
        { layoutvalue::kFreeStyle, F { false, false, true } },
        { layoutvalue::kFocus, F { false, false, true } },
        { 6, std::nullopt },
        { -1, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(TemplateWindow::fieldsEnabledForLayout(c.layout), c.enabled);
        // Another value leaves the fields as they were: all on here.
        for (QLineEdit* field : { sheet.tfRow(), sheet.tfCol(), sheet.tfTotal() })
            field->setEnabled(true);
        pagedefaults::setLayout(c.layout);
        sheet.upTemplateInfo();
        F expected = c.enabled.value_or(F { true, true, true });
        EXPECT_EQ(sheet.tfRow()->isEnabled(), expected.rows);
        EXPECT_EQ(sheet.tfCol()->isEnabled(), expected.columns);
        EXPECT_EQ(sheet.tfTotal()->isEnabled(), expected.total);
        // Width and height always.
        EXPECT_TRUE(sheet.tfWidth()->isEnabled());
        EXPECT_TRUE(sheet.tfHeight()->isEnabled());
    }
}

TEST_F(SheetTest, ThePageSizePopupSetsTheSizeFromTheSharedPresets)
{
    sheet.choosePageSize(23);
    // The editor's page settings have the same last size.
    EXPECT_EQ(sheet.tfWidth()->text(), "3507");
    EXPECT_EQ(sheet.tfHeight()->text(), "2841");
    EXPECT_EQ(UserDefaults::standard().integerForKey("PageSizeIndex"), 23);
    sheet.choosePageSize(12);
    EXPECT_EQ(sheet.nWidth(), 720);
    EXPECT_EQ(sheet.nHeight(), 480);
    // Past the table: the size stays, the index is kept all the same.
    sheet.choosePageSize(40);
    EXPECT_EQ(sheet.tfWidth()->text(), "720");
    EXPECT_EQ(UserDefaults::standard().integerForKey("PageSizeIndex"), 40);
}

TEST_F(SheetTest, APageTheRendererCannotMakeIsRefusedWithTheReason)
{
    struct Case {
        const char* name;
        PageModel model;
        int layout;
        bool accepted;
    };
    const Case cases[] = {
        { "the defaults", { 1600, 1200, 4, 5, 20 }, layoutvalue::kFreeStyle, true },
        { "no width", { 0, 1200, 4, 5, 20 }, layoutvalue::kFreeStyle, false },
        { "a negative height", { 1600, -5, 4, 5, 20 }, layoutvalue::kFreeStyle, false },
        { "one pixel square", { 1, 1, 4, 5, 1 }, layoutvalue::kClassic, true },
        { "a side past the largest", { 30001, 100, 4, 5, 20 }, layoutvalue::kFreeStyle, false },
        // 20000 x 10000 is 200 megapixels exactly; one row more is past it.
        { "the most pixels", { 20000, 10000, 4, 5, 20 }, layoutvalue::kFreeStyle, true },
        { "past the most pixels", { 20000, 10001, 4, 5, 20 }, layoutvalue::kFreeStyle, false },
        { "no items", { 1600, 1200, 4, 5, 0 }, layoutvalue::kCircular, false },
        { "too many items", { 1600, 1200, 4, 5, 1001 }, layoutvalue::kHeart, false },
        // Fields a layout does not use are not held against it.
        { "a grid ignores the item count", { 1600, 1200, 3, 3, 0 }, layoutvalue::kGrid, true },
        { "others ignore rows and columns", { 1600, 1200, 0, -2, 9 }, layoutvalue::kFocus, true },
        { "a grid of no rows", { 1600, 1200, 0, 5, 20 }, layoutvalue::kGrid, false },
        { "a grid too large", { 1600, 1200, 40, 40, 20 }, layoutvalue::kGrid, false },
        { "a heart with no columns", { 1600, 1200, 4, 0, 20 }, layoutvalue::kHeart, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!TemplateWindow::invalidPageModel(c.model, c.layout).has_value(), c.accepted);
    }

    // On the sheet: the reason shows, nothing is applied, the sheet stays.
    sheet.beginSheet(true);
    sheet.tfWidth()->setText("-800");
    sheet.choose();
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(sheet.isShown());
    EXPECT_FALSE(sheet.message()->isHidden());
    EXPECT_NE(sheet.message()->text().indexOf("width"), -1) << sheet.message()->text().toStdString();
    // Mended, it goes through and the reason goes away.
    sheet.tfWidth()->setText("800");
    sheet.choose();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].model.width, 800);
    EXPECT_TRUE(sheet.message()->isHidden());
}

TEST_F(SheetTest, ANewDocumentsSheetCannotBeCancelledLaterOnesCan)
{
    int closeAsked = 0;
    sheet.onCloseRequest = [&closeAsked] { ++closeAsked; };
    sheet.hidecancelbtn();
    sheet.beginSheet(true);
    // Escape and the window's close button: the document decides (it asks
    // whether to quit), the sheet stays meanwhile.
    sheet.window()->reject();
    EXPECT_TRUE(sheet.isShown());
    EXPECT_EQ(closeAsked, 1);
    sheet.window()->close();
    EXPECT_TRUE(sheet.isShown());
    EXPECT_EQ(closeAsked, 2);

    sheet.choose();
    EXPECT_FALSE(sheet.isShown());
    EXPECT_TRUE(sheet.isCancelShown()) << "later sheets can be cancelled";
    sheet.beginSheet(true);
    sheet.ibcancel()->click();
    EXPECT_FALSE(sheet.isShown());
    EXPECT_EQ(applied.size(), 1u) << "Cancel applies nothing";
    EXPECT_EQ(closeAsked, 2);
}

TEST(TemplateChooser, AMissingPictureIsSkippedAndTheOthersKeepTheirLayouts)
{
    TemporaryFolder folder;
    UserDefaults::standard().setStorageFolder(folder.path());
    TemplateWindow sheet(nullptr);
    std::vector<int> layouts;
    sheet.onApply = [&layouts](const PageModel&) { layouts.push_back(pagedefaults::layout()); };
    sheet.awakeFromNib();
    TemplateImageBrowserController chooser(sheet, nullptr, [](const std::string& name) { return name != "Focus"; });
    chooser.awakeFromNib();
    EXPECT_EQ(chooser.titles(), (std::vector<std::string> { "Classic", "Grid", "Free Style", "Circular", "Heart" }));
    EXPECT_EQ(chooser.selectedIndex(), 2) << "Free Style";
    chooser.selectIndex(3);
    EXPECT_EQ(pagedefaults::layout(), layoutvalue::kCircular);
    chooser.imageBrowserCellWasDoubleClickedAtIndex(4);
    EXPECT_EQ(layouts, std::vector<int> { layoutvalue::kHeart });
}

// The pictures are drawn once, on a thread the start begins; the chooser
// may ask before it is done, from any thread.
TEST(TemplateChooser, EachTitleHasItsOwnPictureWhoeverAsksFirst)
{
    const std::vector<std::string> titles { "Classic", "Grid", "Focus", "Free Style", "Circular", "Heart" };
    std::vector<std::vector<QImage>> seen(4);
    {
        std::vector<std::jthread> askers;
        for (auto& pictures : seen)
            askers.emplace_back([&titles, &pictures] {
                for (const auto& title : titles)
                    pictures.push_back(TemplatePictures::picture(title));
            });
    }
    TemplatePictures::prepare();
    for (size_t i = 0; i < titles.size(); ++i) {
        const QImage& picture = seen[0][i];
        ASSERT_FALSE(picture.isNull()) << titles[i];
        EXPECT_EQ(picture.size(), QSize(TemplatePictures::kWidth, TemplatePictures::kHeight)) << titles[i];
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(picture, seen[0][j]) << titles[i] << " is drawn as " << titles[j];
        for (const auto& other : seen)
            EXPECT_EQ(other[i], picture) << titles[i];
    }
    EXPECT_TRUE(TemplatePictures::picture("Mosaic").isNull());
}

// Pictures added from files, over a sheet awake with its six pictures.
class AddedPicturesTest : public SheetTest {
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        Dialogs::setShared(dialogs);
    }
    void TearDown() override { Dialogs::setShared(nullptr); }

    std::string picture(const std::string& name)
    {
        std::string path = files.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
        return path;
    }
    std::string text(const std::string& name, const std::string& content)
    {
        std::string path = files.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << content;
        return path;
    }
    // The titles after the six layout pictures, once the add thread has
    // handed them over.
    std::vector<std::string> addedTitles(size_t expected)
    {
        EXPECT_TRUE(MainThread::pumpUntil([&] { return chooser.titles().size() >= 6 + expected; }, std::chrono::seconds(20)));
        auto titles = chooser.titles();
        return { titles.begin() + std::min<ptrdiff_t>(6, ptrdiff_t(titles.size())), titles.end() };
    }
    QImage shownPicture(int index)
    {
        return chooser.imageBrowser()->item(index)->data(Qt::DecorationRole).value<QImage>();
    }

    TemporaryFolder files;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
};

TEST_F(AddedPicturesTest, OnlyReadableImageFilesAreAddedAFolderGivingItsOwnEntries)
{
    std::string single = picture("beach.png");
    picture("album/one.png");
    text("album/two.png", "not an image at all");
    text("album/readme.txt", "notes");
    picture("album/inner/deep.png");
    std::string notes = text("notes.txt", "notes");

    chooser.addImagesWithPaths({ single, notes, files.file("album"), files.file("missing.png") });
    // A file named as an image that cannot be decoded is still listed: its
    // cell keeps the place-holder look.
    EXPECT_EQ(addedTitles(3), (std::vector<std::string> { "beach", "one", "two" }));
    EXPECT_EQ(chooser.importedCount(), 0u);
    EXPECT_FALSE(shownPicture(6).isNull()) << "the file's own picture is shown";
    EXPECT_LE(std::max(shownPicture(6).width(), shownPicture(6).height()), TemplatePictures::kWidth);
    EXPECT_TRUE(shownPicture(8).isNull());

    // A picture from a file stands for no layout: choosing it keeps the
    // layout, and the page is still made from the sheet's fields.
    chooser.selectIndex(1);
    chooser.selectIndex(6);
    EXPECT_EQ(layout(), layoutvalue::kGrid);
    chooser.imageBrowserCellWasDoubleClickedAtIndex(6);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].layout, layoutvalue::kGrid);

    // The search reaches the added pictures too, and clearing it keeps them.
    chooser.searchField()->setText("ne");
    EXPECT_EQ(chooser.titles(), (std::vector<std::string> { "one" }));
    chooser.searchField()->clear();
    EXPECT_EQ(chooser.titles().size(), 9u);
}

TEST_F(AddedPicturesTest, ARecursiveAddWalksSubfoldersButNotALinkBackUp)
{
    picture("tree/top.png");
    picture("tree/deep/bottom.png");
    std::filesystem::create_directory_symlink(files.file("tree"), files.file("tree/deep/loop"));

    chooser.addImagesWithPath(files.file("tree"), true);
    EXPECT_EQ(chooser.importedCount(), 2u);
    chooser.upview();
    EXPECT_EQ(addedTitles(2), (std::vector<std::string> { "bottom", "top" }));
}

TEST_F(AddedPicturesTest, BrowsingAFolderShowsItsPicturesInPlaceOfEverything)
{
    picture("shots/b.png");
    picture("shots/a.PNG");
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(files.file("shots/c.bmp")), "BMP");
    picture("shots/sub/inside.png");

    chooser.addoutlineImagesWithPaths(files.file("shots"));
    ASSERT_TRUE(MainThread::pumpUntil([&] { return !chooser.titles().empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(chooser.titles(), (std::vector<std::string> { "a", "b" }));
}

TEST_F(AddedPicturesTest, PicturesPastTheCeilingAreLeftOutAndCounted)
{
    std::string first = picture("many/p0000.png");
    const size_t count = TemplateImageBrowserController::kMaxPictures;
    for (size_t i = 1; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/p%04zu.png", i);
        std::filesystem::copy_file(first, files.file(name));
    }
    chooser.addImagesWithPaths({ files.file("many") });
    EXPECT_EQ(addedTitles(count - 6).size(), count - 6);
    EXPECT_EQ(chooser.titles().back(), "p0493");
    ASSERT_EQ(dialogs->alertsShown().size(), 1u);
    EXPECT_EQ(dialogs->alertsShown()[0].messageText, "6 pictures were not added.");
    EXPECT_NE(dialogs->alertsShown()[0].informativeText.find(std::to_string(count)), std::string::npos);
}

TEST_F(AddedPicturesTest, TheAddButtonsPanelTakesFilesAndFoldersAndCancelAddsNothing)
{
    std::string chosen = picture("chosen.png");
    picture("folder/inside.png");
    dialogs->scriptOpenPanel({ Dialogs::Cancel, { chosen } });
    dialogs->scriptOpenPanel({ Dialogs::OK, { chosen, files.file("folder") } });

    chooser.addButton()->click();
    MainThread::pump();
    EXPECT_EQ(chooser.titles().size(), 6u);

    chooser.addButton()->click();
    EXPECT_EQ(addedTitles(2), (std::vector<std::string> { "chosen", "inside" }));
    ASSERT_EQ(dialogs->openPanelRequests().size(), 2u);
    EXPECT_TRUE(dialogs->openPanelRequests()[0].canChooseFiles);
    EXPECT_TRUE(dialogs->openPanelRequests()[0].canChooseDirectories);
    EXPECT_TRUE(dialogs->openPanelRequests()[0].allowsMultipleSelection);
}

}
}
