#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "canvas/PageState.h"
#include "platform/core/Error.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class ProgressIndicator;

// Renders the page value (the canvas's pageState(), taken on the main
// thread) through the renderer that draws the screen, at the output size in
// pixels: every length of the page is multiplied by outputSize.width / the
// page frame's width. It draws a page of its own made from the value, never
// the screen's views: nothing hovered, selected or being edited shows, and
// the screen is left as it was; it may run on any thread. Photos are decoded once each, on worker
// threads, at the size they are drawn; one the value holds no picture of
// yet (still being read) is read from its file. A page whose own layout
// tiles it draws no photo borders. Each photo is cut by its item, as on
// screen; one whose file cannot be read draws nothing.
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
ErrorOr<Bitmap> creatDestImage(const PageState& page, Size outputSize, ProgressIndicator* progress = nullptr,
    UndrawnPictures* undrawn = nullptr);

// The same page drawn a band of rows at a time, for a page too large to
// hold whole: only one band's rows hold memory, the same for every band,
// and of the photos of the items that reach it only the rows the band
// shows, read as the bands reach them and given back once no band below
// shows them (a photo the file stores turned is read whole). Each photo is
// decoded once for a page drawn top to bottom: opened for the first band
// its item reaches, given back after the last. While a band is drawn and written,
// the photos of the bands below are decoded on other threads in the order
// the bands need them, as far as the photos held stay within what the
// band holding the most holds and one photo more; once it is drawn, those of its photos the
// next band does not reach are given back and more read in their memory.
// Each band is drawn with the pixels
// creatDestImage gives those rows, the items that reach into it drawn
// whole again for it.
class PageBands {
public:
    // The same checks and errors as creatDestImage; the pictures undrawn
    // are told as the bands that show them are drawn.
    static ErrorOr<std::unique_ptr<PageBands>> prepare(const PageState& page, Size outputSize,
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
