// What a new page shape, spacing or margins must leave as the user made it: where each text item stands on the page and how each photo is framed in its cell.

#include <algorithm>
#include <cmath>
#include <utility>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editor/BrowseViewController.h"
#include "layout/PhotoFit.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"

namespace montrelle {

Rect BrowseViewController::unturnedFrame(const View& view)
{
    Rect frame = view.frame();
    Point half { frame.width() / 2, frame.height() / 2 };
    Point centre = AffineTransform::rotationDegrees(view.frameRotation()).apply(half).translated(frame.x(), frame.y());
    return { { centre.x - half.x, centre.y - half.y }, frame.size };
}

void BrowseViewController::setUnturnedFrame(View& view, const Rect& frame)
{
    Point half { frame.width() / 2, frame.height() / 2 };
    Point centre { frame.x() + half.x, frame.y() + half.y };
    Point turned = AffineTransform::rotationDegrees(view.frameRotation()).apply(half);
    view.setFrame({ { centre.x - turned.x, centre.y - turned.y }, frame.size });
}

BrowseViewController::KeptPlaces BrowseViewController::keepPlaces() const
{
    KeptPlaces kept;
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return kept;
    kept.page = canvas->bounds().size;
    for (const auto& node : canvas->nodes()) {
        SlideCarrierView& item = *node->rootView();
        Rect frame = unturnedFrame(item);
        if (item.isText()) {
            if (kept.page.width > 0 && kept.page.height > 0)
                kept.texts.push_back({ item.weak_from_this(),
                    { (frame.x() + frame.width() / 2) / kept.page.width, (frame.y() + frame.height() / 2) / kept.page.height }, frame.size });
            continue;
        }
        SlideImageView& photo = *item.imageView();
        if (!photo.hasImage())
            continue;
        Rect shown = unturnedFrame(photo);
        // The photo stands in the item's own coordinates.
        Size cell = item.bounds().size;
        Rect fitted = photofit::photoFit(cell.width, cell.height, photo.image().size());
        // A photo as the page placed it follows the page's own fit; only
        // one the user moved or enlarged inside its item keeps its framing.
        constexpr double kSame = 0.5;
        bool placedByPage = std::abs(shown.x() - fitted.x()) < kSame && std::abs(shown.y() - fitted.y()) < kSame
            && std::abs(shown.width() - fitted.width()) < kSame && std::abs(shown.height() - fitted.height()) < kSame;
        if (placedByPage || !(shown.width() > 0) || !(shown.height() > 0) || !(fitted.width() > 0))
            continue;
        kept.framings.push_back({ item.weak_from_this(),
            { (cell.width / 2 - shown.x()) / shown.width(), (cell.height / 2 - shown.y()) / shown.height() },
            shown.width() / fitted.width() });
    }
    return kept;
}

void BrowseViewController::putBackPlaces(const KeptPlaces& kept)
{
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    Size page = canvas->bounds().size;
    // Text keeps its size against the page: the side that shrinks most
    // decides, so that a text that fitted the page still fits it.
    double scale = 1;
    if (kept.page.width > 0 && kept.page.height > 0)
        scale = std::min(page.width / kept.page.width, page.height / kept.page.height);
    for (const KeptPlaces::Text& text : kept.texts) {
        auto view = text.item.lock();
        auto* item = dynamic_cast<SlideCarrierView*>(view.get());
        if (!item || item->superview() != canvas)
            continue;
        Size size { text.size.width * scale, text.size.height * scale };
        Point centre { text.centre.x * page.width, text.centre.y * page.height };
        setUnturnedFrame(*item, { { centre.x - size.width / 2, centre.y - size.height / 2 }, size });
        if (scale != 1) {
            TextAttributes attributes = item->textAttributes();
            attributes.nfontSize = std::max(1, int(std::lround(attributes.nfontSize * scale)));
            attributes.applyTo(*item->getTextLayer());
            item->setTextAttributes(std::move(attributes));
        }
    }
    for (const KeptPlaces::Framing& framing : kept.framings) {
        auto view = framing.item.lock();
        auto* item = dynamic_cast<SlideCarrierView*>(view.get());
        if (!item || item->superview() != canvas || !item->imageView()->hasImage())
            continue;
        SlideImageView& photo = *item->imageView();
        Size cell = item->bounds().size;
        Rect fitted = photofit::photoFit(cell.width, cell.height, photo.image().size());
        Size size { fitted.width() * framing.zoom, fitted.height() * framing.zoom };
        double x = cell.width / 2 - framing.focus.x * size.width;
        double y = cell.height / 2 - framing.focus.y * size.height;
        // A photo that covered its item still covers it.
        if (framing.zoom >= 1) {
            x = std::clamp(x, cell.width - size.width, 0.0);
            y = std::clamp(y, cell.height - size.height, 0.0);
        }
        setUnturnedFrame(photo, { { x, y }, size });
    }
    canvas->LayoutShadowView();
}

}
