#pragma once

#include "platform/archive/UserDefaults.h"
#include "platform/gui/Dialogs.h"

namespace montrelle::SettingsTrouble {

// The alert that tells the user the settings could not be read, or will not
// be kept, and why.
Dialogs::Alert alertFor(const UserDefaults::Trouble& trouble);

// From now on the settings' first trouble, whenever and on whichever thread
// it comes (one met before now included), is shown once on screen, on the
// main thread and not before the first window has painted; the application
// goes on as it was.
void showOnScreen(UserDefaults& defaults);

}
