/*
 * Reads pixels and window positions straight from an X server. Each public function opens its own
 * display connection for one call, and the connection is closed on return. areaOf turns a window
 * id, given as decimal text, into the window's inside area in root coordinates. grabRootArea
 * copies that area of the root window into a bitmap, clipped to the screen. Any failure gives a
 * null bitmap or no area.
 */
#include "ScreenGrab.h"

#include <algorithm>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace montrelle {

namespace {

// A window that closed between finding and reading it is an X error, which
// by default ends the process: the failed call answers nothing instead.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Owns one connection. Copying is deleted so that XCloseDisplay runs once.
struct DisplayConnection {
    explicit DisplayConnection(const std::string& name)
        : display(XOpenDisplay(name.c_str()))
    {
        // Xlib's error handler is process-wide, so it is set even when opening failed, and it
        // covers every connection.
        XSetErrorHandler(ignoreXError);
    }
    ~DisplayConnection()
    {
        if (display)
            XCloseDisplay(display);
    }
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;
    Display* display;
};

// The area of the screen, in root coordinates, copied into a bitmap of its
// size with the part on the screen at (left, top).
Bitmap grabRootArea(Display* display, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    Window root = DefaultRootWindow(display);
    int screenWidth = DisplayWidth(display, DefaultScreen(display));
    int screenHeight = DisplayHeight(display, DefaultScreen(display));
    // Clipping example on a 1920-wide screen: x=-10 and width=100 give left=0 and right=90. Those
    // columns land from bitmap column 10 on, and columns 0 to 9 keep their initial value.
    int left = std::max(x, 0), top = std::max(y, 0);
    int right = std::min(x + width, screenWidth), bottom = std::min(y + height, screenHeight);
    Bitmap bitmap(width, height);
    // An area wholly off the screen gives a full-size bitmap with nothing copied, not a null one.
    if (right <= left || bottom <= top)
        return bitmap;
    XImage* image = XGetImage(display, root, left, top, unsigned(right - left), unsigned(bottom - top), AllPlanes, ZPixmap);
    if (!image)
        return {};
    // Only 32-bit pixels laid out as 0xRRGGBB are copied. Any other layout frees the image and
    // returns null.
    bool trueColour = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
    if (trueColour) {
        for (int row = 0; row < bottom - top; ++row) {
            uint32_t* out = bitmap.mutableRow(top - y + row) + (left - x);
            for (int column = 0; column < right - left; ++column)
                out[column] = 0xff000000u | uint32_t(XGetPixel(image, column, row) & 0xffffff);
        }
    }
    XDestroyImage(image);
    return trueColour ? bitmap : Bitmap {};
}

std::optional<ScreenArea> areaOf(Display* display, const std::string& window)
{
    Window root = DefaultRootWindow(display);
    Window target = root;
    if (window != "root") {
        char* end = nullptr;
        // The id must be decimal with nothing after it, so "12x" or "" gives no area.
        target = Window(std::strtoul(window.c_str(), &end, 10));
        if (end == window.c_str() || *end)
            return std::nullopt;
    }
    XWindowAttributes attributes {};
    ScreenArea area;
    Window child = 0;
    // Either call returns zero when the window is gone, because ignoreXError swallows the error.
    // The translation gives the inside's origin, excluding the frame.
    if (!XGetWindowAttributes(display, target, &attributes)
        || !XTranslateCoordinates(display, target, root, 0, 0, &area.x, &area.y, &child))
        return std::nullopt;
    area.width = attributes.width;
    area.height = attributes.height;
    return area;
}

}

Bitmap grabWindow(const std::string& name, const std::string& window)
{
    DisplayConnection connection(name);
    if (!connection.display)
        return {};
    auto area = areaOf(connection.display, window);
    return area ? grabRootArea(connection.display, area->x, area->y, area->width, area->height) : Bitmap {};
}

std::optional<ScreenArea> windowArea(const std::string& name, const std::string& window)
{
    DisplayConnection connection(name);
    return connection.display ? areaOf(connection.display, window) : std::nullopt;
}

Bitmap grabScreenArea(const std::string& name, int x, int y, int width, int height)
{
    DisplayConnection connection(name);
    return connection.display ? grabRootArea(connection.display, x, y, width, height) : Bitmap {};
}

}
