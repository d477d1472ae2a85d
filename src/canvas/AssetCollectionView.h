#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "canvas/DividerDrag.h"
#include "canvas/EditingMarks.h"
#include "canvas/PageAppearance.h"
#include "canvas/PageState.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/gui/Layer.h"
#include "platform/core/AliveToken.h"
#include "platform/core/NotificationCenter.h"
#include "platform/gui/View.h"

namespace montrelle {

class Asset;
class AssetCollection;
class AssetCollectionViewNode;
class CanvasEditor;
class LayoutCanvas;
class SlideCarrierView;
class CanvasContainer;

// Image files dropped on an item's photo: the paths and the item view.
struct ImageDropRequest {
    std::vector<std::string> files;
    View* view = nullptr;
};

// The page canvas: holds the page's state (items, layout counters, margins,
// background and decoration settings, divider drag state, folder loading
// counters), keeps every item's decoration layer in step with it, and
// paints the page behind the items.
//
// Property setters only store; the appearance actions store and then
// re-place the decoration layers or repaint. Main thread only: the folder
// scan's notifications are handed to the main thread in posting order.
class AssetCollectionView : public View {
public:
    // A new page of that layout (LayoutValue.h), which whoever makes the
    // page chooses.
    AssetCollectionView(const Rect& frame, int layout);
    ~AssetCollectionView() override;

    // The grey the container lays around the page, at 0.9 over the window.
    static Color containerColor();
    // The opaque colour a see-through page is seen over on screen: the
    // container's grey over the window's light background. An export in a
    // format without alpha lays the page on it.
    static Color backdropColor();

    // Sets up the canvas's layer once the view is in place.
    void awakeFromNib();
    bool acceptsFirstResponder() const override { return true; }

    // Wiring: plain back-pointers.
    void setsacv(CanvasContainer* sacv) { m_sacv = sacv; }
    CanvasContainer* sacv() const { return m_sacv; }
    void setbvc(CanvasEditor* bvc) { m_bvc = bvc; }
    CanvasEditor* bvc() const { return m_bvc; }

    // The folder model whose "assets" the canvas follows; setting a new one
    // empties the canvas.
    const std::shared_ptr<AssetCollection>& assetCollection() const { return m_assetCollection; }
    void setAssetCollection(std::shared_ptr<AssetCollection> collection);
    // What the canvas does with each change of the folder model's list; the
    // item operations install it.
    std::function<void(AssetCollection&, int kind, size_t index)> onAssetsChange;

    const std::shared_ptr<Layer>& rootLayer() const { return m_rootLayer; }
    void setRootLayer(std::shared_ptr<Layer> layer) { m_rootLayer = std::move(layer); }
    const std::shared_ptr<Layer>& imageLayer() const { return m_imageLayer; }
    void setImageLayer(std::shared_ptr<Layer> layer) { m_imageLayer = std::move(layer); }

    // Items, back to front, and their decoration nodes at the same index.
    using NodeList = std::vector<std::unique_ptr<AssetCollectionViewNode>>;
    NodeList& nodes() { return m_nodes; }
    const NodeList& nodes() const { return m_nodes; }
    NodeList& nodesShadow() { return m_nodesShadow; }
    const NodeList& nodesShadow() const { return m_nodesShadow; }
    // Appends a decoration node whose hidden shadow layer goes on top of
    // rootLayer, where the item added next goes just above it;
    // shadowview(i) puts the node at position i and its layer just under
    // the item now there, which the new item is put under.
    void shadowview();
    void shadowview(int index);
    // The item views, in subview order.
    std::vector<SlideCarrierView*> animatorsForArrangedSubviews() const;

    // Removes every item, decoration node and sublayer of rootLayer.
    void reloadData();
    // Selects the item whose view this is and deselects the others.
    void setViewSelected(SlideCarrierView* view);

