#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/gui/Layer.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"
#include "platform/gui/Window.h"

using namespace montrelle;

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
    layer->setPosition({ 60, 60 });
    EXPECT_EQ(layer->frame(), (Rect { 6, 16, 108, 88 }));
    layer->setAffineTransform(AffineTransform::rotationDegrees(90));
    EXPECT_EQ(layer->frame(), (Rect { 16, 6, 88, 108 }));
    Point corner = parent->convertPointFromLayer({ 108, 88 }, layer.get());
    EXPECT_NEAR(corner.x, 16, 1e-9);
    EXPECT_NEAR(corner.y, 114, 1e-9);

    // A bounds origin shifts what the layer shows, not where it stands.
    layer->setAffineTransform({});
    layer->setBounds({ 10, 10, 108, 88 });
    EXPECT_EQ(layer->frame(), (Rect { 6, 16, 108, 88 }));
    Point origin = parent->convertPointFromLayer({ 10, 10 }, layer.get());
    EXPECT_EQ(origin, (Point { 6, 16 }));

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
    root->insertSublayer(b, 99);
    EXPECT_EQ(root->sublayers().back(), b);

    auto other = std::make_shared<Layer>();
    other->addSublayer(a);
    EXPECT_EQ(a->superlayer(), other.get());
    EXPECT_EQ(root->sublayers().size(), 2u);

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
    for (const Case& c : cases) {
        layer.setContentsGravity(c.gravity);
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
    std::vector<std::shared_ptr<Layer>> expected { background, decoration1, item1->layer(), decoration2, item2->layer() };
    EXPECT_EQ(canvas->layer()->sublayers(), expected);

    // Putting a view at the bottom puts its layer under the lowest subview's
    // layer, not under every layer.
    canvas->addSubview(item2, View::Ordering::Below, nullptr);
    expected = { background, decoration1, item2->layer(), item1->layer(), decoration2 };
    EXPECT_EQ(canvas->layer()->sublayers(), expected);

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

    item->setFrameCenterRotation(90);
    EXPECT_EQ(item->layer()->frame(), item->frame());
    Point centre = parent->layer()->convertPointFromLayer({ 50, 40 }, overlay.get());
    EXPECT_NEAR(centre.x, 60, 1e-9);
    EXPECT_NEAR(centre.y, 60, 1e-9);

    item->setFrameSize({ 120, 90 });
    EXPECT_EQ(item->layer()->bounds(), (Rect { 0, 0, 120, 90 }));
    EXPECT_EQ(overlay->frame(), (Rect { 0, 0, 120, 90 }));

    // Replacing the view's layer carries the subviews' layers over.
    auto sub = std::make_shared<View>(Rect { 0, 0, 10, 10 });
    item->addSubview(sub);
    auto replacement = std::make_shared<Layer>();
    item->setLayer(replacement);
    EXPECT_EQ(replacement->hostView(), item.get());
    EXPECT_EQ(sub->layer()->superlayer(), replacement.get());
    EXPECT_EQ(replacement->superlayer(), parent->layer().get());
}

TEST(ViewLayers, LayerChangesInAWindowAskItToRepaint)
{
    Window window({ 100, 100 });
    int requests = 0;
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
    for (const Setter& s : setters) {
        s.apply();
        int before = requests;
        s.apply();
        EXPECT_EQ(requests, before) << s.what << " set to what it was";
    }
}
