#include "platform/gui/ViewRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Thread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/gui/Layer.h"
#include "platform/gui/ShadowPictures.h"
#include "platform/graphics/Path.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/View.h"
#include "platform/gui/Window.h"

namespace montrelle {

namespace {

// The most parts a repaint is made of; more are painted as the area around
// them.
constexpr size_t kMostParts = 16;

// The most bands a paint too costly for its time is cut into.
constexpr double kMostBands = 64;

// The pictures one paint may still make: at least one, so that every paint
// moves on, then as many as its time allows. The time grows with what the
// last paint spent on all else (pictureTime): on a page of thousands of
// items the walk over them alone outlasts a frame's time, and a paint that
// then made a single picture would walk them all again for each of the
// next ones. So the paints until the page is whole number about the
// pictures' time over a frame's, whatever the item count.
struct PictureBudget {
    double start = 0;
    double until = 0;
    bool madeOne = false;
    bool spent = false;
    // Spent making pictures so far.
    double making = 0;
    // The window's ceiling on the bytes of its layers' pictures, and those
    // the layers walked so far keep.
    double mostBytes = 0;
    double keptBytes = 0;
    // The layers whose pictures were left for a later frame, with where
    // they stand in device pixels.
    std::vector<std::pair<const Layer*, Rect>> deferred;

    // In a paint cut in bands: the most it may spend making pictures,
    // wherever in its walk they come.
    double mostMaking = std::numeric_limits<double>::infinity();

    bool allowsAnother()
    {
        if (!spent && madeOne && (Clock::now() >= until || making >= mostMaking))
            spent = true;
        return !spent;
    }
};

// How long a paint that walked for `walk` last time may run before it
// makes no more pictures: the frame's time for pictures, or twice the walk
// so that pictures have as long as it. A paint that still fits in about a
// frame of the event loop stays within one at that, the pictures having at
// least the frame's time; a walk that alone fills a frame gets its match.
// The turn of the event loop a paint runs in often also collects what
// changed, hands over arrived photos and builds a slice of a page being
// opened, ten to fifteen milliseconds in all: the paint leaves them room
// within the fifty a user does not notice.
double pictureTime(double frame, double walk)
{
    constexpr double kHeldAtMost = 0.030;
    if (walk >= kHeldAtMost)
        return std::max(frame, 2 * walk);
    return std::max(frame, std::min(2 * walk, std::max(kHeldAtMost, walk + frame)));
}

// A view clips its subviews to its bounds, as views always have, even where
// its layer lets the other layers it holds hang out (an item's overlays
// do; the photo inside it must not).
bool clipsSublayer(const Layer& layer, const Layer& sub)
{
    const View* host = layer.hostView();
    return host && sub.hostView() && sub.hostView()->superview() == host;
}

// What of a sublayer's own area shows in the layer's coordinates.
Rect shownOfSublayer(const Layer& layer, const Layer& sub, const Rect& area)
{
    return clipsSublayer(layer, sub) ? area.intersection(layer.bounds()) : area;
}

// Everything a layer and its sublayers may draw on, in its own coordinates:
// its bounds and, where nothing clips them, the sublayers hanging outside.
Rect paintedBounds(const Layer& layer)
{
    Rect area = layer.bounds();
    if (layer.masksToBounds())
        return area;
    for (const auto& sub : layer.sublayers()) {
        if (sub->isHidden() || (sub->hostView() && sub->hostView()->isHidden()))
            continue;
        area = area.united(shownOfSublayer(layer, *sub, sub->transformToSuperlayer().apply(paintedBounds(*sub))));
    }
    return area;
}

void drawBorder(const Layer& layer, GraphicsContext& context)
{
    double width = layer.borderWidth();
    if (width <= 0 || layer.borderColor().alpha() <= 0)
        return;
    const Rect& b = layer.bounds();
    // The border lies inside the bounds: its stroke runs half a width in.
    double half = std::min(width, std::min(b.width(), b.height())) / 2;
    Rect path = b.inset(half, half);
    context.saveGState();
    context.setStrokeColor(layer.borderColor());
    context.setLineWidth(width);
    context.clipToPath(Path::rect(b, layer.cornerRadius()));
    if (layer.cornerRadius() > 0) {
        double r = std::max(0.0, layer.cornerRadius() - half);
        context.strokeRoundedRect(path, r, r);
    } else {
        context.strokeRect(path);
    }
    context.restoreGState();
}

// NaN: every layer where its geometry puts it (export, print); else the
// time the screen shows, with gliding layers on their way.
struct Moment {
    double now = std::numeric_limits<double>::quiet_NaN();
    bool presented() const { return !std::isnan(now); }
    // The part of the surface being painted, in device pixels: layers
    // wholly outside it are skipped.
    Rect area = unbounded();
    // The rectangles that make up that part, when it is not all of it.
    const std::vector<Rect>* parts = nullptr;
    // Where the masks of the layers above let anything show, in device
    // pixels.
    Rect within = unbounded();
    // Straight on a window's surface: each layer notes where it landed.
    bool records = false;
    // On a screen's context: layers that ask for it are laid down from
    // pictures kept between paints.
    bool screen = false;
    // The layer being drawn into its own picture now.
    const Layer* apart = nullptr;
    // On a window's screen: what this paint may still spend on pictures.
    PictureBudget* budget = nullptr;
    // Device pixels that a layer drawn later in this paint covers with an
    // opaque picture: a picture laid here need not be laid there.
    Rect hiddenAbove {};
    // Drawn for output: the pictures of the plain shadowed layers, made
    // ahead on worker threads. Until they are under way the walk only
    // gathers their recipes and draws nothing.
    ShadowPictureBatch* ahead = nullptr;
    // Drawn for output in bands: the pictures kept from the bands before,
    // for the layers that reach the next ones.
    ShadowPictureStore* kept = nullptr;

    // The walk that only gathers the recipes, before the pictures are
    // under way.
    bool gathers = false;
    // On a window: nothing moves by itself on it now, so a layer that did
    // not change lands where it did.
    bool still = false;

    bool gathering() const { return ahead && gathers; }

    static Rect unbounded() { return { -1e15, -1e15, 2e15, 2e15 }; }
    // The same moment for drawing into a surface of a layer's own, whose
    // pixels are not the window's.
    Moment setApart() const
    {
        Moment inner = *this;
        inner.area = inner.within = unbounded();
        inner.records = false;
        inner.parts = nullptr;
        // A picture begun is finished: the layers inside it are its own.
        inner.budget = nullptr;
        inner.ahead = nullptr;
        inner.kept = nullptr;
        inner.hiddenAbove = {};
        return inner;
    }
};

void drawLayerTree(const Layer& layer, GraphicsContext& context, bool ownGeometry, Moment moment);

// On screen: what changed since the last paint, what lies outside the part
// being painted, and which layers are laid down from pictures.

bool showsShadow(const Layer& layer)
{
    return layer.shadowOpacity() > 0 && layer.shadowColor().alpha() > 0;
}

// A layer that draws only itself (a fill and a border) with its shadow, as
// an item's border band: its picture can be made apart, anywhere.
bool isPlainShadowed(const Layer& layer)
{
    return showsShadow(layer) && !layer.hostView() && layer.sublayers().empty() && layer.contents().isNull()
        && !dynamic_cast<const TextLayer*>(&layer);
}

// A text layer with its shadow, drawing nothing but its fill, string and
// border: on a screen its picture is made apart as a plain layer's is,
// since blurring a page-sized string on the main thread held the window
// for tens of milliseconds an item.
bool isShadowedText(const Layer& layer)
{
    return showsShadow(layer) && !layer.hostView() && layer.sublayers().empty() && layer.contents().isNull()
        && !layer.masksToBounds() && dynamic_cast<const TextLayer*>(&layer);
}

// A rectangle as it lands in a superlayer, turned and scaled: its four
// corners in order around it.
struct Quad {
    std::array<Point, 4> corners;

    Quad(const Rect& r, const AffineTransform& place)
        : corners { place.apply(Point { r.minX(), r.minY() }), place.apply(Point { r.maxX(), r.minY() }),
            place.apply(Point { r.maxX(), r.maxY() }), place.apply(Point { r.minX(), r.maxY() }) }
    {
    }