    // New items always go on top: at the end of nodes, with a decoration
    // node at the end of nodesShadow. The index arguments of the empty-slot
    // and text insertions are kept for their callers and not used.
    //
    // An empty photo slot, sized and, unless templateChooseMode, placed by
    // the layout in force; on "Classic" and "Focus" pages it cuts a cell.
    AssetCollectionViewNode* insertEmptyNodeToAssetAtIndex(size_t index);
    // Many empty slots, as a saved page restores them: `count` decoration
    // nodes first, then `count` slots (in slices of any size), give the
    // same nodes, layers and order as `count` insertions one after
    // another, in time linear in the page's items: a decoration's layer
    // waits outside the tree until its item comes, and goes in just under
    // it.
    void insertDecorationNodes(size_t count);
    void insertEmptySlots(size_t count);
    // A selected text item at a random place and tilt.
    AssetCollectionViewNode* insertTextNodeToAssetAtIndex(size_t index);
    void addTextAssetCollectionViewNode();
    // A photo item for the folder model's photo at `index`, placed by the
    // next layout pass; none when the model has no such photo. It has the
    // empty-slot look until its picture, read on the decode threads, has
    // arrived; for good when the file does not read.
    AssetCollectionViewNode* insertNodeForAssetAtIndex(size_t index);
    // Takes the item at `index` of nodes off the page; its decoration node
    // is the caller's to remove. An index past the end removes nothing.
    void removeNodeForAssetAtIndex(size_t index);
    // Removes every empty photo slot with its decoration node and recounts
    // nTotalView as the photo items left.
    void removeEmptyShape();
    void selectAllShapes(bool select);
    // Changes of the folder model's list: one item per inserted photo; a
    // removed photo's item is found by the photo itself, so that no other
    // item goes with it; any other kind empties the page.
    void observeValueForKeyPath(int kind, const std::vector<size_t>& indexes);
    void handleAssetsInsertedInCatalogAtIndexes(const std::vector<size_t>& indexes);
    void handleAssetsRemovedFromCatalogAtIndexes(const std::vector<size_t>& indexes);

    // The fill: draws one slot not drawn yet and puts one of `images` in
    // it. Does nothing without slots, pictures or a slot left to draw.
    void addAssetCollectionViewNode();
    // Chooses a picture of `images` for the slot at `index`. The pictures a
    // fill chooses are read together on the decode threads; once they have
    // all arrived each goes into its slot, in the order chosen, and its
    // photo is sized by the layout in force. A picture that cannot be read
    // leaves the slot empty and the window says why. An item given another
    // picture meanwhile (a drop) keeps it.
    void setNodeImage(size_t index);
    // Runs `then` once the pictures of the fill under way have gone in, at
    // once when no fill waits for its pictures. A fill superseded before
    // its pictures arrive (a layout pass, the page emptied or put back)
    // places nothing and runs nothing: its slots stay empty, free to be
    // drawn again.
    void afterFill(std::function<void()> then);

    // Puts dropped image files into the target item and the free items
    // after it, then before it; files that cannot be read as pictures are
    // passed over, and one alert names them. The files are read on the
    // decode threads and the drop goes in, as one undo step, once the
    // pictures it places have all arrived. Answers at once whether the drop
    // is taken: a free item for it, and a file among them that is a regular
    // file.
    bool dragImages(const ImageDropRequest& request);
    // Puts the picture of one file into the item at `index`, reading it on
    // the calling thread; false when there is no such item or the file
    // cannot be read as a picture, which then leaves the item as it was.
    bool dragImage(int index, const std::string& path);
    // Puts a picture already read into the item at `index`, fitted as a
    // dropped one is.
    void placeReadPicture(size_t index, const std::string& path, const Image& picture);
    // Reads the picture of the file the item's photo names on the decode
    // threads and, when it arrives, shows it in every photo of the page that
    // names that file by then and shows no picture of it; nothing when the
    // item names no file. `failed` hears why a file did not read, on the
    // main thread, if the canvas is still there.
    void fillPhotoInBackground(AssetCollectionViewNode& node, std::function<void(const Error&)> failed = {});
    // Whether photo or background files are being read for the page: its
    // drops, photos and background are then not all in yet.
    bool isReadingPictures() const { return m_picturesReading > 0; }
    // Why the page's background picture cannot be drawn, when the page
    // shows one that does not read (read now if need be, as an export
    // reads it); none otherwise.
    std::optional<std::string> undrawnBackgroundPicture();
    // The fill the page shows, as the Background panel's Fill rows number
    // them: a picture that is known not to read leaves the plain colour.
    static constexpr int kFillGradient = 0;
    static constexpr int kFillColour = 1;
    static constexpr int kFillPicture = 2;
    int drawnFill() const;

