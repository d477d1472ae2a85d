// The photo sources of the main window over temporary folders: the strip's
// one list shared with the editor, the source outline and the background
// picture browser.

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "editor/BrowseViewController.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/Dialogs.h"
#include "window/BGViewController.h"
#include "window/ImageBrowserController.h"
#include "window/ImageBrowserList.h"
#include "window/MainWindowDocument.h"
#include "window/SourceViewController.h"
#include "window/ThumbnailListModel.h"
#include "support/Files.h"
#include "support/TemporaryFolder.h"

namespace montrelle {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Thumbnails and folder threads post to the main thread: this one.
class MainThreadEnvironment : public ::testing::Environment {
public:
    void SetUp() override { MainThread::markCurrentThreadAsMain(); }
};
const auto* const kMainThread = ::testing::AddGlobalTestEnvironment(new MainThreadEnvironment);

class Home : public test::TemporaryFolder {
public:
    Home()
        : TemporaryFolder("montrelle-window")
    {
    }
    void write(const std::string& name, const std::string& text = "x") const
    {
        fs::create_directories(fs::path(file(name)).parent_path());
        std::ofstream(file(name)) << text;
    }
    void photo(const std::string& name) const
    {
        fs::create_directories(fs::path(file(name)).parent_path());
        BitmapContext context(40, 30);
        context.fillRect({ 0, 0, 40, 30 });
        ASSERT_TRUE(ImageFile::writeJPEG(context.bitmap(), file(name), 0.8));
    }
    SourceViewController::Places places() const
    {
        return { path(), file("Pictures"), file("Documents"), file("data/montrelle/filefolder.xml") };
    }
};

bool pump(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
{
    return MainThread::pumpUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    },
        timeout);
}

std::vector<std::string> names(const std::vector<std::string>& paths)
{
    std::vector<std::string> found;
    for (const auto& p : paths)
        found.push_back(fs::path(p).filename().string());
    return found;
}

TEST(StripList, MovesFollowTheTableAndTheEditorSharesTheList)
{
    struct Case {
        std::vector<size_t> moved;
        size_t to;
        std::string expected;
    } cases[] = {
        { { 0 }, 3, "bcad" }, // a lands before d: d counts down once
        { { 3 }, 0, "dabc" },
        { { 0, 2 }, 4, "bdac" }, // a block keeps its order
        { { 1, 3 }, 2, "abdc" }, // 1 < 2 moves the target to 1
        { { 2 }, 2, "abcd" },
        { { 9 }, 0, "abcd" }, // past the end: nothing
        { { 2, 0, 2, 9 }, 4, "bdac" }, // unordered, repeated and past the end: a and c once, in list order
    };
    for (const auto& c : cases) {
        ImageBrowserList list;
        BrowseViewController editor;
        editor.setImagesarray(list.strimages());
        for (const char* name : { "a.jpg", "b.jpg", "c.jpg", "d.jpg" })
            list.addImagesWithPath(std::string("/p/") + name, false);
        list.moveItemsAtIndexes(c.moved, c.to);
        std::string order;
        for (const auto& p : editor.imagesarray())
            order += fs::path(p).stem().string();
        EXPECT_EQ(order, c.expected) << "moving to " << c.to;
    }
}

TEST(StripList, RemovalsAndDropsKeepToImages)
{
    Home home;
    home.write("f/b.JPG");
    home.write("f/a.png");
    home.write("f/notes.txt");
    home.write("f/clip.mov");
    home.write("f/inner.jpg/x.jpg");
    home.write("f/inner.jpg/y.txt");
    ImageBrowserList list;
    list.addoutlineImagesWithPaths(home.file("f"));
    EXPECT_EQ(names(*list.strimages()), (std::vector<std::string> { "a.png", "b.JPG" }));
    EXPECT_EQ(list.label(), "2 Images");

    // A drop of any files takes only the images; a folder named like one
    // gives its images.
    EXPECT_EQ(list.addDroppedPaths({ home.file("f/notes.txt"), home.file("f/clip.mov"), home.file("f/b.JPG"), home.file("f/inner.jpg") }), 2u);
    EXPECT_EQ(names(*list.strimages()), (std::vector<std::string> { "a.png", "b.JPG", "b.JPG", "x.jpg" }));

    list.removeItemsAtIndexes({ 3, 1, 7, 1 });
    EXPECT_EQ(names(*list.strimages()), (std::vector<std::string> { "a.png", "b.JPG" }));
}

TEST(Strip, ShowsAFolderWithThumbnailsAndABusyIndicator)
{
    Home home;
    for (int i = 0; i < 12; ++i)
        home.photo("f/p" + std::to_string(i) + ".jpg");
    home.write("f/readme.txt");
    ImageBrowserController strip;
    strip.addoutlineImagesWithPaths(home.file("f"));
    EXPECT_EQ(strip.labelText(), "12 Images");
    EXPECT_TRUE(strip.isBusyIndicatorShown());
    ASSERT_TRUE(pump([&] { return strip.pendingThumbnails() == 0; }));
    EXPECT_EQ(strip.thumbnailCount(), 12u);
    EXPECT_FALSE(strip.isBusyIndicatorShown());
    QVariant thumbnail = strip.browserView()->model()->data(strip.browserView()->model()->index(0, 0), Qt::DecorationRole);
    ASSERT_TRUE(thumbnail.canConvert<QIcon>());
    EXPECT_EQ(thumbnail.value<QIcon>().availableSizes(), QList<QSize> { QSize(ThumbnailListModel::kThumbnailSize, ThumbnailListModel::kThumbnailSize) });
}

