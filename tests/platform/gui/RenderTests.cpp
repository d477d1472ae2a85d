/*
 * Renders layer and view trees through ViewRenderer into a BitmapContext, and once through a
 * QPainter-backed PainterContext, then checks chosen pixels of the result wrapped with a name in
 * PngRender. Page supplies a white root layer whose bounds set the bitmap size, and renderText
 * puts one TextLayer on a 240 x 120 page. Points passed to at() are page coordinates with y
 * growing upward: a shadow offset of -10 in y lands at y 55, below a layer starting at y 60. Tests
 * change a tree between renders, so each render reflects every setter called before it.
 */
#include <cmath>
#include <memory>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/gui/ImageView.h"
#include "platform/gui/Layer.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/Window.h"
#include "platform/qt/PainterContext.h"

#include "support/RenderCheck.h"

using namespace montrelle;
using montrelle::test::isColor;
using montrelle::test::PngRender;

namespace {

// Fill colours use the 0..1 channel range; the is* helpers below test the same colours as exact
// 8-bit pixels.
const Color kWhite = Color::white();
const Color kRed = Color::rgb(1, 0, 0);
const Color kGreen = Color::rgb(0, 1, 0);
const Color kBlue = Color::rgb(0, 0, 1);

// Exact matches through isColor with no tolerance argument; blended pixels are checked elsewhere
// with an explicit tolerance instead.
bool isWhite(const QColor& c) { return isColor(c, 255, 255, 255); }
bool isRed(const QColor& c) { return isColor(c, 255, 0, 0); }
bool isGreen(const QColor& c) { return isColor(c, 0, 255, 0); }
bool isBlue(const QColor& c) { return isColor(c, 0, 0, 255); }
bool isBlack(const QColor& c) { return isColor(c, 0, 0, 0); }

// A page of the given size on a white background layer, drawn by the renderer.
struct Page {
    // Shared so tests can add sublayers and keep changing the tree between renders.
    std::shared_ptr<Layer> root = std::make_shared<Layer>();
    explicit Page(Size size)
    {
        // An origin of 0,0 makes page points and bitmap pixels coincide at scale 1.
        root->setBounds({ { 0, 0 }, size });
        root->setBackgroundColor(kWhite);
    }
    // Sizes a fresh bitmap from the root bounds on every call, truncating fractional sizes, so the
    // tree can be changed and drawn again; the name is given to the PngRender.
    PngRender render(const std::string& name) const
    {
        BitmapContext context(int(root->bounds().width()), int(root->bounds().height()));
        ViewRenderer::drawLayer(*root, context);
        return PngRender(context.bitmap(), name);
    }
};

class CountingView : public View {
public:
    using View::View;
    // Counts drawRect calls, so a test can tell whether display drew before returning.
    int draws = 0;
    void drawRect(GraphicsContext&, const Rect&) override { ++draws; }
};

class FilledView : public View {
public:
    // Fills more than its bounds with one colour, so tests can see where its drawing is clipped.
    FilledView(Rect frame, Color color)
        : View(frame)
        , m_color(color)
    {
    }
    void drawRect(GraphicsContext& context, const Rect&) override
    {
        context.setFillColor(m_color);
        // Beyond the bounds on purpose: a view's drawing is clipped to them.
        context.fillRect(bounds().inset(-50, -50));
    }

private:
    Color m_color;
};

}

TEST(Render, LayerBorderLiesInsideItsRoundedBoundsAndTheShadowFallsBelow)
{
    Page page({ 200, 200 });
    auto layer = std::make_shared<Layer>();
    layer->setBounds({ 0, 0, 100, 80 });
    layer->setPosition({ 100, 100 }); // covers x 50..150, y 60..140
    layer->setBackgroundColor(kRed);
    layer->setBorderColor(kBlue);
    layer->setBorderWidth(6);
    layer->setCornerRadius(20);
    // With opacity 1, offset (10, -10) and no blur, the shadow is a black copy of the rounded
    // shape at x 60..160, y 50..130.
    layer->setShadowOpacity(1);
    layer->setShadowOffset({ 10, -10 });
    layer->setShadowRadius(0); // a hard edge, to check it by pixel
    page.root->addSublayer(layer);
    PngRender png = page.render("layer-border-radius-shadow");

    EXPECT_TRUE(isRed(png.at(100, 100))) << "background";
    // The 6-point border is drawn inside the edge: x 52 is 2 points in from the left edge at 50.
    EXPECT_TRUE(isBlue(png.at(52, 100))) << "border on the left edge, inside";
    EXPECT_TRUE(isBlue(png.at(100, 138))) << "border on the top edge, inside";
    EXPECT_TRUE(isWhite(png.at(47, 100))) << "nothing outside the bounds on the left";
    EXPECT_TRUE(isWhite(png.at(100, 143))) << "nor above: the shadow falls down and right";
    // A 20-point radius cuts away the outer point of the corner square x 50..70, y 60..80; the
    // shadow's matching corner near x 160, y 50 is checked at (158, 52).
    EXPECT_TRUE(isWhite(png.at(52, 62))) << "the rounded corner is open";
    // x 155 lies past the layer, which ends at 150, but inside the shadow, which ends at 160; y 55
    // likewise lies between 50 and 60.
    EXPECT_TRUE(isBlack(png.at(155, 100))) << "shadow to the right";
    EXPECT_TRUE(isBlack(png.at(100, 55))) << "shadow below";
    EXPECT_TRUE(isWhite(png.at(158, 52))) << "the shadow has the rounded corner too";

    // With the default shadow opacity 0, no shadow at all.
    layer->setShadowOpacity(0);
    // The same page drawn again: the layer keeps every other setting.
    PngRender plain = page.render("layer-border-radius-no-shadow");
    EXPECT_TRUE(isWhite(plain.at(155, 100)));
    EXPECT_TRUE(isWhite(plain.at(100, 55)));
}

