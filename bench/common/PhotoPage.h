#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "canvas/AssetCollectionView.h"
#include "layout/LayoutValue.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "platform/graphics/Image.h"

namespace montrelle::bench {

// A page as the editor makes it: `count` photo items in a 5 × 4 grid, each
// photo fitted into its cell and shown from its file, with the default
// border and shadow.
struct PhotoPage {
    static constexpr double kWidth = 1600;
    static constexpr double kHeight = 1200;

    std::shared_ptr<AssetCollectionView> canvas = std::make_shared<AssetCollectionView>(Rect { 0, 0, kWidth, kHeight }, layoutvalue::kFreeStyle);

    explicit PhotoPage(const std::vector<std::string>& photos, int count = 20)
    {
        canvas->awakeFromNib();
        canvas->appearance().isBackGroundImage = false;
        for (int i = 0; i < count; ++i) {
            const std::string& path = photos[size_t(i) % photos.size()];
            auto picture = Image::fromFile(path);
            if (!picture)
                std::abort();
            Size size = picture->size();
            double cellWidth = kWidth / 5, cellHeight = kHeight / 4;
            double fit = std::min((cellWidth - 24) / size.width, (cellHeight - 24) / size.height);
            Size drawn { size.width * fit, size.height * fit };
            Rect frame { (i % 5) * cellWidth + (cellWidth - drawn.width) / 2,
                (i / 5) * cellHeight + (cellHeight - drawn.height) / 2, drawn.width, drawn.height };
            canvas->shadowview();
            auto node = std::make_unique<AssetCollectionViewNode>();
            const auto& view = node->rootView();
            view->setFrame(frame);
            view->imageView()->setFrame({ 0, 0, drawn.width, drawn.height });
            view->imageView()->setImagepath(path);
            view->imageView()->setImage(*picture);
            canvas->addSubview(view);
            canvas->nodes().push_back(std::move(node));
        }
        canvas->LayoutShadowView();
    }
};

// Whether every item's photo has a decode that covers the size it is drawn
// at: what a window shows once its photos have come.
inline bool everyPhotoDecoded(AssetCollectionView& canvas)
{
    for (const auto& node : canvas.nodes()) {
        SlideImageView& photo = *node->rootView()->imageView();
        // Where the picture is drawn, its proportions kept: a portrait
        // photo in a landscape item is decoded to the item's height only.
        Size drawn = photo.imageRect().size;
        if (photo.image().coveringCachedBitmap(drawn.width, drawn.height).isNull())
            return false;
    }
    return true;
}

}
