#include "canvas/PageAppearance.h"

#include "canvas/CreatingCardProperty.h"

namespace montrelle {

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
    a.xoffset = static_cast<float>(record.offsetval().width);
    a.yoffset = static_cast<float>(record.offsetval().height);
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

}
