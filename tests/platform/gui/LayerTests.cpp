/*
 * Checks the geometry, ordering and display behaviour of Layer, TextLayer and the layers that
 * Views own, by setting values and comparing what the getters, point conversions and repaint
 * callbacks report. Geometry cases derive frames from bounds, position, anchor point and
 * transform, and ordering cases add, move and drop sublayers while watching shared-pointer
 * lifetimes. Window cases count onNeedsDisplay calls to see which changes request a repaint. The
 * Glide fixture replaces Clock's source with a settable time, so glides from a seen placement to
 * the model placement can be sampled at exact instants.
 */
#include <cmath>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/gui/Layer.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"
#include "platform/gui/Window.h"

using namespace montrelle;

// Pins the values a freshly constructed Layer and TextLayer report before any setter is called.
TEST(Layer, DefaultsFollowThePlatform)
{
    Layer layer;
    EXPECT_EQ(layer.anchorPoint(), (Point { 0.5, 0.5 }));
    EXPECT_EQ(layer.shadowColor(), Color::black());
    EXPECT_EQ(layer.shadowOpacity(), 0);
    EXPECT_EQ(layer.shadowOffset(), (Size { 0, -3 }));
    EXPECT_EQ(layer.shadowRadius(), 3);
    EXPECT_EQ(layer.opacity(), 1);
    EXPECT_FALSE(layer.backgroundColor().has_value());
    EXPECT_EQ(layer.contentsGravity(), ContentsGravity::Resize);
    TextLayer text;
    EXPECT_FALSE(text.isWrapped());
    EXPECT_EQ(text.truncationMode(), TextLayer::Truncation::None);
}

TEST(Layer, PositionAnchorAndTransformPlaceTheBounds)
{
    // As a decoration layer sits over a turned 100 x 80 item centred at
    // (60, 60), 4 points wider on every side.
    auto parent = std::make_shared<Layer>();
    auto layer = std::make_shared<Layer>();
    parent->addSublayer(layer);
    layer->setBounds({ 0, 0, 108, 88 });
    // With the default anchor (0.5, 0.5), the frame origin is the position minus half the bounds:
    // 60 - 54 = 6 across and 60 - 44 = 16 up.
    layer->setPosition({ 60, 60 });
    EXPECT_EQ(layer->frame(), (Rect { 6, 16, 108, 88 }));
    layer->setAffineTransform(AffineTransform::rotationDegrees(90));
    // A 90° turn swaps the frame's sides to 88 x 108 about the same position, so the origin
    // becomes (60 - 44, 60 - 54) = (16, 6).
    EXPECT_EQ(layer->frame(), (Rect { 16, 6, 88, 108 }));
    // The corner (108, 88) lies (54, 44) from the anchor. The turn maps (x, y) to (-y, x), giving
    // (-44, 54), and adding the position (60, 60) gives (16, 114).
    Point corner = parent->convertPointFromLayer({ 108, 88 }, layer.get());
    EXPECT_NEAR(corner.x, 16, 1e-9);
    EXPECT_NEAR(corner.y, 114, 1e-9);

    // A bounds origin shifts what the layer shows, not where it stands.
    layer->setAffineTransform({});
    layer->setBounds({ 10, 10, 108, 88 });
    EXPECT_EQ(layer->frame(), (Rect { 6, 16, 108, 88 }));
    // The bounds origin is subtracted before placing, so the layer's point (10, 10) lands on the
    // frame's origin (6, 16).
    Point origin = parent->convertPointFromLayer({ 10, 10 }, layer.get());
    EXPECT_EQ(origin, (Point { 6, 16 }));

    // Setting the frame derives the position as origin plus anchor times size, (0.5 · 20, 0.5 ·
    // 10) = (10, 5), and takes the size into the bounds.
    layer->setFrame({ 0, 0, 20, 10 });
    EXPECT_EQ(layer->position(), (Point { 10, 5 }));
    EXPECT_EQ(layer->bounds().size, (Size { 20, 10 }));
}

