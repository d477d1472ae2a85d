#pragma once

#include "layout/ViewLayout.h"

namespace montrelle {

// "Free Style": the photo items fall at random places with a random tilt.
class ScatterViewLayout final : public ViewLayout {
public:
    static std::unique_ptr<ViewLayout> viewLayout() { return std::make_unique<ScatterViewLayout>(); }

    void layoutSubviews(const std::vector<LayoutItemView*>& subviews, const View& view) override;
};

}
