#include "app/PageCanvasFactory.h"

#include "editor/AssetCollectionViewCanvas.h"

namespace montrelle {

std::shared_ptr<PageCanvas> makePageCanvas()
{
    return std::make_shared<AssetCollectionViewCanvas>();
}

}
