#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/BrowseViewController.h"
#include "platform/archive/UserDefaults.h"
#include "platform/graphics/Geometry.h"
#include "window/SlideshowSettings.h"

class QLabel;
class QMenu;
class QPixmap;
class QTimer;
class QMainWindow;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QWidget;

namespace montrelle {

class BGViewController;
class BackGroundController;
class EditingPaneView;
class FrameController;
class ExportWindowController;
class ImageBrowserController;
class ImagesBox;
class SlideshowView;
class TemplateWindow;
class PageController;
class MainWindowDocument;
class PageExportRoads;
class SourceViewController;
class MainWindowWidget;
class AssetCollectionView;
class SuperAssetCollectionView;
class TextSettingView;
class Window;
class WindowHostWidget;

// The document's main window: the canvas container with the page canvas,
// the editor controller that drives them, the page label and the menus.
class MainWindowController {
public:
    // The window's size when it first opens, in points.
    static constexpr Size kInitialSize { 1100, 800 };
    // The size the page canvas has before a page model is applied.
    static constexpr Size kCanvasSize { 800, 600 };
    // The least room the page is given: the window is no smaller than
    // this beside the photo sources and the editing pane, so that the page
    // never shrinks to nothing.
    static constexpr Size kMinimumPageRoom { 360, 270 };
    // The divider between the photo sources and the page stays within
    // these, whichever side is dragged; the window opens with the widest.
    static constexpr int kSplitMinCoordinate = 150;
    static constexpr int kSplitMaxCoordinate = 200;
    // The Background Pictures window's first size.
    static constexpr Size kBackgroundPicturesSize { 420, 360 };
    static constexpr int kSplitHandleWidth = 4;
    // The object name of File › Export, which other File items are placed by.
    static constexpr char kExportItemName[] = "popSaveMenu";

    explicit MainWindowController(std::shared_ptr<AssetCollectionView> canvas);
    ~MainWindowController();

    MainWindowController(const MainWindowController&) = delete;
    MainWindowController& operator=(const MainWindowController&) = delete;

    void setdoc(MainWindowDocument* document);
    MainWindowDocument* getdoc() const { return m_document; }

    BrowseViewController* getbvc() { return &m_bvc; }
    SourceViewController* getsvc() const { return m_svc.get(); }
    ImageBrowserController* getibc() const { return m_ibc.get(); }
    BGViewController* getbgvc() const { return m_bgvc.get(); }
    // Shows the background picture browser in a window of its own.
    void showBackgroundPictures();
    SuperAssetCollectionView& container() { return *m_container; }
    Window& hostedWindow() { return *m_viewWindow; }
    TextSettingView& textview() { return *m_textview; }
    // The export roads of this window's page.
    PageExportRoads& exportRoads() { return *m_exportRoads; }
    // The export sheet, shown over this window.
    ExportWindowController& epwController() { return *m_epwController; }
    QMainWindow* window() const;

    // The window's frame on screen: origin at the top left of the screen, as
    // the desktop places windows.
    Rect windowFrame() const;
    // The frame a project records for its window: where the window is, of
    // the size whose editing pane the page's coordinates belong to, so that
    // the page reopens in the coordinates its items are saved in.
    Rect pageWindowFrame() const;
    // Takes the given frame (a saved window's), held to the screen's
    // available area; a frame of no size keeps the current one.
    void reSizeWindow(const Rect& frame);
    // The frame a window given `frame` takes within `area` (origin at the
    // top left): no larger than the area and moved inside it, as desktop
    // windows reopen. None for a frame of no size or one that is not
    // finite: a saved file may hold any number there.
    static std::optional<Rect> frameWithin(const Rect& frame, const Rect& area);

    // The new-collage sheet over the window, for a new page.
    void showTemplateWindow();
    // A reopened project: the sheet is begun and cancelled at once, so the
    // chooser never stays up over it.
    void showTemplateWindowAndHide();
    // A new document: the chooser comes first, alone and without Cancel;
    // the window shows once a page has been chosen.
    void beginWithTemplateChooser();
    TemplateWindow* gettwin() const { return m_templateWindow.get(); }
    // A new document whose first chooser is still up: no page yet.
    bool isAtFirstChooser() const { return m_chooserFirst; }