    // Whether every corner of `other` lies inside or on the edge: copies of
    // one layer at one place hold one another, whichever way they are turned
    // or flipped.
    bool holds(const Quad& other) const
    {
        double sign = (corners[1].x - corners[0].x) * (corners[3].y - corners[0].y)
            - (corners[1].y - corners[0].y) * (corners[3].x - corners[0].x);
        if (sign == 0)
            return false;
        for (size_t i = 0; i < 4; ++i) {
            Point a = corners[i], b = corners[(i + 1) % 4];
            double length = std::hypot(b.x - a.x, b.y - a.y);
            // Corners computed alike land alike; this allows for corners
            // of other layers worked out by other steps of arithmetic.
            double slack = 1e-9 * length * std::max({ 1.0, std::fabs(a.x), std::fabs(a.y) });
            for (Point p : other.corners) {
                double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
                if (cross * (sign > 0 ? 1 : -1) < -slack)
                    return false;
            }
        }
        return true;
    }
};

// Whole pixels of the surface that a layer's opaque fill covers for
// certain: an upright rectangle within its bounds less the corners' reach,
// turned and placed by `toBase`. Empty when the fill lets anything through
// or no such rectangle is found.
Rect surelyCovered(const Layer& layer, const AffineTransform& toBase)
{
    const std::optional<Color>& fill = layer.backgroundColor();
    if (!fill || fill->alpha() < 1)
        return {};
    // A pixel's width more, for the fill's smoothed edge.
    double within = std::max(0.0, layer.cornerRadius()) + 1;
    Rect inner = layer.bounds().inset(within, within);
    if (inner.isEmpty())
        return {};
    Quad turned(inner, toBase);
    std::array<double, 4> xs, ys;
    for (size_t i = 0; i < 4; ++i) {
        xs[i] = turned.corners[i].x;
        ys[i] = turned.corners[i].y;
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    // Between the two middle corners each way: inside the turned
    // rectangle unless it is turned far, which the test below finds.
    double left = std::ceil(xs[1]), right = std::floor(xs[2]), bottom = std::ceil(ys[1]), top = std::floor(ys[2]);
    if (!(right > left) || !(top > bottom))
        return {};
    Rect upright { left, bottom, right - left, top - bottom };
    return turned.holds(Quad(upright, {})) ? upright : Rect {};
}

// The four bands of box around hidden, a rectangle inside it: below and
// above it across the whole width, then left and right of it; a band of no
// area is empty.
std::array<Rect, 4> partsAround(const Rect& box, const Rect& hidden)
{
    return { {
        { box.minX(), box.minY(), box.width(), hidden.minY() - box.minY() },
        { box.minX(), hidden.maxY(), box.width(), box.maxY() - hidden.maxY() },
        { box.minX(), hidden.minY(), hidden.minX() - box.minX(), hidden.height() },
        { hidden.maxX(), hidden.minY(), box.maxX() - hidden.maxX(), hidden.height() },
    } };
}

// A shadow laid down at `landing` (base space) around what `covered`
// hides: only the parts that show, each a scaled drawing of the whole
// picture clipped to it. A page's items hide most of their shadows: drawn
// whole, each would scale up as many pixels as its item's box holds.
void drawShadowAround(GraphicsContext& context, const Bitmap& shadow, const Rect& landing, const Rect& covered)
{
    Rect hidden = covered.intersection(landing);
    if (hidden.isEmpty()) {
        context.drawBitmap(shadow, landing);
        return;
    }
    for (const Rect& part : partsAround(landing, hidden)) {
        if (part.isEmpty())
            continue;
        context.saveGState();
        context.clipToRect(part);
        context.drawBitmap(shadow, landing);
        context.restoreGState();
    }
}

// How far a layer's shadow may reach past what it draws, in its own units.
double shadowReach(const Layer& layer)
{
    return 3 * layer.shadowRadius() + std::hypot(layer.shadowOffset().width, layer.shadowOffset().height) + 2;
}

double effectiveOpacity(const Layer& layer)
{
    View* view = layer.hostView();
    return std::clamp(layer.opacity() * (view ? view->alphaValue() : 1.0), 0.0, 1.0);
}

bool isShown(const Layer& layer)
{
    View* view = layer.hostView();
    return !layer.isHidden() && !(view && view->isHidden()) && effectiveOpacity(layer) > 0;
}

AffineTransform placedToSuperlayer(const Layer& layer, const Moment& moment)
{
    return moment.presented() ? layer.presentedTransformToSuperlayer(moment.now) : layer.transformToSuperlayer();
}

// A view's layer that draws nothing outside its bounds: only its view's
// drawing, which stays inside, with no sublayer, picture, shadow or rounded
// corner (which the clip rounds). A clip keeps whole pixels: on the very
// edge of such a drawing (a photo filling its view) it would take away half
// of the smoothed edge, and a photo a few pixels wide lost a quarter of its
// area. So such a layer is not clipped.
bool drawsOnlyInside(const Layer& layer)
{
    const View* view = layer.hostView();
    return view && layer.sublayers().empty() && layer.contents().isNull() && !showsShadow(layer) && !(layer.cornerRadius() > 0)
        && view->drawsInsideBounds();
}

// A subview that draws only inside its bounds, which lie inside the
// layer's where it stands now: clipping it to the layer's bounds would
// change nothing but its edge pixels (a photo filling its item).
bool liesInside(const Layer& layer, const Layer& sub, const Moment& moment)
{
    return drawsOnlyInside(sub) && layer.bounds().inset(-1e-9, -1e-9).contains(placedToSuperlayer(sub, moment).apply(sub.bounds()));
}

// Whether a sublayer is drawn clipped to the layer's bounds, the layer
// letting the others it holds hang out.
bool clippedToBounds(const Layer& layer, const Layer& sub, const Moment& moment)
{
    return !layer.masksToBounds() && clipsSublayer(layer, sub) && !liesInside(layer, sub, moment);
}

// Everything a layer and its sublayers may touch, shadows included, in its
// own coordinates; `gliding` is set when a layer inside is on its way, so
// that the figure holds for this moment only.
Rect reach(const Layer& layer, const Moment& moment, bool& gliding)
{
    // Kept on screen, where the same tree is asked for it paint after
    // paint; an export asks once.
    Layer::ReachRecord& kept = layer.reachRecord();
    if (moment.presented() && kept.treeRevision == layer.treeRevision())
        return kept.area;
    Rect area = layer.bounds();
    bool moving = false;
    if (!layer.masksToBounds()) {
        for (const auto& sub : layer.sublayers()) {
            if (!isShown(*sub))
                continue;
            moving = moving || (moment.presented() && sub->isGliding(moment.now));
            area = area.united(shownOfSublayer(layer, *sub, placedToSuperlayer(*sub, moment).apply(reach(*sub, moment, moving))));
        }
    }
    if (showsShadow(layer))
        area = area.inset(-shadowReach(layer), -shadowReach(layer));
    // A glide begun counts as a change of the tree; one under way moves
    // without any.
    if (moment.presented() && !moving)
        kept = { layer.treeRevision(), area };
    gliding = gliding || moving;
    return area;
}

Rect reach(const Layer& layer, const Moment& moment)
{
    bool gliding = false;
    return reach(layer, moment, gliding);
}

// The device pixels the layer may touch (a pixel more for the edges'
// smoothing), inside what the layers above let show.
Rect deviceBox(const Layer& layer, const AffineTransform& toBase, const Moment& moment)
{
    return toBase.apply(reach(layer, moment)).integral().inset(-1, -1).intersection(moment.within);
}

// Layers drawn as one composite: a change inside them repaints all of them.
bool drawnAsOne(const Layer& layer, const Moment& moment)
{
    return (moment.screen && layer.shouldRasterize()) || showsShadow(layer) || effectiveOpacity(layer) < 1;
}

// Whether the rectangles cover all of `box`.
bool covers(const std::vector<Rect>& parts, const Rect& box)
{
    // Mostly one part holds it all, or the paint is of one part.
    for (const Rect& p : parts)
        if (p.contains(box))
            return true;
    if (parts.size() < 2)
        return false;
    // Cut the box along every edge of the parts: each piece must lie in one.
    std::vector<double> xs { box.minX(), box.maxX() }, ys { box.minY(), box.maxY() };
    for (const Rect& p : parts) {
        for (double x : { p.minX(), p.maxX() })
            if (x > box.minX() && x < box.maxX())
                xs.push_back(x);
        for (double y : { p.minY(), p.maxY() })
            if (y > box.minY() && y < box.maxY())
                ys.push_back(y);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        for (size_t j = 0; j + 1 < ys.size(); ++j) {
            if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1])
                continue;
            Point middle { (xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2 };
            if (std::none_of(parts.begin(), parts.end(), [&](const Rect& p) { return p.contains(middle); }))
                return false;
        }
    }
    return true;
}

// What of the rectangles lies outside `taken`, as rectangles.
std::vector<Rect> cutAway(const std::vector<Rect>& rects, const Rect& taken)
{
    std::vector<Rect> left;
    for (const Rect& p : rects) {
        Rect common = p.intersection(taken);
        if (common.isEmpty()) {
            left.push_back(p);
            continue;
        }
        // Below, above, then left and right of the common part.
        for (Rect r : { Rect { p.minX(), p.minY(), p.width(), common.minY() - p.minY() },
                 Rect { p.minX(), common.maxY(), p.width(), p.maxY() - common.maxY() },
                 Rect { p.minX(), common.minY(), common.minX() - p.minX(), common.height() },
                 Rect { common.maxX(), common.minY(), p.maxX() - common.maxX(), common.height() } })
            if (!r.isEmpty())
                left.push_back(r);
    }
    return left;
}

// The same area as rectangles that do not overlap, so that no pixel is
// painted twice.
std::vector<Rect> disjoint(const std::vector<Rect>& rects)
{
    std::vector<Rect> result;
    for (const Rect& rect : rects) {
        std::vector<Rect> pieces { rect };
        for (const Rect& taken : result)
            pieces = cutAway(pieces, taken);
        result.insert(result.end(), pieces.begin(), pieces.end());
    }
    return result;
}

bool nearlyEqual(const AffineTransform& a, const AffineTransform& b)
{
    auto near = [](double x, double y) { return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(x)); };
    return near(a.a, b.a) && near(a.b, b.b) && near(a.c, b.c) && near(a.d, b.d) && near(a.tx, b.tx) && near(a.ty, b.ty);
}

// Whether the layer, with all it holds, lands as the screen last showed
// it: nothing in it changed, it stands where it stood under the same
// superlayers, and nothing was on its way then or is now.
bool showsAsRecorded(const Layer& layer, const AffineTransform& parentToBase, const Moment& moment)
{
    const Layer::ScreenRecord& r = layer.screenRecord();
    return moment.still && r.still && r.shown && r.revision == layer.revision() && r.treeRevision == layer.treeRevision()
        && r.within == moment.within && layer.vacatedOnScreen().empty() && nearlyEqual(r.parentToBase, parentToBase);
}

// A layer that may show other than as recorded: the layers holding it can
// no longer say that all they hold shows as recorded.
void forgetWholeTrees(const Layer& layer)
{
    for (const Layer* l = &layer; l; l = l->superlayer())
        l->screenRecord().wholeTree = ~uint64_t(0);
    layer.noteToLook();
}

// A record that no revision matches, so that the next look reports the
// layer over all of `box`.
Layer::ScreenRecord staleRecord(const Rect& box)
{
    Layer::ScreenRecord record;
    record.shown = true;
    record.revision = record.treeRevision = ~uint64_t(0);
    record.box = box;
    return record;
}

// What the window now shows of the layer. Where the paint covered both
// where the layer was and where it is, just that; else the screen may show
// it anywhere in either, and the next look repaints both.
void noteOnScreen(const Layer& layer, bool shown, const Rect& box, const Moment& moment,
    const AffineTransform& parentToBase = {}, double pictureBytes = 0)
{
    if (!moment.records)
        return;
    auto painted = [&](const Rect& r) { return r.isEmpty() || (moment.parts ? covers(*moment.parts, r) : moment.area.contains(r)); };
    std::erase_if(layer.vacatedOnScreen(), [&](const Rect& r) { return !shown || painted(r); });
    Layer::ScreenRecord& was = layer.screenRecord();
    Layer::ScreenRecord now;
    now.shown = shown;
    now.revision = layer.revision();
    now.treeRevision = layer.treeRevision();
    now.box = shown ? box : Rect {};
    now.parentToBase = parentToBase;
    now.within = moment.within;
    now.still = moment.still;
    now.pictureBytes = pictureBytes;
    // Set here for the paint that covers all of it; a layer inside that is
    // not shown as recorded after all takes it back.
    now.wholeTree = painted(now.box) ? now.treeRevision : ~uint64_t(0);
    // A layer drawn as one shows what it holds as of its tree's count; any
    // other only itself, its sublayers keeping their own records.
    bool same = was.shown == now.shown
        && (!shown || (was.revision == now.revision && was.box == now.box && (!drawnAsOne(layer, moment) || was.treeRevision == now.treeRevision)));
    if (same || (painted(was.shown ? was.box : Rect {}) && painted(now.box))) {
        was = now;
        // All of it is painted now: each layer it holds is noted in turn, and
        // lists itself again if it is still to be looked at.
        if (painted(now.box))
            layer.takeSublayersToLook();
    } else if (was.shown || shown) {
        was = staleRecord((was.shown ? was.box : Rect {}).united(now.box));
        forgetWholeTrees(layer);
    }
    if (!layer.vacatedOnScreen().empty())
        forgetWholeTrees(layer);
    // Drawn on its way: where it lands is for the next look to find.
    if (!moment.still)
        layer.noteToLook();
}

// The parts of a window to paint again, as they are found: past
// kMostParts only the area around them all is kept, as it is all that is
// painted then, rather than one rectangle of each of the thousands of
// items a photo's arrival changes.
struct Dirt {
    std::vector<Rect> parts;
    std::optional<Rect> around;
    // How many rectangles were added.
    size_t added = 0;
    // Parts a paint left, painted anyway, with the area around them: what
    // lies inside them adds nothing.
    std::vector<Rect> waiting;
    Rect waitingAround;