// Portrait and landscape thumbnails take one square, each picture in its
// middle, so that none reaches over the name below it; a file that does
// not read shows a tile that says so, not a blank one.
TEST(Strip, ThumbnailsShareOneSquareAndAnUnreadableFileSaysSo)
{
    Home home;
    auto picture = [&](const std::string& name, int width, int height) {
        BitmapContext context(width, height);
        context.setFillColor(Color::rgb(1, 0, 0));
        context.fillRect({ 0, 0, double(width), double(height) });
        ASSERT_TRUE(ImageFile::writePNG(context.bitmap(), home.file(name)));
    };
    fs::create_directories(home.file("f"));
    picture("f/a-portrait.png", 300, 600);
    picture("f/b-landscape.png", 600, 300);
    home.write("f/c-damaged.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "not the rest of a picture");
    ImageBrowserController strip;
    strip.addoutlineImagesWithPaths(home.file("f"));
    ASSERT_TRUE(pump([&] { return strip.pendingThumbnails() == 0; }));
    QAbstractItemModel* model = strip.browserView()->model();
    ASSERT_EQ(model->rowCount(), 3);
    const int side = ThumbnailListModel::kThumbnailSize;
    struct Case {
        int row;
        QRect red; // where the picture lies in the square
    };
    const Case cases[] = { { 0, QRect(side / 4, 0, side / 2, side) }, { 1, QRect(0, side / 4, side, side / 2) } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        QIcon icon = model->data(model->index(c.row, 0), Qt::DecorationRole).value<QIcon>();
        ASSERT_EQ(icon.availableSizes(), QList<QSize> { QSize(side, side) });
        QImage drawn = icon.pixmap(side, side).toImage();
        for (QPoint inside : { c.red.topLeft() + QPoint(2, 2), c.red.center(), c.red.bottomRight() - QPoint(2, 2) })
            EXPECT_EQ(QColor(drawn.pixel(inside)).red(), 255) << inside.x() << "," << inside.y();
        for (QPoint outside : { QPoint(1, 1), QPoint(side - 2, side - 2) })
            EXPECT_EQ(qAlpha(drawn.pixel(outside)), 0) << outside.x() << "," << outside.y();
    }
    QIcon damaged = model->data(model->index(2, 0), Qt::DecorationRole).value<QIcon>();
    ASSERT_EQ(damaged.availableSizes(), QList<QSize> { QSize(side, side) });
    QImage tile = damaged.pixmap(side, side).toImage();
    EXPECT_GT(qAlpha(tile.pixel(side / 2, side / 4)), 0) << "the unreadable file's tile is blank";
    EXPECT_EQ(model->data(model->index(2, 0), Qt::DisplayRole).toString(), QStringLiteral("c-damaged"));
    EXPECT_NE(model->data(model->index(2, 0), Qt::ToolTipRole).toString().toStdString().find('\n'), std::string::npos)
        << "the tool tip says why";
}

std::vector<std::string> rows(QAbstractItemModel* model, const QModelIndex& parent = {})
{
    std::vector<std::string> titles;
    for (int r = 0; r < model->rowCount(parent); ++r)
        titles.push_back(model->index(r, 0, parent).data().toString().toStdString());
    return titles;
}

std::string albumData(const std::string& albums)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>List of Albums</key><array>" + albums
        + "</array><key>Master Image List</key><dict>"
          "<key>1</key><dict><key>ImagePath</key><string>/lib/one.jpg</string></dict>"
          "<key>2</key><dict><key>ImagePath</key><string>/lib/notes.txt</string></dict>"
          "</dict></dict></plist>";
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A picture of one colour, written in the format its name says.
void colourPicture(const std::string& path, QColor colour, int width = 40, int height = 30)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path))) << path;
}

// The colour in the middle of a row's icon; transparent while it waits.
QColor iconMiddle(QAbstractItemModel* model, int row)
{
    QIcon icon = model->data(model->index(row, 0), Qt::DecorationRole).value<QIcon>();
    const int side = ThumbnailListModel::kThumbnailSize;
    return QColor::fromRgba(icon.pixmap(side, side).toImage().pixel(side / 2, side / 2));
}

bool isUnreadableRow(QAbstractItemModel* model, int row)
{
    return model->data(model->index(row, 0), Qt::ToolTipRole).toString().contains(QLatin1Char('\n'));
}

