#pragma once

#include <array>
#include <cmath>
#include <optional>

#include "platform/graphics/Geometry.h"

namespace montrelle {

// The page sizes, in pixels, that the page-size popups offer, in popup
// order. The new-collage sheet and the editor's page settings read this one
// table, so a size chosen in one is found again in the other.
struct PageSizePreset {
    // Single precision, as the presets have always been compared.
    float width;
    float height;
};

inline constexpr std::array<PageSizePreset, 24> kPageSizePresets { {
    { 800, 800 }, { 1600, 1600 }, { 2400, 2400 }, { 3600, 3600 },
    { 1000, 800 }, { 2000, 1600 }, { 3000, 2400 },
    { 800, 600 }, { 1024, 768 }, { 1600, 1200 }, { 2400, 1800 }, { 3200, 2400 },
    { 720, 480 }, { 1080, 720 }, { 2400, 1600 }, { 3600, 2400 },
    { 1600, 900 }, { 1920, 1080 }, { 3200, 1800 },
    { 1280, 800 }, { 2048, 1280 },
    // A4 across at 100, 200 and 300 pixels per inch: 3507 continues the
    // widths; the last height has always been 2841, and pages saved at
    // that size find it again here.
    { 1169, 827 }, { 2338, 1654 }, { 3507, 2841 },
} };

// The preset at a popup index; none outside the table.
inline std::optional<PageSizePreset> pageSizePreset(int index)
{
    if (index < 0 || index >= int(kPageSizePresets.size()))
        return std::nullopt;
    return kPageSizePresets[size_t(index)];
}

// The index of the preset of exactly this size, or -1.
inline int pageSizePresetIndex(Size size)
{
    for (size_t i = 0; i < kPageSizePresets.size(); ++i) {
        if (double(kPageSizePresets[i].width) == size.width && double(kPageSizePresets[i].height) == size.height)
            return int(i);
    }
    return -1;
}

// Whether two page sizes have one shape: the second, drawn at the first's
// long side, is within half a pixel of the first on the other side. Whole
// pixels cannot match a ratio closer than that, and the ratios' quotients
// in floating point differ in their last bits even between 1600 × 1200 and
// 800 × 600. Sizes without area have a shape only if they are equal.
inline bool sameShape(Size page, Size other)
{
    if (!(page.width > 0) || !(page.height > 0) || !(other.width > 0) || !(other.height > 0))
        return page == other;
    if (page.width >= page.height)
        return std::fabs(page.width * other.height / other.width - page.height) <= 0.5;
    return std::fabs(page.height * other.width / other.height - page.width) <= 0.5;
}

}
