// The main window around the page: the menu items that follow the view
// shown, the window transition and its table, the swap that never waits for
// the animation, the page fitted again at every size, and the slide view's
// transition styles.

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVariantAnimation>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "editing/SuperAssetCollectionView.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editor/BackGroundController.h"
#include "editor/BrowseViewController.h"
#include "editor/FrameController.h"
#include "editor/PageController.h"
#include "editor/PageDefaults.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/MainThread.h"
#include "platform/core/UndoManager.h"
#include "platform/gui/Window.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageFile.h"
#include "support/CanvasFixture.h"
#include "support/MainThreadFileReads.h"
#include "support/TemporaryFolder.h"
#include "window/ImageBrowserController.h"
#include "window/MainWindowController.h"
#include "window/SlideshowSettings.h"
#include "window/SlideshowView.h"
#include "window/TemplateWindow.h"
#include "window/WindowTransition.h"

namespace montrelle {
namespace {

using namespace std::chrono_literals;

bool settle(const std::function<bool()>& condition)
{
    return MainThread::pumpUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    },
        10s);
}

UserDefaults& defaults()
{
    return UserDefaults::standard();
}

// A main window over a fake page, with the page chosen in its chooser.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults().setStorageFolder(folder.path());
        ::setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);
        ::setenv("HOME", folder.path().c_str(), 1);
        defaults().setInteger(8, "transitionType");
        defaults().setInteger(0, "transitionOption");
        defaults().setDouble(0.3, "windowDuration");
        window = std::make_unique<MainWindowController>(canvas);
        window->beginWithTemplateChooser();
        window->showWindow();
        window->gettwin()->choose();
        ASSERT_TRUE(settle([&] { return window->window()->isVisible(); }));
    }

    void TearDown() override { window.reset(); }

    QAction* taggedItem(int tag) const
    {
        for (QAction* item : window->window()->findChildren<QAction*>())
            if (item->data().toInt() == tag)
                return item;
        return nullptr;
    }
    QWidget* transitionOverlay() const
    {
        return window->window()->findChild<QWidget*>(QStringLiteral("windowTransition"));
    }
    Rect pageFrame() const { return canvas->frame(); }
    Size containerSize() { return window->container().frame().size; }

    test::TemporaryFolder folder;
    std::shared_ptr<AssetCollectionView> canvas = test::wokenCanvas({ { 0, 0 }, { 800, 600 } }, pagedefaults::layout());
    std::unique_ptr<MainWindowController> window;
};