// Whatever a page shows, the strip lists; a file named as a picture that
// does not read is listed too, as unreadable, never left out.
TEST(Strip, ListsEveryFormatAPageShowsAndMarksWhatItCannotRead)
{
    Home home;
    fs::create_directories(home.file("f"));
    colourPicture(home.file("f/a.webp"), Qt::red);
    colourPicture(home.file("f/b.PNG"), Qt::blue);
    home.write("f/c.webp", "RIFF....WEBPVP8 cut short");
    home.write("f/d.txt", "words");
    home.write("f/e.mov", "....ftypqt");
    ImageBrowserController strip;
    strip.addoutlineImagesWithPaths(home.file("f"));
    EXPECT_EQ(names(*strip.strimages()), (std::vector<std::string> { "a.webp", "b.PNG", "c.webp" }));
    EXPECT_EQ(strip.labelText(), "3 Images");
    ASSERT_TRUE(pump([&] { return strip.pendingThumbnails() == 0; }));
    QAbstractItemModel* model = strip.browserView()->model();
    EXPECT_EQ(iconMiddle(model, 0).red(), 255);
    EXPECT_EQ(iconMiddle(model, 1).blue(), 255);
    EXPECT_FALSE(isUnreadableRow(model, 0));
    EXPECT_TRUE(isUnreadableRow(model, 2));
}

// A folder of thousands keeps thumbnails for the first rows and those
// drawn, never more than the cache holds, and an arriving thumbnail
// updates every row of its path, wherever it is.
TEST(Strip, ABigFolderKeepsABoundedCacheAndUpdatesEveryRowOfAPath)
{
    constexpr int kFiles = 1200;
    Home home;
    fs::create_directories(home.file("f"));
    colourPicture(home.file("f/p0000.png"), Qt::red, 4, 4);
    for (int i = 1; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f/p%04d.png", i);
        fs::copy_file(home.file("f/p0000.png"), home.file(name));
    }
    ImageBrowserController strip;
    strip.addoutlineImagesWithPaths(home.file("f"));
    ASSERT_EQ(strip.list().count(), size_t(kFiles));
    // The same photo again at the end.
    strip.list().addDroppedPaths({ strip.list().at(1100) });
    strip.updateDatasource();
    // Five hundred thumbnails: a quarter of a second alone, over ten under
    // the address sanitizer on a machine running a test on every core.
    ASSERT_TRUE(pump([&] { return strip.pendingThumbnails() == 0; }, 60s));
    EXPECT_EQ(strip.thumbnailCount(), ThumbnailListModel::kCachedThumbnails);

    QAbstractItemModel* model = strip.browserView()->model();
    std::vector<int> changed;
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        for (int row = from.row(); row <= to.row(); ++row)
            changed.push_back(row);
    });
    // Both rows of one path drawn before its thumbnail comes: both are told.
    EXPECT_EQ(iconMiddle(model, 1100).alpha(), 0) << "not made yet: past the first rows";
    EXPECT_EQ(iconMiddle(model, kFiles).alpha(), 0);
    ASSERT_TRUE(pump([&] { return strip.pendingThumbnails() == 0; }));
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<int> { 1100, kFiles }));
    EXPECT_EQ(iconMiddle(model, kFiles).red(), 255);

    // A photo drawn, then moved to the front before its thumbnail comes:
    // the row it stands in now is told, not the one it asked from, which
    // holds another photo since (the other rows told are first rows whose
    // thumbnails the cache gave up and the list asks for again).
    changed.clear();
    EXPECT_EQ(iconMiddle(model, 1150).alpha(), 0);
    strip.list().moveItemsAtIndexes({ 1150 }, 0);
    strip.updateDatasource();
    ASSERT_TRUE(pump([&] { return strip.pendingThumbnails() == 0; }));
    EXPECT_NE(std::find(changed.begin(), changed.end(), 0), changed.end());
    EXPECT_TRUE(std::all_of(changed.begin(), changed.end(), [](int row) { return size_t(row) < ThumbnailListModel::kCachedThumbnails; }))
        << "a row was told of a photo it no longer shows";
    EXPECT_EQ(iconMiddle(model, 0).red(), 255);

    // Drawing every row keeps the cache at its ceiling.
    for (int row = 0; row <= kFiles; row += 7) {
        model->data(model->index(row, 0), Qt::DecorationRole);
        if (row % 280 == 0) {
            ASSERT_TRUE(pump([&] { return strip.pendingThumbnails() == 0; }));
        }
        ASSERT_LE(strip.pendingThumbnails(), ThumbnailListModel::kCachedThumbnails);
    }
    ASSERT_TRUE(pump([&] { return strip.pendingThumbnails() == 0; }));
    EXPECT_LE(strip.thumbnailCount(), ThumbnailListModel::kCachedThumbnails);
    EXPECT_EQ(iconMiddle(model, 1197).red(), 255) << "the row drawn last must be kept";
}