    void add(const Rect& r)
    {
        if (r.isEmpty())
            return;
        ++added;
        if (waitingAround.contains(r) && covers(waiting, r))
            return;
        if (around) {
            around = around->united(r);
            return;
        }
        parts.push_back(r);
        if (parts.size() > kMostParts) {
            around = parts.front();
            for (const Rect& part : parts)
                around = around->united(part);
            parts.clear();
        }
    }
};

// The layers the last look for changes visited.
size_t lookedAt = 0;

void collectDirt(const Layer& layer, const AffineTransform& parentToBase, bool ownGeometry, Moment moment, Dirt& dirt)
{
    ++lookedAt;
    const Layer::ScreenRecord& was = layer.screenRecord();
    // Nothing in it changed since a paint covered all of it.
    if (ownGeometry && was.wholeTree == layer.treeRevision() && showsAsRecorded(layer, parentToBase, moment))
        return;
    if (ownGeometry && !isShown(layer)) {
        if (was.shown)
            dirt.add(was.box);
        return;
    }
    for (const Rect& r : layer.vacatedOnScreen())
        dirt.add(r.intersection(moment.within));
    AffineTransform toBase = ownGeometry ? placedToSuperlayer(layer, moment).concatenated(parentToBase) : parentToBase;
    Rect box = deviceBox(layer, toBase, moment);
    bool asOne = drawnAsOne(layer, moment);
    bool itselfAsItWas = was.shown && was.revision == layer.revision() && was.box == box;
    if (!itselfAsItWas || (asOne && was.treeRevision != layer.treeRevision())) {
        if (was.shown)
            dirt.add(was.box);
        dirt.add(box);
        return;
    }
    if (asOne)
        return;
    // The layer itself shows as it did: what it holds may not.
    if (layer.masksToBounds())
        moment.within = moment.within.intersection(toBase.apply(layer.bounds()).integral().inset(-1, -1));
    // Only the sublayers listed since the last look: each of the others
    // shows as the screen last showed it, which the look would find in
    // each of them in turn. One found to show otherwise stays listed until
    // a paint shows it, so that every look finds it as the first did.
    for (const Layer* sub : layer.takeSublayersToLook()) {
        Moment inside = moment;
        if (clipsSublayer(layer, *sub))
            inside.within = moment.within.intersection(toBase.apply(layer.bounds()).integral().inset(-1, -1));
        size_t before = dirt.added;
        collectDirt(*sub, toBase, true, inside, dirt);
        if (dirt.added != before)
            sub->noteToLook();
    }
}

// How far a picture made at `made` lies on the surface from where it was,
// placed by `now`: whole pixels only, or none.
std::optional<Size> wholePixelShift(const AffineTransform& made, const AffineTransform& now)
{
    if (made.a != now.a || made.b != now.b || made.c != now.c || made.d != now.d)
        return std::nullopt;
    double dx = now.tx - made.tx, dy = now.ty - made.ty;
    if (std::fabs(dx - std::round(dx)) > 1e-9 || std::fabs(dy - std::round(dy)) > 1e-9)
        return std::nullopt;
    return Size { std::round(dx), std::round(dy) };
}

// Whether a picture kept of the layer shows it now over `box`, moved by
// whole device pixels (the shift in `shift`): drawing is the same when all
// that changed is a move by whole pixels, as in most steps of a drag.
bool keptPictureServes(const Layer::ShadowPicture& kept, uint64_t revision, const AffineTransform& toBase, const Rect& box,
    Size& shift)
{
    if (kept.pixels.isNull() || kept.revision != revision)
        return false;
    std::optional<Size> moved = wholePixelShift(kept.toBase, toBase);
    if (!moved)
        return false;
    shift = *moved;
    Rect landing = kept.box.translated(shift.width, shift.height);
    // A picture cut by the surface's edge lacks what a blur near that edge
    // would have gathered: it serves only where it was.
    return landing == box || (kept.whole && (box.isEmpty() || landing.contains(box)));
}

// A layer whose picture this paint has no time left to make: the picture
// it had stands in, moved to where the layer is now and, when the layer
// was turned or scaled since (the window resized, the page zoomed), turned
// and scaled with it; nothing stands in for a layer never shown. Either way
// the window shows the layer wrongly until a later frame makes its
// picture, so it is noted as not yet shown.
void deferPicture(const Layer& layer, GraphicsContext& context, const AffineTransform& toBase, const Rect& box,
    const Moment& moment)
{
    const Layer::ShadowPicture& kept = layer.screenPicture();
    const AffineTransform& t = kept.toBase;
    bool sameScale = t.a == toBase.a && t.b == toBase.b && t.c == toBase.c && t.d == toBase.d;
    // The former picture shows the layer as it was, as large as it was: a
    // layer made smaller at once (a page put back by Undo) has it reach past
    // where the layer is now, and the next frame must paint there too.
    Rect covered;
    if (!kept.pixels.isNull() && sameScale)
        covered = kept.box.translated(std::round(toBase.tx - t.tx), std::round(toBase.ty - t.ty));
    else if (!kept.pixels.isNull() && t.isInvertible())
        covered = t.inverted().concatenated(toBase).apply(kept.box).integral().inset(-1, -1);
    if (moment.records)
        moment.budget->deferred.emplace_back(&layer, covered.isEmpty() ? box : box.united(covered));
    if (covered.isEmpty())
        return;
    if (sameScale) {
        // Laid pixel for pixel, as a picture that serves is.
        context.drawBitmapInBase(kept.pixels, covered);
        return;
    }
    context.saveGState();
    context.concatCTM(context.ctm().inverted());
    context.concatCTM(t.inverted().concatenated(toBase));
    context.drawBitmap(kept.pixels, kept.box);
    context.restoreGState();
}

// A rectangle of the picture's pixels that are all opaque, in the space of
// `box` where the picture is laid: grown from the middle row and column
// and narrowed until every pixel in it is opaque, so that it is found in a
// few passes over the picture; empty when the middle is not opaque.
Rect opaqueInterior(const Bitmap& pixels, const Rect& box)
{
    int w = pixels.width(), h = pixels.height();
    if (w < 3 || h < 3)
        return {};
    auto opaque = [&](int x, int y) { return (pixels.row(y)[x] >> 24) == 0xff; };
    int cx = w / 2, cy = h / 2;
    if (!opaque(cx, cy))
        return {};
    int left = cx, right = cx, top = cy, bottom = cy;
    while (left > 0 && opaque(left - 1, cy))
        --left;
    while (right + 1 < w && opaque(right + 1, cy))
        ++right;
    while (top > 0 && opaque(cx, top - 1))
        --top;
    while (bottom + 1 < h && opaque(cx, bottom + 1))
        ++bottom;
    // A turned picture's corners are clear: the cross is narrowed toward
    // its middle until its rectangle holds opaque pixels only.
    for (int round = 0; round < 12 && right > left && bottom > top; ++round) {
        bool all = true;
        for (int y = top; y <= bottom && all; ++y) {
            const uint32_t* row = pixels.row(y);
            for (int x = left; x <= right; ++x)
                if ((row[x] >> 24) != 0xff) {
                    all = false;
                    break;
                }
        }
        if (all)
            return { box.minX() + left, box.maxY() - (bottom + 1), double(right - left + 1), double(bottom - top + 1) };
        int dx = std::max(1, (right - left) / 10), dy = std::max(1, (bottom - top) / 10);
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
    }
    return {};
}

// A picture laid pixel for pixel, but where a layer drawn later in the
// paint covers it with opaque pixels: there its pixels would all be
// painted over. A heap of copies of one item lays the edges of the lower
// ones only.
void layPicture(GraphicsContext& context, const Bitmap& pixels, const Rect& box, const Moment& moment)
{
    Rect hidden = moment.hiddenAbove.intersection(box);
    if (hidden.isEmpty()) {
        context.drawBitmapInBase(pixels, box);
        return;
    }
    if (hidden == box)
        return;
    for (const Rect& part : partsAround(box, hidden)) {
        if (part.isEmpty())
            continue;
        context.saveGState();
        context.concatCTM(context.ctm().inverted());
        context.clipToRect(part);
        context.drawBitmapInBase(pixels, box);
        context.restoreGState();
    }
}

// A layer that should rasterize, on screen: its picture, taken with its
// sublayers, shadow and opacity, laid down at its place. False when the
// picture cannot be made.
bool drawRasterized(const Layer& layer, GraphicsContext& context, bool ownGeometry, const AffineTransform& toBase,
    const Moment& moment)
{
    Rect whole = toBase.apply(reach(layer, moment)).integral().inset(-1, -1);
    Rect box = whole.intersection({ { 0, 0 }, context.size() });
    if (box.isEmpty())
        return true;
    Layer::ShadowPicture& kept = layer.screenPicture();
    Size shift;
    if (!keptPictureServes(kept, layer.treeRevision(), toBase, box, shift)) {
        if (moment.budget && !moment.budget->allowsAnother()) {
            deferPicture(layer, context, toBase, box, moment);
            return true;
        }
        double begun = moment.budget ? Clock::now() : 0;
        BitmapContext picture(int(box.width()), int(box.height()));
        if (!picture.isValid())
            return false;
        // A photo shown short of its size until it arrives: then the
        // picture is taken again, and only where the layer stands is
        // painted again, as its change tells the window. Repainting the
        // whole window for it drew every item of a page of thousands again
        // at each arrival, most of the event loop's time while they came.
        std::weak_ptr<const Layer> weak = layer.weak_from_this();
        picture.setImageArrival([weak] {
            if (auto shown = weak.lock())
                shown->setNeedsDisplay();
        });
        picture.concatCTM(context.ctm().concatenated(AffineTransform::translation(-box.x(), -box.y())));
        Moment inner = moment.setApart();
        inner.apart = &layer;
        drawLayerTree(layer, picture, ownGeometry, inner);
        kept = { layer.treeRevision(), toBase, box, picture.takeBitmap(), box == whole };
        kept.opaque = opaqueInterior(kept.pixels, box);
        shift = {};
        if (moment.budget) {
            moment.budget->madeOne = true;
            moment.budget->making += Clock::now() - begun;
        }
    }
    layPicture(context, kept.pixels, kept.box.translated(shift.width, shift.height), moment);
    return true;
}

// Where a sublayer that shows on screen as it did last paint, with its
// picture, covers the surface with opaque pixels: what a paint laying it
// again at the same place paints over. Empty for any other layer.
Rect opaqueOnScreen(const Layer& layer, const AffineTransform& parentToBase, const Moment& moment)
{
    if (!moment.screen || !moment.records || !layer.shouldRasterize() || !isShown(layer) || effectiveOpacity(layer) < 1)
        return {};
    const Layer::ShadowPicture& kept = layer.screenPicture();
    if (kept.opaque.isEmpty() || kept.pixels.isNull() || kept.revision != layer.treeRevision()
        || !showsAsRecorded(layer, parentToBase, moment))
        return {};
    // Where the picture is laid now: moved by whole pixels since it was
    // made, it is laid as it is, shifted. Its opaque part where it was made
    // left a hole there in the layers below (a copy dragged off a heap
    // left a white block on the copies beneath).
    std::optional<Size> shift = wholePixelShift(kept.toBase, placedToSuperlayer(layer, moment).concatenated(parentToBase));
    return shift ? kept.opaque.translated(shift->width, shift->height) : Rect {};
}

// A layer outside the part painted that shows as the screen last showed
// it: nothing of it is to be drawn or noted, and only its picture's bytes
// are counted, as the walk over it would. On a page of thousands of items
// a paint of a few of them is thus not a walk over all of them.
bool passedBy(const Layer& layer, const AffineTransform& parentToBase, bool ownGeometry, const Moment& moment)
{
    if (!moment.records || !ownGeometry)
        return false;
    const Layer::ScreenRecord& r = layer.screenRecord();
    if (r.box.intersects(moment.area) || !showsAsRecorded(layer, parentToBase, moment))
        return false;
    if (moment.budget)
        moment.budget->keptBytes += r.pictureBytes;
    return true;
}

// Notes where the layer lands and lays it down when it is outside the part
// painted or kept as a picture: true when nothing more is to be drawn.
bool drawnOnScreen(const Layer& layer, GraphicsContext& context, bool ownGeometry, const Moment& moment)
{
    bool rasterized = moment.screen && layer.shouldRasterize() && moment.apart != &layer;
    if (!rasterized && !moment.records && moment.area == Moment::unbounded())
        return false;
    AffineTransform parentToBase = context.ctm();
    AffineTransform toBase = ownGeometry ? placedToSuperlayer(layer, moment).concatenated(parentToBase) : parentToBase;
    Rect box = deviceBox(layer, toBase, moment);
    double pictureBytes = 0;
    if (rasterized && moment.budget) {
        // Counted for every layer walked, painted or not, so that the same
        // layers keep their pictures at every paint.
        Rect picture = toBase.apply(reach(layer, moment)).integral().inset(-1, -1).intersection({ { 0, 0 }, context.size() });
        pictureBytes = 4 * picture.width() * picture.height();
        moment.budget->keptBytes += pictureBytes;
        if (moment.budget->keptBytes > moment.budget->mostBytes) {
            layer.screenPicture() = {};
            rasterized = false;
        }
    }
    noteOnScreen(layer, true, box, moment, parentToBase, pictureBytes);
    if (!box.intersects(moment.area))
        return true;
    return rasterized && drawRasterized(layer, context, ownGeometry, toBase, moment);
}

// Where a sublayer's fill is opaque for certain, in its own space: its
// bounds less the corners' rounding. Empty for a sublayer that lets
// anything through or that the superlayer clips, as a cover must cover
// whatever the sublayers below it may draw, clipped or not.
Rect opaqueFill(const Layer& layer, const Layer& sub, const Moment& moment)
{
    const std::optional<Color>& fill = sub.backgroundColor();
    if (!fill || fill->alpha() < 1 || effectiveOpacity(sub) < 1)
        return {};
    if (clippedToBounds(layer, sub, moment))
        return {};
    double corner = std::max(0.0, sub.cornerRadius());
    return sub.bounds().inset(corner, corner);
}

// What a look at the sublayers from the top down finds, in one pass over
// them (on a page of thousands of items a pass is mostly the time its
// memory takes to come in):
//   - the sublayers that nothing of shows: all they and their sublayers may
//     touch, shadows included, lies inside the opaque fill of a sublayer
//     drawn after them. A heap of copies of one item at one place (a page
//     pasted into itself) draws only the top one: at its edge, the smoothed
//     pixels of the copies beneath no longer add up. Found against the
//     largest such fills so far; on a screen only among those in the part
//     painted, since a cover holds what it covers. Known by the layer, not
//     by its place: drawing a layer may put another in below it;
//   - on a window, for each sublayer, the largest opaque picture above it:
//     items heaped on one another lay only what shows of theirs.
//   - on a window, the sublayers outside the part painted that show as the
//     screen last showed them, with their pictures' bytes: the walk passes
//     them by without coming back to their memory.
struct FromTheTop {
    std::vector<const Layer*> covered;
    // Of two sublayers or more, those the walk is to visit, by index from
    // the bottom up, each with the bytes of the pictures of those passed by
    // below it and, on a window, the largest opaque picture above it.
    struct Visit {
        size_t index = 0;
        double passedBelow = 0;
        Rect hiddenAbove {};
    };
    std::vector<Visit> visits;
    double passedBytes = 0;

