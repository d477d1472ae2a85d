#pragma once

#include "canvas/CanvasContainer.h"
#include "platform/gui/View.h"

namespace montrelle {

class CanvasEditor;

// The canvas container: the view that holds the page canvas (and, later,
// the selection overlays). The canvas passes the mouse events it does not
// handle up to it; the editing of items by mouse belongs here.
class SuperAssetCollectionView : public View, public CanvasContainer {
public:
    // The page canvas it holds; not owned (it is a subview).
    AssetCollectionView* getacv() override { return m_acv; }
    void setacv(AssetCollectionView* canvas) { m_acv = canvas; }

    void setbvc(CanvasEditor* bvc) { m_bvc = bvc; }
    CanvasEditor* getbvc() const { return m_bvc; }

    void hideShapeView() override;
    bool isShapeViewShown() const { return m_shapeViewShown; }

    void showTextView() override;
    void hideTextView() override;

    // Until the item editing is built, events go on up as for any view.
    void mouseDown(const Event& event) override { View::mouseDown(event); }
    void mouseUp(const Event& event) override { View::mouseUp(event); }
    void mouseDragged(const Event& event) override { View::mouseDragged(event); }
    void mouseMoved(const Event& event) override { View::mouseMoved(event); }

private:
    AssetCollectionView* m_acv = nullptr;
    CanvasEditor* m_bvc = nullptr;
    bool m_shapeViewShown = false;
};

}
