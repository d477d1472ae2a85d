#pragma once

#include <chrono>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canvas/CanvasEditor.h"
#include "canvas/PageState.h"
#include "platform/core/AliveToken.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class EditorDocument;
class SlideCarrierView;
class AssetCollection;
class AssetCollectionView;
class AssetCollectionViewNode;
class SuperAssetCollectionView;
class TextPanelControls;
class UndoManager;
class View;

// A settings panel of the editor (page, frame, background, image box): the
// editor fills it from the page and shows it.
class SettingsPanel {
public:
    virtual ~SettingsPanel() = default;
    // Loads the page's present settings into the controls and shows the
    // panel in front.
    virtual void showPanel() = 0;
};

// The editor controller: turns a page model or a saved project into items on
// the page canvas and carries out the user's commands on the page.
class BrowseViewController : public CanvasEditor {
public:
    // What a new text item, and the text entry before any, holds.
    static constexpr const char* kTextPlaceholder = "Input Your Text";

    // A page model: page size in pixels, rows and columns of the "Grid"
    // layout and the cell count of the others. A missing value is 0.
    struct PageModel {
        int width = 0;
        int height = 0;
        int row = 0;
        int col = 0;
        int total = 0;
        bool operator==(const PageModel&) const = default;
    };

    // The state of the editing controls that follow the layout in force.
    struct Controls {
        // Popup items in the order "Classic", "Grid", "Focus", "Free Style",
        // "Circular", "Heart".
        int popLayoutIndex = -1;
        bool stackingEnabled = true; // ibup, ibdown, ibfront, ibback
        bool turningEnabled = true; // ibhorizontal, ibrotationadd, ibrotationreduce
        bool rowColumnShown = false; // rowtext, coltext, rowTextField, colTextField, btnapplyrc
        bool addRemoveShown = true; // btnnew, btnremove
        bool ibrImgsBox = true;
        bool ibsImgsBox = true;
        bool sliderSpace = true;
        bool sliderBorder = true; // and checkBorder
        int rowTextField = 0;
        int colTextField = 0;
        // The page settings: the page-size popup (pbPageSize; -1 for a size
        // of no preset), the size fields and the orientation matrix.
        int pbPageSize = -1;
        int ibpageWidth = 0;
        int ibpageHeight = 0;
        bool horizontal = true;
        bool operator==(const Controls&) const = default;
    };

    BrowseViewController();

    // The outlets the window builds: the page canvas and its container.
    void setOutlets(AssetCollectionView* canvas, SuperAssetCollectionView* container);
    void awakeFromNib();

    void setdoc(EditorDocument* document);
    EditorDocument* getdoc() const { return m_document; }
    SuperAssetCollectionView* getsubview() const { return m_subView; }
    // The page canvas, the one road from the editor and its window to the
    // page; not owned (the window holds it).
    AssetCollectionView* acv() const { return m_assetCollectionView; }
    // The page canvas by the name of the interface the canvas and its
    // container call; the editor itself says acv().
    AssetCollectionView* getacv() override { return m_assetCollectionView; }

    // The page's size in pixels, as the canvas keeps it; 0 × 0 without one.
    Size getPagesize() const;
    float acvOriginRatio() const { return m_acvOriginRatio; }
    // The container the page's own coordinates are the fit into. A new page
    // takes the editing pane of the window at its first size, whatever the
    // window is now, so that a layout, drop or fill gives the same page in
    // any window, which only scales it; an opened page takes the pane its
    // file's window gives it, the coordinates its items were saved in.
    Size pageSpace() const { return m_pageSpace; }
    // The pane of the frame an opened page's window is given, before the
    // window has laid itself out at it.
    void setOpenedSpace(Size space) { m_openedSpace = space; }
    // The page's rows and columns, as the canvas keeps them.
    int getnrow() const;
    int getncol() const;
    bool templateChooseMode() const { return m_templateChooseMode; }
    const PageModel& data() const { return m_data; }

    const std::vector<std::string>& imagesarray() const { return *m_imagesarray; }
    void setImagesarray(std::vector<std::string> paths) { m_imagesarray = std::make_shared<std::vector<std::string>>(std::move(paths)); }
    // Shares the list with its owner (the thumbnail strip): later changes
    // there are the editor's at once.
    void setImagesarray(std::shared_ptr<std::vector<std::string>> paths) { m_imagesarray = paths ? std::move(paths) : std::make_shared<std::vector<std::string>>(); }
    const std::string& strFolder() const { return m_strFolder; }
    void setStrFolder(std::string folder) { m_strFolder = std::move(folder); }
    const std::string& strsavename() const { return m_strsavename; }
    void setStrsavename(std::string name) { m_strsavename = std::move(name); }

