#pragma once

#include "layout/ViewLayout.h"

namespace montrelle {

// "Circular": the photo items sit on concentric rings around the centre.
class CircularViewLayout final : public ViewLayout {
public:
    static std::unique_ptr<ViewLayout> viewLayout() { return std::make_unique<CircularViewLayout>(); }

    void layoutSubviews(const std::vector<LayoutItemView*>& subviews, const View& view) override;
};

}
