#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace montrelle::JpegEighth {

// A baseline JPEG at an eighth of its size each way, each pixel the mean
// colour of its 8 × 8 block: what a decode at 1/8 scale gives, read from
// the blocks' DC terms alone. libjpeg, asked for that scale, still works
// every coefficient out in full; skipping past the others is most of the
// cost of a thumbnail, so this reads them no further than their lengths.
// Colour blocks stored at half resolution are spread over the pixels they
// cover, where libjpeg would blend in their first few AC terms: a
// difference nobody sees in a thumbnail.
//
// `row` receives each of the `height` rows of `width` pixels, top first, as
// 0xAARRGGBB words, all of them opaque: the size the caller has room for,
// an eighth of the image's each way, rounded up, as its own reading of the
// headers gives it. A file whose frame says another size (a second frame
// header, one hidden inside another segment) is not read.
//
// False, before any row is given, for whatever it leaves to libjpeg:
// progressive, arithmetic-coded, 12-bit or lossless files, other than one
// (grey) or three (YCbCr) components, a scan per component, and data that
// is damaged, cut short or has its restart markers out of place, and a
// frame of another size than the caller's; libjpeg
// then reads the file and says what is wrong with it.
bool decode(std::span<const uint8_t> data, int width, int height, const std::function<void(int y, const uint32_t* row)>& row);

}