// A photo still being written when its thumbnail was made gets it again
// once the file changes; a failed one also when the folder is shown again.
TEST(Strip, AThumbnailOfAFileStillBeingWrittenIsMadeAgain)
{
    Home home;
    fs::create_directories(home.file("f"));
    colourPicture(home.file("whole.png"), Qt::green);
    std::string whole = readText(home.file("whole.png"));
    std::string photo = home.file("f/late.png");
    home.write("f/late.png", whole.substr(0, whole.size() / 3));
    ImageBrowserController strip;
    auto* model = strip.browserView()->model();
    strip.addoutlineImagesWithPaths(home.file("f"));
    ASSERT_TRUE(pump([&] { return strip.pendingThumbnails() == 0; }));
    ASSERT_TRUE(isUnreadableRow(model, 0)) << "a third of a PNG read";

    // The rest of the file comes: seen by the model's own timer.
    home.write("f/late.png", whole);
    ASSERT_TRUE(pump([&] { return iconMiddle(model, 0).green() == 255; })) << "the whole file was not read again";
    EXPECT_FALSE(isUnreadableRow(model, 0));

    // A file that read while it was new is looked at until it settles: a
    // new picture in its place is shown.
    colourPicture(photo, Qt::blue);
    ASSERT_TRUE(pump([&] { return iconMiddle(model, 0).blue() == 255; }));

    // A failed file whose size and time come back the same is tried again
    // when the folder is chosen again.
    struct stat before {};
    ASSERT_EQ(::stat(photo.c_str(), &before), 0);
    std::string blue = readText(photo);
    std::string broken = blue;
    broken.replace(1, 3, "XXX");
    home.write("f/late.png", broken);
    strip.list().clear();
    strip.addoutlineImagesWithPaths(home.file("f"));
    ASSERT_TRUE(pump([&] { return strip.pendingThumbnails() == 0 && isUnreadableRow(model, 0); }));
    home.write("f/late.png", blue);
    timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
    strip.list().clear();
    strip.addoutlineImagesWithPaths(home.file("f"));
    ASSERT_TRUE(pump([&] { return strip.pendingThumbnails() == 0 && !isUnreadableRow(model, 0); }));
    EXPECT_EQ(iconMiddle(model, 0).blue(), 255);
}

TEST(SourceOutline, BuildsTheTopLevelAndChoosesPictures)
{
    Home home;
    home.photo("Pictures/a.jpg");
    home.photo("Pictures/b.jpg");
    home.write("Documents/2019/x.jpg");
    home.write("Documents/Trip.photos/y.jpg");
    home.write("Documents/Photo Booth Library/z.jpg");
    home.write("Documents/iPhoto Library/w.jpg");
    BrowseViewController editor;
    ImageBrowserController strip;
    SourceViewController outline(&editor, &strip, home.places());
    outline.populateOutlineContents();
    QAbstractItemModel* model = outline.outlineView()->model();
    EXPECT_EQ(rows(model), (std::vector<std::string> { "iPhoto Library", "FOLDER", "Pictures", "Documents" }));
    ASSERT_TRUE(pump([&] { return !outline.isLookingForLibrary(); }));
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 0);
    EXPECT_TRUE(outline.outlineView()->isRowHidden(0, QModelIndex())) << "no library, yet its heading is listed";

    // Pictures, holding only photos, is a leaf; it is chosen at start and
    // its list is the editor's.
    EXPECT_TRUE(outline.nodeAt(model->index(2, 0))->isLeaf());
    EXPECT_EQ(names(editor.imagesarray()), (std::vector<std::string> { "a.jpg", "b.jpg" }));
    EXPECT_EQ(editor.strFolder(), home.file("Pictures"));
    EXPECT_EQ(&editor.imagesarray(), strip.strimages().get());

    // Opening Documents chooses it and lists its plain subfolders once.
    QModelIndex documents = model->index(3, 0);
    EXPECT_FALSE(outline.nodeAt(documents)->isLeaf());
    outline.outlineView()->expand(documents);
    EXPECT_EQ(rows(model, documents), (std::vector<std::string> { "2019" }));
    EXPECT_EQ(editor.strFolder(), home.file("Documents"));
    outline.expandNode(documents);
    EXPECT_EQ(rows(model, documents), (std::vector<std::string> { "2019" }));

    // The empty "FOLDER" heading hands over an empty list.
    outline.select(model->index(1, 0));
    EXPECT_TRUE(editor.imagesarray().empty());
    EXPECT_EQ(strip.labelText(), "0 Images");
}

