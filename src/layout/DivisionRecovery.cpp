#include "layout/DivisionRecovery.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "layout/RectDivision.h"

namespace montrelle {

namespace {

// Edges that should meet may miss each other by this much: the divider
// editing moves them in single precision, cell by cell.
constexpr double kSlack = 0.01;

double low(const Rect& r, bool alongX)
{
    return alongX ? r.x() : r.y();
}

double extent(const Rect& r, bool alongX)
{
    return alongX ? r.width() : r.height();
}

double high(const Rect& r, bool alongX)
{
    return low(r, alongX) + extent(r, alongX);
}

bool meets(double a, double b)
{
    return std::abs(a - b) <= kSlack;
}

// The halves of `region` when the page's own cut (RectDivision) would have
// put its divider exactly at `at` for some whole cut value: that cut is
// made again, so that the halves are the very ones the page kept. Across
// three cells in a row it tells the cut that was made from the one that
// merely lines up with it.
std::optional<RectDivision::Cut> pageCut(const Rect& region, bool alongX, double at)
{
    float x = float(region.x());
    float y = float(region.y());
    float w = float(region.width());
    float h = float(region.height());
    // A region much wider than high is always cut across its width, one
    // much higher than wide across its height (RectDivision::randomXY2).
    if (alongX ? region.height() > region.width() * 9 / 8 : region.width() > region.height() * 9 / 8)
        return std::nullopt;
    double guess = alongX ? std::round(at - double(x) - double(3 * w / 8)) : std::round(at - double(y) - double(3 * h / 8) + double(w / 4));
    for (double step : { 0.0, -1.0, 1.0 }) {
        float v = float(guess + step);
        if (!(v >= 0) || (v < w / 4) != alongX)
            continue;
        RectDivision::Cut made = RectDivision::cut(region, v);
        if ((alongX ? made.strip.x() : made.strip.y()) == at)
            return made;
    }
    return std::nullopt;
}

struct RecoveredCut {
    Rect region;
    Rect strip;
    // The region holds the first cell.
    bool holdsFirst = false;
    // The cuts of the two parts, before and after; -1 for a cell.
    int parts[2] = { -1, -1 };
};

// The far edges of the region that still holds the first cell while a
// "Focus" page cuts around it, in single precision as it keeps them.
struct CentreEnds {
    float right = 0;
    float top = 0;
};

class Splitter {
public:
    // `centreCuts`: the cuts around the first cell that a "Focus" page
    // makes before any other (4), or none.
    Splitter(const std::vector<Rect>& cells, int centreCuts)
        : m_cells(cells)
        , m_centreCuts(centreCuts)
    {
    }

    // Splits `region`, which holds exactly the cells `members`, down to
    // single cells, appending its cuts to `cuts` (this one first, parts
    // indexed within `cuts`). Answers how many of the cuts the page's own
    // cut could not have made, or none when some part cannot be split or
    // its one cell does not fill it.
    std::optional<int> split(const std::vector<size_t>& members, const Rect& region, int depth, CentreEnds ends,
        std::vector<RecoveredCut>& cuts)
    {
        if (members.empty())
            return std::nullopt;
        if (members.size() == 1) {
            const Rect& cell = m_cells[members.front()];
            bool fills = meets(cell.x(), region.x()) && meets(cell.y(), region.y()) && meets(high(cell, true), high(region, true))
                && meets(high(cell, false), high(region, false));
            return fills ? std::optional<int>(0) : std::nullopt;
        }
        std::vector<Candidate> candidates;
        for (bool alongX : { true, false }) {
            double r0 = low(region, alongX);
            double r1 = high(region, alongX);
            for (size_t m : members) {
                // The cells past a cut begin exactly on it: the divider
                // editing moves them and their strip by the same steps.
                double c = low(m_cells[m], alongX);
                if (c <= r0 + kSlack || c >= r1 - kSlack)
                    continue;
                bool clear = std::all_of(members.begin(), members.end(), [&](size_t o) {
                    const Rect& cell = m_cells[o];
                    return high(cell, alongX) <= c + kSlack || low(cell, alongX) >= c - kSlack;
                });
                bool known = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& k) { return k.alongX == alongX && k.at == c; });
                if (clear && !known)
                    candidates.push_back({ alongX, c, pageCut(region, alongX, c), std::abs((c - r0) / (r1 - r0) - 0.5) });
            }
        }
        if (candidates.empty())
            return std::nullopt;
        // Cuts the page could have made first, each nearer the middle first;
        // the rest by the middle alone.
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.halves.has_value() != b.halves.has_value())
                return a.halves.has_value();
            return a.score < b.score;
        });
        // Where several could have been made (columns whose edges all fall
        // on whole cut values), the one whose parts the page could also
        // have cut as they are wins; a few are tried, the rest is rare.
        size_t tries = candidates.front().halves ? std::min<size_t>(4, size_t(std::count_if(candidates.begin(), candidates.end(),
                                                                                [](const Candidate& c) { return c.halves.has_value(); })))
                                                 : 1;
        std::optional<int> best;
        std::vector<RecoveredCut> bestCuts;
        for (size_t t = 0; t < tries; ++t) {
            std::vector<RecoveredCut> tried;
            std::optional<int> misses = splitAt(members, region, depth, ends, candidates[t], tried);
            if (misses && (!best || *misses < *best)) {
                best = misses;
                bestCuts = std::move(tried);
                if (*best == 0)
                    break;
            }
        }
        if (!best)
            return std::nullopt;
        size_t offset = cuts.size();
        for (RecoveredCut& cut : bestCuts) {
            for (int& part : cut.parts) {
                if (part >= 0)
                    part += int(offset);
            }
            cuts.push_back(cut);
        }
        return best;
    }

