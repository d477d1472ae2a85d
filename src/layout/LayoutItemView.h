#pragma once

namespace montrelle {

class View;

// An item view of the page as the layouts see it. The page canvas's item
// views are views themselves and implement this; the strategies move and
// turn them through view().
class LayoutItemView {
public:
    virtual ~LayoutItemView() = default;

    virtual View& view() = 0;
    virtual bool isText() const = 0;
};

}
