// Divider editing of "Classic" and "Focus" pages: hovering, pressing and dragging a divider, fitting items to
// their cells, closing the cell of a deleted item, following a new page size and exchanging the first photo.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/CanvasContainer.h"
#include "canvas/CanvasEditor.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "layout/DivisionRecovery.h"
#include "layout/LayoutDriver.h"
#include "layout/LayoutValue.h"
#include "layout/PhotoFit.h"
#include "platform/core/Random.h"

namespace montrelle {

namespace {

bool isDivisionLayout(int layout)
{
    return layout == layoutvalue::kClassic || layout == layoutvalue::kFocus;
}

// The one test of a strip's orientation: a square strip counts as vertical.
bool isVerticalStrip(const Rect& strip)
{
    return strip.width() <= strip.height();
}

double& offsetOf(Rect& r, bool alongX)
{
    return alongX ? r.origin.x : r.origin.y;
}

double& extentOf(Rect& r, bool alongX)
{
    return alongX ? r.size.width : r.size.height;
}

double offsetOf(const Rect& r, bool alongX)
{
    return alongX ? r.x() : r.y();
}

double extentOf(const Rect& r, bool alongX)
{
    return alongX ? r.width() : r.height();
}

Rect grownByOne(const Rect& r)
{
    return { r.x() - 1, r.y() - 1, r.width() + 2, r.height() + 2 };
}

// A strip or region lies in R when points one and two points inside its
// origin do: the half-open point test keeps neighbours that merely begin on
// R's far edge out, and an origin that the single-precision steps left a
// hair outside R's near edge still counts.
bool liesIn(const Rect& element, const Rect& region)
{
    return region.contains(Point { element.x() + 1, element.y() + 1 }) && region.contains(Point { element.x() + 2, element.y() + 2 });
}

// One divider's region R cut at c along the drag axis: the before side runs
// from R0 to c (left, or below), the after side from c to R1.
struct Cut {
    bool alongX = true;
    Rect region;
    double r0 = 0;
    double c = 0;
    double r1 = 0;

    Cut(const Rect& strip, const Rect& parent)
        : alongX(isVerticalStrip(strip))
        , region(parent)
        , r0(offsetOf(parent, alongX))
        , c(offsetOf(strip, alongX))
        , r1(offsetOf(parent, alongX) + extentOf(parent, alongX))
    {
    }

