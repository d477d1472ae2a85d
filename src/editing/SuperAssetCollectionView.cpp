#include "editing/SuperAssetCollectionView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/CanvasEditor.h"
#include "canvas/Resources.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "canvas/UndoableEdit.h"
#include "editing/ItemGeometry.h"
#include "layout/LayoutValue.h"
#include "layout/PhotoFit.h"
#include "platform/gui/Layer.h"
#include "platform/gui/Window.h"

namespace montrelle {

namespace {

bool hasPhoto(const SlideCarrierView& item)
{
    return item.imageView() && !item.imageView()->image().isNull();
}

// One visitor of a gesture's alternatives from several lambdas.
template<class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// Its marks follow at the next showMarks; the placeholder goes too when
// asked.
void deselect(SlideCarrierView& item, bool placeholder)
{
    item.setSelected(false);
    item.setDoubleClick(false);
    if (placeholder)
        item.getbackgroundLayer()->setHidden(true);
}

}

SuperAssetCollectionView::SuperAssetCollectionView()
    : SuperAssetCollectionView(Rect {})
{
}

SuperAssetCollectionView::SuperAssetCollectionView(const Rect& frame)
    : View(frame)
{
    setWantsLayer(true);
    layer()->setBackgroundColor(AssetCollectionView::containerColor());
}

void SuperAssetCollectionView::ensureOverlays()
{
    if (!m_shapeView) {
        m_shapeView = std::make_shared<ShapeView>(Rect {});
        m_shapeView->awakeFromNib();
        m_shapeView->setHidden(true);
        m_imageView = std::make_shared<editing::ImageView>(Rect {});
        m_imageView->awakeFromNib();
        m_imageView->setHidden(true);
    }
    // The page canvas may have come in after them: they lie above it, the
    // photo overlay topmost.
    const auto& views = subviews();
    size_t n = views.size();
    if (n >= 2 && views[n - 2] == m_shapeView && views[n - 1] == m_imageView)
        return;
    addSubview(m_shapeView);
    addSubview(m_imageView);
}

ShapeView& SuperAssetCollectionView::shapeViewnode()
{
    ensureOverlays();
    return *m_shapeView;
}

editing::ImageView& SuperAssetCollectionView::imageViewnode()
{
    ensureOverlays();
    return *m_imageView;
}

void SuperAssetCollectionView::hideShapeView()
{
    ensureOverlays();
    m_shapeView->setShowImage(false);
    m_overlay = Overlay::None;
    showMarks();
}

void SuperAssetCollectionView::showSelection()
{
    ensureOverlays();
    m_shapeView->setShowImage(false);
    m_overlay = Overlay::None;
    if (m_acv && !layoutvalue::tilesThePage(m_acv->layoutValue())) {
        for (SlideCarrierView* item : items()) {
            if (!item->getSelected() || item->isDoubleClick())
                continue;
            m_shapeView->setBText(!hasPhoto(*item));
            placeImageView(*item);
            placeShapeView(*item);
            m_overlay = Overlay::Item;
            break;
        }
    }
    showMarks();
}

SuperAssetCollectionView::Overlay SuperAssetCollectionView::overlayCalledFor(int& subject) const
{
    subject = -1;
    if (!m_acv || m_overlay == Overlay::None)
        return Overlay::None;
    // On a cell layout the overlays stand over the photo edited in its
    // cell, or the selected text item, which is edited as on Free Style;
    // on the others over the first selected item.
    bool cells = layoutvalue::tilesThePage(editingLayout());
    std::vector<SlideCarrierView*> all = items();
    for (size_t k = 0; k < all.size(); ++k) {
        const SlideCarrierView& item = *all[k];
        if (!item.getSelected() || (cells && !item.isDoubleClick() && !item.isText()))
            continue;
        subject = static_cast<int>(k);
        return m_overlay;
    }
    return Overlay::None;
}

bool SuperAssetCollectionView::isDividerGesture() const
{
    return m_gesture && std::holds_alternative<DividerMove>(m_gesture->drag);
}

std::optional<Rect> SuperAssetCollectionView::hoveredDivider() const
{
    if (!m_dividerHover)
        return std::nullopt;
    return m_dividerHover->strip;
}

EditingMarks SuperAssetCollectionView::gestureMarks(Overlay shown, int subject) const
{
    EditingMarks marks;
    if (isSwapping())
        marks.swapTarget = m_gesture->swapMark;
    marks.divider = hoveredDivider();
    marks.dividerMoved = isDividerGesture() && m_acv && m_acv->dividerDrag().isClassicBordhasChange;
    if (shown == Overlay::Photo && !layoutvalue::tilesThePage(editingLayout()))
        marks.photoEdited = subject;
    return marks;
}

void SuperAssetCollectionView::showMarks()
{
    ensureOverlays();
    int subject = -1;
    Overlay shown = overlayCalledFor(subject);
    if (shown != Overlay::None) {
        // The selection moved to another item with no press on it (a swap's
        // release, a command): the overlays go with it.
        SlideCarrierView* item = items()[size_t(subject)];
        if (item != m_placedOn) {
            placeImageView(*item);
            placeShapeView(*item);
        }
    }
    m_shapeView->setHidden(shown != Overlay::Item);
    m_imageView->setHidden(shown != Overlay::Photo);
    m_shown = shown;
    if (m_acv)
        m_acv->setEditingMarks(gestureMarks(shown, subject));
}

void SuperAssetCollectionView::followSelection()
{
    // showMarks lays the overlays only over an item they did not stand
    // over: the same item, changed, is laid again as if new.
    m_placedOn = nullptr;
    showMarks();
}

void SuperAssetCollectionView::showTextView()
{
    if (m_bvc)
        m_bvc->showTextView();
}

void SuperAssetCollectionView::hideTextView()
{
    if (m_bvc)
        m_bvc->hideTextView();
}

int SuperAssetCollectionView::editingLayout() const
{
    // A text drag on a cell layout edits the text item as "Free Style" does.
    // The page keeps its own layout meanwhile, so that nothing is left to
    // restore when the release never comes.
    if (isClickTextDown())
        return layoutvalue::kFreeStyle;
    return m_acv ? m_acv->layoutValue() : layoutvalue::kFreeStyle;
}

std::vector<SlideCarrierView*> SuperAssetCollectionView::items() const
{
    std::vector<SlideCarrierView*> result;
    if (!m_acv)
        return result;
    for (const auto& node : m_acv->nodes())
        result.push_back(node->rootView().get());
    return result;
}

Point SuperAssetCollectionView::canvasPoint(const Event& event) const
{
    Point inContainer = convertPoint(event.locationInWindow(), nullptr);
    return m_acv ? m_acv->convertPoint(inContainer, this) : inContainer;
}

bool SuperAssetCollectionView::itemHit(const SlideCarrierView& item, Point point) const
{
    return item.bounds().contains(item.convertPoint(point, m_acv));
}

bool SuperAssetCollectionView::photoHit(const SlideCarrierView& item, Point point) const
{
    const SlideImageView* photo = item.imageView();
    return photo && photo->bounds().contains(photo->convertPoint(point, m_acv));
}

double SuperAssetCollectionView::pageScale() const
{
    double bounds = m_acv ? m_acv->bounds().size.width : 0;
    return bounds > 0 ? m_acv->frame().size.width / bounds : 1;
}

// Exact, not truncated: a page centred at half a point would otherwise
// shift every item it is dragged by that half point.
Rect SuperAssetCollectionView::toContainer(const Rect& onPage) const
{
    double scale = pageScale();
    return { convertPoint(onPage.origin, m_acv), Size { onPage.size.width * scale, onPage.size.height * scale } };
}

Rect SuperAssetCollectionView::toPage(const Rect& inContainer) const
{
    double scale = pageScale();
    return { m_acv->convertPoint(inContainer.origin, this), Size { inContainer.size.width / scale, inContainer.size.height / scale } };
}

void SuperAssetCollectionView::placeShapeView(const SlideCarrierView& item)
{
    ShapeView& shape = shapeViewnode();
    shape.setvRect(toContainer(item.frame()));
    shape.setFrameRotation(item.frameRotation());
    // What the drag turns it by is compared with this.
    shape.setnewnRotation(shape.frameCenterRotation());
    m_placedOn = &item;
}

void SuperAssetCollectionView::placeImageView(const SlideCarrierView& item)
{
    editing::ImageView& overlay = imageViewnode();
    const SlideImageView* photo = item.imageView();
    if (!photo)
        return;
    double scale = pageScale();
    Point origin = convertPoint(photo->frame().origin, &item);
    overlay.setvRect({ origin, Size { photo->frame().size.width * scale, photo->frame().size.height * scale } });
    overlay.setFrameRotation(photo->frameRotation() + item.frameRotation());
    overlay.setnewnRotation(overlay.frameCenterRotation());
}

void SuperAssetCollectionView::refreshCommandKey(const Event& event)
{
    // Read from every mouse event too: a Command key let go while another
    // window had the keys sends this one no change of modifiers.
    m_isKeydragdown = (event.modifierFlags() & Event::CommandKey) != 0;
}

void SuperAssetCollectionView::flagsChanged(const Event& event)
{
    uint32_t flags = window() ? window()->currentModifierFlags() : event.modifierFlags();
    m_isKeydragdown = (flags & Event::CommandKey) != 0;
}

void SuperAssetCollectionView::leaveCropMode()
{
    bool left = false;
    for (SlideCarrierView* item : items()) {
        if (!item->isDoubleClick())
            continue;
        item->setDoubleClick(false);
        left = true;
    }
    if (!left)
        return;
    showSelection();
    m_cursorOverlay = m_shown == Overlay::Item ? CursorOverlay::Item : CursorOverlay::None;
    resetCursor();
}

bool SuperAssetCollectionView::isSwapping() const
{
    return m_gesture && !m_gesture->cancelled && !isDividerGesture() && (m_isKeydragdown || std::holds_alternative<SwapDrag>(m_gesture->drag));
}

void SuperAssetCollectionView::cancelSwap()
{
    m_gesture->cancelled = true;
    showMarks();
    popCopyCursor();
    resetCursor();
}

void SuperAssetCollectionView::keyDown(const Event& event)
{
    if (event.keyCode() == Event::EscapeKeyCode) {
        if (isSwapping()) {
            cancelSwap();
            return;
        }
        leaveCropMode();
        return;
    }
    // Backspace is the key the platform calls Delete; the PC keyboard's
    // Delete key deletes as well.
    if (event.keyCode() != Event::DeleteKeyCode && event.keyCode() != Event::ForwardDeleteKeyCode)
        return;
    if (!m_bvc)
        return;
    // A "Grid" page keeps its cells: the key clears the selected ones, as
    // Clear Photo does there, and like it does nothing without a selection;
    // a selected text item, which holds no cell, goes.
    if (m_acv && m_acv->layoutValue() == layoutvalue::kGrid) {
        const auto& nodes = m_acv->nodes();
        bool text = std::any_of(nodes.begin(), nodes.end(), [](const auto& node) {
            return node->rootView()->getSelected() && node->rootView()->isText();
        });
        if (!text) {
            if (m_acv->firstSelectedIndex() >= 0)
                m_bvc->deleteImage();
            return;
        }
    }
    // The mark and the removal are one step, counted once.
    UndoableEdit edit(m_bvc, "Delete");
    m_bvc->updateChangeCount(0);
    m_bvc->removeViewNode();
}

// ---- Moves and the cursor ----

void SuperAssetCollectionView::updateDividerHover(Point point)
{
    int d = m_acv ? m_acv->dividerToDrag(point) : -1;
    std::optional<DividerHover> hover;
    if (d >= 0)
        hover = DividerHover { d, rectFromString(m_acv->cgpath()[size_t(d)]) };
    bool changed = hover.has_value() != m_dividerHover.has_value()
        || (hover && (hover->divider != m_dividerHover->divider || hover->strip != m_dividerHover->strip));
    m_dividerHover = hover;
    if (changed)
        showMarks();
}

void SuperAssetCollectionView::mouseExited(const Event& event)
{
    // Moves outside the page no longer reach it, so the last divider
    // hovered would stay marked; a divider being dragged keeps its mark
    // until the release.
    forgetDividerHover();
    View::mouseExited(event);
}

void SuperAssetCollectionView::forgetDividerHover()
{
    if (!m_dividerHover || isDividerGesture())
        return;
    m_dividerHover.reset();
    showMarks();
}

void SuperAssetCollectionView::mouseMoved(const Event& event)
{
    ensureOverlays();
    if (!isDividerGesture())
        updateDividerHover(canvasPoint(event));
    if (m_dividerHover) {
        resetCursor();
        View::mouseMoved(event);
        return;
    }
    Point inShape = m_shapeView->convertPoint(event.locationInWindow(), nullptr);
    Point inImage = m_imageView->convertPoint(event.locationInWindow(), nullptr);
    // Over the photo overlay the cursor still follows the item overlay if
    // it did: the item overlay is consulted first.
    if (m_shapeView->bounds().contains(inShape) && m_shown == Overlay::Item)
        m_cursorOverlay = CursorOverlay::Item;
    else if (m_imageView->bounds().contains(inImage) && m_shown == Overlay::Photo)
        m_cursorOverlay = m_cursorOverlay == CursorOverlay::Item ? CursorOverlay::Item : CursorOverlay::Photo;
    else
        m_cursorOverlay = CursorOverlay::None;
    resetCursor();
    View::mouseMoved(event);
}

Cursor SuperAssetCollectionView::pictureCursor(const char* name)
{
    return Cursor::picture(resourcePath(name, "png"), { 5, 5 });
}

void SuperAssetCollectionView::setDocumentCursor(const Cursor& cursor)
{
    m_documentCursor = cursor;
    // While a swap drag shows the copy cursor the document cursor waits
    // below it.
    if (!m_copyCursorPushed)
        requestCursor(cursor);
}

void SuperAssetCollectionView::resetCursor()
{
    ensureOverlays();
    if (m_dividerHover) {
        bool vertical = AssetCollectionView::isVerticalDivider(m_dividerHover->strip);
        setDocumentCursor(pictureCursor(vertical ? "33" : "22"));
        return;
    }
    OverlayView* deciding = nullptr;
    if (m_cursorOverlay == CursorOverlay::Item)
        deciding = m_shapeView.get();
    else if (m_cursorOverlay == CursorOverlay::Photo)
        deciding = m_imageView.get();
    if (!deciding) {
        setDocumentCursor(Cursor::arrow());
        return;
    }
    if (deciding->isPointInRotationArc()) {
        setDocumentCursor(pictureCursor("4"));
        return;
    }
    if (deciding->isPointInBorderArc()) {
        static constexpr const char* kPictures[8] = { "5", "5", "1", "1", "3", "3", "2", "2" };
        int type = deciding->nMousePointInAreType();
        if (type >= 0 && type < 8)
            setDocumentCursor(pictureCursor(kPictures[type]));
        return;
    }
    setDocumentCursor(isMouseDown() ? Cursor::closedHand() : Cursor::openHand());
}

void SuperAssetCollectionView::popCopyCursor()
{
    if (!m_copyCursorPushed)
        return;
    m_copyCursorPushed = false;
    if (Window* w = window()) {
        w->popCursor();
        w->setCursor(m_documentCursor);
    }
}

// ---- The press ----

void SuperAssetCollectionView::mouseDown(const Event& event)
{
    ensureOverlays();
    refreshCommandKey(event);
    if (Window* w = window()) {
        View* responder = w->firstResponder();
        if (!responder || !responder->isDescendantOf(this))
            w->makeFirstResponder(this);
    }
    // The handle state of an overlay that this press did not reach is an
    // earlier press's: a drag must not resize or turn by it.
    bool pressOnShape = false;
    for (OverlayView* overlay : { static_cast<OverlayView*>(m_shapeView.get()), static_cast<OverlayView*>(m_imageView.get()) }) {
        if (!overlay->takePressMark()) {
            overlay->setIsPointInBorderArc(false);
            overlay->setIsPointInRotationArc(false);
        } else if (overlay == m_shapeView.get()) {
            pressOnShape = true;
        }
    }
    if (!m_acv)
        return;
    AssetCollectionView& canvas = *m_acv;
    // A gesture whose release never came ends here, and so does its step;
    // only the turn it remembered carries over.
    float previousRotation = noldRotation();
    m_gesture.emplace();
    endGestureEdit();
    if (m_bvc) {
        m_bvc->beginUndoableEdit();
        m_gestureEditOpen = true;
    }
    int layout = canvas.layoutValue();
    Point point = canvasPoint(event);

    if (m_dividerHover) {
        // The hover may be older than the last change of the division: the
        // press looks again at what lies under it.
        int d = canvas.dividerToDrag(point);
        if (d >= 0) {
            m_gesture->drag = DividerMove { d };
            m_gesture->noldRotation = previousRotation;
            m_dividerHover = DividerHover { d, canvas.pressDivider(d) };
            showMarks();
            resetCursor();
            return;
        }
        m_dividerHover.reset();
        showMarks();
    }

    std::vector<SlideCarrierView*> all = items();

    if (layoutvalue::tilesThePage(layout)) {
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            SlideCarrierView& item = **it;
            if (!item.isText() || !item.getSelected())
                continue;
            // Only a press on the selected text item, or on the handles
            // shown over it, drags it; a press anywhere else lets it go
            // below, as on the free layouts.
            if (!itemHit(item, point) && !(pressOnShape && m_shown == Overlay::Item))
                continue;
            m_gesture->textDragLayout = layout;
            m_gesture->noldRotation = previousRotation;
            placeShapeView(item);
            showOverlays(Shown::Item);
            m_gesture->drag = chooseDrag();
            return;
        }
    }

