#pragma once

#include <memory>
#include <string>
#include <vector>

#include "canvas/CanvasContainer.h"
#include "editing/ImageView.h"
#include "editing/ShapeView.h"
#include "platform/gui/View.h"

namespace montrelle {

class CanvasEditor;
class SlideCarrierView;

// The canvas container: holds the page canvas and, above it, the two
// selection overlays (the item overlay over a whole item, the photo overlay
// over the photo inside its cell), and owns the editing of items by mouse.
// Every press, drag and release on the page, an item or an overlay ends
// here: the press chooses what the gesture does and leaves its choice in
// the fields below, each drag event acts on it, and the release ends it,
// swaps two photos when asked and resets the fields. It also takes the
// page's keys: Delete removes the selected item, and the Command (Ctrl) key
// turns presses and drags into their Command variants.
class SuperAssetCollectionView : public View, public CanvasContainer {
public:
    SuperAssetCollectionView();
    explicit SuperAssetCollectionView(const Rect& frame);

    // The page canvas it holds; not owned (it is a subview).
    AssetCollectionView* getacv() override { return m_acv; }
    void setacv(AssetCollectionView* canvas) { m_acv = canvas; }

    void setbvc(CanvasEditor* bvc) { m_bvc = bvc; }
    CanvasEditor* getbvc() const { return m_bvc; }

    // The overlays, placed above the page canvas on first use.
    ShapeView& shapeViewnode();
    editing::ImageView& imageViewnode();

    // Hides both overlays; nothing else changes.
    void hideShapeView() override;
    // On a Free Style, Circular or Heart page the item overlay stands over
    // the selected item; cell pages show the selection by its outline alone.
    void showSelection() override;
    // Ends the photo-in-cell edit (after a double-click): the item stays
    // selected, as before the double-click.
    void leaveCropMode();
    bool isShapeViewShown() const { return m_shapeView && !m_shapeView->isHidden(); }

    void showTextView() override;
    void hideTextView() override;

    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const Event& event) override;
    void keyUp(const Event&) override { }
    void flagsChanged(const Event& event) override;

    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;
    void mouseMoved(const Event& event) override;
    // Sets the cursor to what a press at the pointer would do.
    void resetCursor();

    // The gesture's state, as the press leaves it for the drag and the
    // release.
    float noldRotation() const { return m_noldRotation; }
    int nFromView() const { return m_nFromView; }
    int nToView() const { return m_nToView; }
    int ncontroller() const { return m_ncontroller; }
    bool isKeydragdown() const { return m_isKeydragdown; }
    bool isClickTextDown() const { return m_isClickTextDown; }
    int nOriginType() const { return m_nOriginType; }
    bool isShapeShow() const { return m_isShapeShow; }
    bool isImageShow() const { return m_isImageShow; }
    bool isMouseDown() const { return m_isMouseDown; }
    // The "layout" the mouse handlers go by: the page's own, except "Free
    // Style" while a text item is dragged on a cell layout.
    int editingLayout() const;

    // The cursor pictures, looked up by name among the resources.
    static Cursor pictureCursor(const char* name);

private:
    void ensureOverlays();
    std::vector<SlideCarrierView*> items() const;
    // The press, drag and release points in the page canvas's coordinates.
    Point canvasPoint(const Event& event) const;
    // Whether a point of the page canvas lies on the item (or its photo) as
    // the page shows it, turns included.
    bool itemHit(const SlideCarrierView& item, Point point) const;
    bool photoHit(const SlideCarrierView& item, Point point) const;
    // The page canvas may be shown zoomed, its frame a multiple of its
    // bounds: the overlays stand in the container's points, the items in
    // the page's.
    double pageScale() const;
    Rect toContainer(const Rect& onPage) const;
    Rect toPage(const Rect& inContainer) const;
    void placeShapeView(const SlideCarrierView& item);
    void placeImageView(const SlideCarrierView& item);
    void refreshCommandKey(const Event& event);

    void pressSelection(const std::vector<SlideCarrierView*>& items, Point point);
    void pressModes(const std::vector<SlideCarrierView*>& items, int layout);
    void rememberRotation();

    void dragItem(SlideCarrierView& item, const Event& event);
    void dragPhoto(SlideCarrierView& item, const Event& event, bool cellLayout);
    void swapDrag(const std::vector<SlideCarrierView*>& items, Point point, bool textStop);
    void swapDragCursor(const SlideCarrierView& item);
    void swapDragTarget(const std::vector<SlideCarrierView*>& items, size_t k, Point point, bool& found);

    // The release's work; mouseUp ends the gesture's undo step around it.
    void releaseGesture(const Event& event);
    // The Edit menu's name of what the gesture under way does.
    std::string gestureName() const;
    // Ends the undo step the press began, if one is open.
    void endGestureEdit(const std::string& name = {});
    void releaseSelection(const std::vector<SlideCarrierView*>& items, SlideCarrierView* target, int clickCount);
    void swapPhotos(size_t from, size_t to);
    void closingResets();
    void popCopyCursor();
    // The cursor shown while no swap drag is under way.
    void setDocumentCursor(const Cursor& cursor);

    AssetCollectionView* m_acv = nullptr;
    CanvasEditor* m_bvc = nullptr;
    std::shared_ptr<ShapeView> m_shapeView;
    std::shared_ptr<editing::ImageView> m_imageView;

    float m_noldRotation = 0;
    int m_nFromView = -1;
    int m_nToView = -1;
    int m_ncontroller = 0;
    bool m_isKeydragdown = false;
    bool m_isClickTextDown = false;
    int m_nOriginType = 0;
    bool m_isShapeShow = false;
    bool m_isImageShow = false;
    bool m_isMouseDown = false;
    // A swap drag pushed the copy cursor, which its release takes back.
    bool m_copyCursorPushed = false;
    // The press began an undo step that its release ends.
    bool m_gestureEditOpen = false;
    Cursor m_documentCursor;
};

}
