#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/gui/Layer.h"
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
    // Values of the "layout" user default that the canvas tells apart.
    static constexpr int kLayoutCircular = 0;
    static constexpr int kLayoutGrid = 1;
    static constexpr int kLayoutHeart = 2;
    static constexpr int kLayoutClassic = 3;
    static constexpr int kLayoutFreeStyle = 4;
    static constexpr int kLayoutFocus = 5;

    explicit AssetCollectionView(const Rect& frame);
    ~AssetCollectionView() override;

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
    // rootLayer; shadowview(i) puts both at position i instead.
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
    // A selected text item at a random place and tilt.
    AssetCollectionViewNode* insertTextNodeToAssetAtIndex(size_t index);
    void addTextAssetCollectionViewNode();
    // A hidden item for the folder model's photo at `index`; none when the
    // model has no such photo.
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
    // Loads a picture of `images` into the slot at `index` and sizes the
    // photo by the layout in force. A picture that cannot be read leaves
    // the slot empty.
    void setNodeImage(size_t index);

    // Puts dropped image files into the target item and the free items
    // after it, then before it. Answers whether any picture was placed;
    // files that cannot be read as pictures are passed over.
    bool dragImages(const ImageDropRequest& request);
    // Puts the picture of one file into the item at `index`; false when
    // there is no such item or the file is no picture.
    bool dragImage(int index, const std::string& path);

    std::vector<std::string>& images() { return m_images; }
    void setImages(std::vector<std::string> images) { m_images = std::move(images); }
    std::set<int>& randomfillset() { return m_randomfillset; }
    void setRandomfillset(std::set<int> set) { m_randomfillset = std::move(set); }
    int nTotalView() const { return m_nTotalView; }
    void setNTotalView(int n) { m_nTotalView = n; }

    // Layout counters and modes.
    int nRow() const { return m_nRow; }
    void setNRow(int n) { m_nRow = n; }
    int nCol() const { return m_nCol; }
    void setNCol(int n) { m_nCol = n; }
    int nPlace() const { return m_nPlace; }
    void setNPlace(int n) { m_nPlace = n; }
    // Margins packed as origin.x = top, origin.y = right, size.width = left,
    // size.height = bottom.
    Rect padrect() const { return m_padrect; }
    void setPadrect(const Rect& r) { m_padrect = r; }
    int changeType() const { return m_changeType; }
    void setChangeType(int type) { m_changeType = type; }
    bool templateChooseMode() const { return m_templateChooseMode; }
    void setTemplateChooseMode(bool mode) { m_templateChooseMode = mode; }
    bool isHorizontal() const { return m_isHorizontal; }
    void setIsHorizontal(bool horizontal) { m_isHorizontal = horizontal; }
    int nnewdocument() const { return m_nnewdocument; }
    void setNnewdocument(int n) { m_nnewdocument = n; }

    // Rectangle lists, of rect strings.
    std::vector<std::string>& rectArray() { return m_rectArray; }
    std::vector<std::string>& cgpath() { return m_cgpath; }
    std::vector<std::string>& cgbigrect() { return m_cgbigrect; }
    // The cells of the photo items, each the "rect" of its entry.
    std::vector<std::string>& divRects() { return m_divRects; }
    std::vector<std::string>& gridRects() { return m_gridRects; }
    std::vector<std::string>& circularRects() { return m_circularRects; }
    std::vector<std::string>& heartRects() { return m_heartRects; }
    std::vector<std::string>& irrigularRects() { return m_irrigularRects; }
    std::vector<std::string>& scatterRects() { return m_scatterRects; }

    // Page appearance.
    const Color& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const Color& c) { m_backgroundColor = c; }
    bool isTransparence() const { return m_isTransparence; }
    void setIsTransparence(bool v) { m_isTransparence = v; }
    bool isGradient() const { return m_isGradient; }
    void setIsGradient(bool v) { m_isGradient = v; }
    const Color& gradientColorb() const { return m_gradientColorb; }
    void setGradientColorb(const Color& c) { m_gradientColorb = c; }
    const Color& gradientColore() const { return m_gradientColore; }
    void setGradientColore(const Color& c) { m_gradientColore = c; }
    double fangle() const { return m_fangle; }
    void setFangle(double degrees) { m_fangle = degrees; }
    bool isLinear() const { return m_isLinear; }
    void setIsLinear(bool v) { m_isLinear = v; }
    bool isBackGroundImage() const { return m_isBackGroundImage; }
    void setIsBackGroundImage(bool v) { m_isBackGroundImage = v; }
    const std::string& strBackgroundImage() const { return m_strBackgroundImage; }
    void setStrBackgroundImage(std::string path) { m_strBackgroundImage = std::move(path); }

    // Photo decoration.
    bool isShadow() const { return m_isShadow; }
    void setIsShadow(bool v) { m_isShadow = v; }
    bool isBorder() const { return m_isBorder; }
    void setIsBorder(bool v) { m_isBorder = v; }
    float xoffset() const { return m_xoffset; }
    void setXoffset(float v) { m_xoffset = v; }
    float yoffset() const { return m_yoffset; }
    void setYoffset(float v) { m_yoffset = v; }
    float blur() const { return m_blur; }
    void setBlur(float v) { m_blur = v; }
    float nOpacity() const { return m_nOpacity; }
    void setNOpacity(float v) { m_nOpacity = v; }
    float nbordwidth() const { return m_nbordwidth; }
    void setNbordwidth(float v) { m_nbordwidth = v; }
    const Color& shadowcolor() const { return m_shadowcolor; }
    void setShadowcolor(const Color& c) { m_shadowcolor = c; }

    // Divider drag state of "Classic" and "Focus" pages.
    bool isClassicBord() const { return m_isClassicBord; }
    void setIsClassicBord(bool v) { m_isClassicBord = v; }
    bool isVBord() const { return m_isVBord; }
    void setIsVBord(bool v) { m_isVBord = v; }
    bool isHBord() const { return m_isHBord; }
    void setIsHBord(bool v) { m_isHBord = v; }
    Rect cbrect() const { return m_cbrect; }
    void setCbrect(const Rect& r) { m_cbrect = r; }
    int nrIndex() const { return m_nrIndex; }
    void setNrIndex(int i) { m_nrIndex = i; }
    bool isClassicBordhasChange() const { return m_isClassicBordhasChange; }
    void setIsClassicBordhasChange(bool v) { m_isClassicBordhasChange = v; }
    bool isHLeft() const { return m_isHLeft; }
    void setIsHLeft(bool v) { m_isHLeft = v; }
    bool isHRight() const { return m_isHRight; }
    void setIsHRight(bool v) { m_isHRight = v; }
    Point dragTrackingLocation() const { return m_dragTrackingLocation; }
    void setDragTrackingLocation(Point p) { m_dragTrackingLocation = p; }
    bool bSelected() const { return m_bSelected; }
    void setBSelected(bool v) { m_bSelected = v; }
    Rect ur() const { return m_ur; }
    void setUr(const Rect& r) { m_ur = r; }
    Rect dr() const { return m_dr; }
    void setDr(const Rect& r) { m_dr = r; }
    Rect lr() const { return m_lr; }
    void setLr(const Rect& r) { m_lr = r; }
    Rect rr() const { return m_rr; }
    void setRr(const Rect& r) { m_rr = r; }
    float xDragLeftMax() const { return m_xDragLeftMax; }
    void setXDragLeftMax(float v) { m_xDragLeftMax = v; }
    float xDragRightMax() const { return m_xDragRightMax; }
    void setXDragRightMax(float v) { m_xDragRightMax = v; }
    float yDragUpMax() const { return m_yDragUpMax; }
    void setYDragUpMax(float v) { m_yDragUpMax = v; }
    float yDragDownMax() const { return m_yDragDownMax; }
    void setYDragDownMax(float v) { m_yDragDownMax = v; }
    float nDragLeftW() const { return m_nDragLeftW; }
    void setNDragLeftW(float v) { m_nDragLeftW = v; }
    float nDragRightW() const { return m_nDragRightW; }
    void setNDragRightW(float v) { m_nDragRightW = v; }
    float nDragUpH() const { return m_nDragUpH; }
    void setNDragUpH(float v) { m_nDragUpH = v; }
    float nDragDownH() const { return m_nDragDownH; }
    void setNDragDownH(float v) { m_nDragDownH = v; }
    float wDragValue() const { return m_wDragValue; }
    void setWDragValue(float v) { m_wDragValue = v; }
    float hDragValue() const { return m_hDragValue; }
    void setHDragValue(float v) { m_hDragValue = v; }

    // Folder loading counters.
    int assetCount() const { return m_assetCount; }
    void setAssetCount(int n) { m_assetCount = n; }
    int addedCount() const { return m_addedCount; }
    void setAddedCount(int n) { m_addedCount = n; }
    bool isAddSubViewFinished() const { return m_isAddSubViewFinished; }
    void setIsAddSubViewFinished(bool v) { m_isAddSubViewFinished = v; }

    // Folder scan notifications; their work runs on the main thread.
    void startLoad(const Notification& notification);
    void loadFinish(const Notification& notification);

    // The layout pass: the layout engine's, unless a pass was installed in
    // its place.
    void layoutSubviews();
    void setLayoutPass(std::function<void(AssetCollectionView&)> pass) { m_layoutPass = std::move(pass); }
    // Re-applies the gap and margins to the cells of a "Classic" or "Focus"
    // page without dividing it again.
    void chagePlace();
    // Records every item's frame as the "Free Style" frame list.
    void getScatterRects();
    void clearGridRects();
    // The canvas as the layout engine sees it.
    LayoutCanvas& layoutCanvas();

    // Decoration passes: every item, or the first selected one.
    void LayoutShadowView();
    void LayoutSelectShadowViewSelect();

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

    // Mouse events go on to the canvas container.
    void mouseDown(const Event& event) override;
    void mouseUp(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseMoved(const Event& event) override;

    // The value of the "layout" user default.
    static int layoutValue();

private:
    // Hands the event to the container; false when there is none, and the
    // superview takes it as for any view.
    bool passToContainer(const Event& event, void (CanvasContainer::*handler)(const Event&));
    // Builds an empty-URL item whose views know the canvas container.
    std::unique_ptr<AssetCollectionViewNode> makeItemNode();
    void removeShadowNodeAtIndex(size_t index);
    void placeEmptySlot(int layout, SlideCarrierView& item);
    void cutCellForSlot(int layout, SlideCarrierView& item);
    void rebuildDivRects();
    // Seeds the fill's draws from the clock, once for each second: seeding
    // again within the second would replay the same draws.
    void seedFill();
    void markDocumentChanged();
    void decorateItem(SlideCarrierView& view, AssetCollectionViewNode& decoration, bool hideDecorationPhoto, int layout);
    void showBackgroundPicture(const Rect& bounds);
    const Image& backgroundPicture();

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
    std::vector<std::string> m_images;
    std::set<int> m_randomfillset;
    int m_nTotalView = 0;

    int m_nRow = 4;
    int m_nCol = 5;
    int m_nPlace = 6;
    Rect m_padrect;
    int m_changeType = 1;
    bool m_templateChooseMode = false;
    bool m_isHorizontal = true;
    int m_nnewdocument = 0;

    std::vector<std::string> m_rectArray;
    std::vector<std::string> m_cgpath;
    std::vector<std::string> m_cgbigrect;
    std::vector<std::string> m_divRects;
    std::vector<std::string> m_gridRects;
    std::vector<std::string> m_circularRects;
    std::vector<std::string> m_heartRects;
    std::vector<std::string> m_irrigularRects;
    std::vector<std::string> m_scatterRects;

    Color m_backgroundColor = Color::rgb(0.89, 0.89, 0.89, 0.9);
    bool m_isTransparence = false;
    bool m_isGradient = false;
    Color m_gradientColorb = Color::rgb(0.6, 0.6, 0.6, 0.6);
    Color m_gradientColore = Color::rgb(1, 1, 1, 0.6);
    double m_fangle = 0;
    bool m_isLinear = true;
    bool m_isBackGroundImage = false;
    std::string m_strBackgroundImage;

    bool m_isShadow = true;
    bool m_isBorder = true;
    float m_xoffset = 2;
    float m_yoffset = -2;
    float m_blur = 0;
    float m_nOpacity = 0.5f;
    float m_nbordwidth = 2;
    Color m_shadowcolor = Color::rgb(1, 1, 1, 1);

    bool m_isClassicBord = false;
    bool m_isVBord = false;
    bool m_isHBord = false;
    Rect m_cbrect;
    int m_nrIndex = 0;
    bool m_isClassicBordhasChange = false;
    bool m_isHLeft = false;
    bool m_isHRight = false;
    Point m_dragTrackingLocation;
    bool m_bSelected = false;
    Rect m_ur;
    Rect m_dr;
    Rect m_lr;
    Rect m_rr;
    float m_xDragLeftMax = 0;
    float m_xDragRightMax = 0;
    float m_yDragUpMax = 0;
    float m_yDragDownMax = 0;
    float m_nDragLeftW = 0;
    float m_nDragRightW = 0;
    float m_nDragUpH = 0;
    float m_nDragDownH = 0;
    float m_wDragValue = 0;
    float m_hDragValue = 0;

    int m_assetCount = 0;
    int m_addedCount = 0;
    bool m_isAddSubViewFinished = false;

    std::function<void(AssetCollectionView&)> m_layoutPass;
    class LayoutSurface;
    std::shared_ptr<LayoutSurface> m_layoutSurface;
    // Work posted to the main thread holds this weakly and is dropped once
    // the canvas is gone.
    std::shared_ptr<AssetCollectionView*> m_alive;
    NotificationCenter::Token m_startObserver;
    NotificationCenter::Token m_finishObserver;
    // The picture last read for the background, and the path it came from.
    std::string m_pictureSourcePath;
    Image m_picture;
    bool m_pictureUnreadable = false;
};

}
