#pragma once

#include <QColor>
#include <QImage>

namespace montrelle {

// The shadow a shape casts: its alpha blurred (close to a Gaussian of the
// given sigma) and tinted with colour, over the shape's pixels and margin
// more on every side. A wide blur is worked out on a coarser grid, where
// it costs a fraction and looks the same: each of the image's pixels then
// stands for pixelsPerSample × pixelsPerSample of the shape's, and drawing
// it scaled up by that much with smoothing gives the shadow; it may reach
// a little past the margin on the right and bottom, where it is clear.
struct ShadowImage {
    QImage image;
    int pixelsPerSample = 1;
};
ShadowImage makeShadow(const QImage& shape, double sigma, int margin, const QColor& color);

// The deviation of a shadow blurred by `blur` (in device units) and how
// far its fade reaches past the shape, in whole pixels.
struct ShadowReach {
    double sigma;
    int margin;
};
ShadowReach shadowReach(double blur);

}