TEST(SourceOutline, AlbumsAreFoundOffTheMainThreadAndKnownByIndex)
{
    Home home;
    home.write("Pictures/Old/Lib/AlbumData.xml",
        albumData("<dict><key>AlbumName</key><string>Same</string><key>KeyList</key><array><string>1</string><string>2</string></array></dict>"
                  "<dict><key>KeyList</key><array><string>1</string></array></dict>"
                  "<dict><key>AlbumName</key><string>Same</string></dict>"));
    BrowseViewController editor;
    ImageBrowserController strip;
    SourceViewController outline(&editor, &strip, home.places());
    outline.populateOutlineContents();
    ASSERT_TRUE(pump([&] { return !outline.isLookingForLibrary(); }));
    QAbstractItemModel* model = outline.outlineView()->model();
    QModelIndex library = model->index(0, 0);
    EXPECT_EQ(library.data().toString(), "Lib");
    EXPECT_FALSE(outline.outlineView()->isRowHidden(0, QModelIndex())) << "a library found is listed";
    EXPECT_EQ(rows(model, library), (std::vector<std::string> { "Same", "Same" }));
    EXPECT_EQ(outline.nodeAt(model->index(0, 0, library))->urlString(), home.file("Pictures/Old/Lib/Same"));

    // Same names, different albums: each gives its own photos, images only.
    outline.select(model->index(0, 0, library));
    EXPECT_EQ(editor.imagesarray(), std::vector<std::string> { "/lib/one.jpg" });
    outline.select(model->index(1, 0, library));
    EXPECT_TRUE(editor.imagesarray().empty());

    // The library's own folder is never listed as a folder of photos.
    QModelIndex pictures = model->index(2, 0);
    outline.expandNode(pictures);
    ASSERT_EQ(rows(model, pictures), std::vector<std::string> { "Old" });
    outline.expandNode(model->index(0, 0, pictures));
    EXPECT_EQ(model->rowCount(model->index(0, 0, pictures)), 0);
}

// A file under ~/Pictures that the library search takes for an album file
// but cannot read is left out with a word on the status line; the outline
// is built all the same.
TEST(SourceOutline, AnAlbumFileThatCannotBeReadIsLeftOutSayingSo)
{
    Home home;
    home.write("Pictures/1/2/3/4/5/AlbumData.xml", "<plist version=\"1.0\">" + test::nestingBehindAComment());
    BrowseViewController editor;
    ImageBrowserController strip;
    SourceViewController outline(&editor, &strip, home.places());
    std::vector<std::string> notices;
    outline.onNotice = [&](const std::string& notice) { notices.push_back(notice); };
    outline.populateOutlineContents();
    ASSERT_TRUE(pump([&] { return !outline.isLookingForLibrary() && !notices.empty(); }));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("AlbumData.xml cannot be read"), std::string::npos) << notices[0];
    QAbstractItemModel* model = outline.outlineView()->model();
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 0);
    EXPECT_EQ(rows(model, QModelIndex())[2], "Pictures");
}

// Adds the folders as the add button does and waits until they are listed.
bool addFolders(SourceViewController& outline, const std::vector<std::string>& paths)
{
    bool added = false;
    outline.onFoldersAdded = [&] { added = true; };
    outline.addFileFolderwithPath(paths);
    bool listed = pump([&] { return added; });
    outline.onFoldersAdded = nullptr;
    return listed;
}

TEST(SourceOutline, AddedFoldersAreKeptAndListedAtTheNextStart)
{
    Home home;
    home.write("A/a.jpg");
    home.write("B/sub/b.jpg");
    home.write("PLACES/c.jpg");
    home.write("file.jpg");
    BrowseViewController editor;
    ImageBrowserController strip;
    {
        SourceViewController outline(&editor, &strip, home.places());
        outline.populateOutlineContents();
        ASSERT_TRUE(addFolders(outline, { home.file("A"), home.file("B"), home.file("PLACES"), home.file("file.jpg") }));
        EXPECT_EQ(rows(outline.outlineView()->model()),
            (std::vector<std::string> { "iPhoto Library", "FOLDER", "PLACES", "B", "A" }));
        // A folder named like a heading is still a folder one can choose.
        QModelIndex places = outline.outlineView()->model()->index(2, 0);
        EXPECT_TRUE(outline.canSelect(places));
        outline.select(places);
        EXPECT_EQ(names(editor.imagesarray()), std::vector<std::string> { "c.jpg" });
        EXPECT_EQ(outline.addedFolders().paths(),
            (std::vector<std::string> { home.file("file.jpg"), home.file("PLACES"), home.file("B"), home.file("A") }));

        // Removing B forgets it in the file too.
        outline.select(outline.outlineView()->model()->index(3, 0));
        outline.removeFileFolder();
    }
    SourceViewController again(&editor, &strip, home.places());
    again.populateOutlineContents();
    EXPECT_EQ(rows(again.outlineView()->model()), (std::vector<std::string> { "iPhoto Library", "FOLDER", "PLACES", "A" }));
    EXPECT_EQ(readText(home.file("data/montrelle/filefolder.xml")).find("/B<"), std::string::npos);
}

// A photo saved into the folder the strip shows joins it at the end, and
// what the user took out of the strip stays out; a folder no longer shown
// changes nothing.
TEST(SourceOutline, APhotoSavedIntoTheShownFolderJoinsTheStrip)
{
    Home home;
    home.photo("Pictures/a.jpg");
    home.photo("Pictures/b.jpg");
    home.photo("Documents/d.jpg");
    BrowseViewController editor;
    ImageBrowserController strip;
    SourceViewController outline(&editor, &strip, home.places());
    outline.populateOutlineContents();
    ASSERT_EQ(names(editor.imagesarray()), (std::vector<std::string> { "a.jpg", "b.jpg" }));
    strip.list().removeItemsAtIndexes({ 0 });
    home.photo("Pictures/c.jpg");
    home.write("Pictures/notes.txt");
    ASSERT_TRUE(pump([&] { return editor.imagesarray().size() == 2; })) << "the new photo did not appear";
    EXPECT_EQ(names(editor.imagesarray()), (std::vector<std::string> { "b.jpg", "c.jpg" }));
    EXPECT_EQ(strip.browserView()->model()->rowCount(), 2);

    outline.select(outline.outlineView()->model()->index(3, 0));
    ASSERT_EQ(names(editor.imagesarray()), std::vector<std::string> { "d.jpg" });
    home.photo("Pictures/e.jpg");
    home.photo("Documents/f.jpg");
    ASSERT_TRUE(pump([&] { return editor.imagesarray().size() == 2; }));
    EXPECT_EQ(names(editor.imagesarray()), (std::vector<std::string> { "d.jpg", "f.jpg" }));
}

