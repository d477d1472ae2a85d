#pragma once

#include <optional>

#include "platform/graphics/Geometry.h"

namespace montrelle {

// The marks of the gesture under way that the page canvas draws over its
// items, as the canvas container works them out from its gesture: screen
// marks only, never part of the page. Each item's own selection marks
// follow from its selected and photo-editing state; these add what only
// the gesture knows.
struct EditingMarks {
    // The item (index in the page's nodes) a swap drag would drop on, or -1.
    int swapTarget = -1;
    // The divider strip hovered or being dragged, in page coordinates.
    std::optional<Rect> divider;
    // A divider drag has moved cells: those it moved show the drag frame.
    bool dividerMoved = false;
    // The item whose photo the photo overlay edits on a free layout, or -1:
    // it shows its frame as a photo-in-cell item does.
    int photoEdited = -1;

    bool operator==(const EditingMarks&) const = default;
};

}
