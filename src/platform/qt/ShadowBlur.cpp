#include "platform/qt/ShadowBlur.h"

#include <QPointF>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/graphics/ShadowSamples.h"
#include "platform/qt/BitmapData.h"
#include "platform/qt/QtConversions.h"

namespace montrelle {

namespace {

// The blur on the coarse grid keeps at least this deviation in samples:
// below it the three boxes that stand for the Gaussian get too few widths
// to choose from.
constexpr double kCoarseSigma = 5;

// Radii of three box passes whose variances add up to sigma² as closely as
// box widths allow (a box of width w adds (w² − 1) / 12).
std::array<int, 3> boxRadii(double sigma)
{
    constexpr int passes = 3;
    double variance = 12 * sigma * sigma;
    int lower = int(std::floor(std::sqrt(variance / passes + 1)));
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    int upper = lower + 2;
    int lowerPasses = int(std::lround((variance - passes * double(lower) * lower - 4.0 * passes * lower - 3.0 * passes) / (-4.0 * lower - 4)));
    lowerPasses = std::clamp(lowerPasses, 0, passes);
    std::array<int, 3> radii {};
    for (int pass = 0; pass < passes; ++pass)
        radii[size_t(pass)] = ((pass < lowerPasses ? lower : upper) - 1) / 2;
    return radii;
}

// Each sum of a window of samples divided by the window's width, rounded,
// looked up: a division per sample was most of the blur's time.
std::vector<uint8_t> quotients(int window)
{
    std::vector<uint8_t> table(size_t(255 * window + 1));
    for (size_t sum = 0; sum < table.size(); ++sum)
        table[sum] = uint8_t((int(sum) + window / 2) / window);
    return table;
}

// A running-sum box blur along each row, with zeros beyond the ends.
void blurRows(std::vector<uint8_t>& plane, std::vector<uint8_t>& line, int width, int height, int radius)
{
    int window = 2 * radius + 1;
    const std::vector<uint8_t> divided = quotients(window);
    line.resize(size_t(width));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &plane[size_t(y) * size_t(width)];
        std::copy(row, row + width, line.begin());
        int sum = 0;
        for (int i = 0; i < std::min(radius, width); ++i)
            sum += line[size_t(i)];
        for (int x = 0; x < width; ++x) {
            if (x + radius < width)
                sum += line[size_t(x + radius)];
            if (x - radius - 1 >= 0)
                sum -= line[size_t(x - radius - 1)];
            row[x] = divided[size_t(sum)];
        }
    }
}

// The same down each column, a row at a time, so that memory is read in
// order: one running sum per column.
void blurColumns(std::vector<uint8_t>& plane, std::vector<uint8_t>& out, std::vector<int>& sums, int width,
    int height, int radius)
{
    int window = 2 * radius + 1;
    const std::vector<uint8_t> divided = quotients(window);
    out.resize(plane.size());
    sums.assign(size_t(width), 0);
    auto row = [&](int y) { return &plane[size_t(y) * size_t(width)]; };
    for (int y = 0; y < std::min(radius, height); ++y) {
        const uint8_t* in = row(y);
        for (int x = 0; x < width; ++x)
            sums[size_t(x)] += in[x];
    }
    for (int y = 0; y < height; ++y) {
        if (y + radius < height) {
            const uint8_t* in = row(y + radius);
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] += in[x];
        }
        if (y - radius - 1 >= 0) {
            const uint8_t* in = row(y - radius - 1);
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] -= in[x];
        }
        uint8_t* target = &out[size_t(y) * size_t(width)];
        for (int x = 0; x < width; ++x)
            target[x] = divided[size_t(sums[size_t(x)])];
    }
    plane.swap(out);
}

// Samples this many pixels apart keep about kCoarseSigma samples of
// deviation.
int pixelsPerSample(double sigma) { return std::max(1, int(sigma / kCoarseSigma)); }

