/*
 * Builds colours in grey, RGB or CMYK with every component clamped to [0, 1], kept in five fixed
 * slots of which each space uses its first few, alpha last. Unused slots hold 0, so the defaulted
 * equality compares only meaningful values, and toRGB converts any space.
 */
#include "platform/graphics/Color.h"

#include <algorithm>
#include <cmath>

namespace montrelle {

namespace {

double clamp01(double v)
{
    // std::clamp would pass NaN through unchanged, since every comparison with it is false.
    if (std::isnan(v))
        return 0;
    return std::clamp(v, 0.0, 1.0);
}

}

Color Color::rgb(double red, double green, double blue, double alpha)
{
    Color c;
    c.m_space = Space::RGB;
    c.m_components = { clamp01(red), clamp01(green), clamp01(blue), clamp01(alpha), 0 };
    return c;
}

Color Color::gray(double white, double alpha)
{
    Color c;
    c.m_space = Space::Gray;
    c.m_components = { clamp01(white), clamp01(alpha), 0, 0, 0 };
    return c;
}

Color Color::cmyk(double cyan, double magenta, double yellow, double black, double alpha)
{
    Color c;
    c.m_space = Space::CMYK;
    c.m_components = { clamp01(cyan), clamp01(magenta), clamp01(yellow), clamp01(black), clamp01(alpha) };
    return c;
}

int Color::numberOfComponents() const
{
    switch (m_space) {
    case Space::Gray:
        return 2;
    case Space::RGB:
        return 4;
    case Space::CMYK:
        return 5;
    }
    return 4;
}

double Color::component(int index) const
{
    // An index past the space's components, such as component(3) of a grey, reads as 0.
    if (index < 0 || index >= numberOfComponents())
        return 0;
    return m_components[static_cast<size_t>(index)];
}

Color Color::toRGB() const
{
    switch (m_space) {
    case Space::RGB:
        return *this;
    case Space::Gray:
        return rgb(m_components[0], m_components[0], m_components[0], m_components[1]);
    case Space::CMYK: {
        // cmyk(0, 1, 1, 0) gives red 1, green 0, blue 0; black scales all three down alike.
        double k = m_components[3];
        return rgb((1 - m_components[0]) * (1 - k), (1 - m_components[1]) * (1 - k), (1 - m_components[2]) * (1 - k),
            m_components[4]);
    }
    }
    return *this;
}

Color Color::withAlpha(double alpha) const
{
    Color c = *this;
    // Alpha is slot 1 for grey, 3 for RGB and 4 for CMYK.
    c.m_components[static_cast<size_t>(numberOfComponents() - 1)] = clamp01(alpha);
    return c;
}

}