    Rect side(bool after) const
    {
        Rect s = region;
        offsetOf(s, alongX) = after ? c : r0;
        extentOf(s, alongX) = after ? r1 - c : c - r0;
        return s;
    }
    // The side grown by a point on every edge, for containment tests.
    Rect sideZone(bool after) const { return grownByOne(side(after)); }
};

enum class Element { Cell,
    SoleCell,
    Strip,
    Region };

// Stretches or squeezes one element of a side by `amount` along the axis,
// anchored at R's far edge on that side: the before side's extent grows by
// `amount`, the after side's shrinks by it. Edges on the divider move by
// `amount` exactly, edges at R0 and R1 stay, and every other edge moves in
// proportion to its distance from the far edge. A strip parallel to the
// divider only moves. The distances and changes are taken in single
// precision, as the saved pages carry them.
void stretch(Rect& r, const Cut& cut, bool after, Element kind, float amount, int nPlace)
{
    bool alongX = cut.alongX;
    double& o = offsetOf(r, alongX);
    double& e = extentOf(r, alongX);
    bool parallel = kind == Element::Strip && isVerticalStrip(r) == alongX;
    float halfGap = float(nPlace / 2);
    if (kind == Element::SoleCell) {
        if (after) {
            o += amount;
            e -= amount;
        } else {
            e += amount;
        }
        return;
    }
    float extent = float(e);
    if (!after) {
        float span = float(cut.c - cut.r0);
        if (!(span > 0))
            return;
        float a = float(o - cut.r0);
        bool anchored = kind == Element::Region ? a < halfGap : a == 0;
        if (!anchored)
            o += a * amount / span;
        if (!parallel)
            e += extent * amount / span;
        return;
    }
    float span = float(cut.r1 - cut.c);
    if (!(span > 0))
        return;
    float a = float(o - cut.c);
    bool onDivider = kind == Element::Region ? a <= halfGap : a <= 0;
    if (onDivider)
        o += amount;
    else
        o += float(cut.r1 - o) * amount / span;
    if (!parallel)
        e -= extent * amount / span;
}

struct SideCell {
    Rect rect;
    size_t index = 0;
};

// Which side of the cut holds a strip of R (none larger than R) or a
// region lying in R: +1 the after side, -1 the before side, 0 neither.
int sideOfStrip(const Rect& strip, const Cut& cut)
{
    const Rect& R = cut.region;
    // Strips of larger regions stay; the point of slack keeps a strip that
    // spans R from counting as larger by a single-precision step.
    if (strip.width() > R.width() + 1 || strip.height() > R.height() + 1 || !liesIn(strip, R))
        return 0;
    bool afterFirst = !cut.alongX;
    for (bool after : { afterFirst, !afterFirst }) {
        if (cut.sideZone(after).contains(strip))
            return after ? 1 : -1;
    }
    return 0;
}

int sideOfRegion(const Rect& region, const Cut& cut)
{
    if (!liesIn(region, cut.region))
        return 0;
    bool afterFirst = !cut.alongX;
    for (bool after : { afterFirst, !afterFirst }) {
        if (cut.sideZone(after).contains(region))
            return after ? 1 : -1;
    }
    return 0;
}

// Gives the strips and regions of the chosen sides of `cut`, all but the
// cut's own at `skip`, their share of the move.
void stretchDividers(std::vector<std::string>& cgpath, std::vector<std::string>& cgbigrect, size_t skip, const Cut& cut,
    bool before, bool after, float amount, int nPlace)
{
    for (size_t k = 0; k < cgpath.size(); ++k) {
        if (k == skip)
            continue;
        Rect strip = rectFromString(cgpath[k]);
        int side = sideOfStrip(strip, cut);
        if ((side > 0 && after) || (side < 0 && before)) {
            stretch(strip, cut, side > 0, Element::Strip, amount, nPlace);
            cgpath[k] = stringFromRect(strip);
        }
    }
    for (size_t k = 0; k < cgbigrect.size(); ++k) {
        if (k == skip)
            continue;
        Rect region = rectFromString(cgbigrect[k]);
        int side = sideOfRegion(region, cut);
        if ((side > 0 && after) || (side < 0 && before)) {
            stretch(region, cut, side > 0, Element::Region, amount, nPlace);
            cgbigrect[k] = stringFromRect(region);
        }
    }
}

// One side's share of the cells, each rescaled; a side of one cell moves
// its free edge by the amount exactly.
void stretchCells(std::vector<SideCell>& cells, const Cut& cut, bool after, float amount, int nPlace)
{
    Element kind = cells.size() == 1 ? Element::SoleCell : Element::Cell;
    for (SideCell& cell : cells)
        stretch(cell.rect, cut, after, kind, amount, nPlace);
}

// Along one axis: the sum of the item extents of the chain of items across
// a side that passes through `start`, the gaps not counted. Items join the
// chain when they begin past the current one's far edge (or end before its
// near edge) within twice the gap and overlap it across the axis.
float chainExtent(const Rect& start, const std::vector<Rect>& side, bool alongX, int nPlace)
{
    if (side.size() <= 1)
        return float(extentOf(start, alongX));
    auto overlapsAcross = [alongX](const Rect& a, const Rect& b) {
        double a0 = offsetOf(a, !alongX);
        double a1 = a0 + extentOf(a, !alongX);
        double b0 = offsetOf(b, !alongX);
        double b1 = b0 + extentOf(b, !alongX);
        return std::min(a1, b1) - std::max(a0, b0) > 0;
    };
    double gap2 = 2.0 * nPlace;
    auto walk = [&](bool forward) {
        Rect cur = start;
        double sum = 0;
        bool accepted = true;
        while (accepted) {
            accepted = false;
            for (const Rect& o : side) {
                if (o == cur || !overlapsAcross(o, cur))
                    continue;
                double near = offsetOf(o, alongX);
                double far = near + extentOf(o, alongX);
                double curNear = offsetOf(cur, alongX);
                double curFar = curNear + extentOf(cur, alongX);
                bool next = forward ? (curFar < near && near < curFar + gap2) : (curNear - gap2 < far && far < curNear);
                if (next) {
                    sum += extentOf(o, alongX);
                    cur = o;
                    accepted = true;
                    break;
                }
            }
        }
        return sum;
    };
    return float(extentOf(start, alongX) + walk(true) + walk(false));
}

}

// ---- Hover, press, drag and release ----

int AssetCollectionView::dividerAt(Point point) const
{
    if (!hasLiveDivision())
        return -1;
    int h = m_page.appearance.nPlace / 2;
    for (size_t d = 0; d < m_page.cgpath.size(); ++d) {
        Rect s = rectFromString(m_page.cgpath[d]);
        // The strip lies on the near edge of the gap; its zone is moved
        // half the gap into it, with the half point on the strip's length.
        Rect z = s;
        if (isVerticalStrip(s)) {
            z.origin.x += h;
            z.origin.y += h - 0.5;
        } else {
            z.origin.x += h - 0.5;
            z.origin.y += h;
        }
        z = { z.x() - 2, z.y() - 2, s.width() + 4, s.height() + 4 };
        if (z.contains(point))
            return int(d);
    }
    return -1;
}

bool AssetCollectionView::hasLiveDivision() const
{
    if (!isDivisionLayout(layoutValue()) || m_page.cgpath.size() != m_page.cgbigrect.size())
        return false;
    size_t photos = 0;
    for (const auto& node : m_nodes) {
        if (!node->rootView()->isText())
            ++photos;
    }
    return photos == m_page.rectArray.size();
}

AssetCollectionViewNode* AssetCollectionView::cellHolder(size_t cell) const
{
    size_t k = 0;
    for (const auto& node : m_nodes) {
        if (node->rootView()->isText())
            continue;
        if (k++ == cell)
            return node.get();
    }
    return nullptr;
}

void AssetCollectionView::clearDividerHover()
{
    if (m_sacv) {
        m_sacv->forgetDividerHover();
        return;
    }
    if (!m_editingMarks.divider)
        return;
    EditingMarks marks = m_editingMarks;
    marks.divider.reset();
    setEditingMarks(marks);
}

int AssetCollectionView::dividerToDrag(Point point) const
{
    return isDivisionLayout(layoutValue()) ? dividerAt(point) : -1;
}

bool AssetCollectionView::isVerticalDivider(const Rect& strip)
{
    return isVerticalStrip(strip);
}

void AssetCollectionView::mouseMoved(const Event& event)
{
    if (!passToContainer(event, &CanvasContainer::mouseMoved))
        View::mouseMoved(event);
}

void AssetCollectionView::mouseExited(const Event& event)
{
    if (!passToContainer(event, &CanvasContainer::mouseExited))
        View::mouseExited(event);
}

void AssetCollectionView::mouseDown(const Event& event)
{
    if (!passToContainer(event, &CanvasContainer::mouseDown))
        View::mouseDown(event);
}

void AssetCollectionView::mouseDragged(const Event& event)
{
    if (!passToContainer(event, &CanvasContainer::mouseDragged))
        View::mouseDragged(event);
}

void AssetCollectionView::mouseUp(const Event& event)
{
    if (!passToContainer(event, &CanvasContainer::mouseUp))
        View::mouseUp(event);
}

Rect AssetCollectionView::pressDivider(int divider)
{
    DividerDrag& drag = m_dividerDrag;
    drag = DividerDrag {};
    drag.nrIndex = divider;
    drag.cbrect = rectFromString(m_page.cgpath[size_t(divider)]);
    calculateDragInfo();
    for (const auto& node : m_nodes)
        node->rootView()->setShadowChange(false);
    return drag.cbrect;
}

Rect AssetCollectionView::dragDivider(double dx, double dy)
{
    DividerDrag& drag = m_dividerDrag;
    markDocumentChanged();
    bool vertical = isVerticalStrip(drag.cbrect);
    // Pointer motion grows downwards; a horizontal divider follows it up.
    float step = vertical ? float(dx) : -float(dy);
    float& travel = vertical ? drag.wDragValue : drag.hDragValue;
    float after = travelLimit(true);
    float before = travelLimit(false);
    auto clamped = [after, before](float v) { return v > 0 ? std::min(v, after) : std::max(v, -before); };
    float from = clamped(travel);
    travel += step;
    float to = clamped(travel);
    drag.isClassicBordhasChange = true;
    moveDivider(to - from);
    return drag.cbrect;
}

void AssetCollectionView::releaseDivider()
{
    DividerDrag& drag = m_dividerDrag;
    drag.xDragLeftMax = drag.xDragRightMax = drag.yDragUpMax = drag.yDragDownMax = 0;
    drag.wDragValue = drag.hDragValue = 0;
    m_bSelected = false;
    for (const auto& node : m_nodes)
        node->rootView()->setShadowChange(true);
    if (drag.isClassicBordhasChange) {
        m_page.divRects.clear();
        size_t k = 0;
        for (const auto& node : m_nodes) {
            if (node->rootView()->isText())
                continue;
            setImageSizeForNode1(*node, node->rootView()->frame());
            if (k < m_page.rectArray.size())
                m_page.divRects.push_back(m_page.rectArray[k]);
            ++k;
        }
    }
    drag.isClassicBordhasChange = false;
    LayoutShadowView();
}

float AssetCollectionView::travelLimit(bool afterSide) const
{
    const DividerDrag& drag = m_dividerDrag;
    bool vertical = isVerticalStrip(drag.cbrect);
    float max = vertical ? (afterSide ? drag.xDragRightMax : drag.xDragLeftMax) : (afterSide ? drag.yDragUpMax : drag.yDragDownMax);
    float chain = vertical ? (afterSide ? drag.nDragRightW : drag.nDragLeftW) : (afterSide ? drag.nDragUpH : drag.nDragDownH);
    // The smallest item is taken to shrink in proportion to the chain it
    // stands in; it may shrink to 10 points and no further. A side without
    // items, or whose smallest item is already 10 points or less, lets the
    // divider go no further that way.
    if (!(chain > 0))
        return 0;
    float k = (max + 10) / chain;
    if (!(k > 0))
        return 0;
    float limit = max / k;
    return limit > 0 ? limit : 0;
}

void AssetCollectionView::calculateDragInfo()
{
    DividerDrag& drag = m_dividerDrag;
    size_t index = size_t(drag.nrIndex);
    if (drag.nrIndex < 0 || index >= m_page.cgbigrect.size())
        return;
    Rect R = rectFromString(m_page.cgbigrect[index]);
    const Rect& strip = drag.cbrect;
    bool vertical = isVerticalStrip(strip);
    std::vector<Rect> before;
    std::vector<Rect> after;
    float beforeMin = -1;
    float afterMin = -1;
    auto take = [](float& minimum, double extent) {
        minimum = minimum < 0 ? float(extent) : std::min(minimum, float(extent));
    };
    if (vertical) {
        drag.lr = { R.x(), R.y(), 2, R.height() };
        drag.rr = { R.x() + R.width() + 1, R.y(), 2, R.height() };
    } else {
        drag.ur = { R.x(), R.y() + R.height() + 1, R.width(), 2 };
        drag.dr = { R.x(), R.y(), R.width(), 2 };
    }
    for (const auto& node : m_nodes) {
        const SlideCarrierView& item = *node->rootView();
        // A text item stands over the cells and owns none: it neither
        // limits nor blocks the divider.
        if (item.isText())
            continue;
        Rect F = item.frame();
        if (vertical) {
            bool across = strip.y() <= F.y() && F.y() < strip.y() + strip.height();
            if (across && strip.x() < F.x() && F.x() < drag.rr.x()) {
                take(afterMin, F.width());
                after.push_back(F);
            } else if (across && drag.lr.x() < F.x() && F.x() < strip.x()) {
                take(beforeMin, F.width());
                before.push_back(F);
            }
        } else {
            bool across = strip.x() <= F.x() && F.x() < strip.x() + strip.width();
            if (across && strip.y() < F.y() && F.y() <= drag.ur.y()) {
                take(afterMin, F.height());
                after.push_back(F);
            } else if (across && drag.dr.y() <= F.y() && F.y() < strip.y()) {
                take(beforeMin, F.height());
                before.push_back(F);
            }
        }
    }
    int gap = m_page.appearance.nPlace;
    auto chain = [&](const std::vector<Rect>& side, bool last) {
        return side.empty() ? 0.0f : chainExtent(last ? side.back() : side.front(), side, vertical, gap);
    };
    if (vertical) {
        drag.nDragLeftW = chain(before, true);
        drag.nDragRightW = chain(after, true);
        drag.xDragLeftMax = beforeMin - 10;
        drag.xDragRightMax = afterMin - 10;
    } else {
        drag.nDragUpH = chain(after, false);
        drag.nDragDownH = chain(before, false);
        drag.yDragUpMax = afterMin - 10;
        drag.yDragDownMax = beforeMin - 10;
    }
}

void AssetCollectionView::moveDivider(float d)
{
    DividerDrag& drag = m_dividerDrag;
    size_t index = size_t(drag.nrIndex);
    if (drag.nrIndex < 0 || index >= m_page.cgbigrect.size() || index >= m_page.cgpath.size() || d == 0) {
        setNeedsDisplay();
        return;
    }
    Cut cut(drag.cbrect, rectFromString(m_page.cgbigrect[index]));
    std::vector<SideCell> sides[2];
    Rect zones[2] = { cut.sideZone(false), cut.sideZone(true) };
    for (size_t k = 0; k < m_page.rectArray.size(); ++k) {
        Rect cell = rectFromString(m_page.rectArray[k]);
        if (zones[1].contains(cell))
            sides[1].push_back({ cell, k });
        else if (zones[0].contains(cell))
            sides[0].push_back({ cell, k });
    }
    // A side without a cell means the lists no longer describe this cut;
    // moving the other side alone would open a hole.
    if (sides[0].empty() || sides[1].empty())
        return;
    int gap = m_page.appearance.nPlace;
    for (bool after : { false, true }) {
        std::vector<SideCell>& side = sides[after ? 1 : 0];
        stretchCells(side, cut, after, d, gap);
        for (const SideCell& cell : side) {
            m_page.rectArray[cell.index] = stringFromRect(cell.rect);
            if (AssetCollectionViewNode* holder = cellHolder(cell.index)) {
                holder->rootView()->setShadowChange(true);
                setImageSizeForNode(*holder, cell.rect);
            }
        }
    }
    LayoutShadowView();
    stretchDividers(m_page.cgpath, m_page.cgbigrect, index, cut, true, true, d, gap);
    offsetOf(drag.cbrect, cut.alongX) += d;
    m_page.cgpath[index] = stringFromRect(drag.cbrect);
    setNeedsDisplay();
}

// ---- Fitting items to cells ----

void AssetCollectionView::setImageSizeForNode(AssetCollectionViewNode& node, const Rect& cell)
{
    Rect content = LayoutDriver::paddedRect(bounds(), m_page.appearance.padrect);
    node.rootView()->setFrame(LayoutDriver::cellFrame(cell, content, m_page.appearance.nPlace));
}

void AssetCollectionView::setImageSizeForNode1(AssetCollectionViewNode& node, const Rect& box)
{
    SlideImageView& photo = *node.rootView()->imageView();
    if (!photo.hasImage())
        return;
    // A photo turned inside its item keeps its turn and still covers it.
    Size picture = photo.imageSize();
    LayoutDriver::fitTurnedPhoto(photo, box.size, [picture](Size upright) -> std::optional<Size> {
        auto fitted = photofit::coverInSinglePrecision(picture, upright);
        return fitted ? std::optional(fitted->size) : std::nullopt;
    });
}

// ---- Closing a cell ----

void AssetCollectionView::changeClassicRect(size_t closedCell)
{
    DividerDrag& drag = m_dividerDrag;
    size_t index = size_t(drag.nrIndex);
    if (drag.nrIndex < 0 || index >= m_page.cgpath.size() || index >= m_page.cgbigrect.size() || closedCell >= m_page.rectArray.size())
        return;
    Rect D = rectFromString(m_page.cgpath[index]);
    drag.cbrect = D;
    Cut cut(D, rectFromString(m_page.cgbigrect[index]));
    // The stored cell, not one rebuilt from the item's frame: at the page's
    // right or top edge the item is a gap narrower than its cell.
    Rect closed = rectFromString(m_page.rectArray[closedCell]);
    std::vector<SideCell> sides[2];
    for (bool after : { false, true }) {
        Rect zone = cut.sideZone(after);
        if (zone.contains(closed))
            continue;
        for (size_t k = 0; k < m_page.rectArray.size(); ++k) {
            Rect cell = rectFromString(m_page.rectArray[k]);
            if (k != closedCell && zone.contains(cell))
                sides[after ? 1 : 0].push_back({ cell, k });
        }
    }
    bool afterGrows;
    if (sides[1].empty() && !sides[0].empty())
        afterGrows = false;
    else if (sides[0].empty() && !sides[1].empty())
        afterGrows = true;
    else
        return;
    // The growing side takes the closed cell's extent: its free edge moves
    // onto R's far edge.
    float amount = float(extentOf(closed, cut.alongX));
    if (afterGrows)
        amount = -amount;
    int gap = m_page.appearance.nPlace;
    std::vector<SideCell>& side = sides[afterGrows ? 1 : 0];
    stretchCells(side, cut, afterGrows, amount, gap);
    for (const SideCell& cell : side) {
        m_page.rectArray[cell.index] = stringFromRect(cell.rect);
        // The closed cell's item has left nodes already: the cells after it
        // belong to the photo item one place earlier.
        size_t holderCell = cell.index > closedCell ? cell.index - 1 : cell.index;
        if (AssetCollectionViewNode* holder = cellHolder(holderCell)) {
            holder->rootView()->setShadowChange(true);
            setImageSizeForNode(*holder, cell.rect);
        }
    }
    stretchDividers(m_page.cgpath, m_page.cgbigrect, index, cut, !afterGrows, afterGrows, amount, gap);
}

void AssetCollectionView::closeCell(size_t cell)
{
    if (cell >= m_page.rectArray.size() || m_page.cgpath.size() != m_page.cgbigrect.size())
        return;
    Rect closed = rectFromString(m_page.rectArray[cell]);
    std::vector<Rect> framesBefore;
    for (const auto& node : m_nodes)
        framesBefore.push_back(node->rootView()->frame());
    // The divider that cut this cell off is the last one whose region holds
    // it: regions are recorded in the order of the cuts, and a cell is never
    // cut again.
    int divider = -1;
    for (size_t k = 0; k < m_page.cgbigrect.size(); ++k) {
        if (grownByOne(rectFromString(m_page.cgbigrect[k])).contains(closed))
            divider = int(k);
    }
    if (divider >= 0) {
        m_dividerDrag.nrIndex = divider;
        changeClassicRect(cell);
        m_page.cgbigrect.erase(m_page.cgbigrect.begin() + divider);
        m_page.cgpath.erase(m_page.cgpath.begin() + divider);
    }
    m_page.rectArray.erase(m_page.rectArray.begin() + std::ptrdiff_t(cell));
    m_page.divRects.clear();
    size_t k = 0;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        AssetCollectionViewNode& node = *m_nodes[i];
        if (node.rootView()->isText() || k >= m_page.rectArray.size())
            continue;
        m_page.divRects.push_back(m_page.rectArray[k]);
        setImageSizeForNode(node, rectFromString(m_page.rectArray[k]));
        ++k;
        // A photo sized for its old cell would leave part of the grown one
        // bare: it is fitted to the new cell, as a divider drag's release
        // fits it. The others keep the photo the user set in them.
        if (node.rootView()->frame() != framesBefore[i])
            setImageSizeForNode1(node, node.rootView()->frame());
    }
}

