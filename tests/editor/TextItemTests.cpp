#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QSlider>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/CanvasFixture.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editing/SuperAssetCollectionView.h"
#include "editor/PageDefaults.h"
#include "layout/LayoutValue.h"
#include "editor/BrowseViewController.h"
#include "editor/EditorDocument.h"
#include "editor/TextFieldView.h"
#include "editor/TextSettingView.h"
#include "editor/TextViewForFont.h"
#include "output/PageRenderer.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/MainThread.h"
#include "platform/core/UndoManager.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Event.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/Window.h"
#include "platform/qt/ColorWell.h"
#include "support/PixelCompare.h"
#include "support/RenderCheck.h"

namespace montrelle {
namespace {

std::string describe(const Color& c)
{
    std::ostringstream out;
    out << "(";
    for (int i = 0; i < c.numberOfComponents(); ++i)
        out << (i ? " " : "") << c.component(i);
    out << ")";
    return out.str();
}

// Everything a text command may change on an item: its stored settings,
// its frame, its text layer and its photo view's opacity.
std::string snapshot(SlideCarrierView& v)
{
    const TextLayer& l = *v.getTextLayer();
    const TextAttributes& t = v.textAttributes();
    std::ostringstream o;
    o << t.textstring << "|" << t.fontname << "|" << t.nfontSize << "|" << describe(t.textcolor) << "|"
      << describe(t.textshadowcolor) << "|" << describe(t.tstrokecolor) << "|" << t.isStroke << t.isShadow << "|"
      << t.ntwidth << "|" << t.tsblur << "|" << t.tsoffsetX << "," << t.tsoffsetY << "|" << t.textAlignModel << "|"
      << stringFromRect(v.frame()) << "|" << l.string() << "|" << l.font().name() << "|"
      << l.fontSize() << "|" << describe(l.foregroundColor()) << "|" << describe(l.shadowColor()) << "|"
      << l.shadowOpacity() << "|" << l.shadowOffset().width << "," << l.shadowOffset().height << "|"
      << static_cast<int>(l.alignmentMode()) << l.isHidden() << "|" << v.imageView()->alphaValue();
    return o.str();
}

// Records each change mark with what the probe saw at that moment.
class ProbingDocument : public EditorDocument {
public:
    void updateChangeCount(ChangeType change) override
    {
        changes.push_back(change);
        seen.push_back(probe ? probe() : std::string());
    }
    std::function<std::string()> probe;
    std::vector<ChangeType> changes;
    std::vector<std::string> seen;
};

// An editor on an empty 800 x 600 page, with the text inspector the window
// gives it.
struct TextPage {
    std::shared_ptr<AssetCollectionView> canvasPtr = test::wokenCanvas({ { 0, 0 }, { 800, 600 } }, pagedefaults::layout());
    AssetCollectionView& canvas = *canvasPtr;
    std::shared_ptr<SuperAssetCollectionView> container = std::make_shared<SuperAssetCollectionView>();
    BrowseViewController bvc;
    ProbingDocument document;
    TextSettingView inspector { bvc };

