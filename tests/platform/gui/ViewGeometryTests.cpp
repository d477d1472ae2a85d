/*
 * Checks how a View sits in its superview and how points, rectangles and hits move between views.
 * Each test builds a small tree with addSubview and changes the frame, bounds or rotation. It then
 * converts known bounds points into another view and compares them with coordinates worked out by
 * hand, within kTolerance wherever a rotation is involved. A rotation about the frame centre keeps
 * the centre fixed and moves the frame origin, while a frame rotation turns the view about its
 * origin. Hit testing and subview order are checked on trees built the same way.
 */
#include <memory>

#include <gtest/gtest.h>

#include "platform/gui/View.h"

using namespace montrelle;

namespace {

// Absolute slack for coordinates that pass through sine and cosine, where exact equality would
// fail on rounding.
constexpr double kTolerance = 1e-9;

// Compares each axis on its own, so a failure names the axis, and the label says which point went
// wrong.
void expectNear(Point actual, Point expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
}

// A superview with one child at (10, 20, 100, 80): the frame used through
// these tests.
struct ChildInParent {
    std::shared_ptr<View> parent = std::make_shared<View>(Rect { 0, 0, 400, 300 });
    std::shared_ptr<View> child = std::make_shared<View>(Rect { 10, 20, 100, 80 });
    // The child is attached in the constructor, so each loop case builds a fresh pair and no
    // rotation carries over to the next case.
    ChildInParent() { parent->addSubview(child); }
};

}

