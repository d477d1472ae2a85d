#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class AssetCollectionView;
class ProgressIndicator;

// Renders the whole page as the screen shows it, through the renderer that
// draws the screen, at the output size in pixels: every length of the
// canvas is multiplied by outputSize.width / the canvas's width. Photos are
// decoded once each, on worker threads, at the size they are drawn, and
// put back to their screen pictures afterwards. A page whose own layout
// tiles it draws no photo borders; the canvas's border setting is given
// back afterwards. Each photo is cut by its item, as on screen; one whose
// file cannot be read draws nothing.
// An empty, oversized or unsized page is an Error, never a blank image.
// The progress indicator, when given, counts the photos decoded and then
// the drawing: its maximum is their number and one.
// The pictures the page shows that could not be drawn (a photo or the
// background whose file does not read), each as the reason, naming it, go
// to `undrawn` when given: an export without them must not pass for whole.
using UndrawnPictures = std::vector<std::string>;
// What an alert says of them: that the page went without them, and why,
// the first few named and the rest counted.
std::string undrawnText(const UndrawnPictures& undrawn);
ErrorOr<Bitmap> creatDestImage(AssetCollectionView& canvas, Size outputSize, ProgressIndicator* progress = nullptr,
    UndrawnPictures* undrawn = nullptr);

// The same page drawn a band of rows at a time, for a page too large to
// hold whole: only one band's rows hold memory, the same for every band,
// and only the photos of the items that reach it. Each photo is decoded
// once for a page drawn top to bottom: for the first band its item
// reaches, given back after the last. While a band draws, the photos that
// first reach the next one (of as many rows) are decoded on other threads,
// as far as the photos held stay within what the band holding the most
// holds; once it is drawn, those of its photos the next band does not
// reach are given back and the rest of the next band's read in their
// memory while the band is written. Each band is drawn with the pixels
// creatDestImage gives those rows, the items that reach into it drawn
// whole again for it. The canvas is put back as it was when this goes.
class PageBands {
public:
    // The same checks and errors as creatDestImage; the pictures undrawn
    // are told as the bands that show them are drawn.
    static ErrorOr<std::unique_ptr<PageBands>> prepare(AssetCollectionView& canvas, Size outputSize,
        ProgressIndicator* progress = nullptr, UndrawnPictures* undrawn = nullptr);
    ~PageBands();
    PageBands(const PageBands&) = delete;
    PageBands& operator=(const PageBands&) = delete;

    int width() const;
    int height() const;
    // The rows [top, top + count) of the page, drawn; their pixels stay
    // until the next call, which draws the next band in the same memory.
    ErrorOr<Bitmap> draw(int top, int count);

private:
    struct State;
    explicit PageBands(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}
