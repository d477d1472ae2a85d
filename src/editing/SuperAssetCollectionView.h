#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "canvas/CanvasContainer.h"
#include "canvas/EditingMarks.h"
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
// here: the press chooses one gesture (moving, resizing or turning the
// selected item or the photo inside it, or dragging a photo onto another
// cell to swap the two), each drag event acts on it, and the release ends
// it, swapping two photos when asked. It also takes the page's keys:
// Delete removes the selected item, and the Command (Ctrl) key turns
// presses and drags into their Command variants. A divider of a Classic or
// Focus page is one more gesture: hovered, pressed, dragged and released
// here, the page canvas moving the cells.
//
// The editing marks (the two overlays, each item's selection outline,
// photo-editing frame and drag frame, the divider mark) are worked out in
// one place, showMarks, from the gesture and the selection: the overlay
// the last press called for, shown over its item while that item is still
// selected, and the marks of the gesture under way. Nothing else shows or
// hides them, and no decision reads them back.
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

    // Shows exactly the marks the gesture and the selection call for.
    void showMarks();
    // A command turned or reshaped the item under the overlays with no
    // press on it: they are laid over it again, at its angle and frame.
    void followSelection();
    // Hides both overlays; nothing else changes.
    void hideShapeView() override;
    // On a Free Style, Circular or Heart page the item overlay stands over
    // the selected item; cell pages show the selection by its outline alone.
    void showSelection() override;
    // Ends the photo-in-cell edit (after a double-click): the item stays
    // selected, as before the double-click.
    void leaveCropMode();
    // The divider under the pointer, or being dragged, and its strip.
    std::optional<Rect> hoveredDivider() const;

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
    // The pointer has left the page: no divider is under it any more,
    // unless one is being dragged.
    void mouseExited(const Event& event) override;
    void forgetDividerHover() override;
    // Sets the cursor to what a press at the pointer would do.
    void resetCursor();

    // The gesture under way, as the press chose it; between a release and
    // the next press there is none.
    float noldRotation() const { return m_gesture ? m_gesture->noldRotation : 0; }
    int nFromView() const { return m_gesture ? m_gesture->nFromView : -1; }
    int nToView() const { return m_gesture ? m_gesture->nToView : -1; }
    int ncontroller() const { return m_gesture ? m_gesture->ncontroller : 0; }
    bool isClickTextDown() const { return m_gesture && m_gesture->textDragLayout; }
    int nOriginType() const { return isClickTextDown() ? *m_gesture->textDragLayout : 0; }
    bool isMouseDown() const { return m_gesture.has_value(); }
    bool isKeydragdown() const { return m_isKeydragdown; }
    // Which overlay's handles the cursor follows.
    bool isShapeShow() const { return m_cursorOverlay == CursorOverlay::Item; }
    bool isImageShow() const { return m_cursorOverlay == CursorOverlay::Photo; }
    // The "layout" the mouse handlers go by: the page's own, except "Free
    // Style" while a text item is dragged on a cell layout.
    int editingLayout() const;

    // The cursor pictures, looked up by name among the resources.
    static Cursor pictureCursor(const char* name);

