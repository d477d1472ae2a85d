#pragma once

#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/gui/TextLayer.h"

namespace montrelle {

class NodeViewProperty;

// How a text item's text looks, as the item holds it, an undo step keeps it
// and the saved item record carries part of it: the string, its font and
// size, its colours, alignment and shadow, and the stroke the text panel
// sets. The initial values are a new item's.
struct TextAttributes {
    std::string textstring = "Input Your Text";
    std::string fontname;
    int nfontSize = 24;
    // The font the text panel chose last; the layer is drawn from fontname
    // and nfontSize.
    Font font { "Helvetica-Bold", 24 };
    Color textcolor = Color::rgb(0.1, 0.2, 0.3, 0.8);
    Color textshadowcolor = Color::rgb(0.4, 0.4, 0.4, 0.8);
    Color tstrokecolor = Color::rgb(0.9, 0.1, 0.1, 0.8);
    bool isShadow = true;
    bool isStroke = true;
    float ntwidth = 1.0f;
    float tsoffsetX = 3;
    float tsoffsetY = -3;
    // The shadow's opacity, whatever its name says.
    float tsblur = 0.6f;
    // 0 left, 1 centre, any other value right.
    int textAlignModel = 0;

    bool operator==(const TextAttributes&) const = default;

    // The text fields of a saved item record, over `base`: a record without
    // a colour keeps base's, an absent string or font name reads as empty,
    // and what the record does not carry (the chosen font, the stroke) is
    // base's. The shadow offset travels as the record's offsetpt and the
    // strength in single precision.
    static TextAttributes fromRecord(const NodeViewProperty& record, TextAttributes base);
    void toRecord(NodeViewProperty& record) const;

    // Shows the attributes on the item's text layer: the string in the
    // named font at its size, the colours opaque (the layer's opacity is the
    // item's), the shadow's strength as its opacity while it is on.
    void applyTo(TextLayer& layer) const;
    static TextLayer::Alignment layerAlignment(int textAlignModel);
};

}
