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
    int pw;
    int ph;
    if (!isPositive(sw) || !isPositive(sh)) {
        pw = std::max(truncated(w), 0);
        ph = std::max(truncated(h), 0);
    } else if (w / h > sw / sh) {
        pw = truncated(w);
        ph = truncated(sh / sw * pw);
    } else {
        ph = truncated(h);
        pw = truncated(sw / sh * ph);
    }
    return { (w - pw) / 2, (h - ph) / 2, static_cast<double>(pw), static_cast<double>(ph) };
}

Size growToCover(Size start, Size cell)
{
    int w = int(start.width);
    int h = int(start.height);
    double fw = cell.width;
    double fh = cell.height;
    if (fw > w && h > fh)
        return { double(truncated(fw)), double(truncated(fw * h / w)) };
    if (w > fw && fh > h)
        return { double(truncated(fh * w / h)), double(truncated(fh)) };
    if (fw > w && fh > h) {
        int t = truncated(fw * h / w);
        if (t > fh)
            return { double(truncated(fw)), double(t) };
        return { double(truncated(fh * w / h)), double(truncated(fh)) };
    }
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