    pressSelection(all, point);
    showOverlays(pressModes(all, layout));
    m_gesture->noldRotation = rememberedRotation(previousRotation);

    Point inContainer = convertPoint(event.locationInWindow(), nullptr);
    bool onPage = canvas.bounds().contains(canvas.convertPoint(inContainer, this));
    auto insideShown = [&event](const OverlayView& overlay, bool shown) {
        return shown && overlay.bounds().contains(overlay.convertPoint(event.locationInWindow(), nullptr));
    };
    if (!onPage && !insideShown(*m_shapeView, m_shown == Overlay::Item) && !insideShown(*m_imageView, m_shown == Overlay::Photo)) {
        for (SlideCarrierView* item : all)
            item->setSelected(false);
        hideShapeView();
    }

    m_gesture->drag = chooseDrag();
    showMarks();
    m_cursorOverlay = m_shown == Overlay::Item ? CursorOverlay::Item : m_shown == Overlay::Photo ? CursorOverlay::Photo : CursorOverlay::None;
    resetCursor();
}

void SuperAssetCollectionView::pressSelection(const std::vector<SlideCarrierView*>& all, Point point)
{
    AssetCollectionView& canvas = *m_acv;
    auto dropSelection = [&] {
        canvas.setBSelected(false);
        bool anyText = false;
        for (SlideCarrierView* item : all) {
            item->setSelected(false);
            anyText = anyText || item->isText();
        }
        if (anyText)
            hideTextView();
    };

    if (!m_isKeydragdown) {
        if (m_shown == Overlay::Photo) {
            bool hit = false;
            for (auto it = all.rbegin(); it != all.rend() && !hit; ++it)
                hit = photoHit(**it, point);
            if (!hit)
                dropSelection();
        } else if (m_shown == Overlay::Item) {
            bool kept = false;
            for (auto it = all.rbegin(); it != all.rend(); ++it) {
                SlideCarrierView& item = **it;
                if (!kept && item.getSelected() && itemHit(item, point)) {
                    kept = true;
                    canvas.setBSelected(true);
                } else {
                    item.setSelected(false);
                }
            }
            if (!kept)
                dropSelection();
        } else {
            bool hit = false;
            for (auto it = all.rbegin(); it != all.rend() && !hit; ++it)
                hit = itemHit(**it, point);
            if (!hit)
                dropSelection();
        }
        return;
    }
    if (canvas.bSelected())
        return;
    SlideCarrierView* found = nullptr;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        SlideCarrierView& item = **it;
        if (itemHit(item, point)) {
            found = &item;
            break;
        }
    }
    if (found && !found->isText()) {
        canvas.setBSelected(true);
        found->setSelected(true);
    } else {
        canvas.setBSelected(false);
        for (SlideCarrierView* item : all)
            item->setSelected(false);
    }
}

