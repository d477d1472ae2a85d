// Borders and shadows of the page's items, and of the selected one.

#include <cmath>
#include <numbers>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/LayerColor.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "layout/LayoutValue.h"
#include "platform/core/Clock.h"

namespace montrelle {

// Fits the item's decoration node and shadow layer to the item's current frame and turn, then
// resizes the item's own overlay layers to the item. A true hideDecorationPhoto hides the
// decoration node's photo.
void AssetCollectionView::decorateItem(SlideCarrierView& view, AssetCollectionViewNode& decoration,
    bool hideDecorationPhoto, int layout)
{
    Rect b = view.bounds();
    double theta = view.frameCenterRotation();

    // The decoration node's item view never shows; it only carries the
    // item's geometry.
    SlideCarrierView& carrier = *decoration.rootView();
    if (hideDecorationPhoto && carrier.imageView())
        carrier.imageView()->setHidden(true);
    carrier.setFrameCenterRotation(theta);
    carrier.setFrame(view.frame());

    // Pages that tile their cells edge to edge give their items no border
    // band.
    double band = m_page.appearance.isBorder && !layoutvalue::tilesThePage(layout) ? m_page.appearance.nbordwidth : 0;
    Point centre = view.convertPointToView({ b.size.width / 2, b.size.height / 2 }, this);

    Layer& shadow = *carrier.getShadowLayer();
    // While the item glides, its border and shadow go with it.
    double now = Clock::now();
    // Read before any of the shadow's new values are set, so the glide below starts from where the
    // shadow was last shown rather than from its new place.
    Layer::Placement seen = shadow.presentedPlacement(now);
    // The shadow is grown by the band on every side around the same centre: a 100 by 60 item with
    // a 3-point band gets a 106 by 66 shadow, 3 points showing past each edge.
    shadow.setBounds({ b.origin.x, b.origin.y, b.size.width + 2 * band, b.size.height + 2 * band });
    shadow.setPosition(centre);
    // Degrees become radians here: a 90-degree item turns the shadow by pi/2.
    shadow.setAffineTransform(AffineTransform::rotation(theta * std::numbers::pi / 180));
    shadow.setBorderColor(opaqueLayerColor(m_page.appearance.shadowcolor));
    shadow.setBorderWidth(layoutvalue::tilesThePage(layout) ? 0 : (m_page.appearance.isBorder ? m_page.appearance.nbordwidth : 0));
    if (m_page.appearance.isShadow) {
        shadow.setShadowOffset({ m_page.appearance.xoffset, m_page.appearance.yoffset });
        shadow.setShadowOpacity(m_page.appearance.nOpacity);
        shadow.setCornerRadius(m_page.appearance.blur);
    } else {
        shadow.setShadowOffset({ 0, 0 });
        shadow.setShadowOpacity(0);
        shadow.setCornerRadius(0);
    }
    // With neither shadow nor border asked for there is nothing to show; a text item never shows
    // one.
    shadow.setHidden(!(m_page.appearance.isShadow || m_page.appearance.isBorder) || view.isText());
    shadow.glideAlong(*view.layer(), seen, now);

    Rect itemBounds { b.origin.x, b.origin.y, b.size.width, b.size.height };
    Point itemCentre { b.size.width / 2, b.size.height / 2 };
    // Each overlay is placed in the item's own coordinates, centred on it: a 100 by 60 item puts
    // them at (50, 30). Null layers are skipped.
    for (Layer* overlay : { view.getLayer().get(), view.getdragframeLayer().get(), view.getFrameLayer().get(),
             view.getbackgroundLayer().get(), static_cast<Layer*>(view.getTextLayer().get()) }) {
        if (!overlay)
            continue;
        overlay->setBounds(itemBounds);
        overlay->setPosition(itemCentre);
    }
}

void AssetCollectionView::LayoutShadowView(size_t from)
{
    int layout = layoutValue();
    size_t i = 0;
    // The i-th arranged item pairs with the i-th decoration node; the count advances for skipped
    // items too, so the pairing stays by position.
    for (SlideCarrierView* view : animatorsForArrangedSubviews()) {
        // Past the end of the decoration nodes there is nothing to pair the
        // item with.
        if (i >= m_nodesShadow.size())
            break;
        size_t index = i++;
        if (index < from || !view->isWantShadowChange() || !view->getShadowLayer())
            continue;
        decorateItem(*view, *m_nodesShadow[index], true, layout);

        bool hasPhoto = view->imageView() && !view->imageView()->image().isNull();
        // The background layer shows only behind an item that is neither text nor showing a photo.
        view->getbackgroundLayer()->setHidden(hasPhoto || view->isText());
    }
}

void AssetCollectionView::LayoutSelectShadowViewSelect()
{
    int layout = layoutValue();
    auto views = animatorsForArrangedSubviews();
    // Only the first selected item that has a shadow layer is decorated, and its decoration photo
    // is left as it is.
    for (size_t i = 0; i < views.size() && i < m_nodesShadow.size(); ++i) {
        if (!views[i]->getSelected() || !views[i]->getShadowLayer())
            continue;
        decorateItem(*views[i], *m_nodesShadow[i], false, layout);
        return;
    }
}

}
