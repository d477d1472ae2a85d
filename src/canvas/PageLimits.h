#pragma once

// The largest page and grid any field, sheet or file may ask for: every
// dialog that edits one of these values refuses the same values, and a
// file's are held to them.
namespace montrelle::pagelimits {

// Pixels on a side.
constexpr int kMaxSide = 30000;
constexpr int kMaxRowsOrColumns = 100;
constexpr int kMaxCells = 1000;

}