SuperAssetCollectionView::Shown SuperAssetCollectionView::pressModes(const std::vector<SlideCarrierView*>& all, int layout)
{
    AssetCollectionView& canvas = *m_acv;
    ShapeView& shape = *m_shapeView;
    auto firstSelected = [&all]() -> int {
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i]->getSelected())
                return static_cast<int>(i);
        return -1;
    };
    // The swap source, or, with nothing selected, the marks of the last
    // gesture cleared.
    auto takeSource = [&] {
        int first = firstSelected();
        if (first >= 0) {
            m_gesture->nFromView = all[size_t(first)]->isText() ? -1 : first;
        } else if (canvas.bSelected()) {
            for (SlideCarrierView* item : all)
                item->setDoubleClick(false);
        }
    };
    auto placeOverlaysOn = [&](SlideCarrierView& item) {
        placeImageView(item);
        placeShapeView(item);
    };
    auto nothingToEdit = [&] {
        shape.setShowImage(false);
        shape.setBText(false);
        return Shown::Neither;
    };
    auto dropAll = [&] {
        // An empty slot keeps its placeholder: it is what shows the slot.
        for (SlideCarrierView* item : all)
            deselect(*item, hasPhoto(*item) || item->isText());
    };

    if (layoutvalue::tilesThePage(layout)) {
        if (!canvas.bSelected() && !shape.showImage())
            dropAll();
        else
            takeSource();
        SlideCarrierView* editing = nullptr;
        for (SlideCarrierView* item : all) {
            if (!item->getSelected()) {
                if (hasPhoto(*item))
                    item->getbackgroundLayer()->setHidden(true);
                continue;
            }
            if (!item->isDoubleClick()) {
                if (hasPhoto(*item))
                    item->getbackgroundLayer()->setHidden(true);
                continue;
            }
            editing = item;
            if (hasPhoto(*item))
                shape.setShowImage(true);
            placeOverlaysOn(*item);
            break;
        }
        if (!editing)
            return nothingToEdit();
        // A double-clicked photo is edited under the photo overlay, an
        // empty slot shows the item overlay; an empty slot reached while a
        // photo was being edited shows neither.
        if (!shape.showImage())
            return Shown::Item;
        return hasPhoto(*editing) ? Shown::Photo : Shown::Neither;
    }

    if (!m_isKeydragdown) {
        SlideCarrierView* selected = nullptr;
        for (SlideCarrierView* item : all) {
            if (!item->getSelected()) {
                if (hasPhoto(*item))
                    item->getbackgroundLayer()->setHidden(true);
                continue;
            }
            selected = item;
            placeOverlaysOn(*item);
            break;
        }
        if (!selected)
            return nothingToEdit();
        shape.setBText(!hasPhoto(*selected));
        // The item overlay's own double click asked for its photo.
        return shape.showImage() ? Shown::Photo : Shown::Item;
    }

    // A Command press leaves the overlays as the item's own press left
    // them, unless it lets everything go.
    Shown shown = Shown::Unchanged;
    if (!canvas.bSelected()) {
        dropAll();
        shown = Shown::Neither;
    } else {
        takeSource();
    }
    shape.setShowImage(false);
    return shown;
}