    const Controls& controls() const { return m_controls; }
    // The page label ibpageinfo.
    const std::string& pageinfo() const { return m_pageinfo; }
    // Runs after the controls or the page label changed, so the window can
    // show them.
    std::function<void()> onControlsChanged;
    // Brings the window that shows the page to the front.
    std::function<void()> makeKeyAndOrderFront;
    // Shows a passing message in the window's status bar.
    std::function<void(const std::string&)> onStatus;
    // Swaps the page for the slide view.
    std::function<void()> swithToSlideView;

    // A new page, of the layout last chosen.
    void applyModelItem(const PageModel& model);
    // The chooser's answer for the window's page: a page shown is
    // restyled, never emptied: its photos are poured into the new cells in
    // their order, its text items keep their place on the page, its
    // appearance stays, and the change is one undo step that leaves the
    // document changed; the photos the new cells cannot hold are said.
    // Only a window without a page yet gets a new one.
    void changeStyle(const PageModel& model);
    // A saved page, of its own layout; the layout last chosen stays as it
    // was.
    void applyModelItem1(const PageModel& model, int layout);
    void fillAndRandom();
    // A saved page, of its own layout (the layout last chosen stays as it
    // was): the page's rows, columns, slots and appearance, then its model,
    // then its items as setNodeviewFromSaveFile builds them. `cutTexts`
    // texts were cut where the file was read; the window says so once the
    // page is built.
    void setPageFromSaveFile(PageState page, int cutTexts = 0, std::function<void()> opened = {});
    // One item per saved item, in order. The items' frames and text sizes
    // are held within reach of the page first (PageState::Item::holdWithin,
    // times its longer side, in points or pixels; nothing negative).
    //
    // The items are built in slices of at most kRestoreSlice items and
    // about kRestoreSliceTime, kRestoreStep items at a time: the first slice
    // at once for a page it builds whole, each next one (or every one, for
    // a larger page) as a task of the main thread, so that between
    // slices the window paints and answers; 20,000 items built in one piece
    // held it for seconds. `opened` runs once the last item is in (at once for a page
    // of one slice). A page prepared afresh meanwhile ends the building.
    void setNodeviewFromSaveFile(std::vector<PageState::Item> items, int cutTexts = 0, std::function<void()> opened = {});
    static constexpr size_t kRestoreSlice = 250;
    static constexpr std::chrono::milliseconds kRestoreSliceTime { 10 };
    static constexpr size_t kRestoreStep = 16;
    // Items of a saved page are still being built.
    bool isRestoring() const { return m_restoring != nullptr; }
    // Builds what is left of the saved page at once: what is saved or
    // measured is the whole page.
    void finishRestoring();
    static constexpr double kItemReach = PageState::Item::kItemReach;
    static constexpr double kPhotoReach = PageState::Item::kPhotoReach;
    static constexpr size_t kMaxTextCharacters = PageState::Item::kMaxTextCharacters;
    void updataTrackingArea();

    // The layout popup's items, in order, as "layout" values: "Classic",
    // "Grid", "Focus", "Free Style", "Circular", "Heart".
    static constexpr int kLayoutOfPopupItem[6] = { 3, 1, 5, 4, 0, 2 };

    // Layout choice, rows and columns, shuffle and clearing. The row and
    // column fields are read when the layout changes to "Grid" and when the
    // grid is applied.
    void setRowColumnFields(int rows, int columns);
    void chooseLayout(int popupIndex);
    void applyRowAndCol();
    void changeShuffle();
    void clearall();

    // Page size, orientation and zoom.
    void choosePageSize(int index);
    void updataPageSize(Size size);
    // Applies the size of the two fields; a size under one pixel is refused.
    void setPageSizeFields(int width, int height);
    void applyCustomSize();
    // Row 0 of the orientation matrix is landscape, row 1 portrait.
    void matrixActionOrientation(int row);
    void zoomOutPage();
    void zoomInPage();
    // The frame of a page of that size fitted into the container, always
    // 10 points under the tighter side.
    static Rect fitPageToContainer(Size page, Size container);

