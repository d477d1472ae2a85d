#pragma once

#include <cstdint>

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
ErrorOr<Bitmap> creatDestImage(AssetCollectionView& canvas, Size outputSize, ProgressIndicator* progress = nullptr);

}