    std::vector<std::string>& images() { return m_page.images; }
    void setImages(std::vector<std::string> images) { m_page.images = std::move(images); }
    std::set<int>& randomfillset() { return m_page.randomfillset; }
    void setRandomfillset(std::set<int> set) { m_page.randomfillset = std::move(set); }
    int nTotalView() const { return m_page.nTotalView; }
    void setNTotalView(int n) { m_page.nTotalView = n; }

    // Layout counters and modes.
    int nRow() const { return m_page.nRow; }
    void setNRow(int n) { m_page.nRow = n; }
    int nCol() const { return m_page.nCol; }
    void setNCol(int n) { m_page.nCol = n; }
    int changeType() const { return m_page.changeType; }
    void setChangeType(int type) { m_page.changeType = type; }
    bool templateChooseMode() const { return m_templateChooseMode; }
    void setTemplateChooseMode(bool mode) { m_templateChooseMode = mode; }
    int nnewdocument() const { return m_nnewdocument; }
    void setNnewdocument(int n) { m_nnewdocument = n; }

    // Rectangle lists, of rect strings.
    std::vector<std::string>& rectArray() { return m_page.rectArray; }
    std::vector<std::string>& cgpath() { return m_page.cgpath; }
    std::vector<std::string>& cgbigrect() { return m_page.cgbigrect; }
    // The cells of the photo items, each the "rect" of its entry.
    std::vector<std::string>& divRects() { return m_page.divRects; }
    std::vector<std::string>& gridRects() { return m_page.gridRects; }
    std::vector<std::string>& circularRects() { return m_page.circularRects; }
    std::vector<std::string>& heartRects() { return m_page.heartRects; }
    std::vector<std::string>& irrigularRects() { return m_page.irrigularRects; }
    std::vector<std::string>& scatterRects() { return m_page.scatterRects; }

    // Gap, margins, orientation, background and photo decoration. Changing
    // it only stores; the appearance actions below also redraw.
    PageAppearance& appearance() { return m_page.appearance; }
    const PageAppearance& appearance() const { return m_page.appearance; }

    // What the divider drag of a "Classic" or "Focus" page measured and
    // has done.
    DividerDrag& dividerDrag() { return m_dividerDrag; }
    const DividerDrag& dividerDrag() const { return m_dividerDrag; }

    // The screen's editing marks. Every item's selection outline, its
    // photo-editing frame and its drag frame, and the divider mark, are
    // shown here and nowhere else: from each item's selected and
    // photo-editing state and the gesture's marks the canvas container
    // last gave (none without a container). Code that changes a selection
    // calls showMarks; the container gives new gesture marks through
    // setEditingMarks.
    void setEditingMarks(const EditingMarks& marks);
    const EditingMarks& editingMarks() const { return m_editingMarks; }
    void showMarks();

    // An item was picked by the current mouse press.
    bool bSelected() const { return m_bSelected; }
    void setBSelected(bool v) { m_bSelected = v; }

