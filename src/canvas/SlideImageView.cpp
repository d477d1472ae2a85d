/*
 * Implements the photo inside an item. The file path is read from and written to the carrier
 * item's asset, so the photo view holds no path of its own. Rotation and the double-click flag
 * change only through setters that register a restoring step, guarded by a weak reference. Drawing
 * first fills the margin bands left by proportional down-scaling and then draws the image.
 */
#include "canvas/SlideImageView.h"

#include <algorithm>

#include "canvas/AssetCollectionView.h"
#include "canvas/CanvasContainer.h"
#include "canvas/SlideCarrierView.h"
#include "models/Asset.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/core/UndoManager.h"

namespace montrelle {

void SlideImageView::awakeFromNib()
{
    resetCursorRects();
    // Accepts file drops, which performDragOperation passes on to the page canvas.
    registerForDraggedTypes({ DraggingInfo::FilenamesType });
    setNeedsDisplay();
}

std::string SlideImageView::getImagepath() const
{
    if (!m_carrier || !m_carrier->asset())
        return {};
    return m_carrier->asset()->url();
}

void SlideImageView::setImagepath(std::string path)
{
    // Without a carrier, or for the path it already has, nothing changes and no new asset is made.
    if (!m_carrier || path == getImagepath())
        return;
    m_carrier->setAsset(std::make_shared<Asset>(std::move(path)));
}

void SlideImageView::registerUndo(std::function<void(SlideImageView&)> restore)
{
    UndoManager* undo = undoManager();
    if (!undo)
        return;
    // The undo stack may outlive the item: a step for a view that is gone
    // does nothing.
    std::weak_ptr<View> weak = weak_from_this();
    // weak_from_this belongs to View, so the locked pointer is cast back to this class inside the
    // step.
    undo->registerUndo(this, [weak, restore = std::move(restore)] {
        if (auto view = weak.lock())
            restore(static_cast<SlideImageView&>(*view));
    });
}

void SlideImageView::setNewFrameCenterRotation(double degrees)
{
    // An unchanged angle returns before registering, so no empty undo step is added.
    if (degrees == m_rotation)
        return;
    // The step calls this setter with the old angle, so restoring goes through the same check and
    // registration.
    registerUndo([previous = m_rotation](SlideImageView& view) { view.setNewFrameCenterRotation(previous); });
    m_rotation = degrees;
    setFrameCenterRotation(degrees);
}

void SlideImageView::setDoubleClick(bool doubleClick)
{
    if (doubleClick == m_isDoubleClick)
        return;
    registerUndo([previous = m_isDoubleClick](SlideImageView& view) { view.setDoubleClick(previous); });
    m_isDoubleClick = doubleClick;
    setNeedsDisplay();
}

void SlideImageView::restoreUndoableValues(double rotation, bool doubleClick)
{
    m_rotation = rotation;
    if (doubleClick != m_isDoubleClick) {
        m_isDoubleClick = doubleClick;
        setNeedsDisplay();
    }
}

Rect SlideImageView::visibleRect() const
{
    if (!superview())
        return ImageView::visibleRect();
    Rect item = superview()->frame();
    // An item framed (10, 20, 100, 80) gives (14, 24, 92, 72).
    return { item.origin.x + 4, item.origin.y + 4, item.size.width - 8, item.size.height - 8 };
}

void SlideImageView::exchangePhoto(LayoutPhotoView& other)
{
    auto* found = dynamic_cast<SlideImageView*>(&other);
    // Only another SlideImageView is exchanged; any other view, or this one, is ignored.
    if (!found || found == this)
        return;
    SlideImageView& peer = *found;
    Image mine = image();
    setImage(peer.image());
    peer.setImage(std::move(mine));
    // How a picture fills its frame goes with it: a photo moved into an
    // empty slot, which keeps the view's default, sat smaller than its
    // frame, and filled it once the page was saved and opened.
    ImageScaling myScaling = imageScaling();
    setImageScaling(peer.imageScaling());
    peer.setImageScaling(myScaling);
    // Assets swap only when both views sit in items; each setAsset notifies that item's observer.
    if (m_carrier && peer.m_carrier) {
        std::shared_ptr<Asset> myAsset = m_carrier->asset();
        m_carrier->setAsset(peer.m_carrier->asset());
        peer.m_carrier->setAsset(std::move(myAsset));
    }
}

bool SlideImageView::performDragOperation(const DraggingInfo& info)
{
    // A drop that carries a colour is refused even when it also carries file names.
    if (info.hasType(DraggingInfo::ColorType) || !info.hasType(DraggingInfo::FilenamesType))
        return false;
    if (m_sacv) {
        if (AssetCollectionView* canvas = m_sacv->getacv())
            return canvas->dragImages({ info.filenames, superview() });
    }
    return false;
}

std::vector<Rect> SlideImageView::marginBars() const
{
    if (image().isNull() || imageScaling() != ImageScaling::ProportionallyDown)
        return {};
    Size imageSize = image().size();
    Size viewSize = bounds().size;
    // A zero height would divide by zero in the ratios below.
    if (imageSize.height <= 0 || viewSize.height <= 0)
        return {};
    double W = viewSize.width;
    double H = viewSize.height;
    double a = imageSize.width / imageSize.height;
    double v = W / H;
    // Example: a 200×100 view and a 400×400 photo give a = 1 and v = 2, so a < v and b = (200 −
    // 100) / 2 = 50, with bars at x 0 and x 150, each 50 wide and 100 tall. A photo wider than the
    // view gets bars above and below instead.
    if (a > v) {
        double b = (H - W / a) * 0.5;
        return { { 0, 0, W, b }, { 0, H - b, W, b } };
    }
    if (a < v) {
        double b = (W - H * a) * 0.5;
        return { { 0, 0, b, H }, { W - b, 0, b, H } };
    }
    // Equal ratios fill the view and leave no margin.
    return {};
}

bool SlideImageView::drawsInsideBounds() const
{
    auto bars = marginBars();
    // With no bars this is the base class's answer alone.
    return ImageView::drawsInsideBounds()
        && std::all_of(bars.begin(), bars.end(), [&](const Rect& bar) { return bounds().contains(bar); });
}

void SlideImageView::drawRect(GraphicsContext& context, const Rect& dirtyRect)
{
    auto bars = marginBars();
    // The bars are filled before the image is drawn, so the image is drawn over them.
    if (!bars.empty()) {
        context.saveGState();
        context.setFillColor(Color::gray(0, 0.8));
        for (const Rect& bar : bars)
            context.fillRect(bar);
        context.restoreGState();
    }
    ImageView::drawRect(context, dirtyRect);
}

}
