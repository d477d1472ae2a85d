#include "app/PageCanvasFactory.h"

#include "canvas/AssetCollectionView.h"
#include "editor/PageDefaults.h"

namespace montrelle {

std::shared_ptr<AssetCollectionView> makePageCanvas()
{
    // The window gives the canvas its first frame; a page model its size.
    // A new page starts on the layout last chosen.
    auto canvas = std::make_shared<AssetCollectionView>(Rect { { 0, 0 }, { 800, 600 } }, pagedefaults::layout());
    canvas->awakeFromNib();
    return canvas;
}

}
