#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

// The drop shadow of a shape worked out from its coverage on the coarse
// grid a wide blur is worked out on, for a drawing that lays the shape
// itself down straight: the shape is never drawn apart at full size. The
// shadow is the one a context with that shadow set casts from the shape
// drawn as a bitmap of its box, one pixel for one.
class ShadowSamples {
public:
    // For a shape in a box of `box` whole pixels, its shadow moved by
    // `offset` and blurred by `blur` (device units; the offset counts up).
    ShadowSamples(Size box, Size offset, double blur);

    // The grid's size: the coverage is drawn into a bitmap of it.
    int samplesWide() const { return m_wide; }
    int samplesHigh() const { return m_high; }
    // From the box's base space (y up, the origin at its bottom-left) to
    // the grid bitmap's: what is drawn through it covers each sample by
    // the mean coverage of the pixels it stands for.
    AffineTransform toSamples() const;
    // Where the shadow lands, in the box's base space: the shadow bitmap
    // drawn into it, scaled up with smoothing.
    Rect landing() const;
    // The shadow, tinted with `color`, from the coverage drawn into a
    // bitmap of the grid's size; none when there is no memory for it.
    Bitmap shadow(const Bitmap& coverage, const Color& color) const;

private:
    Size m_box;
    double m_sigma = 0;
    int m_margin = 0;
    int m_step = 1;
    int m_offsetX = 0;
    int m_offsetY = 0;
    int m_wide = 0;
    int m_high = 0;
};

}
