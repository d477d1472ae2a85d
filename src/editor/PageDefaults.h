#pragma once

namespace montrelle::pagedefaults {

// What the user chose last, kept as user defaults: a new page starts from
// them, and from then on keeps its own settings, whatever another window
// chooses. Only the editor and the windows above it read these; the page
// below is handed its values.

// The "layout" user default: the layout last chosen (LayoutValue.h). A
// stored value beyond int selects no layout (-1).
int layout();
void setLayout(int layout);

// The "PageSizeIndex" user default: the page-size popup index last chosen
// (PageSizePresets.h); every choice, in the editor or the new-collage
// sheet, is written here.
void setPageSizeIndex(int index);

}
