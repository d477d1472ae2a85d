#pragma once

#include <optional>
#include <string>

#include "platform/graphics/Bitmap.h"

namespace montrelle {

// What the X server shows of a window (its id as xdotool prints it; "root"
// for the whole screen), or of a rectangle of it, read straight from the
// server: a screenshot program costs far more than the tests' own work when
// they poll the screen. A null bitmap when the window is gone or the display
// is not 24-bit true colour; parts off the screen stay transparent.
Bitmap grabWindow(const std::string& display, const std::string& window);
Bitmap grabScreenArea(const std::string& display, int x, int y, int width, int height);

// Where the inside of a window is on the screen and how large, in pixels;
// nothing when the window is gone. A window manager puts each window into
// a frame of its own, title bar and border: the inside is what the
// application draws and what a click in window coordinates means.
struct ScreenArea {
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<ScreenArea> windowArea(const std::string& display, const std::string& window);

}
