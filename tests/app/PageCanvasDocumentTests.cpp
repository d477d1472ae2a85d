#include "AppFixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>

#include "app/PageCanvasFactory.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/ProjectFile.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editing/SuperAssetCollectionView.h"
#include "editor/BrowseViewController.h"
#include "editor/TextSettingView.h"
#include "editor/TextViewForFont.h"
#include "platform/graphics/Bitmap.h"
#include "platform/gui/DraggingInfo.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"
#include "platform/gui/ViewRenderer.h"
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

Bitmap render(PageCanvas& canvas)
{
    Size size = canvas.view().bounds().size;
    BitmapContext context(static_cast<int>(size.width), static_cast<int>(size.height));
    ViewRenderer::drawView(canvas.view(), context);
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

// Drags the divider whose strip is `strip` by `amount` points along its
// axis, with the mouse as a user does: over the strip, press, two moves,
// release. False when the page shows no such divider.
bool dragDivider(AssetCollectionView& page, const std::string& strip, double amount)
{
    auto found = std::find(page.cgpath().begin(), page.cgpath().end(), strip);
    if (found == page.cgpath().end())
        return false;
    Rect s = rectFromString(strip);
    double h = page.appearance().nPlace / 2;
    bool vertical = s.width() <= s.height();
    Point at = vertical ? Point { s.x() + h + 0.5, s.y() + s.height() / 2 } : Point { s.x() + s.width() / 2, s.y() + h + 0.5 };
    Point inWindow = page.convertPointToBase(at);
    page.mouseMoved(Event::mouse(Event::Type::MouseMoved, inWindow));
    if (!page.dividerDrag().isClassicBord)
        return false;
    page.mouseDown(Event::mouse(Event::Type::LeftMouseDown, inWindow));
    for (int step = 0; step < 2; ++step) {
        Event drag = Event::mouse(Event::Type::LeftMouseDragged, inWindow);
        // Pointer motion grows downwards.
        drag.setDelta(vertical ? amount / 2 : 0, vertical ? 0 : -amount / 2);
        page.mouseDragged(drag);
    }
    page.mouseUp(Event::mouse(Event::Type::LeftMouseUp, inWindow));
    return true;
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

        EXPECT_EQ(slot.performDragOperation(DraggingInfo::files({ c.file }, {})), c.placed);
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
    auto reread = ProjectFile::read(readFile(classicPath));
    ASSERT_FALSE(reread.isError());
    EXPECT_EQ(reread->page->ntype(), 3);
    auto other = ProjectFile::read(readFile(folder / "free.montrelle"));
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
    PageCanvas& canvas = *bvc.pageCanvas();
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
    canvas.setAppearance(settings);
    defaults().setInteger(3, "layout");
    bvc.applyModelItem({ 1600, 1200, 2, 3, 5 });
    ASSERT_EQ(canvas.nodeCount(), 5);
    for (size_t i = 0; i < photos.size(); ++i) {
        PageItem& item = canvas.node(static_cast<int>(i));
        auto image = Image::fromFile(photos[i]);
        ASSERT_FALSE(image.isError());
        item.setImagepath(photos[i]);
        item.setImage(*image);
        item.imageView().setFrame({ { 0, 0 }, item.rootView().frame().size });
    }
    PageItem& text = canvas.node(4);
    text.setIsText(true);
    ItemText t;
    t.textstring = "Summer";
    t.fontname = "DejaVu Sans";
    t.nfontSize = 60;
    t.textcolor = Color::rgb(0.1, 0.1, 0.1, 1);
    t.textshadowcolor = Color::gray(0.5, 1);
    text.setText(t);
    // The text layer as the text commands leave it.
    TextLayer& layer = text.getTextLayer();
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
    PageCanvas& restored = *reopened->windowController()->getbvc()->pageCanvas();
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
        ASSERT_TRUE(dragDivider(page, first, 24));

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
            ASSERT_TRUE(dragDivider(page, strip, -30));
            ASSERT_TRUE(dragDivider(restored, strip, -30));
            EXPECT_NE(itemFrames(page), start) << "divider " << strip << " did not move";
            EXPECT_EQ(itemFrames(restored), itemFrames(page)) << "divider " << strip;
        }
    }
}

}
}