void SuperAssetCollectionView::showOverlays(Shown shown)
{
    if (shown == Shown::Unchanged)
        return;
    m_overlay = shown == Shown::Item ? Overlay::Item : shown == Shown::Photo ? Overlay::Photo : Overlay::None;
    showMarks();
}

float SuperAssetCollectionView::rememberedRotation(float previous) const
{
    if (m_shown == Overlay::Photo) {
        float r = static_cast<float>(m_imageView->frameCenterRotation());
        float a = std::fabs(r);
        if (a < 90)
            return 90 + r;
        if (a < 180)
            return previous + 90;
        return 90;
    }
    if (m_shown == Overlay::Item)
        return static_cast<float>(m_shapeView->frameCenterRotation());
    return previous;
}

SuperAssetCollectionView::Grip SuperAssetCollectionView::gripOf(const OverlayView& overlay)
{
    if (overlay.isPointInBorderArc())
        return Grip::Handle;
    return overlay.isPointInRotationArc() ? Grip::Knob : Grip::Body;
}

SuperAssetCollectionView::Drag SuperAssetCollectionView::chooseDrag() const
{
    int subject = -1;
    Overlay overlay = overlayCalledFor(subject);
    if (layoutvalue::tilesThePage(editingLayout())) {
        if (overlay != Overlay::Photo)
            return SwapDrag {};
        return PhotoDrag { gripOf(*m_imageView), true };
    }
    // The item and its photo are moved through the overlay over them: with
    // none over the selected item (a Command press leaves them as they
    // were) a drag has nothing to go by.
    if (overlay == Overlay::Photo)
        return PhotoDrag { gripOf(*m_imageView), false };
    if (overlay == Overlay::Item)
        return ItemDrag { gripOf(*m_shapeView) };
    return NoSubject {};
}