    bool isCovered(const Layer& sub) const { return std::binary_search(covered.begin(), covered.end(), &sub); }
};

FromTheTop lookFromTheTop(const Layer& layer, const AffineTransform& here, const Moment& moment, const Moment& inside, bool pictures)
{
    const auto& sublayers = layer.sublayers();
    FromTheTop found;
    if (sublayers.size() < 2)
        return found;
    struct Cover {
        Quad fill;
        // Around the fill, in the superlayer's space and on the surface.
        Rect around;
        Rect onSurface;
        double area;
    };
    // The largest few fills so far: one layer turned over a heap leaves
    // the heap's next one to cover the rest.
    constexpr size_t kMostCovers = 4;
    std::vector<Cover> covers;
    Rect largest;
    // The bytes of the pictures of the layers passed by above the one
    // looked at.
    double passedAbove = 0;
    for (size_t i = sublayers.size(); i-- > 0;) {
        const Layer& sub = *sublayers[i];
        // Where a layer the screen shows as it did lands is known: most of
        // a page's thousands of items are found outside the part painted,
        // or uncovered, by that alone, without a look at their views. One
        // outside hides nothing inside.
        bool recorded = moment.records && showsAsRecorded(sub, here, moment);
        if (recorded && !sub.screenRecord().box.intersects(moment.area)) {
            passedAbove += sub.screenRecord().pictureBytes;
            continue;
        }
        found.visits.push_back({ i, passedAbove, pictures ? largest : Rect {} });
        // Only a layer with an opaque picture kept has its clip worked out.
        if (pictures && sub.shouldRasterize() && !sub.screenPicture().opaque.isEmpty()) {
            bool clips = clippedToBounds(layer, sub, moment);
            Rect opaque = opaqueOnScreen(sub, here, clips ? inside : moment);
            if (opaque.width() * opaque.height() > largest.width() * largest.height())
                largest = opaque;
        }
        if (!isShown(sub))
            continue;
        std::optional<AffineTransform> place;
        auto placed = [&]() -> const AffineTransform& {
            if (!place)
                place = placedToSuperlayer(sub, moment);
            return *place;
        };
        bool near = false;
        if (recorded) {
            const Rect& box = sub.screenRecord().box;
            near = std::any_of(covers.begin(), covers.end(), [&](const Cover& cover) { return cover.onSurface.contains(box); });
        } else if (!covers.empty()) {
            Point corner = placed().apply(sub.bounds().origin);
            near = std::any_of(covers.begin(), covers.end(), [&](const Cover& cover) { return cover.around.contains(corner); });
        }
        if (near) {
            Quad landing(reach(sub, moment), placed());
            if (std::any_of(covers.begin(), covers.end(), [&](const Cover& cover) { return cover.fill.holds(landing); })) {
                found.covered.push_back(&sub);
                continue;
            }
        }
        Rect fill = opaqueFill(layer, sub, moment);
        if (fill.isEmpty())
            continue;
        // A plain layer's size on its superlayer comes without its place.
        const AffineTransform& turn = sub.hostView() || (moment.presented() && sub.isGliding(moment.now)) ? placed() : sub.affineTransform();
        double area = std::fabs(turn.a * turn.d - turn.b * turn.c) * fill.width() * fill.height();
        auto smallest = std::min_element(covers.begin(), covers.end(), [](const Cover& a, const Cover& b) { return a.area < b.area; });
        if (covers.size() == kMostCovers && !(area > smallest->area))
            continue;
        // Slack for the corners' arithmetic, and for the whole pixels and
        // smoothed edge a box on the surface is grown by.
        Rect around = placed().apply(fill).inset(-1e-6, -1e-6);
        Cover cover { Quad(fill, placed()), around, here.apply(around).inset(-2, -2), area };
        if (covers.size() < kMostCovers)
            covers.push_back(cover);
        else
            *smallest = cover;
    }
    std::sort(found.covered.begin(), found.covered.end());
    found.passedBytes = passedAbove;
    for (FromTheTop::Visit& visit : found.visits)
        visit.passedBelow = passedAbove - visit.passedBelow;
    std::reverse(found.visits.begin(), found.visits.end());
    return found;
}

// A sublayer covered by another: drawn nowhere, it is noted as shown where
// it stands, with all it holds, so that the next look finds it as this
// paint left it. Its picture, if it had one, is let go.
void noteCovered(const Layer& layer, const AffineTransform& parentToBase, const Moment& moment)
{
    if (!moment.records)
        return;
    if (!isShown(layer)) {
        noteOnScreen(layer, false, {}, moment);
        return;
    }
    AffineTransform toBase = placedToSuperlayer(layer, moment).concatenated(parentToBase);
    if (moment.screen && layer.shouldRasterize())
        layer.screenPicture() = {};
    noteOnScreen(layer, true, deviceBox(layer, toBase, moment), moment, parentToBase);
    if (drawnAsOne(layer, moment))
        return;
    for (const auto& sub : layer.sublayers())
        noteCovered(*sub, toBase, moment);
}

void drawContent(const Layer& layer, GraphicsContext& context, Moment moment)
{
    if (moment.gathering()) {
        FromTheTop found = lookFromTheTop(layer, {}, moment, moment, false);
        for (const auto& sub : layer.sublayers())
            if (!found.isCovered(*sub))
                drawLayerTree(*sub, context, true, moment);
        return;
    }
    const Rect& b = layer.bounds();
    double radius = layer.cornerRadius();

    if (layer.backgroundColor() && layer.backgroundColor()->alpha() > 0) {
        context.setFillColor(*layer.backgroundColor());
        if (radius > 0)
            context.fillPath(Path::rect(b, radius));
        else
            context.fillRect(b);
    }

    context.saveGState();
    if (layer.masksToBounds() && !drawsOnlyInside(layer)) {
        context.clipToPath(Path::rect(b, radius));
        if (moment.records || moment.area != Moment::unbounded())
            moment.within = moment.within.intersection(context.ctm().apply(b).integral().inset(-1, -1));
    }

    if (View* view = layer.hostView()) {
        context.saveGState();
        if (!view->drawsInsideBounds())
            context.clipToRect(view->bounds());
        view->drawRect(context, view->bounds());
        context.restoreGState();
        view->clearNeedsDisplay();
    }

    if (const Image& image = layer.contents(); !image.isNull())
        context.drawImage(image, layer.contentsRect(image.size()));

    if (const auto* text = dynamic_cast<const TextLayer*>(&layer))
        text->drawText(context);

    // The sublayers' place on the surface, worked out once for all of
    // them: most of a page's thousands of items are passed by here.
    bool bounded = moment.records || moment.area != Moment::unbounded();
    AffineTransform here = bounded ? context.ctm() : AffineTransform {};
    // What the subviews see: this view's bounds clip them.
    Moment inside = moment;
    if (bounded)
        inside.within = moment.within.intersection(here.apply(b).integral().inset(-1, -1));
    const auto& sublayers = layer.sublayers();
    const FromTheTop found = lookFromTheTop(layer, here, moment, inside, bounded && moment.screen && moment.records && moment.still);
    // One clip for a run of subviews (each leaves the state as it found
    // it), not a clip set and taken back for each of a page's items.
    bool clipped = false;
    auto visit = [&](const Layer& sub, const Rect& hiddenAbove) {
        // Passed by before its clip is worked out (a turn of its view's
        // frame): a layer outside the part painted is drawn nowhere, and
        // one recorded clipped shows as recorded only as such.
        if (passedBy(sub, here, true, moment))
            return;
        bool clips = clippedToBounds(layer, sub, moment);
        Moment& at = clips ? inside : moment;
        at.hiddenAbove = hiddenAbove;
        if (clips && passedBy(sub, here, true, at))
            return;
        if (found.isCovered(sub)) {
            noteCovered(sub, here, at);
            return;
        }
        if (clips != clipped) {
            if (clipped) {
                context.restoreGState();
            } else {
                context.saveGState();
                context.clipToRect(b);
            }
            clipped = clips;
        }
        drawLayerTree(sub, context, true, at);
    };
    // A single sublayer is looked at where it is visited.
    if (sublayers.size() == 1)
        visit(*sublayers[0], {});
    const size_t count = sublayers.size();
    double passedSoFar = 0;
    const Layer* last = nullptr;
    size_t lastIndex = 0;
    for (const FromTheTop::Visit& v : found.visits) {
        // Drawing a layer may put another in below it (a page's background
        // picture): the rest are then walked as they now stand, each looked
        // at.
        if (sublayers.size() != count)
            break;
        if (moment.budget)
            moment.budget->keptBytes += v.passedBelow - passedSoFar;
        passedSoFar = v.passedBelow;
        last = sublayers[v.index].get();
        lastIndex = v.index;
        visit(*last, v.hiddenAbove);
    }
    if (sublayers.size() == count) {
        if (moment.budget)
            moment.budget->keptBytes += found.passedBytes - passedSoFar;
    } else {
        // By index: a visit may change the list again.
        auto at = std::find_if(sublayers.begin(), sublayers.end(), [&](const auto& sub) { return sub.get() == last; });
        size_t from = at != sublayers.end() ? size_t(at - sublayers.begin()) + 1 : lastIndex;
        for (size_t i = from; i < sublayers.size(); ++i)
            visit(*sublayers[i], {});
    }
    if (clipped)
        context.restoreGState();
    context.restoreGState();

    drawBorder(layer, context);
}

// The picture a plain layer had, carried to where the layer is now and cut
// to the box its own picture will fill.
bool drawStandIn(const Layer::ShadowPicture& kept, GraphicsContext& context, const AffineTransform& toBase, const Rect& box,
    double opacity)
{
    if (kept.pixels.isNull() || !kept.toBase.isInvertible() || box.isEmpty())
        return false;
    context.saveGState();
    context.setAlpha(opacity);
    context.concatCTM(toBase.inverted());
    context.clipToRect(box);
    context.concatCTM(kept.toBase.inverted().concatenated(toBase));
    context.drawBitmap(kept.pixels, kept.box);
    context.restoreGState();
    return true;
}

// A plain layer with its shadow, on a screen: its picture is shared with
// every layer that looks the same and is made in the background. False
// when the layer is too large for a picture apart.
bool drawSharedPicture(const Layer& layer, GraphicsContext& context, const AffineTransform& outer, double opacity,
    const Moment& moment)
{
    AffineTransform toBase = context.ctm();
    Layer::ShadowPicture& kept = layer.shadowPicture();
    Size shift;
    // A picture shared is whole: any move by whole pixels finds it so.
    if (keptPictureServes(kept, layer.treeRevision(), toBase, {}, shift)) {
        context.setAlpha(opacity);
        context.drawBitmapInBase(kept.pixels, kept.box.translated(shift.width, shift.height));
        return true;
    }
    ShadowPictures::Recipe recipe = ShadowPictures::recipeFor(layer, toBase, outer, shift);
    bool waiting = false;
    Bitmap picture = ShadowPictures::shared().pictureFor(recipe, layer, context.imageArrival(), waiting);
    Rect box = recipe.box().translated(shift.width, shift.height);
    // Until its picture is here the picture it had stands in, carried to
    // where the layer is now and scaled with it: items gliding, or a window
    // enlarged, never show an item without its border. A layer never shown
    // yet shows nothing (an item's border band and shadow, under its photo,
    // come a moment later, and the paint that asks for them draws no more
    // than that costs), or without its shadow while items glide; a string
    // shows at once without its shadow, and as it now reads once changed.
    if (waiting) {
        bool text = dynamic_cast<const TextLayer*>(&layer);
        if ((!text || kept.revision == layer.treeRevision()) && drawStandIn(kept, context, toBase, box, opacity))
            return true;
        kept = {};
        if ((moment.records && !moment.still) || text) {
            context.setAlpha(opacity);
            drawContent(layer, context, moment);
        }
        return true;
    }
    if (picture.isNull()) {
        kept = {};
        return false;
    }
    kept = { layer.treeRevision(), toBase, box, picture, true };
    context.setAlpha(opacity);
    context.drawBitmapInBase(picture, box);
    return true;
}

void drawLayerTree(const Layer& layer, GraphicsContext& context, bool ownGeometry, Moment moment)
{
    View* view = layer.hostView();
    if (ownGeometry && (layer.isHidden() || (view && view->isHidden()))) {
        noteOnScreen(layer, false, {}, moment);
        return;
    }
    double opacity = std::clamp(layer.opacity() * (view ? view->alphaValue() : 1.0), 0.0, 1.0);
    if (opacity <= 0) {
        noteOnScreen(layer, false, {}, moment);
        return;
    }
    if ((moment.records && passedBy(layer, context.ctm(), ownGeometry, moment)) || drawnOnScreen(layer, context, ownGeometry, moment))
        return;

    context.saveGState();
    AffineTransform toSuperlayer;
    if (ownGeometry) {
        toSuperlayer = moment.presented() ? layer.presentedTransformToSuperlayer(moment.now) : layer.transformToSuperlayer();
        context.concatCTM(toSuperlayer);
    }

    bool shadow = layer.shadowOpacity() > 0 && layer.shadowColor().alpha() > 0;
    if (!shadow && opacity >= 1) {
        drawContent(layer, context, moment);
        context.restoreGState();
        return;
    }

    // A shadow or an opacity acts on the layer's composite, so the layer is
    // drawn apart into a bitmap of the device pixels it covers (with the
    // reach of its shadow), then laid down once with both.
    AffineTransform toBase = context.ctm();
    double pad = shadow ? 3 * layer.shadowRadius() + std::hypot(layer.shadowOffset().width, layer.shadowOffset().height) + 2 : 1;
    Size surface = context.size();
    Rect unclipped = toBase.apply(paintedBounds(layer).inset(-pad, -pad)).integral();
    Rect box = unclipped.intersection({ { 0, 0 }, surface });
    if (box.isEmpty()) {
        context.restoreGState();
        return;
    }
    bool plain = isPlainShadowed(layer);
    AffineTransform outer = ownGeometry ? toSuperlayer.inverted().concatenated(toBase) : toBase;
    if (moment.ahead && plain) {
        Size shift;
        ShadowPictures::Recipe recipe = ShadowPictures::recipeFor(layer, toBase, outer, shift);
        // Laid down whole, the layer draws itself straight over its shadow,
        // which alone is made ahead; one seen through is laid down as a
        // picture of both.
        recipe.shadowAlone = opacity >= 1;
        Rect placed = recipe.box().translated(shift.width, shift.height);
        if (recipe.shadowAlone)
            placed = ShadowPictures::shadowLanding(recipe).translated(shift.width, shift.height);
        std::string key = moment.kept ? recipe.key() : std::string();
        Bitmap picture = moment.kept ? moment.kept->find(key) : Bitmap();
        if (moment.gathering()) {
            if (picture.isNull())
                moment.ahead->add(recipe);
            context.restoreGState();
            return;
        }
        if (picture.isNull()) {
            picture = moment.ahead->take(recipe);
            if (moment.kept && placed.minY() < moment.area.minY())
                moment.kept->keep(key, picture, placed.minY());
        }
        if (!picture.isNull()) {
            context.setAlpha(opacity);
            context.saveGState();
            context.concatCTM(toBase.inverted());
            if (recipe.shadowAlone)
                drawShadowAround(context, picture, placed, surelyCovered(layer, toBase));
            else
                context.drawBitmap(picture, placed);
            context.restoreGState();
            if (recipe.shadowAlone)
                drawContent(layer, context, moment);
            context.restoreGState();
            return;
        }
    }
    // Drawn apart with all it holds: nothing inside has a picture made
    // ahead.
    if (moment.gathering()) {
        context.restoreGState();
        return;
    }
    // A layer that draws only itself keeps its picture with the shadow
    // until it changes or lands elsewhere on the surface, on a screen only:
    // a page drawn for output is drawn once, at a size that would keep
    // megabytes for nothing.
    bool keepsPicture = plain && moment.screen;
    if ((keepsPicture || (moment.screen && isShadowedText(layer))) && drawSharedPicture(layer, context, outer, opacity, moment)) {
        context.restoreGState();
        return;
    }
    Layer::ShadowPicture& kept = layer.shadowPicture();
    Size shift;
    if (keepsPicture && keptPictureServes(kept, layer.treeRevision(), toBase, box, shift)) {
        context.setAlpha(opacity);
        context.drawBitmapInBase(kept.pixels, kept.box.translated(shift.width, shift.height));
        context.restoreGState();
        return;
    }

    BitmapContext group(int(box.width()), int(box.height()));
    if (!group.isValid()) {
        // Too large to set apart: drawn straight, without the group's effects.
        drawContent(layer, context, moment);
        context.restoreGState();
        return;
    }
    group.setImageArrival(context.imageArrival());
    group.concatCTM(toBase.concatenated(AffineTransform::translation(-box.x(), -box.y())));
    drawContent(layer, group, moment.setApart());

    if (shadow) {
        // The offset and blur are in the superlayer's space, which the
        // layer's own turn does not affect, while a scaled page scales them.
        Size offset = outer.apply(layer.shadowOffset());
        double scale = std::sqrt(std::fabs(outer.a * outer.d - outer.b * outer.c));
        Color color = layer.shadowColor().withAlpha(layer.shadowColor().alpha() * std::clamp(layer.shadowOpacity(), 0.0, 1.0));
        // A shadow radius r blurs like a Gaussian of deviation r.
        if (keepsPicture) {
            BitmapContext picture(int(box.width()), int(box.height()));
            if (picture.isValid()) {
                picture.setShadow(offset, 2 * layer.shadowRadius() * scale, color);
                picture.drawBitmap(group.takeBitmap(), { 0, 0, box.width(), box.height() });
                kept = { layer.treeRevision(), toBase, box, picture.takeBitmap(), box == unclipped };
                context.setAlpha(opacity);
                context.concatCTM(toBase.inverted());
                context.drawBitmap(kept.pixels, box);
                context.restoreGState();
                return;
            }
        }
        context.setShadow(offset, 2 * layer.shadowRadius() * scale, color);
    }
    context.setAlpha(opacity);
    context.concatCTM(toBase.inverted());
    context.drawBitmap(group.takeBitmap(), box);
    context.restoreGState();
}

// What a paint on a screen is thought to cost, making pictures aside: a
// walk over the page's layers for each part it paints, whatever its size,
// and each of its pixels.
struct PaintCost {
    double perPart = 0;
    double perPixel = 0;

