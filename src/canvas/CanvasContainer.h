#pragma once

#include "platform/gui/Event.h"

namespace montrelle {

class AssetCollectionView;

// What the page canvas and its items need of the canvas container that
// holds them and owns the mouse editing of items. The container lives in a
// higher layer and implements this.
class CanvasContainer {
public:
    virtual ~CanvasContainer() = default;

    virtual AssetCollectionView* getacv() = 0;
    // Hides both selection overlays.
    virtual void hideShapeView() = 0;
    // Shows the overlays of the selected item as a click on it leaves them,
    // for a page put back by undo; hides them when nothing is selected.
    virtual void showSelection() { hideShapeView(); }
    // Show or hide the editor's text settings.
    virtual void showTextView() = 0;
    virtual void hideTextView() = 0;

    // The events the page canvas passes up once it has looked at them.
    virtual void mouseDown(const Event& event) = 0;
    virtual void mouseUp(const Event& event) = 0;
    virtual void mouseDragged(const Event& event) = 0;
    virtual void mouseMoved(const Event& event) = 0;
    virtual void mouseExited(const Event&) { }
    // The division changed under the pointer: the divider it hovered may
    // be gone.
    virtual void forgetDividerHover() { }
};

}
