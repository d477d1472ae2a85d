#pragma once

#include <string>

namespace montrelle {

class AssetCollectionView;

// What the page canvas needs of the editor controller that drives it. The
// controller lives in a higher layer and implements this.
class CanvasEditor {
public:
    virtual ~CanvasEditor() = default;

    virtual AssetCollectionView* getacv() = 0;
    virtual void showTextView() = 0;
    virtual void hideTextView() = 0;
    // Marks the document the controller works on changed, as a change done
    // (0); a controller without a document does nothing.
    virtual void updateChangeCount(int change) { (void)change; }
    // Tells the user, in the window's status, of something that did not
    // happen (a photo that could not be placed); nothing without a window.
    virtual void showStatus(const std::string& text) { (void)text; }
    // Deletes the selected item, as the delete command does; the canvas
    // container's Delete key sends it.
    virtual void removeViewNode() { }
    // Takes the photos out of the selected items, which stay as empty
    // slots, as Clear Photo does; the Delete key sends it on "Grid", whose
    // cells are not removed one by one.
    virtual void deleteImage() { }
    // The page's items changed without a command of the editor (a scan of
    // the browsed folder placed or took some): the page's label counts
    // them again.
    virtual void showPageInfo() { }
    // A change of the page that the user makes as one gesture (a drag from
    // press to release) begins and ends; the end names it for the Edit
    // menu. Pairs may nest: the outermost pair makes one undo step, and
    // none when the page is as it was.
    virtual void beginUndoableEdit() { }
    virtual void endUndoableEdit(const std::string& name) { (void)name; }
};

}
