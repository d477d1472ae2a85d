#pragma once

namespace montrelle {

// What the canvas container asks of the editor controller above it.
class SuperAssetCollectionViewEditor {
public:
    virtual ~SuperAssetCollectionViewEditor() = default;

    virtual void showTextView() { }
    virtual void hideTextView() { }
};

}
