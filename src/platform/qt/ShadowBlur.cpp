#include "platform/qt/ShadowBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace montrelle {

namespace {

// One running-sum box blur of the given radius along rows (step 1) or
// columns (step width), with zeros beyond the edges.
void boxBlur(std::vector<uint8_t>& plane, int width, int height, int radius, bool alongRows)
{
    if (radius <= 0)
        return;
    int lines = alongRows ? height : width;
    int length = alongRows ? width : height;
    size_t step = alongRows ? 1 : size_t(width);
    std::vector<uint8_t> line(static_cast<size_t>(length));
    int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        uint8_t* first = alongRows ? &plane[size_t(l) * size_t(width)] : &plane[size_t(l)];
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = first[size_t(i) * step];
        int sum = 0;
        for (int i = 0; i < std::min(radius, length); ++i)
            sum += line[size_t(i)];
        for (int i = 0; i < length; ++i) {
            if (i + radius < length)
                sum += line[size_t(i + radius)];
            if (i - radius - 1 >= 0)
                sum -= line[size_t(i - radius - 1)];
            first[size_t(i) * step] = uint8_t((sum + window / 2) / window);
        }
    }
}

}

QImage makeShadow(const QImage& shape, double sigma, int margin, const QColor& color)
{
    int width = shape.width() + 2 * margin;
    int height = shape.height() + 2 * margin;
    std::vector<uint8_t> alpha(size_t(width) * size_t(height), 0);
    for (int y = 0; y < shape.height(); ++y) {
        auto row = reinterpret_cast<const uint32_t*>(shape.constScanLine(y));
        uint8_t* out = &alpha[size_t(y + margin) * size_t(width) + size_t(margin)];
        for (int x = 0; x < shape.width(); ++x)
            out[x] = uint8_t(row[x] >> 24);
    }
    // Three box passes approach a Gaussian: each box of width w adds
    // (w² − 1) / 12 to the variance.
    int radius = int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, width, height, radius, true);
        boxBlur(alpha, width, height, radius, false);
    }
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    QColor premultiplied = color.toRgb();
    uint32_t a = uint32_t(std::lround(premultiplied.alphaF() * 255));
    uint32_t r = uint32_t(std::lround(premultiplied.redF() * a));
    uint32_t g = uint32_t(std::lround(premultiplied.greenF() * a));
    uint32_t b = uint32_t(std::lround(premultiplied.blueF() * a));
    for (int y = 0; y < height; ++y) {
        auto row = reinterpret_cast<uint32_t*>(shadow.scanLine(y));
        const uint8_t* in = &alpha[size_t(y) * size_t(width)];
        for (int x = 0; x < width; ++x) {
            uint32_t k = in[x];
            auto scale = [k](uint32_t c) { return (c * k + 127) / 255; };
            row[x] = (scale(a) << 24) | (scale(r) << 16) | (scale(g) << 8) | scale(b);
        }
    }
    return shadow;
}

}