TEST(Render, BlurredShadowFadesOutwardAndHiddenOrTransparentLayersDrawNothing)
{
    Page page({ 200, 200 });
    auto layer = std::make_shared<Layer>();
    // White on the white page, so only the shadow can show; with zero offset it is centred on the
    // layer, whose edges are x 50 and 150.
    layer->setFrame({ 50, 50, 100, 100 });
    layer->setBackgroundColor(kWhite);
    layer->setShadowOpacity(0.5);
    layer->setShadowOffset({ 0, 0 });
    layer->setShadowRadius(6);
    page.root->addSublayer(layer);
    PngRender png = page.render("layer-blurred-shadow");
    // The red channel is sampled 2 and 12 points outside the right edge; a darker pixel has a
    // smaller red value.
    int near = png.at(152, 100).red();
    int far = png.at(162, 100).red();
    EXPECT_LT(near, 250) << "shadow just outside the edge";
    EXPECT_LT(near, far) << "darker near the edge";
    // 40 points out, well past a 6-point blur.
    EXPECT_TRUE(isWhite(png.at(190, 100))) << "nothing far away";

    auto hidden = std::make_shared<Layer>();
    hidden->setFrame({ 0, 0, 40, 40 });
    hidden->setBackgroundColor(kRed);
    hidden->setHidden(true);
    auto faded = std::make_shared<Layer>();
    faded->setFrame({ 160, 160, 40, 40 });
    faded->setBackgroundColor(kRed);
    faded->setOpacity(0.5);
    page.root->addSublayer(hidden);
    page.root->addSublayer(faded);
    PngRender more = page.render("layer-hidden-and-faded");
    EXPECT_TRUE(isWhite(more.at(20, 20)));
    // Half red over white gives green and blue of 0.5 x 255 = 127.5, hence 128 within 3.
    EXPECT_TRUE(isColor(more.at(180, 180), 255, 128, 128, 3)) << "half red over white";
}

