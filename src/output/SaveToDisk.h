#pragma once

#include <cstdint>
#include <string>

#include "canvas/PageState.h"
#include "output/ImageFileWriter.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class ProgressIndicator;
class Dialogs;
class SavePanelAccessory;

// What the save road keeps between exports of one document: the format
// choice and the name proposed next.
struct SaveToDiskState {
    OutputFormat format;
    // The name of the last export, none before the first.
    std::string strsavename;
    // The folder of the last export, where the panel opens next; none
    // before the first.
    std::string folder;
    // Proposed until the document has been exported once.
    std::string documentName;
};

// Asks for a file name in a save panel carrying the accessory (the format
// and quality controls, which edit state.format), renders the page at outputSize, writes it in the
// chosen format and offers to open its folder. Every failure gets an alert
// saying what went wrong, and the success alert shows only for a file that
// was written. Answers whether a file was written.
bool saveToDisk(const PageState& page, Size outputSize, SaveToDiskState& state, Dialogs& dialogs,
    SavePanelAccessory* accessory = nullptr, ProgressIndicator* progress = nullptr);

}
