#pragma once

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace montrelle::bench {

// Where item `index` of `count` stands when a collage's items are laid on
// a grid over the canvas, about as many columns as a 4:3 page fits, each
// inset a tenth from its cell: small enough for all to fit.
inline Rect gridItemFrame(int index, int count, Size canvas)
{
    int columns = 1;
    while (columns * columns * 3 < count * 4)
        ++columns;
    int rows = (count + columns - 1) / columns;
    double w = canvas.width / columns, h = canvas.height / rows;
    return Rect { (index % columns) * w, (index / columns) * h, w, h }.inset(w * 0.1, h * 0.1);
}

// How many items show their photo: the window asks for the size it draws
// at, in its own scale, and shows the decode once it is here. A photo whose
// file does not read shows its mark in its place, which is all it will
// ever show: waiting for its decode, a run never settled.
inline int photosShown(AssetCollectionView& canvas)
{
    int shown = 0;
    for (const auto& node : canvas.nodes()) {
        const Image& photo = node->rootView()->imageView()->image();
        shown += !photo.isNull() && (!photo.largestCachedBitmap().isNull() || photo.isUnreadable());
    }
    return shown;
}

}