// A folder of thousands is listed off the main thread: its photos join the
// strip and the editor's list once listed, in name order, and a photo saved
// into it later joins them as in a small folder.
TEST(SourceOutline, AFolderOfThousandsIsListedInTheBackgroundAndStillWatched)
{
    const size_t files = SourceViewController::kEntriesListedAtOnce + 100;
    Home home;
    home.photo("Pictures/p00000.jpg");
    for (size_t i = 1; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Pictures/p%05zu.jpg", i);
        fs::copy_file(home.file("Pictures/p00000.jpg"), home.file(name));
        // Documents: as many files and one subfolder, wherever the listing
        // puts it.
        std::snprintf(name, sizeof name, "Documents/d%05zu.txt", i);
        home.write(name);
    }
    home.write("Documents/Paris/a.jpg");
    home.write("Pictures/notes.txt");
    BrowseViewController editor;
    ImageBrowserController strip;
    SourceViewController outline(&editor, &strip, home.places());
    outline.populateOutlineContents();
    ASSERT_TRUE(pump([&] { return editor.imagesarray().size() == files; })) << editor.imagesarray().size();
    EXPECT_EQ(strip.labelText(), std::to_string(files) + " Images");
    EXPECT_EQ(strip.browserView()->model()->rowCount(), int(files));
    EXPECT_TRUE(std::is_sorted(editor.imagesarray().begin(), editor.imagesarray().end()));
    home.photo("Pictures/zz-new.jpg");
    ASSERT_TRUE(pump([&] { return editor.imagesarray().size() == files + 1; }));
    EXPECT_EQ(names(editor.imagesarray()).back(), "zz-new.jpg");

    // Whether they hold a subfolder is known once every entry is looked
    // through: Pictures holds none and stays a leaf; Documents opens.
    ASSERT_TRUE(pump([&] { return !outline.isLookingForSubfolders(); }));
    QAbstractItemModel* model = outline.outlineView()->model();
    QModelIndex pictures = model->index(2, 0);
    QModelIndex documents = model->index(3, 0);
    EXPECT_TRUE(outline.nodeAt(pictures)->isLeaf());
    EXPECT_EQ(model->rowCount(pictures), 0);
    EXPECT_FALSE(outline.nodeAt(documents)->isLeaf());
    outline.outlineView()->expand(documents);
    EXPECT_EQ(rows(model, documents), (std::vector<std::string> { "Paris" }));
}

// Two added folders of one name are told apart by their parents, and one
// left alone after the other goes keeps its plain name.
TEST(SourceOutline, AddedFoldersOfOneNameShowTheirParents)
{
    Home home;
    home.write("ann/Pictures/a.jpg");
    home.write("usb/Pictures/b.jpg");
    BrowseViewController editor;
    ImageBrowserController strip;
    SourceViewController outline(&editor, &strip, home.places());
    outline.populateOutlineContents();
    ASSERT_TRUE(addFolders(outline, { home.file("ann/Pictures"), home.file("usb/Pictures") }));
    QAbstractItemModel* model = outline.outlineView()->model();
    EXPECT_EQ(rows(model), (std::vector<std::string> { "iPhoto Library", "FOLDER", "Pictures (usb)", "Pictures (ann)" }));
    outline.select(model->index(2, 0));
    outline.removeFileFolder();
    EXPECT_EQ(rows(model), (std::vector<std::string> { "iPhoto Library", "FOLDER", "Pictures" }));
}