    // Commands on the selected items and the page's appearance.
    void goBack();
    void goFront();
    void moveDown();
    void moveUp();
    void bordWidth(float width);
    void bordColor(const Color& color);
    void photoBorder(bool on);
    void photoShadow(bool on);
    void shadowOffsetX(float offset);
    void shadowOffsetY(float offset);
    void shadowOpacity(float opacity);
    void shadowBlur(float blur);
    void transparent(bool on);
    void pagebackgroundcolor(const Color& color);
    void pagegradient(bool on);
    void gradientColorb(const Color& color);
    void gradientColore(const Color& color);
    void changegradientangle(float degrees);
    void gradientlinear(bool on);
    void backgroundimage();
    // A picture chosen in the background picture browser: put on the page
    // as a picture chosen with Choose Picture… is.
    void backgroundPictureChosen(const std::string& path);
    void matrixActionBackground(int row);
    void zoomImageSize(float factor);
    void zoomShapeSize(float factor);
    void zoomShapeRatation(float degrees);
    void zoomImageRatation(float degrees);
    void zoomShapeAlpha(float alpha);
    void zoomImageAlpha(float alpha);
    void changePlace(int spacing);
    // The page paddings from the four margin fields.
    void upDateLayout(float top, float right, float left, float bottom);
    void selectAllShapes();
    void selectAllImages() { selectAllShapes(); }
    void selectNonePhotos();
    void deleteImage() override;
    void addViewNode();
    // Takes the first selected item off the page; on "Grid", whose cells
    // stay, the selected text items.
    void removeViewNode() override;
    void roundAdd90();
    void roundReduce90();
    void roundhorizontal();
    void zoomImgsBox(float factor);
    void rHorizontalImgsBox();

    // Whether a command applies now, for the menus and buttons.
    bool hasPage() const;
    bool hasSelection() const;
    bool canAddOrRemoveCells() const;
    // Delete applies: a selection, and on "Grid", whose cells stay, a
    // selected text item.
    bool canDelete() const;
    bool canRestack() const;

    // The settings panels, which the window builds; not owned.
    void setPanels(SettingsPanel* frame, SettingsPanel* backGround, SettingsPanel* page, SettingsPanel* imagesBox);
    void frameSetting();
    void backGroundSetting();
    void pageSetting();
    void setImageBox();

    // Folder browsing: a folder chosen in the open panel replaces the page's
    // items with the folder's photos, once the user agrees to clear a page
    // that has items.
    void openFolderToBrowse();
    // The road of a chosen path: the alerts for a path that is no folder,
    // the question before clearing the page. False when nothing is browsed.
    bool browseChosenPath(const std::string& path);
    void browseFolder(const std::string& path);
    void refresh();
    // The page's window became the key window: the browsed folder is
    // looked at again, for photos added or removed meanwhile.
    void windowDidBecomeKey();
    void beginSlideShow();
    // The container changed size by the difference given: the page is
    // fitted into it again and centred, scaled with its items and cells.
    void applyResizePage(Size difference);
    void resizeFrame(Size difference) { applyResizePage(difference); }
    const std::shared_ptr<AssetCollection>& assetCollection() const { return m_assetCollection; }

    // Text items and the text inspector (textview), which the window
    // builds; the editor works without one.
    void setTextPanelControls(TextPanelControls* inspector) { m_textview = inspector; }
    TextPanelControls* textview() const { return m_textview; }
    // Adds a text item to the page, selected, and opens the inspector on it.
    void addTextViewNode();
    // Shows the text inspector in the left pane, loaded with the selected
    // text item.
    void showTextView() override;
    // Shows the photo sources in the left pane again.
    void hideTextView() override;
    void showImageModel() { hideTextView(); }

    // The inspector's styling commands. Each acts on the selected text
    // items only and marks the document changed, even with none selected.
    void textChange();
    void fontChange(const Font& font);
    void selectFont();
    void textLeft();
    void textMiddle();
    void textRight();
    void textColor(const Color& color);
    void textStrokeColor(const Color& color);
    void chooseStroke(bool on);
    void textWidthChange(float width);
    void checkShadowOrGlow(bool on);
    void textShadowColor(const Color& color);
    void textBlur(float opacity);
    void textOffsetX(float offset);
    void textOffsetY(float offset);
    // The shadow and glow sliders: a shadow of that strength at the item's
    // offset, or a glow (a shadow with no offset); 0 turns it off.
    void chooseTextShadow(float strength);
    void chooseTextGlow(float strength);

