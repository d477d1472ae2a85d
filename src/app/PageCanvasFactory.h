#pragma once

#include <memory>

namespace montrelle {

class AssetCollectionView;

// A new page canvas for a document window, woken and not yet shown.
std::shared_ptr<AssetCollectionView> makePageCanvas();

}
