#pragma once

#include "platform/View.h"

namespace montrelle {

class SuperAssetCollectionViewEditor;

// The canvas container: the view that holds the page canvas (and, later,
// the selection overlays). The canvas passes the mouse events it does not
// handle up to it; the editing of items by mouse belongs here.
class SuperAssetCollectionView : public View {
public:
    // The page canvas it holds; not owned (it is a subview).
    View* getacv() const { return m_acv; }
    void setacv(View* canvas) { m_acv = canvas; }

    void setbvc(SuperAssetCollectionViewEditor* bvc) { m_bvc = bvc; }
    SuperAssetCollectionViewEditor* getbvc() const { return m_bvc; }

    // Hides both selection overlays.
    void hideShapeView();
    bool isShapeViewShown() const { return m_shapeViewShown; }

    void showTextView();
    void hideTextView();

private:
    View* m_acv = nullptr;
    SuperAssetCollectionViewEditor* m_bvc = nullptr;
    bool m_shapeViewShown = false;
};

}
