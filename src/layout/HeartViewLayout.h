#pragma once

#include "layout/ViewLayout.h"

namespace montrelle {

// "Heart": the photo items sit on three ring groups that form a heart.
class HeartViewLayout final : public ViewLayout {
public:
    static std::unique_ptr<ViewLayout> viewLayout() { return std::make_unique<HeartViewLayout>(); }

    void layoutSubviews(const std::vector<LayoutItemView*>& subviews, const View& view) override;
};

}
