#pragma once

#include "layout/ViewLayout.h"

namespace montrelle {

// "Classic" and "Focus": the layout pass sets every frame from the cells.
class IrregularViewLayout final : public ViewLayout {
public:
    static std::unique_ptr<ViewLayout> viewLayout() { return std::make_unique<IrregularViewLayout>(); }

    void layoutSubviews(const std::vector<LayoutItemView*>& subviews, const View& view) override;
};

}