    double of(double parts, double pixels) const { return perPart * parts + perPixel * pixels; }
};

// The parts of a paint taken a band at a time: all of them at once unless
// the paint is cut, else whole parts while they fit in the time left, then
// the top rows of the next.
struct Bands {
    std::vector<Rect> asked;
    std::vector<Rect> left;
    // The bands taken so far, the last one's pixels and those of all.
    size_t taken = 0;
    double lastPixels = 0;
    double takenPixels = 0;
    bool cut = false;
    // The fewest pixels the first band of a cut paint takes: the frames a
    // paint is spread over stay a few, whatever a walk of the page costs.
    double least = 0;

    static double pixelsOf(const Rect& r) { return r.width() * r.height(); }

    static Bands of(const std::vector<Rect>& parts, const std::vector<Rect>& waited)
    {
        Bands bands;
        bands.asked = parts;
        std::vector<Rect> fresh = parts;
        for (const Rect& w : waited) {
            fresh = cutAway(fresh, w);
            for (const Rect& p : parts)
                if (Rect common = p.intersection(w); !common.isEmpty())
                    bands.left.push_back(common);
        }
        auto topDown = [](const Rect& a, const Rect& b) { return a.maxY() != b.maxY() ? a.maxY() > b.maxY() : a.minX() < b.minX(); };
        std::sort(bands.left.begin(), bands.left.end(), topDown);
        std::sort(fresh.begin(), fresh.end(), topDown);
        bands.left.insert(bands.left.end(), fresh.begin(), fresh.end());
        return bands;
    }

