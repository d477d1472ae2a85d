#pragma once

namespace montrelle::layoutvalue {

// The values of the "layout" user default, which saved pages store too.
inline constexpr int kCircular = 0;
inline constexpr int kGrid = 1;
inline constexpr int kHeart = 2;
inline constexpr int kClassic = 3;
inline constexpr int kFreeStyle = 4;
inline constexpr int kFocus = 5;

}
