/*
 * Drives a Window with synthetic mouse, key, drag and modifier events and records which view
 * received each one and where. CanvasFixture nests container, canvas, item and photo, with the
 * item turned by 90 degrees, so a press at window (200, 175) lands on the photo and is converted
 * through that rotation on its way. Each RecordingView logs the event first, then either stops it
 * (swallow) or passes it to the base View handler, which hands it to the superview. route()
 * flattens the log into the order the events were seen. Further tests cover capture during drags,
 * click counting, the first responder, tracking areas, drops, the cursor stack and a responder
 * that removes itself.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gui/View.h"
#include "platform/gui/Window.h"

using namespace montrelle;

namespace {

// One row per handler call, holding the values the tests compare.
struct Received {
    std::string view;
    std::string handler;
    Point local; // the location in the receiving view's coordinates
    int clickCount;
    // Pointer movement since the previous event. The drag test shows deltaY positive when the
    // window y falls.
    double deltaX;
    double deltaY;
    uint32_t modifiers;
};

// Records every event that reaches it, then lets the default pass it on.
class RecordingView : public View {
public:
    RecordingView(std::string name, Rect frame, std::vector<Received>& log)
        : View(frame)
        , m_name(std::move(name))
        , m_log(log)
    {
    }

    // Set by a test before sending events. acceptsFirstResponder reports it, so focus can be
    // granted view by view.
    bool takesFocus = false;
    // When true, the view handles every event it logs, and the views above it see nothing.
    bool swallow = false;
    std::vector<std::string> dropped;

    bool acceptsFirstResponder() const override { return takesFocus; }

    void mouseDown(const Event& e) override
    {
        note("mouseDown", e, [&] { View::mouseDown(e); });
    }
    void mouseUp(const Event& e) override
    {
        note("mouseUp", e, [&] { View::mouseUp(e); });
    }
    void mouseDragged(const Event& e) override
    {
        note("mouseDragged", e, [&] { View::mouseDragged(e); });
    }
    void mouseMoved(const Event& e) override
    {
        note("mouseMoved", e, [&] { View::mouseMoved(e); });
    }
    void mouseEntered(const Event& e) override
    {
        // Entries and exits are only logged, never forwarded, so each appears once, on the view it
        // was reported to.
        note("mouseEntered", e, [] {});
    }
    void mouseExited(const Event& e) override
    {
        note("mouseExited", e, [] {});
    }
    void rightMouseDown(const Event& e) override
    {
        note("rightMouseDown", e, [&] { View::rightMouseDown(e); });
    }
    void keyDown(const Event& e) override
    {
        note("keyDown", e, [&] { View::keyDown(e); });
    }
    void flagsChanged(const Event& e) override
    {
        note("flagsChanged", e, [&] { View::flagsChanged(e); });
    }
    bool performDragOperation(const DraggingInfo& info) override
    {
        dropped = info.filenames;
        // The drop location arrives in window coordinates and is logged in the view's own. The
        // click, delta and modifier fields mean nothing for a drop and are zero.
        m_log.push_back({ m_name, "drop", convertPointFromBase(info.draggingLocation), 0, 0, 0, 0 });
        return true;
    }

private:
    template <typename Next>
    void note(const char* handler, const Event& e, Next next)
    {
        // The local point comes from the window location at call time, so each view up the chain
        // logs the same press in its own coordinates.
        m_log.push_back({ m_name, handler, convertPointFromBase(e.locationInWindow()), e.clickCount(), e.deltaX(), e.deltaY(), e.modifierFlags() });
        if (!swallow)
            next();
    }

    std::string m_name;
    std::vector<Received>& m_log;
};

// The road mouse events travel: photo view inside item view inside the page
// canvas inside the canvas container, the item turned by 90 degrees.
struct CanvasFixture {
    std::vector<Received> log;
    Window window { { 600, 400 } };
    std::shared_ptr<RecordingView> container = std::make_shared<RecordingView>("container", Rect { 0, 0, 600, 400 }, log);
    std::shared_ptr<RecordingView> canvas = std::make_shared<RecordingView>("canvas", Rect { 50, 50, 500, 300 }, log);
    std::shared_ptr<RecordingView> item = std::make_shared<RecordingView>("item", Rect { 100, 100, 100, 50 }, log);
    std::shared_ptr<RecordingView> photo = std::make_shared<RecordingView>("photo", Rect { 10, 10, 80, 30 }, log);

    CanvasFixture()
    {
        window.setContentView(container);
        container->addSubview(canvas);
        canvas->addSubview(item);
        item->addSubview(photo);
        item->setFrameCenterRotation(90); // item centre at canvas (150, 125), window (200, 175)
    }

    void send(Event::Type type, Point p, double time = 0, uint32_t modifiers = 0)
    {
        // The timestamp travels with the event, and click counting reads it.
        window.sendEvent(Event::mouse(type, p, modifiers, time));
    }

    std::vector<std::string> route() const
    {
        std::vector<std::string> names;
        for (const Received& r : log)
            names.push_back(r.view + "." + r.handler);
        return names;
    }
};

using Strings = std::vector<std::string>;

}

TEST(WindowEvents, APressTravelsUpFromThePhotoToTheContainer)
{
    CanvasFixture f;
    f.send(Event::Type::LeftMouseDown, { 200, 175 });
    // The photo is the deepest view under the point, so it gets the press first, and each base
    // handler that is not stopped hands the press one level up.
    EXPECT_EQ(f.route(), (Strings { "photo.mouseDown", "item.mouseDown", "canvas.mouseDown", "container.mouseDown" }));
    // Each view sees the same event in its own coordinates.
    EXPECT_NEAR(f.log[0].local.x, 40, 1e-9);
    // Photo (40, 15) plus the photo origin (10, 10) gives item bounds (50, 25), the item's centre.
    // The canvas sees (150, 125), and the container, at the window origin, sees (200, 175).
    EXPECT_NEAR(f.log[0].local.y, 15, 1e-9);
    EXPECT_NEAR(f.log[1].local.x, 50, 1e-9);
    EXPECT_NEAR(f.log[1].local.y, 25, 1e-9);
    EXPECT_NEAR(f.log[2].local.x, 150, 1e-9);
    EXPECT_NEAR(f.log[3].local.y, 175, 1e-9);
}

TEST(WindowEvents, AViewThatHandlesTheEventStopsIt)
{
    CanvasFixture f;
    // Once the item handles the press, canvas and container never log it.
    f.item->swallow = true;
    f.send(Event::Type::LeftMouseDown, { 200, 175 });
    EXPECT_EQ(f.route(), (Strings { "photo.mouseDown", "item.mouseDown" }));
}

TEST(WindowEvents, ThePressedViewKeepsDragsAndReleaseWhereverThePointerGoes)
{
    CanvasFixture f;
    f.photo->swallow = true;
    f.send(Event::Type::LeftMouseDown, { 200, 175 });
    // Worked: from (200, 175) to (210, 170), deltaX is 10 and deltaY is 5, the fall in window y.
    f.send(Event::Type::LeftMouseDragged, { 210, 170 });
    // Though this is outside the photo's frame, the event still goes to the photo because the
    // press captured the pointer. The deltas are taken from the previous drag: (210, 170) to (590,
    // 20) gives 380 and 150.
    f.send(Event::Type::LeftMouseDragged, { 590, 20 }); // far outside the photo
    f.send(Event::Type::LeftMouseUp, { 590, 20 });
    // The release ended the capture, so no view logs this drag.
    f.send(Event::Type::LeftMouseDragged, { 580, 20 }); // no button held: nobody gets it
    EXPECT_EQ(f.route(), (Strings { "photo.mouseDown", "photo.mouseDragged", "photo.mouseDragged", "photo.mouseUp" }));
    // Deltas grow rightwards and downwards.
    EXPECT_EQ(f.log[1].deltaX, 10);
    EXPECT_EQ(f.log[1].deltaY, 5);
    EXPECT_EQ(f.log[2].deltaX, 380);
    EXPECT_EQ(f.log[2].deltaY, 150);
    EXPECT_EQ(f.window.mouseCaptureView(), nullptr);
}

TEST(WindowEvents, ClickCountGrowsForQuickNearbyPresses)
{
    struct Press {
        double time;
        Point at;
        int expectedCount;
    };
    // A press 0.2 s later and about two units away counts as a repeat. A 1.0 s gap or a 30-unit
    // jump starts over at 1, and the next quick press at the new place counts 2.
    const Press presses[] = {
        { 10.0, { 200, 175 }, 1 },
        { 10.2, { 202, 176 }, 2 }, // quick and near
        { 10.5, { 200, 175 }, 3 },
        { 11.5, { 200, 175 }, 1 }, // too late
        { 11.6, { 230, 175 }, 1 }, // too far
        { 11.7, { 230, 175 }, 2 },
    };
    CanvasFixture f;
    for (const Press& p : presses) {
        f.send(Event::Type::LeftMouseDown, p.at, p.time);
        // Each release comes 0.05 s after its press, and it must report that press's count.
        f.send(Event::Type::LeftMouseUp, p.at, p.time + 0.05);
    }
    std::vector<int> downs, ups;
    for (const Received& r : f.log)
        if (r.view == "container") // every press ends there
            (r.handler == "mouseDown" ? downs : ups).push_back(r.clickCount);
    EXPECT_EQ(downs, (std::vector<int> { 1, 2, 3, 1, 1, 2 }));
    EXPECT_EQ(ups, downs) << "the release carries the count of its press";
}

TEST(WindowEvents, KeysGoToTheFirstResponderAndUpItsSuperviews)
{
    CanvasFixture f;
    f.container->takesFocus = true;
    f.canvas->takesFocus = true;
    // A press on a view that takes focus makes it first responder; the photo
    // does not, so the canvas keeps it after the press on the photo.
    f.send(Event::Type::LeftMouseDown, { 60, 60 });
    // (60, 60) is canvas (10, 10), clear of the turned item, so the canvas itself is pressed and
    // takes focus.
    EXPECT_EQ(f.window.firstResponder(), f.canvas.get());
    f.send(Event::Type::LeftMouseUp, { 60, 60 });
    f.send(Event::Type::LeftMouseDown, { 200, 175 });
    // The photo refuses focus, so pressing it leaves the canvas as first responder.
    EXPECT_EQ(f.window.firstResponder(), f.canvas.get());
    f.log.clear();
    f.window.sendEvent(Event::key(Event::Type::KeyDown, Event::DeleteKeyCode, "\x7f"));
    // The key starts at the first responder and climbs its superviews through the base keyDown. It
    // never goes down to the photo.
    EXPECT_EQ(f.route(), (Strings { "canvas.keyDown", "container.keyDown" }));
    EXPECT_FALSE(f.window.makeFirstResponder(f.photo.get())) << "a view that refuses focus";
    // Clearing the first responder is allowed.
    EXPECT_TRUE(f.window.makeFirstResponder(nullptr));
    f.log.clear();
    f.window.sendEvent(Event::key(Event::Type::KeyDown, Event::DeleteKeyCode, "\x7f"));
    // Nothing logs: with no first responder, not even the container receives the key.
    EXPECT_TRUE(f.log.empty());
}

TEST(WindowEvents, ModifiersReachThePressAndAChangeIsReportedToTheResponder)
{
    CanvasFixture f;
    f.canvas->takesFocus = true;
    f.window.makeFirstResponder(f.canvas.get());
    f.canvas->swallow = true;
    // The press carries a modifier the window had not seen, so the change is reported to the first
    // responder before the press is routed.
    f.send(Event::Type::LeftMouseDown, { 200, 175 }, 0, Event::CommandKey);
    ASSERT_GE(f.log.size(), 2u);
    // The canvas swallows, so the flags change goes no further than the responder.
    EXPECT_EQ(f.log[0].handler, "flagsChanged");
    EXPECT_EQ(f.log[0].modifiers, Event::CommandKey);
    EXPECT_EQ(f.log[1].handler, "mouseDown");
    // The press must carry the tested bit; other bits are allowed.
    EXPECT_EQ(f.log[1].modifiers & 0x100000u, 0x100000u);
    // The window keeps the new flags once the event is done.
    EXPECT_EQ(f.window.currentModifierFlags(), Event::CommandKey);
}

TEST(WindowEvents, TrackingAreasGetMovesEntriesAndExits)
{
    CanvasFixture f;
    // The canvas's area works only in the key window, so the window is made key first.
    f.window.makeKeyWindow();
    f.canvas->swallow = true;
    // Over the canvas's bounds, as the editor sets it up (0x23).
    f.canvas->addTrackingArea(std::make_shared<TrackingArea>(Rect { 0, 0, 500, 300 }, 0x23));
    // The photo's area is owned by the item, like an overlay reporting to its owner.
    f.photo->addTrackingArea(std::make_shared<TrackingArea>(Rect { 0, 0, 80, 30 }, TrackingArea::MouseMoved | TrackingArea::ActiveAlways, f.item));

    f.send(Event::Type::MouseMoved, { 10, 10 }); // outside the canvas
    f.send(Event::Type::MouseMoved, { 60, 60 });
    f.send(Event::Type::MouseMoved, { 200, 175 }); // over the photo too
    f.send(Event::Type::MouseMoved, { 590, 390 });
    // Worked: (10, 10) lies outside the canvas and logs nothing, and (60, 60) enters it. At (200,
    // 175) the point is over both areas; the item logs the photo's move and passes it up to the
    // canvas, which swallows it. (590, 390) is past the canvas's right edge at 550, so the canvas
    // is exited.
    EXPECT_EQ(f.route(),
        (Strings { "canvas.mouseEntered", "canvas.mouseMoved", "canvas.mouseMoved", "item.mouseMoved", "canvas.mouseMoved",
            "canvas.mouseExited" }))
        << "the item passes the move from the photo's area up to the canvas";

    f.log.clear();
    f.window.resignKeyWindow();
    f.send(Event::Type::MouseMoved, { 60, 60 });
    EXPECT_EQ(f.route(), Strings {}) << "the canvas's area works in the key window only";

    f.log.clear();
    f.photo->setHidden(true);
    f.send(Event::Type::MouseMoved, { 200, 175 });
    EXPECT_EQ(f.route(), Strings {}) << "hidden views track nothing";
}

TEST(WindowEvents, NoMovesDuringADragUnlessAsked)
{
    CanvasFixture f;
    f.photo->swallow = true;
    f.canvas->swallow = true;
    f.canvas->addTrackingArea(std::make_shared<TrackingArea>(Rect { 0, 0, 500, 300 }, 0x83));
    // The press comes with no earlier move, so the canvas has not been entered when the drag
    // begins.
    f.send(Event::Type::LeftMouseDown, { 200, 175 });
    f.send(Event::Type::LeftMouseDragged, { 210, 175 });
    f.send(Event::Type::LeftMouseUp, { 210, 175 });
    EXPECT_EQ(f.route(), (Strings { "photo.mouseDown", "photo.mouseDragged", "photo.mouseUp", "canvas.mouseEntered" }))
        << "the entry is reported once the button is up";
}

TEST(WindowEvents, RemovingTheCapturedViewMidDragDropsTheRest)
{
    CanvasFixture f;
    f.photo->swallow = true;
    f.send(Event::Type::LeftMouseDown, { 200, 175 });
    std::weak_ptr<View> photo = f.photo;
    // Only the tree and the fixture held the photo. The capture does not keep it alive, as
    // expired() shows straight after.
    f.photo->removeFromSuperview();
    f.photo.reset();
    EXPECT_TRUE(photo.expired());
    f.send(Event::Type::LeftMouseDragged, { 210, 175 });
    f.send(Event::Type::LeftMouseUp, { 210, 175 });
    // The drag and release that follow go to no view, not even the photo's former superview.
    EXPECT_EQ(f.route(), (Strings { "photo.mouseDown" }));
}

TEST(WindowEvents, DropsGoToTheNearestRegisteredViewUnderThePointer)
{
    CanvasFixture f;
    f.item->registerForDraggedTypes({ DraggingInfo::FilenamesType });
    DraggingInfo files = DraggingInfo::files({ "/a.jpg", "/b.png" }, { 200, 175 });
    // The point is over the photo, which registered nothing, so the item, its nearest registered
    // ancestor, takes the drag.
    EXPECT_TRUE(f.window.draggingUpdated(files));
    EXPECT_TRUE(f.window.performDragOperation(files));
    EXPECT_EQ(f.item->dropped, (std::vector<std::string> { "/a.jpg", "/b.png" }));

    DraggingInfo colour;
    colour.types = { DraggingInfo::ColorType };
    colour.draggingLocation = { 200, 175 };
    EXPECT_FALSE(f.window.draggingUpdated(colour)) << "nobody registered for colours";
    // (10, 10) is outside the canvas, where no view registered.
    EXPECT_FALSE(f.window.performDragOperation(DraggingInfo::files({ "/c.jpg" }, { 10, 10 }))) << "no item there";
}

TEST(WindowCursor, PushedCursorsComeBackOffInOrder)
{
    Window window({ 100, 100 });
    std::vector<Cursor::Shape> shown;
    window.onCursorChange = [&](const Cursor& c) { shown.push_back(c.shape()); };
    // Each change to the shown cursor calls onCursorChange, which gives the expected list its
    // three entries.
    window.pushCursor(Cursor::dragCopy());
    window.contentView()->requestCursor(Cursor::closedHand()); // replaces the top
    window.popCursor();
    window.popCursor(); // the bottom one stays
    EXPECT_EQ(window.currentCursor(), Cursor::arrow());
    // The last pop, on the bottom arrow, changes nothing and so adds no entry.
    EXPECT_EQ(shown, (std::vector<Cursor::Shape> { Cursor::Shape::DragCopy, Cursor::Shape::ClosedHand, Cursor::Shape::Arrow }));
}

namespace {

// Takes itself out of the tree on a key, as an item deleted by its own key would.
class SelfRemovingView : public View {
public:
    using View::View;
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const Event& event) override
    {
        removeFromSuperview();
        gotKey = true;
        View::keyDown(event); // no superview any more: goes nowhere
    }
    bool gotKey = false;
};

}

TEST(WindowEvents, AResponderMayRemoveItselfWhileHandlingAKey)
{
    Window window({ 100, 100 });
    auto view = std::make_shared<SelfRemovingView>(Rect { 0, 0, 50, 50 });
    std::weak_ptr<SelfRemovingView> watch = view;
    window.contentView()->addSubview(view);
    ASSERT_TRUE(window.makeFirstResponder(view.get()));
    view.reset(); // the tree holds it alone now
    window.sendEvent(Event::key(Event::Type::KeyDown, Event::DeleteKeyCode, "\x7f"));
    // The view is freed, and the window no longer names it as first responder.
    EXPECT_TRUE(watch.expired()) << "freed once the window let go";
    EXPECT_EQ(window.firstResponder(), nullptr);
}
