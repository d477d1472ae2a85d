#include "layout/LayoutDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "layout/LayoutCanvas.h"
#include "layout/LayoutItemView.h"
#include "layout/LayoutNumbers.h"
#include "layout/LayoutPhotoView.h"
#include "layout/PhotoFit.h"
#include "layout/RectDivision.h"
#include "layout/ViewLayout.h"
#include "platform/core/Clock.h"
#include "platform/core/Random.h"
#include "layout/LayoutValue.h"
#include "platform/gui/View.h"

namespace montrelle {

namespace {

using namespace layoutvalue;

using LayoutNumbers::truncated;

bool isPositive(double value)
{
    return std::isfinite(value) && value > 0;
}

// Whether a photo turned by these degrees shows its sides the other way
// round: nearer a quarter or three quarters of a turn than none or a half.
bool onItsSide(double degrees)
{
    double quarters = std::fabs(std::fmod(degrees / 90, 2.0));
    return quarters > 0.5 && quarters < 1.5;
}

// The photo's size as the page shows it: turned on its side, its height
// runs across.
Size shownPhotoSize(LayoutPhotoView& photo)
{
    Size size = LayoutDriver::photoSize(photo);
    return onItsSide(photo.view().frameRotation()) ? Size { size.height, size.width } : size;
}

void fitPhoto(LayoutPhotoView& photo, double w, double h)
{
    Size size = LayoutDriver::photoSize(photo);
    LayoutDriver::fitTurnedPhoto(photo.view(), { w, h }, [size](Size box) { return std::optional(photofit::photoFit(box.width, box.height, size).size); });
}

int photoItemCount(LayoutCanvas& canvas, int nodes)
{
    int photos = 0;
    for (int i = 0; i < nodes; ++i) {
        if (!canvas.itemView(i).isText())
            ++photos;
    }
    return photos;
}

// Gives the photo items their cells from divRects, in nodes order. A
// divRects shorter than the photo items leaves the items past its end as
// they are.
void placeCells(LayoutCanvas& canvas, const Rect& r, int nodes)
{
    int cells = canvas.divRectCount();
    int k = 0;
    for (int i = 0; i < nodes && k < cells; ++i) {
        LayoutItemView& item = canvas.itemView(i);
        if (item.isText())
            continue;
        Rect frame = LayoutDriver::cellFrame(rectFromString(canvas.divRect(k)), r, canvas.nPlace());
        ++k;
        item.view().setFrame(frame);
        item.view().setFrameRotation(0);
        fitPhoto(canvas.photoView(i), frame.width(), frame.height());
    }
}

void rebuildDivRects(LayoutCanvas& canvas, int nodes)
{
    canvas.clearDivRects();
    const auto& cells = canvas.rectArray();
    size_t k = 0;
    for (int i = 0; i < nodes && k < cells.size(); ++i) {
        if (!canvas.itemView(i).isText())
            canvas.appendDivRect(cells[k++]);
    }
}

void divide(LayoutCanvas& canvas, int layout, const Rect& r, int nodes)
{
    int photos = photoItemCount(canvas, nodes);
    canvas.rectArray().clear();
    canvas.cgbigrect().clear();
    canvas.cgpath().clear();
    RectDivision division(canvas.rectArray(), canvas.cgpath(), canvas.cgbigrect());
    // A page of text items alone has no cell to give: an ownerless cell
    // would put every later cell one place off its item.
    if (photos > 0 && layout == kClassic)
        division.rectDividedAll(r, photos);
    else if (photos > 0)
        division.focusDivision(r, photos);
    rebuildDivRects(canvas, nodes);
    placeCells(canvas, r, nodes);
}

void sizeFreeItems(LayoutCanvas& canvas, int layout, int nodes)
{
    // The rings draw their jitter and tilts from this seed, so two passes
    // within one second look the same.
    Random::seed(static_cast<uint32_t>(static_cast<int64_t>(std::floor(Clock::now()))));
    Size page = canvas.view().bounds().size;
    bool fitPhotos = layout != kFreeStyle || canvas.scatterRects().empty();
    for (int i = 0; i < nodes; ++i) {
        LayoutItemView& item = canvas.itemView(i);
        if (item.isText())
            continue;
        LayoutPhotoView& photo = canvas.photoView(i);
        Size size;
        if (!LayoutDriver::freeLayoutSize(page, canvas.nTotalView(), shownPhotoSize(photo), size))
            continue;
        item.view().setFrameSize(size);
        if (fitPhotos)
            fitPhoto(photo, size.width, size.height);
    }
}

// Moves each photo item that its place and tilt left reaching past the page
// back onto it, as little as it takes; one larger than the page is centred
// on it. The rings' fixed offsets, jitter and tilts can carry an item past
// the page's edge, where it would be cut off on screen and in every export.
void keepOnPage(LayoutCanvas& canvas, int nodes)
{
    Rect page = canvas.view().bounds();
    for (int i = 0; i < nodes; ++i) {
        LayoutItemView& item = canvas.itemView(i);
        if (item.isText())
            continue;
        LayoutDriver::moveOntoPage(item.view(), page);
    }
}

int drawUnused(const std::unordered_set<int>& used, int nodes)
{
    int index = Random::next() % nodes;
    while (used.count(index))
        index = Random::next() % nodes;
    return index;
}

void shuffleGrid(LayoutCanvas& canvas, int nodes)
{
    std::unordered_set<int> used;
    while (static_cast<int>(used.size()) < nodes - 1) {
        int a = drawUnused(used, nodes);
        used.insert(a);
        int b = drawUnused(used, nodes);
        used.insert(b);
        LayoutPhotoView& first = canvas.photoView(a);
        LayoutPhotoView& second = canvas.photoView(b);
        if (first.hasImage() && second.hasImage()) {
            first.exchangePhoto(second);
            // A turned photo's frame places it only with its turn, and the
            // turn is the photo's: both go with it.
            Rect firstFrame = first.view().frame();
            double firstTurn = first.view().frameRotation();
            first.view().setFrame(second.view().frame());
            first.view().setFrameRotation(second.view().frameRotation());
            second.view().setFrame(firstFrame);
            second.view().setFrameRotation(firstTurn);
        }
    }
}

void sizeGridCells(LayoutCanvas& canvas, Size cell, int nodes)
{
    for (int i = 0; i < nodes; ++i) {
        LayoutItemView& item = canvas.itemView(i);
        if (item.isText())
            continue;
        item.view().setFrameSize(cell);
        fitPhoto(canvas.photoView(i), cell.width, cell.height);
    }
}

}

void LayoutDriver::moveOntoPage(View& view, const Rect& page)
{
    auto shift = [](double low, double high, double pageLow, double pageHigh) {
        if (high - low > pageHigh - pageLow)
            return (pageLow + pageHigh) / 2 - (low + high) / 2;
        if (low < pageLow)
            return pageLow - low;
        if (high > pageHigh)
            return pageHigh - high;
        return 0.0;
    };
    Rect box = view.transformToSuperview().apply(view.bounds());
    double dx = shift(box.minX(), box.maxX(), page.minX(), page.maxX());
    double dy = shift(box.minY(), box.maxY(), page.minY(), page.maxY());
    if (dx != 0 || dy != 0)
        view.setFrameOrigin(view.frame().origin.translated(dx, dy));
}

Rect LayoutDriver::paddedRect(const Rect& bounds, const Rect& padrect)
{
    // Packed as the page record keeps them: top, right, left, bottom.
    double x = bounds.x() + padrect.width();
    double y = bounds.y() + padrect.height();
    return { x, y, bounds.width() - x - padrect.y(), bounds.height() - y - padrect.x() };
}

// A frame turns about its origin, so one fitted as if the photo stood
// upright would put a turned photo beside its item: it is fitted upright to
// the item's sides as the turn shows them, centred, and turned again about
// its centre.
void LayoutDriver::fitTurnedPhoto(View& photo, Size item, const std::function<std::optional<Size>(Size)>& cover)
{
    double turn = photo.frameRotation();
    bool sideways = onItsSide(turn);
    std::optional<Size> upright = cover(sideways ? Size { item.height, item.width } : item);
    if (!upright)
        return;
    photo.setFrameRotation(0);
    photo.setFrame({ (item.width - upright->width) / 2, (item.height - upright->height) / 2, upright->width, upright->height });
    if (turn != 0)
        photo.setFrameCenterRotation(turn);
}

Size LayoutDriver::photoSize(LayoutPhotoView& photo)
{
    return photo.hasImage() ? photo.imageSize() : photo.view().frame().size;
}

bool LayoutDriver::freeLayoutSize(Size page, int nTotalView, Size photo, Size& size)
{
    if (nTotalView <= 0 || !isPositive(photo.width) || !isPositive(photo.height))
        return false;
    // Single-precision factors, taken into double products as they are.
    float factor = nTotalView <= 4 ? 0.3f : nTotalView < 30 ? 0.6f
                                                            : 0.8f;
    double share = page.width * page.height * static_cast<double>(factor) * photo.height / (nTotalView * photo.width);
    int ih = truncated(std::sqrt(share));
    int iw = truncated(photo.width / photo.height * ih);
    size = { static_cast<double>(iw), static_cast<double>(ih) };
    return true;
}

Size LayoutDriver::gridCellSize(const Rect& r, int nPlace, int nRow, int nCol)
{
    // A page always has a row and a column; fewer would divide by zero.
    long long cols = std::max(nCol, 1);
    long long rows = std::max(nRow, 1);
    float cw = static_cast<float>((r.width() - static_cast<double>(nPlace * (cols + 1))) / static_cast<double>(cols));
    float ch = static_cast<float>((r.height() - static_cast<double>(nPlace * (rows + 1))) / static_cast<double>(rows));
    return { static_cast<double>(cw) - 1, static_cast<double>(ch) - 1 };
}

Rect LayoutDriver::cellFrame(Rect cell, const Rect& r, int nPlace)
{
    double gap = nPlace;
    cell.origin.x += gap;
    cell.origin.y += gap;
    cell.size.width -= cell.x() + cell.width() + 2 > r.x() + r.width() ? 2 * gap : gap;
    cell.size.height -= cell.y() + cell.height() + 2 > r.y() + r.height() ? 2 * gap : gap;
    return cell;
}

void LayoutDriver::layoutSubviews(LayoutCanvas& canvas)
{
    int nodes = canvas.nodeCount();
    if (nodes <= 0)
        return;
    int layout = canvas.layoutValue();
    if (std::unique_ptr<ViewLayout> strategy = ViewLayout::viewLayoutForValue(layout)) {
        Rect pad = canvas.padrect();
        strategy->setNPlace(canvas.nPlace());
        strategy->setPadtop(truncated(pad.x()));
        strategy->setPadright(truncated(pad.y()));
        strategy->setPadleft(truncated(pad.width()));
        strategy->setPadbottom(truncated(pad.height()));
        Rect r = paddedRect(canvas.view().bounds(), pad);

        switch (layout) {
        case kCircular:
        case kHeart:
        case kFreeStyle:
            sizeFreeItems(canvas, layout, nodes);
            break;
        case kGrid: {
            Size cell = gridCellSize(r, canvas.nPlace(), canvas.nRow(), canvas.nCol());
            // The rows are laid with a gap one point wider than the page's.
            strategy->setNPlace(canvas.nPlace() + 1);
            if (canvas.changeType() == 0)
                shuffleGrid(canvas, nodes);
            else
                sizeGridCells(canvas, cell, nodes);
            break;
        }
        case kClassic:
        case kFocus:
            divide(canvas, layout, r, nodes);
            break;
        }
        strategy->layoutSubviews(canvas.animatorsForArrangedSubviews(), canvas.view());
        if (layout == kCircular || layout == kHeart || layout == kFreeStyle)
            keepOnPage(canvas, nodes);
    }
    canvas.LayoutShadowView();
}

void LayoutDriver::chagePlace(LayoutCanvas& canvas)
{
    Rect r = paddedRect(canvas.view().bounds(), canvas.padrect());
    placeCells(canvas, r, canvas.nodeCount());
    canvas.LayoutShadowView();
}

void LayoutDriver::getScatterRects(LayoutCanvas& canvas)
{
    auto& rects = canvas.scatterRects();
    rects.clear();
    for (int i = 0; i < canvas.nodeCount(); ++i)
        rects.push_back(stringFromRect(canvas.itemView(i).view().frame()));
}

void LayoutDriver::clearGridRects(LayoutCanvas& canvas)
{
    canvas.gridRects().clear();
}

}
