#include <algorithm>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/UndoableEdit.h"
#include "editing/SuperAssetCollectionView.h"
#include "editor/BrowseViewController.h"
#include "editor/EditorDocument.h"
#include "editor/TextPanelControls.h"
#include "layout/LayoutDriver.h"
#include "platform/gui/TextLayer.h"

namespace montrelle {

namespace {

constexpr const char* kTextFontName = "Helvetica-Bold";
constexpr int kTextFontSize = 24;
// A new text item is this much wider and lower than the frame the canvas
// gives it.
constexpr double kNewTextWidening = 50;
// Where a shadow goes that was a glow until the shadow slider moved: the
// offset a new item's shadow has.
constexpr float kShadowOffsetX = 3;
constexpr float kShadowOffsetY = -3;
// Wide enough that a single line never wraps.
constexpr double kUnbounded = 10'000'000;

Font layerFont(const TextLayer& layer)
{
    return layer.font().withSize(layer.fontSize());
}

// The frame of a text item whose text now takes the given room: the top
// edge stays; the height, and the width when asked, follow the text.
Rect fitTextFrame(Rect frame, Size natural, bool width)
{
    double top = frame.y() + frame.height();
    return { frame.x(), top - natural.height, width ? natural.width : frame.width(), natural.height };
}

// A text item's size at a width it keeps, widened for a word the width
// cannot hold: its height holds every line as the text wraps there. Its own
// layer measures it, as it draws it.
Size sizeHoldingWords(const TextLayer& layer, double width, double pageWidth)
{
    // No word broken across lines, unless it is wider than the page.
    std::string words = layer.string();
    std::replace_if(words.begin(), words.end(), [](char c) { return c == ' ' || c == '\t'; }, '\n');
    TextLayer longest;
    longest.setString(std::move(words));
    longest.setFont(layer.font());
    longest.setFontSize(layer.fontSize());
    // Measured as lines are laid out, with what a last letter reaches past
    // its advance: a word given only its advance breaks before that letter.
    longest.setWrapped(true);
    double wordWidth = longest.sizeThatFits(kUnbounded).width;
    if (pageWidth > 0)
        wordWidth = std::min(wordWidth, pageWidth);
    width = std::max(width, wordWidth);
    return { width, layer.sizeThatFits(width).height };
}

}

void BrowseViewController::keepOnPage(SlideCarrierView& item)
{
    if (AssetCollectionView* canvas = acv())
        LayoutDriver::moveOntoPage(item, canvas->bounds());
}

Rect BrowseViewController::newTextFrame(const Rect& given, Size text)
{
    // A frame of 50 points or less would leave the item with no height, or
    // a negative one; one narrower than its text would cut it.
    double height = std::max(given.height() - kNewTextWidening, text.height);
    return { given.origin, { std::max(given.width() + kNewTextWidening, text.width), height } };
}

std::vector<SlideCarrierView*> BrowseViewController::selectedTextItems()
{
    std::vector<SlideCarrierView*> items;
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return items;
    for (const auto& node : canvas->nodes()) {
        SlideCarrierView& item = *node->rootView();
        // A photo item takes no text settings: typing with one selected
        // would otherwise resize the photo to the text.
        if (item.getSelected() && item.isText())
            items.push_back(&item);
    }
    return items;
}

void BrowseViewController::addTextViewNode()
{
    UndoableEdit edit(this, "Add Text");
    m_textViewShown = true;
    // The pane shows the inspector first: only a shown entry takes focus.
    controlsChanged();
    if (m_textview) {
        m_textview->setString(kTextPlaceholder);
        m_textview->selectAll();
        m_textview->makeFirstResponder();
    }
    if (AssetCollectionView* canvas = acv()) {
        canvas->addTextAssetCollectionViewNode();
        canvas->setNTotalView(canvas->nTotalView() + 1);
    }
    // The layer shows what the item stores, shadow included, so the page
    // looks the same once saved and opened again.
    changeSelectedText([](TextAttributes& t) {
        t.textstring = kTextPlaceholder;
        t.fontname = kTextFontName;
        t.nfontSize = kTextFontSize;
        t.font = Font(kTextFontName, kTextFontSize);
    });
    for (SlideCarrierView* item : selectedTextItems()) {
        TextLayer& layer = *item->getTextLayer();
        layer.setHidden(false);
        // The box takes its text's size, so the whole text reads, and the
        // item, tilt and all, lies on the page.
        item->setFrame(newTextFrame(item->frame(), layer.sizeThatFits(kUnbounded)));
        keepOnPage(*item);
    }
    if (acv())
        showPageInfo();
    showTextView();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::showTextView()
{
    m_textViewShown = true;
    controlsChanged();
    if (m_textview) {
        m_textview->makeFirstResponder();
        loadTextView();
    }
}

void BrowseViewController::hideTextView()
{
    endTyping();
    m_textViewShown = false;
    controlsChanged();
}

void BrowseViewController::loadTextView()
{
    // The last selected text item wins; with none the controls keep what
    // they show.
    for (SlideCarrierView* item : selectedTextItems()) {
        const TextAttributes& text = item->textAttributes();
        m_textview->setString(text.textstring);
        m_textview->setSelectedFont(Font(text.fontname, text.nfontSize));
        m_textview->setTextColor(text.textcolor);
        m_textview->setShadowColor(text.textshadowcolor);
        m_textview->setShadowState(text.isShadow);
        m_textview->setShadowValues(text.tsblur, text.tsoffsetX, text.tsoffsetY);
        m_textview->setShadowControlsEnabled(text.isShadow);
    }
}

void BrowseViewController::setColorFlags(ColorWellUsed well)
{
    m_isClickTextColor = well == ColorWellUsed::Text;
    m_isClickTextBorderColor = well == ColorWellUsed::Outline;
    m_isClickTextShadowColor = well == ColorWellUsed::Shadow;
}

void BrowseViewController::changeSelectedText(const std::function<void(TextAttributes&)>& change)
{
    for (SlideCarrierView* item : selectedTextItems()) {
        TextAttributes text = item->textAttributes();
        change(text);
        item->setTextAttributes(std::move(text));
        // The layer shows the attributes whole, as undo, redo and the page
        // opened again show them.
        item->upDateTextLayer();
    }
}

void BrowseViewController::textChange()
{
    UndoableEdit edit(this, "Typing");
    if (!m_textViewShown || !m_textview)
        return;
    updateChangeCount(EditorDocument::ChangeDone);
    std::string text = m_textview->string();
    changeSelectedText([&](TextAttributes& t) { t.textstring = text; });
    Size page = acv() ? acv()->bounds().size : Size {};
    for (SlideCarrierView* item : selectedTextItems()) {
        // Lines break where the entry breaks them, but a word the entry is
        // too narrow for keeps a line of its own: broken, it read as two.
        const TextLayer& layer = *item->getTextLayer();
        Size natural = m_textview->naturalSize(layerFont(layer));
        item->setFrame(fitTextFrame(item->frame(), sizeHoldingWords(layer, natural.width, page.width), true));
        keepOnPage(*item);
        setColorFlags(ColorWellUsed::Text);
        if (m_subView)
            m_subView->hideShapeView();
    }
}

void BrowseViewController::fontChange(const Font& font)
{
    UndoableEdit edit(this, "Font");
    updateChangeCount(EditorDocument::ChangeDone);
    changeSelectedText([&](TextAttributes& t) {
        t.fontname = font.name();
        t.nfontSize = static_cast<int>(font.pointSize());
        t.font = font;
    });
    Size page = acv() ? acv()->bounds().size : Size {};
    for (SlideCarrierView* item : selectedTextItems()) {
        if (m_textview)
            m_textview->setEntryFont(font);
        item->setFrame(fitTextFrame(item->frame(), sizeHoldingWords(*item->getTextLayer(), item->frame().width(), page.width), true));
        keepOnPage(*item);
        setColorFlags(ColorWellUsed::Text);
    }
    // The item overlay stands over the item's new frame, as its text does.
    if (m_subView)
        m_subView->followSelection();
}

void BrowseViewController::selectFont()
{
    // Opening the panel changes nothing: a font chosen in it is the change,
    // marked and undone as one step; a cancelled panel leaves the document
    // as clean as it was.
    for (SlideCarrierView* item : selectedTextItems())
        item->display();
    if (!m_textview)
        return;
    m_textview->selectAll();
    m_textview->makeFirstResponder();
    m_textview->orderFrontFontPanel();
}

void BrowseViewController::setTextAlignment(int textAlignModel, int fieldAlignment)
{
    UndoableEdit edit(this, "Alignment");
    updateChangeCount(EditorDocument::ChangeDone);
    changeSelectedText([&](TextAttributes& t) { t.textAlignModel = textAlignModel; });
    for (SlideCarrierView* item : selectedTextItems())
        item->getTextLayer()->setHidden(false);
    if (m_textview)
        m_textview->setInputAlignment(fieldAlignment);
}

// The alignment field counts in the older numbering: 0 left, 1 right, 2
// centre.
void BrowseViewController::textLeft()
{
    setTextAlignment(0, 0);
}

void BrowseViewController::textMiddle()
{
    setTextAlignment(1, 2);
}

void BrowseViewController::textRight()
{
    setTextAlignment(2, 1);
}

void BrowseViewController::textColor(const Color& color)
{
    UndoableEdit edit(this, "Text Color");
    updateChangeCount(EditorDocument::ChangeDone);
    changeSelectedText([&](TextAttributes& t) { t.textcolor = color; });
    if (!selectedTextItems().empty())
        setColorFlags(ColorWellUsed::Text);
}

void BrowseViewController::textStrokeColor(const Color& color)
{
    UndoableEdit edit(this, "Outline Color");
    updateChangeCount(EditorDocument::ChangeDone);
    changeSelectedText([&](TextAttributes& t) { t.tstrokecolor = color; });
    if (!selectedTextItems().empty())
        setColorFlags(ColorWellUsed::Outline);
}

void BrowseViewController::chooseStroke(bool on)
{
    UndoableEdit edit(this, "Outline");
    updateChangeCount(EditorDocument::ChangeDone);
    changeSelectedText([&](TextAttributes& t) { t.isStroke = on; });
}

void BrowseViewController::textWidthChange(float width)
{
    UndoableEdit edit(this, "Outline Width");
    updateChangeCount(EditorDocument::ChangeDone);
    changeSelectedText([&](TextAttributes& t) { t.ntwidth = width; });
}

void BrowseViewController::checkShadowOrGlow(bool on)
{
    UndoableEdit edit(this, "Text Shadow");
    updateChangeCount(EditorDocument::ChangeDone);
    // The colour, offsets and opacity stay on the item while the shadow is
    // off, so turning it on again brings them back.
    changeSelectedText([&](TextAttributes& t) { t.isShadow = on; });
    if (m_textview)
        m_textview->setShadowControlsEnabled(on);
}

void BrowseViewController::textShadowColor(const Color& color)
{
    UndoableEdit edit(this, "Text Shadow Color");
    // Shown opaque, as the item's attributes show it: undo, redo, the page
    // opened again and every export draw it so, and a lighter shadow here
    // showed a page that nothing else would.
    changeSelectedText([&](TextAttributes& t) { t.textshadowcolor = color; });
    if (!selectedTextItems().empty())
        setColorFlags(ColorWellUsed::Shadow);
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::textBlur(float opacity)
{
    UndoableEdit edit(this, "Text Shadow Opacity");
    // Kept even while the shadow is off, for when it is on again; its
    // slider is disabled then.
    changeSelectedText([&](TextAttributes& t) { t.tsblur = opacity; });
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::textOffsetX(float offset)
{
    UndoableEdit edit(this, "Text Shadow Offset");
    changeSelectedText([&](TextAttributes& t) { t.tsoffsetX = offset; });
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::textOffsetY(float offset)
{
    UndoableEdit edit(this, "Text Shadow Offset");
    changeSelectedText([&](TextAttributes& t) { t.tsoffsetY = offset; });
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::chooseTextShadow(float strength)
{
    UndoableEdit edit(this, "Text Shadow");
    changeSelectedText([&](TextAttributes& t) {
        t.isShadow = strength > 0;
        if (strength > 0) {
            t.tsblur = strength;
            // A glow has no offset; as a shadow it needs one to be seen.
            if (t.tsoffsetX == 0 && t.tsoffsetY == 0) {
                t.tsoffsetX = kShadowOffsetX;
                t.tsoffsetY = kShadowOffsetY;
            }
        }
    });
    reloadShadowControls();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::chooseTextGlow(float strength)
{
    UndoableEdit edit(this, "Text Glow");
    changeSelectedText([&](TextAttributes& t) {
        t.isShadow = strength > 0;
        if (strength > 0) {
            t.tsblur = strength;
            t.tsoffsetX = 0;
            t.tsoffsetY = 0;
        }
    });
    reloadShadowControls();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::reloadShadowControls()
{
    if (!m_textview)
        return;
    for (SlideCarrierView* item : selectedTextItems()) {
        const TextAttributes& text = item->textAttributes();
        m_textview->setShadowState(text.isShadow);
        m_textview->setShadowValues(text.tsblur, text.tsoffsetX, text.tsoffsetY);
        m_textview->setShadowControlsEnabled(text.isShadow);
    }
}

}