TEST(ViewGeometry, CenterRotationKeepsTheCentreAndMovesTheOrigin)
{
    struct Case {
        double degrees;
        Point origin;
        Point farCorner; // bounds point (100, 80) in the superview
    };
    // Worked for 90: the centre is parent (60, 60). Bounds (0, 0) lies (-50, -40) from it and
    // turns to (40, -50), giving origin (100, 10). Bounds (100, 80) lies (50, 40) away and turns
    // to (-40, 50), giving (20, 110). A positive angle maps (x, y) to (-y, x).
    const Case cases[] = {
        { 0, { 10, 20 }, { 110, 100 } },
        { 30, { 36.69872981077806, 0.3589838486224579 }, { 83.30127018922195, 119.64101615137754 } },
        { 90, { 100, 10 }, { 20, 110 } },
        { 180, { 110, 100 }, { 10, 20 } },
        { -45, { -3.6396103067892795, 67.07106781186548 }, { 123.63961030678928, 52.92893218813454 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        ChildInParent t;
        t.child->setFrameCenterRotation(c.degrees);
        EXPECT_EQ(t.child->frameCenterRotation(), c.degrees);
        // Setting the centre rotation also reports the same angle through frameRotation.
        EXPECT_EQ(t.child->frameRotation(), c.degrees);
        expectNear(t.child->frame().origin, c.origin, "frame origin");
        EXPECT_EQ(t.child->frame().size, (Size { 100, 80 })) << "the frame keeps the unrotated size";
        EXPECT_EQ(t.child->bounds(), (Rect { 0, 0, 100, 80 }));
        // Bounds (50, 40) is the child's centre, which stays at parent (60, 60) for every angle.
        expectNear(t.parent->convertPointFromView({ 50, 40 }, t.child.get()), { 60, 60 }, "centre");
        expectNear(t.parent->convertPointFromView({ 100, 80 }, t.child.get()), c.farCorner, "far corner");
        // The inverse conversion must bring the far corner back to bounds (100, 80).
        expectNear(t.child->convertPointFromView(c.farCorner, t.parent.get()), { 100, 80 }, "back again");
    }
}

TEST(ViewGeometry, FrameRotationTurnsAboutTheOrigin)
{
    struct Case {
        double degrees;
        Point farCorner;
    };
    // Worked for 90: bounds (100, 80) turns about the origin to (-80, 100), and adding the
    // unchanged origin (10, 20) gives (-70, 120).
    const Case cases[] = {
        { 0, { 110, 100 } },
        { 30, { 56.602540378443884, 139.28203230275508 } },
        { 90, { -70, 120 } },
        { 180, { -90, -60 } },
        { -45, { 137.27922061357856, 5.857864376269063 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        ChildInParent t;
        t.child->setFrameRotation(c.degrees);
        // Unlike the centre rotation, this turn leaves the frame rectangle exactly where it was.
        EXPECT_EQ(t.child->frame(), (Rect { 10, 20, 100, 80 }));
        expectNear(t.parent->convertPointFromView({ 0, 0 }, t.child.get()), { 10, 20 }, "origin");
        expectNear(t.parent->convertPointFromView({ 100, 80 }, t.child.get()), c.farCorner, "far corner");
    }
}

TEST(ViewGeometry, CenterRotationOfAnAlreadyTurnedViewStillKeepsTheCentre)
{
    ChildInParent t;
    t.child->setFrameRotation(30); // the centre moves with this turn about the origin
    // The centre is read after the first turn, so the next call must keep this moved centre rather
    // than the original parent (60, 60).
    Point centre = t.parent->convertPointFromView({ 50, 40 }, t.child.get());
    t.child->setFrameCenterRotation(-60);
    expectNear(t.parent->convertPointFromView({ 50, 40 }, t.child.get()), centre, "centre");
    // A later frame change keeps the angle, and turning back to 0 about the
    // centre restores the upright frame.
    t.child->setFrameCenterRotation(0);
    // The upright origin is the kept centre minus half the size, (50, 40).
    expectNear(t.child->frame().origin, { centre.x - 50, centre.y - 40 }, "upright origin");
}

TEST(ViewGeometry, ConversionBetweenCousinsGoesThroughEveryAncestor)
{
    auto root = std::make_shared<View>(Rect { 0, 0, 500, 500 });
    auto a = std::make_shared<View>(Rect { 100, 100, 200, 200 });
    auto a1 = std::make_shared<View>(Rect { 10, 10, 50, 50 });
    auto b = std::make_shared<View>(Rect { 300, 0, 100, 100 });
    root->addSubview(a);
    a->addSubview(a1);
    root->addSubview(b);
    a->setFrameCenterRotation(90); // a's centre (200, 200) stays; its origin goes to (300, 100)
    // a1's point (0, 0) is a's (10, 10) → root (300 - 10, 100 + 10) = (290, 110) → b's (-10, 110).
    expectNear(b->convertPointFromView({ 0, 0 }, a1.get()), { -10, 110 }, "a1 origin in b");
    expectNear(a1->convertPointFromView({ -10, 110 }, b.get()), { 0, 0 }, "and back");
    // Null stands for the window: the root's frame is at the window origin.
    expectNear(a1->convertPointToBase({ 0, 0 }), { 290, 110 }, "to base");
    expectNear(a1->convertPointFromBase({ 290, 110 }), { 0, 0 }, "from base");
    // The result is the axis-aligned box around the turned square: a1's corners (0, 0) and (50,
    // 50) land at root (290, 110) and (240, 160). So x runs from 240 to 290 and y from 110 to 160.
    Rect r = root->convertRectFromView({ 0, 0, 50, 50 }, a1.get());
    EXPECT_NEAR(r.x(), 240, kTolerance);
    EXPECT_NEAR(r.y(), 110, kTolerance);
    EXPECT_NEAR(r.width(), 50, kTolerance);
    EXPECT_NEAR(r.height(), 50, kTolerance);
}

TEST(ViewGeometry, BoundsOriginAndScaleShiftWhatSubviewsSee)
{
    ChildInParent t;
    t.child->setBoundsOrigin({ 5, 5 });
    // Bounds (5, 5) now sits at the frame origin, so what a subview draws at (5, 5) appears at
    // parent (10, 20).
    expectNear(t.parent->convertPointFromView({ 5, 5 }, t.child.get()), { 10, 20 }, "bounds origin at frame origin");
    t.child->setBoundsSize({ 50, 40 }); // draws at twice the size
    // A 50 by 40 bounds in a 100 by 80 frame scales by 2. The point (55, 45) is (50, 40) past the
    // bounds origin; doubled that is (100, 80), and the frame origin adds (10, 20).
    expectNear(t.parent->convertPointFromView({ 55, 45 }, t.child.get()), { 110, 100 }, "scaled corner");
    // A scaled view keeps its bounds size when its frame changes size.
    t.child->setFrameSize({ 200, 160 });
    EXPECT_EQ(t.child->bounds().size, (Size { 50, 40 }));
    // An unscaled one follows.
    auto plain = std::make_shared<View>(Rect { 0, 0, 10, 10 });
    plain->setFrameSize({ 30, 20 });
    EXPECT_EQ(plain->bounds(), (Rect { 0, 0, 30, 20 }));
}

TEST(ViewHitTest, FindsTheDeepestVisibleViewThroughRotations)
{
    auto root = std::make_shared<View>(Rect { 0, 0, 400, 400 });
    auto item = std::make_shared<View>(Rect { 100, 100, 100, 50 });
    auto photo = std::make_shared<View>(Rect { 10, 10, 80, 30 });
    auto cover = std::make_shared<View>(Rect { 0, 300, 400, 100 });
    root->addSubview(item);
    item->addSubview(photo);
    root->addSubview(cover);
    item->setFrameCenterRotation(90); // now covers x 125..175, y 75..175 of the root

    struct Case {
        Point point;
        View* expected;
        const char* what;
    };
    // Worked for (172, 80): it lies (22, -45) from the item centre (150, 125). Turning back by 90
    // degrees gives (-45, -22), which is item bounds (5, 3). That point is inside the item but
    // left of the photo, which starts at x 10.
    const Case cases[] = {
        { { 150, 125 }, photo.get(), "centre lands on the photo" },
        { { 172, 80 }, item.get(), "inside the turned item, outside the photo" },
        { { 190, 125 }, root.get(), "inside the unturned frame, outside the turned item" },
        { { 130, 170 }, item.get(), "a corner only the turned item reaches" },
        { { 150, 350 }, cover.get(), "topmost sibling wins" },
        { { 450, 10 }, nullptr, "outside the root" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(root->hitTest(c.point), c.expected) << c.what;

    // Hiding the photo makes its parent the hit at the same point.
    photo->setHidden(true);
    EXPECT_EQ(root->hitTest({ 150, 125 }), item.get()) << "a hidden view is passed over";
    item->setHidden(true);
    EXPECT_EQ(root->hitTest({ 150, 125 }), root.get()) << "and so are its subviews";
    cover->setHidden(true);
    EXPECT_EQ(root->hitTest({ 150, 350 }), root.get());
}

TEST(ViewHitTest, LowerAndLeftEdgesAreInsideUpperAndRightAreNot)
{
    auto root = std::make_shared<View>(Rect { 0, 0, 100, 100 });
    auto child = std::make_shared<View>(Rect { 10, 10, 20, 20 });
    root->addSubview(child);
    // (10, 10) is the child's origin and counts as inside. At x = 30 or y = 30 the point is on the
    // child's far edge, so the hit falls through to the root.
    EXPECT_EQ(root->hitTest({ 10, 10 }), child.get());
    EXPECT_EQ(root->hitTest({ 30, 20 }), root.get());
    EXPECT_EQ(root->hitTest({ 20, 30 }), root.get());
}

TEST(ViewTree, SubviewsKeepOrderAndMoveBetweenSuperviews)
{
    auto a = std::make_shared<View>(Rect { 0, 0, 10, 10 });
    auto b = std::make_shared<View>(Rect { 0, 0, 10, 10 });
    auto x = std::make_shared<View>();
    auto y = std::make_shared<View>();
    auto z = std::make_shared<View>();
    a->addSubview(x);
    a->addSubview(z);
    // Placed directly above x, so the order becomes x, y, z.
    a->addSubview(y, View::Ordering::Above, x.get());
    ASSERT_EQ(a->subviews().size(), 3u);
    EXPECT_EQ(a->subviews()[1], y);
    // With Below and a null sibling, z, already a subview, moves to the front without being added
    // twice: a holds two subviews once y leaves.
    a->addSubview(z, View::Ordering::Below, nullptr); // to the bottom
    EXPECT_EQ(a->subviews().front(), z);

    // Adding y to b takes it out of a.
    b->addSubview(y);
    EXPECT_EQ(y->superview(), b.get());
    EXPECT_EQ(a->subviews().size(), 2u);
    EXPECT_TRUE(y->isDescendantOf(b.get()));
    EXPECT_FALSE(y->isDescendantOf(a.get()));

    std::weak_ptr<View> gone = x;
    x.reset();
    // The order is now z, x, so back() is x, and removing it drops the last strong reference.
    a->subviews().back()->removeFromSuperview();
    EXPECT_TRUE(gone.expired()) << "the superview held the last reference";
    EXPECT_EQ(a->subviews().size(), 1u);
}

TEST(ViewTree, VisibleRectIsClippedByTheAncestors)
{
    ChildInParent t;
    // The child spans parent x 350 to 450 and y 250 to 330, while the parent ends at 400 by 300.
    // So 50 by 50 of it shows, given in the child's own bounds.
    t.child->setFrameOrigin({ 350, 250 }); // half of it hangs outside the parent
    EXPECT_EQ(t.child->visibleRect(), (Rect { 0, 0, 50, 50 }));
}
