#include "app/PageCanvasFactory.h"

#include "canvas/AssetCollectionView.h"

namespace montrelle {

std::shared_ptr<AssetCollectionView> makePageCanvas()
{
    // The window gives the canvas its first frame; a page model its size.
    auto canvas = std::make_shared<AssetCollectionView>(Rect { { 0, 0 }, { 800, 600 } });
    canvas->awakeFromNib();
    return canvas;
}

}