private:
    struct Candidate {
        bool alongX = true;
        double at = 0;
        std::optional<RectDivision::Cut> halves;
        double score = 0;
    };

    std::optional<int> splitAt(const std::vector<size_t>& members, const Rect& region, int depth, CentreEnds ends,
        const Candidate& chosen, std::vector<RecoveredCut>& cuts)
    {
        bool alongX = chosen.alongX;
        double at = chosen.at;
        std::vector<size_t> before;
        std::vector<size_t> after;
        for (size_t m : members)
            (low(m_cells[m], alongX) >= at - kSlack ? after : before).push_back(m);
        Rect first = region;
        Rect second = region;
        RecoveredCut cut;
        cut.region = region;
        cut.holdsFirst = std::find(members.begin(), members.end(), size_t(0)) != members.end();
        // A division as cut holds single-precision edges, and the "Focus"
        // division's first cuts take the parts in single precision; a page
        // resized since holds edges of all 53 bits, kept as they are.
        double r0 = low(region, alongX);
        double beforeExtent = at - r0;
        double afterExtent = high(region, alongX) - at;
        bool aroundCentre = depth < m_centreCuts && cut.holdsFirst;
        bool beforeCentre = std::find(before.begin(), before.end(), size_t(0)) != before.end();
        float& centreEnd = alongX ? ends.right : ends.top;
        if (double(float(at)) == at) {
            beforeExtent = float(at) - float(r0);
            float end = aroundCentre ? centreEnd : float(r0) + float(extent(region, alongX));
            afterExtent = end - float(at);
        }
        if (aroundCentre) {
            // A part cut off before the centre starts where the region does
            // in single precision; one cut off after it ends the centre's
            // region there.
            if (!beforeCentre)
                (alongX ? first.origin.x : first.origin.y) = float(r0);
            else
                centreEnd = float(at);
        }
        if (alongX) {
            first.size.width = beforeExtent;
            second.origin.x = at;
            second.size.width = afterExtent;
            cut.strip = { at, region.y(), 1, region.height() };
        } else {
            first.size.height = beforeExtent;
            second.origin.y = at;
            second.size.height = afterExtent;
            cut.strip = { region.x(), at, region.width(), 1 };
        }
        if (chosen.halves) {
            first = chosen.halves->first;
            second = chosen.halves->second;
            cut.strip = chosen.halves->strip;
        }
        int misses = chosen.halves ? 0 : 1;
        cuts.push_back(cut);
        for (int side : { 0, 1 }) {
            const std::vector<size_t>& part = side == 0 ? before : after;
            size_t index = cuts.size();
            std::optional<int> partMisses = split(part, side == 0 ? first : second, depth + 1, ends, cuts);
            if (!partMisses)
                return std::nullopt;
            misses += *partMisses;
            if (part.size() > 1)
                cuts.front().parts[side] = int(index);
        }
        return misses;
    }

    const std::vector<Rect>& m_cells;
    int m_centreCuts = 0;
};

bool usable(const Rect& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()) && r.width() > 0
        && r.height() > 0;
}

}

