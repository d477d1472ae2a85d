#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/Layer.h"
#include "platform/gui/ShadowPictures.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/gui/Window.h"
#include "platform/qt/EventLoopTasks.h"
#include "platform/qt/WindowHostWidget.h"

#include "support/RenderCheck.h"

using namespace montrelle;

namespace {

struct Seen {
    std::string what;
    Point local;
    Point inWindow;
    uint32_t modifiers;
    double deltaY;
    int clickCount;
    int keyCode;
};

class ProbeView : public View {
public:
    ProbeView(Rect frame, std::vector<Seen>& log)
        : View(frame)
        , m_log(log)
    {
    }
    bool acceptsFirstResponder() const override { return true; }
    void mouseDown(const Event& e) override { note("down", e); }
    void mouseDragged(const Event& e) override { note("dragged", e); }
    void mouseUp(const Event& e) override { note("up", e); }
    void rightMouseDown(const Event& e) override { note("rightDown", e); }
    void keyDown(const Event& e) override { note("key", e); }
    void scrollWheel(const Event& e) override { note("wheel", e); }
    void flagsChanged(const Event& e) override { note("flags", e); }
    bool performDragOperation(const DraggingInfo& info) override
    {
        dropped = info.filenames;
        dropLocation = convertPointFromBase(info.draggingLocation);
        return true;
    }

    std::vector<std::string> dropped;
    Point dropLocation;

private:
    void note(const char* what, const Event& e)
    {
        m_log.push_back({ what, convertPointFromBase(e.locationInWindow()), e.locationInWindow(), e.modifierFlags(), e.deltaY(),
            e.clickCount(), e.keyCode() });
    }
    std::vector<Seen>& m_log;
};

// Counts the host's paints through the content view's drawing.
class CountingContent : public View {
public:
    explicit CountingContent(int& count)
        : m_count(count)
    {
    }
    void drawRect(GraphicsContext&, const Rect&) override { ++m_count; }

private:
    int& m_count;
};

// A page whose drawing costs the scripted clock `secondsEach` each time
// any of it is drawn, and `secondsWhole` for all of it in proportion to
// what it is let draw.
class ClockedPage : public View {
public:
    ClockedPage(const Rect& frame, double& now, double secondsEach, double secondsWhole)
        : View(frame)
        , m_now(now)
        , m_secondsEach(secondsEach)
        , m_secondsWhole(secondsWhole)
    {
    }
    void drawRect(GraphicsContext& context, const Rect&) override
    {
        Rect drawn = context.clipBoundingBox().intersection(bounds());
        m_now += m_secondsEach + m_secondsWhole * drawn.width() * drawn.height() / (bounds().width() * bounds().height());
        context.setFillColor(Color::rgb(0.2, 0.4, 0.6));
        context.fillRect(bounds());
    }

private:
    double& m_now;
    double m_secondsEach;
    double m_secondsWhole;
};

// A 200 x 100 window whose probe view fills the lower-left 100 x 50 corner.
struct HostFixture {
    std::vector<Seen> log;
    Window window { { 200, 100 } };
    std::shared_ptr<ProbeView> probe = std::make_shared<ProbeView>(Rect { 0, 0, 100, 50 }, log);
    std::unique_ptr<WindowHostWidget> widget;
    int drawCount = 0;

    HostFixture()
    {
        window.setContentView(std::make_shared<CountingContent>(drawCount));
        window.contentView()->addSubview(probe);
        widget = std::make_unique<WindowHostWidget>(window);
        widget->resize(200, 100);
        widget->show();
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {},
        quint64 timestampMs = 0)
    {
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, modifiers);
        event.setTimestamp(timestampMs);
        QApplication::sendEvent(widget.get(), &event);
    }
};

}

