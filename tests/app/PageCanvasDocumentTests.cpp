#include "AppFixture.h"
#include "PageGestures.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QDialog>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>

#include "app/PageCanvasFactory.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/ProjectFile.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "models/Asset.h"
#include "output/PageExportRoads.h"
#include "output/PageRenderer.h"
#include "editing/SuperAssetCollectionView.h"
#include "editor/BackGroundController.h"
#include "editor/BrowseViewController.h"
#include "editor/TextSettingView.h"
#include "editor/TextViewForFont.h"
#include "layout/LayoutValue.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/Bitmap.h"
#include "platform/gui/DraggingInfo.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"
#include "platform/gui/ViewRenderer.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TemporaryFolder.h"
#include "support/MainThreadFileReads.h"
#include "window/BGViewController.h"
#include "window/MainWindowController.h"

namespace montrelle {
namespace {

Bitmap solid(int width, int height, uint32_t argb)
{
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = bitmap.mutableRow(y);
        for (int x = 0; x < width; ++x)
            row[x] = argb;
    }
    return bitmap;
}

Bitmap render(AssetCollectionView& canvas)
{
    Size size = canvas.bounds().size;
    BitmapContext context(static_cast<int>(size.width), static_cast<int>(size.height));
    ViewRenderer::drawView(canvas, context);
    return context.bitmap();
}

// Kept beside the test program so a person can look at a failure.
void keep(const Bitmap& bitmap, const std::string& name)
{
    QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/test-output");
    QDir().mkpath(folder);
    QImage(bitmap.bits(), bitmap.width(), bitmap.height(), bitmap.bytesPerRow(), QImage::Format_ARGB32_Premultiplied)
        .save(folder + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png"));
}

std::vector<Rect> itemFrames(const AssetCollectionView& page)
{
    std::vector<Rect> frames;
    for (const auto& node : page.nodes())
        frames.push_back(node->rootView()->frame());
    return frames;
}

class PageCanvasDocumentTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        controller = std::make_unique<DocumentController>(makePageCanvas);
        controller->onTerminate = [this] { ++terminations; };
    }
};

TEST_F(PageCanvasDocumentTest, NewCollageShowsTwentyEmptySlotsOnThePage)
{
    MyDocument& document = newCollage(*controller);
    BrowseViewController& bvc = *document.windowController()->getbvc();
    AssetCollectionView& acv = *bvc.getacv();
    ASSERT_EQ(acv.nodes().size(), 20u);
    EXPECT_EQ(acv.nodesShadow().size(), 20u);
    EXPECT_EQ(acv.nTotalView(), 20);
    EXPECT_FALSE(acv.isHidden());
    EXPECT_EQ(document.windowController()->container().getacv(), &acv);
    EXPECT_EQ(acv.sacv(), &document.windowController()->container());
    EXPECT_EQ(acv.bvc(), &bvc);
    Rect page = acv.bounds();
    for (auto& node : acv.nodes()) {
        SlideCarrierView& item = *node->rootView();
        EXPECT_FALSE(item.isText());
        EXPECT_TRUE(node->imageView()->image().isNull());
        EXPECT_FALSE(item.getbackgroundLayer()->isHidden()) << "an empty slot shows its placeholder";
        EXPECT_EQ(item.superview(), &acv);
        // Placed by the layout pass: its centre lies on the page.
        Rect f = item.frame();
        Point centre { f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2 };
        EXPECT_TRUE(page.contains(centre)) << stringFromRect(f);
    }
}