std::optional<std::vector<Rect>> DivisionRecovery::cellsFromFrames(const std::vector<Rect>& frames, const Rect& page, int nPlace)
{
    double gap = nPlace;
    std::vector<Rect> cells;
    cells.reserve(frames.size());
    for (const Rect& frame : frames) {
        // A cell narrower than its gaps gives a frame of no or negative
        // size; the cell is still there to find.
        if (!std::isfinite(frame.x()) || !std::isfinite(frame.y()) || !std::isfinite(frame.width()) || !std::isfinite(frame.height()))
            return std::nullopt;
        Rect cell = frame;
        for (bool alongX : { true, false }) {
            double origin = low(frame, alongX);
            double size = extent(frame, alongX);
            double pageEnd = high(page, alongX);
            // A cell loses one gap, or two where its end comes within 2
            // points of the page's far edge; where either could have
            // happened, the end that meets the page's edge or the start of
            // another cell is the one.
            bool once = !(origin + size + gap + 2 > pageEnd);
            bool twice = origin + size + 2 * gap + 2 > pageEnd;
            double start = origin - gap;
            auto meetsAnother = [&](double end) {
                if (meets(end, pageEnd))
                    return true;
                return std::any_of(frames.begin(), frames.end(), [&](const Rect& other) { return meets(end, low(other, alongX) - gap); });
            };
            bool takeTwice = twice;
            if (once && twice)
                takeTwice = meets(start + size + 2 * gap, pageEnd) || (!meetsAnother(start + size + gap) && meetsAnother(start + size + 2 * gap));
            double cellExtent = size + (takeTwice ? 2 * gap : gap);
            // Adding the gap and taking it off again can round the last bit
            // of a page edge that has all 53: a cell on that edge starts
            // (and, spanning the page, ends) exactly on it.
            double rounding = 4 * std::numeric_limits<double>::epsilon();
            if (std::abs(start - low(page, alongX)) <= rounding * (std::abs(origin) + gap)) {
                start = low(page, alongX);
                if (std::abs(start + cellExtent - pageEnd) <= rounding * (std::abs(pageEnd) + 2 * gap))
                    cellExtent = extent(page, alongX);
            }
            (alongX ? cell.origin.x : cell.origin.y) = start;
            (alongX ? cell.size.width : cell.size.height) = cellExtent;
        }
        if (!usable(cell))
            return std::nullopt;
        cells.push_back(cell);
    }
    return cells;
}

std::optional<DivisionRecovery::Division> DivisionRecovery::fromCells(const std::vector<Rect>& cells, const Rect& page, bool focusCentre)
{
    if (cells.empty() || !usable(page) || !std::all_of(cells.begin(), cells.end(), usable))
        return std::nullopt;
    std::vector<size_t> members(cells.size());
    std::iota(members.begin(), members.end(), size_t(0));
    Splitter splitter(cells, focusCentre ? 4 : 0);
    std::vector<RecoveredCut> cuts;
    CentreEnds ends { float(page.x()) + float(page.width()), float(page.y()) + float(page.height()) };
    if (!splitter.split(members, page, 0, ends, cuts))
        return std::nullopt;

    // The page's cuts are listed in the order it made them: always the
    // largest cell, the last made of equal ones (RectDivision), after the
    // four around the centre of a "Focus" page. The parts of a cut become
    // cells only once it is made, so parents stay before their parts.
    std::vector<size_t> order;
    std::vector<size_t> entered(cuts.size(), 0);
    std::vector<size_t> waiting;
    size_t next = 0;
    auto enter = [&](int cut) {
        if (cut < 0)
            return;
        entered[size_t(cut)] = next++;
        waiting.push_back(size_t(cut));
    };
    int centre = cuts.empty() ? -1 : 0;
    if (focusCentre) {
        for (int depth = 0; depth < 4 && centre >= 0 && cuts[size_t(centre)].holdsFirst; ++depth) {
            const RecoveredCut& cut = cuts[size_t(centre)];
            order.push_back(size_t(centre));
            int inner = cut.parts[0] >= 0 && cuts[size_t(cut.parts[0])].holdsFirst ? 0 : 1;
            enter(cut.parts[1 - inner]);
            centre = cut.parts[inner];
        }
    }
    enter(centre);
    while (!waiting.empty()) {
        auto pick = std::max_element(waiting.begin(), waiting.end(), [&](size_t a, size_t b) {
            float areaA = RectDivision::area(cuts[a].region);
            float areaB = RectDivision::area(cuts[b].region);
            return areaA != areaB ? areaA < areaB : entered[a] < entered[b];
        });
        size_t cut = *pick;
        waiting.erase(pick);
        order.push_back(cut);
        enter(cuts[cut].parts[0]);
        enter(cuts[cut].parts[1]);
    }

    Division division;
    for (const Rect& cell : cells)
        division.rectArray.push_back(stringFromRect(cell));
    for (size_t cut : order) {
        division.cgpath.push_back(stringFromRect(cuts[cut].strip));
        division.cgbigrect.push_back(stringFromRect(cuts[cut].region));
    }
    return division;
}

}
