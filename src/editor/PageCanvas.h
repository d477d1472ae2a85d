#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "canvas/PageAppearance.h"
#include "canvas/TextAttributes.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace montrelle {

class AssetCollectionView;
class CanvasContainer;
class CanvasEditor;
class TextLayer;
class View;

// One item of the page as the editor and the document see it: the item view
// (rootView), its photo view (imageView) and what they carry.
class PageItem {
public:
    virtual ~PageItem() = default;

    virtual View& rootView() = 0;
    virtual View& imageView() = 0;

    virtual bool isText() const = 0;
    virtual void setIsText(bool isText) = 0;

    // The photo view's path and image.
    virtual std::optional<std::string> getImagepath() const = 0;
    virtual void setImagepath(const std::string& path) = 0;
    virtual void setImage(const Image& image) = 0;
    // Reads the picture of the file the item names off the main thread and
    // shows it once it arrives, in whichever items name that file by then;
    // `failed` hears why not, on the main thread.
    virtual void loadImageInBackground(std::function<void(const Error&)> failed) = 0;

    virtual TextLayer& getTextLayer() = 0;
    virtual TextAttributes text() const = 0;
    virtual void setText(const TextAttributes& text) = 0;
};

// The page canvas as the editor controller and the document drive it.
class PageCanvas {
public:
    virtual ~PageCanvas() = default;

    virtual View& view() = 0;
    // The canvas itself, when this is the real one.
    virtual AssetCollectionView* assetCollectionView() { return nullptr; }
    // Wiring: the editor controller and the canvas container; not owned.
    virtual void setbvc(CanvasEditor*) { }
    virtual void setsacv(CanvasContainer*) { }

    virtual void reloadData() = 0;
    virtual std::set<int>& randomfillset() = 0;
    virtual void setNnewdocument(int value) = 0;
    virtual int nRow() const = 0;
    virtual void setNRow(int rows) = 0;
    virtual int nCol() const = 0;
    virtual void setNCol(int columns) = 0;
    // The page's size in pixels.
    virtual Size acvOriginSize() const = 0;
    virtual void setAcvOriginSize(Size size) = 0;
    virtual int nTotalView() const = 0;
    virtual void setNTotalView(int total) = 0;
    virtual void setChangeType(int type) = 0;
    // The page's own layout (LayoutValue.h).
    virtual int layoutValue() const = 0;
    virtual void setLayoutValue(int layout) = 0;
    virtual void setModeType(int type) = 0;
    virtual void setTemplateChooseMode(bool on) = 0;

    virtual void insertEmptyNodeToAssetAtIndex(int index) = 0;
    // `count` empty slots, as as many insertions would add them.
    virtual void insertEmptyNodes(size_t count) = 0;
    virtual void setImages(const std::vector<std::string>& paths) = 0;
    virtual void addAssetCollectionViewNode() = 0;
    // Runs `then` once the pictures the fill chose have been read and put
    // in; never when the fill is superseded first.
    virtual void afterFill(std::function<void()> then) = 0;

    virtual void layoutSubviews() = 0;
    // A pass that lays the page out afresh, every photo refitted to its new
    // item: for the commands that give the page a new layout, shape or
    // margins.
    virtual void layoutAfresh() = 0;
    virtual void chagePlace() = 0;
    virtual void LayoutShadowView() = 0;
    virtual void getScatterRects() = 0;
    // Finds the "Classic" or "Focus" division again from the restored
    // items' frames.
    virtual void recoverDivision() { }

    // nodes, back to front.
    virtual int nodeCount() const = 0;
    virtual PageItem& node(int index) = 0;

    virtual PageAppearance appearance() const = 0;
    // Only stores; the redraw follows from the next layout or decoration
    // pass.
    virtual void setAppearance(const PageAppearance& appearance) = 0;
};

}