TEST_F(PageCanvasDocumentTest, AddTextFromTheMenuOpensTheInspectorInTheLeftPane)
{
    MyDocument& document = newCollage(*controller);
    MainWindowController& window = *document.windowController();
    AssetCollectionView& acv = *window.getbvc()->getacv();
    auto* pane = window.window()->findChild<QStackedWidget*>(QStringLiteral("leftPane"));
    ASSERT_NE(pane, nullptr);
    // The inspector sits in a scroller of its own, for the narrower pane.
    auto inspectorShown = [&] { return pane->currentWidget()->isAncestorOf(&window.textview()); };
    EXPECT_FALSE(inspectorShown()) << "the photo sources show first";
    Size room = window.container().frame().size;

    QAction* addText = nullptr;
    for (QAction* action : window.window()->findChildren<QAction*>())
        if (action->text() == QStringLiteral("Add &Text"))
            addText = action;
    ASSERT_NE(addText, nullptr);
    EXPECT_EQ(addText->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    addText->trigger();
    ASSERT_EQ(acv.nodes().size(), 21u);
    EXPECT_TRUE(acv.nodes().back()->rootView()->isText());
    EXPECT_TRUE(inspectorShown());
    EXPECT_EQ(window.textview().tvfont().string(), "Input Your Text");
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_EQ(window.container().frame().size, room) << "the pane swaps without moving the page";

    // The inspector's Photos button brings the photo sources back.
    for (QPushButton* button : window.textview().findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Photos"))
            button->click();
    EXPECT_FALSE(inspectorShown());
}

// At the window's first size, in the pane's widest and narrowest widths,
// every control of the text inspector lies wholly beside the scroll bar:
// none is cut by the pane's edge or hidden behind the bar.
TEST_F(PageCanvasDocumentTest, TheTextInspectorShowsEveryControlAtTheFirstWindowSize)
{
    MyDocument& document = newCollage(*controller);
    MainWindowController& window = *document.windowController();
    window.window()->show();
    window.window()->resize(int(MainWindowController::kInitialSize.width), int(MainWindowController::kInitialSize.height));
    for (QAction* action : window.window()->findChildren<QAction*>())
        if (action->text() == QStringLiteral("Add &Text"))
            action->trigger();
    auto* pane = window.window()->findChild<QStackedWidget*>(QStringLiteral("leftPane"));
    ASSERT_NE(pane, nullptr);
    auto* scroll = qobject_cast<QScrollArea*>(pane->currentWidget());
    ASSERT_NE(scroll, nullptr) << "the inspector is not shown";
    auto* splitter = window.window()->findChild<QSplitter*>(QStringLiteral("splitView"));
    ASSERT_NE(splitter, nullptr);
    for (int left : { MainWindowController::kSplitMaxCoordinate, MainWindowController::kSplitMinCoordinate }) {
        SCOPED_TRACE(left);
        splitter->setSizes({ left, splitter->width() - left });
        QCoreApplication::processEvents();
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        QWidget* viewport = scroll->viewport();
        int shown = 0;
        for (QWidget* control : window.textview().findChildren<QWidget*>()) {
            if (!control->isVisibleTo(&window.textview()) || control->parentWidget() != &window.textview())
                continue;
            QRect at(control->mapTo(viewport, QPoint(0, 0)), control->size());
            EXPECT_GE(at.left(), 0) << control->metaObject()->className();
            EXPECT_LE(at.right(), viewport->width() - 1)
                << control->metaObject()->className() << " " << control->objectName().toStdString()
                << (qobject_cast<QPushButton*>(control) ? qobject_cast<QPushButton*>(control)->text().toStdString() : "");
            ++shown;
        }
        EXPECT_GT(shown, 10);
    }
}

// Wherever the document's window lies, the Background Pictures window
// opens over it and wholly on the screen.
TEST_F(PageCanvasDocumentTest, TheBackgroundPicturesWindowOpensWhollyOnTheScreen)
{
    struct Case {
        const char* where;
        double x, y; // the document window's place, in fractions of the screen's free area
    };
    const Case cases[] = { { "middle", 0.2, 0.1 }, { "low right", 0.8, 0.85 }, { "high left", 0.0, 0.0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        MyDocument& document = newCollage(*controller);
        MainWindowController& window = *document.windowController();
        QRect available = window.window()->screen()->availableGeometry();
        window.window()->move(available.x() + int(available.width() * c.x), available.y() + int(available.height() * c.y));
        window.window()->show();
        window.showBackgroundPictures();
        ASSERT_NE(window.getbgvc(), nullptr);
        QWidget* pictures = window.getbgvc()->widget();
        ASSERT_TRUE(pictures->isVisible());
        EXPECT_TRUE(available.contains(pictures->frameGeometry()))
            << pictures->frameGeometry().x() << "," << pictures->frameGeometry().y() << " "
            << pictures->frameGeometry().width() << "x" << pictures->frameGeometry().height();
        EXPECT_GE(pictures->width(), 300);
        EXPECT_GE(pictures->height(), 250);
    }
}

// The Background panel's Fill row is the fill the page draws: a picture
// asked for over a gradient is drawn, and one that does not read leaves
// the plain colour.
TEST_F(PageCanvasDocumentTest, TheBackgroundPanelsFillIsWhatThePageDraws)
{
    MyDocument& document = newCollage(*controller);
    MainWindowController& window = *document.windowController();
    AssetCollectionView& acv = *window.getbvc()->getacv();
    BackGroundController* panel = nullptr;
    for (QDialog* dialog : window.window()->findChildren<QDialog*>())
        if (auto* found = dynamic_cast<BackGroundController*>(dialog))
            panel = found;
    ASSERT_NE(panel, nullptr);
    std::string picture = (folder / "picture.png").string();
    BitmapContext blue(40, 30);
    blue.setFillColor(Color::rgb(0, 0, 1));
    blue.fillRect({ 0, 0, 40, 30 });
    ASSERT_FALSE(ImageFile::writePNG(blue.bitmap(), picture).isError());
    struct Case {
        const char* what;
        bool gradient;
        bool picture;
        std::string path;
        const char* row;
    };
    const Case cases[] = {
        { "colour", false, false, picture, "Colour" },
        { "gradient", true, false, picture, "Gradient" },
        { "picture over a gradient", true, true, picture, "Picture" },
        { "unreadable picture over a gradient", true, true, (folder / "missing.png").string(), "Colour" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        acv.appearance().isTransparence = false;
        acv.appearance().isGradient = c.gradient;
        acv.appearance().isBackGroundImage = c.picture;
        acv.appearance().strBackgroundImage = c.path;
        // Read as an export reads it: whether it draws is then known.
        acv.undrawnBackgroundPicture();
        panel->load();
        QString checked;
        for (QRadioButton* button : panel->findChildren<QRadioButton*>())
            if (button->isChecked())
                checked = button->text();
        EXPECT_EQ(checked.toStdString(), c.row);
        const char* drawn = acv.drawnFill() == AssetCollectionView::kFillPicture ? "Picture"
            : acv.drawnFill() == AssetCollectionView::kFillGradient              ? "Gradient"
                                                                                 : "Colour";
        EXPECT_STREQ(drawn, c.row);
    }
}

TEST_F(PageCanvasDocumentTest, DropOnASlotMarksTheDocumentChangedWhenItPlacesAPicture)
{
    std::string picture = (folder / "dropped.png").string();
    ASSERT_FALSE(ImageFile::writePNG(solid(120, 80, 0xff3366cc), picture).isError());
    std::string notAPicture = (folder / "notes.png").string();
    writeFile(notAPicture, { 'n', 'o', 't', 'e' });

    struct Case {
        std::string file;
        bool placed;
    };
    const Case cases[] = { { picture, true }, { notAPicture, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MyDocument& document = newCollage(*controller);
        EXPECT_FALSE(document.isDocumentEdited()) << "a fresh collage has no changes";
        AssetCollectionView& acv = *document.windowController()->getbvc()->getacv();
        ASSERT_FALSE(acv.nodes().empty());
        SlideImageView& slot = *acv.nodes()[3]->imageView();

        // Both are regular files: the drop is taken before either is read.
        EXPECT_TRUE(slot.performDragOperation(DraggingInfo::files({ c.file }, {})));
        ASSERT_TRUE(picturesArrived(acv));
        EXPECT_EQ(slot.getImagepath(), c.placed ? c.file : std::string());
        EXPECT_EQ(document.isDocumentEdited(), c.placed);
    }
}

// Two windows of different layouts open at once: each page keeps its own
// layout through drops, insertions, layout passes and saves, whatever the
// other window chose or opened last.
TEST_F(PageCanvasDocumentTest, EachCollageKeepsItsOwnLayoutBesideAnotherWindow)
{
    std::string picture = (folder / "wide.png").string();
    ASSERT_FALSE(ImageFile::writePNG(solid(400, 100, 0xff3366cc), picture).isError());

    // A "Classic" collage saved, then opened again as a user would.
    MyDocument& first = newCollage(*controller);
    defaults().setInteger(3, "layout");
    first.windowController()->getbvc()->applyModelItem({ 1600, 1200, 2, 3, 5 });
    ASSERT_TRUE(first.saveToPath((folder / "saved.montrelle").string()));
    std::string classicPath = (folder / "classic.montrelle").string();
    std::filesystem::copy_file(folder / "saved.montrelle", classicPath);
    MyDocument* classic = controller->openDocumentWithContentsOfFile(classicPath);
    ASSERT_NE(classic, nullptr);
    EXPECT_TRUE(classic->isFromSaveProject());

    // File > New: a Free Style page, which resets the "layout" default.
    MyDocument& freeStyle = newCollage(*controller);
    EXPECT_FALSE(freeStyle.isFromSaveProject());
    EXPECT_TRUE(classic->isFromSaveProject()) << "the new document must not clear the opened one's flag";
    EXPECT_EQ(defaults().integerForKey("layout"), 4);

    AssetCollectionView& classicPage = *classic->windowController()->getbvc()->getacv();
    AssetCollectionView& freePage = *freeStyle.windowController()->getbvc()->getacv();
    EXPECT_EQ(classicPage.layoutValue(), 3);
    EXPECT_EQ(freePage.layoutValue(), 4);

    // Back in the first window, a drop fills the cell: a "Classic" cell
    // keeps its frame, where a Free Style item takes the picture's shape.
    ASSERT_GE(classicPage.nodes().size(), 1u);
    Rect cell = classicPage.nodes()[0]->rootView()->frame();
    ASSERT_TRUE(classicPage.dragImage(0, picture));
    EXPECT_EQ(classicPage.nodes()[0]->rootView()->frame(), cell);
    Rect item = freePage.nodes()[0]->rootView()->frame();
    ASSERT_TRUE(freePage.dragImage(0, picture));
    EXPECT_NE(freePage.nodes()[0]->rootView()->frame(), item);

    // An inserted slot cuts a cell on the "Classic" page only.
    classicPage.layoutSubviews();
    size_t cells = classicPage.rectArray().size();
    ASSERT_GT(cells, 0u) << "a Classic layout pass divides the page";
    classicPage.insertEmptyNodeToAssetAtIndex(0);
    EXPECT_EQ(classicPage.rectArray().size(), cells + 1);
    freePage.insertEmptyNodeToAssetAtIndex(0);
    EXPECT_TRUE(freePage.rectArray().empty());

    // Each saves its own type, the first after the second was created.
    ASSERT_TRUE(classic->saveToPath(classicPath));
    ASSERT_TRUE(freeStyle.saveToPath((folder / "free.montrelle").string()));
    auto reread = ProjectFile::readRecords(readFile(classicPath));
    ASSERT_FALSE(reread.isError());
    EXPECT_EQ(reread->page->ntype(), 3);
    auto other = ProjectFile::readRecords(readFile(folder / "free.montrelle"));
    ASSERT_FALSE(other.isError());
    EXPECT_EQ(other->page->ntype(), 4);
}

TEST_F(PageCanvasDocumentTest, ReopenedCollageLooksTheSame)
{
    const uint32_t colours[] = { 0xffd04020, 0xff2070c0, 0xff30a050 };
    std::vector<std::string> photos;
    for (size_t i = 0; i < std::size(colours); ++i) {
        std::string path = (folder / ("photo" + std::to_string(i) + ".png")).string();
        ASSERT_FALSE(ImageFile::writePNG(solid(300 + 100 * static_cast<int>(i), 200, colours[i]), path).isError());
        photos.push_back(path);
    }

    MyDocument& original = newCollage(*controller);
    BrowseViewController& bvc = *original.windowController()->getbvc();
    AssetCollectionView& canvas = *bvc.acv();
    PageAppearance settings = canvas.appearance();
    settings.backgroundColor = Color::rgb(0.95, 0.85, 0.6, 1);
    settings.isBorder = true;
    settings.nbordwidth = 6;
    settings.shadowcolor = Color::rgb(0.1, 0.1, 0.5, 1);
    settings.isShadow = true;
    settings.xoffset = 8;
    settings.yoffset = -8;
    settings.nOpacity = 0.8f;
    settings.padrect = { { 30, 40 }, { 50, 60 } };
    settings.nPlace = 16;
    canvas.appearance() = settings;
    defaults().setInteger(3, "layout");
    bvc.applyModelItem({ 1600, 1200, 2, 3, 5 });
    ASSERT_EQ(canvas.nodes().size(), 5u);
    for (size_t i = 0; i < photos.size(); ++i) {
        SlideImageView& photo = *canvas.nodes()[i]->imageView();
        auto image = Image::fromFile(photos[i]);
        ASSERT_FALSE(image.isError());
        photo.setImagepath(photos[i]);
        photo.setImage(*image);
        photo.setFrame({ { 0, 0 }, canvas.nodes()[i]->rootView()->frame().size });
        // Stretched to its frame, as a drop or a fill leaves a photo.
        photo.setImageScaling(ImageView::ImageScaling::AxesIndependently);
    }
    SlideCarrierView& text = *canvas.nodes()[4]->rootView();
    text.setIsText(true);
    TextAttributes t;
    t.textstring = "Summer";
    t.fontname = "DejaVu Sans";
    t.nfontSize = 60;
    t.textcolor = Color::rgb(0.1, 0.1, 0.1, 1);
    t.textshadowcolor = Color::gray(0.5, 1);
    // No shadow, as the layer below shows none.
    t.isShadow = false;
    t.tsblur = 0;
    t.tsoffsetX = 0;
    t.tsoffsetY = 0;
    text.setTextAttributes(t);
    // The text layer as the text commands leave it.
    TextLayer& layer = *text.getTextLayer();
    layer.setString("Summer");
    layer.setFont(Font("DejaVu Sans", 60));
    layer.setFontSize(60);
    layer.setForegroundColor(Color::rgb(0.1, 0.1, 0.1, 1));
    layer.setShadowColor(Color::gray(0.5, 1));
    layer.setShadowOpacity(0);
    layer.setShadowOffset({ 0, 0 });
    layer.setAlignmentMode(TextLayer::Alignment::Left);
    layer.setWrapped(true);
    layer.setTruncationMode(TextLayer::Truncation::End);
    layer.setHidden(false);
    canvas.LayoutShadowView();

    std::filesystem::path path = folder / "rendered.montrelle";
    ASSERT_TRUE(original.saveToPath(path.string()));
    Bitmap before = render(canvas);
    keep(before, "round-trip-saved");

    std::filesystem::path copy = folder / "reopened.montrelle";
    std::filesystem::copy_file(path, copy);
    MyDocument* reopened = controller->openDocumentWithContentsOfFile(copy.string());
    ASSERT_NE(reopened, nullptr);
    AssetCollectionView& restored = *reopened->windowController()->getbvc()->acv();
    // The photos are read off the main thread after the page stands.
    ASSERT_TRUE(picturesArrived(*reopened->windowController()->getbvc()->getacv()));
    Bitmap after = render(restored);
    keep(after, "round-trip-reopened");

    ASSERT_EQ(before.width(), after.width());
    ASSERT_EQ(before.height(), after.height());
    // The page shows something: not a blank render compared with another.
    bool sawPhoto = false;
    int differing = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.row(y)[x] != after.row(y)[x])
                ++differing;
            if (before.row(y)[x] == colours[1])
                sawPhoto = true;
        }
    }
    EXPECT_TRUE(sawPhoto) << "the photos are not on the rendered page";
    EXPECT_EQ(differing, 0) << "pixels differ between the saved and the reopened page";
}

// A "Free Style" project written by another program that writes the format
// (tests/app/data/free_style_project.py): binary inner archives, rects as
// strings inside the records, a text item beneath a photo item smaller than
// its picture, and an empty slot whose photo path is empty.
TEST_F(PageCanvasDocumentTest, AProjectFromAnotherWriterOpensAsSaved)
{
    std::string picture = (folder / "large.png").string();
    ASSERT_FALSE(ImageFile::writePNG(solid(1600, 1200, 0xff2060d0), picture).isError());
    std::filesystem::path path = folder / "other.montrelle";
    std::string script = std::string(MONTRELLE_SOURCE_DIR) + "/tests/app/data/free_style_project.py";
    ASSERT_EQ(test::runShell("python3 '" + script + "' '" + path.string() + "' '" + picture + "'").status, 0);

    test::MainThreadFileReads reads;
    MyDocument* document = controller->openDocumentWithContentsOfFile(path.string());
    ASSERT_NE(document, nullptr);
    BrowseViewController& bvc = *document->windowController()->getbvc();
    AssetCollectionView& acv = *bvc.getacv();
    // Saved before its photo has arrived, the page keeps the photo's path
    // and frames all the same.
    std::string early = (folder / "saved early.montrelle").string();
    ASSERT_TRUE(document->saveToPath(early));
    auto written = ProjectFile::readRecordsFromPath(path.string());
    auto savedEarly = ProjectFile::readRecordsFromPath(early);
    ASSERT_FALSE(written.isError());
    ASSERT_FALSE(savedEarly.isError());
    ASSERT_EQ(savedEarly->nodes.size(), written->nodes.size());
    for (size_t i = 0; i < written->nodes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(savedEarly->nodes[i].imgfile().value_or(""), written->nodes[i].imgfile().value_or(""));
        EXPECT_EQ(savedEarly->nodes[i].nvpRect(), written->nodes[i].nvpRect());
        EXPECT_EQ(savedEarly->nodes[i].nvpimgRect(), written->nodes[i].nvpimgRect());
    }
    ASSERT_TRUE(picturesArrived(acv));
    // The project file is the main thread's to read; its photo is not.
    std::vector<std::string> read = reads.paths();
    EXPECT_EQ(std::count(read.begin(), read.end(), picture), 0);
    // What the opening set going in the background has landed.
    EXPECT_TRUE(MainThread::pumpUntil([&] {
        QApplication::processEvents();
        return std::none_of(acv.nodes().begin(), acv.nodes().end(),
            [](const auto& node) { return node->asset() && node->asset()->isLoadingPreview(); });
    },
        std::chrono::seconds(30)));

    EXPECT_EQ(acv.layoutValue(), layoutvalue::kFreeStyle);
    ASSERT_EQ(acv.nodes().size(), 3u);
    struct Saved {
        Rect item;
        double rotation;
        Rect photo;
        double photoRotation;
    };
    const Saved saved[] = {
        { { 300, 200, 260, 70 }, 0, { 0, 0, 260, 70 }, 0 },
        { { 60, 80, 200, 150 }, 10, { -150, -112, 500, 375 }, -5 },
        { { 380, 60, 150, 110 }, -8, { 0, 0, 150, 110 }, 0 },
    };
    for (size_t i = 0; i < std::size(saved); ++i) {
        SCOPED_TRACE(i);
        SlideCarrierView& item = *acv.nodes()[i]->rootView();
        EXPECT_EQ(item.frame(), saved[i].item);
        EXPECT_DOUBLE_EQ(item.frameCenterRotation(), saved[i].rotation);
        EXPECT_EQ(item.imageView()->frame(), saved[i].photo);
        EXPECT_DOUBLE_EQ(item.imageView()->frameCenterRotation(), saved[i].photoRotation);
    }
    SlideCarrierView& text = *acv.nodes()[0]->rootView();
    SlideCarrierView& photo = *acv.nodes()[1]->rootView();
    EXPECT_EQ(photo.imageView()->getImagepath(), picture);
    EXPECT_TRUE(text.isText());
    EXPECT_FALSE(text.getTextLayer()->isHidden());
    EXPECT_EQ(text.getTextLayer()->string(), "Hello there");
    SlideCarrierView& empty = *acv.nodes()[2]->rootView();
    EXPECT_FALSE(empty.imageView()->hasImage());
    EXPECT_EQ(empty.imageView()->getImagepath(), "");
    QString status = document->windowController()->window()->statusBar()->currentMessage();
    EXPECT_FALSE(status.contains(QStringLiteral("cannot be opened"))) << status.toStdString();

    // Drawn as saved, once the photo has been read: the picture cut by its
    // item, the text beside it dark on the white page.
    ASSERT_TRUE(picturesArrived(acv));
    Bitmap shown = render(*bvc.acv());
    keep(shown, "other-writer-reopened");
    int photoPixels = 0;
    int photoOutside = 0;
    int textPixels = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            uint32_t pixel = shown.row(y)[x];
            // The first row is the page's top.
            Point centre { x + 0.5, shown.height() - y - 0.5 };
            bool inPhoto = photo.bounds().inset(-1, -1).contains(photo.convertPointFromView(centre, &acv));
            if (pixel == 0xff2060d0) {
                ++photoPixels;
                photoOutside += inPhoto ? 0 : 1;
            }
            bool dark = (pixel >> 24) == 0xff && ((pixel >> 16) & 0xff) < 80 && ((pixel >> 8) & 0xff) < 80 && (pixel & 0xff) < 80;
            if (dark && text.frame().contains(centre))
                ++textPixels;
        }
    }
    EXPECT_GT(photoPixels, 200 * 150 / 2) << "the photo is not on the page";
    EXPECT_EQ(photoOutside, 0) << "the photo is drawn outside its item";
    EXPECT_GT(textPixels, 100) << "the text item is not drawn";
}

