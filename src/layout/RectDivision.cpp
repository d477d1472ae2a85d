#include "layout/RectDivision.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "layout/LayoutNumbers.h"
#include "platform/core/Random.h"

namespace montrelle {

namespace {

// A draw modulo the cut range. A cell under about 4 units has no range at
// all; it still uses its draw, so the cuts after it see the same sequence,
// and cuts at the low end of its range.
int drawModulo(int range)
{
    int draw = Random::next();
    return range >= 1 ? draw % range : 0;
}

std::vector<float> areasOf(const RectDivision::RectList& list)
{
    std::vector<float> areas;
    areas.reserve(list.size() + 1);
    for (const auto& text : list)
        areas.push_back(RectDivision::area(rectFromString(text)));
    return areas;
}

// One pass of neighbour exchanges on the cells and their areas alike; the
// areas are those of the cells as read back from their strings.
void exchangePass(RectDivision::RectList& list, std::vector<float>& areas, size_t start)
{
    for (size_t i = start; i < list.size(); ++i) {
        if (areas[i - 1] > areas[i]) {
            std::swap(list[i - 1], list[i]);
            std::swap(areas[i - 1], areas[i]);
        }
    }
}

enum class Side { Left,
    Right,
    Bottom,
    Top };

Side opposite(Side side)
{
    switch (side) {
    case Side::Left:
        return Side::Right;
    case Side::Right:
        return Side::Left;
    case Side::Bottom:
        return Side::Top;
    case Side::Top:
        return Side::Bottom;
    }
    return side;
}

float clampedOrigin(float origin, float low, float high)
{
    return high >= low ? std::clamp(origin, low, high) : low;
}

}

float RectDivision::area(const Rect& rect)
{
    return static_cast<float>(rect.width() * rect.height());
}

int RectDivision::randomXY2(const Rect& rect)
{
    double w = rect.width();
    double h = rect.height();
    if (w > h * 9 / 8)
        return drawModulo(LayoutNumbers::truncated(w / 4));
    if (h > w * 9 / 8) {
        int remainder = drawModulo(LayoutNumbers::truncated(h / 4));
        return LayoutNumbers::truncated(remainder + w / 4 + 1);
    }
    return drawModulo(LayoutNumbers::truncated(w / 4 + h / 4));
}

RectDivision::RectList& RectDivision::rectDivided(RectList& list)
{
    cutLast(list);
    return list;
}

RectDivision::Cut RectDivision::cut(const Rect& parent, float v)
{
    float x = static_cast<float>(parent.x());
    float y = static_cast<float>(parent.y());
    float w = static_cast<float>(parent.width());
    float h = static_cast<float>(parent.height());
    if (v < w / 4)
        return { { x, y, 3 * w / 8 + v, h }, { x + 3 * w / 8 + v, y, w - 3 * w / 8 - v, h }, { x + 3 * w / 8 + v, y, 1, parent.height() } };
    float d = 3 * h / 8 + v - w / 4;
    float upper = h - 3 * h / 8 - v + w / 4;
    // Only a cell under 4 units high can get a cut past 5/8 of it (its cut
    // value carries a whole point it has no room for); hold the cut inside
    // so the two halves still tile the cell.
    float highest = 5 * h / 8;
    if (d > highest) {
        d = highest;
        upper = h - d;
    }
    return { { x, y, w, d }, { x, y + d, w, upper }, { x, y + d, parent.width(), 1 } };
}

RectDivision::Halves RectDivision::cutLast(RectList& list)
{
    if (list.empty())
        return {};
    Rect parent = rectFromString(list.back());
    Cut made = cut(parent, static_cast<float>(randomXY2(parent)));
    m_cgpath.push_back(stringFromRect(made.strip));
    m_cgbigrect.push_back(list.back());
    list.pop_back();
    list.push_back(stringFromRect(made.first));
    list.push_back(stringFromRect(made.second));
    return { made.first, made.second };
}

void RectDivision::cutAndPass(RectList& list, int cuts, size_t passStart, bool passFirst)
{
    size_t fixed = passStart - 1;
    std::vector<float> areas = areasOf(list);
    // The ordered queue below needs a region to pass over from the start and
    // areas that compare (no NaN); anything else takes the passes one by one.
    bool ordered = passStart >= 1 && list.size() >= passStart
        && std::none_of(areas.begin() + std::ptrdiff_t(fixed), areas.end(), [](float a) { return std::isnan(a); });
    if (!ordered) {
        for (int i = 0; i < cuts && !list.empty(); ++i) {
            if (passFirst)
                exchangePass(list, areas, passStart);
            Halves halves = cutLast(list);
            areas.pop_back();
            areas.push_back(area(halves.first));
            areas.push_back(area(halves.second));
            if (!passFirst)
                exchangePass(list, areas, passStart);
        }
        return;
    }
    if (cuts <= 0)
        return;

    // A pass of neighbour exchanges is a stage holding one cell: each cell
    // that reaches it leaves the smaller of the two (the held one on a tie)
    // and keeps the larger. Passes one after another form a chain of such
    // stages, and a chain of k stages orders cells exactly as a queue of k
    // cells that lets out its smallest (earliest on a tie) whenever it holds
    // more. Every cut ends one pass: it takes the cell that pass holds last,
    // the queue's largest (latest on a tie), and the two halves enter the
    // passes still to run. So the cells leave the queue in the order the
    // whole sequence of passes leaves them, with a log-time step per cell in
    // place of a pass over the page for every cut.
    struct Cell {
        float area;
        size_t order;
        std::string text;
    };
    auto before = [](const Cell& a, const Cell& b) { return a.area < b.area || (a.area == b.area && a.order < b.order); };
    std::set<Cell, decltype(before)> queue(before);
    RectList out(list.begin(), list.begin() + std::ptrdiff_t(fixed));
    out.reserve(list.size() + size_t(cuts));
    size_t order = 0;
    size_t running = size_t(cuts);
    auto enter = [&](float cellArea, std::string text) {
        queue.insert({ cellArea, order++, std::move(text) });
        if (queue.size() > running) {
            auto smallest = queue.begin();
            out.push_back(std::move(queue.extract(smallest).value().text));
        }
    };
    // Cuts `parent` as the last cell of a one-cell list, so that its strip
    // and region are recorded as before, and lets the halves in.
    RectList single;
    auto cut = [&](std::string parent) {
        single.clear();
        single.push_back(std::move(parent));
        Halves halves = cutLast(single);
        enter(area(halves.first), std::move(single[0]));
        enter(area(halves.second), std::move(single[1]));
    };
    auto takeLargest = [&] {
        auto largest = std::prev(queue.end());
        std::string text = std::move(queue.extract(largest).value().text);
        --running;
        return text;
    };

    size_t end = list.size();
    std::string first;
    if (!passFirst) {
        // The first cut comes before any pass: the last cell as it stands.
        first = std::move(list.back());
        --end;
    }
    for (size_t i = fixed; i < end; ++i)
        enter(areas[i], std::move(list[i]));
    for (int i = 0; i < cuts; ++i) {
        if (passFirst || i > 0)
            cut(takeLargest());
        else
            cut(std::move(first));
    }
    for (auto it = queue.begin(); it != queue.end();)
        out.push_back(std::move(queue.extract(it++).value().text));
    list = std::move(out);
}

void RectDivision::arraySort1(RectList& list)
{
    std::vector<float> areas = areasOf(list);
    exchangePass(list, areas, 1);
}

RectDivision::RectList& RectDivision::arraySort3(RectList& list)
{
    std::vector<float> areas = areasOf(list);
    exchangePass(list, areas, 2);
    return list;
}

RectDivision::RectList& RectDivision::rectDividedAll(const Rect& rect, int num)
{
    m_rectArray.push_back(stringFromRect(rect));
    cutAndPass(m_rectArray, num - 1, 1, false);
    return m_rectArray;
}

RectDivision::RectList* RectDivision::initRectArray(const Rect& rect, RectList& list, int number)
{
    if (number <= 0)
        return nullptr;
    if (number <= 4) {
        list.push_back(stringFromRect(rect));
        return &list;
    }

    float x = static_cast<float>(rect.x());
    float y = static_cast<float>(rect.y());
    float w = static_cast<float>(rect.width());
    float h = static_cast<float>(rect.height());
    float k = number <= 14 ? 1.8f : 2.2f;
    float pageArea = area(rect);
    float rootM = static_cast<float>(std::sqrt(static_cast<double>(number)));
    double s = std::sqrt(static_cast<double>(pageArea / rootM));
    float cw = static_cast<float>(k * w * s / (w + h));
    float ch = static_cast<float>(k * h * s / (w + h));
    // A page with no area (margins wider than the page) has no central size.
    if (!std::isfinite(cw) || !std::isfinite(ch))
        cw = ch = 0;

    int jx = Random::next() % 11 - 5;
    int jy = Random::next() % 11 - 5;
    bool b1 = Random::next() % 2 != 0;
    bool b2 = Random::next() % 2 != 0;
    bool b3 = Random::next() % 2 != 0;

    float cx = x + w / 2 - cw / 2 + static_cast<float>(jx);
    float cy = y + h / 2 - ch / 2 + static_cast<float>(jy);
    // On a page only a few units across the jitter could push the central
    // cell out of it, and the outer cells would get negative sizes.
    cx = clampedOrigin(cx, x, x + w - cw);
    cy = clampedOrigin(cy, y, y + h - ch);
    float cl = cx;
    float cb = cy;
    // Held to the far edges, which a centre clamped against them could pass
    // by a rounding step.
    float cr = std::min(cx + cw, x + w);
    float ct = std::min(cy + ch, y + h);

    Side firstSide;
    Side secondSide;
    if (b1) {
        firstSide = b2 ? Side::Left : Side::Right;
        secondSide = b3 ? Side::Bottom : Side::Top;
    } else {
        firstSide = b2 ? Side::Bottom : Side::Top;
        secondSide = b3 ? Side::Left : Side::Right;
    }
    const Side order[4] = { firstSide, secondSide, opposite(firstSide), opposite(secondSide) };

    // The region still holding the central cell. It starts as the page
    // itself, so the first region and strip keep its full extent; the far
    // edges are R's, so the outer cells end exactly on them.
    Rect region = rect;
    float right = x + w;
    float top = y + h;
    Rect outer[4];
    for (int i = 0; i < 4; ++i) {
        m_cgbigrect.push_back(stringFromRect(region));
        float gx = static_cast<float>(region.x());
        float gy = static_cast<float>(region.y());
        Rect strip;
        switch (order[i]) {
        case Side::Left:
            outer[i] = { gx, region.y(), cl - gx, region.height() };
            strip = { cl, region.y(), 1, region.height() };
            region = { cl, region.y(), right - cl, region.height() };
            break;
        case Side::Right:
            outer[i] = { cr, region.y(), right - cr, region.height() };
            strip = { cr, region.y(), 1, region.height() };
            region = { region.x(), region.y(), cr - gx, region.height() };
            right = cr;
            break;
        case Side::Bottom:
            outer[i] = { region.x(), gy, region.width(), cb - gy };
            strip = { region.x(), cb, region.width(), 1 };
            region = { region.x(), cb, region.width(), top - cb };
            break;
        case Side::Top:
            outer[i] = { region.x(), ct, region.width(), top - ct };
            strip = { region.x(), ct, region.width(), 1 };
            region = { region.x(), region.y(), region.width(), ct - gy };
            top = ct;
            break;
        }
        m_cgpath.push_back(stringFromRect(strip));
    }

    list.push_back(stringFromRect({ cx, cy, cw, ch }));
    for (const Rect& cell : outer)
        list.push_back(stringFromRect(cell));
    return &list;
}

void RectDivision::focusDivision(const Rect& rect, int number)
{
    initRectArray(rect, m_rectArray, number);
    // Past the pinwheel each pass comes before its cut and spares the centre;
    // up to four cells the division is the classic one.
    if (number > 4)
        cutAndPass(m_rectArray, number - 5, 2, true);
    else
        cutAndPass(m_rectArray, number - 1, 1, false);
}

}
