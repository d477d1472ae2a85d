#include "canvas/PageState.h"

namespace montrelle {

bool PageState::sameContent(const PageState& other) const
{
    if (items.size() != other.items.size())
        return false;
    PageState unselected = other;
    // Every release records the Free Style frames afresh from the frames
    // themselves, which are compared already.
    unselected.page.scatterRects = page.scatterRects;
    for (size_t i = 0; i < items.size(); ++i) {
        unselected.items[i].selected = items[i].selected;
        unselected.items[i].doubleClick = items[i].doubleClick;
        unselected.items[i].photoDoubleClick = items[i].photoDoubleClick;
    }
    return *this == unselected;
}

}