TEST(MainWindowMenus, ItemsTaggedElevenAndTwelveApplyWhileBrowsingThirteenWhileNot)
{
    struct Case {
        int tag;
        bool browsing;
        bool slides;
    };
    const Case cases[] = { { 11, true, false }, { 12, true, false }, { 13, false, true }, { 0, true, true }, { 14, true, true }, { -1, true, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(MainWindowController::validateMenuItem(c.tag, true), c.browsing);
        EXPECT_EQ(MainWindowController::validateMenuItem(c.tag, false), c.slides);
    }
}

// A saved window frame, any finite or not, against a screen whose available
// area is 1920 × 1170 below a 30-point panel.
TEST(MainWindowFrame, ASavedFrameIsHeldToTheScreensAvailableArea)
{
    const Rect area { { 0, 30 }, { 1920, 1170 } };
    const double huge = 3.4e38;
    struct Row {
        const char* name;
        Rect saved;
        std::optional<Rect> taken;
    };
    const Row rows[] = {
        // Fits: kept as it was.
        { "fits", { { 100, 130 }, { 1100, 800 } }, Rect { { 100, 130 }, { 1100, 800 } } },
        // 32767 square: the whole area, at its corner.
        { "32767", { { 0, 0 }, { 32767, 32767 } }, Rect { { 0, 30 }, { 1920, 1170 } } },
        // Float's largest: the same, no cast of it to int anywhere.
        { "3.4e38", { { huge, huge }, { huge, huge } }, Rect { { 0, 30 }, { 1920, 1170 } } },
        // Off to the right and below: moved in until its far corner is in,
        // 1920 - 1100 = 820 and 1200 - 800 = 400.
        { "off screen", { { 5000, 9000 }, { 1100, 800 } }, Rect { { 820, 400 }, { 1100, 800 } } },
        // Above and left: moved to the area's corner, under the panel.
        { "negative origin", { { -300, -50 }, { 600, 400 } }, Rect { { 0, 30 }, { 600, 400 } } },
        // Too wide only: the width is held, the height and y stay.
        { "too wide", { { 10, 100 }, { 4000, 500 } }, Rect { { 0, 100 }, { 1920, 500 } } },
        { "no size", { { 10, 10 }, { 0, 500 } }, std::nullopt },
        { "negative size", { { 10, 10 }, { -800, -600 } }, std::nullopt },
        { "infinite", { { 0, 0 }, { INFINITY, 600 } }, std::nullopt },
        { "not a number", { { NAN, 0 }, { 800, 600 } }, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MainWindowController::frameWithin(row.saved, area), row.taken);
    }
    // No screen to hold it to: nothing is taken.
    EXPECT_EQ(MainWindowController::frameWithin({ { 0, 0 }, { 800, 600 } }, Rect {}), std::nullopt);
}

TEST(WindowTransitionTable, TheSpecAndTheMotionFollowTheDefaults)
{
    using Settings = WindowTransition::Settings;
    using Motion = WindowTransition::Motion;
    struct Case {
        int type;
        int option;
        bool transparent;
        int expectedOption;
        Motion motion;
        int dx;
        int dy;
    };
    const Case cases[] = {
        { 8, 0, true, 128, Motion::Flip, 0, 1 }, // the seeded defaults
        { 8, 0, false, 0, Motion::Flip, 0, 1 },
        { 4, 4, false, 5, Motion::Slide, -1, 1 }, // 4 is taken as 5
        { 4, 5, false, 5, Motion::Slide, -1, 1 },
        { 4, 4, true, 133, Motion::Slide, -1, 1 },
        { 3, 1, false, 1, Motion::Reveal, -1, 0 },
        { 6, 2, false, 2, Motion::Slide, 1, 0 },
        { 1, 8, false, 8, Motion::Fade, 0, 0 },
        { 5, 0, false, 0, Motion::Fade, 0, 0 },
        { 2, 0, false, 0, Motion::Zoom, 0, 0 },
        { 0, 3, false, 3, Motion::None, 0, 0 },
        { 42, 9, false, 9, Motion::Flip, -1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " option " << c.option << " transparent " << c.transparent);
        Settings settings = WindowTransition::transitionSettings(c.type, c.option, c.transparent, 77);
        EXPECT_EQ(settings, (Settings { 0, c.type, c.expectedOption, 77 }));
        EXPECT_EQ(WindowTransition::planFor(settings), (WindowTransition::Plan { c.motion, c.dx, c.dy }));
    }
}

TEST_F(MainWindowTest, TheSwapReturnsAtOnceAndTheAnimationEndsOnItsOwn)
{
    QAction* slideShow = taggedItem(11);
    QAction* changeStyle = taggedItem(12);
    QAction* backToPage = taggedItem(13);
    ASSERT_TRUE(slideShow && changeStyle && backToPage);
    EXPECT_TRUE(slideShow->isEnabled());
    EXPECT_TRUE(changeStyle->isEnabled());
    EXPECT_FALSE(backToPage->isEnabled());

    // The editor's command asks for the swap.
    window->getbvc()->beginSlideShow();
    EXPECT_FALSE(window->isBrowsing());
    QWidget* overlay = transitionOverlay();
    ASSERT_NE(overlay, nullptr) << "the transition plays over the window";
    auto* animation = overlay->findChild<QVariantAnimation*>();
    ASSERT_NE(animation, nullptr);
    // Still running: the swap did not sit out the transition.
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->duration(), 300);
    EXPECT_FALSE(slideShow->isEnabled());
    EXPECT_FALSE(changeStyle->isEnabled());
    EXPECT_TRUE(backToPage->isEnabled());
    EXPECT_TRUE(settle([&] { return transitionOverlay() == nullptr; })) << "the transition never ended";

    backToPage->trigger();
    EXPECT_TRUE(window->isBrowsing());
    EXPECT_TRUE(slideShow->isEnabled());
    EXPECT_FALSE(backToPage->isEnabled());
    EXPECT_TRUE(settle([&] { return transitionOverlay() == nullptr; }));

    // Type 0 swaps at once, with nothing to play.
    defaults().setInteger(0, "transitionType");
    window->swithToSlideView();
    EXPECT_EQ(transitionOverlay(), nullptr);
    EXPECT_FALSE(window->isBrowsing());
}