// The add button's panel chooses folders only, several at once; A, B and C
// chosen together are recorded C, B, A and listed so at the next start. A
// cancelled panel changes nothing.
TEST(SourceOutline, TheAddPanelTakesSeveralFoldersAtOnce)
{
    Home home;
    for (const char* folder : { "A", "B", "C" })
        home.write(std::string(folder) + "/p.jpg");
    auto dialogs = std::make_shared<ScriptedDialogs>();
    Dialogs::setShared(dialogs);
    BrowseViewController editor;
    ImageBrowserController strip;
    {
        SourceViewController outline(&editor, &strip, home.places());
        outline.populateOutlineContents();
        int adds = 0;
        outline.onFoldersAdded = [&] { ++adds; };

        outline.addFileFolder();
        ASSERT_EQ(dialogs->openPanelRequests().size(), 1u);
        const OpenPanelOptions& asked = dialogs->openPanelRequests().front();
        EXPECT_FALSE(asked.canChooseFiles);
        EXPECT_TRUE(asked.canChooseDirectories);
        EXPECT_TRUE(asked.allowsMultipleSelection);
        EXPECT_TRUE(outline.addedFolders().paths().empty());

        dialogs->scriptOpenPanel({ Dialogs::OK, { home.file("A"), home.file("B"), home.file("C") } });
        outline.addFileFolder();
        ASSERT_TRUE(pump([&] { return adds == 1; }));
        EXPECT_EQ(outline.addedFolders().paths(), (std::vector<std::string> { home.file("C"), home.file("B"), home.file("A") }));
        EXPECT_EQ(rows(outline.outlineView()->model()), (std::vector<std::string> { "iPhoto Library", "FOLDER", "C", "B", "A" }));
    }
    SourceViewController again(&editor, &strip, home.places());
    again.populateOutlineContents();
    EXPECT_EQ(rows(again.outlineView()->model()), (std::vector<std::string> { "iPhoto Library", "FOLDER", "C", "B", "A" }));
    Dialogs::setShared(nullptr);
}

// A folder added while a nested row is chosen goes at the end of that row's
// parent group, which becomes the choice; with a top-level row chosen it
// goes at the end of the top level. The file lists every added folder at
// the top level, as the next start shows.
TEST(SourceOutline, AnAddedFolderGoesAtTheEndOfTheChosenRowsParentGroup)
{
    Home home;
    home.write("Pictures/Trips/t.jpg");
    home.write("Pictures/Work/w.jpg");
    home.write("New/n.jpg");
    home.write("Other/o.jpg");
    BrowseViewController editor;
    ImageBrowserController strip;
    {
        SourceViewController outline(&editor, &strip, home.places());
        outline.populateOutlineContents();
        QAbstractItemModel* model = outline.outlineView()->model();
        int adds = 0;
        outline.onFoldersAdded = [&] { ++adds; };
        QModelIndex pictures = model->index(2, 0);
        outline.expandNode(pictures);
        ASSERT_EQ(rows(model, pictures), (std::vector<std::string> { "Trips", "Work" }));

        outline.select(model->index(0, 0, pictures));
        outline.addFileFolderwithPath({ home.file("New") });
        ASSERT_TRUE(pump([&] { return adds == 1; }));
        EXPECT_EQ(rows(model, pictures), (std::vector<std::string> { "Trips", "Work", "New" }));
        EXPECT_EQ(outline.nodeAt(model->index(2, 0, pictures))->urlString(), home.file("New"));
        EXPECT_EQ(outline.outlineView()->selectionModel()->selectedRows(), QModelIndexList { pictures });
        EXPECT_EQ(rows(model), (std::vector<std::string> { "iPhoto Library", "FOLDER", "Pictures" }));

        // Pictures is top-level: the choice goes, the folder ends the list.
        outline.addFileFolderwithPath({ home.file("Other") });
        ASSERT_TRUE(pump([&] { return adds == 2; }));
        EXPECT_EQ(rows(model), (std::vector<std::string> { "iPhoto Library", "FOLDER", "Pictures", "Other" }));
        EXPECT_TRUE(outline.outlineView()->selectionModel()->selectedRows().empty());
    }
    SourceViewController again(&editor, &strip, home.places());
    again.populateOutlineContents();
    EXPECT_EQ(rows(again.outlineView()->model()), (std::vector<std::string> { "iPhoto Library", "FOLDER", "Pictures", "New", "Other" }));
}

TEST(SourceOutline, DropsAreTakenBetweenRowsAndOnEmptySpace)
{
    EXPECT_TRUE(SourceViewController::validateDrop(false, false, 0));
    EXPECT_TRUE(SourceViewController::validateDrop(true, false, 2));
    EXPECT_FALSE(SourceViewController::validateDrop(true, false, -1));
    EXPECT_FALSE(SourceViewController::validateDrop(true, true, 2));
}

TEST(SourceOutline, RowsDragOutWithTheOutlinesOwnTypeAndRemoveFollowsTheChoice)
{
    Home home;
    home.write("Pictures/a.jpg");
    home.write("Documents/d.jpg");
    BrowseViewController editor;
    ImageBrowserController strip;
    SourceViewController outline(&editor, &strip, home.places());
    outline.populateOutlineContents();
    QAbstractItemModel* model = outline.outlineView()->model();
    // Pictures is chosen at start: one row, so it can be removed.
    EXPECT_TRUE(outline.canRemoveFileFolder());

    std::unique_ptr<QMimeData> dragged(outline.writeItems({ model->index(2, 0), model->index(3, 0) }));
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->formats(), QStringList { SourceViewController::kNodesPBoardType });
    EXPECT_EQ(dragged->data(SourceViewController::kNodesPBoardType).toStdString(),
        home.file("Pictures") + "\n" + home.file("Documents") + "\n");
    ASSERT_EQ(outline.dragNodesArray().size(), 2u);
    EXPECT_EQ(outline.dragNodesArray()[1]->nodeTitle(), "Documents");
    // The outline takes files only: its own rows dropped back move nothing.
    EXPECT_FALSE(dragged->hasUrls());
    EXPECT_EQ(outline.writeItems({}), nullptr);

    outline.outlineView()->selectionModel()->clear();
    EXPECT_FALSE(outline.canRemoveFileFolder());
}

