#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/graphics/Color.h"
#include "platform/core/Error.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class KeyedArchiver;
class KeyedUnarchiver;
template <typename Record>
struct RecordField;

// The saved settings of the page as the project file keeps them. A new record
// is all nil, 0, NO and zero geometry. The reserved keys of the format
// (bgimagepath, themename, randomfillset, rectArray, divRects, cgpath,
// cgbigrect, cbrect) hold nothing here: they are written empty and ignored
// when read.
class CreatingCardProperty {
public:
    static constexpr std::string_view className = "CreatingCardProperty";

    const Rect& nvpRect() const { return m_nvpRect; }
    void setNvpRect(const Rect& v) { m_nvpRect = v; }
    // The page's layout (the layout value: Classic, Grid, … Heart).
    int32_t ntype() const { return m_ntype; }
    void setNtype(int32_t v) { m_ntype = v; }
    Size pagesize() const { return m_pagesize; }
    void setPagesize(Size v) { m_pagesize = v; }
    int32_t nrow() const { return m_nrow; }
    void setNrow(int32_t v) { m_nrow = v; }
    int32_t ncol() const { return m_ncol; }
    void setNcol(int32_t v) { m_ncol = v; }
    // The gap between photos, in points; not a place or a count.
    int32_t nplace() const { return m_nplace; }
    void setNplace(int32_t v) { m_nplace = v; }
    // Page margins packed as the page canvas keeps them: origin x top,
    // origin y right, width left, height bottom.
    const Rect& padrect() const { return m_padrect; }
    void setPadrect(const Rect& v) { m_padrect = v; }
    // The number of item slots on the page.
    int32_t ntotal() const { return m_ntotal; }
    void setNtotal(int32_t v) { m_ntotal = v; }
    bool isTransparence() const { return m_isTransparence; }
    void setIsTransparence(bool v) { m_isTransparence = v; }
    bool isGradient() const { return m_isGradient; }
    void setIsGradient(bool v) { m_isGradient = v; }
    bool isLinear() const { return m_isLinear; }
    void setIsLinear(bool v) { m_isLinear = v; }
    float fangle() const { return m_fangle; }
    void setFangle(float v) { m_fangle = v; }
    bool isBackGroundImage() const { return m_isBackGroundImage; }
    void setIsBackGroundImage(bool v) { m_isBackGroundImage = v; }
    const std::optional<Color>& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<Color> v) { m_backgroundColor = v; }
    // The gradient's begin (b) and end (e) colours.
    const std::optional<Color>& gradientColorb() const { return m_gradientColorb; }
    void setGradientColorb(std::optional<Color> v) { m_gradientColorb = v; }
    const std::optional<Color>& gradientColore() const { return m_gradientColore; }
    void setGradientColore(std::optional<Color> v) { m_gradientColore = v; }
    const std::optional<std::string>& strBackgroundImage() const { return m_strBackgroundImage; }
    void setStrBackgroundImage(std::optional<std::string> v) { m_strBackgroundImage = std::move(v); }
    bool isBorder() const { return m_isBorder; }
    void setIsBorder(bool v) { m_isBorder = v; }
    bool isShadow() const { return m_isShadow; }
    void setIsShadow(bool v) { m_isShadow = v; }
    // Photo shadow offset: width is the x offset, height the y offset.
    Size offsetval() const { return m_offsetval; }
    void setOffsetval(Size v) { m_offsetval = v; }
    // The corner radius of the photos' decoration while the shadow is on,
    // not a blur.
    float blur() const { return m_blur; }
    void setBlur(float v) { m_blur = v; }
    float nOpacity() const { return m_nOpacity; }
    void setNOpacity(float v) { m_nOpacity = v; }
    float nbordwidth() const { return m_nbordwidth; }
    void setNbordwidth(float v) { m_nbordwidth = v; }
    // The colour of the photo border, not of the shadow.
    const std::optional<Color>& shadowcolor() const { return m_shadowcolor; }
    void setShadowcolor(std::optional<Color> v) { m_shadowcolor = v; }
    bool isHorizontal() const { return m_isHorizontal; }
    void setIsHorizontal(bool v) { m_isHorizontal = v; }

    void encodeWithCoder(KeyedArchiver& coder) const;
    static ErrorOr<CreatingCardProperty> initWithCoder(KeyedUnarchiver& coder);

    bool operator==(const CreatingCardProperty&) const = default;

private:
    static std::span<const RecordField<CreatingCardProperty>> fields();

    Rect m_nvpRect;
    int32_t m_ntype = 0;
    Size m_pagesize;
    int32_t m_nrow = 0;
    int32_t m_ncol = 0;
    int32_t m_nplace = 0;
    Rect m_padrect;
    int32_t m_ntotal = 0;
    bool m_isTransparence = false;
    bool m_isGradient = false;
    bool m_isLinear = false;
    float m_fangle = 0;
    bool m_isBackGroundImage = false;
    std::optional<Color> m_backgroundColor;
    std::optional<Color> m_gradientColorb;
    std::optional<Color> m_gradientColore;
    std::optional<std::string> m_strBackgroundImage;
    bool m_isBorder = false;
    bool m_isShadow = false;
    Size m_offsetval;
    float m_blur = 0;
    float m_nOpacity = 0;
    float m_nbordwidth = 0;
    std::optional<Color> m_shadowcolor;
    bool m_isHorizontal = false;
};

}
