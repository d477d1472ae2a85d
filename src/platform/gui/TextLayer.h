#pragma once

#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/gui/Layer.h"

namespace montrelle {

class GraphicsContext;

// A layer that draws a string in one font and colour inside its bounds,
// from the top edge down, optionally wrapped at the width and truncated with
// an ellipsis at the end when it does not fit.
class TextLayer : public Layer {
public:
    enum class Alignment { Natural,
        Left,
        Right,
        Center,
        Justified };
    enum class Truncation { None,
        Start,
        End,
        Middle };

    TextLayer();

    // The size the string takes as this layer draws it, wrapped at the
    // width when the layer wraps; whole points. An empty string measures as
    // one empty line: no width, one line high.
    Size sizeThatFits(double width) const;
    // Draws the string as described above, in the layer's bounds.
    void drawText(GraphicsContext& context) const;

    const std::string& string() const { return m_string; }
    void setString(std::string text)
    {
        assign(m_string, std::move(text));
    }
    // The font's own size is ignored; fontSize() says how large to draw.
    const Font& font() const { return m_font; }
    void setFont(Font font)
    {
        assign(m_font, std::move(font));
    }
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size)
    {
        assign(m_fontSize, size);
    }
    const Color& foregroundColor() const { return m_foregroundColor; }
    void setForegroundColor(const Color& color)
    {
        assign(m_foregroundColor, color);
    }
    bool isWrapped() const { return m_wrapped; }
    void setWrapped(bool wrapped)
    {
        assign(m_wrapped, wrapped);
    }
    Truncation truncationMode() const { return m_truncation; }
    void setTruncationMode(Truncation mode)
    {
        assign(m_truncation, mode);
    }
    Alignment alignmentMode() const { return m_alignment; }
    void setAlignmentMode(Alignment mode)
    {
        assign(m_alignment, mode);
    }

private:
    std::string m_string;
    Font m_font { "Helvetica", 36 };
    double m_fontSize = 36;
    Color m_foregroundColor = Color::white();
    bool m_wrapped = false;
    Truncation m_truncation = Truncation::None;
    Alignment m_alignment = Alignment::Natural;
};

}
