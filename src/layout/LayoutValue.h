#pragma once

namespace montrelle::layoutvalue {

// The layouts a page can have, as the saved page record ("ntype") and the
// user's last choice number them.
inline constexpr int kCircular = 0;
inline constexpr int kGrid = 1;
inline constexpr int kHeart = 2;
inline constexpr int kClassic = 3;
inline constexpr int kFreeStyle = 4;
inline constexpr int kFocus = 5;

// "Grid", "Classic" and "Focus" pages tile their cells edge to edge.
constexpr bool tilesThePage(int layout)
{
    return layout == kGrid || layout == kClassic || layout == kFocus;
}

}