    // Which colour well was used last; exactly one is set after any colour
    // or font command.
    bool isClickTextColor() const { return m_isClickTextColor; }
    bool isClickTextBorderColor() const { return m_isClickTextBorderColor; }
    bool isClickTextShadowColor() const { return m_isClickTextShadowColor; }

    // Marks the document changed (0) or clean (2) for the canvas and the
    // commands; without a document nothing is marked. Inside an undoable
    // edit a change is marked once, by the step it makes.
    void updateChangeCount(int change) override;

    // The history of the page's changes: the window's undo manager, which
    // the window sets; without one nothing is recorded. Each command that
    // changes the page is one step, named for the Edit menu.
    void setUndoManager(UndoManager* manager) { m_undoManager = manager; }
    UndoManager* undoManager() const { return m_undoManager; }
    void beginUndoableEdit() override;
    void endUndoableEdit(const std::string& name) override;
    // Undo (or redo) asked for inside a field of the panels: the page's
    // step, after which the fields show the page again, whatever was typed.
    void undoOrRedo(bool undo);
    // Keys typed in the text entry: the text goes to the page at once, and
    // the run of typing is one step, from its first key until its editing
    // ends (the entry loses the focus, the inspector goes, or any other
    // command begins).
    void typeText();
    void endTyping();
    bool isTyping() const { return m_typingOpen; }
    // The page as a value, with its size in pixels, and put back; what an
    // undo step keeps and restores.
    PageState pageState() const;
    void restorePageState(const PageState& state);
    void showStatus(const std::string& text) override;
    bool isTextViewShown() const { return m_textViewShown; }

    // The frame of a W x H page in a container of the given size: its own
    // size centred when it fits strictly, else shrunk to leave 5 points on
    // each side of the binding side.
    static Rect fitPage(Size page, Size container);
    // The frame fitPage gives a page of `pixels` (800 x 600 for a side of
    // 0) in the container as it is now.
    Rect pageFrameInContainer(Size pixels) const;
    // A new text item's frame from the one the canvas gave it: 50 points
    // wider and 50 lower, with the same origin, but never smaller than its
    // text, of the given size unwrapped.
    static Rect newTextFrame(const Rect& given, Size text);
    // Moves an item that reaches past the page back onto it.
    void keepOnPage(SlideCarrierView& item);
    // The controls for a "layout" value.
    static Controls controlsForLayout(int layout);

private:
    enum class ColorWellUsed { Text,
        Outline,
        Shadow };

