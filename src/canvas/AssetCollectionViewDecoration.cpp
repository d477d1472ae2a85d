// Borders and shadows of the page's items, and of the selected one.

#include <cmath>
#include <numbers>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/LayerColor.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"

namespace montrelle {

namespace {

// "Grid", "Classic" and "Focus" pages tile their cells edge to edge, so
// their items get no border band.
bool tilesThePage(int layout)
{
    return layout == AssetCollectionView::kLayoutGrid || layout == AssetCollectionView::kLayoutClassic
        || layout == AssetCollectionView::kLayoutFocus;
}

}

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

    double band = m_isBorder && !tilesThePage(layout) ? m_nbordwidth : 0;
    Point centre = view.convertPointToView({ b.size.width / 2, b.size.height / 2 }, this);

    Layer& shadow = *carrier.getShadowLayer();
    shadow.setBounds({ b.origin.x, b.origin.y, b.size.width + 2 * band, b.size.height + 2 * band });
    shadow.setPosition(centre);
    shadow.setAffineTransform(AffineTransform::rotation(theta * std::numbers::pi / 180));
    shadow.setBorderColor(opaqueLayerColor(m_shadowcolor));
    shadow.setBorderWidth(tilesThePage(layout) ? 0 : (m_isBorder ? m_nbordwidth : 0));
    if (m_isShadow) {
        shadow.setShadowOffset({ m_xoffset, m_yoffset });
        shadow.setShadowOpacity(m_nOpacity);
        shadow.setCornerRadius(m_blur);
    } else {
        shadow.setShadowOffset({ 0, 0 });
        shadow.setShadowOpacity(0);
        shadow.setCornerRadius(0);
    }
    shadow.setHidden(!(m_isShadow || m_isBorder) || view.isText());

    Rect itemBounds { b.origin.x, b.origin.y, b.size.width, b.size.height };
    Point itemCentre { b.size.width / 2, b.size.height / 2 };
    for (Layer* overlay : { view.getLayer().get(), view.getdragframeLayer().get(), view.getFrameLayer().get(),
             view.getbackgroundLayer().get(), static_cast<Layer*>(view.getTextLayer().get()) }) {
        if (!overlay)
            continue;
        overlay->setBounds(itemBounds);
        overlay->setPosition(itemCentre);
    }
}

void AssetCollectionView::LayoutShadowView()
{
    int layout = layoutValue();
    size_t i = 0;
    for (SlideCarrierView* view : animatorsForArrangedSubviews()) {
        // Past the end of the decoration nodes there is nothing to pair the
        // item with.
        if (i >= m_nodesShadow.size())
            break;
        size_t index = i++;
        if (!view->isWantShadowChange() || !view->getShadowLayer())
            continue;
        decorateItem(*view, *m_nodesShadow[index], true, layout);

        bool hasPhoto = view->imageView() && !view->imageView()->image().isNull();
        view->getbackgroundLayer()->setHidden(hasPhoto);
        view->getFrameLayer()->setHidden(true);
        view->getdragframeLayer()->setHidden(!m_isClassicBordhasChange);
        if (view->isText()) {
            view->getdragframeLayer()->setHidden(true);
            view->getbackgroundLayer()->setHidden(true);
        }
    }
}

void AssetCollectionView::LayoutSelectShadowViewSelect()
{
    int layout = layoutValue();
    auto views = animatorsForArrangedSubviews();
    for (size_t i = 0; i < views.size() && i < m_nodesShadow.size(); ++i) {
        if (!views[i]->getSelected() || !views[i]->getShadowLayer())
            continue;
        decorateItem(*views[i], *m_nodesShadow[i], false, layout);
        return;
    }
}

}