    double pixels() const
    {
        double total = 0;
        for (const Rect& r : left)
            total += pixelsOf(r);
        return total;
    }

    // What fits in `time` as `cost` has it, no more than `atMost` pixels
    // and at least `atLeast` (a row at least, if any are asked). A band of
    // a paint cut takes one part or the top rows of one: each part walks
    // the page again.
    std::vector<Rect> take(double time, const PaintCost& cost, double atLeast,
        double atMost = std::numeric_limits<double>::infinity())
    {
        std::vector<Rect> band;
        double pixels = 0;
        while (!left.empty() && !(cut && !band.empty())) {
            Rect& part = left.front();
            double forPixels = time - cost.perPart;
            double room = cost.perPixel > 0 ? forPixels / cost.perPixel : forPixels > 0 ? std::numeric_limits<double>::infinity() : 0;
            room = std::min(room, atMost - pixels);
            room = std::max(room, atLeast - pixels);
            if (pixelsOf(part) <= room) {
                band.push_back(part);
                time -= cost.of(1, pixelsOf(part));
                pixels += pixelsOf(part);
                left.erase(left.begin());
                continue;
            }
            double rows = std::floor(room / part.width());
            if (rows >= 1 || (band.empty() && atLeast > 0)) {
                rows = std::clamp(rows, 1.0, part.height());
                band.push_back({ part.minX(), part.maxY() - rows, part.width(), rows });
                pixels += part.width() * rows;
                part = { part.minX(), part.minY(), part.width(), part.height() - rows };
                if (part.isEmpty())
                    left.erase(left.begin());
            }
            break;
        }
        lastPixels = pixels;
        takenPixels += pixels;
        ++taken;
        return band;
    }
};

// What a paint finds its parts cost, from what the window learnt before:
// a walk over the page for each part, whatever its size, and each pixel.
// What a part costs differs from one to the next (one in a margin misses
// the page), so what is learnt falls at most by half a paint; a paint cut
// in bands sizes each by the most a pixel cost in the bands before it, the
// walk included, which bounds what a band like them costs.
struct CostFound {
    PaintCost cost;
    bool pixelsKnown = false;
    // What this paint found.
    bool partFound = false;
    bool pixelsFound = false;
    // The pixels a band must have for its cost to tell what they cost
    // beyond the walk.
    double telling = 0;
    double mostPerPixel = 0;
    // What the last large band cost a pixel, its walk included, this
    // paint's or, until it has one, the window's. A paint's pixels are
    // thought to cost at least half of it: bands crossing more or fewer
    // lines of text can put nearly all of a page's cost in the walk, and
    // pixels then found to cost next to nothing sent a paint's whole rest
    // at once, at five times the time it had left.
    double perPixelWithWalk = 0;