TEST(Layer, SublayerOrderMovesAndRemovals)
{
    auto root = std::make_shared<Layer>();
    auto a = std::make_shared<Layer>();
    auto b = std::make_shared<Layer>();
    auto c = std::make_shared<Layer>();
    root->addSublayer(a);
    root->addSublayer(b);
    root->insertSublayer(c, 0);
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>> { c, a, b }));
    root->insertSublayer(c, 3); // moving within the same superlayer, to the end
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>> { a, b, c }));
    root->insertSublayerBelow(c, a.get());
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>> { c, a, b }));
    // An index past the end is not an error; b is placed last.
    root->insertSublayer(b, 99);
    EXPECT_EQ(root->sublayers().back(), b);

    auto other = std::make_shared<Layer>();
    // Adding a layer to another superlayer detaches it from the first, so root is left with c and
    // b.
    other->addSublayer(a);
    EXPECT_EQ(a->superlayer(), other.get());
    EXPECT_EQ(root->sublayers().size(), 2u);

    // Once the local pointer is dropped, root holds c's last reference. Removing c, which is
    // root's front sublayer, must destroy it, so a sublayer list owns its children.
    std::weak_ptr<Layer> gone = c;
    c.reset();
    root->sublayers().front()->removeFromSuperlayer();
    EXPECT_TRUE(gone.expired());

    // A superlayer that goes away lets go of its sublayers.
    auto orphan = std::make_shared<Layer>();
    {
        auto temporary = std::make_shared<Layer>();
        temporary->addSublayer(orphan);
    }
    // The superlayer link does not keep the parent alive, and it reads null once that parent is
    // destroyed.
    EXPECT_EQ(orphan->superlayer(), nullptr);
}

TEST(Layer, AutoresizingSublayersFollowTheirSuperlayer)
{
    auto root = std::make_shared<Layer>();
    root->setBounds({ 0, 0, 100, 80 });
    auto fill = std::make_shared<Layer>();
    fill->setFrame({ 0, 0, 100, 80 });
    fill->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
    auto fixed = std::make_shared<Layer>();
    fixed->setFrame({ 0, 0, 100, 80 });
    auto pinnedRight = std::make_shared<Layer>();
    pinnedRight->setFrame({ 80, 0, 20, 20 });
    pinnedRight->setAutoresizingMask(Layer::MinXMargin);
    root->addSublayer(fill);
    root->addSublayer(fixed);
    root->addSublayer(pinnedRight);
    // Root grows 50 wide and shrinks 20 high. The width- and height-sizable layer takes both
    // changes, and the layer with no mask keeps its frame. The MinXMargin layer absorbs the width
    // change in its left margin, moving from x = 80 to 130.
    root->setBounds({ 0, 0, 150, 60 });
    EXPECT_EQ(fill->frame(), (Rect { 0, 0, 150, 60 }));
    EXPECT_EQ(fixed->frame(), (Rect { 0, 0, 100, 80 }));
    EXPECT_EQ(pinnedRight->frame(), (Rect { 130, 0, 20, 20 }));
}

TEST(Layer, ContentsGravityPlacesTheImage)
{
    struct Case {
        ContentsGravity gravity;
        Rect expected;
    };
    // A 40 x 20 image in a 100 x 100 layer at (10, 10).
    const Case cases[] = {
        { ContentsGravity::Resize, { 10, 10, 100, 100 } },
        { ContentsGravity::ResizeAspect, { 10, 35, 100, 50 } },
        { ContentsGravity::ResizeAspectFill, { -40, 10, 200, 100 } },
        { ContentsGravity::Center, { 40, 50, 40, 20 } },
        { ContentsGravity::Top, { 40, 90, 40, 20 } },
        { ContentsGravity::Bottom, { 40, 10, 40, 20 } },
        { ContentsGravity::Left, { 10, 50, 40, 20 } },
        { ContentsGravity::Right, { 70, 50, 40, 20 } },
        { ContentsGravity::TopLeft, { 10, 90, 40, 20 } },
        { ContentsGravity::BottomRight, { 70, 10, 40, 20 } },
    };
    Layer layer;
    layer.setBounds({ 10, 10, 100, 100 });
    // Worked cases for a 40 x 20 image in 100 x 100 bounds at (10, 10). Aspect fit scales by
    // min(2.5, 5) = 2.5, giving 100 x 50 centred at y = 35. Aspect fill scales by 5, giving 200 x
    // 100 centred at x = -40. Top places the image at y = 10 + 100 - 20 = 90, so y grows upward.
    for (const Case& c : cases) {
        layer.setContentsGravity(c.gravity);
        // The gravity's integer value labels any failing case.
        EXPECT_EQ(layer.contentsRect({ 40, 20 }), c.expected) << static_cast<int>(c.gravity);
    }
}