// Three files dropped on a slot, the second a JPEG cut off half way: the two
// pictures fill the slot and the next free one, one alert names the third,
// whose slot stays empty, and the export shows no mark of a broken picture.
TEST_F(PageCanvasDocumentTest, ADropWithAnUnreadableFileNamesItOnceAndLeavesItsSlotEmpty)
{
    std::string first = (folder / "first.png").string();
    ASSERT_FALSE(ImageFile::writePNG(solid(300, 200, 0xffd04020), first).isError());
    std::string last = (folder / "last.png").string();
    ASSERT_FALSE(ImageFile::writePNG(solid(200, 300, 0xff2070c0), last).isError());
    std::string whole = (folder / "whole.jpg").string();
    Bitmap stripes(400, 300);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.mutableRow(y)[x] = 0xff000000 | uint32_t((x * 7) % 256) << 16 | uint32_t((y * 5) % 256) << 8 | uint32_t((x ^ y) % 256);
    ASSERT_FALSE(ImageFile::writeJPEG(stripes, whole, 0.9).isError());
    std::vector<uint8_t> bytes = readFile(whole);
    bytes.resize(bytes.size() / 2);
    std::string truncated = (folder / "cut off.jpg").string();
    writeFile(truncated, bytes);

    MyDocument& document = newCollage(*controller);
    BrowseViewController& bvc = *document.windowController()->getbvc();
    AssetCollectionView& acv = *bvc.getacv();
    acv.appearance().backgroundColor = Color::rgb(1, 1, 1);
    ASSERT_GE(acv.nodes().size(), 3u);
    SlideImageView& target = *acv.nodes()[0]->imageView();
    EXPECT_TRUE(target.performDragOperation(DraggingInfo::files({ first, truncated, last }, {})));
    // The alert waits for the drop to end.
    EXPECT_TRUE(dialogs.alertsShown().empty());
    MainThread::pumpUntil([&] {
        QApplication::processEvents();
        return !dialogs.alertsShown().empty();
    },
        std::chrono::seconds(10));

    EXPECT_EQ(acv.nodes()[0]->imageView()->getImagepath(), first);
    EXPECT_EQ(acv.nodes()[1]->imageView()->getImagepath(), last);
    int filled = 0;
    for (const auto& node : acv.nodes())
        filled += node->imageView()->hasImage() ? 1 : 0;
    EXPECT_EQ(filled, 2);
    ASSERT_EQ(dialogs.alertsShown().size(), 1u);
    const Dialogs::Alert& alert = dialogs.alertsShown().front();
    EXPECT_NE(alert.messageText.find("“cut off.jpg”"), std::string::npos) << alert.messageText;
    EXPECT_EQ(alert.messageText.find("first.png"), std::string::npos) << alert.messageText;
    EXPECT_EQ(alert.messageText.find("last.png"), std::string::npos) << alert.messageText;

    // Nothing on the page holds the broken file, so the export shows no
    // mark of it; the export of such a picture is RenderEdgeCaseTests'.
    for (const auto& node : acv.nodes())
        EXPECT_FALSE(node->imageView()->image().isUnreadable());
    auto page = creatDestImage(acv.pageState(), bvc.getPagesize());
    ASSERT_FALSE(page.isError()) << page.error().message;
    keep(*page, "drop-with-unreadable-export");
}

