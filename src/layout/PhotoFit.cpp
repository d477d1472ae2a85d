#include "layout/PhotoFit.h"

#include <algorithm>
#include <cmath>

#include "layout/LayoutNumbers.h"

namespace montrelle::photofit {

namespace {

using LayoutNumbers::truncated;

bool isPositive(double value)
{
    return std::isfinite(value) && value > 0;
}

// A side worked out in whole points from the other, but never short of the
// item's: the truncation of a proportion could leave it a fraction under.
double reaching(int whole, double side)
{
    return std::max(double(whole), side);
}

}

Rect photoFit(double w, double h, Size photo)
{
    double sw = photo.width;
    double sh = photo.height;
    // A photo without a size has no proportions to keep: it takes the item's.
    if (!isPositive(sw) || !isPositive(sh)) {
        sw = w;
        sh = h;
    }
    double pw;
    double ph;
    if (!isPositive(sw) || !isPositive(sh)) {
        pw = std::max(truncated(w), 0);
        ph = std::max(truncated(h), 0);
    } else if (w / h > sw / sh) {
        // The covering side is the item's own: truncated to a whole point it
        // fell up to a point short, and the page showed along that edge.
        pw = w;
        ph = reaching(truncated(sh / sw * pw), h);
    } else {
        ph = h;
        pw = reaching(truncated(sw / sh * ph), w);
    }
    return { (w - pw) / 2, (h - ph) / 2, pw, ph };
}

Size growToCover(Size start, Size cell)
{
    int w = int(start.width);
    int h = int(start.height);
    double fw = cell.width;
    double fh = cell.height;
    bool narrow = fw > w;
    bool low = fh > h;
    // The grown side is the cell's own, not its whole points, for the
    // same reason as in photoFit.
    if (narrow && (!low || truncated(fw * h / w) > fh))
        return { fw, reaching(truncated(fw * h / w), fh) };
    if (low)
        return { reaching(truncated(fh * w / h), fw), fh };
    return { double(w), double(h) };
}

std::optional<Rect> coverInSinglePrecision(Size picture, Size box)
{
    if (!(picture.width > 0) || !(picture.height > 0) || !(box.width > 0) || !(box.height > 0))
        return std::nullopt;
    float fw;
    float fh;
    if (box.width / box.height > picture.width / picture.height) {
        fw = float(box.width);
        fh = float(picture.height / picture.width) * fw;
    } else {
        fh = float(box.height);
        fw = float(picture.width / picture.height) * fh;
    }
    return Rect { (box.width - fw) / 2, (box.height - fh) / 2, fw, fh };
}

Rect fitPhotoToCell(Size photo, Size cell)
{
    if (!(photo.width > 0) || !(photo.height > 0) || !(cell.width > 0) || !(cell.height > 0))
        return { 0, 0, cell.width, cell.height };
    float rw = static_cast<float>(photo.width / cell.width);
    float rh = static_cast<float>(photo.height / cell.height);
    if (rw > rh) {
        double width = photo.width / double(rh);
        return { (cell.width - width) / 2, 0, width, cell.height };
    }
    double height = photo.height / double(rw);
    return { 0, (cell.height - height) / 2, cell.width, height };
}

}
