#pragma once

namespace montrelle::pagedefaults {

// What the user chose last, kept as user defaults: a new page starts from
// them, and from then on keeps its own settings, whatever another window
// chooses. Only the editor and the windows above it read these; the page
// below is handed its values.

// The "layout" user default: the layout last chosen (LayoutValue.h). A
// stored value beyond int selects no layout (-1).
inline constexpr const char* kLayoutKey = "layout";
int layout();
void setLayout(int layout);

// The "PageSizeIndex" user default: the page-size popup index last chosen
// (PageSizePresets.h).
inline constexpr const char* kPageSizeIndexKey = "PageSizeIndex";
void setPageSizeIndex(int index);

}
