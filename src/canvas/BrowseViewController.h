#pragma once

namespace montrelle {

class AssetCollectionView;
class CanvasDocument;

// What the page canvas needs of the editor controller that drives it. The
// controller lives in a higher layer and implements this.
class BrowseViewController {
public:
    virtual ~BrowseViewController() = default;

    virtual AssetCollectionView* getacv() = 0;
    virtual void showTextView() = 0;
    virtual void hideTextView() = 0;
    // The document the controller works on; none before it is given one.
    virtual CanvasDocument* getdoc() { return nullptr; }
};

}