// A Free Style page with photo borders exported alone, then again once a
// second window has chosen Grid, which tiles its page without borders: the
// two files are the same picture, borders and all.
TEST_F(PageCanvasDocumentTest, AnExportKeepsItsPagesBordersWhenAnotherWindowChoseGrid)
{
    std::string picture = (folder / "photo.png").string();
    ASSERT_FALSE(ImageFile::writePNG(solid(300, 200, 0xff2070c0), picture).isError());
    MyDocument& freeStyle = newCollage(*controller);
    AssetCollectionView& page = *freeStyle.windowController()->getbvc()->getacv();
    ASSERT_EQ(page.layoutValue(), layoutvalue::kFreeStyle);
    page.appearance().isBorder = true;
    page.appearance().nbordwidth = 8;
    page.appearance().shadowcolor = Color::rgb(1, 0, 0, 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(page.dragImage(i, picture));
    page.LayoutShadowView();
    PageExportRoads& roads = freeStyle.windowController()->exportRoads();
    roads.state().format.nFormat = 2;
    auto exportTo = [&](const std::string& name) {
        std::string path = (folder / name).string();
        dialogs.answerSave(path);
        // "No" to opening the folder.
        dialogs.answerAlert(1);
        roads.saveToDisk();
        auto written = ImageFile::load(path);
        EXPECT_FALSE(written.isError()) << path;
        return written.isError() ? Bitmap() : written.releaseValue();
    };
    Bitmap alone = exportTo("alone.png");

    MyDocument& grid = newCollage(*controller);
    defaults().setInteger(layoutvalue::kGrid, "layout");
    grid.windowController()->getbvc()->applyModelItem({ 1600, 1200, 2, 3, 6 });
    ASSERT_EQ(grid.windowController()->getbvc()->getacv()->layoutValue(), layoutvalue::kGrid);
    Bitmap after = exportTo("after-grid.png");

    ASSERT_FALSE(alone.isNull());
    ASSERT_FALSE(after.isNull());
    ASSERT_EQ(alone.width(), after.width());
    ASSERT_EQ(alone.height(), after.height());
    int border = 0;
    int differing = 0;
    for (int y = 0; y < alone.height(); ++y) {
        for (int x = 0; x < alone.width(); ++x) {
            border += alone.row(y)[x] == 0xffff0000 ? 1 : 0;
            differing += alone.row(y)[x] != after.row(y)[x] ? 1 : 0;
        }
    }
    EXPECT_GT(border, 1000) << "the borders are on the page exported alone";
    EXPECT_EQ(differing, 0);
}

// The Edit menu's Undo and Redo name the step they take and act on the
// window's own history: a delete in one window is undone there, the other
// window has nothing to undo, and undoing back to the page as it opened
// leaves the document clean.
TEST_F(PageCanvasDocumentTest, EditMenuUndoesTheWindowsOwnStepsByName)
{
    MyDocument& first = newCollage(*controller);
    MyDocument& second = newCollage(*controller);
    auto command = [](MyDocument& document, const QKeySequence& keys) -> QAction* {
        for (QAction* action : document.windowController()->window()->findChildren<QAction*>())
            if (action->shortcut() == keys)
                return action;
        return nullptr;
    };
    QAction* undo = command(first, QKeySequence::Undo);
    QAction* redo = command(first, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    QAction* remove = command(first, QKeySequence(Qt::Key_Delete));
    ASSERT_TRUE(undo && redo && remove);
    AssetCollectionView& acv = *first.windowController()->getbvc()->getacv();
    ASSERT_EQ(acv.nodes().size(), 20u);
    EXPECT_FALSE(first.isDocumentEdited());

    acv.setViewSelected(acv.nodes()[3]->rootView().get());
    uint64_t deleted = acv.nodes()[3]->identity();
    remove->trigger();
    ASSERT_EQ(acv.nodes().size(), 19u);
    EXPECT_TRUE(first.isDocumentEdited());
    EXPECT_EQ(undo->text(), QStringLiteral("&Undo Delete"));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(command(second, QKeySequence::Undo)->isEnabled()) << "the other window has its own history";

    undo->trigger();
    ASSERT_EQ(acv.nodes().size(), 20u);
    EXPECT_EQ(acv.nodes()[3]->identity(), deleted);
    EXPECT_FALSE(first.isDocumentEdited()) << "back at the page as it opened";
    EXPECT_EQ(redo->text(), QStringLiteral("&Redo Delete"));
    EXPECT_FALSE(undo->isEnabled());

    redo->trigger();
    EXPECT_EQ(acv.nodes().size(), 19u);
    EXPECT_TRUE(first.isDocumentEdited());
}

// A "Classic" and a "Focus" page: a divider dragged, the page saved and
// opened again, then the same divider dragged by the same amount on the
// page as it was saved and on the page read back: the items land on the
// same frames, to the last bit.
TEST_F(PageCanvasDocumentTest, AReopenedPageDragsItsDividersAsBeforeSaving)
{
    struct Case {
        const char* name;
        int layout;
        int cells;
    };
    const Case cases[] = { { "Classic", 3, 6 }, { "Focus", 5, 7 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyDocument& original = newCollage(*controller);
        defaults().setInteger(c.layout, "layout");
        original.windowController()->getbvc()->applyModelItem({ 1600, 1200, 2, 3, c.cells });
        AssetCollectionView& page = *original.windowController()->getbvc()->getacv();
        ASSERT_GE(page.cgpath().size(), 3u);
        std::string first = page.cgpath()[1];
        ASSERT_TRUE(test::dragDivider(page, first, 24));

        std::filesystem::path path = folder / (std::string(c.name) + ".montrelle");
        ASSERT_TRUE(original.saveToPath(path.string()));
        std::filesystem::path copy = folder / (std::string(c.name) + "-reopened.montrelle");
        std::filesystem::copy_file(path, copy);
        MyDocument* reopened = controller->openDocumentWithContentsOfFile(copy.string());
        ASSERT_NE(reopened, nullptr);
        AssetCollectionView& restored = *reopened->windowController()->getbvc()->getacv();
        ASSERT_EQ(itemFrames(restored), itemFrames(page));
        EXPECT_EQ(restored.rectArray(), page.rectArray());
        EXPECT_EQ(restored.cgbigrect(), page.cgbigrect());
        ASSERT_EQ(restored.cgpath(), page.cgpath());

        // The divider dragged before, and one of those its drag stretched.
        for (size_t divider : { size_t(1), page.cgpath().size() - 1 }) {
            std::string strip = page.cgpath()[divider];
            std::vector<Rect> start = itemFrames(page);
            ASSERT_TRUE(test::dragDivider(page, strip, -30));
            ASSERT_TRUE(test::dragDivider(restored, strip, -30));
            EXPECT_NE(itemFrames(page), start) << "divider " << strip << " did not move";
            EXPECT_EQ(itemFrames(restored), itemFrames(page)) << "divider " << strip;
        }
    }
}

}
}

namespace montrelle {
namespace {

// Saved numbers no page can show, each in a project of its own made from a
// plain saved page: every one that is a number opens with the window on
// the screen, the page's settings and items held within reach of the page
// (which is what bounds the drawing: a border of a billion points or items
// a million wide held the window for seconds to a minute), and one that is
// not a number is refused, naming the file and the archive it damages.
TEST_F(PageCanvasDocumentTest, HostileSavedValuesOpenHeldToWhatThePageCanShow)
{
    MyDocument& plain = newCollage(*controller);
    SlideCarrierView& first = *plain.windowController()->getbvc()->acv()->nodes()[0]->rootView();
    first.setIsText(true);
    TextAttributes words;
    words.textstring = "Summer";
    words.nfontSize = 24;
    first.setTextAttributes(words);
    std::filesystem::path base = folder / "plain.montrelle";
    ASSERT_TRUE(plain.saveToPath(base.string()));
    auto saved = ProjectFile::readRecordsFromPath(base.string());
    ASSERT_FALSE(saved.isError());
    ASSERT_TRUE(saved->page);
    ASSERT_GE(saved->nodes.size(), 2u);

    using Edit = std::function<void(ProjectFile::Records&)>;
    auto everyItem = [](std::function<void(NodeViewProperty&)> edit) {
        return [edit](ProjectFile::Records& c) {
            for (auto& node : c.nodes)
                edit(node);
        };
    };
    constexpr double huge = 1e308;
    struct Row {
        const char* name;
        Edit edit;
        // Empty: opens; else what the alert says of the refused file.
        std::string refusedKey;
    };
    const std::vector<Row> rows = {
        { "window 32767 square", [](auto& c) { c.page->setNvpRect({ { 0, 0 }, { 32767, 32767 } }); }, "" },
        { "window 3.4e38", [](auto& c) { c.page->setNvpRect({ { 3.4e38, 3.4e38 }, { 3.4e38, 3.4e38 } }); }, "" },
        { "border 1e9", [](auto& c) { c.page->setIsBorder(true); c.page->setNbordwidth(1e9f); }, "" },
        { "shadow offset 1e5", [](auto& c) { c.page->setIsShadow(true); c.page->setOffsetval({ 1e5, -1e5 }); }, "" },
        { "shadow offset 1e300", [](auto& c) { c.page->setOffsetval({ 1e300, -1e300 }); }, "" },
        { "corner, gap and margins 1e9", [](auto& c) {
             c.page->setBlur(1e9f);
             c.page->setNplace(1'000'000'000);
             c.page->setPadrect({ { 1e9, 1e9 }, { 1e9, 1e9 } });
         }, "" },
        { "negative border, opacity and margins", [](auto& c) {
             c.page->setNbordwidth(-50);
             c.page->setNOpacity(-3);
             c.page->setPadrect({ { -1e9, -1 }, { -1, -1e9 } });
         }, "" },
        { "item size 1e308", everyItem([](NodeViewProperty& n) { n.setNvpRect({ { 0, 0 }, { huge, huge } }); }), "" },
        { "item size -1e6", everyItem([](NodeViewProperty& n) { n.setNvpRect({ { 10, 10 }, { -1e6, -1e6 } }); }), "" },
        { "item far away", everyItem([](NodeViewProperty& n) { n.setNvpRect({ { huge, -huge }, { 100, 100 } }); }), "" },
        { "photo size 1e308", everyItem([](NodeViewProperty& n) { n.setNvpimgRect({ { -huge, 0 }, { huge, huge } }); }), "" },
        { "text of a million points", [](auto& c) {
             c.nodes[0].setNfontSize(1'000'000);
             c.nodes[0].setOffsetpt({ 1e300, -1e300 });
             c.nodes[0].setTsblur(1e9);
         }, "" },
        { "page 1e308, rows and slots 2e9", [](auto& c) {
             c.page->setPagesize({ huge, huge });
             c.page->setNrow(2'000'000'000);
             c.page->setNcol(2'000'000'000);
             c.page->setNtotal(2'000'000'000);
         }, "" },
        { "border not a number", [](auto& c) { c.page->setNbordwidth(NAN); }, "The collage's page settings could not be read: the file is damaged" },
        { "item frame not a number", everyItem([](NodeViewProperty& n) { n.setNvpRect({ { NAN, 0 }, { 10, 10 } }); }), "The collage's photo and text items could not be read: the file is damaged" },
    };
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QRect available = screen->availableGeometry();
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        ProjectFile::Records hostile = *saved;
        row.edit(hostile);
        auto bytes = ProjectFile::writeRecords(hostile.nodes, *hostile.page);
        ASSERT_FALSE(bytes.isError());
        std::filesystem::path path = folder / ("hostile-" + std::to_string(i) + ".montrelle");
        ASSERT_TRUE(test::writeBytes(path, *bytes));

        size_t alerts = dialogs.alertsShown().size();
        MyDocument* reopened = controller->openDocumentWithContentsOfFile(path.string());
        if (!row.refusedKey.empty()) {
            EXPECT_EQ(reopened, nullptr);
            ASSERT_EQ(dialogs.alertsShown().size(), alerts + 1);
            EXPECT_NE(dialogs.alertsShown().back().messageText.find(path.filename().string()), std::string::npos);
            EXPECT_NE(dialogs.alertsShown().back().informativeText.find(row.refusedKey), std::string::npos)
                << dialogs.alertsShown().back().informativeText;
            continue;
        }
        ASSERT_NE(reopened, nullptr);
        MainWindowController& window = *reopened->windowController();
        QApplication::processEvents();
        window.window()->grab();

        QRect frame = window.window()->geometry();
        // The screen's size at most, on the screen.
        EXPECT_LE(frame.width(), available.width());
        EXPECT_LE(frame.height(), available.height());
        EXPECT_TRUE(available.intersects(frame));
        AssetCollectionView& page = *window.getbvc()->getacv();
        EXPECT_EQ(page.appearance(), page.appearance().withinLimits());
        Size bounds = page.bounds().size;
        Size pixels = window.getbvc()->getPagesize();
        double side = std::max({ bounds.width, bounds.height, pixels.width, pixels.height });
        ASSERT_GT(side, 0);
        for (const auto& node : page.nodes()) {
            Rect item = node->rootView()->frame();
            EXPECT_LE(std::max(item.width(), item.height()), side * BrowseViewController::kItemReach) << stringFromRect(item);
            EXPECT_LE(std::max(std::fabs(item.x()), std::fabs(item.y())), side * BrowseViewController::kItemReach) << stringFromRect(item);
            Rect photo = node->imageView()->frame();
            EXPECT_LE(std::max(photo.width(), photo.height()), side * BrowseViewController::kPhotoReach) << stringFromRect(photo);
        }
        window.close();
        QApplication::processEvents();
    }
}

}
}