TEST(ViewLayers, SubviewLayersInterleaveWithLayersAddedByHand)
{
    // As the canvas stacks them: each item's decoration layer goes in just
    // before the item view, so it lies under its item but over earlier items.
    auto canvas = std::make_shared<View>(Rect { 0, 0, 300, 300 });
    auto background = std::make_shared<Layer>();
    canvas->layer()->insertSublayer(background, 0);
    auto decoration1 = std::make_shared<Layer>();
    canvas->layer()->addSublayer(decoration1);
    auto item1 = std::make_shared<View>(Rect { 0, 0, 100, 100 });
    canvas->addSubview(item1);
    auto decoration2 = std::make_shared<Layer>();
    canvas->layer()->addSublayer(decoration2);
    auto item2 = std::make_shared<View>(Rect { 50, 50, 100, 100 });
    canvas->addSubview(item2);
    // Views' layers and hand-added layers share one sublayer list, kept in the order they were
    // added.
    std::vector<std::shared_ptr<Layer>> expected { background, decoration1, item1->layer(), decoration2, item2->layer() };
    EXPECT_EQ(canvas->layer()->sublayers(), expected);

    // Putting a view at the bottom puts its layer under the lowest subview's
    // layer, not under every layer.
    canvas->addSubview(item2, View::Ordering::Below, nullptr);
    expected = { background, decoration1, item2->layer(), item1->layer(), decoration2 };
    EXPECT_EQ(canvas->layer()->sublayers(), expected);

    // Removing a view takes its layer out and leaves the hand-added layers where they were.
    item1->removeFromSuperview();
    expected = { background, decoration1, item2->layer(), decoration2 };
    EXPECT_EQ(canvas->layer()->sublayers(), expected);
}

TEST(ViewLayers, AViewsLayerFollowsTheViewAndItsOverlaysResizeWithIt)
{
    auto parent = std::make_shared<View>(Rect { 0, 0, 300, 300 });
    auto item = std::make_shared<View>(Rect { 10, 20, 100, 80 });
    parent->addSubview(item);
    auto overlay = std::make_shared<Layer>();
    overlay->setFrame({ 0, 0, 100, 80 });
    overlay->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
    item->layer()->addSublayer(overlay);

    // Turning the frame 90° about its centre (60, 60) leaves the layer's frame equal to the
    // view's, and the overlay's own centre (50, 40) maps onto that same point.
    item->setFrameCenterRotation(90);
    EXPECT_EQ(item->layer()->frame(), item->frame());
    Point centre = parent->layer()->convertPointFromLayer({ 50, 40 }, overlay.get());
    EXPECT_NEAR(centre.x, 60, 1e-9);
    EXPECT_NEAR(centre.y, 60, 1e-9);

    // Resizing the view resizes its layer's bounds. The overlay's width and height mask then
    // stretches it from 100 x 80 to 120 x 90.
    item->setFrameSize({ 120, 90 });
    EXPECT_EQ(item->layer()->bounds(), (Rect { 0, 0, 120, 90 }));
    EXPECT_EQ(overlay->frame(), (Rect { 0, 0, 120, 90 }));

    // Replacing the view's layer carries the subviews' layers over.
    auto sub = std::make_shared<View>(Rect { 0, 0, 10, 10 });
    item->addSubview(sub);
    auto replacement = std::make_shared<Layer>();
    // The replacement must take over the host view, the subview layers and the old layer's place
    // under the parent's layer.
    item->setLayer(replacement);
    EXPECT_EQ(replacement->hostView(), item.get());
    EXPECT_EQ(sub->layer()->superlayer(), replacement.get());
    EXPECT_EQ(replacement->superlayer(), parent->layer().get());
}

TEST(ViewLayers, LayerChangesInAWindowAskItToRepaint)
{
    Window window({ 100, 100 });
    int requests = 0;
    // Counts each repaint request the window makes through this callback.
    window.onNeedsDisplay = [&] { ++requests; };
    auto item = std::make_shared<View>(Rect { 0, 0, 50, 50 });
    window.contentView()->addSubview(item);
    auto decoration = std::make_shared<Layer>();
    window.contentView()->layer()->addSublayer(decoration);
    auto text = std::make_shared<TextLayer>();
    item->layer()->addSublayer(text);

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "hidden", [&] { decoration->setHidden(true); } },
        { "border width", [&] { decoration->setBorderWidth(4); } },
        { "shadow opacity", [&] { decoration->setShadowOpacity(0.5); } },
        { "bounds", [&] { decoration->setBounds({ 0, 0, 10, 10 }); } },
        { "transform", [&] { decoration->setAffineTransform(AffineTransform::rotationDegrees(30)); } },
        { "text of a layer inside a subview", [&] { text->setString("Hello"); } },
        { "removal", [&] { decoration->removeFromSuperlayer(); } },
    };
    // Each change must raise the count at least once; how many requests a single change makes is
    // not fixed.
    for (const Change& c : changes) {
        int before = requests;
        c.apply();
        EXPECT_GT(requests, before) << c.what;
    }

    // Away from the window, changes ask nothing (and do not fail).
    item->removeFromSuperview();
    int before = requests;
    decoration->setBorderWidth(2);
    text->setString("Elsewhere");
    EXPECT_EQ(requests, before);
}

