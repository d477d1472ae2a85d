#pragma once

namespace montrelle::layoutvalue {

// The layouts a page can have, as the "layout" user default and the saved
// page record ("ntype") number them.
inline constexpr int kCircular = 0;
inline constexpr int kGrid = 1;
inline constexpr int kHeart = 2;
inline constexpr int kClassic = 3;
inline constexpr int kFreeStyle = 4;
inline constexpr int kFocus = 5;

// The user default that holds the layout.
inline constexpr const char* kDefaultsKey = "layout";

// "Grid", "Classic" and "Focus" pages tile their cells edge to edge.
constexpr bool tilesThePage(int layout)
{
    return layout == kGrid || layout == kClassic || layout == kFocus;
}

// The "layout" user default; a stored value beyond int selects no layout
// (-1).
int fromUserDefaults();
void setUserDefault(int layout);

}