// The shadow of the coverage sampled on the grid of `step` pixels: blurred
// and tinted.
ShadowImage shadowOfSamples(std::vector<uint8_t> alpha, int width, int height, int step, double sigma, const QColor& color)
{
    // Averaging the blocks and the smoothing that scales the result back up
    // blur a little themselves (variances of (p² − 1) / 12 and p² / 6
    // pixels): the blur on the grid leaves that much out.
    double variance = sigma * sigma;
    if (step > 1)
        variance -= (double(step) * step - 1) / 12 + double(step) * step / 6;
    double coarseSigma = std::sqrt(std::max(variance, 0.0)) / step;

    if (coarseSigma > 0) {
        std::vector<uint8_t> scratch;
        std::vector<int> columnSums;
        for (int radius : boxRadii(coarseSigma)) {
            if (radius <= 0)
                continue;
            blurRows(alpha, scratch, width, height, radius);
            blurColumns(alpha, scratch, columnSums, width, height, radius);
        }
    }

    ShadowImage shadow { QImage(width, height, QImage::Format_ARGB32_Premultiplied), step };
    if (shadow.image.isNull())
        return {};
    QColor premultiplied = color.toRgb();
    uint32_t a = uint32_t(std::lround(premultiplied.alphaF() * 255));
    uint32_t r = uint32_t(std::lround(premultiplied.redF() * a));
    uint32_t g = uint32_t(std::lround(premultiplied.greenF() * a));
    uint32_t b = uint32_t(std::lround(premultiplied.blueF() * a));
    uchar* shadowBits = shadow.image.bits();
    const qsizetype shadowStride = shadow.image.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        auto row = reinterpret_cast<uint32_t*>(shadowBits + y * shadowStride);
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

ShadowReach shadowReach(double blur)
{
    // Past a few hundred units a blur is a faint haze anyway; the cap keeps
    // a wild value from asking for a giant offscreen surface.
    double sigma = std::clamp(blur, 0.0, 400.0) / 2;
    return { sigma, int(std::ceil(sigma * 3)) + 1 };
}

ShadowImage makeShadow(const QImage& shape, double sigma, int margin, const QColor& color)
{
    int step = pixelsPerSample(sigma);
    int width = (shape.width() + 2 * margin + step - 1) / step;
    int height = (shape.height() + 2 * margin + step - 1) / step;
    std::vector<uint8_t> alpha(size_t(width) * size_t(height), 0);
    // Out of the loops: each is a call into Qt.
    const int shapeWidth = shape.width(), shapeHeight = shape.height();
    const uchar* shapeBits = shape.constBits();
    const qsizetype shapeStride = shape.bytesPerLine();
    auto shapeRow = [&](int y) { return reinterpret_cast<const uint32_t*>(shapeBits + y * shapeStride); };
    if (step == 1) {
        for (int y = 0; y < shapeHeight; ++y) {
            const uint32_t* row = shapeRow(y);
            uint8_t* out = &alpha[size_t(y + margin) * size_t(width) + size_t(margin)];
            for (int x = 0; x < shapeWidth; ++x)
                out[x] = uint8_t(row[x] >> 24);
        }
    } else {
        // Each sample the mean of the step × step pixels it stands for.
        std::vector<uint32_t> sums(size_t(width) * size_t(height), 0);
        int firstSample = margin / step, lastSample = (shapeWidth + margin - 1) / step;
        // The samples whose pixels all lie in the shape take no bounds.
        int firstWhole = (margin + step - 1) / step, lastWhole = (shapeWidth + margin) / step - 1;
        auto partSum = [&](const uint32_t* row, int sample) {
            int from = std::max(sample * step - margin, 0);
            int to = std::min((sample + 1) * step - margin, shapeWidth);
            uint32_t sum = 0;
            for (int x = from; x < to; ++x)
                sum += row[x] >> 24;
            return sum;
        };
        for (int y = 0; y < shapeHeight; ++y) {
            const uint32_t* row = shapeRow(y);
            uint32_t* out = &sums[size_t((y + margin) / step) * size_t(width)];
            for (int sample = firstSample; sample <= lastSample && sample < firstWhole; ++sample)
                out[sample] += partSum(row, sample);
            for (int sample = firstWhole; sample <= lastWhole; ++sample) {
                const uint32_t* in = row + (sample * step - margin);
                uint32_t sum = 0;
                for (int k = 0; k < step; ++k)
                    sum += in[k] >> 24;
                out[sample] += sum;
            }
            for (int sample = std::max(lastWhole + 1, firstWhole); sample <= lastSample; ++sample)
                out[sample] += partSum(row, sample);
        }
        uint32_t block = uint32_t(step * step);
        for (size_t i = 0; i < sums.size(); ++i)
            alpha[i] = uint8_t((sums[i] + block / 2) / block);
    }
    return shadowOfSamples(std::move(alpha), width, height, step, sigma, color);
}

ShadowSamples::ShadowSamples(Size box, Size offset, double blur)
    : m_box(box)
{
    ShadowReach reach = shadowReach(blur);
    m_sigma = reach.sigma;
    m_margin = reach.margin;
    m_step = pixelsPerSample(m_sigma);
    // Rounded as a context rounds the offset of the shadow it casts, on
    // surfaces whose rows run down.
    QPoint offsetDown = QPointF(offset.width, -offset.height).toPoint();
    m_offsetX = offsetDown.x();
    m_offsetY = offsetDown.y();
    m_wide = (int(box.width) + 2 * m_margin + m_step - 1) / m_step;
    m_high = (int(box.height) + 2 * m_margin + m_step - 1) / m_step;
}

AffineTransform ShadowSamples::toSamples() const
{
    // A sample stands for the step × step pixels from the box's top-left
    // corner less the margin, rows counted down.
    double step = m_step;
    return { 1 / step, 0, 0, 1 / step, m_margin / step, m_high - (m_box.height + m_margin) / step };
}

Rect ShadowSamples::landing() const
{
    double wide = double(m_wide) * m_step, high = double(m_high) * m_step;
    double left = m_offsetX - m_margin, top = m_offsetY - m_margin;
    return { left, m_box.height - top - high, wide, high };
}

Bitmap ShadowSamples::shadow(const Bitmap& coverage, const Color& color) const
{
    if (coverage.isNull() || coverage.width() != m_wide || coverage.height() != m_high)
        return {};
    std::vector<uint8_t> alpha(size_t(m_wide) * size_t(m_high));
    for (int y = 0; y < m_high; ++y) {
        const uint32_t* row = coverage.row(y);
        uint8_t* out = &alpha[size_t(y) * size_t(m_wide)];
        for (int x = 0; x < m_wide; ++x)
            out[x] = uint8_t(row[x] >> 24);
    }
    ShadowImage made = shadowOfSamples(std::move(alpha), m_wide, m_high, m_step, m_sigma, toQt(color));
    if (made.image.isNull())
        return {};
    return Bitmap(std::make_shared<BitmapData>(std::move(made.image)));
}

}