// Drawing code sets layers and views as it draws; a setter that signals a
// change that is none asks for the next paint from inside this one, and an
// untouched window never rests.
TEST(ViewLayers, SettingWhatALayerOrViewAlreadyHasAsksNoRepaint)
{
    Window window({ 100, 100 });
    int requests = 0;
    window.onNeedsDisplay = [&] { ++requests; };
    auto layer = std::make_shared<Layer>();
    window.contentView()->layer()->addSublayer(layer);
    auto text = std::make_shared<TextLayer>();
    window.contentView()->layer()->addSublayer(text);
    auto view = std::make_shared<View>(Rect { 0, 0, 50, 50 });
    window.contentView()->addSubview(view);

    struct Setter {
        const char* what;
        std::function<void()> apply;
    };
    const Setter setters[] = {
        { "hidden", [&] { layer->setHidden(true); } },
        { "shown again", [&] { layer->setHidden(false); } },
        { "opacity", [&] { layer->setOpacity(0.5); } },
        { "frame", [&] { layer->setFrame({ 5, 6, 70, 80 }); } },
        { "bounds", [&] { layer->setBounds({ 0, 0, 70, 80 }); } },
        { "position", [&] { layer->setPosition({ 40, 46 }); } },
        { "background", [&] { layer->setBackgroundColor(Color::rgb(1, 0, 0)); } },
        { "border width", [&] { layer->setBorderWidth(3); } },
        { "text", [&] { text->setString("Hello"); } },
        { "no sublayers to remove", [&] { layer->removeAllSublayers(); } },
        { "view frame", [&] { view->setFrame({ 10, 20, 30, 40 }); } },
        { "view bounds", [&] { view->setBounds({ 0, 0, 60, 80 }); } },
        { "view rotation", [&] { view->setFrameRotation(15); } },
        { "view alpha", [&] { view->setAlphaValue(0.5); } },
        { "view hidden", [&] { view->setHidden(true); } },
    };
    // Each setter runs once to reach its value, which may request a paint, then runs again with
    // the same value, which must request none.
    for (const Setter& s : setters) {
        s.apply();
        int before = requests;
        s.apply();
        EXPECT_EQ(requests, before) << s.what << " set to what it was";
    }
}

namespace {

// A view of 100 × 50 at the window's origin, in a window, with the clock
// held at 1000 s until a test moves it.
class Glide : public ::testing::Test {
protected:
    // Members are built before this body runs, in declaration order, so now already holds 1000
    // when the lambda that reads it becomes the clock's source.
    Glide()
    {
        Clock::setSource([this] { return now; });
        window.contentView()->addSubview(item);
    }
    // Restores an empty source so the clock never calls a lambda holding this destroyed fixture.
    ~Glide() override { Clock::setSource({}); }

    // The item view's own layer, whose presented placement the glide cases sample.
    Layer& layer() { return *item->layer(); }