// ---- The drag ----

void SuperAssetCollectionView::mouseDragged(const Event& event)
{
    ensureOverlays();
    refreshCommandKey(event);
    if (m_acv && isDividerGesture()) {
        // The page counts the change itself, once for each event. The
        // pointer's motion is the window's and the division's points are
        // the page's, which the window shows scaled: taken unscaled, the
        // divider ran ahead of the pointer on a maximised window.
        double scale = pageScale();
        m_dividerHover->strip = m_acv->dragDivider(event.deltaX() / scale, event.deltaY() / scale);
        // The cells moved their items, and the photo edited in one with
        // it: the overlays are laid again where the item now is.
        followSelection();
        return;
    }
    if (m_bvc)
        m_bvc->updateChangeCount(0);
    if (!m_acv || !m_gesture)
        return;
    Gesture& gesture = *m_gesture;
    if (gesture.cancelled)
        return;
    ++gesture.ncontroller;
    Point point = canvasPoint(event);
    std::vector<SlideCarrierView*> all = items();

    // Off the cells the Command key, read at every event, makes a swap drag
    // of whatever the press chose.
    if (m_isKeydragdown && !layoutvalue::tilesThePage(editingLayout())) {
        swapDrag(all, point, false);
        showMarks();
        return;
    }
    auto first = [&all](bool (SlideCarrierView::*mark)() const) -> SlideCarrierView* {
        auto it = std::find_if(all.begin(), all.end(), [mark](const SlideCarrierView* item) { return (item->*mark)(); });
        return it == all.end() ? nullptr : *it;
    };
    std::visit(Overloaded {
                   [](NoSubject) { },
                   [&](ItemDrag drag) {
                       if (SlideCarrierView* item = first(&SlideCarrierView::getSelected))
                           dragItem(*item, event, drag.grip);
                   },
                   [&](PhotoDrag drag) {
                       if (SlideCarrierView* item = first(drag.cellLayout ? &SlideCarrierView::isDoubleClick : &SlideCarrierView::getSelected))
                           dragPhoto(*item, event, drag.cellLayout, drag.grip);
                   },
                   [&](SwapDrag) {
                       swapDrag(all, point, true);
                       showMarks();
                   },
                   [](DividerMove) { },
               },
        gesture.drag);
}