// ---- A new page size ----

void AssetCollectionView::calculateDivRectInfoFromParentView(const Rect& oldBounds, const Rect& newBounds)
{
    // A page of one cell has no divider, yet its cell must follow the page.
    if (m_page.cgbigrect.empty() && m_page.rectArray.empty())
        return;
    // The division covers the page inside its margins, which keep their
    // size: map that rectangle, not the bounds, or the cells slide off the
    // margins.
    Rect from = LayoutDriver::paddedRect(oldBounds, m_page.appearance.padrect);
    Rect to = LayoutDriver::paddedRect(newBounds, m_page.appearance.padrect);
    if (from.isEmpty() || to.isEmpty() || from == to)
        return;
    // Multiplied before divided, so that whole numbers that map onto whole
    // numbers stay whole.
    auto mapX = [&](double v) { return v * to.width() / from.width(); };
    auto mapY = [&](double v) { return v * to.height() / from.height(); };
    auto map = [&](Rect r, bool keepWidth, bool keepHeight) {
        Rect m { to.x() + mapX(r.x() - from.x()), to.y() + mapY(r.y() - from.y()), mapX(r.width()), mapY(r.height()) };
        // A strip keeps its 1-point thickness.
        if (keepWidth)
            m.size.width = r.width();
        if (keepHeight)
            m.size.height = r.height();
        return stringFromRect(m);
    };
    for (std::string& strip : m_page.cgpath) {
        Rect s = rectFromString(strip);
        bool vertical = isVerticalStrip(s);
        strip = map(s, vertical, !vertical);
    }
    for (std::string& region : m_page.cgbigrect)
        region = map(rectFromString(region), false, false);
    for (std::string& cell : m_page.rectArray)
        cell = map(rectFromString(cell), false, false);
    rebuildDivRects();
    clearDividerHover();
}