    double thought(double parts, double pixels) const { return std::max(cost.of(parts, pixels), perPixelWithWalk / 2 * pixels); }

    static double lowered(double was, double found) { return std::max(found, was / 2); }

    // The next band of a paint cut: all that is left at once where the
    // walk and the pixels' known cost fit it twice in the time left and it
    // is no more than the bands so far, whose cost tells what it may cost
    // (the margin above a page costs next to nothing: learnt from its first
    // bands, the page below a window just maximised was taken at once and
    // held the window three times the paint's time); else
    // what fits at the most a pixel cost in the bands so far, the walk
    // included, and at most twice the last band (the next part may
    // cost more a pixel than the one before it), yet a row of it after a
    // band too small to tell what a pixel costs where the time left holds
    // one; none where the time left would not hold a walk.
    std::vector<Rect> nextBand(Bands& bands, double time) const
    {
        if (time < cost.perPart)
            return {};
        double rest = bands.pixels();
        if (pixelsKnown && bands.left.size() == 1 && rest <= bands.takenPixels && 2 * thought(1, rest) <= time)
            return bands.take(std::numeric_limits<double>::infinity(), {}, 0);
        // After a sliver (the end of a part cut before), twice it is less
        // than a row of the next part, and its walk taken for the cost of
        // its few pixels leaves less than a row to the time: the paint
        // ended there with its time unspent, and a page's paints laid a
        // few slivers each.
        double row = bands.left.front().width();
        bool afterSliver = bands.lastPixels < telling && thought(1, row) <= time;
        return bands.take(time, { 0, mostPerPixel }, afterSliver ? row : 0, 2 * bands.lastPixels);
    }

    // A paint not cut, of all its parts in one go.
    void noteWhole(double parts, double pixels, double time, bool large)
    {
        // A paint of a large part of the window tells what its pixels cost;
        // one of a few pixels, what a walk costs (a page of 20,000 items
        // whose small paints taught a cost per pixel was painted in bands
        // finer and finer).
        if (large) {
            foundPixels(std::max(0.0, time - cost.perPart * parts) / pixels);
            perPixelWithWalk = time / pixels;
        } else {
            foundPart(std::max(0.0, time - cost.perPixel * pixels) / parts);
        }
    }

    // A band of a paint cut in bands, one part.
    void noteBand(double pixels, double time)
    {
        mostPerPixel = std::max(mostPerPixel, time / pixels);
        if (pixels < telling) {
            foundPart(std::max(0.0, time - cost.perPixel * pixels));
        } else {
            foundPixels(std::max(0.0, time - cost.perPart) / pixels);
            perPixelWithWalk = time / pixels;
        }
    }

    void foundPart(double time)
    {
        cost.perPart = lowered(cost.perPart, time);
        partFound = true;
    }

    void foundPixels(double time)
    {
        cost.perPixel = pixelsKnown ? lowered(cost.perPixel, time) : time;
        pixelsKnown = pixelsFound = true;
    }
};

// The window's ground under a part about to be painted, where the host
// leaves it to the paint.
void layGround(const Window& window, GraphicsContext& context, const Rect& part)
{
    if (!window.ground())
        return;
    context.saveGState();
    context.setFillColor(*window.ground());
    context.fillRect(part);
    context.restoreGState();
}

void prepareForDrawing(View& view)
{
    if (view.isHidden() || !view.hasViewWillDrawBelow())
        return;
    if (view.wantsViewWillDraw())
        view.viewWillDraw();
    // By index and without a copy, since viewWillDraw may rearrange
    // subviews: a page of thousands of items is walked so before every
    // paint, and copying each view's list took longer than the walk.
    const auto& subviews = view.subviews();
    for (size_t i = 0; i < subviews.size(); ++i) {
        std::shared_ptr<View> sub = subviews[i];
        prepareForDrawing(*sub);
    }
}

}

void ViewRenderer::drawWindow(Window& window, GraphicsContext& context)
{
    drawWindow(window, context, { { 0, 0 }, context.size() });
}

void ViewRenderer::drawWindow(Window& window, GraphicsContext& context, const Rect& area)
{
    drawWindow(window, context, std::vector<Rect> { area });
}