// The slideshow reads each photo off the main thread, at the size shown,
// and shows it once read.
TEST_F(MainWindowTest, TheSlideshowShowsThePagesPhotosReadOffTheMainThread)
{
    std::string photo = folder.file("slide.png");
    ASSERT_FALSE(ImageFile::writePNG(Bitmap(40, 30), photo).isError());
    canvas->insertEmptyNodeToAssetAtIndex(canvas->nodes().size())->imageView()->setImagepath(photo);
    defaults().setInteger(0, "transitionType");

    test::MainThreadFileReads reads;
    window->swithToSlideView();
    SlideshowView& slides = *window->slideView();
    ASSERT_TRUE(settle([&] { return !slides.currentImage().isNull(); })) << "the photo never came";
    EXPECT_EQ(reads.paths(), std::vector<std::string> {});
    EXPECT_EQ(slides.currentImage().size(), QSize(40, 30)) << "never larger than the photo";
}

// The status line's count changes with the page's items; the page itself
// repaints what its own changes ask for, not all of it for a new count.
TEST_F(MainWindowTest, ANewCountInTheStatusLineLeavesThePageAsItIs)
{
    Window& page = window->hostedWindow();
    // As a paint of the whole window leaves it.
    page.clearNeedsFullDisplay();
    QLabel* line = nullptr;
    for (QLabel* label : window->window()->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral(" Images / ")))
            line = label;
    ASSERT_NE(line, nullptr);
    line->clear();
    // As the page asks when its items change.
    static_cast<CanvasEditor*>(window->getbvc())->showPageInfo();
    EXPECT_EQ(line->text().toStdString(), window->getbvc()->pageinfo());
    EXPECT_FALSE(page.needsFullDisplay()) << "the whole page was asked to repaint";
}

TEST_F(MainWindowTest, EverySizeChangeFitsThePageAgainCentredAndWhole)
{
    Size bounds = canvas->bounds().size;
    auto expectFittedAndCentred = [&](const char* when) {
        SCOPED_TRACE(when);
        Size room = containerSize();
        EXPECT_EQ(pageFrame(), BrowseViewController::fitPage({ 1600, 1200 }, room));
        Rect frame = pageFrame();
        EXPECT_GE(frame.origin.x, 0);
        EXPECT_GE(frame.origin.y, 0);
        EXPECT_LE(frame.origin.x + frame.size.width, room.width) << "clipped on the right";
        EXPECT_LE(frame.origin.y + frame.size.height, room.height) << "clipped at the top";
        EXPECT_NEAR(frame.origin.x, room.width - frame.origin.x - frame.size.width, 1e-9);
        // Scaled with its items, not laid out afresh.
        EXPECT_EQ(canvas->bounds().size, bounds);
    };
    expectFittedAndCentred("as opened");

    struct Step {
        const char* name;
        int width;
        int height;
    };
    for (const Step& step : { Step { "smaller than the page", 700, 480 }, Step { "wider", 1500, 700 }, Step { "taller", 900, 1000 } }) {
        Size before = containerSize();
        window->window()->resize(step.width, step.height);
        ASSERT_TRUE(settle([&] { return containerSize() != before; })) << step.name;
        expectFittedAndCentred(step.name);
    }

    // Full screen and back: a change of size in one step each way.
    Size before = containerSize();
    window->toggleFullScreen();
    ASSERT_TRUE(settle([&] { return window->isFullModel() && containerSize() != before; }));
    expectFittedAndCentred("full screen");
    window->toggleFullScreen();
    ASSERT_TRUE(settle([&] { return !window->isFullModel() && containerSize() == before; }));
    expectFittedAndCentred("back from full screen");
}

