#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "canvas/Page.h"
#include "canvas/TextAttributes.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/gui/ImageView.h"

namespace montrelle {

class Asset;
class NodeViewProperty;

// Everything the user can change on one page, as a value: the items with
// their photos and text, the layout and its cell division, the appearance
// and the selection. An undo step keeps the page as it was before and
// after a command and puts one of them back whole.
//
// Items are known by their node's identity, so a state put back finds the
// same item views wherever they stand by then; pictures travel as image
// handles and are never decoded again to be put back.
struct PageState {
    struct Item {
        uint64_t identity = 0;
        bool isText = false;
        Rect frame;
        Rect bounds;
        double rotation = 0;
        bool hidden = false;
        double alpha = 1;
        bool selected = false;
        bool doubleClick = false;
        bool wantShadowChange = true;
        Size selectedsize;
        std::shared_ptr<Asset> asset;

        // The photo inside the item: its place and turn in the item, the
        // turn its undoable setter last set, and the picture with its file.
        Rect photoFrame;
        Rect photoBounds;
        double photoRotation = 0;
        double photoSetRotation = 0;
        bool photoHidden = false;
        double photoAlpha = 1;
        bool photoDoubleClick = false;
        Image picture;
        std::string imagepath;
        // How the picture fills the photo's frame: a photo placed by a
        // fill or a drop stretches to a frame of its own proportions, one
        // never filled keeps the view's default.
        ImageView::ImageScaling photoScaling = ImageView::ImageScaling::ProportionallyDown;

        // The text and its attributes, and the text as last edited.
        TextAttributes text;
        std::string tsarray;

        // Pictures compare as the same handle, or as none on both sides.
        bool operator==(const Item&) const = default;

        // A text item shows a few lines of its text: a file's text is cut
        // to this many characters (code points) where it is read, and the
        // window says so. Past it a text only held the window and memory.
        static constexpr size_t kMaxTextCharacters = 100'000;
        // How far a file's item may reach, in times the page's longer side
        // (in points or pixels, whichever is larger): an item is no larger
        // than the page and lies no farther from it than that; a photo
        // inside its item may be enlarged well past it.
        static constexpr double kItemReach = 1;
        static constexpr double kPhotoReach = 10;

        // A saved item record, as the item stood when saved: its frames
        // and turns, the views' own coordinates and the picture filling
        // its photo's frame as the page had them, its photo's path (an
        // empty one is an empty slot, as other writers of the format save
        // one, not a file that has gone), or its text over a new item's
        // attributes, cut to kMaxTextCharacters and its runs of combining
        // marks to kMaxCombiningMarks (`cut` says so) with its
        // shadow held as the page's is. An empty slot keeps the record's
        // text too, stored on its item and not shown.
        static Item fromRecord(const NodeViewProperty& record, bool* cut = nullptr);
        // What a project file keeps of the item. A slot without a photo
        // saves no path at all.
        NodeViewProperty toRecord() const;
        // Holds the item's frames and letters within reach of a page whose
        // longer side is `side`: a file may hold any finite number, and
        // items a million points wide held the window for most of a minute.
        void holdWithin(double side);
        // A file keeps no bounds: the views' own coordinates start at
        // their corner and span their frames.
        void keepBoundsWithFrames();
        // What the item shows: a photo's file, or else its text.
        bool showsPhoto() const { return !isText && !imagepath.empty(); }
    };

    std::vector<Item> items;

    Page page;
    // The canvas's fit in its window when the value was taken, whose scale
    // an output of the value keeps, and its own coordinates. The fit is the
    // window's, not the page's: a value put back takes the window's fit as
    // it is then, and a fit alone is no change of the page.
    Rect pageFrame;
    Rect pageBounds;

    bool operator==(const PageState&) const = default;
    // Equal but for which items are selected, for the Free Style frame
    // list a release refreshes and for the window's fit: a click that only
    // selects, or a gesture the window was resized during, changes nothing
    // worth a step.
    bool sameContent(const PageState& other) const;
};

}
