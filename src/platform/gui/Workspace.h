#pragma once

#include <functional>
#include <string>

namespace montrelle::Workspace {

// Opens a web address in the user's browser (through xdg-open) without
// waiting for it. False when the opener could not be started.
bool openURL(const std::string& url);

// Shows a folder in the user's file manager without waiting for it. False
// when no program is set to show folders, or the opener could not be
// started: xdg-open would then fail out of sight.
bool openFolder(const std::string& path);

// Replaces the opener; tests record the addresses. An empty function
// restores xdg-open.
void setOpener(std::function<bool(const std::string&)> opener);

}