void SuperAssetCollectionView::dragItem(SlideCarrierView& item, const Event& event, Grip grip)
{
    ShapeView& shape = *m_shapeView;
    Rect F0 = shape.frame();
    double dx = event.deltaX();
    double dy = event.deltaY();

    if (grip == Grip::Handle) {
        Size W0 = F0.size;
        Size aspect = hasPhoto(item) ? item.imageView()->image().size() : W0;
        auto size = resizedItemSize(F0.size, shape.nMousePointInAreType(), dx, dy, aspect, !item.isText());
        if (!size)
            return;
        Point origin = resizedItemOrigin(F0.origin, size->width - W0.width, size->height - W0.height, shape.frameRotation());
        // Each side stays above 5 points; NaN sizes fail this as well.
        if (!(size->width > 5) || !(size->height > 5) || !std::isfinite(origin.x) || !std::isfinite(origin.y))
            return;
        Rect resized { origin, *size };
        shape.setvRect(resized);
        Rect onPage = toPage(resized);
        item.setFrame(onPage);
        if (SlideImageView* photo = item.imageView()) {
            double turn = photo->frameRotation();
            photo->setFrameRotation(0);
            photo->setFrame({ item.convertPoint(origin, this), onPage.size });
            photo->setFrameCenterRotation(turn);
        }
        m_acv->LayoutSelectShadowViewSelect();
        item.setSelectedsize(toPage(F0).size);
        return;
    }

    if (grip == Grip::Knob) {
        Point centre = shape.convertPointToView({ F0.size.width / 2, F0.size.height / 2 }, this);
        Point tracked = shape.dragTrackingLocation();
        shape.setDragTrackingLocation({ tracked.x + std::trunc(dx), tracked.y - std::trunc(dy) });
        // On the centre itself there is no direction: the turn stays.
        auto a = AngleFromNorth(centre, tracked, false);
        if (!a)
            return;
        shape.setMyFrameRotation(90 - double(*a));
        shape.setnRotation(shape.myFrameRotation());
        item.setFrameCenterRotation(shape.myFrameRotation());
        m_acv->LayoutSelectShadowViewSelect();
        return;
    }

    Rect moved = F0.translated(dx, -dy);
    shape.setvRect(moved);
    item.setFrame(toPage(moved));
    m_acv->LayoutSelectShadowViewSelect();
}