// A main window over a real page, in a free layout, for the commands that
// act on its items.
class MainWindowToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults().setStorageFolder(folder.path());
        ::setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);
        ::setenv("HOME", folder.path().c_str(), 1);
        window = std::make_unique<MainWindowController>(page);
        window->beginWithTemplateChooser();
        window->showWindow();
        window->gettwin()->choose();
        ASSERT_TRUE(settle([&] { return window->window()->isVisible(); }));
        window->getbvc()->chooseLayout(3);
        ASSERT_NE(acv(), nullptr);
    }
    void TearDown() override { window.reset(); }

    AssetCollectionView* acv() { return page.get(); }
    QAction* tool(const char* name) const
    {
        for (QAction* item : window->toolbar()->actions())
            if (item->objectName() == QString::fromUtf8(name))
                return item;
        return nullptr;
    }

    test::TemporaryFolder folder;
    std::shared_ptr<AssetCollectionView> page = test::wokenCanvas({ { 0, 0 }, { 800, 600 } }, pagedefaults::layout());
    std::unique_ptr<MainWindowController> window;
};

// Within one window a key does one thing: an ambiguous key does nothing
// at all (Qt's "Ambiguous shortcut overload"). F5 is the slideshow, Ctrl+Q
// quits; the template chooser, a window of its own, has its own keys.
TEST_F(MainWindowToolbarTest, EveryShortcutHasOneMeaningInItsWindow)
{
    std::map<QWidget*, std::map<QString, QStringList>> meanings;
    for (QAction* action : window->window()->findChildren<QAction*>()) {
        QWidget* home = window->window();
        for (QObject* o = action->parent(); o; o = o->parent()) {
            if (auto* dialog = qobject_cast<QDialog*>(o)) {
                home = dialog;
                break;
            }
        }
        for (const QKeySequence& keys : action->shortcuts())
            meanings[home][keys.toString()] << action->text();
    }
    for (const auto& [home, keys] : meanings) {
        for (const auto& [key, actions] : keys)
            EXPECT_EQ(actions.size(), 1) << key.toStdString() << " in " << home->windowTitle().toStdString() << ": "
                                         << actions.join(QStringLiteral(", ")).toStdString();
    }
    const auto& main = meanings[window->window()];
    auto meaningOf = [&](QKeySequence keys) {
        auto found = main.find(keys.toString());
        return found == main.end() ? QString() : found->second.front();
    };
    EXPECT_EQ(meaningOf(QKeySequence(Qt::Key_F5)), QStringLiteral("&Slideshow"));
    EXPECT_EQ(meaningOf(QKeySequence(Qt::CTRL | Qt::Key_Q)), QStringLiteral("&Quit"));
    EXPECT_EQ(meaningOf(QKeySequence(Qt::CTRL | Qt::Key_R)), QStringLiteral("Turn &Right"));
    EXPECT_EQ(meaningOf(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)), QStringLiteral("&Refresh Folder"));
    const auto& chooser = meanings[window->gettwin()->window()];
    EXPECT_EQ(chooser.count(QKeySequence(QKeySequence::Open).toString()), 1u);
    EXPECT_EQ(chooser.count(QKeySequence(Qt::CTRL | Qt::Key_Q).toString()), 1u);
}

