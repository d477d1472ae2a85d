#pragma once

#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class CreatingCardProperty;

// How the page looks, as the page canvas holds it and the saved page record
// keeps it: the gap and margins, the orientation flag, the background and
// the decoration every photo gets. The initial values are a new page's.
struct PageAppearance {
    // Gap between photos, in points (not a place or a count).
    int nPlace = 6;
    // Margins packed as origin.x = top, origin.y = right, size.width = left,
    // size.height = bottom.
    Rect padrect;
    bool isHorizontal = true;

    Color backgroundColor = Color::rgb(0.89, 0.89, 0.89, 0.9);
    bool isTransparence = false;
    bool isGradient = false;
    // The gradient's begin (b) and end (e) colours.
    Color gradientColorb = Color::rgb(0.6, 0.6, 0.6, 0.6);
    Color gradientColore = Color::rgb(1, 1, 1, 0.6);
    // Gradient angle, degrees.
    double fangle = 0;
    bool isLinear = true;
    bool isBackGroundImage = false;
    // The page canvas starts it at the shipped picture.
    std::string strBackgroundImage;

    bool isShadow = true;
    bool isBorder = true;
    float xoffset = 2;
    float yoffset = -2;
    // Corner radius of the decoration while the shadow is on, not a blur.
    float blur = 0;
    float nOpacity = 0.5f;
    float nbordwidth = 2;
    // The colour of the photo border, whatever its name says.
    Color shadowcolor = Color::rgb(1, 1, 1, 1);

    bool operator==(const PageAppearance&) const = default;

    // A new page's: the initial values, the background at the shipped
    // picture.
    static PageAppearance newPage();

    // The appearance fields of a saved page record, over `base`: a record
    // without a colour or a picture keeps base's. The record holds the
    // angle in single precision and the shadow offset as one size.
    static PageAppearance fromRecord(const CreatingCardProperty& record, PageAppearance base);
    void toRecord(CreatingCardProperty& record) const;

    // The longest border, shadow offset, corner radius, gap or margin a
    // page takes from a file, in points: fifty times what the panels
    // offer, and still far less than a border a billion points wide, which
    // held the window for seconds at every paint.
    static constexpr double kMaxLength = 1000;
    // The same settings with every length held within ±kMaxLength (widths,
    // radii, the gap and margins at least 0), the opacity within 0 to 1
    // and the angle within a turn.
    PageAppearance withinLimits() const;
};

}
