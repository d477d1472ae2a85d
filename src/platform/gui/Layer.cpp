/*
 * Implements the layer tree: geometry, sublayer ownership, change counting and glides. Every
 * change goes through noteChange, which bumps the revision counts of the layer and its
 * superlayers, lists the layer in the to-look lists up the tree for the renderer, and tells the
 * window of the nearest host view. Sublayers are owned through shared pointers, while the
 * superlayer link is a raw pointer, and m_treeSize is adjusted along the whole ancestor chain on
 * every insert and removal. A glide changes only how the layer is presented; its geometry already
 * stands at the glide's end.
 */
#include "platform/gui/Layer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/core/Assert.h"
#include "platform/gui/View.h"
#include "platform/gui/Window.h"

namespace montrelle {

Layer::Layer() = default;

// Sublayers may outlive this layer through other shared owners, so their back pointer and listed
// flag are cleared rather than left pointing here.
Layer::~Layer()
{
    for (const auto& sub : m_sublayers) {
        sub->m_superlayer = nullptr;
        sub->m_listedToLook = false;
    }
}

std::vector<const Layer*> Layer::takeSublayersToLook() const
{
    std::vector<const Layer*> taken;
    // Swapping empties the list in one step, and clearing each taken layer's flag lets the next
    // noteToLook list it again.
    taken.swap(m_toLook);
    for (const Layer* sub : taken)
        sub->m_listedToLook = false;
    return taken;
}

void Layer::noteToLook() const
{
    // Up to the top every time: a superlayer may have been looked at (its
    // list taken) while this one still held a list of its own.
    for (const Layer* l = this; l->m_superlayer; l = l->m_superlayer) {
        if (!l->m_listedToLook) {
            l->m_listedToLook = true;
            l->m_superlayer->m_toLook.push_back(l);
        }
    }
}

void Layer::changed() const
{
    noteChange(Change::Own);
}

void Layer::placed() const
{
    noteChange(Change::Placement);
}

// Own bumps both counts, Placement bumps only m_revision, and Sublayers bumps only m_treeRevision;
// every superlayer's tree count is bumped in all three cases.
void Layer::noteChange(Change change) const
{
    if (change != Change::Sublayers)
        ++m_revision;
    if (change != Change::Placement)
        ++m_treeRevision;
    // What the superlayers hold changed, wherever the change was.
    for (const Layer* l = m_superlayer; l; l = l->m_superlayer)
        ++l->m_treeRevision;
    noteToLook();
    // Only a view's layer reaches a window, through its view's ancestors.
    for (const Layer* l = this; l; l = l->m_superlayer) {
        if (l->m_hostView) {
            if (Window* w = l->m_hostView->window())
                w->layersChanged();
            // The walk stops at the first host view, even when that view has no window.
            return;
        }
    }
}

void Layer::setBounds(const Rect& bounds)
{
    if (bounds == m_bounds)
        return;
    Size old = m_bounds.size;
    m_bounds = bounds;
    changed();
    // Sublayers autoresize only when the size changes; a change of origin alone repaints but moves
    // none of them.
    if (old != bounds.size)
        for (const auto& sub : m_sublayers)
            sub->autoresize(old, bounds.size);
}

void Layer::autoresize(Size oldSuperSize, Size newSuperSize)
{
    // A view's layer follows the view, not its superlayer.
    if (m_hostView || m_autoresizingMask == 0)
        return;
    Rect f = frame();
    // The superlayer's change in size is split evenly among the flexible parts of an axis. With
    // MinXMargin and WidthSizable set and the superlayer 40 wider, x and width each grow by 20; a
    // flexible high margin takes its share by leaving x and width unmoved.
    auto share = [](double delta, double& low, double& size, bool lowFlexible, bool sizeFlexible, bool highFlexible) {
        int parts = int(lowFlexible) + int(sizeFlexible) + int(highFlexible);
        if (parts == 0)
            return;
        double each = delta / parts;
        if (lowFlexible)
            low += each;
        if (sizeFlexible)
            size += each;
    };
    double x = f.x(), w = f.width(), y = f.y(), h = f.height();
    share(newSuperSize.width - oldSuperSize.width, x, w, m_autoresizingMask & MinXMargin, m_autoresizingMask & WidthSizable,
        m_autoresizingMask & MaxXMargin);
    share(newSuperSize.height - oldSuperSize.height, y, h, m_autoresizingMask & MinYMargin, m_autoresizingMask & HeightSizable,
        m_autoresizingMask & MaxYMargin);
    setFrame({ x, y, w, h });
}

AffineTransform Layer::transformToSuperlayer() const
{
    if (m_hostView)
        return m_hostView->transformToSuperview();
    // The anchor is a fraction of the bounds size. With anchor (0.5, 0.5) and bounds 0,0,100,50,
    // the point (50, 25) is moved to the origin, transformed, then moved to the position.
    Point anchor { m_anchorPoint.x * m_bounds.width(), m_anchorPoint.y * m_bounds.height() };
    return AffineTransform::translation(-m_bounds.x() - anchor.x, -m_bounds.y() - anchor.y)
        .concatenated(m_transform)
        .concatenated(AffineTransform::translation(m_position.x, m_position.y));
}

Layer::Placement Layer::placement() const
{
    AffineTransform t = transformToSuperlayer();
    Point middle { m_bounds.x() + m_bounds.width() / 2, m_bounds.y() + m_bounds.height() / 2 };
    // The angle comes from the transform's a and b entries through atan2, converted to degrees.
    return { t.apply(middle), std::atan2(t.b, t.a) * 180 / std::numbers::pi };
}

double Layer::easeInEaseOut(double t)
{
    // Finds the curve parameter u whose x equals t by 40 rounds of bisection, then returns the y
    // curve at that u. For example, t = 0.5 gives u = 0.5 and a result of 0.5, since x(0.5) =
    // 0.1575 + 0.2175 + 0.125.
    t = std::clamp(t, 0.0, 1.0);
    // The platform's ease-in-ease-out timing: the cubic Bézier with control
    // points (0.42, 0) and (0.58, 1), solved for x = t.
    auto bezier = [](double p1, double p2, double u) { return 3 * (1 - u) * (1 - u) * u * p1 + 3 * (1 - u) * u * u * p2 + u * u * u; };
    double low = 0, high = 1;
    for (int i = 0; i < 40; ++i) {
        double mid = (low + high) / 2;
        (bezier(0.42, 0.58, mid) < t ? low : high) = mid;
    }
    return bezier(0, 1, (low + high) / 2);
}

Layer::Placement Layer::presentedPlacement(double now) const
{
    Placement to = placement();
    if (!isGliding(now))
        return to;
    // The division is safe because startGlide sets a glide only when duration > 0.
    double e = easeInEaseOut((now - m_glide->start) / m_glide->duration);
    // The short way round: a turn from 350° to 10° goes through 0°.
    double turn = std::remainder(to.angle - m_glide->from.angle, 360.0);
    Point centre { m_glide->from.centre.x + (to.centre.x - m_glide->from.centre.x) * e,
        m_glide->from.centre.y + (to.centre.y - m_glide->from.centre.y) * e };
    return { centre, m_glide->from.angle + turn * e };
}

AffineTransform Layer::presentedTransformToSuperlayer(double now) const
{
    if (!isGliding(now))
        return transformToSuperlayer();
    Placement at = presentedPlacement(now);
    Point middle { m_bounds.x() + m_bounds.width() / 2, m_bounds.y() + m_bounds.height() / 2 };
    // While gliding, the transform is rebuilt from the placement alone: the bounds' centre is
    // moved to the origin, turned by the interpolated angle, then moved to the interpolated
    // centre.
    return AffineTransform::translation(-middle.x, -middle.y)
        .concatenated(AffineTransform::rotation(at.angle * std::numbers::pi / 180))
        .concatenated(AffineTransform::translation(at.centre.x, at.centre.y));
}

void Layer::glideFrom(Placement from, double now, double duration)
{
    startGlide(from, now, duration);
}

void Layer::glideAlong(const Layer& leader, Placement from, double now)
{
    // Borrows the leader's start and duration so both glides end together. A leader that is not
    // gliding drops any glide of this layer and asks for a repaint.
    if (!leader.isGliding(now)) {
        if (m_glide) {
            m_glide.reset();
            placed();
        }
        return;
    }
    startGlide(from, leader.m_glide->start, leader.m_glide->duration);
}

void Layer::startGlide(Placement from, double start, double duration)
{
    Window* window = nullptr;
    // The window comes from the nearest host view up the tree, so a layer under no view in a
    // window never glides.
    for (const Layer* l = this; l && !window; l = l->m_superlayer) {
        if (l->m_hostView)
            window = l->m_hostView->window();
    }
    Placement to = placement();
    // Centres and angles within 1e-9 count as already reached, and angles are compared modulo 360,
    // so 0° and 360° match.
    bool there = std::fabs(from.centre.x - to.centre.x) < 1e-9 && std::fabs(from.centre.y - to.centre.y) < 1e-9
        && std::fabs(std::remainder(from.angle - to.angle, 360.0)) < 1e-9;
    if (!window || !(duration > 0) || there) {
        if (m_glide) {
            m_glide.reset();
            placed();
        }
        return;
    }
    // Replaces any earlier glide and asks the window to keep painting until it ends.
    m_glide = Glide { from, start, duration };
    window->keepDisplayingUntil(start + duration);
    placed();
}

static AffineTransform transformToRoot(const Layer* layer)
{
    AffineTransform t;
    // Each superlayer's transform is applied after the one below it, carrying a point from the
    // layer up to the top of its tree.
    for (const Layer* l = layer; l; l = l->superlayer())
        t = t.concatenated(l->transformToSuperlayer());
    return t;
}

Point Layer::convertPointFromLayer(Point point, const Layer* layer) const
{
    // Both conversions pass through the root's space, and a null layer stands for that space
    // itself; layers in different trees have their two roots' spaces treated as one.
    Point inRoot = layer ? transformToRoot(layer).apply(point) : point;
    return transformToRoot(this).inverted().apply(inRoot);
}

Point Layer::convertPointToLayer(Point point, const Layer* layer) const
{
    Point inRoot = transformToRoot(this).apply(point);
    return layer ? transformToRoot(layer).inverted().apply(inRoot) : inRoot;
}

Rect Layer::frame() const
{
    if (m_hostView)
        return m_hostView->frame();
    return transformToSuperlayer().apply(m_bounds);
}

void Layer::setFrame(const Rect& frame)
{
    Rect f = frame.standardized();
    // The position is the anchor point's place in an untransformed layer.
    Point position { f.x() + m_anchorPoint.x * f.width(), f.y() + m_anchorPoint.y * f.height() };
    // Drawing code sets frames on every paint; only a real change may ask
    // for the next one.
    if (f.size == m_bounds.size && position == m_position)
        return;
    // Only a change of size counts as a change of the layer itself; a move alone is a placement,
    // which leaves pictures of its contents good.
    bool resized = f.size != m_bounds.size;
    m_bounds.size = f.size;
    m_position = position;
    if (resized)
        changed();
    else
        placed();
}

Rect Layer::contentsRect(Size imageSize) const
{
    const Rect& b = m_bounds;
    double iw = imageSize.width, ih = imageSize.height;
    // fx and fy say where the leftover space goes: 0 puts the image at the low edge and 1 at the
    // high. In these unflipped layers, an fy of 1 is the top.
    auto placed = [&](double w, double h, double fx, double fy) {
        return Rect { b.x() + (b.width() - w) * fx, b.y() + (b.height() - h) * fy, w, h };
    };
    switch (m_contentsGravity) {
    case ContentsGravity::Resize:
        return b;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
        // An image with no area cannot be scaled, so it fills the bounds.
        if (iw <= 0 || ih <= 0)
            return b;
        double sx = b.width() / iw, sy = b.height() / ih;
        // Aspect fits the image inside the bounds with the smaller scale, and aspect fill covers
        // them with the larger. Bounds 200×100 and an image 100×100 give 100×100 or 200×200,
        // centred.
        double s = m_contentsGravity == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        return placed(iw * s, ih * s, 0.5, 0.5);
    }
    case ContentsGravity::Center:
        return placed(iw, ih, 0.5, 0.5);
    case ContentsGravity::Top:
        return placed(iw, ih, 0.5, 1);
    case ContentsGravity::Bottom:
        return placed(iw, ih, 0.5, 0);
    case ContentsGravity::Left:
        return placed(iw, ih, 0, 0.5);
    case ContentsGravity::Right:
        return placed(iw, ih, 1, 0.5);
    case ContentsGravity::TopLeft:
        return placed(iw, ih, 0, 1);
    case ContentsGravity::TopRight:
        return placed(iw, ih, 1, 1);
    case ContentsGravity::BottomLeft:
        return placed(iw, ih, 0, 0);
    case ContentsGravity::BottomRight:
        return placed(iw, ih, 1, 0);
    }
    return b;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer)
{
    insertSublayer(std::move(layer), m_sublayers.size());
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index)
{
    MONTRELLE_ASSERT(layer != nullptr, "inserting a null layer");
    MONTRELLE_ASSERT(layer.get() != this, "a layer cannot hold itself");
    // Keeps the layer alive while it leaves its old place.
    std::shared_ptr<Layer> keep = layer;
    if (layer->m_superlayer == this) {
        // Removing the layer first shifts later indices down by one. Inserting A of [A,B,C,D] at 3
        // lowers the index to 2 and gives [B,C,A,D], just before the layer that stood at 3.
        size_t old = *indexOfSublayer(layer.get());
        if (old < index)
            --index;
    }
    layer->removeFromSuperlayer();
    index = std::min(index, m_sublayers.size());
    layer->m_superlayer = this;
    // Every ancestor grows by the whole subtree moved in, not by one.
    for (Layer* l = this; l; l = l->m_superlayer)
        l->m_treeSize += layer->m_treeSize;
    const Layer& added = *layer;
    m_sublayers.insert(m_sublayers.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
    noteChange(Change::Sublayers);
    // Not shown yet where it is now.
    added.noteToLook();
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling)
{
    std::optional<size_t> at = indexOfSublayer(sibling);
    // An unknown sibling puts the layer at the bottom, index 0, while insertSublayerAbove puts it
    // on top instead.
    insertSublayer(std::move(layer), at ? *at : 0);
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling)
{
    std::optional<size_t> at = indexOfSublayer(sibling);
    insertSublayer(std::move(layer), at ? *at + 1 : m_sublayers.size());
}

void Layer::removeFromSuperlayer()
{
    Layer* parent = m_superlayer;
    if (!parent)
        return;
    m_superlayer = nullptr;
    for (Layer* l = parent; l; l = l->m_superlayer)
        l->m_treeSize -= m_treeSize;
    // The old superlayer's to-look list holds a raw pointer to this layer, so the entry must go
    // along with the flag.
    if (m_listedToLook) {
        std::erase(parent->m_toLook, this);
        m_listedToLook = false;
    }
    // The place it last showed is handed to the old superlayer so the renderer repaints there.
    if (m_screenRecord.shown)
        parent->m_vacated.push_back(m_screenRecord.box);
    m_screenRecord = {};
    parent->noteChange(Change::Sublayers);
    auto& subs = parent->m_sublayers;
    auto it = std::find_if(subs.begin(), subs.end(), [&](const auto& l) { return l.get() == this; });
    if (it != subs.end())
        subs.erase(it); // may destroy this layer: nothing after this line
}

void Layer::removeAllSublayers()
{
    // Views keep their layers; taking them out here leaves the views where
    // they are but no longer drawn, as the platform does.
    if (m_sublayers.empty())
        return;
    std::vector<std::shared_ptr<Layer>> subs;
    subs.swap(m_sublayers);
    // Drops the to-look list and clears the flag of every listed sublayer, since they all leave
    // here.
    takeSublayersToLook();
    // The tree size less this layer itself is everything below it, and it is taken from each
    // ancestor as well.
    size_t removed = m_treeSize - 1;
    for (Layer* l = this; l; l = l->m_superlayer)
        l->m_treeSize -= removed;
    for (const auto& sub : subs) {
        sub->m_superlayer = nullptr;
        if (sub->m_screenRecord.shown)
            m_vacated.push_back(sub->m_screenRecord.box);
        sub->m_screenRecord = {};
    }
    noteChange(Change::Sublayers);
}

std::optional<size_t> Layer::indexOfSublayer(const Layer* layer) const
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](const auto& l) { return l.get() == layer; });
    if (it == m_sublayers.end())
        return std::nullopt;
    return static_cast<size_t>(it - m_sublayers.begin());
}

}
