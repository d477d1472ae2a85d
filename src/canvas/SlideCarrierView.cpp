/*
 * Implements one page item's view. It holds the item's asset and reports each change to an
 * observer, owns the photo view and links it back as its carrier, and builds six overlay layers on
 * its root layer once awakeFromNib runs. Left clicks select the item on the page canvas reached
 * through the canvas container and show or hide the text panel; right clicks toggle the asset's
 * selection. Text attributes reach the text layer only through upDateTextLayer.
 */
#include "canvas/SlideCarrierView.h"

#include <utility>

#include "canvas/AssetCollectionView.h"
#include "canvas/SlideImageView.h"
#include "canvas/CanvasContainer.h"
#include "models/Asset.h"

namespace montrelle {

namespace {

// Overlays given this mask follow the root layer's size; the shadow layer is built without it.
constexpr uint32_t kResizesWithView = Layer::WidthSizable | Layer::HeightSizable;

std::shared_ptr<Layer> makeOverlay(const Rect& frame, const Color& fill, const Color& border, double borderWidth)
{
    auto layer = std::make_shared<Layer>();
    layer->setFrame(frame);
    layer->setBackgroundColor(fill);
    layer->setBorderColor(border);
    layer->setBorderWidth(borderWidth);
    return layer;
}

}

SlideCarrierView::SlideCarrierView(const Rect& frame)
    : View(frame)
{
}

SlideCarrierView::~SlideCarrierView()
{
    // Cleared first, so dropping the asset during destruction notifies no observer.
    m_assetObserver = nullptr;
    setAsset(nullptr);
    // The photo view may outlive its item in someone's hands.
    if (m_imageView)
        m_imageView->setCarrier(nullptr);
}

void SlideCarrierView::setAsset(std::shared_ptr<Asset> asset)
{
    // Setting the same asset again does nothing and notifies no observer.
    if (asset == m_asset)
        return;
    std::shared_ptr<Asset> previous = std::exchange(m_asset, std::move(asset));
    // The observer runs after the swap, so asset() already returns the new asset while the
    // observer is handed the previous one.
    if (m_assetObserver)
        m_assetObserver(previous);
}

void SlideCarrierView::setImageView(std::shared_ptr<SlideImageView> imageView)
{
    // The old photo view is unlinked and removed before the new one is added, so it stops naming
    // this item as its carrier.
    if (m_imageView)
    {
        m_imageView->setCarrier(nullptr);
        m_imageView->removeFromSuperview();
    }
    m_imageView = std::move(imageView);
    if (m_imageView) {
        m_imageView->setCarrier(this);
        addSubview(m_imageView, Ordering::Below, nullptr);
    }
}

void SlideCarrierView::awakeFromNib()
{
    setNeedsDisplay();
    setWantsLayer(true);
    // The overlays' frame in the root layer's own coordinates: a view framed (50, 60, 200, 150)
    // gives (0, 0, 200, 150).
    Rect frame { 0, 0, this->frame().size.width, this->frame().size.height };

    m_outlineLayer = makeOverlay(frame, Color::rgb(0.95, 0.95, 0.95, 0), Color::rgb(1, 1, 0, 1), 2);
    m_outlineLayer->setAutoresizingMask(kResizesWithView);

    m_frameLayer = makeOverlay(frame, Color::rgb(0.95, 0.95, 0.95, 0), Color::rgb(0.4, 0.4, 0.4, 0.5), 0.5);
    m_frameLayer->setCornerRadius(3);
    m_frameLayer->setShadowOpacity(0.5);
    m_frameLayer->setAutoresizingMask(kResizesWithView);

    m_dragframeLayer = makeOverlay(frame, Color::rgb(1, 1, 1, 0.3), Color::rgb(0, 1, 1, 0.5), 2);
    m_dragframeLayer->setCornerRadius(3);
    m_dragframeLayer->setShadowOpacity(0.5);
    m_dragframeLayer->setAutoresizingMask(kResizesWithView);

    // Lent to the canvas's layer tree as the item's border and drop shadow,
    // so it does not follow this view's size.
    m_shadowLayer = makeOverlay(frame, Color::rgb(1, 1, 1, 1), Color::rgb(1, 1, 1, 0.6), 1);
    m_shadowLayer->setCornerRadius(2);
    m_shadowLayer->setShadowOffset({ 2, -2 });
    m_shadowLayer->setShadowOpacity(0.5);
    m_shadowLayer->setContentsGravity(ContentsGravity::ResizeAspectFill);

    m_backgroundLayer = makeOverlay(frame, Color::rgb(1, 1, 1, 0.8), Color::rgb(0.5, 0.5, 0.5, 0.5), 1.5);
    m_backgroundLayer->setCornerRadius(1);
    m_backgroundLayer->setShadowOpacity(0.2);
    m_backgroundLayer->setAutoresizingMask(kResizesWithView);
    m_backgroundLayer->setContentsGravity(ContentsGravity::ResizeAspectFill);

    m_textLayer = std::make_shared<TextLayer>();
    m_textLayer->setFrame(frame);
    m_textLayer->setBorderColor(Color::rgb(0.5, 0.5, 0.5, 0.5));
    m_textLayer->setBorderWidth(0);
    m_textLayer->setCornerRadius(2);
    m_textLayer->setShadowOffset({ 2, -2 });
    m_textLayer->setShadowOpacity(0.6);
    m_textLayer->setAutoresizingMask(kResizesWithView);
    m_textLayer->setString("");
    m_textLayer->setForegroundColor(Color::rgb(0.1, 0.2, 0.3, 1));
    m_textLayer->setWrapped(true);
    m_textLayer->setTruncationMode(TextLayer::Truncation::End);
    m_textLayer->setFont(Font("Helvetica-Bold", 24));
    m_textLayer->setFontSize(24);

    // Appended after the photo view's layer, so every overlay lies above
    // the photo.
    const std::shared_ptr<Layer>& root = layer();
    // Appended in this order, so by the same rule the outline lies topmost and the frame lowest
    // among the overlays.
    for (const std::shared_ptr<Layer>& overlay : { m_frameLayer, m_shadowLayer, m_backgroundLayer,
             std::shared_ptr<Layer>(m_textLayer), m_dragframeLayer, m_outlineLayer }) {
        root->addSublayer(overlay);
        overlay->setHidden(true);
    }
    root->setMasksToBounds(false);
    root->setHidden(false);
    // A page holds many items and a step of editing changes few.
    root->setShouldRasterize(true);
    root->setContentsGravity(ContentsGravity::ResizeAspectFill);

    // The size the item had when its overlays were built.
    m_selectedsize = this->frame().size;
}

void SlideCarrierView::upDateTextLayer()
{
    // Does nothing before awakeFromNib, when there is no text layer yet.
    if (m_textLayer)
        m_text.applyTo(*m_textLayer);
}

void SlideCarrierView::upDateWithOther(const SlideCarrierView& other)
{
    // Only the flag and the attributes are copied; the text layer is not refreshed, so
    // upDateTextLayer must follow for the change to show, and m_tsarray keeps its own text.
    m_isText = other.m_isText;
    m_text = other.m_text;
}

void SlideCarrierView::mouseDown(const Event& event)
{
    // Only a double click sets the flag; a single click leaves it unchanged.
    if (event.clickCount() == 2)
        m_isDoubleClick = true;
    if (m_sacv) {
        if (AssetCollectionView* canvas = m_sacv->getacv())
            canvas->setViewSelected(this);
        if (m_isText)
            m_sacv->showTextView();
        else
            m_sacv->hideTextView();
    }
    View::mouseDown(event);
}

void SlideCarrierView::rightMouseDown(const Event& event)
{
    // A double right click selects the asset instead of toggling it and redraws at once, skipping
    // the base handler and the shadow flag.
    if (event.clickCount() == 2) {
        if (m_asset)
            m_asset->setIsSelected(true);
        setNeedsDisplay();
        display();
        return;
    }
    // A single right click clears the double-click flag, toggles the asset's selection and marks
    // the shadow for change.
    m_isDoubleClick = false;
    if (m_asset)
        m_asset->setIsSelected(!m_asset->isSelected());
    m_isWantShadowChange = true;
    setNeedsDisplay();
    View::rightMouseDown(event);
}

}