// Alt and a letter reach each item of a menu: no two items of one menu,
// nor two menus of the bar, share the letter (Alt+A, L reached Turn Left
// for Layout), and every item has one.
TEST_F(MainWindowToolbarTest, EachMenuItemHasAKeyNoSiblingTakes)
{
    int menus = 0;
    std::function<void(const QString&, const QList<QAction*>&)> walk = [&](const QString& path, const QList<QAction*>& items) {
        ++menus;
        std::map<QKeySequence, QStringList> byKey;
        for (QAction* item : items) {
            if (item->isSeparator())
                continue;
            QKeySequence key = QKeySequence::mnemonic(item->text());
            EXPECT_FALSE(key.isEmpty()) << path.toStdString() << " › " << item->text().toStdString() << " has no key";
            if (!key.isEmpty())
                byKey[key] << item->text();
            if (QMenu* sub = item->menu()) {
                // Menus filled as they open (Layout, Window) are walked filled.
                emit sub->aboutToShow();
                walk(path + QStringLiteral(" › ") + item->text(), sub->actions());
            }
        }
        for (const auto& [key, titles] : byKey)
            EXPECT_EQ(titles.size(), 1) << path.toStdString() << ": " << key.toString().toStdString() << " for "
                                        << titles.join(QStringLiteral(", ")).toStdString();
    };
    walk(QStringLiteral("menu bar"), window->window()->menuBar()->actions());
    EXPECT_GE(menus, 9) << "the bar, File, Edit, View, Arrange and its Layout, Format, Window and Help";
}

// A step made anywhere (a panel, photos arriving, the end of a gesture on
// the page) enables Undo for the very next Ctrl+Z, named for that step.
TEST_F(MainWindowToolbarTest, UndoIsReadyForTheStepJustMade)
{
    QAction* undo = nullptr;
    for (QAction* action : window->window()->findChildren<QAction*>())
        if (action->shortcut() == QKeySequence(QKeySequence::Undo))
            undo = action;
    ASSERT_NE(undo, nullptr);
    window->hostedWindow().undoManager()->removeAllActions();
    ASSERT_TRUE(settle([&] { return !undo->isEnabled(); })) << "nothing to undo yet";
    window->getbvc()->bordWidth(9);
    EXPECT_TRUE(settle([&] { return undo->isEnabled() && undo->text() == QStringLiteral("&Undo Border Width"); }));
    undo->trigger();
    EXPECT_TRUE(settle([&] { return !undo->isEnabled(); }));
}

// Ctrl+A selects where the keyboard is: the strip's thumbnails while the
// strip has the focus, the page's items otherwise.
TEST_F(MainWindowToolbarTest, SelectAllActsWhereTheFocusIs)
{
    std::filesystem::path photos = std::filesystem::path(folder.path()) / "strip";
    std::filesystem::create_directories(photos);
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(ImageFile::writePNG(Bitmap(40, 30), (photos / ("p" + std::to_string(i) + ".png")).string()).isError());
    window->getibc()->addoutlineImagesWithPaths(photos.string());
    QListView* strip = window->getibc()->browserView();
    ASSERT_TRUE(settle([&] { return strip->model()->rowCount() == 3; }));
    QAction* selectAll = nullptr;
    for (QAction* action : window->window()->findChildren<QAction*>())
        if (action->shortcut() == QKeySequence(QKeySequence::SelectAll))
            selectAll = action;
    ASSERT_NE(selectAll, nullptr);
    auto pageSelected = [&] {
        int selected = 0;
        for (const auto& node : acv()->nodes())
            selected += node->rootView()->getSelected() ? 1 : 0;
        return selected;
    };

    window->window()->activateWindow();
    strip->setFocus();
    ASSERT_TRUE(settle([&] { return strip->hasFocus(); }));
    selectAll->trigger();
    EXPECT_EQ(strip->selectionModel()->selectedIndexes().size(), 3);
    EXPECT_EQ(pageSelected(), 0);

    strip->clearSelection();
    window->window()->findChild<QSplitter*>(QStringLiteral("splitView"))->widget(1)->setFocus();
    ASSERT_TRUE(settle([&] { return !strip->hasFocus(); }));
    selectAll->trigger();
    EXPECT_EQ(pageSelected(), int(acv()->nodes().size()));
    EXPECT_TRUE(strip->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(MainWindowToolbarTest, BrowseFolderStandsJustBeforeExportInTheFileMenu)
{
    QMenu* file = window->window()->menuBar()->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    const QList<QAction*> items = file->actions();
    qsizetype exportAt = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i]->objectName() == QString::fromLatin1(MainWindowController::kExportItemName))
            exportAt = i;
    }
    ASSERT_GT(exportAt, 0);
    EXPECT_EQ(items[exportAt]->text(), QStringLiteral("&Export…"));
    EXPECT_EQ(items[exportAt - 1]->text(), QStringLiteral("&Browse Folder…"));
}

