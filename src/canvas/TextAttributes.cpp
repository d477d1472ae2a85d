/*
 * Moves a text item's look between three places: fromRecord builds it from a saved record over a
 * base value, toRecord writes back the same nine fields that fromRecord reads, and applyTo pushes
 * it onto a text layer. toRecord does not write the chosen font, tstrokecolor, isStroke or
 * ntwidth, so those survive a round trip only through the base passed to fromRecord.
 */
#include "canvas/TextAttributes.h"

#include "canvas/LayerColor.h"
#include "canvas/NodeViewProperty.h"
#include "platform/core/NumberLimits.h"

namespace montrelle {

TextAttributes TextAttributes::fromRecord(const NodeViewProperty& record, TextAttributes base)
{
    TextAttributes t = std::move(base);
    t.textAlignModel = record.textAlignModel();
    t.textstring = record.textstring().value_or("");
    if (record.textcolor())
        t.textcolor = *record.textcolor();
    if (record.textshadowcolor())
        t.textshadowcolor = *record.textshadowcolor();
    t.tsblur = static_cast<float>(record.tsblur());
    t.nfontSize = record.nfontSize();
    t.fontname = record.fontname().value_or("");
    t.isShadow = record.isShadow();
    t.tsoffsetX = narrowedToFloat(record.offsetpt().x);
    t.tsoffsetY = narrowedToFloat(record.offsetpt().y);
    return t;
}

void TextAttributes::toRecord(NodeViewProperty& record) const
{
    record.setTextAlignModel(textAlignModel);
    record.setTextstring(textstring);
    record.setTextcolor(textcolor);
    record.setTextshadowcolor(textshadowcolor);
    record.setTsblur(tsblur);
    record.setNfontSize(nfontSize);
    record.setFontname(fontname);
    record.setIsShadow(isShadow);
    record.setOffsetpt({ tsoffsetX, tsoffsetY });
}

void TextAttributes::applyTo(TextLayer& layer) const
{
    layer.setString(textstring);
    // The size is given twice, once inside the font and once on the layer itself.
    layer.setFont(Font(fontname, nfontSize));
    layer.setFontSize(nfontSize);
    layer.setForegroundColor(opaqueLayerColor(textcolor));
    layer.setShadowColor(opaqueLayerColor(textshadowcolor));
    // With the shadow off its opacity is 0, so its colour and offset stay set but nothing shows;
    // with it on, a tsblur of 0.6 gives opacity 0.6.
    layer.setShadowOpacity(isShadow ? tsblur : 0);
    layer.setShadowOffset({ tsoffsetX, tsoffsetY });
    layer.setAlignmentMode(layerAlignment(textAlignModel));
    // These three are fixed for every text item; no attribute sets them.
    layer.setCornerRadius(2);
    layer.setWrapped(true);
    layer.setTruncationMode(TextLayer::Truncation::End);
}

TextLayer::Alignment TextAttributes::layerAlignment(int textAlignModel)
{
    switch (textAlignModel) {
    case 0:
        return TextLayer::Alignment::Left;
    case 1:
        return TextLayer::Alignment::Center;
    default:
        return TextLayer::Alignment::Right;
    }
}

}