    // The toolbar's commands: each is sent on to the editor controller
    // (Change Style brings the template chooser up over the window).
    void saveToPrint();
    void frameSetting();
    void backGroundSetting();
    void pageSetting();
    void goBack();
    void goFront();
    void moveDown();
    void moveUp();
    void addViewNode();
    void removeViewNode();
    void addTextViewNode();
    void newStytle();
    QToolBar* toolbar() const { return m_tools; }
    // The photo sources beside the page, with the divider between them.
    QSplitter* splitView() const { return m_splitView; }

    // Swaps the page and the slide view, animated by the window transition
    // of the user defaults; neither waits for the animation.
    void swithToSlideView();
    void swithToBrowseView();
    bool isBrowsing() const { return m_isBrowsing; }
    SlideshowView* slideView() const { return m_slideView; }
    // Menu items tagged 11 and 12 apply only while the page is shown, 13
    // only while the slide view is; any other tag always.
    static bool validateMenuItem(int tag, bool isBrowsing);
    // The window's full-screen state, as its resizes last showed it.
    bool isFullModel() const { return m_isFullModel; }
    void toggleFullScreen();
    // The page's container changed size: the page is fitted again.
    void windowDidResize(Size contentSize);

    void setTitle(const std::string& title);
    void setDocumentEdited(bool edited);
    void showWindow();
    // Closes the window without asking the document.
    void close();

private:
    friend class MainWindowWidget;
    void buildMenus();
    // The Window menu's list of the open collages, as they are now.
    void listOpenWindows(QMenu* menu);
    void buildLeftPane();
    // The editing pane, the settings panels and the menus of the editor's
    // commands, each enabled only where it applies.
    void buildEditorCommands(QWidget* central);
    void buildEditorMenus();
    void refreshEditorCommands();
    void activateLayouts();
    void showControls();
    void doWindowAnimation(const QPixmap& before);
    void validateTaggedItems();
    // The photos the slide view shows: the page's, else the photo source's.
    std::vector<std::string> slidePhotos() const;
    void showSlide(int step);

    // The user's settings the window reads: the export sheet and print
    // take theirs from here, the slideshow through its accessor.
    UserDefaults& m_defaults = UserDefaults::standard();
    SlideshowSettings m_slideshowSettings { m_defaults };
    MainWindowDocument* m_document = nullptr;
    std::shared_ptr<AssetCollectionView> m_canvas;
    std::unique_ptr<Window> m_viewWindow;
    std::shared_ptr<SuperAssetCollectionView> m_container;
    BrowseViewController m_bvc;
    std::unique_ptr<ImageBrowserController> m_ibc;
    std::unique_ptr<SourceViewController> m_svc;
    std::unique_ptr<BGViewController> m_bgvc;
    std::unique_ptr<MainWindowWidget> m_window;
    WindowHostWidget* m_host = nullptr;
    QLabel* m_pageinfo = nullptr;
    // The left pane: the photo sources, or the text inspector in their place.
    QStackedWidget* m_leftPane = nullptr;
    QSplitter* m_splitView = nullptr;
    QToolBar* m_tools = nullptr;
    QWidget* m_sourcesPane = nullptr;
    // The text inspector, scrolled sideways when the pane is narrower.
    QWidget* m_textPane = nullptr;
    TextSettingView* m_textview = nullptr;
    bool m_closing = false;
    EditingPaneView* m_editingPane = nullptr;
    FrameController* m_frameController = nullptr;
    BackGroundController* m_backGroundController = nullptr;
    PageController* m_pageController = nullptr;
    ImagesBox* m_imgBoxController = nullptr;
    // Enables each editor command where it applies.
    std::function<void()> m_refreshCommands;
    std::unique_ptr<PageExportRoads> m_exportRoads;
    // A child of the window, which deletes it.
    ExportWindowController* m_epwController = nullptr;
    std::unique_ptr<TemplateWindow> m_templateWindow;
    // A new document's chooser is up and the window waits for it.
    bool m_chooserFirst = false;
    // The container view and the two views swapped into it.
    QStackedWidget* m_containerView = nullptr;
    QWidget* m_browseView = nullptr;
    SlideshowView* m_slideView = nullptr;
    bool m_isBrowsing = true;
    bool m_isFullModel = false;
    Size m_oldSize;
    // What the window's frame holds besides the editing pane, measured at
    // the window's first size: a frame's pane is known before the window
    // has laid itself out at it.
    Size m_chrome;
    std::vector<std::string> m_slides;
    int m_slideIndex = -1;
    QTimer* m_slideTimer = nullptr;
    // Counts the slides asked for; held weakly by their reads.
    std::shared_ptr<int> m_slideReads = std::make_shared<int>(0);
};

}
