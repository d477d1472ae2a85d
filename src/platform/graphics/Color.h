#pragma once

#include <array>
#include <optional>
#include <string>

namespace montrelle {

// A colour as the saved files and the drawing code know it: in a colour
// space with its own number of components (grey: white and alpha; RGB: red,
// green, blue and alpha; CMYK: cyan, magenta, yellow, black and alpha),
// each in [0, 1].
class Color {
public:
    enum class Space { Gray,
        RGB,
        CMYK };

    Color() = default; // opaque black RGB
    static Color rgb(double red, double green, double blue, double alpha = 1.0);
    static Color gray(double white, double alpha = 1.0);
    static Color cmyk(double cyan, double magenta, double yellow, double black, double alpha = 1.0);

    Space space() const { return m_space; }
    // Components of the colour's own space, alpha last.
    int numberOfComponents() const;
    double component(int index) const;
    double alpha() const { return component(numberOfComponents() - 1); }

    // The same colour in RGB; any space converts, none fails.
    Color toRGB() const;
    double red() const { return toRGB().m_components[0]; }
    double green() const { return toRGB().m_components[1]; }
    double blue() const { return toRGB().m_components[2]; }

    Color withAlpha(double alpha) const;

    bool operator==(const Color&) const = default;

    static Color black() { return rgb(0, 0, 0); }
    static Color white() { return rgb(1, 1, 1); }
    static Color clear() { return rgb(0, 0, 0, 0); }

private:
    Space m_space = Space::RGB;
    std::array<double, 5> m_components { 0, 0, 0, 1, 0 };
};

}