private:
    // What a press takes hold of on an overlay: its body moves, a handle
    // resizes, the knob turns.
    enum class Grip { Body, Handle, Knob };
    // On a free layout, nothing selected: the drag does nothing.
    struct NoSubject { };
    // The first selected item, under the item overlay.
    struct ItemDrag {
        Grip grip;
    };
    // The photo inside its item, under the photo overlay: on a cell layout
    // the first double-clicked item's, on a free layout the first selected
    // one's.
    struct PhotoDrag {
        Grip grip;
        bool cellLayout;
    };
    // On a cell layout with no photo being edited, a photo dragged onto
    // another cell, to swap the two at the release.
    struct SwapDrag { };
    // A divider of a "Classic" or "Focus" page, by its index in the page's
    // strips, from the press on it to the release: one undo step, none
    // when it did not move.
    struct DividerMove {
        int divider;
    };
    using Drag = std::variant<NoSubject, ItemDrag, PhotoDrag, SwapDrag, DividerMove>;
    // One press's gesture, from the press to its release. A variant rather
    // than a class per gesture: the gestures are a closed set that only
    // this class acts on, each a value or two; a press replaces the last
    // one without an allocation, and std::visit makes each handler say
    // what it does for every gesture. The items are found again at every
    // event rather than held, as the Delete key may remove one mid-drag.
    struct Gesture {
        Drag drag = NoSubject {};
        // A text item on a cell layout edited as on Free Style: the page's
        // own layout, which it keeps meanwhile.
        std::optional<int> textDragLayout;
        // The swap's source and target, indices in the page's nodes; on a
        // free layout the Command key, read at every event, makes any drag
        // a swap drag, so every gesture has them.
        int nFromView = -1;
        int nToView = -1;
        // The item the swap drag is over now and would drop on, which shows
        // its drag frame.
        int swapMark = -1;
        // Drag events since the press.
        int ncontroller = 0;
        // The overlay's turn as the press found it.
        float noldRotation = 0;
        // Escape gave the swap up: the rest of the drag and its release
        // change nothing.
        bool cancelled = false;
    };
    enum class CursorOverlay { None, Item, Photo };
    enum class Overlay { None, Item, Photo };
    // A divider under the pointer: its index and strip.
    struct DividerHover {
        int divider;
        Rect strip;
    };

    void ensureOverlays();
    // A swap drag is under way; Escape gives it up, the photos staying
    // where they are.
    bool isSwapping() const;
    void cancelSwap();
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

    enum class Shown { Unchanged, Neither, Item, Photo };
    void pressSelection(const std::vector<SlideCarrierView*>& items, Point point);
    Shown pressModes(const std::vector<SlideCarrierView*>& items, int layout);
    void showOverlays(Shown shown);
    // The overlay m_overlay calls for and the item it stands over: none
    // once that item is no longer selected (or, on a cell layout, no
    // longer edited in its cell).
    Overlay overlayCalledFor(int& subject) const;
    EditingMarks gestureMarks(Overlay shown, int subject) const;
    bool isDividerGesture() const;
    void updateDividerHover(Point point);
    float rememberedRotation(float previous) const;
    // The drag the page's state at the end of the press asks for.
    Drag chooseDrag() const;
    static Grip gripOf(const OverlayView& overlay);

    void dragItem(SlideCarrierView& item, const Event& event, Grip grip);
    void dragPhoto(SlideCarrierView& item, const Event& event, bool cellLayout, Grip grip);
    void swapDrag(const std::vector<SlideCarrierView*>& items, Point point, bool textStop);
    void swapDragCursor(const SlideCarrierView& item);
    void swapDragTarget(const std::vector<SlideCarrierView*>& items, size_t k, Point point, bool& found);

    // The release's work; mouseUp ends the gesture's undo step around it.
    void releaseGesture(const Event& event);
    // The Edit menu's name of what the gesture under way does.
    std::string gestureName() const;
    // Ends the undo step the press began, if one is open.
    void endGestureEdit(const std::string& name = {});
    void releaseSelection(const std::vector<SlideCarrierView*>& items, SlideCarrierView* target);
    void swapPhotos(size_t from, size_t to);
    void closingResets();
    void popCopyCursor();
    // The cursor shown while no swap drag is under way.
    void setDocumentCursor(const Cursor& cursor);

    AssetCollectionView* m_acv = nullptr;
    CanvasEditor* m_bvc = nullptr;
    std::shared_ptr<ShapeView> m_shapeView;
    std::shared_ptr<editing::ImageView> m_imageView;

    std::optional<Gesture> m_gesture;
    std::optional<DividerHover> m_dividerHover;
    // The overlay the last press (or showSelection) called for, and what
    // showMarks last showed; the item the overlays were last laid over,
    // only compared, never followed.
    Overlay m_overlay = Overlay::None;
    Overlay m_shown = Overlay::None;
    const SlideCarrierView* m_placedOn = nullptr;
    // The keyboard's and the pointer's state, which change with no press:
    // the Command key, and the overlay the pointer was last over (or the
    // one the press left shown).
    bool m_isKeydragdown = false;
    CursorOverlay m_cursorOverlay = CursorOverlay::None;
    // A swap drag pushed the copy cursor, which its release takes back.
    bool m_copyCursorPushed = false;
    // The press began an undo step that its release ends.
    bool m_gestureEditOpen = false;
    Cursor m_documentCursor;
};

}