    // Seconds on the scripted clock; each case advances it by assignment.
    double now = 1000;
    Window window { Size { 400, 300 } };
    // It is 100 x 50 at the origin, so its centre starts at (50, 25).
    std::shared_ptr<View> item = std::make_shared<View>(Rect { 0, 0, 100, 50 });
};

TEST(GlideTiming, EasesInAndOutLikeThePlatformsCurve)
{
    // The cubic Bézier (0.42, 0) (0.58, 1), solved for x = t and worked out
    // apart from the code to 1e-4; it is symmetric about (0.5, 0.5).
    struct Row {
        double t, progress;
    };
    // Each t is the glide's elapsed fraction, and each progress is the curve's output. The
    // symmetric pairs sum to 1, for example 0.12916 + 0.87084.
    const Row rows[] = { { 0, 0 }, { 0.1, 0.01972 }, { 0.25, 0.12916 }, { 0.5, 0.5 }, { 0.75, 0.87084 }, { 0.9, 0.98028 }, { 1, 1 },
        // Outside the glide's time the curve holds its ends.
        { -0.5, 0 }, { 1.5, 1 } };
    for (const Row& row : rows)
        EXPECT_NEAR(Layer::easeInEaseOut(row.t), row.progress, 1e-4) << "t = " << row.t;
}

TEST_F(Glide, MovesFromWhereItWasSeenToItsNewPlaceWhileItsGeometryIsAlreadyThere)
{
    Layer::Placement seen = layer().presentedPlacement(now);
    EXPECT_EQ(seen, (Layer::Placement { { 50, 25 }, 0 }));
    // The model frame jumps to its end first; glideFrom then animates the presented placement from
    // what was seen.
    item->setFrameOrigin({ 200, 100 });
    layer().glideFrom(seen, now);
    EXPECT_EQ(window.displayUntil(), 1000.25) << "the host paints frames until the glide ends";

    // The centre goes from (50, 25) to (250, 125): 200 across, 100 up.
    struct Row {
        double at, x, y;
    };
    // With a 0.25 s glide, 1000.0625 is t = 0.25, where the curve gives 0.12916. 1000.125 is t =
    // 0.5, exactly halfway at (150, 75).
    const Row rows[] = {
        { 1000, 50, 25 },
        { 1000.0625, 50 + 200 * 0.12916, 25 + 100 * 0.12916 },
        { 1000.125, 150, 75 },
        { 1000.25, 250, 125 },
        { 1001, 250, 125 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        now = row.at;
        Layer::Placement shown = layer().presentedPlacement(now);
        EXPECT_NEAR(shown.centre.x, row.x, 1e-2);
        EXPECT_NEAR(shown.centre.y, row.y, 1e-2);
        // What is saved, hit and exported is the end of the glide.
        EXPECT_EQ(item->frame(), (Rect { 200, 100, 100, 50 }));
        // Hit testing uses the model frame, so (210, 110) hits the item even while it is still
        // presented near its start.
        EXPECT_EQ(window.contentView()->hitTest({ 210, 110 }), item.get());
    }
    EXPECT_FALSE(layer().isGliding(now));
    // After the end, the presented transform equals the model transform.
    EXPECT_EQ(layer().presentedTransformToSuperlayer(now), layer().transformToSuperlayer());
}

TEST_F(Glide, AChangeDuringAGlideTurnsItFromWhereItIsSeen)
{
    Layer::Placement seen = layer().presentedPlacement(now);
    item->setFrameOrigin({ 200, 100 });
    layer().glideFrom(seen, now);

    // Halfway through the first glide the item is seen at (150, 75). The new target origin (0,
    // 200) gives a centre of (50, 225).
    now = 1000.125;
    seen = layer().presentedPlacement(now);
    item->setFrameOrigin({ 0, 200 });
    layer().glideFrom(seen, now);
    // No jump: it leaves from the halfway point, not from either end.
    Layer::Placement shown = layer().presentedPlacement(now);
    EXPECT_NEAR(shown.centre.x, 150, 1e-9);
    EXPECT_NEAR(shown.centre.y, 75, 1e-9);
    // The second glide starts at this instant and runs the full 0.25 s, so it ends at 1000.375.
    EXPECT_EQ(window.displayUntil(), 1000.375);
    now = 1000.25;
    EXPECT_TRUE(layer().isGliding(now)) << "the new glide runs its full length";
    shown = layer().presentedPlacement(now);
    // At 1000.25 the second glide is at t = 0.5, halfway from (150, 75) to (50, 225).
    EXPECT_NEAR(shown.centre.x, 150 + (50 - 150) * 0.5, 1e-9);
    EXPECT_NEAR(shown.centre.y, 75 + (225 - 75) * 0.5, 1e-9);
    now = 1000.375;
    EXPECT_EQ(layer().presentedPlacement(now), layer().placement());
}

TEST_F(Glide, TurnsTheShortWayAndLayersOutsideAWindowJump)
{
    // From 350° to 10° the short turn is 20° through 0°, so halfway through it the angle is 0
    // modulo 360.
    item->setFrameCenterRotation(350);
    Layer::Placement seen = layer().presentedPlacement(now);
    item->setFrameCenterRotation(10);
    layer().glideFrom(seen, now);
    now = 1000.125;
    Layer::Placement shown = layer().presentedPlacement(now);
    EXPECT_NEAR(std::remainder(shown.angle, 360.0), 0, 1e-9) << "through 0°, not through 180°";
    EXPECT_NEAR(shown.centre.x, 50, 1e-9) << "a turn about the centre keeps it";
    EXPECT_NEAR(shown.centre.y, 25, 1e-9);

    auto loose = std::make_shared<Layer>();
    loose->setBounds({ 0, 0, 10, 10 });
    Layer::Placement before = loose->placement();
    loose->setPosition({ 100, 100 });
    // A layer with no window has no host to paint frames, so it is expected to take its new
    // placement at once rather than glide.
    loose->glideFrom(before, now);
    EXPECT_FALSE(loose->isGliding(now));
    EXPECT_EQ(loose->presentedPlacement(now), loose->placement());
}

}