// ---- A page read from a file ----

void AssetCollectionView::recoverDivision()
{
    m_page.rectArray.clear();
    m_page.cgpath.clear();
    m_page.cgbigrect.clear();
    m_page.divRects.clear();
    clearDividerHover();
    int layout = layoutValue();
    if (!isDivisionLayout(layout))
        return;
    std::vector<Rect> frames;
    for (const auto& node : m_nodes) {
        const SlideCarrierView& item = *node->rootView();
        if (item.isText())
            continue;
        if (item.frameRotation() != 0)
            return;
        frames.push_back(item.frame());
    }
    Rect page = LayoutDriver::paddedRect(bounds(), m_page.appearance.padrect);
    auto cells = DivisionRecovery::cellsFromFrames(frames, page, m_page.appearance.nPlace);
    if (!cells)
        return;
    auto division = DivisionRecovery::fromCells(*cells, page, layout == layoutvalue::kFocus && cells->size() >= 5);
    if (!division)
        return;
    m_page.rectArray = std::move(division->rectArray);
    m_page.cgpath = std::move(division->cgpath);
    m_page.cgbigrect = std::move(division->cgbigrect);
    rebuildDivRects();
}

// ---- The first photo's exchange ----

void AssetCollectionView::changeTheMidImage()
{
    std::vector<size_t> photos;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        if (!m_nodes[i]->rootView()->isText())
            photos.push_back(i);
    }
    if (photos.empty() || !m_nodes[photos[0]]->rootView()->imageView()->hasImage())
        return;
    // Draw from the partners that show a picture, so that the draw always
    // ends; cells are counted among the photo items.
    // A partner showing the same file as the first would change nothing
    // that shows: those showing another are drawn from while there are any.
    std::string first = m_nodes[photos[0]]->rootView()->imageView()->image().path();
    std::vector<size_t> partners;
    std::vector<size_t> others;
    for (size_t p = 1; p < photos.size(); ++p) {
        const SlideImageView& photo = *m_nodes[photos[p]]->rootView()->imageView();
        if (!photo.hasImage())
            continue;
        partners.push_back(p);
        if (first.empty() || photo.image().path() != first)
            others.push_back(p);
    }
    if (!others.empty())
        partners = std::move(others);
    if (partners.empty())
        return;
    size_t cell = partners[size_t(Random::next()) % partners.size()];
    AssetCollectionViewNode& aNode = *m_nodes[photos[0]];
    AssetCollectionViewNode& bNode = *m_nodes[photos[cell]];
    SlideCarrierView& a = *aNode.rootView();
    SlideCarrierView& b = *bNode.rootView();
    // The two photos change places and each item keeps its cell, so that
    // the photo drawn for the centre is there at once. (Had the items
    // traded their frames as well, the page would look as before, and the
    // new centre photo would only reach the centre at the next relayout.)
    // The file paths travel with the pictures: the saved page names each
    // item's photo by its path.
    a.imageView()->exchangePhoto(*b.imageView());
    for (AssetCollectionViewNode* node : { &aNode, &bNode })
        setImageSizeForNode1(*node, node->rootView()->frame());
    for (SlideCarrierView* item : { &b, &a })
        item->setSelected(false);
    LayoutShadowView();
    showMarks();
    clearDividerHover();
}

}
