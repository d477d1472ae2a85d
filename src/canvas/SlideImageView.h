#pragma once

#include <functional>
#include <string>
#include <vector>

#include "layout/LayoutPhotoView.h"
#include "platform/gui/ImageView.h"

namespace montrelle {

class CanvasContainer;
class SlideCarrierView;

// The photo inside one item: shows it, remembers its file, darkens the
// margins a proportionally scaled photo leaves free, and turns inside its
// item with undo. Mouse events go up to the item view.
class SlideImageView : public ImageView, public LayoutPhotoView {
public:
    using ImageView::ImageView;

    // The photo as the layout pass fits and exchanges it.
    View& view() override { return *this; }
    bool hasImage() const override { return !image().isNull(); }
    Size imageSize() const override { return image().size(); }
    // Swaps the pictures and their files (the items' assets, thumbnails
    // and all); the frames are the caller's.
    void exchangePhoto(LayoutPhotoView& other) override;

    void awakeFromNib();

    void setsacv(CanvasContainer* sacv) { m_sacv = sacv; }

    // The file the photo came from; empty when the item has none. It is
    // the item's asset's URL and kept nowhere else, so that what the page
    // saves and the picture's thumbnail can never name two files: a new
    // file gives the item a new asset (without asking for its thumbnail).
    // A photo view outside an item names no file.
    std::string getImagepath() const;
    void setImagepath(std::string path);
    // The item this photo view is the photo of; set by the item.
    void setCarrier(SlideCarrierView* carrier) { m_carrier = carrier; }

    // The angle last set through setNewFrameCenterRotation.
    double rotation() const { return m_rotation; }
    // Turns the photo about its centre, registering the way back with the
    // window's undo manager.
    void setNewFrameCenterRotation(double degrees);

    bool isDoubleClick() const { return m_isDoubleClick; }
    // Undoable like the rotation.
    void setDoubleClick(bool doubleClick);
    // Both values as a page put back by undo had them; that step is the
    // page's own, so nothing is registered here and the frame is the
    // caller's.
    void restoreUndoableValues(double rotation, bool doubleClick);

    // The item's frame inset by 4 points on every side.
    Rect visibleRect() const override;
    bool acceptsFirstResponder() const override { return true; }

    // Hands dropped image files, with the item view, to the page canvas,
    // and answers whether it placed any; colours and drops without files
    // place nothing.
    bool performDragOperation(const DraggingInfo& info) override;

    // The dark bands beside or above and below the photo, in the view's
    // coordinates; none unless the photo is scaled proportionally down and
    // leaves a margin.
    std::vector<Rect> marginBars() const;
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;
    bool drawsInsideBounds() const override;

private:
    // Registers the step that restores the present value with the window's
    // undo manager, if the view is in a window.
    void registerUndo(std::function<void(SlideImageView&)> restore);

    CanvasContainer* m_sacv = nullptr;
    SlideCarrierView* m_carrier = nullptr;
    bool m_isDoubleClick = false;
    double m_rotation = 0;
};

}