TEST(HostWidget, MouseEventsArriveFlippedAtTheViewUnderThePointer)
{
    HostFixture f;
    // Qt's (10, 90) is 10 up from the bottom: inside the probe.
    const Qt::KeyboardModifiers held = Qt::ControlModifier | Qt::ShiftModifier;
    f.mouse(QEvent::MouseButtonPress, { 10, 90 }, Qt::LeftButton, Qt::LeftButton, held, 1000);
    f.mouse(QEvent::MouseMove, { 15, 95 }, Qt::NoButton, Qt::LeftButton, held, 1010);
    f.mouse(QEvent::MouseButtonRelease, { 15, 95 }, Qt::LeftButton, Qt::NoButton, held, 1020);
    f.window.makeFirstResponder(nullptr); // so the release of the keys below reports to nobody
    // Qt's (10, 10) is near the top: the content view, not the probe.
    f.mouse(QEvent::MouseButtonPress, { 10, 10 }, Qt::LeftButton, Qt::LeftButton, {}, 2000);

    ASSERT_EQ(f.log.size(), 3u);
    EXPECT_EQ(f.log[0].what, "down");
    EXPECT_EQ(f.log[0].inWindow, (Point { 10, 10 }));
    EXPECT_EQ(f.log[0].local, (Point { 10, 10 }));
    EXPECT_EQ(f.log[0].modifiers, Event::CommandKey | Event::ShiftKey) << "Ctrl is the Command key";
    EXPECT_EQ(f.log[0].clickCount, 1);
    EXPECT_EQ(f.log[1].what, "dragged");
    EXPECT_EQ(f.log[1].inWindow, (Point { 15, 5 }));
    EXPECT_EQ(f.log[1].deltaY, 5) << "moving down the screen";
    EXPECT_EQ(f.log[2].what, "up");

    // One notch of the wheel turned away from the user, over the probe.
    f.log.clear();
    QWheelEvent wheel(QPointF(10, 90), f.widget->mapToGlobal(QPointF(10, 90)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.widget.get(), &wheel);
    ASSERT_EQ(f.log.size(), 1u);
    EXPECT_EQ(f.log[0].what, "wheel");
    EXPECT_EQ(f.log[0].deltaY, 1);
}

TEST(HostWidget, QtsDoubleClickCountsAsTheSecondClick)
{
    HostFixture f;
    f.mouse(QEvent::MouseButtonPress, { 10, 90 }, Qt::LeftButton, Qt::LeftButton, {}, 1000);
    f.mouse(QEvent::MouseButtonRelease, { 10, 90 }, Qt::LeftButton, Qt::NoButton, {}, 1050);
    f.mouse(QEvent::MouseButtonDblClick, { 10, 90 }, Qt::LeftButton, Qt::LeftButton, {}, 1100);
    f.mouse(QEvent::MouseButtonPress, { 10, 90 }, Qt::RightButton, Qt::RightButton, {}, 5000);
    ASSERT_EQ(f.log.size(), 4u);
    EXPECT_EQ(f.log[2].what, "down");
    EXPECT_EQ(f.log[2].clickCount, 2);
    EXPECT_EQ(f.log[3].what, "rightDown");
    EXPECT_EQ(f.log[3].clickCount, 1);
}

TEST(HostWidget, KeysReachTheFirstResponderWithTheirCodes)
{
    HostFixture f;
    f.window.makeFirstResponder(f.probe.get());
    struct Case {
        int qtKey;
        int expected;
    };
    const Case cases[] = {
        { Qt::Key_Backspace, Event::DeleteKeyCode },
        { Qt::Key_Delete, Event::ForwardDeleteKeyCode },
        { Qt::Key_A, Event::UnknownKeyCode },
    };
    for (const Case& c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.qtKey, Qt::NoModifier);
        QApplication::sendEvent(f.widget.get(), &press);
    }
    ASSERT_EQ(f.log.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(f.log[i].keyCode, cases[i].expected);

    // Ctrl alone changes the flags, whatever state the window system
    // reported with its own press and release.
    f.log.clear();
    QKeyEvent ctrlDown(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(f.widget.get(), &ctrlDown);
    QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(f.widget.get(), &ctrlUp);
    ASSERT_EQ(f.log.size(), 2u);
    EXPECT_EQ(f.log[0].what, "flags");
    EXPECT_EQ(f.log[0].modifiers, Event::CommandKey);
    EXPECT_EQ(f.log[1].what, "flags");
    EXPECT_EQ(f.log[1].modifiers, 0u);
    EXPECT_EQ(f.window.currentModifierFlags(), 0u);
}

TEST(HostWidget, DroppedUriListsReachTheViewAsPaths)
{
    HostFixture f;
    f.probe->registerForDraggedTypes({ DraggingInfo::FilenamesType });
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg")), QUrl::fromLocalFile(QStringLiteral("/tmp/with space.png")),
        QUrl(QStringLiteral("https://example.invalid/not-a-file.jpg")) });
    ASSERT_TRUE(mime.hasFormat(QStringLiteral("text/uri-list")));

    // A drag of files is taken wherever it enters, or Qt would send it
    // nothing more; where nobody takes files, the move there is refused.
    QDragEnterEvent enterOutside(QPoint(150, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.widget.get(), &enterOutside);
    EXPECT_TRUE(enterOutside.isAccepted());
    QDragMoveEvent moveOutside(QPoint(150, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.widget.get(), &moveOutside);
    EXPECT_FALSE(moveOutside.isAccepted()) << "nobody takes files up there";

    QDragEnterEvent enter(QPoint(20, 80), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.widget.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());

    QDropEvent drop(QPointF(20, 80), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.widget.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(f.probe->dropped, (std::vector<std::string> { "/tmp/a.jpg", "/tmp/with space.png" }));
    EXPECT_EQ(f.probe->dropLocation, (Point { 20, 20 }));

    QMimeData colour;
    colour.setColorData(QColor(Qt::red));
    DraggingInfo info = f.widget->draggingInfo(colour, QPointF(20, 80));
    EXPECT_TRUE(info.hasType(DraggingInfo::ColorType));
    EXPECT_FALSE(info.hasType(DraggingInfo::FilenamesType));
    ASSERT_TRUE(info.color.has_value());
    EXPECT_EQ(*info.color, Color::rgb(1, 0, 0));

    // A colour is taken at the edge as files are; what no view could ever
    // take is refused at once.
    QDragEnterEvent colourEnters(QPoint(150, 10), Qt::CopyAction, &colour, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.widget.get(), &colourEnters);
    EXPECT_TRUE(colourEnters.isAccepted());
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    QDragEnterEvent textEnters(QPoint(20, 80), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.widget.get(), &textEnters);
    EXPECT_FALSE(textEnters.isAccepted());
}

TEST(HostWidget, PaintsWhatTheRendererDrawsForExport)
{
    HostFixture f;
    f.window.contentView()->layer()->setBackgroundColor(Color::rgb(0.2, 0.4, 0.6));
    f.probe->layer()->setBackgroundColor(Color::rgb(1, 0.5, 0));
    f.probe->layer()->setCornerRadius(8);
    f.probe->setFrameCenterRotation(15);
    auto caption = std::make_shared<TextLayer>();
    caption->setFrame({ 100, 50, 100, 50 });
    caption->setString("Montrelle");
    caption->setFont(Font("Helvetica-Bold", 18));
    caption->setFontSize(18);
    caption->setShadowOpacity(0.6);
    f.window.contentView()->layer()->addSublayer(caption);

    // The caption's shadow is made in the background and shown once here.
    QImage screen(200, 100, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::transparent);
    f.widget->render(&screen);
    ASSERT_TRUE(MainThread::pumpUntil([] { return ShadowPictures::shared().waitingCount() == 0; }, std::chrono::seconds(10)));
    screen.fill(Qt::transparent);
    f.widget->render(&screen);

    BitmapContext context(200, 100);
    ViewRenderer::drawWindow(f.window, context);
    Bitmap exported = context.bitmap();
    // The caption's picture, with its shadow, is made apart and laid down
    // as an item's picture is: one rounding more, a step of a shade at
    // most, where the shadow and the letters' smoothed edges meet.
    QImage drawn = montrelle::test::asQImage(exported);
    ASSERT_EQ(screen.size(), drawn.size());
    int most = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            QRgb a = screen.pixel(x, y), b = drawn.pixel(x, y);
            for (int shift : { 0, 8, 16, 24 })
                most = std::max(most, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
        }
    EXPECT_LE(most, 1);
    // display() paints through the widget at once.
    int before = f.drawCount;
    f.probe->display();
    EXPECT_EQ(f.drawCount, before + 1);

    // And the probe is at the bottom of the screen image, as y is flipped once.
    EXPECT_EQ(screen.pixelColor(50, 95).rgb(), QColor::fromRgbF(1, 0.5, 0).rgb());
}

// A grab of the window (a transition between views takes one) shows all of
// it, however long its paint takes: on the screen such a paint is cut in
// bands over the next frames, but a grab has no next frame.
TEST(HostWidget, AGrabOfACostlyPageShowsAllOfIt)
{
    double now = 100;
    Clock::setSource([&] { return now; });
    HostFixture f;
    // A page whose drawing takes a tenth of a second of the scripted clock
    // each time any of it is drawn.
    f.window.contentView()->addSubview(std::make_shared<ClockedPage>(Rect { 0, 0, 200, 100 }, now, 0.1, 0));
    f.window.contentView()->addSubview(f.probe);
    f.probe->layer()->setBackgroundColor(Color::rgb(1, 0.5, 0));
    // What a screen paint learnt: any paint of the window is cut.
    f.window.paintCosts().perPixel = 1e-3;
    QImage grabbed = f.widget->grab().toImage();
    Clock::setSource({});
    ASSERT_EQ(grabbed.size(), QSize(200, 100));
    EXPECT_EQ(grabbed.pixelColor(50, 95).rgb(), QColor::fromRgbF(1, 0.5, 0).rgb()) << "the probe, at the bottom";
    EXPECT_EQ(grabbed.pixelColor(150, 5).rgb(), QColor::fromRgbF(0.2, 0.4, 0.6).rgb()) << "the page, at the top";
}

// A frame drawn while items glide asks for the next one, even when drawing
// it took longer than the glide had left: otherwise a busy machine leaves
// the items where that frame showed them.
TEST(HostWidget, AFrameDrawnMidGlideIsFollowedByAnotherEvenWhenItEndsLate)
{
    double now = 1000;
    int reads = 0;
    // Each read of the clock is 0.2 s later: the frame starts inside the
    // 0.25 s glide and the drawing finishes after it.
    Clock::setSource([&] { return now + 0.2 * reads++; });
    {
        HostFixture f;
        QApplication::processEvents();
        Layer::Placement seen = f.probe->layer()->presentedPlacement(now);
        f.probe->setFrameOrigin({ 80, 40 });
        f.probe->layer()->glideFrom(seen, now);
        // The frame starts at 1000.2, inside the glide, and its drawing reads
        // 1000.4, past it.
        reads = 1;
        int before = f.drawCount;
        f.widget->repaint();
        ASSERT_EQ(f.drawCount, before + 1);
        QElapsedTimer waited;
        waited.start();
        while (f.drawCount == before + 1 && waited.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_GT(f.drawCount, before + 1) << "no frame after the one drawn mid-glide";
    }
    Clock::setSource({});
}

// A paint that shares its turn of the event loop with other work holds
// the loop with it: it has what that work left of the window's time. After
// a slice of long work (a page being built), a resize (a window maximised,
// whose surface Qt makes anew) or another paint (Qt sends an exposure and
// an update request in one turn), a page whose whole paint fits that time
// alone is cut in bands; after a turn of the loop's own it is painted in
// one go.
TEST(HostWidget, APaintSharingItsTurnOfTheLoopHasWhatTheWorkBeforeLeftOfItsTime)
{
    double now = 100;
    Clock::setSource([&] { return now; });
    runMainThreadTasksOnEventLoop(*QCoreApplication::instance());
    {
        HostFixture f;
        // 16 ms a whole paint: under half the window's time.
        f.window.contentView()->addSubview(std::make_shared<ClockedPage>(Rect { 0, 0, 200, 100 }, now, 0, 0.016));
        // Painted until what a paint costs is known, and nothing is left
        // for the loop to paint.
        auto settle = [&] {
            for (int i = 0; i < 100 && !f.window.pendingParts().empty(); ++i) {
                f.widget->repaint();
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            QElapsedTimer quiet;
            quiet.start();
            while (quiet.elapsed() < 50)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
        };
        settle();
        for (int i = 0; i < 4; ++i) {
            f.widget->repaint();
            settle();
        }
        enum class Before { LoopTurn, Slice, Resize, Paint };
        struct Case {
            const char* what;
            Before before;
            bool cut;
        };
        const Case cases[] = {
            { "after the loop had a turn of its own", Before::LoopTurn, false },
            { "straight after a slice of 25 ms", Before::Slice, true },
            { "once the loop had a turn after the slice", Before::LoopTurn, false },
            // Qt's own work of the turn is taken to use the window's time,
            // and what a pixel costs is not known: each layer's picture
            // made at the former size serves no more.
            { "in the turn that resized the window", Before::Resize, true },
            { "once the loop had a turn after the resize", Before::LoopTurn, false },
            // The paint before and the widgets after it took 26 ms: 9 are
            // left, less than the page's 16.
            { "straight after another paint", Before::Paint, true },
            { "once the loop had a turn after the paint", Before::LoopTurn, false },
        };
        int width = 200;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            switch (c.before) {
            case Before::Slice: {
                bool ran = false;
                MainThread::postSlice([&] {
                    now += 0.025;
                    ran = true;
                });
                QElapsedTimer waited;
                waited.start();
                while (!ran && waited.elapsed() < 5000)
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
                ASSERT_TRUE(ran);
                break;
            }
            case Before::Resize:
                now += 0.05;
                width = width == 200 ? 190 : 200;
                f.widget->resize(width, 100);
                // Qt's own work of the turn: a surface made anew, the
                // window's other widgets painted.
                now += 0.025;
                break;
            case Before::Paint:
                now += 0.05;
                f.widget->repaint();
                ASSERT_TRUE(f.window.pendingParts().empty()) << "the paint before was cut";
                // The window's other widgets painted after it.
                now += 0.01;
                break;
            case Before::LoopTurn:
                now += 0.05;
                break;
            }
            f.widget->repaint();
            EXPECT_EQ(!f.window.pendingParts().empty(), c.cut);
            settle();
        }
    }
    stopRunningMainThreadTasksOnEventLoop();
    Clock::setSource({});
}

// The window taking or losing the focus changes nothing the page shows:
// a large page painted again each time held the window for a whole paint.
TEST(HostWidget, TheFocusComingAndGoingPaintsNothing)
{
    HostFixture f;
    QApplication::processEvents();
    int before = f.drawCount;
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(f.widget.get(), &in);
    EXPECT_TRUE(f.window.isKeyWindow());
    QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(f.widget.get(), &out);
    EXPECT_TRUE(f.window.isKeyWindow()) << "a popup leaves the window key";
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 200)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(f.drawCount, before);
}

