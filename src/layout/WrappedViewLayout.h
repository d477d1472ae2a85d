#pragma once

#include "layout/ViewLayout.h"

namespace montrelle {

// "Grid": the photo items flow in rows from the top-left corner of the page.
class WrappedViewLayout final : public ViewLayout {
public:
    static std::unique_ptr<ViewLayout> viewLayout() { return std::make_unique<WrappedViewLayout>(); }

    void layoutSubviews(const std::vector<LayoutItemView*>& subviews, const View& view) override;
};

}