// Remembers what the background browser tells the document.
class ChoiceDocument : public MainWindowDocument {
public:
    bool windowShouldClose() override { return true; }
    void selectBgPicture(const std::string& maskpath, const std::string& isDoubleClick) override
    {
        choices.emplace_back(maskpath, isDoubleClick);
    }
    std::vector<std::pair<std::string, std::string>> choices;
};

void pngFile(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    BitmapContext context(8, 6);
    context.fillRect({ 0, 0, 8, 6 });
    ASSERT_FALSE(ImageFile::writePNG(context.bitmap(), path).isError());
}

TEST(BackgroundPictures, PictureTypesAreTheReadersNotTheNames)
{
    Home home;
    pngFile(home.file("real.png"));
    fs::copy_file(home.file("real.png"), home.file("noextension"));
    home.write("notes", "plain words, no picture");
    home.write("fake.jpg", "not a JPEG, but named like one");
    home.write("paper.pdf", "%PDF-1.4");
    home.write("clip.mp4", "....ftypisom");
    struct Case {
        const char* name;
        bool picture;
    } cases[] = {
        { "real.png", true },
        { "noextension", true }, // read from its first bytes
        { "notes", false },
        { "fake.jpg", true }, // the extension decides, as it names the type
        { "paper.pdf", false },
        { "clip.mp4", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BGViewController::isImageFile(home.file(c.name)), c.picture) << c.name;
}

TEST(BackgroundPictures, ShowsTheApplicationsPicturesAndFoldersNamedLikePictures)
{
    BGViewController browser;
    // The application's own pictures are shown once the event loop turns.
    EXPECT_FALSE(browser.strimages().empty());
    ASSERT_TRUE(pump([&] { return browser.getImages().size() == browser.strimages().size(); }));
    for (const auto& path : browser.getImages())
        EXPECT_EQ(fs::path(path).parent_path().filename(), "mask.bundle");

    Home home;
    pngFile(home.file("set/a.png"));
    pngFile(home.file("set/b.JPG"));
    home.write("set/notes.txt");
    pngFile(home.file("set/inner.png/c.png"));
    home.write("set/inner.png/clip.mp4");
    pngFile(home.file("set/inner.png/package.png/d.png"));
    browser.addoutlineImagesWithPaths(home.file("set"));
    // Until the event loop turns the view shows nothing.
    EXPECT_TRUE(browser.getImages().empty());
    ASSERT_TRUE(pump([&] { return !browser.getImages().empty(); }));
    EXPECT_EQ(names(browser.getImages()), (std::vector<std::string> { "a.png", "b.JPG", "c.png" }));
    EXPECT_EQ(names(std::vector<std::string>(browser.strimages().end() - 3, browser.strimages().end())),
        (std::vector<std::string> { "a.png", "b.JPG", "inner.png" }));
    QAbstractItemModel* model = browser.imageBrowser()->model();
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(1, 0).data().toString(), "b\nJPG");
}

TEST(BackgroundPictures, ChoosingTellsTheDocumentAndAddedPicturesJoin)
{
    Home home;
    pngFile(home.file("mine/one.png"));
    pngFile(home.file("mine/two.png"));
    home.write("mine/notes.txt");
    BGViewController browser;
    ChoiceDocument document;
    browser.setdoc(&document);
    browser.addoutlineImagesWithPaths(home.file("mine"));
    ASSERT_TRUE(pump([&] { return browser.getImages().size() == 2; }));

    // A selection, then a double-click on the same picture.
    QListView* view = browser.imageBrowser();
    view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    browser.cellWasDoubleClickedAtIndex(1);
    using Choice = std::pair<std::string, std::string>;
    EXPECT_EQ(document.choices, (std::vector<Choice> { { home.file("mine/two.png"), "0" }, { home.file("mine/two.png"), "1" } }));
    browser.cellWasDoubleClickedAtIndex(7);
    EXPECT_EQ(document.choices.size(), 2u);

    // The add button's files are tested off the main thread and join the
    // view on it; a cancelled panel changes nothing.
    auto dialogs = std::make_shared<ScriptedDialogs>();
    dialogs->answerOpen({ home.file("mine/notes.txt"), home.file("mine/one.png") });
    dialogs->answerOpen({});
    Dialogs::setShared(dialogs);
    browser.addImageButtonClicked();
    ASSERT_TRUE(pump([&] { return browser.getImages().size() == 3; }));
    EXPECT_EQ(browser.getImages().back(), home.file("mine/one.png"));
    browser.addImageButtonClicked();
    Dialogs::setShared(std::make_shared<ScriptedDialogs>());
    EXPECT_EQ(browser.getImages().size(), 3u);

    browser.removeimage();
    EXPECT_TRUE(browser.getImages().empty());
    EXPECT_TRUE(view->isHidden());
}

}
}
