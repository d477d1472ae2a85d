#pragma once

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

}
