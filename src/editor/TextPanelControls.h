#pragma once

#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

// The text inspector's controls as the editor controller drives them: the
// text entry (tvfont), the font panel's selection, the colour wells, the
// shadow check box and sliders, and the alignment field. The widgets
// implement this; setting a control from here never sends its action back.
class TextPanelControls {
public:
    virtual ~TextPanelControls() = default;

    // The text entry.
    virtual std::string string() const = 0;
    virtual void setString(const std::string& text) = 0;
    virtual void selectAll() = 0;
    virtual void makeFirstResponder() = 0;
    // The font the entry shows its text in.
    virtual void setEntryFont(const Font& font) = 0;
    // The room the entry's text takes in the given font, wrapped at the
    // entry's width; the entry itself is left as it is.
    virtual Size naturalSize(const Font& font) const = 0;

    // The font panel: the font it shows selected, and ordering it front.
    virtual Font selectedFont() const = 0;
    virtual void setSelectedFont(const Font& font) = 0;
    virtual void orderFrontFontPanel() = 0;

    // ibtextcolor, ibshadowcolor, btnTextShadow, ibtoSlider, ibtxSlider,
    // ibtySlider.
    virtual void setTextColor(const Color& color) = 0;
    virtual void setShadowColor(const Color& color) = 0;
    virtual void setShadowState(bool on) = 0;
    virtual void setShadowValues(float opacity, float offsetX, float offsetY) = 0;
    // The three sliders and the shadow colour well together.
    virtual void setShadowControlsEnabled(bool enabled) = 0;

    // ibinputtext, in the older numbering: 0 left, 1 right, 2 centre.
    virtual void setInputAlignment(int alignment) = 0;
};

}
