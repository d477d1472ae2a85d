#pragma once

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace montrelle {

// The page as a screenshot shows it: the rows of the central area with the
// columns where an item's edge lies, an item being the near-white of an
// empty slot against the page's grey.
struct PageShape {
    // For each sampled row, the x of every rising and falling item edge.
    std::vector<std::vector<int>> edges;
    // The longest run of item pixels on any sampled row.
    int longestRun = 0;
    int pageWidth = 0;

    static bool isItem(PixelARGB p) { return p.red >= 0xF3 && p.green >= 0xF3 && p.blue >= 0xF3; }
    static bool isWindow(PixelARGB p) { return p.red == 0xEF && p.green == 0xEF && p.blue == 0xEF; }

    static PageShape of(const Bitmap& shot, int left, int right)
    {
        PageShape shape;
        int middle = shot.height() / 2;
        // The page's extent on the middle row: what is not the window's grey.
        int from = left;
        while (from < right && isWindow(shot.pixel(from, middle)))
            ++from;
        int to = right;
        while (to > from && isWindow(shot.pixel(to, middle)))
            --to;
        shape.pageWidth = to - from;
        // Up and down to the backdrop the page lies on, or the window's grey:
        // never into the toolbar above it, whatever it holds.
        // One row of an item's shadow can have the backdrop's very grey, so
        // the page ends only where four rows in a row are the backdrop's.
        PixelARGB backdrop = shot.pixel(from + 1, middle);
        auto outside = [&](int y, int step) {
            for (int k = 0; k < 4; ++k) {
                int row = y + k * step;
                if (row < 0 || row >= shot.height())
                    break;
                PixelARGB p = shot.pixel((from + to) / 2, row);
                if (!isWindow(p) && !(p == backdrop))
                    return false;
            }
            return true;
        };
        int top = middle;
        while (top > 0 && !outside(top, -1))
            --top;
        int bottom = middle;
        while (bottom < shot.height() - 1 && !outside(bottom, 1))
            ++bottom;
        for (int y = top + 12; y < bottom - 12; y += 6) {
            std::vector<int> row;
            bool inside = false;
            int runStart = 0;
            for (int x = from + 2; x < to - 2; ++x) {
                bool item = isItem(shot.pixel(x, y));
                if (item != inside) {
                    row.push_back(x);
                    if (item)
                        runStart = x;
                    else
                        shape.longestRun = std::max(shape.longestRun, x - runStart);
                    inside = item;
                }
            }
            shape.edges.push_back(row);
        }
        return shape;
    }

    // How many of the item edges of one row lie, within a pixel, on an edge
    // of the row below: cells cut straight share them; tilted items don't.
    double alignedEdges() const
    {
        int shared = 0;
        int all = 0;
        for (size_t i = 0; i + 1 < edges.size(); ++i) {
            for (int x : edges[i]) {
                ++all;
                const auto& next = edges[i + 1];
                if (std::any_of(next.begin(), next.end(), [x](int n) { return std::abs(n - x) <= 1; }))
                    ++shared;
            }
        }
        return all ? double(shared) / all : 0;
    }

    // The columns where items start, over all rows with items.
    std::set<int> columnStarts() const
    {
        std::set<int> starts;
        for (const auto& row : edges) {
            for (size_t k = 0; k < row.size(); k += 2)
                starts.insert(row[k] / 3);
        }
        return starts;
    }
};

// How many of every other pixel two screenshots disagree on.
inline int differingPixels(const Bitmap& a, const Bitmap& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2)
            differing += !(a.pixel(x, y) == b.pixel(x, y));
    return differing;
}

}