TEST_F(MainWindowToolbarTest, EachCommandReachesTheEditorWhereItApplies)
{
    for (const char* name : { "saveToPrint", "frameSetting", "backGroundSetting", "pageSetting", "goBack", "goFront", "moveDown",
             "moveUp", "addViewNode", "removeViewNode", "addTextViewNode", "newStytle" })
        ASSERT_NE(tool(name), nullptr) << name << " is not on the toolbar";

    // Nothing selected: the commands on the selection wait for one, the
    // others apply.
    window->getbvc()->selectNonePhotos();
    tool("frameSetting")->trigger(); // any command refreshes the toolbar
    for (const char* name : { "goBack", "goFront", "moveDown", "moveUp", "removeViewNode" })
        EXPECT_FALSE(tool(name)->isEnabled()) << name;
    for (const char* name : { "addViewNode", "pageSetting", "frameSetting", "backGroundSetting", "addTextViewNode", "newStytle", "saveToPrint" })
        EXPECT_TRUE(tool(name)->isEnabled()) << name;

    size_t cells = acv()->nodes().size();
    tool("addViewNode")->trigger();
    EXPECT_EQ(acv()->nodes().size(), cells + 1);
    tool("addTextViewNode")->trigger();
    ASSERT_EQ(acv()->nodes().size(), cells + 2);
    EXPECT_TRUE(window->getbvc()->isTextViewShown());
    // The new text item is selected: the selection's commands apply now,
    // and each moves it through the stack.
    for (const char* name : { "goBack", "goFront", "moveDown", "moveUp", "removeViewNode" })
        EXPECT_TRUE(tool(name)->isEnabled()) << name;
    int last = int(acv()->nodes().size()) - 1;
    struct Move {
        const char* name;
        int index;
    };
    for (const Move& move : { Move { "goBack", 0 }, Move { "moveUp", 1 }, Move { "goFront", last }, Move { "moveDown", last - 1 } }) {
        tool(move.name)->trigger();
        EXPECT_EQ(acv()->firstSelectedIndex(), move.index) << move.name;
    }
    tool("removeViewNode")->trigger();
    EXPECT_EQ(acv()->nodes().size(), cells + 1);

    struct Panel {
        const char* name;
        QWidget* panel;
    };
    // The panels declare no meta-object of their own: found by their C++ type.
    auto panel = [&]<typename T>(T*) -> QWidget* {
        for (QDialog* dialog : window->window()->findChildren<QDialog*>())
            if (dynamic_cast<T*>(dialog))
                return dialog;
        return nullptr;
    };
    const Panel panels[] = {
        { "pageSetting", panel(static_cast<PageController*>(nullptr)) },
        { "frameSetting", panel(static_cast<FrameController*>(nullptr)) },
        { "backGroundSetting", panel(static_cast<BackGroundController*>(nullptr)) },
    };
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.name);
        ASSERT_NE(p.panel, nullptr);
        p.panel->hide();
        EXPECT_TRUE(tool(p.name)->isEnabled());
        tool(p.name)->trigger();
        EXPECT_TRUE(p.panel->isVisible());
        p.panel->hide();
    }

    tool("newStytle")->trigger();
    EXPECT_TRUE(settle([&] { return window->gettwin()->isShown(); }));
    EXPECT_TRUE(window->gettwin()->isCancelShown());
}