    explicit TextPage(int layout = layoutvalue::kFreeStyle, int cells = 0)
    {
        container->setFrame({ { 0, 0 }, { 1000, 700 } });
        canvas.setFrame({ { 0, 0 }, { 800, 600 } });
        bvc.setOutlets(&canvas, container.get());
        bvc.awakeFromNib();
        bvc.setdoc(&document);
        bvc.setTextPanelControls(&inspector);
        UserDefaults::standard().setInteger(layout, "layout");
        bvc.applyModelItem1({ 800, 600, 4, 4, cells }, layout);
        document.changes.clear();
        document.seen.clear();
    }
    AssetCollectionView& acv() { return canvas; }
    SlideCarrierView& item(size_t index) { return *acv().nodes().at(index)->rootView(); }
    // Adds a text item and forgets the marks that made.
    SlideCarrierView& addText()
    {
        bvc.addTextViewNode();
        document.changes.clear();
        document.seen.clear();
        return item(acv().nodes().size() - 1);
    }
    // An empty photo slot, selected alone.
    SlideCarrierView& addSelectedPhoto()
    {
        canvas.insertEmptyNodeToAssetAtIndex(0);
        SlideCarrierView& photo = item(acv().nodes().size() - 1);
        acv().setViewSelected(&photo);
        return photo;
    }
};

class TextItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainThread::markCurrentThreadAsMain();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() / ("montrelle-text-" + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        UserDefaults::standard().setStorageFolder((folder / "config").string());
        UserDefaults::standard().setInteger(4, "layout");
        Dialogs::setShared(dialogs);
    }
    void TearDown() override
    {
        Dialogs::setShared(nullptr);
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    std::filesystem::path folder;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
};

// Whether a text item's frame holds its text as its layer draws it: every
// line whole, so none is cut short with an ellipsis, and no word broken
// across lines unless it is wider than the frame.
void expectHoldsItsText(SlideCarrierView& text)
{
    const TextLayer& layer = *text.getTextLayer();
    Rect frame = text.frame();
    Size shown = layer.sizeThatFits(frame.width());
    EXPECT_LE(shown.height, frame.height()) << "a line is cut in " << stringFromRect(frame);
    TextLayer words;
    std::string eachWord = layer.string();
    std::replace(eachWord.begin(), eachWord.end(), ' ', '\n');
    words.setString(eachWord);
    words.setFont(layer.font());
    words.setFontSize(layer.fontSize());
    EXPECT_GE(frame.width(), words.sizeThatFits(1e7).width) << "a word is broken in " << stringFromRect(frame);
    // The layer draws in the item's own bounds.
    EXPECT_EQ(layer.frame(), text.bounds());
}

TEST(NewTextFrame, IsWiderAndLowerButNeverSmallerThanItsText)
{
    struct Case {
        Rect given;
        Size text;
        Rect expected;
    };
    const Case cases[] = {
        // The canvas's usual item: 160 x 120 becomes 210 x 70.
        { { { 12, 34 }, { 160, 120 } }, { 180, 28 }, { { 12, 34 }, { 210, 70 } } },
        // h - 50 below one line: one line high.
        { { { 0, 0 }, { 100, 60 } }, { 120, 28 }, { { 0, 0 }, { 150, 28 } } },
        // h - 50 zero or negative.
        { { { 5, 5 }, { 100, 50 } }, { 120, 28 }, { { 5, 5 }, { 150, 28 } } },
        { { { 5, 5 }, { 100, 20 } }, { 120, 28 }, { { 5, 5 }, { 150, 28 } } },
        // A small slot's frame is widened to the whole text, never cut.
        { { { 5, 5 }, { 60, 40 } }, { 196, 28 }, { { 5, 5 }, { 196, 28 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(stringFromRect(c.given));
        EXPECT_EQ(BrowseViewController::newTextFrame(c.given, c.text), c.expected);
    }
}

TEST_F(TextItemTest, TheEntryStartsWithThePlaceholderSelectedAt18Points)
{
    TextPage page;
    TextViewForFont& entry = page.inspector.tvfont();
    EXPECT_EQ(entry.string(), "Input Your Text");
    EXPECT_EQ(entry.textCursor().selectedText(), QStringLiteral("Input Your Text"));
    EXPECT_EQ(entry.entryFont(), Font("Helvetica-Bold", 18));
    EXPECT_TRUE(page.document.changes.empty()) << "setting it up is no edit";
}

TEST_F(TextItemTest, AddingTextAddsASelectedItemAndOpensTheInspectorOnIt)
{
    TextPage page(layoutvalue::kFreeStyle, 3);
    for (size_t i = 0; i < 3; ++i)
        page.canvas.insertEmptyNodeToAssetAtIndex(i);
    page.bvc.addTextViewNode();
    ASSERT_EQ(page.acv().nodes().size(), 4u);
    SlideCarrierView& text = page.item(3);
    EXPECT_TRUE(text.isText());
    EXPECT_TRUE(text.getSelected());
    EXPECT_TRUE(text.imageView()->isHidden());
    EXPECT_EQ(page.canvas.nTotalView(), 4);
    EXPECT_EQ(page.bvc.pageinfo(), "3 Images / 800 × 600 pixels");
    // The canvas gives a 160 x 120 item: 50 wider, 50 lower, same origin.
    EXPECT_EQ(text.frame().size, (Size { 210, 70 }));
    EXPECT_EQ(text.textAttributes().textstring, "Input Your Text");
    EXPECT_EQ(text.textAttributes().fontname, "Helvetica-Bold");
    EXPECT_EQ(text.textAttributes().nfontSize, 24);
    const TextLayer& layer = *text.getTextLayer();
    EXPECT_FALSE(layer.isHidden());
    EXPECT_EQ(layer.string(), "Input Your Text");
    EXPECT_EQ(layer.font().name(), "Helvetica-Bold");
    EXPECT_EQ(layer.fontSize(), 24);
    EXPECT_EQ(layer.alignmentMode(), TextLayer::Alignment::Left);
    // The layer shows the shadow the item stores and will be saved with.
    EXPECT_EQ(layer.shadowOffset(), (Size { 3, -3 }));
    EXPECT_FLOAT_EQ(static_cast<float>(layer.shadowOpacity()), 0.6f);
    EXPECT_EQ(layer.shadowColor(), Color::rgb(0.4, 0.4, 0.4, 1));
    EXPECT_EQ(layer.foregroundColor(), Color::rgb(0.1, 0.2, 0.3, 1));

    EXPECT_TRUE(page.bvc.isTextViewShown());
    TextViewForFont& entry = page.inspector.tvfont();
    EXPECT_EQ(entry.string(), "Input Your Text");
    // All of it selected, so that typing replaces it.
    EXPECT_EQ(entry.textCursor().selectedText(), QStringLiteral("Input Your Text"));
    EXPECT_EQ(page.document.changes, (std::vector { EditorDocument::ChangeDone }));
}

// However the page tilts and places a new text item, its box holds its
// whole text and lies on the page; a larger font or a longer text grows the
// box, never breaking a word, and keeps it on the page.
TEST_F(TextItemTest, ANewTextItemReadsWholeOnThePageAndGrowsWithItsText)
{
    struct Case {
        int layout;
        int cells;
    };
    const Case cases[] = { { layoutvalue::kClassic, 16 }, { layoutvalue::kGrid, 16 }, { layoutvalue::kFreeStyle, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        TextPage page(c.layout, c.cells);
        Rect sheet = page.acv().bounds();
        auto onPage = [&](SlideCarrierView& text) {
            Rect box = text.transformToSuperview().apply(text.bounds());
            return box.minX() >= sheet.minX() - 0.5 && box.maxX() <= sheet.maxX() + 0.5 && box.minY() >= sheet.minY() - 0.5
                && box.maxY() <= sheet.maxY() + 0.5;
        };
        for (int n = 0; n < 12; ++n) {
            SlideCarrierView& text = page.addText();
            Size whole = text.getTextLayer()->sizeThatFits(1e7);
            EXPECT_GE(text.frame().width() + 0.5, whole.width) << n;
            EXPECT_GE(text.frame().height() + 0.5, whole.height) << n;
            EXPECT_TRUE(onPage(text)) << n << " " << stringFromRect(text.frame()) << " tilted " << text.frameRotation();
        }
        SlideCarrierView& text = page.item(page.acv().nodes().size() - 1);
        TextViewForFont& entry = page.inspector.tvfont();
        entry.selectAll();
        entry.insertPlainText(QStringLiteral("Summer in Paris 2026"));
        page.bvc.fontChange(Font("Helvetica-Bold", 48));
        expectHoldsItsText(text);
        EXPECT_TRUE(onPage(text)) << stringFromRect(text.frame());
    }
}

TEST_F(TextItemTest, TypingReplacesTheTextAndFitsTheItemWithItsTopEdgeKept)
{
    TextPage page;
    SlideCarrierView& text = page.addText();
    Rect before = text.frame();
    TextViewForFont& entry = page.inspector.tvfont();
    entry.selectAll();
    entry.insertPlainText(QStringLiteral("Hello world"));
    EXPECT_EQ(text.textAttributes().textstring, "Hello world");
    EXPECT_EQ(text.getTextLayer()->string(), "Hello world");
    Size natural = entry.naturalSize(Font("Helvetica-Bold", 24));
    EXPECT_GT(natural.width, 0);
    EXPECT_EQ(text.frame().size, natural);
    EXPECT_EQ(text.frame().x(), before.x());
    EXPECT_DOUBLE_EQ(text.frame().y() + text.frame().height(), before.y() + before.height());
    EXPECT_TRUE(page.bvc.isClickTextColor());
    // The edit is a change.
    EXPECT_EQ(page.document.changes, (std::vector { EditorDocument::ChangeDone }));

    // With the inspector hidden nothing reaches the item, nor the document.
    page.bvc.hideTextView();
    page.document.changes.clear();
    std::string shown = snapshot(text);
    entry.insertPlainText(QStringLiteral("!"));
    EXPECT_EQ(snapshot(text), shown);
    EXPECT_TRUE(page.document.changes.empty());

    // Edits in another text view of the window go nowhere.
    page.bvc.showTextView();
    QTextEdit other(&page.inspector);
    other.insertPlainText(QStringLiteral("elsewhere"));
    EXPECT_EQ(snapshot(text), shown);
    EXPECT_TRUE(page.document.changes.empty());
}

// Whether the exported page shows the item's text as it would with room to
// spare: the same pixels with its box a few points wider and three lines
// taller, its top edge kept. A line cut short with an ellipsis, or wrapped
// for want of a point, shows otherwise. Both drawn upright, so that the
// taller box keeps its top edge where it was.
void expectExportedWhole(const PageState& state, uint64_t identity, const std::string& name)
{
    auto exported = [&](double wider, double taller) {
        PageState page = state;
        for (PageState::Item& item : page.items) {
            if (item.identity != identity)
                continue;
            item.rotation = 0;
            item.frame = { item.frame.x(), item.frame.y() - taller, item.frame.width() + wider, item.frame.height() + taller };
            item.bounds.size = item.frame.size;
        }
        auto picture = creatDestImage(page, page.pageFrame.size);
        EXPECT_FALSE(picture.isError()) << picture.error().message;
        return picture.isError() ? Bitmap() : *picture;
    };
    Bitmap asItIs = exported(0, 0);
    Bitmap roomy = exported(4, 3 * 28);
    EXPECT_EQ(test::differingPixels(asItIs, roomy), 0) << "the text is not whole in the export: "
                                                       << test::PngRender(asItIs, name + "-as-typed").path() << " "
                                                       << test::PngRender(roomy, name + "-roomy").path();
}

// What a user types into a new text item, key by key, shows whole in the
// item's box: every word on one line, none cut short with an ellipsis,
// whatever its length (the box is widened for a word the entry breaks) and
// whatever its last letter's reach beyond its advance ("k", "4"). Undo and
// redo give back that box, and the export draws the text whole.
TEST_F(TextItemTest, TypedWordsShowWholeInANewItemThroughUndoRedoAndTheExport)
{
    const char* typed[] = {
        "ok",
        "Beach2024",
        "Sommer",
        // Wider than the entry, narrower than the page.
        "Donaudampfschifffahrtsgesellschaft",
        "A long summer afternoon by the lake with our friends and the kids",
    };
    for (const char* words : typed) {
        SCOPED_TRACE(words);
        TextPage page;
        UndoManager history;
        page.bvc.setUndoManager(&history);
        SlideCarrierView& text = page.addText();
        TextViewForFont& entry = page.inspector.tvfont();
        entry.selectAll();
        for (char key : std::string(words))
            entry.insertPlainText(QString(QChar(key)));
        page.bvc.endTyping();
        ASSERT_EQ(text.textAttributes().textstring, words);
        const Rect typedFrame = text.frame();
        expectHoldsItsText(text);
        const PageState state = page.bvc.pageState();
        const uint64_t identity = state.items.back().identity;
        expectExportedWhole(state, identity, "typed-whole");

        ASSERT_EQ(history.undoActionName(), "Typing");
        history.undo();
        EXPECT_EQ(text.textAttributes().textstring, BrowseViewController::kTextPlaceholder);
        history.redo();
        EXPECT_EQ(text.textAttributes().textstring, words);
        EXPECT_EQ(text.frame(), typedFrame);
        expectHoldsItsText(text);
        expectExportedWhole(page.bvc.pageState(), identity, "typed-whole-redone");
    }
}

TEST_F(TextItemTest, EntryMeasuresItsTextAtItsOwnWidth)
{
    TextPage page;
    TextViewForFont& entry = page.inspector.tvfont();
    Font font("Helvetica-Bold", 24);
    entry.setString("");
    Size empty = entry.naturalSize(font);
    EXPECT_EQ(empty.width, 0);
    EXPECT_GT(empty.height, 0) << "an empty text is one empty line";

    entry.setString("Hello");
    Size one = entry.naturalSize(font);
    EXPECT_EQ(one.height, empty.height);
    entry.setString("Hello\nHello");
    EXPECT_EQ(entry.naturalSize(font).width, one.width);
    EXPECT_NEAR(entry.naturalSize(font).height, 2 * one.height, 1);

    // A word longer than the entry wraps inside it.
    entry.setString(std::string(80, 'W'));
    Size wrapped = entry.naturalSize(font);
    EXPECT_LE(wrapped.width, entry.textWidth());
    EXPECT_GT(wrapped.height, 2 * one.height);
}

enum class Marked { First,
    AfterTheLoop };
enum class Flags { Unchanged,
    Text,
    Outline,
    Shadow };

struct StylingRow {
    const char* name;
    // Brings the item to the state the act starts from; marks nothing that
    // is checked.
    std::function<void(TextPage&)> prepare;
    std::function<void(TextPage&)> act;
    // Checks the stored value, the layer and the inspector after the act.
    std::function<void(TextPage&, SlideCarrierView&)> check;
    Flags flags;
    Marked marked;
};

std::vector<StylingRow> stylingRows(ScriptedDialogs& dialogs)
{
    return {
        { "typing", {},
            [](TextPage& p) {
                p.inspector.tvfont().selectAll();
                p.inspector.tvfont().insertPlainText(QStringLiteral("Hi"));
            },
            [](TextPage&, SlideCarrierView& v) {
                EXPECT_EQ(v.textAttributes().textstring, "Hi");
                EXPECT_EQ(v.getTextLayer()->string(), "Hi");
            },
            Flags::Text, Marked::First },
        { "font panel", {},
            [&dialogs](TextPage& p) {
                dialogs.answerFont(Font("DejaVu Serif-Bold", 36.7));
                p.bvc.selectFont();
            },
            [](TextPage& p, SlideCarrierView& v) {
                EXPECT_EQ(v.textAttributes().fontname, "DejaVu Serif-Bold");
                EXPECT_EQ(v.textAttributes().nfontSize, 36) << "the point size is truncated";
                EXPECT_EQ(v.getTextLayer()->font().name(), "DejaVu Serif-Bold");
                // The page shows the size it keeps, as undo, the page
                // opened again and an export show it.
                EXPECT_DOUBLE_EQ(v.getTextLayer()->fontSize(), 36);
                EXPECT_EQ(p.inspector.tvfont().entryFont(), Font("DejaVu Serif-Bold", 36.7));
                // The box takes the height of the text at its new size.
                EXPECT_EQ(v.frame().height(), v.getTextLayer()->sizeThatFits(v.frame().width()).height);
                expectHoldsItsText(v);
            },
            Flags::Text, Marked::First },
        { "left", [](TextPage& p) { p.bvc.textRight(); }, [](TextPage& p) { p.bvc.textLeft(); },
            [](TextPage& p, SlideCarrierView& v) {
                EXPECT_EQ(v.textAttributes().textAlignModel, 0);
                EXPECT_EQ(v.getTextLayer()->alignmentMode(), TextLayer::Alignment::Left);
                EXPECT_EQ(p.inspector.ibinputtext().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
            },
            Flags::Unchanged, Marked::First },
        { "centre", {}, [](TextPage& p) { p.bvc.textMiddle(); },
            [](TextPage& p, SlideCarrierView& v) {
                // Stores 1; the field's older numbering gets 2, its centre.
                EXPECT_EQ(v.textAttributes().textAlignModel, 1);
                EXPECT_EQ(v.getTextLayer()->alignmentMode(), TextLayer::Alignment::Center);
                EXPECT_EQ(p.inspector.ibinputtext().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            },
            Flags::Unchanged, Marked::First },
        { "right", {}, [](TextPage& p) { p.bvc.textRight(); },
            [](TextPage& p, SlideCarrierView& v) {
                EXPECT_EQ(v.textAttributes().textAlignModel, 2);
                EXPECT_EQ(v.getTextLayer()->alignmentMode(), TextLayer::Alignment::Right);
                EXPECT_EQ(p.inspector.ibinputtext().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
            },
            Flags::Unchanged, Marked::First },
        { "text colour from the well", {},
            [&dialogs](TextPage& p) {
                dialogs.answerColor(Color::gray(0.5, 0.3));
                p.inspector.ibtextcolor().click();
            },
            [](TextPage&, SlideCarrierView& v) {
                // Stored as chosen; the layer gets a grey, fully opaque.
                EXPECT_EQ(v.textAttributes().textcolor, Color::gray(0.5, 0.3));
                EXPECT_EQ(v.getTextLayer()->foregroundColor(), Color::gray(0.5, 1));
            },
            Flags::Text, Marked::First },
        { "outline colour", {}, [](TextPage& p) { p.bvc.textStrokeColor(Color::rgb(0, 1, 0, 0.5)); },
            [](TextPage&, SlideCarrierView& v) { EXPECT_EQ(v.textAttributes().tstrokecolor, Color::rgb(0, 1, 0, 0.5)); },
            Flags::Outline, Marked::First },
        { "outline off", {}, [](TextPage& p) { p.bvc.chooseStroke(false); },
            [](TextPage&, SlideCarrierView& v) { EXPECT_FALSE(v.textAttributes().isStroke); }, Flags::Unchanged, Marked::First },
        { "outline width", {}, [](TextPage& p) { p.bvc.textWidthChange(2.5f); },
            [](TextPage&, SlideCarrierView& v) { EXPECT_EQ(v.textAttributes().ntwidth, 2.5f); }, Flags::Unchanged, Marked::First },
        { "shadow off", {}, [](TextPage& p) { p.inspector.btnTextShadow().click(); },
            [](TextPage& p, SlideCarrierView& v) {
                EXPECT_FALSE(v.textAttributes().isShadow);
                EXPECT_EQ(v.getTextLayer()->shadowOpacity(), 0);
                // The stored shadow stays for the next time it is on.
                EXPECT_FLOAT_EQ(v.textAttributes().tsblur, 0.6f);
                EXPECT_EQ(v.textAttributes().tsoffsetX, 3);
                EXPECT_FALSE(p.inspector.ibtoSlider().isEnabled());
                EXPECT_FALSE(p.inspector.ibshadowcolor().isEnabled());
            },
            Flags::Unchanged, Marked::First },
        { "shadow off and on again",
            [](TextPage& p) {
                p.bvc.textShadowColor(Color::rgb(0.2, 0.4, 0.6, 0.9));
                p.bvc.textOffsetX(5);
                p.bvc.checkShadowOrGlow(false);
            },
            [](TextPage& p) { p.bvc.checkShadowOrGlow(true); },
            [](TextPage& p, SlideCarrierView& v) {
                EXPECT_TRUE(v.textAttributes().isShadow);
                const TextLayer& l = *v.getTextLayer();
                EXPECT_EQ(l.shadowColor(), Color::rgb(0.2, 0.4, 0.6, 1)) << "opaque once turned on";
                EXPECT_EQ(l.shadowOffset(), (Size { 5, -3 }));
                EXPECT_FLOAT_EQ(static_cast<float>(l.shadowOpacity()), 0.6f);
                EXPECT_TRUE(p.inspector.ibtoSlider().isEnabled());
                EXPECT_TRUE(p.inspector.ibtxSlider().isEnabled());
                EXPECT_TRUE(p.inspector.ibtySlider().isEnabled());
                EXPECT_TRUE(p.inspector.ibshadowcolor().isEnabled());
            },
            Flags::Shadow, Marked::First },
        { "shadow colour from the well", {},
            [&dialogs](TextPage& p) {
                dialogs.answerColor(Color::rgb(0.2, 0.4, 0.6, 0.9));
                p.inspector.ibshadowcolor().click();
            },
            [](TextPage&, SlideCarrierView& v) {
                EXPECT_EQ(v.textAttributes().textshadowcolor, Color::rgb(0.2, 0.4, 0.6, 0.9));
                // Shown as the page keeps it, and as undo, redo and an
                // export show it: opaque.
                EXPECT_EQ(v.getTextLayer()->shadowColor(), Color::rgb(0.2, 0.4, 0.6, 1));
            },
            Flags::Shadow, Marked::AfterTheLoop },
        { "shadow opacity slider", {}, [](TextPage& p) { p.inspector.ibtoSlider().setValue(25); },
            [](TextPage&, SlideCarrierView& v) {
                EXPECT_FLOAT_EQ(v.textAttributes().tsblur, 0.25f);
                EXPECT_FLOAT_EQ(static_cast<float>(v.getTextLayer()->shadowOpacity()), 0.25f);
            },
            Flags::Unchanged, Marked::AfterTheLoop },
        { "shadow offset x slider", {}, [](TextPage& p) { p.inspector.ibtxSlider().setValue(5); },
            [](TextPage&, SlideCarrierView& v) {
                EXPECT_EQ(v.textAttributes().tsoffsetX, 5);
                EXPECT_EQ(v.getTextLayer()->shadowOffset(), (Size { 5, -3 }));
            },
            Flags::Unchanged, Marked::AfterTheLoop },
        { "shadow offset y slider", {}, [](TextPage& p) { p.inspector.ibtySlider().setValue(-7); },
            [](TextPage&, SlideCarrierView& v) {
                EXPECT_EQ(v.textAttributes().tsoffsetY, -7);
                EXPECT_EQ(v.getTextLayer()->shadowOffset(), (Size { 3, -7 }));
            },
            Flags::Unchanged, Marked::AfterTheLoop },
        { "glow slider", {}, [](TextPage& p) { p.inspector.glowSlider().setValue(80); },
            [](TextPage& p, SlideCarrierView& v) {
                // A glow is the text's own shadow with no offset; the photo
                // opacity is not touched.
                EXPECT_TRUE(v.textAttributes().isShadow);
                EXPECT_FLOAT_EQ(v.textAttributes().tsblur, 0.8f);
                EXPECT_EQ(v.getTextLayer()->shadowOffset(), (Size { 0, 0 }));
                EXPECT_FLOAT_EQ(static_cast<float>(v.getTextLayer()->shadowOpacity()), 0.8f);
                EXPECT_EQ(p.inspector.ibtoSlider().value(), 80);
                EXPECT_EQ(p.inspector.ibtxSlider().value(), 0);
            },
            Flags::Unchanged, Marked::AfterTheLoop },
        { "shadow slider after a glow", [](TextPage& p) { p.bvc.chooseTextGlow(0.8f); },
            [](TextPage& p) { p.inspector.shadowSlider().setValue(40); },
            [](TextPage&, SlideCarrierView& v) {
                EXPECT_TRUE(v.textAttributes().isShadow);
                EXPECT_FLOAT_EQ(v.textAttributes().tsblur, 0.4f);
                EXPECT_EQ(v.getTextLayer()->shadowOffset(), (Size { 3, -3 }));
                EXPECT_FLOAT_EQ(static_cast<float>(v.getTextLayer()->shadowOpacity()), 0.4f);
            },
            Flags::Unchanged, Marked::AfterTheLoop },
        { "glow slider to zero", [](TextPage& p) { p.bvc.chooseTextGlow(0.8f); }, [](TextPage& p) { p.bvc.chooseTextGlow(0); },
            [](TextPage& p, SlideCarrierView& v) {
                EXPECT_FALSE(v.textAttributes().isShadow);
                EXPECT_EQ(v.getTextLayer()->shadowOpacity(), 0);
                EXPECT_FLOAT_EQ(v.textAttributes().tsblur, 0.8f);
                EXPECT_FALSE(p.inspector.btnTextShadow().isChecked());
                EXPECT_FALSE(p.inspector.ibtoSlider().isEnabled());
            },
            Flags::Unchanged, Marked::AfterTheLoop },
    };
}

TEST_F(TextItemTest, EachStylingActionStoresAppliesAndMarksTheChange)
{
    for (const StylingRow& row : stylingRows(*dialogs)) {
        SCOPED_TRACE(row.name);
        TextPage page;
        SlideCarrierView& text = page.addText();
        if (row.prepare)
            row.prepare(page);
        page.document.changes.clear();
        page.document.seen.clear();
        std::string before = snapshot(text);
        page.document.probe = [&] { return snapshot(text); };
        row.act(page);
        row.check(page, text);
        EXPECT_EQ(dialogs->pendingAnswers(), 0u);

        Flags flags = page.bvc.isClickTextColor() ? Flags::Text
            : page.bvc.isClickTextBorderColor()   ? Flags::Outline
            : page.bvc.isClickTextShadowColor()   ? Flags::Shadow
                                                  : Flags::Unchanged;
        EXPECT_EQ(flags, row.flags);
        EXPECT_LE(int(page.bvc.isClickTextColor()) + page.bvc.isClickTextBorderColor() + page.bvc.isClickTextShadowColor(), 1);

        ASSERT_EQ(page.document.changes, std::vector { EditorDocument::ChangeDone });
        if (row.marked == Marked::First)
            EXPECT_EQ(page.document.seen.front(), before) << "marked before the item changed";
        else
            EXPECT_EQ(page.document.seen.front(), snapshot(text)) << "marked once the items changed";
    }
}

TEST_F(TextItemTest, WithNoTextSelectedActionsChangeNothingButStillMark)
{
    for (bool photoSelected : { false, true }) {
        for (const StylingRow& row : stylingRows(*dialogs)) {
            SCOPED_TRACE(std::string(row.name) + (photoSelected ? ", a photo selected" : ", nothing selected"));
            TextPage page;
            SlideCarrierView& text = page.addText();
            SlideCarrierView* photo = nullptr;
            if (photoSelected)
                photo = &page.addSelectedPhoto();
            else
                page.acv().selectAllShapes(false);
            page.bvc.showTextView();
            if (row.prepare)
                row.prepare(page);
            page.document.changes.clear();
            std::string textBefore = snapshot(text);
            std::string photoBefore = photo ? snapshot(*photo) : std::string();
            row.act(page);
            // The photo keeps its frame, its opacity and its text settings:
            // text commands act on text items only.
            EXPECT_EQ(snapshot(text), textBefore);
            if (photo) {
                EXPECT_EQ(snapshot(*photo), photoBefore);
            }
            EXPECT_FALSE(page.bvc.isClickTextColor() || page.bvc.isClickTextBorderColor() || page.bvc.isClickTextShadowColor());
            EXPECT_EQ(page.document.changes, std::vector { EditorDocument::ChangeDone });
            EXPECT_EQ(dialogs->pendingAnswers(), 0u);
        }
    }
}

TEST_F(TextItemTest, InspectorLoadsTheLastSelectedTextItem)
{
    TextPage page;
    SlideCarrierView& first = page.addText();
    SlideCarrierView& second = page.addText();
    TextAttributes firstText = first.textAttributes();
    firstText.textstring = "first";
    first.setTextAttributes(firstText);
    TextAttributes secondText = second.textAttributes();
    secondText.textstring = "second";
    secondText.isShadow = false;
    secondText.tsblur = 0.3f;
    secondText.tsoffsetX = -4;
    secondText.tsoffsetY = 6;
    secondText.textcolor = Color::rgb(1, 0, 0, 1);
    secondText.fontname = "DejaVu Serif";
    secondText.nfontSize = 30;
    second.setTextAttributes(secondText);
    first.setSelected(true);
    second.setSelected(true);
    page.bvc.showTextView();

    TextSettingView& i = page.inspector;
    EXPECT_EQ(i.string(), "second");
    EXPECT_EQ(i.selectedFont(), Font("DejaVu Serif", 30));
    EXPECT_EQ(i.ibtextcolor().color(), Color::rgb(1, 0, 0, 1));
    EXPECT_FALSE(i.btnTextShadow().isChecked());
    EXPECT_EQ(i.ibtoSlider().value(), 30);
    EXPECT_EQ(i.ibtxSlider().value(), -4);
    EXPECT_EQ(i.ibtySlider().value(), 6);
    // A text without shadow opens with the shadow controls disabled.
    for (QWidget* control : { static_cast<QWidget*>(&i.ibtoSlider()), static_cast<QWidget*>(&i.ibtxSlider()),
             static_cast<QWidget*>(&i.ibtySlider()), static_cast<QWidget*>(&i.ibshadowcolor()) })
        EXPECT_FALSE(control->isEnabled());
    // Loading the controls sends nothing back.
    EXPECT_TRUE(page.document.changes.empty());

    // With nothing selected the pane swaps and the controls keep their values.
    page.acv().selectAllShapes(false);
    page.bvc.hideTextView();
    page.bvc.showTextView();
    EXPECT_TRUE(page.bvc.isTextViewShown());
    EXPECT_EQ(i.string(), "second");
    page.bvc.showImageModel();
    EXPECT_FALSE(page.bvc.isTextViewShown());
}

// Puts the picture in every cell of the page, in three new ones on a page
// that has none.
void fillCells(TextPage& page, const std::string& picture)
{
    if (page.acv().nodes().empty()) {
        for (int i = 0; i < 3; ++i)
            page.bvc.addViewNode();
    }
    for (size_t i = 0; i < page.acv().nodes().size(); ++i)
        ASSERT_TRUE(page.acv().dragImage(int(i), picture));
}

// The item views of the page, back to front.
std::vector<const View*> stacking(AssetCollectionView& canvas)
{
    std::vector<const View*> order;
    for (const auto& view : canvas.subviews())
        if (dynamic_cast<const SlideCarrierView*>(view.get()))
            order.push_back(view.get());
    return order;
}

// A page change and its reverse give a text item back as it was, frame and
// font to the last bit, however many times over; on the way the text keeps
// its place, is drawn whole, and stays where the user stacked it.
TEST_F(TextItemTest, APageChangeAndItsReverseGiveTheTextBackExactly)
{
    using Step = std::function<void(BrowseViewController&)>;
    auto size = [](int width, int height) -> Step {
        return [=](BrowseViewController& b) {
            b.setPageSizeFields(width, height);
            b.applyCustomSize();
        };
    };
    struct Trip {
        const char* name;
        Step there;
        Step back;
    };
    const Trip trips[] = {
        { "Portrait, then Landscape", [](BrowseViewController& b) { b.matrixActionOrientation(1); },
            [](BrowseViewController& b) { b.matrixActionOrientation(0); } },
        { "900 x 500, then 800 x 600", size(900, 500), size(800, 600) },
        // 1920 x 1080, then 800 x 600.
        { "presets", [](BrowseViewController& b) { b.choosePageSize(17); }, [](BrowseViewController& b) { b.choosePageSize(7); } },
    };
    std::string picture = (folder / "photo.png").string();
    ASSERT_FALSE(ImageFile::writePNG(Bitmap(40, 30), picture).isError());
    for (int layout : { layoutvalue::kFreeStyle, layoutvalue::kGrid }) {
        for (const Trip& trip : trips) {
            SCOPED_TRACE(std::string(trip.name) + " on layout " + std::to_string(layout));
            TextPage page(layout, 4);
            fillCells(page, picture);
            SlideCarrierView& text = page.addText();
            page.inspector.tvfont().selectAll();
            page.inspector.tvfont().insertPlainText(QStringLiteral("Hello"));
            page.bvc.hideTextView();
            const Rect frame = text.frame();
            const TextAttributes attributes = text.textAttributes();
            const std::vector<const View*> order = stacking(page.acv());
            ASSERT_EQ(order.back(), &text) << "a new text lies above the photos";
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round);
                Size page0 = page.acv().bounds().size;
                trip.there(page.bvc);
                ASSERT_NE(page.acv().bounds().size, page0) << "the page took a new shape";
                expectHoldsItsText(text);
                EXPECT_EQ(stacking(page.acv()), order);
                EXPECT_LE(text.textAttributes().nfontSize, attributes.nfontSize);

                trip.back(page.bvc);
                ASSERT_EQ(page.acv().bounds().size, page0);
                EXPECT_EQ(text.frame(), frame);
                EXPECT_EQ(text.textAttributes(), attributes);
                EXPECT_EQ(text.getTextLayer()->fontSize(), attributes.nfontSize);
                expectHoldsItsText(text);
                EXPECT_EQ(stacking(page.acv()), order);
            }
        }
    }
}

// After a font change a text item keeps its width, widened only for a word
// the width cannot hold, and takes the height of its text as it wraps
// there: no line is cut. The text layer and the item overlay stand on the
// item's frame, not where the item was before.
TEST_F(TextItemTest, AFontChangeKeepsTheTextItsLayerAndTheOverlayOnOneFrame)
{
    TextPage page(layoutvalue::kGrid, 4);
    Window window { Size { 1000, 700 } };
    window.setContentView(page.container);
    window.makeKeyWindow();
    SlideCarrierView& text = page.addText();
    page.inspector.tvfont().selectAll();
    page.inspector.tvfont().insertPlainText(QStringLiteral("Lisbon 2026"));
    Rect b = text.bounds();
    Point centre = text.convertPointToView({ b.width() / 2, b.height() / 2 }, nullptr);
    window.sendEvent(Event::mouse(Event::Type::LeftMouseDown, centre, 0, 100));
    window.sendEvent(Event::mouse(Event::Type::LeftMouseUp, centre, 0, 100));
    ASSERT_FALSE(page.container->shapeViewnode().isHiddenOrHasHiddenAncestor());
    for (int points : { 120, 80, 72, 24 }) {
        SCOPED_TRACE(points);
        double width = text.frame().width();
        page.bvc.fontChange(Font("Helvetica-Bold", points));
        EXPECT_GE(text.frame().width(), width);
        expectHoldsItsText(text);
        // The overlay's rectangle is the item's frame as the container
        // shows it.
        Rect frame = text.frame();
        double scale = page.acv().frame().width() / page.acv().bounds().width();
        Rect overlay = page.container->shapeViewnode().getvRect();
        Point origin = page.container->convertPoint(frame.origin, &page.acv());
        EXPECT_NEAR(overlay.x(), origin.x, 1e-9);
        EXPECT_NEAR(overlay.y(), origin.y, 1e-9);
        EXPECT_NEAR(overlay.width(), frame.width() * scale, 1e-9);
        EXPECT_NEAR(overlay.height(), frame.height() * scale, 1e-9);
    }
}

// Opening the font panel is no change: cancelled, it leaves the item, the
// document's mark and the history as they were. A font chosen is one
// change, and one undo takes it back, its mark with it.
TEST_F(TextItemTest, TheFontPanelMarksAChangeOnlyOnceAFontIsChosen)
{
    TextPage page;
    UndoManager history;
    page.bvc.setUndoManager(&history);
    SlideCarrierView& text = page.addText();
    page.bvc.hideTextView();
    history.removeAllActions();
    // A click on the item opens the inspector on it.
    page.bvc.showTextView();
    const std::string before = snapshot(text);

    dialogs->answerFont(std::nullopt);
    page.bvc.selectFont();
    EXPECT_EQ(dialogs->fontPanelsShown().size(), 1u);
    EXPECT_EQ(snapshot(text), before);
    EXPECT_TRUE(page.document.changes.empty()) << "a cancelled panel marked the document changed";
    EXPECT_FALSE(history.canUndo());

    dialogs->answerFont(Font("DejaVu Serif-Bold", 36));
    page.bvc.selectFont();
    EXPECT_EQ(text.textAttributes().fontname, "DejaVu Serif-Bold");
    EXPECT_EQ(page.document.changes, (std::vector { EditorDocument::ChangeDone }));
    ASSERT_TRUE(history.canUndo());
    EXPECT_EQ(history.undoActionName(), "Font");
    history.undo();
    EXPECT_EQ(snapshot(text), before);
    EXPECT_FALSE(history.canUndo()) << "one step";
    EXPECT_EQ(page.document.changes, (std::vector { EditorDocument::ChangeDone, EditorDocument::ChangeUndone }))
        << "undone, the document is still marked changed";
}

TEST_F(TextItemTest, CancelledPanelsChangeNothing)
{
    TextPage page;
    SlideCarrierView& text = page.addText();
    std::string before = snapshot(text);
    dialogs->answerFont(std::nullopt);
    dialogs->answerColor(std::nullopt);
    page.bvc.selectFont();
    page.inspector.ibtextcolor().click();
    EXPECT_EQ(snapshot(text), before);
    ASSERT_EQ(dialogs->fontPanelsShown().size(), 1u);
    EXPECT_EQ(dialogs->fontPanelsShown()[0], Font("Helvetica-Bold", 24));
    ASSERT_EQ(dialogs->colorPanelsShown().size(), 1u);
    EXPECT_EQ(dialogs->colorPanelsShown()[0], text.textAttributes().textcolor);
}

}
}
