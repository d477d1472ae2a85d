/*
 * Tests that TextAttributes moves text settings into and out of an item record and onto a layer.
 * toRecord writes the saved fields into an existing record and leaves the item's own fields alone;
 * fromRecord reads them over a base, which supplies the font, the stroke and any colour the record
 * lacks. applyTo then sets up a TextLayer from the attributes.
 */
#include <gtest/gtest.h>

#include "canvas/NodeViewProperty.h"
#include "canvas/TextAttributes.h"
#include "platform/gui/TextLayer.h"

namespace montrelle::test {
namespace {

// Every attribute away from a new item's, the saved ones and the others.
TextAttributes unusualText()
{
    // Every field differs from a new TextAttributes, so any field that is dropped or taken from
    // the wrong side shows up.
    TextAttributes t;
    t.textstring = "Summer «2026»";
    t.fontname = "DejaVu Serif";
    t.nfontSize = 41;
    t.font = Font("DejaVu Serif", 41);
    t.textcolor = Color::rgb(0.9, 0.1, 0.2, 0.5);
    t.textshadowcolor = Color::gray(0.25, 0.6);
    t.tstrokecolor = Color::rgb(0, 1, 0, 1);
    t.isShadow = false;
    t.isStroke = false;
    t.ntwidth = 4;
    t.tsoffsetX = -2.5f;
    t.tsoffsetY = 3.25f;
    t.tsblur = 0.85f;
    t.textAlignModel = 2;
    return t;
}

TEST(TextAttributes, TheSavedFieldsTravelThroughTheItemRecordOverTheBase)
{
    NodeViewProperty record;
    record.setNvpRect({ 1, 2, 3, 4 });
    // Writes into a record that already has a frame, to prove that toRecord leaves it alone.
    unusualText().toRecord(record);
    EXPECT_EQ(record.offsetpt(), (Point { -2.5, 3.25 })) << "the shadow offset is the record's offsetpt";
    EXPECT_EQ(record.nvpRect(), (Rect { 1, 2, 3, 4 })) << "the item's own fields are left alone";

    // The record carries neither the chosen font nor the stroke: those are
    // the base's, everything else the record's.
    TextAttributes base;
    TextAttributes expected = unusualText();
    // The record keeps none of these four, so fromRecord must take them from the base.
    expected.font = base.font;
    expected.tstrokecolor = base.tstrokecolor;
    expected.isStroke = base.isStroke;
    expected.ntwidth = base.ntwidth;
    EXPECT_EQ(TextAttributes::fromRecord(record, base), expected);
}

TEST(TextAttributes, ARecordWithoutColoursKeepsTheBasesAndWithoutStringsReadsEmpty)
{
    NodeViewProperty record;
    record.setIsText(true);
    record.setNfontSize(12);
    // The base is the unusual set, so colours that fall back to it can be told apart from
    // defaults.
    TextAttributes read = TextAttributes::fromRecord(record, unusualText());
    EXPECT_EQ(read.textcolor, unusualText().textcolor);
    EXPECT_EQ(read.textshadowcolor, unusualText().textshadowcolor);
    EXPECT_EQ(read.textstring, "");
    EXPECT_EQ(read.fontname, "");
    EXPECT_EQ(read.nfontSize, 12);
}

TEST(TextAttributes, TheLayerShowsTheTextOpaqueWithItsShadowWhileItIsOn)
{
    struct Case {
        int textAlignModel;
        bool isShadow;
        TextLayer::Alignment alignment;
        double shadowOpacity;
    };
    // Only 0 and 1 name an alignment of their own: any other value is right.
    const Case cases[] = {
        { 0, true, TextLayer::Alignment::Left, double(0.85f) },
        { 1, false, TextLayer::Alignment::Center, 0 },
        { 2, true, TextLayer::Alignment::Right, double(0.85f) },
        { -1, true, TextLayer::Alignment::Right, double(0.85f) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textAlignModel);
        TextAttributes t = unusualText();
        t.textAlignModel = c.textAlignModel;
        t.isShadow = c.isShadow;
        TextLayer layer;
        t.applyTo(layer);
        EXPECT_EQ(layer.string(), "Summer «2026»");
        EXPECT_EQ(layer.font().name(), "DejaVu Serif");
        EXPECT_EQ(layer.fontSize(), 41);
        // The text colour's 0.5 alpha is dropped: the layer draws it opaque.
        EXPECT_EQ(layer.foregroundColor(), Color::rgb(0.9, 0.1, 0.2, 1));
        EXPECT_EQ(layer.shadowColor(), Color::gray(0.25, 1));
        // The shadow's opacity follows tsblur's 0.85f while the shadow is on, not the shadow
        // colour's 0.6 alpha, and is 0 when it is off.
        EXPECT_EQ(layer.shadowOpacity(), c.shadowOpacity);
        EXPECT_EQ(layer.shadowOffset(), (Size { -2.5, 3.25 }));
        EXPECT_EQ(layer.alignmentMode(), c.alignment);
        EXPECT_TRUE(layer.isWrapped());
        EXPECT_EQ(layer.truncationMode(), TextLayer::Truncation::End);
    }
}

}
}