void ViewRenderer::drawWindow(Window& window, GraphicsContext& context, const std::vector<Rect>& parts)
{
    View* content = window.contentView();
    if (!content || content->isHidden())
        return;
    prepareForDrawing(*content);
    Rect surface { { 0, 0 }, context.size() };
    Moment moment { Clock::now() };
    std::vector<Rect> inside;
    for (const Rect& part : parts) {
        Rect r = part.integral().intersection(surface);
        if (!r.isEmpty())
            inside.push_back(r);
    }
    inside = disjoint(inside);
    if (inside.empty())
        return;
    moment.parts = &inside;
    moment.within = surface;
    moment.records = true;
    moment.still = window.displayUntil() <= moment.now;
    moment.screen = bool(context.imageArrival());
    double timePerPaint = window.timePerPaint();
    bool timed = moment.screen && std::isfinite(timePerPaint);
    PictureBudget budget;
    budget.start = moment.now;
    budget.mostBytes = window.mostPictureBytes();
    // Within the paint's own time, so that making pictures does not hold
    // the event loop longer than the paint is let to.
    budget.until = moment.now + std::min(pictureTime(window.pictureTimePerPaint(), window.paintWalkTime()), timePerPaint);
    if (moment.screen)
        moment.budget = &budget;
    bool whole = covers(inside, surface);
    if (whole)
        window.clearNeedsFullDisplay();
    // Bands of what was asked for, those that waited since an earlier
    // paint first, each from the top down.
    Bands bands = Bands::of(inside, window.pendingParts());
    CostFound found;
    // A walk found on a page holding other layers than now is taken to
    // grow or shrink with them; what a pixel costs is not known once the
    // page has grown to twice the layers it was found on (a page being
    // built grows between paints, and its pixels cost more as its items
    // heap up).
    Window::PaintCosts& learnt = window.paintCosts();
    size_t layers = content->layer()->treeSize();
    found.cost = { learnt.perPart, learnt.perPixel };
    if (learnt.layersAtPart > 0)
        found.cost.perPart *= double(layers) / double(learnt.layersAtPart);
    found.pixelsKnown = learnt.perPixel > 0 && learnt.layersAtPixel > 0 && layers <= 2 * learnt.layersAtPixel;
    double pixels = bands.pixels();
    // Parts that each walk the page for a few pixels: the area around them
    // all costs less.
    if (found.pixelsKnown && bands.left.size() > 1) {
        Rect around = bands.left.front();
        for (const Rect& r : bands.left)
            around = around.united(r);
        if (found.cost.perPart * double(bands.left.size() - 1) > found.cost.perPixel * (Bands::pixelsOf(around) - pixels)) {
            bands.left = { around };
            pixels = Bands::pixelsOf(around);
        }
    }
    Size size = window.contentSize();
    bool large = pixels >= size.width * size.height / 4;
    // A paint is thought to cost at least half what the last large band
    // cost a pixel, its walk included. Cut a paint thought to take longer
    // than its time, a large one thought to take more than half of it (a
    // large paint thought within its time held the window four times as
    // long), and one whose cost is not known yet: what it costs is then
    // found band by band, a page growing between paints and differing from
    // one part of it to the next (the strip of a page being built where its
    // newest items lie cost ten times what the page had cost a pixel). A
    // paint well within its time is one walk: each band walks the page
    // again.
    found.perPixelWithWalk = learnt.perPixelWithWalk;
    double thought = found.thought(double(bands.left.size()), pixels);
    if (timed && (!found.pixelsKnown || thought > (large ? timePerPaint / 2 : timePerPaint))) {
        bands.cut = true;
        bands.least = std::max(1.0, size.width * size.height / kMostBands);
        found.telling = 1.5 * bands.least;
        // The band is drawn too: the pictures get a quarter of the time.
        budget.mostMaking = timePerPaint / 4;
    }
    // The layers whose pictures wait are painted again on the next frame,
    // and the parts not painted after them. They are noted once the paint
    // is over, as the parts painted after one was left would note it shown.
    struct AskForTheRest {
        Window& window;
        const PictureBudget& budget;
        const Bands& bands;
        const CostFound& found;
        size_t layers;
        bool timed;
        ~AskForTheRest()
        {
            if (timed) {
                window.setPaintWalkTime(std::max(0.0, Clock::now() - budget.start - budget.making));
                Window::PaintCosts& learnt = window.paintCosts();
                if (found.partFound) {
                    learnt.perPart = found.cost.perPart;
                    learnt.layersAtPart = layers;
                }
                if (found.pixelsFound) {
                    learnt.perPixel = found.cost.perPixel;
                    learnt.perPixelWithWalk = found.perPixelWithWalk;
                    learnt.layersAtPixel = layers;
                }
            }
            for (auto [layer, box] : budget.deferred) {
                Layer::ScreenRecord& record = layer->screenRecord();
                record = staleRecord(record.shown ? record.box.united(box) : box);
                forgetWholeTrees(*layer);
            }
            // What waited and was not asked for this time waits on, with
            // what was asked and not painted.
            std::vector<Rect> pending = window.pendingParts();
            for (const Rect& asked : bands.asked)
                pending = cutAway(pending, asked);
            pending.insert(pending.end(), bands.left.begin(), bands.left.end());
            // Bands cut from parts that waited leave them in pieces: past a
            // few, the area around them all is painted.
            Dirt kept;
            for (const Rect& r : pending)
                kept.add(r);
            window.setPendingParts(kept.around ? std::vector<Rect> { *kept.around } : std::move(kept.parts));
            if (!budget.deferred.empty() || !window.pendingParts().empty())
                window.layersChanged();
        }
    } askForTheRest { window, budget, bands, found, layers, moment.budget != nullptr };
    AffineTransform toUser = context.ctm().inverted();
    for (;;) {
        double spent = Clock::now() - budget.start;
        std::vector<Rect> band = !bands.cut ? bands.take(std::numeric_limits<double>::infinity(), {}, 0)
            : bands.taken == 0             ? bands.take(0, found.cost, bands.least)
                                           : found.nextBand(bands, timePerPaint - spent);
        if (band.empty())
            break;
        double began = Clock::now();
        double makingBefore = budget.making;
        double bandPixels = 0;
        if (whole && bands.left.empty() && bands.taken == 1) {
            // All of the window at once: nothing to clip.
            layGround(window, context, toUser.apply(surface));
            drawLayerTree(*content->layer(), context, true, moment);
            bandPixels = Bands::pixelsOf(surface);
        } else {
            // A part at a time, each a plain rectangle to clip to: a clip
            // of many rectangles meets the edges that layers smooth a
            // little differently from a whole paint. Layers note what the
            // window shows as if all the parts asked for were painted: the
            // ones left are painted on the next frames, and a layer
            // reaching into them must not be found changed again before
            // then.
            for (const Rect& part : band) {
                moment.area = part;
                budget.keptBytes = 0;
                context.saveGState();
                context.clipToRect(toUser.apply(part));
                layGround(window, context, toUser.apply(part));
                drawLayerTree(*content->layer(), context, true, moment);
                context.restoreGState();
                bandPixels += Bands::pixelsOf(part);
            }
        }
        if (timed) {
            double took = std::max(0.0, Clock::now() - began - (budget.making - makingBefore));
            if (bands.cut)
                found.noteBand(bandPixels, took);
            else
                found.noteWhole(double(band.size()), bandPixels, took, large);
        }
        if (bands.left.empty())
            break;
    }
}

std::vector<Rect> ViewRenderer::dirtyRects(Window& window)
{
    Rect surface { { 0, 0 }, window.contentSize() };
    View* content = window.contentView();
    if (!content)
        return {};
    prepareForDrawing(*content);
    Moment moment { Clock::now() };
    // Items on their way move every frame: all of it, until they land.
    if (window.needsFullDisplay() || window.displayUntil() > moment.now) {
        window.clearNeedsFullDisplay();
        return { surface };
    }
    moment.within = surface;
    moment.still = true;
    // Pictures are kept only on screens; taking every layer that may keep
    // one as a whole repaints a little more elsewhere, never less.
    moment.screen = true;
    // What a paint that ran out of time left, with what changed since. A
    // change inside what waits (a layer its bands did not reach) is painted
    // with it: counted apart, it had the area around all of them asked for,
    // which holds what the paints since laid, and what was asked and not
    // laid waits; each paint then laid again what the one before had laid,
    // and the window never settled.
    Dirt dirt;
    for (const Rect& r : window.pendingParts()) {
        if (Rect part = r.intersection(surface); !part.isEmpty()) {
            dirt.waitingAround = dirt.waiting.empty() ? part : dirt.waitingAround.united(part);
            dirt.waiting.push_back(part);
        }
    }
    lookedAt = 0;
    collectDirt(*content->layer(), {}, true, moment, dirt);
    std::vector<Rect> waiting = std::exchange(dirt.waiting, {});
    dirt.waitingAround = {};
    for (const Rect& r : waiting)
        dirt.add(r);
    // Many parts (a page's shadows arriving together) cost more to paint
    // apart, each clipped and each checked against all the others, than
    // the area around them all painted at once.
    if (dirt.around)
        return { dirt.around->intersection(surface) };
    return dirt.parts;
}

size_t ViewRenderer::layersLookedAtLast()
{
    return lookedAt;
}

void ViewRenderer::drawView(View& view, GraphicsContext& context)
{
    drawView(view, context, Moment::unbounded());
}

void ViewRenderer::drawView(View& view, GraphicsContext& context, const Rect& area)
{
    drawView(view, context, area, nullptr);
}

void ViewRenderer::drawView(View& view, GraphicsContext& context, const Rect& area, ShadowPictureStore* kept)
{
    std::shared_ptr<View> keep = view.weak_from_this().lock();
    if (view.wantsViewWillDraw())
        view.viewWillDraw();
    for (const auto& sub : std::vector(view.subviews()))
        prepareForDrawing(*sub);
    Moment moment;
    moment.screen = bool(context.imageArrival());
    moment.area = area;
    if (moment.screen) {
        drawLayerTree(*view.layer(), context, false, moment);
        return;
    }
    // Drawn for output: the items' border bands and shadows, the costly
    // part of a page of photos, are made on every core while the page is
    // laid down in order.
    ShadowPictureBatch ahead;
    moment.ahead = &ahead;
    moment.kept = kept;
    moment.gathers = true;
    drawLayerTree(*view.layer(), context, false, moment);
    moment.gathers = false;
    // A single picture is made as quickly on the spot, unless it is to be
    // kept.
    if (ahead.size() < 2 && !kept)
        moment.ahead = nullptr;
    else
        ahead.start(Thread::usableCores());
    drawLayerTree(*view.layer(), context, false, moment);
    if (kept)
        kept->dropAbove(area.minY());
}

void ViewRenderer::drawLayer(const Layer& layer, GraphicsContext& context)
{
    drawLayerTree(layer, context, false, {});
}

}
