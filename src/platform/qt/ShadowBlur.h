#pragma once

#include <QColor>
#include <QImage>

namespace montrelle {

// The shadow a shape casts: its alpha blurred (close to a Gaussian of the
// given sigma) and tinted with colour, margin pixels wider on every side.
QImage makeShadow(const QImage& shape, double sigma, int margin, const QColor& color);

}