    // Folder loading counters.
    int assetCount() const { return m_assetCount; }
    void setAssetCount(int n) { m_assetCount = n; }
    int addedCount() const { return m_addedCount; }
    void setAddedCount(int n) { m_addedCount = n; }
    bool isAddSubViewFinished() const { return m_isAddSubViewFinished; }
    void setIsAddSubViewFinished(bool v) { m_isAddSubViewFinished = v; }

    // Folder scan notifications; their work runs on the main thread. The
    // pass of a finished scan waits until its photos' pictures are in.
    void startLoad(const Notification& notification);
    void loadFinish(const Notification& notification);
    // Whether a scan posted by this sender is of this page's own folder.
    bool followsScanOf(const void* sender) const;

    // The layout pass: the layout engine's, unless a pass was installed in
    // its place.
    void layoutSubviews();
    void setLayoutPass(std::function<void(AssetCollectionView&)> pass) { m_layoutPass = std::move(pass); }
    // The pass for a new layout, page shape or margins: every photo is
    // refitted to its new item, and the new frames become the "Free Style"
    // frame list.
    void layoutAfresh();
    // Re-applies the gap and margins to the cells of a "Classic" or "Focus"
    // page without dividing it again.
    void chagePlace();
    // Records every item's frame as the "Free Style" frame list.
    void getScatterRects();
    void clearGridRects();
    // The canvas as the layout engine sees it.
    LayoutCanvas& layoutCanvas();

    // Decoration passes: every item, or the first selected one. A page
    // built a slice at a time decorates only the items from `from` on.
    void LayoutShadowView(size_t from = 0);
    void LayoutSelectShadowViewSelect();

    // Commands on the selected items: each changes every selected item.
    // The size commands keep the frame's origin; the item size starts from
    // the item's base size (selectedsize), the photo size from the photo's
    // present frame. Rotations are absolute angles, opacities 0 to 1.
    void chageImageSize(double factor);
    void chageShapeSize(double factor);
    // Takes every item's present size as the base the item size starts
    // from, so that the size command scales each item from what it shows.
    void measureItemSizes();
    void chageShapeRotation(double degrees);
    void chageImageRotation(double degrees);
    void chageShapeAlpha(double alpha);
    void chageImageAlpha(double alpha);

    // Stacking order: the first selected item (nearest the back) moves one
    // step back or forward, or to the very back or front. A step exchanges
    // the contents of the two items' views; back and front move the item
    // itself, with its decoration node, so it keeps everything it carries.
    void exChangeFirstNodePos(int first, int second);
    void moveDown();
    void moveUp();
    void goBack();
    void goFront();
    // The index in nodes of the first selected item, or -1.
    int firstSelectedIndex() const;
    // Takes the first selected item off the page with its decoration node
    // and its cell of the fill. On a "Classic" or "Focus" page a photo
    // item's cell closes: the cells across the divider that cut it off grow
    // over the freed space, and every photo item is fitted to its cell.
    void deleteShape();
    // Takes the item at `index` of nodes off the page with its decoration
    // node and frees its cell of the fill.
    void removeNodeAndTwinAtIndex(size_t index);

    // Appearance actions.
    void photoBorder(bool on);
    void photoShadowview(bool on);
    void shadowOffsetXview(double value);
    void shadowOffsetYview(double value);
    void bordWidth(double value);
    void shadowColorview(const Color& color);
    void shadowOpacity(double value);
    void shadowBlurview(double value);
    void transparent(bool on);
    void pagebackgroundcolor(const Color& color);
    void pagegradient(bool on);
    void gradientColorb(const Color& color);
    void gradientColore(const Color& color);
    void changegradientangle(double degrees);
    void gradientlinear(bool on);
    // 0 gradient, 1 plain colour, anything else the picture.
    void matrixselected(int row);
    // Opens the picture chooser; a chosen file becomes the background
    // picture.
    void backgroundimage();
    void openPanelDidEnd(int returnCode, const std::vector<std::string>& paths);
    void setimagestr(std::string path);
    void upDateLayout(const Rect& margins);