TEST_F(MainWindowTest, TheDividerStaysBetweenItsBoundsAndThePageFollowsIt)
{
    QSplitter* split = window->splitView();
    ASSERT_NE(split, nullptr);
    QWidget* pane = split->widget(0);
    QWidget* page = split->widget(1);
    EXPECT_EQ(pane->width(), MainWindowController::kSplitMaxCoordinate) << "the window opens with the widest pane";
    struct Case {
        int wanted;
        int kept;
    };
    for (const Case c : { Case { 20, 150 }, Case { 175, 175 }, Case { 600, 200 }, Case { 150, 150 } }) {
        SCOPED_TRACE(c.wanted);
        Size before = containerSize();
        split->setSizes({ c.wanted, split->width() - c.wanted });
        EXPECT_EQ(pane->width(), c.kept);
        QCoreApplication::processEvents();
        // The page is fitted again into the room the divider leaves.
        EXPECT_EQ(containerSize().width, double(page->width()));
        EXPECT_EQ(pageFrame(), BrowseViewController::fitPage({ 1600, 1200 }, containerSize()));
        EXPECT_NE(containerSize(), before);
    }
}

TEST(SlideshowStyles, TheCounterCyclesTwelveStylesFromTheDefault)
{
    test::TemporaryFolder folder;
    defaults().setStorageFolder(folder.path());
    SlideshowView::resetStyleCounter();
    defaults().setInteger(10, "slideTransition");
    SlideshowSettings settings { defaults() };
    SlideshowView view(settings);
    view.show();
    EXPECT_EQ(view.installedStyle(), 10) << "auto-cycling is off at first";
    view.setAutoCyclesTransitionStyle(true);
    std::vector<int> styles;
    for (int i = 0; i < 5; ++i)
        styles.push_back(view.transitionStyle());
    EXPECT_EQ(styles, (std::vector<int> { 10, 11, 0, 1, 2 }));
    // The counter is the process's: another view goes on from it.
    SlideshowView other(settings);
    other.setAutoCyclesTransitionStyle(true);
    EXPECT_EQ(other.transitionStyle(), 3);

    // A negative start counts up through negative styles, which ripple.
    SlideshowView::resetStyleCounter();
    defaults().setInteger(-13, "slideTransition");
    EXPECT_EQ(view.transitionStyle(), -1);
    EXPECT_EQ(view.transitionStyle(), 0);

    // A resize rebuilds, and so advances, only the styles drawn by bounds.
    SlideshowView::resetStyleCounter();
    defaults().setInteger(9, "slideTransition");
    view.updateSubviewsTransition(); // 9, page curl
    view.resize(321, 123);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.installedStyle(), 10) << "the page curl is rebuilt as the next style";
    view.resize(300, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.installedStyle(), 11) << "so is the ripple";
    view.resize(310, 110);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.installedStyle(), 11) << "the swipe keeps its transition";
}

TEST(SlideshowStyles, ValuesOutsideTheTableRippleAndNoPictureChangesNothing)
{
    test::TemporaryFolder folder;
    defaults().setStorageFolder(folder.path());
    QImage from(64, 48, QImage::Format_RGB32);
    from.fill(Qt::red);
    QImage to(64, 48, QImage::Format_RGB32);
    to.fill(Qt::blue);
    auto frame = [&](int style, double t) {
        QImage out(80, 60, QImage::Format_RGB32);
        QPainter p(&out);
        SlideshowView::drawTransition(p, out.rect(), style, from, to, t);
        return out;
    };
    EXPECT_EQ(frame(-3, 0.5), frame(SlideshowView::Ripple, 0.5));
    EXPECT_EQ(frame(57, 0.5), frame(SlideshowView::Ripple, 0.5));
    for (int style = 0; style < SlideshowView::kStyleCount; ++style) {
        SCOPED_TRACE(style);
        // Every style ends on the new picture alone, and halfway differs
        // from both ends.
        EXPECT_EQ(frame(style, 1).pixelColor(40, 30), QColor(Qt::blue));
        EXPECT_NE(frame(style, 0.5), frame(style, 1));
    }

    defaults().setInteger(0, "slideTransition");
    SlideshowSettings settings { defaults() };
    SlideshowView view(settings);
    view.transitionToImage({});
    EXPECT_FALSE(view.isAnimating()) << "nil with nothing shown";
    EXPECT_TRUE(view.currentImage().isNull());
    view.transitionToImage(to);
    EXPECT_TRUE(view.isAnimating());
    EXPECT_EQ(view.currentImage(), to);
}

}
}