    void preparePage(const PageModel& model, int layoutOfPage, Size space);
    void restyle(const PageModel& model);
    struct Restoring;
    // Builds the next slice of the saved page's items (all that are left
    // when `all`), and the page's finish after the last.
    void restoreSlice(bool all);
    void postRestoreSlice();
    void fillPhoto(AssetCollectionViewNode& node);
    void restoreItem(Restoring& restoring, size_t index, AssetCollectionViewNode& node);
    // The selected items that are text items, in the order of nodes.
    std::vector<SlideCarrierView*> selectedTextItems();
    void loadTextView();
    void setColorFlags(ColorWellUsed well);
    void setTextAlignment(int textAlignModel, int fieldAlignment);
    // Changes the attributes of every selected text item and shows them.
    void changeSelectedText(const std::function<void(TextAttributes&)>& change);
    void reloadShadowControls();
    // Writes the page label from the page as it is.
    void showPageInfo() override;
    void controlsChanged();
    void changePage(const char* name, const std::function<void(AssetCollectionView&)>& change);
    int layout() const;
    // Makes the page's photo cells rows x columns, keeping its text items.
    void fitGridCells(int rows, int columns);
    // Whether a grid of that many rows and columns may be made; the window
    // says why not.
    bool gridWithinLimits(int rows, int columns);
    void showPageSize();
    void setPagesize(Size size);
    // The page-size popup, the size fields and the orientation from the
    // page's pixel size.
    void loadPageSizeControls();
    void refitPage(bool relayout);
    // Where the text items stand on the page and how the photos the user
    // framed by hand sit in their items, taken before the page is laid out
    // afresh and put back after, at the page's new size.
    struct KeptPlaces {
        // A text item as the user left it: the page it was left on, its
        // frame there (as set, and as if unturned) and its font size. Each
        // page change since is worked out from this, so that changes which
        // cancel out give the text back as it was, not rounded and shrunk
        // by each of them.
        struct Text {
            std::weak_ptr<View> item;
            Size page;
            Rect frame;
            Rect unturned;
            int fontSize = 0;
        };
        struct Framing {
            std::weak_ptr<View> item;
            // The point of the photo, as a share of its width and height,
            // that lies at the centre of its item, and how far the photo is
            // enlarged past just covering the item.
            Point focus;
            double zoom = 1;
        };
        Size page;
        std::vector<Text> texts;
        std::vector<Framing> framings;
    };
    KeptPlaces keepPlaces() const;
    // A view's frame as if it were not turned: its own size about the
    // centre it is turned about. Worked out, never by turning the view back
    // and forth, which would move it by the rounding of the turns. The
    // setter gives the view such a frame, its turn kept.
    static Rect unturnedFrame(const View& view);
    static void setUnturnedFrame(View& view, const Rect& frame);
    void putBackPlaces(const KeptPlaces& kept);
    // Gives a text item its place and size on the page from where it was
    // left, its frame holding its text whole.
    static void placeText(SlideCarrierView& item, const KeptPlaces::Text& text, Size page);
    // What the last page change made of a text item, and from what: a text
    // still as that change left it goes on from the same start, one the
    // user changed since starts from where the user left it.
    struct PlacedText {
        KeptPlaces::Text from;
        Size page;
        Rect frame;
        double rotation = 0;
        int fontSize = 0;
        std::string fontname;
        std::string textstring;
    };
    void zoomPage(double factor);
    void turnSelected(double delta, bool upright);
    // Registers the step that puts `to` back, and its own way back to
    // `from`; undoing it registers the redo the same way.
    // A step between two untouched new pages leaves the document's count
    // alone while the document has no file.
    void registerUndoStep(std::shared_ptr<const PageState> to, std::shared_ptr<const PageState> from, const std::string& name,
        bool untouched = false);
    // The page is a new one that nothing was done to since the chooser made
    // it, in a document with no file.
    bool isUntouched() const;

    EditorDocument* m_document = nullptr;
    AssetCollectionView* m_assetCollectionView = nullptr;
    SuperAssetCollectionView* m_subView = nullptr;

    float m_acvOriginRatio = 0;
    Size m_firstSpace;
    Size m_pageSpace;
    Size m_openedSpace;
    bool m_templateChooseMode = false;
    PageModel m_data;
    std::shared_ptr<std::vector<std::string>> m_imagesarray = std::make_shared<std::vector<std::string>>();
    std::string m_strFolder;
    std::string m_strsavename = "Untitled";
    std::string m_strinputtext;
    Controls m_controls;
    std::string m_pageinfo;
    std::vector<PlacedText> m_placedTexts;
    bool m_textViewShown = false;
    TextPanelControls* m_textview = nullptr;
    bool m_isClickTextColor = false;
    bool m_isClickTextBorderColor = false;
    bool m_isClickTextShadowColor = false;
    SettingsPanel* m_frameController = nullptr;
    SettingsPanel* m_backGroundController = nullptr;
    SettingsPanel* m_pageController = nullptr;
    SettingsPanel* m_imgBoxController = nullptr;
    std::shared_ptr<AssetCollection> m_assetCollection;
    UndoManager* m_undoManager = nullptr;
    // The open undoable edit: how deep the nesting is and the page before
    // it, when there is a history to record it in.
    int m_editDepth = 0;
    std::optional<PageState> m_editBefore;
    // The page as the chooser last made it, while it is a new page; and
    // whether the open edit restyles it untouched.
    std::optional<PageState> m_untouched;
    bool m_untouchedStep = false;
    std::string m_editName;
    // A run of typing is open as an edit of its own; its keys go in while
    // m_inTyping holds.
    bool m_typingOpen = false;
    bool m_inTyping = false;
    // The saved page whose items are being built, slice by slice.
    std::shared_ptr<Restoring> m_restoring;
    // Work that ends after the controller may be gone (an open panel's
    // answer) holds this weakly.
    AliveToken<BrowseViewController> m_alive { this };
};

}
