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
            if (!(kept.page.width > 0 && kept.page.height > 0))
                continue;
            const TextAttributes& attributes = item.textAttributes();
            auto same = [&](const PlacedText& placed) {
                return placed.from.item.lock().get() == &item && placed.page == kept.page && placed.frame == item.frame()
                    && placed.rotation == item.frameRotation() && placed.fontSize == attributes.nfontSize
                    && placed.fontname == attributes.fontname && placed.textstring == attributes.textstring;
            };
            auto placed = std::find_if(m_placedTexts.begin(), m_placedTexts.end(), same);
            if (placed != m_placedTexts.end())
                kept.texts.push_back(placed->from);
            else
                kept.texts.push_back({ item.weak_from_this(), kept.page, item.frame(), frame, attributes.nfontSize });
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

namespace {

// The frame a text item of this size needs to hold its text as its layer
// draws it. Its lines scale with the font, though not to the last hundredth
// of a point: measured a point wider, they break where they broke before.
Size holdingText(const TextLayer& layer, Size size)
{
    constexpr double kLineSlack = 1;
    Size needs = layer.sizeThatFits(size.width + kLineSlack);
    double width = std::max(size.width, needs.width);
    return { width, std::max(size.height, layer.sizeThatFits(width).height) };
}

}

void BrowseViewController::placeText(SlideCarrierView& item, const KeptPlaces::Text& text, Size page)
{
    double rx = page.width / text.page.width;
    double ry = page.height / text.page.height;
    TextAttributes attributes = item.textAttributes();
    attributes.nfontSize = text.fontSize;
    if (rx == 1 && ry == 1) {
        // The page the text was left on: the text as it was left, to the
        // last bit.
        item.setFrame(text.frame);
    } else {
        // The side that shrinks most decides, so that a text that fitted
        // the page still fits it; the font takes whole points, rounded down
        // for the same reason, and the frame follows the font.
        double scale = std::min(rx, ry);
        double textScale = scale;
        if (text.fontSize > 0 && scale != 1) {
            // A size that comes out whole in exact arithmetic stays whole.
            attributes.nfontSize = std::max(1, static_cast<int>(std::floor(text.fontSize * scale + 1e-9)));
            textScale = static_cast<double>(attributes.nfontSize) / text.fontSize;
        }
        attributes.applyTo(*item.getTextLayer());
        Size size = holdingText(*item.getTextLayer(), { text.unturned.width() * textScale, text.unturned.height() * textScale });
        Point centre { text.unturned.midX() * rx, text.unturned.midY() * ry };
        setUnturnedFrame(item, { { centre.x - size.width / 2, centre.y - size.height / 2 }, size });
    }
    item.setTextAttributes(std::move(attributes));
    item.upDateTextLayer();
}

void BrowseViewController::putBackPlaces(const KeptPlaces& kept)
{
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    Size page = canvas->bounds().size;
    std::vector<PlacedText> placed;
    for (const KeptPlaces::Text& text : kept.texts) {
        auto view = text.item.lock();
        auto* item = dynamic_cast<SlideCarrierView*>(view.get());
        if (!item || item->superview() != canvas || !(page.width > 0 && page.height > 0))
            continue;
        placeText(*item, text, page);
        const TextAttributes& attributes = item->textAttributes();
        placed.push_back({ text, page, item->frame(), item->frameRotation(), attributes.nfontSize, attributes.fontname, attributes.textstring });
    }
    m_placedTexts = std::move(placed);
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