void SuperAssetCollectionView::dragPhoto(SlideCarrierView& item, const Event& event, bool cellLayout, Grip grip)
{
    editing::ImageView& overlay = *m_imageView;
    SlideImageView* photo = item.imageView();
    bool textSubject = cellLayout && item.isText();
    Rect G0 = overlay.frame();
    double dx = event.deltaX();
    double dy = event.deltaY();
    double scale = pageScale();

    auto showTextLayers = [&item](Size size) {
        for (Layer* layer : { item.getLayer().get(), static_cast<Layer*>(item.getTextLayer().get()) }) {
            layer->setFrame({ 0, 0, size.width, size.height });
            layer->setPosition({ size.width / 2, size.height / 2 });
        }
        item.getTextLayer()->setHidden(false);
    };

    if (grip == Grip::Handle) {
        Size aspect = textSubject ? item.frame().size : (photo ? photo->image().size() : Size {});
        auto size = resizedPhotoSize(G0.size, overlay.nMousePointInAreType(), dx, dy, aspect, cellLayout);
        if (!size)
            return;
        Point origin = resizedPhotoOrigin(G0.origin, size->width - G0.size.width, size->height - G0.size.height, overlay.frameRotation());
        if (!(size->width > 5) || !(size->height > 5) || !std::isfinite(origin.x) || !std::isfinite(origin.y))
            return;
        overlay.setvRect({ origin, *size });
        if (textSubject) {
            item.setFrame(toPage({ origin, *size }));
            showTextLayers(item.frame().size);
        } else if (photo) {
            photo->setFrame({ item.convertPoint(origin, this), Size { size->width / scale, size->height / scale } });
        }
        return;
    }

    if (grip == Grip::Knob) {
        Point centre = overlay.convertPointToView({ G0.size.width / 2, G0.size.height / 2 }, this);
        Point tracked = overlay.dragTrackingLocation();
        overlay.setDragTrackingLocation({ tracked.x + std::trunc(dx), tracked.y - std::trunc(dy) });
        auto a = AngleFromNorth(centre, tracked, false);
        if (!a)
            return;
        // The knob stands east of the centre, so 90 degrees less the angle
        // from north is the turn that keeps it under the pointer, on every
        // layout: a base other than 90 made a turned photo jump on grabbing.
        overlay.setMyFrameRotation(90 - double(*a));
        overlay.setnRotation(overlay.myFrameRotation());
        if (textSubject)
            item.setFrameCenterRotation(overlay.myFrameRotation());
        else if (photo)
            photo->setFrameCenterRotation(overlay.myFrameRotation() - item.frameCenterRotation());
        return;
    }

    Rect moved = G0.translated(dx, -dy);
    overlay.setvRect(moved);
    if (textSubject) {
        item.setFrame(item.frame().translated(dx / scale, -dy / scale));
        showTextLayers(item.frame().size);
    } else if (photo) {
        photo->setFrame({ item.convertPoint(moved.origin, this), Size { moved.size.width / scale, moved.size.height / scale } });
    }
}

void SuperAssetCollectionView::swapDragCursor(const SlideCarrierView& item)
{
    if (!hasPhoto(item) || !item.getSelected())
        return;
    Window* w = window();
    if (!w)
        return;
    if (!m_copyCursorPushed) {
        if (m_gesture->nFromView < 0)
            return;
        w->pushCursor(Cursor::dragCopy());
        m_copyCursorPushed = true;
    } else if (!(w->currentCursor() == Cursor::dragCopy())) {
        w->setCursor(Cursor::dragCopy());
    }
}

void SuperAssetCollectionView::swapDragTarget(const std::vector<SlideCarrierView*>& all, size_t k, Point point, bool& found)
{
    SlideCarrierView& item = *all[k];
    int index = static_cast<int>(k);
    if (!found && itemHit(item, point)) {
        found = true;
        if (index == m_gesture->nFromView) {
            // Over the source the frame stays where it was.
            return;
        }
        if (item.isText()) {
            m_gesture->nToView = -1;
        } else {
            m_gesture->nToView = index;
            m_gesture->swapMark = index;
        }
        return;
    }
    if (m_gesture->swapMark == index)
        m_gesture->swapMark = -1;
}

void SuperAssetCollectionView::swapDrag(const std::vector<SlideCarrierView*>& all, Point point, bool textStop)
{
    bool found = false;
    if (textStop) {
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if ((*it)->isText() && (*it)->getSelected())
                return;
            swapDragCursor(**it);
        }
        for (size_t k = all.size(); k-- > 0;)
            swapDragTarget(all, k, point, found);
        return;
    }
    for (size_t k = all.size(); k-- > 0;) {
        swapDragTarget(all, k, point, found);
        swapDragCursor(*all[k]);
    }
}

// ---- The release ----