    // The page background and the divider mark.
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;

    // Mouse events go on to the canvas container, whose gesture a divider
    // drag is as well.
    void mouseDown(const Event& event) override;
    void mouseUp(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseMoved(const Event& event) override;
    // The pointer has left the page: no divider is under it any more.
    void mouseExited(const Event& event) override;

    // Divider editing of "Classic" and "Focus" pages (cgpath, cgbigrect,
    // rectArray and divRects, in canvas coordinates).
    //
    // The index of the first divider whose hover zone (its strip moved half
    // the gap into the gap between the items and grown by 2 points) holds
    // `point`, or -1; none unless the division's lists agree with the items.
    int dividerAt(Point point) const;
    // The divider a press at `point` takes hold of: dividerAt on a
    // "Classic" or "Focus" page, -1 on any other.
    int dividerToDrag(Point point) const;
    // The one test of a strip's orientation: a square strip counts as
    // vertical.
    static bool isVerticalDivider(const Rect& strip);
    // The page's side of a divider drag, from the press on divider
    // `divider` (an index dividerToDrag gave) to the release: the press
    // measures both sides and returns the strip; each drag event moves it
    // by the pointer's motion across it (in the page's points, deltaY
    // growing downwards as an event's does), within the travel limits, and
    // returns where it now is; the release fits the photos to the cells
    // once the drag changed them.
    Rect pressDivider(int divider);
    Rect dragDivider(double dx, double dy);
    void releaseDivider();
    // Measures both sides of the pressed divider: the travel limits and the
    // chain extents of dividerDrag(). Text items own no cell and take no
    // part.
    void calculateDragInfo();
    // Moves the pressed divider by `d` points along its drag axis, giving
    // the cells, dividers and regions on both sides their share.
    void moveDivider(float d);
    // Forgets the hovered divider; every change of the division calls it,
    // so that no press reads a strip that is gone.
    void clearDividerHover();
    // The item's frame from its cell: the cell less the gap, and less it
    // twice where the cell meets the right or top edge of the margins.
    void setImageSizeForNode(AssetCollectionViewNode& node, const Rect& cell);
    // Fits the item's photo to a box of `box`'s size by aspect fill,
    // centred; an item without a picture is left alone.
    void setImageSizeForNode1(AssetCollectionViewNode& node, const Rect& box);
    // Lets the cells across divider nrIndex grow over cell `closedCell` of
    // rectArray, stretching the dividers and regions of that side with
    // them. The closed cell's item has already left nodes; the caller
    // removes the cell, the divider and its region afterwards.
    void changeClassicRect(size_t closedCell);
    // Maps the division from the margins of the old bounds onto those of
    // the new ones and rebuilds divRects; items are the caller's.
    void calculateDivRectInfoFromParentView(const Rect& oldBounds, const Rect& newBounds);
    // Finds the division of a "Classic" or "Focus" page again from its
    // photo items' frames, as a page read from a file has nothing else;
    // items that no longer sit in the cells of one (moved, resized or
    // turned by hand) leave the page without a division, as before.
    void recoverDivision();
    // Exchanges the first photo item with a photo item drawn at random from
    // those showing a picture: pictures with their files, frames, photo
    // frames, turns and cells change hands, so every picture stays where it
    // is. Nothing happens without a picture in the first photo item or a
    // partner.
    void changeTheMidImage();

    // The layout this page is laid out by (see LayoutValue.h). Each page
    // keeps its own, so that another window choosing or opening a page of
    // a different layout leaves this one as it is.
    int layoutValue() const { return m_page.layout; }
    void setLayoutValue(int layout) { m_page.layout = layout; }

    // The page's size in pixels: what an export renders and a saved
    // project records. The canvas's frame is only where the page is shown,
    // fitted into the window; 0 × 0 for a page of no size chosen.
    Size acvOriginSize() const { return m_page.pixelSize; }
    void setAcvOriginSize(Size size) { m_page.pixelSize = size; }

    // The page as a value, for undo.
    PageState pageState() const;
    // The same value written over `state`, in the memory it holds: a page
    // of thousands of items taken into fresh memory spent most of its time
    // having the system hand over the pages.
    void pageState(PageState& state) const;
    // Puts the page back as it was: items still on the page are reused,
    // items gone are made again with their identity, items not in the state
    // leave, and every item takes its place in the stacking order. Pictures
    // still shown stay as they are; a photo that names a file and shows no
    // picture has it read again, off the main thread. The canvas keeps the
    // frame it has: its fit in the window is the window's.
    void restorePageState(const PageState& state);
    // Puts one item of the value into the item views of `node`, every field
    // the value holds: the one road from the page value to an item's views,
    // whoever asks (opening a file, undo, redo, output). A value that names
    // no photo model (one read from a file) leaves the item its own.
    static void applyItemState(AssetCollectionViewNode& node, const PageState::Item& item);
    // A page of its own made from the value, for an export or a print to
    // draw: in no window, wired to no editor or container, nothing selected,
    // hovered, dragged or being edited on it, and nothing read for it in
    // the background (a photo whose picture the value does not hold yet
    // keeps its file's name, for whoever draws it to read). It shares the
    // value's pictures and nothing else with the page it was taken from,
    // and follows no folder scan: it may be made, drawn and let go on a
    // thread other than the main thread, one thread at a time.
    static std::unique_ptr<AssetCollectionView> pageForOutput(const PageState& state);

private:
    // dragImage, saying why a file did not go in.
    ErrorOr<void> placeDroppedPicture(int index, const std::string& path);
    // A fill whose pictures are being read.
    struct PendingFill;
    // setNodeImage; `drawn` when the fill's draw took the slot.
    void chooseFillPicture(size_t index, bool drawn);
    // A slot of a fill and the picture chosen for it.
    struct FillSlot;
    // The index in nodes of a fill's slot, unless it has left the page or
    // been given another picture since the picture was chosen.
    std::optional<size_t> fillSlotIndex(const FillSlot& slot) const;
    // The slots the fill under way has drawn: they are no part of the page
    // until its pictures are in.
    std::vector<int> fillDraws() const;
    // Puts the fill's pictures in once the last has arrived.
    void placeFill(const std::shared_ptr<PendingFill>& fill);
    // Forgets the fill under way, giving its drawn slots back.
    void dropFill();
    // Reads a browsed folder's photo for its item off the main thread.
    void readFolderPicture(const std::shared_ptr<Asset>& asset);
    // The pass and decoration a finished scan asks for, once the pictures
    // of its photos are in.
    void layOutScan();
    // A "Grid" page given more photos by a scan than it has cells gets the
    // rows (and, past the tallest grid, the columns) to show them all.
    void growGridToHoldPhotos();
    // A drop whose files are being read.
    struct PendingDrop;
    // Reads what the drop still needs, or puts it in once all has arrived.
    void continueDrop(const std::shared_ptr<PendingDrop>& drop);
    // The items a drop fills, in the order it fills them.
    std::vector<size_t> dropTargets(const PendingDrop& drop);
    // Hands the event to the container; false when there is none, and the
    // superview takes it as for any view.
    bool passToContainer(const Event& event, void (CanvasContainer::*handler)(const Event&));
    // Builds an empty-URL item whose views know the canvas container.
    std::unique_ptr<AssetCollectionViewNode> makeItemNode();
    void removeShadowNodeAtIndex(size_t index);
    void placeEmptySlot(int layout, SlideCarrierView& item);
    // An empty slot's item node, on top, its decoration node already made.
    AssetCollectionViewNode* addEmptyItemNode();
    void cutCellForSlot(int layout, SlideCarrierView& item);
    void rebuildDivRects();
    // The division's lists agree with each other and with the photo items.
    bool hasLiveDivision() const;
    // The node that owns cell k of rectArray, or null.
    AssetCollectionViewNode* cellHolder(size_t cell) const;
    // Closes the cell of the photo item that was the `cell`-th, after the
    // item left nodes.
    void closeCell(size_t cell);
    // The travel allowed towards the after side (right or up) or the
    // before side, never negative.
    float travelLimit(bool afterSide) const;
    // Seeds the fill's draws from the clock, once for each second: seeding
    // again within the second would replay the same draws.
    void seedFill();
    void markDocumentChanged();
    // Makes the item nodes those of the items given, in their order: nodes
    // still on the page are kept, gone ones made again with their identity,
    // others leave; each item's decoration moves with it.
    void arrangeNodesFor(const std::vector<PageState::Item>& items);
    void decorateItem(SlideCarrierView& view, AssetCollectionViewNode& decoration, bool hideDecorationPhoto, int layout);
    void showBackgroundPicture(const Rect& bounds, bool onScreen);
    // The background picture; on screen none until it has been read off the
    // main thread, elsewhere (export, print) read on the spot if need be.
    const Image& backgroundPicture(bool onScreen);
    void takeBackgroundPicture(ErrorOr<Image> read);

    CanvasContainer* m_sacv = nullptr;
    CanvasEditor* m_bvc = nullptr;
    std::shared_ptr<AssetCollection> m_assetCollection;
    uint64_t m_assetsObserver = 0;
    // The folder model's list as the canvas last heard of it, so that a
    // removed photo is known after the model has let it go.
    std::vector<std::shared_ptr<Asset>> m_folderAssets;
    int64_t m_fillSeedSecond = -1;
    std::shared_ptr<Layer> m_rootLayer;
    std::shared_ptr<Layer> m_imageLayer;

    NodeList m_nodes;
    NodeList m_nodesShadow;
    // The page this canvas shows: its one store, read and written through
    // the accessors above and kept whole by undo.
    Page m_page;
    bool m_templateChooseMode = false;
    int m_nnewdocument = 0;
    DividerDrag m_dividerDrag;
    EditingMarks m_editingMarks;
    bool m_bSelected = false;

    int m_assetCount = 0;
    int m_addedCount = 0;
    bool m_isAddSubViewFinished = false;

    std::function<void(AssetCollectionView&)> m_layoutPass;
    class LayoutSurface;
    std::shared_ptr<LayoutSurface> m_layoutSurface;
    // Work posted to the main thread holds this weakly and is dropped once
    // the canvas is gone.
    AliveToken<AssetCollectionView> m_alive;
    NotificationCenter::Token m_startObserver;
    NotificationCenter::Token m_finishObserver;
    // The picture last read for the background, and the path it came from.
    std::string m_pictureSourcePath;
    Image m_picture;
    bool m_pictureUnreadable = false;
    // Why it is unreadable, naming the file.
    std::string m_pictureProblem;
    // Drops waiting for their files, in the order they came.
    std::vector<std::shared_ptr<PendingDrop>> m_drops;
    size_t m_picturesReading = 0;
    // The photo files being read for items: items naming one file share its
    // read, whose arrival fills them all.
    std::set<std::string> m_photoFilesReading;
    // Photo files read and not yet given to their items: those that arrive
    // in one turn of the event loop are given in one pass over the items.
    std::unordered_map<std::string, Image> m_photoFilesArrived;
    void givePhotoFilesArrived();
    std::shared_ptr<PendingFill> m_fill;
    // A browsed folder's photos being read; the pass of a finished scan
    // waits for them, as it sizes the items by their pictures.
    size_t m_folderPicturesReading = 0;
    bool m_scanLayoutWaiting = false;
    bool m_scanBroughtPhotos = false;
};

}
