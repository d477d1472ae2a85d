/*
 * Moves the page's look between the in-memory appearance and the saved page record, and holds the
 * values a file may carry to what the canvas can draw. Reading starts from a base, which
 * Page::fromRecord takes from newPage(), so a record lacking an optional colour or picture path
 * keeps the base's. Page::fromRecord then passes the result through withinLimits.
 */
#include "canvas/PageAppearance.h"

#include <cmath>

#include "canvas/CreatingCardProperty.h"
#include "canvas/Resources.h"
#include "platform/core/NumberLimits.h"

namespace montrelle {

PageAppearance PageAppearance::newPage()
{
    PageAppearance a;
    // Only the path is set here; isBackGroundImage keeps its initial value.
    a.strBackgroundImage = resourcePath("BlueprintBackground", "png");
    return a;
}

PageAppearance PageAppearance::fromRecord(const CreatingCardProperty& record, PageAppearance base)
{
    PageAppearance a = std::move(base);
    a.nPlace = record.nplace();
    a.padrect = record.padrect();
    a.isHorizontal = record.isHorizontal();
    if (record.backgroundColor())
        a.backgroundColor = *record.backgroundColor();
    a.isTransparence = record.isTransparence();
    a.isGradient = record.isGradient();
    if (record.gradientColorb())
        a.gradientColorb = *record.gradientColorb();
    if (record.gradientColore())
        a.gradientColore = *record.gradientColore();
    a.fangle = record.fangle();
    a.isLinear = record.isLinear();
    a.isBackGroundImage = record.isBackGroundImage();
    if (record.strBackgroundImage())
        a.strBackgroundImage = *record.strBackgroundImage();
    a.isShadow = record.isShadow();
    a.isBorder = record.isBorder();
    // The record keeps both shadow offsets as one size, the width for x and the height for y, and
    // they are narrowed to single precision.
    a.xoffset = narrowedToFloat(record.offsetval().width);
    a.yoffset = narrowedToFloat(record.offsetval().height);
    a.blur = record.blur();
    a.nOpacity = record.nOpacity();
    a.nbordwidth = record.nbordwidth();
    if (record.shadowcolor())
        a.shadowcolor = *record.shadowcolor();
    return a;
}

void PageAppearance::toRecord(CreatingCardProperty& record) const
{
    record.setNplace(nPlace);
    record.setPadrect(padrect);
    record.setIsHorizontal(isHorizontal);
    record.setBackgroundColor(backgroundColor);
    record.setIsTransparence(isTransparence);
    record.setIsGradient(isGradient);
    record.setGradientColorb(gradientColorb);
    record.setGradientColore(gradientColore);
    // The record holds the angle in single precision, so a saved angle comes back rounded to the
    // nearest float.
    record.setFangle(static_cast<float>(fangle));
    record.setIsLinear(isLinear);
    record.setIsBackGroundImage(isBackGroundImage);
    record.setStrBackgroundImage(strBackgroundImage);
    record.setIsShadow(isShadow);
    record.setIsBorder(isBorder);
    record.setOffsetval({ xoffset, yoffset });
    record.setBlur(blur);
    record.setNOpacity(nOpacity);
    record.setNbordwidth(nbordwidth);
    record.setShadowcolor(shadowcolor);
}

PageAppearance PageAppearance::withinLimits() const
{
    auto length = [](double v) { return heldWithin(v, -kMaxLength, kMaxLength); };
    auto extent = [](double v) { return heldWithin(v, 0, kMaxLength); };
    PageAppearance a = *this;
    // The gap is held as a double and then truncated toward zero to an int.
    a.nPlace = int(extent(nPlace));
    a.padrect = { { extent(padrect.origin.x), extent(padrect.origin.y) }, { extent(padrect.size.width), extent(padrect.size.height) } };
    // fmod keeps the sign, so -450 becomes -90 rather than 270; NaN and infinities fall back to 0.
    a.fangle = std::isfinite(fangle) ? std::fmod(fangle, 360.0) : 0;
    a.xoffset = float(length(xoffset));
    a.yoffset = float(length(yoffset));
    a.blur = float(extent(blur));
    a.nOpacity = float(heldWithin(nOpacity, 0, 1));
    a.nbordwidth = float(extent(nbordwidth));
    return a;
}

}