std::string SuperAssetCollectionView::gestureName() const
{
    if (!m_gesture)
        return {};
    if (isDividerGesture())
        return "Move Divider";
    if (isClickTextDown())
        return "Move";
    if (m_isKeydragdown)
        return "Swap";
    auto named = [](Grip grip) -> std::string { return grip == Grip::Handle ? "Resize" : grip == Grip::Knob ? "Rotate" : "Move"; };
    return std::visit(Overloaded {
                          [&](NoSubject) { return named(gripOf(*m_shapeView)); },
                          [&](ItemDrag drag) { return named(drag.grip); },
                          [&](PhotoDrag drag) { return named(drag.grip) + " Photo"; },
                          [](SwapDrag) -> std::string { return "Swap"; },
                          [](DividerMove) -> std::string { return "Move Divider"; },
                      },
        m_gesture->drag);
}

void SuperAssetCollectionView::endGestureEdit(const std::string& name)
{
    if (!m_gestureEditOpen)
        return;
    m_gestureEditOpen = false;
    if (m_bvc)
        m_bvc->endUndoableEdit(name);
}

void SuperAssetCollectionView::mouseUp(const Event& event)
{
    ensureOverlays();
    std::string name = m_gestureEditOpen ? gestureName() : std::string();
    releaseGesture(event);
    showMarks();
    endGestureEdit(name);
}

void SuperAssetCollectionView::releaseGesture(const Event& event)
{
    refreshCommandKey(event);
    // The gesture ends here, whatever the release finds.
    Gesture gesture = std::exchange(m_gesture, std::nullopt).value_or(Gesture {});
    if (!m_acv)
        return;
    AssetCollectionView& canvas = *m_acv;
    if (std::holds_alternative<DividerMove>(gesture.drag)) {
        canvas.releaseDivider();
        // The release refits every photo: the overlays go to the photo's
        // new place.
        m_placedOn = nullptr;
        resetCursor();
        return;
    }
    if (gesture.textDragLayout) {
        // The text item stays where it was dropped; its page goes back to
        // being edited by its own layout.
        canvas.LayoutShadowView();
        resetCursor();
        return;
    }
    resetCursor();
    popCopyCursor();
    if (gesture.cancelled) {
        closingResets();
        return;
    }

    Point point = canvasPoint(event);
    std::vector<SlideCarrierView*> all = items();
    bool cellSwap = std::holds_alternative<SwapDrag>(gesture.drag);
    bool found = false;

    if (m_isKeydragdown || cellSwap) {
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->isText() && (*it)->getSelected())
                return;
        SlideCarrierView* target = nullptr;
        for (size_t k = all.size(); k-- > 0;) {
            if (!itemHit(*all[k], point))
                continue;
            if (!all[k]->isText()) {
                gesture.nToView = static_cast<int>(k);
                target = all[k];
                found = true;
            }
            break;
        }
        releaseSelection(all, target);
    }

    int from = gesture.nFromView;
    int to = gesture.nToView;
    bool validPair = from >= 0 && to >= 0 && from != to && found && size_t(from) < all.size() && size_t(to) < all.size();
    if (validPair && (cellSwap || m_isKeydragdown)) {
        if (all[size_t(from)]->isText() || all[size_t(to)]->isText()) {
            canvas.setBSelected(false);
            return;
        }
        swapPhotos(size_t(from), size_t(to));
    }
    closingResets();
}

void SuperAssetCollectionView::releaseSelection(const std::vector<SlideCarrierView*>& all, SlideCarrierView* target)
{
    if (target) {
        for (SlideCarrierView* item : all) {
            if (item == target) {
                item->setSelected(true);
            } else {
                deselect(*item, false);
            }
        }
        return;
    }
    if (!m_acv->bSelected()) {
        for (SlideCarrierView* item : all)
            deselect(*item, false);
        m_overlay = Overlay::None;
        return;
    }
    for (SlideCarrierView* item : all) {
        if (!item->getSelected())
            item->setDoubleClick(false);
    }
}

void SuperAssetCollectionView::swapPhotos(size_t from, size_t to)
{
    auto& nodes = m_acv->nodes();
    SlideCarrierView& source = *nodes[from]->rootView();
    SlideCarrierView& target = *nodes[to]->rootView();
    SlideImageView* s = source.imageView();
    SlideImageView* d = target.imageView();
    if (!s || !d)
        return;
    Rect newS = photofit::fitPhotoToCell(d->frame().size, source.frame().size);
    Rect newD = photofit::fitPhotoToCell(s->frame().size, target.frame().size);
    s->setFrameRotation(0);
    d->setFrameRotation(0);
    s->setFrame(newS);
    d->setFrame(newD);

    // The files go with the pictures, thumbnails and all: a thumbnail that
    // arrives late shows where its file now is.
    s->exchangePhoto(*d);

    target.getbackgroundLayer()->setHidden(hasPhoto(target));
    source.getbackgroundLayer()->setHidden(hasPhoto(source));
}

void SuperAssetCollectionView::closingResets()
{
    for (OverlayView* overlay : { static_cast<OverlayView*>(m_shapeView.get()), static_cast<OverlayView*>(m_imageView.get()) }) {
        overlay->setIsPointInBorderArc(false);
        overlay->setIsPointInRotationArc(false);
    }
    m_acv->getScatterRects();
    setNeedsDisplay();
}

}