TEST(Render, RotatedViewCarriesItsSubviewAndItsLayers)
{
    Window window({ 200, 200 });
    window.contentView()->layer()->setBackgroundColor(kWhite);
    // Frame x 50..150, y 50..110 in the content view, centre (100, 80).
    auto item = std::make_shared<View>(Rect { 50, 50, 100, 60 });
    item->layer()->setBackgroundColor(kBlue);
    // In item coordinates this square is the item's lower-left corner.
    auto corner = std::make_shared<FilledView>(Rect { 0, 0, 20, 20 }, kRed);
    item->addSubview(corner);
    auto overlay = std::make_shared<Layer>(); // like a selection outline over the item
    overlay->setFrame({ 0, 0, 100, 60 });
    overlay->setBorderColor(kGreen);
    overlay->setBorderWidth(4);
    item->layer()->addSublayer(overlay);
    window.contentView()->addSubview(item);
    item->setFrameCenterRotation(90); // centre (100, 80) stays: now x 70..130, y 30..130

    BitmapContext context(200, 200);
    ViewRenderer::drawWindow(window, context);
    PngRender png(context.bitmap(), "rotated-view-with-subview");
    // Turning 90 degrees counter-clockwise about (100, 80) maps that corner's offset (-50, -30) to
    // (30, -50), so the red square lands at x 110..130, y 30..50.
    EXPECT_TRUE(isRed(png.at(120, 40))) << "the subview turned with its item to the lower right";
    EXPECT_TRUE(isBlue(png.at(100, 80))) << "item centre";
    EXPECT_TRUE(isBlue(png.at(80, 120)));
    // The turned frame's left edge is at x 70; x 72 lies within the 4-point border.
    EXPECT_TRUE(isGreen(png.at(72, 80))) << "the overlay's border follows the turned edge";
    EXPECT_TRUE(isWhite(png.at(140, 70))) << "inside the unturned frame only";
    // Just above the red square, which ends at y 50, but inside the item: the FilledView's
    // oversized fill was clipped.
    EXPECT_TRUE(isBlue(png.at(125, 55))) << "the subview's drawing stops at its bounds";

    // The same tree through a painter, as the host widget draws it, gives
    // the same pixels.
    QImage screen(200, 200, QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, like an undrawn BitmapContext, so the two targets begin alike.
    screen.fill(Qt::transparent);
    {
        // The painter is scoped so it is destroyed, ending painting, before the image is compared.
        QPainter painter(&screen);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        PainterContext painterContext(painter, screen.rect());
        ViewRenderer::drawWindow(window, painterContext);
    }
    Bitmap exported = context.bitmap();
    // Exact equality: every pixel of the painter path must match the bitmap path, not just the
    // sampled points.
    EXPECT_EQ(screen, montrelle::test::asQImage(exported));

    // Hiding the item hides its subview and layers too.
    item->setHidden(true);
    BitmapContext hiddenContext(200, 200);
    ViewRenderer::drawWindow(window, hiddenContext);
    PngRender hidden(hiddenContext.bitmap(), "rotated-view-hidden");
    EXPECT_TRUE(isWhite(hidden.at(120, 40)));
    EXPECT_TRUE(isWhite(hidden.at(100, 80)));
}

TEST(Render, DrawViewUsesTheViewsOwnCoordinates)
{
    // As the page is cached into a bitmap for export: the view's own place
    // and turn are left out.
    auto page = std::make_shared<View>(Rect { 300, 300, 100, 50 });
    // The 30-degree turn and the origin at 300,300 would move the drawing off a 100 x 50 bitmap if
    // drawView applied them.
    page->setFrameCenterRotation(30);
    page->layer()->setBackgroundColor(kGreen);
    auto half = std::make_shared<FilledView>(Rect { 0, 0, 50, 50 }, kRed);
    page->addSubview(half);
    BitmapContext context(100, 50);
    ViewRenderer::drawView(*page, context);
    PngRender png(context.bitmap(), "draw-view-own-coordinates");
    // The red subview covers x 0..50; the green layer background shows at x 90.
    EXPECT_TRUE(isRed(png.at(10, 10)));
    EXPECT_TRUE(isGreen(png.at(90, 40)));
}

TEST(Render, ContentsImageFollowsTheGravity)
{
    // A 40 x 20 picture: red left half, green right half.
    BitmapContext picture(40, 20);
    picture.setFillColor(kRed);
    picture.fillRect({ 0, 0, 20, 20 });
    picture.setFillColor(kGreen);
    picture.fillRect({ 20, 0, 20, 20 });
    // One image snapshot of the bitmap, reused as contents for every case.
    Image image = picture.makeImage();

    // Expected points for the red half, the green half and an uncovered point on a 100 x 100 page;
    // { -1, -1 } means the contents cover the whole page.
    struct Case {
        ContentsGravity gravity;
        const char* name;
        Point red;
        Point green;
        Point empty;
    };
    // Resize stretches 40 x 20 to 100 x 100, with the halves meeting at x 50. ResizeAspect scales
    // by min(100/40, 100/20) = 2.5 to 100 x 50 centred at y 25..75. TopLeft keeps 40 x 20 at x
    // 0..40, y 80..100, the top being high y; BottomRight puts it at x 60..100, y 0..20; Center at
    // x 30..70, y 40..60.
    const Case cases[] = {
        { ContentsGravity::Resize, "resize", { 10, 50 }, { 90, 50 }, { -1, -1 } },
        { ContentsGravity::ResizeAspect, "resize-aspect", { 10, 50 }, { 90, 50 }, { 50, 10 } },
        { ContentsGravity::TopLeft, "top-left", { 10, 90 }, { 30, 90 }, { 10, 50 } },
        { ContentsGravity::BottomRight, "bottom-right", { 70, 10 }, { 90, 10 }, { 70, 50 } },
        { ContentsGravity::Center, "center", { 35, 50 }, { 65, 50 }, { 50, 70 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page({ 100, 100 });
        page.root->setContents(image);
        page.root->setContentsGravity(c.gravity);
        PngRender png = page.render(std::string("contents-gravity-") + c.name);
        EXPECT_TRUE(isRed(png.at(int(c.red.x), int(c.red.y))));
        EXPECT_TRUE(isGreen(png.at(int(c.green.x), int(c.green.y))));
        // Skips the empty check for the sentinel of the Resize case.
        if (c.empty.x >= 0) {
            EXPECT_TRUE(isWhite(png.at(int(c.empty.x), int(c.empty.y))));
        }
    }

    // Aspect fill overflows the bounds unless the layer masks to them.
    Page page({ 100, 100 });
    auto filled = std::make_shared<Layer>();
    filled->setFrame({ 25, 25, 50, 50 });
    filled->setContents(image);
    // Aspect fill scales by max(50/40, 50/20) = 2.5 to 100 x 50 centred on the layer's middle at x
    // 50, so it spans x 0..100 and spills 25 points past each side of the 25..75 frame.
    filled->setContentsGravity(ContentsGravity::ResizeAspectFill);
    page.root->addSublayer(filled);
    PngRender overflowing = page.render("contents-aspect-fill");
    // x 5 is in the red half spilled left of the frame.
    EXPECT_TRUE(isRed(overflowing.at(5, 50)));
    filled->setMasksToBounds(true);
    PngRender masked = page.render("contents-aspect-fill-masked");
    // Masking clips to x 25..75: x 5 is bare while x 30 is still red.
    EXPECT_TRUE(isWhite(masked.at(5, 50)));
    EXPECT_TRUE(isRed(masked.at(30, 50)));
}

TEST(Render, ImageViewScalesItsImageByTheRule)
{
    BitmapContext picture(400, 200);
    picture.setFillColor(kRed);
    picture.fillRect({ 0, 0, 400, 200 });
    auto view = std::make_shared<ImageView>(Rect { 0, 0, 100, 100 });
    view->setImage(picture.makeImage());
    struct Case {
        ImageView::ImageScaling scaling;
        Rect expected;
    };
    // A 400 x 200 picture in a 100 x 100 view: the proportional rules scale by 100/400 = 0.25 to
    // 100 x 50, centred at y 25; None keeps 400 x 200 centred at (100-400)/2 = -150, (100-200)/2 =
    // -50.
    const Case cases[] = {
        { ImageView::ImageScaling::ProportionallyDown, { 0, 25, 100, 50 } },
        { ImageView::ImageScaling::ProportionallyUpOrDown, { 0, 25, 100, 50 } },
        { ImageView::ImageScaling::AxesIndependently, { 0, 0, 100, 100 } },
        { ImageView::ImageScaling::None, { -150, -50, 400, 200 } },
    };
    for (const Case& c : cases) {
        view->setImageScaling(c.scaling);
        EXPECT_EQ(view->imageRect(), c.expected) << static_cast<int>(c.scaling);
    }
    view->setImageScaling(ImageView::ImageScaling::ProportionallyDown);
    BitmapContext context(100, 100);
    ViewRenderer::drawView(*view, context);
    PngRender png(context.bitmap(), "image-view");
    EXPECT_TRUE(isRed(png.at(50, 50)));
    // Undrawn BitmapContext pixels have alpha 0; y 10 lies below the picture's bottom at 25.
    EXPECT_EQ(png.at(50, 10).alpha(), 0) << "below the scaled picture";

    // A picture that fills the view is not clipped to it (a clip would cut
    // into its smoothed edges); one drawn past the bounds still is, and so
    // are rounded corners.
    auto host = std::make_shared<View>(Rect { 0, 0, 200, 200 });
    // The view now sits at x 50..150 inside a 200 x 200 host.
    view->setFrame({ 50, 50, 100, 100 });
    host->addSubview(view);
    for (auto scaling : { ImageView::ImageScaling::None, ImageView::ImageScaling::AxesIndependently }) {
        view->setImageScaling(scaling);
        // None draws far past the view, at x -100..300 in the host; AxesIndependently fills it
        // exactly and is paired with a 30-point corner radius.
        view->layer()->setCornerRadius(scaling == ImageView::ImageScaling::None ? 0 : 30);
        BitmapContext around(200, 200);
        ViewRenderer::drawView(*host, around);
        PngRender shown(around.bitmap(), "image-view-in-bounds");
        EXPECT_TRUE(isRed(shown.at(100, 100))) << static_cast<int>(scaling);
        // Transparent on both sides shows that the picture was clipped to the view.
        EXPECT_EQ(shown.at(30, 100).alpha(), 0) << "left of the view";
        EXPECT_EQ(shown.at(170, 100).alpha(), 0) << "right of the view";
        if (scaling == ImageView::ImageScaling::AxesIndependently) {
            EXPECT_EQ(shown.at(52, 52).alpha(), 0) << "the rounded corner is open";
        }
    }
    // Puts the view back on its own at its first frame, so the next expected rectangle is measured
    // in a 100 x 100 view.
    view->removeFromSuperview();
    view->layer()->setCornerRadius(0);
    view->setFrame({ 0, 0, 100, 100 });
    view->setImageScaling(ImageView::ImageScaling::ProportionallyDown);

    // A small picture is not blown up by "proportionally down".
    BitmapContext small(10, 20);
    view->setImage(small.makeImage());
    // 10 x 20 is smaller than the view, so it keeps its size and is centred: (100-10)/2 = 45,
    // (100-20)/2 = 40.
    EXPECT_EQ(view->imageRect(), (Rect { 45, 40, 10, 20 }));
    view->setImage(Image {});
    EXPECT_TRUE(view->imageRect().isEmpty());
}

TEST(TextRender, MissingFontsFallBackToAnInstalledFaceOfTheSameKind)
{
    struct Case {
        const char* name;
        bool bold;
        bool italic;
        const char* family;
    };
    // Each name yields a family plus bold and italic flags from its style part; the empty name
    // gives an empty family and neither flag.
    const Case cases[] = {
        { "Helvetica-Bold", true, false, "Helvetica" },
        { "Helvetica-BoldOblique", true, true, "Helvetica" },
        { "TimesNewRomanPS-ItalicMT", false, true, "TimesNewRoman" },
        { "Arial Bold", true, false, "Arial" },
        { "", false, false, "" },
    };
    // Whatever the name, the face actually used must be one the system font database lists.
    QStringList installed = QFontDatabase::families();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Font font(c.name, 24);
        EXPECT_EQ(font.isBold(), c.bold);
        EXPECT_EQ(font.isItalic(), c.italic);
        EXPECT_EQ(font.familyName(), c.family);
        std::string resolved = font.resolvedFamilyName();
        EXPECT_TRUE(installed.contains(QString::fromStdString(resolved))) << resolved;
    }
    // A serif name keeps a serif face where one is installed.
    if (installed.contains(QStringLiteral("Liberation Serif"))) {
        EXPECT_EQ(Font("Times-Roman", 12).resolvedFamilyName(), "Liberation Serif");
    }
}

namespace {

// Draws one black 24-point TextLayer in frame on a fresh 240 x 120 white page; the defaults give a
// single unwrapped, uncut, left-aligned line.
PngRender renderText(const std::string& name, const std::string& fontName, const std::string& text, Rect frame,
    TextLayer::Alignment alignment = TextLayer::Alignment::Left, bool wrapped = false,
    TextLayer::Truncation truncation = TextLayer::Truncation::None)
{
    Page page({ 240, 120 });
    auto layer = std::make_shared<TextLayer>();
    layer->setFrame(frame);
    layer->setString(text);
    layer->setFont(Font(fontName, 24));
    layer->setFontSize(24);
    layer->setForegroundColor(Color::black());
    layer->setAlignmentMode(alignment);
    layer->setWrapped(wrapped);
    layer->setTruncationMode(truncation);
    page.root->addSublayer(layer);
    return page.render(name);
}

}

TEST(TextRender, TextDrawsFromTheTopWithAFallbackFont)
{
    // Frame x 10..230, y 10..110; the top edge is y 110 because y grows upward.
    PngRender bold = renderText("text-helvetica-bold", "Helvetica-Bold", "Montrelle", { 10, 10, 220, 100 });
    Rect ink = bold.inkBounds();
    ASSERT_FALSE(ink.isEmpty()) << "text drew nothing";
    EXPECT_GE(ink.minX(), 10);
    EXPECT_LE(ink.minX(), 14) << "left aligned";
    EXPECT_GE(ink.maxY(), 90) << "starts at the top edge (y 110)";
    EXPECT_LE(ink.maxY(), 110);
    EXPECT_GE(ink.minY(), 70) << "one line, near the top";

    PngRender regular = renderText("text-helvetica", "Helvetica", "Montrelle", { 10, 10, 220, 100 });
    // Integer arithmetic: the bold ink must beat the regular count by more than a tenth, so 1000
    // regular pixels need more than 1100 bold ones.
    EXPECT_GT(bold.inkCount(), regular.inkCount() * 11 / 10) << "the bold face draws heavier";
    // A face no system has still resolves to some installed face and draws.
    PngRender unknown = renderText("text-unknown-font", "NoSuchFace-Regular", "Montrelle", { 10, 10, 220, 100 });
    EXPECT_GT(unknown.inkCount(), 0);
}

TEST(TextRender, AlignmentPlacesTheLineInTheBounds)
{
    struct Case {
        TextLayer::Alignment alignment;
        const char* name;
    };
    const Case cases[] = {
        { TextLayer::Alignment::Left, "left" },
        { TextLayer::Alignment::Center, "center" },
        { TextLayer::Alignment::Right, "right" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frame x 20..220, so its middle is x 120; each alignment is checked at the edge it
        // anchors to, within 3 pixels.
        PngRender png = renderText(std::string("text-align-") + c.name, "Helvetica-Bold", "Ab", { 20, 10, 200, 100 }, c.alignment);
        Rect ink = png.inkBounds();
        ASSERT_FALSE(ink.isEmpty());
        switch (c.alignment) {
        case TextLayer::Alignment::Left:
            EXPECT_NEAR(ink.minX(), 21, 3);
            break;
        case TextLayer::Alignment::Center:
            EXPECT_NEAR(ink.midX(), 120, 3);
            break;
        default:
            EXPECT_NEAR(ink.maxX(), 220, 3);
            break;
        }
    }
}

TEST(TextRender, WrappingAndEndTruncationKeepTheTextInsideTheBounds)
{
    const std::string text = "A long caption that does not fit on one line of this item";
    // x 10..130, y 10..70: one 24-point bold line of this text is wider than 120.
    Rect frame { 10, 10, 120, 60 };

    PngRender overflowing = renderText("text-no-wrap", "Helvetica-Bold", text, frame);
    EXPECT_GT(overflowing.inkBounds().maxX(), 140) << "without truncation one line runs past the bounds";

    PngRender truncated = renderText("text-truncated", "Helvetica-Bold", text, frame, TextLayer::Alignment::Left, false,
        TextLayer::Truncation::End);
    Rect ink = truncated.inkBounds();
    ASSERT_FALSE(ink.isEmpty());
    // The right edge at 130, plus one pixel of slack.
    EXPECT_LE(ink.maxX(), 131) << "ends with an ellipsis at the right edge";

    PngRender wrapped = renderText("text-wrapped", "Helvetica-Bold", text, frame, TextLayer::Alignment::Left, true,
        TextLayer::Truncation::End);
    Rect wrappedInk = wrapped.inkBounds();
    ASSERT_FALSE(wrappedInk.isEmpty());
    EXPECT_LE(wrappedInk.maxX(), 131);
    EXPECT_GE(wrappedInk.minY(), 10) << "the lines that do not fit are cut, not drawn below";
    // A single 24-point line hanging from the top edge at y 70 would not reach below y 45, so
    // lower ink means a second line.
    EXPECT_LT(wrappedInk.minY(), 45) << "more than one line";
}

// Wrapped lines that all fit are drawn whole whether the text may be cut at
// its end or not: a line keeps the space it broke at, and measured with it
// a line a hair narrower than its box lost the end of its last word to an
// ellipsis, the word going on on the next line.
TEST(TextRender, WrappedLinesThatFitAreNeverCutShort)
{
    const std::string text = "Summer by the lake";
    int wrapped = 0;
    // Widths 90, 95, ... 200 give 23 boxes, each tall enough for three lines.
    for (double width = 90; width <= 200; width += 5) {
        SCOPED_TRACE(width);
        // Three lines' height: the text fits.
        const Rect frame { 10, 10, width, 100 };
        PngRender whole = renderText("text-fits-whole", "Helvetica", text, frame, TextLayer::Alignment::Left, true);
        PngRender cuttable = renderText("text-fits-cuttable", "Helvetica", text, frame, TextLayer::Alignment::Left, true,
            TextLayer::Truncation::End);
        ASSERT_LE(whole.inkBounds().maxY(), 110) << "every line fits";
        // Counts widths whose ink is taller than 40 points, more than one 24-point line.
        wrapped += whole.inkBounds().height() > 40;
        int differing = 0;
        // Compares the whole page, so any cut word or added ellipsis shows as differing pixels.
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 240; ++x)
                differing += whole.at(x, y) != cuttable.at(x, y);
        EXPECT_EQ(differing, 0);
    }
    // More than 10 of the 23 widths must actually wrap, so the comparison covers broken lines.
    EXPECT_GT(wrapped, 10) << "the text wraps at most widths";
}

// A text layer whose height came out negative (an item of negative size in
// a saved file) fits one line, ending in the ellipsis, rather than a count
// of lines cast from a negative number.
TEST(TextRender, ALayerOfNegativeHeightDrawsOneTruncatedLine)
{
    Page page({ 240, 120 });
    auto layer = std::make_shared<TextLayer>();
    layer->setFrame({ 10, 10, 120, 100 });
    // Setting bounds after the frame leaves a height of -40 for the layout to handle.
    layer->setBounds({ 0, 0, 120, -40 });
    layer->setString("A long caption that does not fit on one line of this item");
    layer->setFont(Font("Helvetica-Bold", 24));
    layer->setFontSize(24);
    layer->setForegroundColor(Color::black());
    layer->setWrapped(true);
    layer->setTruncationMode(TextLayer::Truncation::End);
    page.root->addSublayer(layer);
    Rect ink = page.render("text-negative-height").inkBounds();
    ASSERT_FALSE(ink.isEmpty());
    // A 24-point line is under 35 points tall, so this allows one line only.
    EXPECT_LT(ink.height(), 35) << "one line of a 24-point font at most";
}

// A text far longer than its box (a pasted book in a text item) draws what
// the same box shows of its first few thousand characters, pixel for pixel:
// the lines past the box are not all laid out, but the last line still
// runs on with the rest of the text to the ellipsis at the right edge, even
// where the rest is many short lines.
TEST(TextRender, AnEndCutTextDrawsAsItsBeginningDoes)
{
    // Builds a text of times copies of piece.
    auto repeated = [](const std::string& piece, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // Each text runs far past what a 200 x 80 box can show: 90 000 bytes for the paragraph, 30 000
    // lines in the short-line and empty-line cases.
    const Case cases[] = {
        { "one paragraph", repeated("Summer by the sea ", 5000) },
        { "short lines", repeated("ab\n", 30000) },
        { "empty lines after one", "Summer\n" + repeated("\n", 30000) + "sea" },
        { "mixed scripts", repeated("Summer лето صيف קיץ 夏天 ग्रीष्म ฤดูร้อน ", 3000) },
    };
    const Rect frame { 10, 10, 200, 80 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngRender whole = renderText(std::string("text-cut-whole-") + c.name, "Helvetica", c.text, frame,
            TextLayer::Alignment::Left, true, TextLayer::Truncation::End);
        PngRender beginning = renderText(std::string("text-cut-beginning-") + c.name, "Helvetica",
            c.text.substr(0, c.text.find(' ', 3000) == std::string::npos ? 3000 : c.text.find(' ', 3000)), frame,
            TextLayer::Alignment::Left, true, TextLayer::Truncation::End);
        Rect ink = whole.inkBounds();
        ASSERT_FALSE(ink.isEmpty());
        int differing = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 240; ++x)
                differing += whole.at(x, y) != beginning.at(x, y);
        // Every pixel must match: the box shows the same lines and the same ellipsis from the full
        // text as from its opening part.
        EXPECT_EQ(differing, 0);
        // This case's text is one short word followed by empty lines, so its ink is not required
        // to reach the right edge.
        if (std::string(c.name) != "empty lines after one") {
            EXPECT_GT(ink.maxX(), 190) << "the last line runs on to the ellipsis at the edge";
        }
    }
}

// A long paragraph cut at its box's end is laid out a piece at a time; in a
// box tall enough for all its lines it draws exactly as the whole paragraph
// laid out at once (no cut) does, the lines meeting where the pieces do.
TEST(TextRender, AParagraphLaidOutInPiecesBreaksAsAWhole)
{
    // Two pieces, one Latin and one of mixed scripts, each repeated past 9000 bytes.
    for (const char* piece : { "Summer by the sea, under a white sky; ", "Summer лето صيف קיץ 夏天的海边 ग्रीष्म ฤดูร้อน " }) {
        SCOPED_TRACE(piece);
        std::string text;
        while (text.size() < 9000)
            text += piece;
        auto draw = [&](TextLayer::Truncation truncation, const std::string& name) {
            auto layer = std::make_shared<TextLayer>();
            layer->setString(text);
            layer->setFont(Font("Helvetica", 8));
            layer->setFontSize(8);
            layer->setForegroundColor(Color::black());
            layer->setWrapped(true);
            layer->setTruncationMode(truncation);
            // Measures the whole paragraph at width 300 with the same settings; the frame adds 4
            // points of height so every line fits.
            Size whole = layer->sizeThatFits(300);
            layer->setFrame({ 10, 10, 300, whole.height + 4 });
            // The page is 20 points taller than the text, leaving the frame at y 10 inside it with
            // a margin at the top.
            Page page({ 320, whole.height + 20 });
            page.root->addSublayer(layer);
            return page.render(name);
        };
        PngRender cut = draw(TextLayer::Truncation::End, "text-pieces-cut");
        PngRender uncut = draw(TextLayer::Truncation::None, "text-pieces-uncut");
        // Both pages come from the same measurement, so their sizes must agree before pixels are
        // compared.
        ASSERT_EQ(cut.height(), uncut.height());
        // At 8 points, more than 300 pixels of height means many lines.
        ASSERT_GT(cut.height(), 300) << "more than a piece of lines";
        int differing = 0;
        for (int y = 0; y < cut.height(); ++y)
            for (int x = 0; x < cut.width(); ++x)
                differing += cut.at(x, y) != uncut.at(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(Render, AFadedViewFadesItsShadowedLayersAsOneGroup)
{
    // An item at half opacity holding a text-like layer with a shadow: the
    // groups nest, and what shows is the composite faded once.
    Window window({ 120, 120 });
    window.contentView()->layer()->setBackgroundColor(kWhite);
    auto item = std::make_shared<View>(Rect { 20, 20, 80, 80 });
    // Half opacity applies to the item's whole subtree as one group.
    item->setAlphaValue(0.5);
    auto inner = std::make_shared<Layer>();
    // Inner covers page x 30..70, y 30..70; its hard shadow, offset (10, -10), covers x 40..80, y
    // 20..60.
    inner->setFrame({ 10, 10, 40, 40 });
    inner->setBackgroundColor(kRed);
    inner->setShadowOpacity(1);
    inner->setShadowRadius(0);
    inner->setShadowOffset({ 10, -10 });
    // Innermost covers page x 30..50, y 30..50: blue at half over red gives (127.5, 0, 127.5),
    // then that at half over white gives (191.25, 127.5, 191.25).
    auto innermost = std::make_shared<Layer>();
    innermost->setFrame({ 0, 0, 20, 20 });
    innermost->setBackgroundColor(kBlue);
    innermost->setOpacity(0.5);
    inner->addSublayer(innermost);
    item->layer()->addSublayer(inner);
    window.contentView()->addSubview(item);

    BitmapContext context(120, 120);
    ViewRenderer::drawWindow(window, context);
    PngRender png(context.bitmap(), "faded-view-nested-groups");
    // (60, 60) is red over the shadow: opaque red at half over white gives 255, 127.5, 127.5.
    EXPECT_TRUE(isColor(png.at(60, 60), 255, 128, 128, 3)) << "red at half over white";
    // (65, 25) is shadow only: black at half over white gives 127.5 grey.
    EXPECT_TRUE(isColor(png.at(65, 25), 128, 128, 128, 3)) << "the shadow, black at half";
    // Blue at half over red, then the whole at half over white.
    EXPECT_TRUE(isColor(png.at(35, 35), 191, 128, 191, 3));
}

TEST(Render, AViewThatDrawsNothingOfItsOwnIsPaintedAgainWhenItFades)
{
    // A pane holding a red layer: the pane's own drawRect draws nothing,
    // yet fading it changes every pixel it covers.
    Window window({ 100, 100 });
    window.contentView()->layer()->setBackgroundColor(kWhite);
    auto pane = std::make_shared<View>(Rect { 10, 10, 50, 50 });
    auto red = std::make_shared<Layer>();
    red->setFrame({ 0, 0, 50, 50 });
    red->setBackgroundColor(kRed);
    pane->layer()->addSublayer(red);
    window.contentView()->addSubview(pane);
    BitmapContext first(100, 100);
    ViewRenderer::drawWindow(window, first);
    // (30, 50) lies inside the pane at x 10..60, y 10..60.
    ASSERT_TRUE(isRed(PngRender(first.bitmap(), "fade-before").at(30, 50)));

    int asked = 0;
    // Counts requests to redraw the window.
    window.onNeedsDisplay = [&] { ++asked; };
    pane->setAlphaValue(0.5);
    EXPECT_GE(asked, 1) << "the window was told";
    BitmapContext second(100, 100);
    // The areas to repaint are asked for; the fade alone must produce one.
    auto parts = ViewRenderer::dirtyRects(window);
    ASSERT_FALSE(parts.empty()) << "the pane's place is to be painted again";
    ViewRenderer::drawWindow(window, second);
    // Red at half over white: 255, 127.5, 127.5.
    EXPECT_TRUE(isColor(PngRender(second.bitmap(), "fade-after").at(30, 50), 255, 128, 128, 3));
}

// A view that asked for viewWillDraw hears it before every paint and every
// look for changes, wherever it sits, moved or not; one that did not ask is
// left alone.
class PreparingView : public View {
public:
    using View::View;
    // Number of viewWillDraw calls received.
    int prepared = 0;
    void viewWillDraw() override { ++prepared; }
};

TEST(Render, OnlyViewsThatAskedArePreparedBeforeAPaint)
{
    Window window({ 100, 100 });
    auto holder = std::make_shared<View>(Rect { 0, 0, 100, 100 });
    auto asking = std::make_shared<PreparingView>(Rect { 10, 10, 20, 20 });
    auto silent = std::make_shared<PreparingView>(Rect { 40, 40, 20, 20 });
    asking->setWantsViewWillDraw(true);
    holder->addSubview(asking);
    holder->addSubview(silent);
    window.contentView()->addSubview(holder);
    BitmapContext context(100, 100);
    // One call from dirtyRects and one from drawWindow give the two counted below.
    ViewRenderer::dirtyRects(window);
    ViewRenderer::drawWindow(window, context);
    EXPECT_EQ(asking->prepared, 2);
    EXPECT_EQ(silent->prepared, 0);

    // Moved to another branch, it is still found; once taken out, no
    // branch is walked for it.
    auto other = std::make_shared<View>(Rect { 0, 0, 50, 50 });
    window.contentView()->addSubview(other);
    other->addSubview(asking);
    // After the move, the old holder no longer reports a preparing view beneath it.
    EXPECT_FALSE(holder->hasViewWillDrawBelow());
    ViewRenderer::drawWindow(window, context);
    EXPECT_EQ(asking->prepared, 3);
    asking->removeFromSuperview();
    EXPECT_FALSE(window.contentView()->hasViewWillDrawBelow());
    // Turning the wish off and on while detached must leave the view marked, so re-adding it marks
    // its new ancestors.
    asking->setWantsViewWillDraw(false);
    asking->setWantsViewWillDraw(true);
    window.contentView()->addSubview(asking);
    EXPECT_TRUE(window.contentView()->hasViewWillDrawBelow());
    asking->setHidden(true);
    ViewRenderer::drawWindow(window, context);
    EXPECT_EQ(asking->prepared, 3) << "a hidden view is not drawn";
}

TEST(Render, DisplayDrawsAtOnceWhatTheWindowShows)
{
    Window window({ 100, 100 });
    auto shown = std::make_shared<CountingView>(Rect { 0, 0, 50, 50 });
    auto hidden = std::make_shared<CountingView>(Rect { 50, 50, 50, 50 });
    auto loose = std::make_shared<CountingView>(Rect { 0, 0, 50, 50 });
    window.contentView()->addSubview(shown);
    window.contentView()->addSubview(hidden);
    hidden->setHidden(true);

    // display draws at once for a shown view in a window.
    shown->display();
    EXPECT_EQ(shown->draws, 1) << "drawRect ran before display returned";
    EXPECT_EQ(hidden->draws, 0);
    loose->display();
    EXPECT_EQ(loose->draws, 0) << "a view in no window draws nothing";

    int hostDraws = 0;
    // With a host hook set, display hands the drawing to the host instead of calling drawRect, so
    // the count stays 1.
    window.onDisplay = [&] { ++hostDraws; };
    shown->display();
    EXPECT_EQ(hostDraws, 1) << "a host draws in its own way";
    EXPECT_EQ(shown->draws, 1);
}

TEST(Render, ShadowOffsetIgnoresTheLayersTurnButScalesWithThePage)
{
    struct Case {
        double scale;
        double degrees;
    };
    // Scales 1 and 2 against turns of 0, 90 and 30 degrees.
    const Case cases[] = { { 1, 0 }, { 1, 90 }, { 2, 90 }, { 2, 30 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", turn " << c.degrees);
        // A 40 x 40 square at the centre of a 100 x 100 page, casting a hard
        // shadow 10 points to the right.
        auto page = std::make_shared<Layer>();
        page->setBounds({ 0, 0, 100, 100 });
        page->setBackgroundColor(kWhite);
        auto square = std::make_shared<Layer>();
        square->setBounds({ 0, 0, 40, 40 });
        // The square covers x 30..70, y 30..70 unturned; the shadow, offset 10 to the right,
        // covers x 40..80.
        square->setPosition({ 50, 50 });
        square->setAffineTransform(AffineTransform::rotationDegrees(c.degrees));
        square->setBackgroundColor(kRed);
        square->setShadowOpacity(1);
        square->setShadowRadius(0);
        square->setShadowOffset({ 10, 0 });
        page->addSublayer(square);

        int side = int(100 * c.scale);
        BitmapContext context(side, side);
        // At scale 2 each page point is 2 pixels, so the 10-point offset moves the shadow 20
        // pixels.
        context.scaleCTM(c.scale, c.scale);
        ViewRenderer::drawLayer(*page, context);
        PngRender png(context.bitmap(), "shadow-offset-" + std::to_string(int(c.scale)) + "x-" + std::to_string(int(c.degrees)));
        // Maps page points to pixels at the current scale.
        auto at = [&](double x, double y) { return png.at(int(x * c.scale), int(y * c.scale)); };
        EXPECT_TRUE(isRed(at(50, 50)));
        EXPECT_TRUE(isBlack(at(50 + 20 + 5, 50))) << "the shadow lies to the right on the page";
        // At 30 degrees the square's top corner reaches 20 x (cos 30 + sin 30), about 27.3 above
        // the centre, to y 77.3, so y 75 may be red and the check is waived.
        EXPECT_TRUE(isWhite(at(50, 50 + 20 + 5)) || c.degrees == 30) << "not above, where a turned offset would put it";
        // At x 88: the 0- and 90-degree shadows end at 80, the 30-degree one at 77.3 + 10 = 87.3.
        EXPECT_TRUE(isWhite(at(50 + 20 + 10 + 8, 50))) << "and reaches no further than the offset";
    }
}

namespace montrelle {
namespace {

TEST(TextRender, BoundsOfTheMeasuredSizeShowTheWholeText)
{
    struct Case {
        const char* name;
        std::string text;
        double width;
        int lines;
    };
    // Expected line count for each text at the given width.
    const Case cases[] = {
        { "text-fit-one-line", "Hello world", 220, 1 },
        { "text-fit-two-lines", "Two\nlines", 220, 2 },
        { "text-fit-wrapped", "A caption wrapped at the width", 150, 3 },
        // Their last letters reach past their advance: a line given only
        // its advance wraps it.
        { "text-fit-reaching-k", "ok", 220, 1 },
        { "text-fit-reaching-4", "Beach2024", 220, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextLayer measure;
        measure.setString(c.text);
        measure.setFont(Font("Helvetica-Bold", 24));
        measure.setFontSize(24);
        measure.setWrapped(true);
        // The measured size must fit within the width and be a whole number of points.
        Size size = measure.sizeThatFits(c.width);
        EXPECT_LE(size.width, c.width);
        EXPECT_EQ(size.width, std::ceil(size.width)) << "whole points";
        // The empty string gives one line's height with zero width, the unit for the line count.
        measure.setString("");
        Size empty = measure.sizeThatFits(c.width);
        EXPECT_EQ(empty.width, 0);
        // The height may differ from lines x one-line height by up to one point per line.
        EXPECT_NEAR(size.height, c.lines * empty.height, c.lines);

        // At exactly that size, wrapping and end truncation change nothing:
        // the same ink as with the truncation off, all inside the bounds.
        Rect frame { 10, 110 - size.height, size.width, size.height };
        PngRender fitted = renderText(std::string(c.name) + "-truncating", "Helvetica-Bold", c.text, frame,
            TextLayer::Alignment::Left, true, TextLayer::Truncation::End);
        PngRender free = renderText(c.name, "Helvetica-Bold", c.text, frame, TextLayer::Alignment::Left, true);
        EXPECT_GT(fitted.inkCount(), 0);
        // Equal ink means truncation found nothing to cut at exactly the measured size.
        EXPECT_EQ(fitted.inkCount(), free.inkCount()) << fitted.path();
        EXPECT_EQ(fitted.inkBounds(), free.inkBounds());
        // The ink stays within one pixel of the right edge.
        EXPECT_LE(fitted.inkBounds().maxX(), frame.maxX() + 1);
    }
}

}
}
