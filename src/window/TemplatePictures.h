#pragma once

#include <string>

#include <QImage>

namespace montrelle {

// The pictures of the template chooser, one per layout, drawn by our own
// painter code so that they always show the shape the layout gives a page.
namespace TemplatePictures {

// The size every picture is drawn at, in pixels.
inline constexpr int kWidth = 160;
inline constexpr int kHeight = 120;

// The picture of the named layout ("Classic", "Grid", "Focus", "Free Style",
// "Circular" or "Heart"); a null image for any other name.
QImage picture(const std::string& name);

// The chooser's own pictures, made once per process: the tile of its
// background, the gloss over a cell and the pin at its top (24 x 30).
QImage backgroundImage();
QImage glossyImage();
QImage pinImage();

// Starts drawing the pictures on a thread of their own, for a window that
// will soon show them; picture() waits for them if it comes first.
void prepare();
// Waits for a drawing that prepare() started: Qt's painter must be done
// before the application object goes, or the drawing thread paints with
// what is being taken down.
void finish();

}

}
